"""pandas' side of bench_hybrid: the nearest SD time within 2 s for every FD
time, by pandas.merge_asof on the same times the C++ build matches.

Usage: merge_asof.py SD_NANOS FD_NANOS RUNS OUT
SD_NANOS and FD_NANOS hold ascending little-endian int64 nanoseconds.  Writes
to OUT one line per run, the run's seconds, then "matched <count>".
"""

import sys
import time

import numpy as np
import pandas as pd


def main(sd_path, fd_path, runs, out_path):
    sd_nanos = np.fromfile(sd_path, dtype="<i8")
    fd_nanos = np.fromfile(fd_path, dtype="<i8")
    sd = pd.DataFrame({"t": sd_nanos.astype("datetime64[ns]"), "k": np.arange(len(sd_nanos))})
    fd = pd.DataFrame({"t": fd_nanos.astype("datetime64[ns]"), "i": np.arange(len(fd_nanos))})
    tolerance = pd.Timedelta(seconds=2)
    times = []
    matched = 0
    for _ in range(runs):
        start = time.perf_counter()
        merged = pd.merge_asof(fd, sd, on="t", direction="nearest", tolerance=tolerance)
        times.append(time.perf_counter() - start)
        matched = int(merged["k"].notna().sum())
    with open(out_path, "w") as out:
        for seconds in times:
            out.write(f"{seconds:.9f}\n")
        out.write(f"matched {matched}\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
