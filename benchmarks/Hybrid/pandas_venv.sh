#!/usr/bin/env bash
# Creates (once) the benchmark's own Python environment with pinned pandas and
# numpy, used by bench_hybrid to time pandas.merge_asof on the day it builds.
# Only the benchmarks use it; the tests and CI never do.
set -euo pipefail
venv="${ZADAVUD_BENCH_VENV:-$HOME/.cache/zadavud/bench-venv}"
pins=(pandas==2.2.3 numpy==2.2.6)
stamp="$venv/.pins"
if [[ -x "$venv/bin/python" && -f "$stamp" && "$(cat "$stamp")" == "${pins[*]}" ]]; then
  exit 0
fi
python="${PYTHON:-python3}"
rm -rf "$venv"
"$python" -m venv "$venv"
"$venv/bin/python" -m pip install --quiet --disable-pip-version-check "${pins[@]}"
echo "${pins[*]}" > "$stamp"
