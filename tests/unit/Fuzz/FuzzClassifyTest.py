#!/usr/bin/env python3
"""The fuzz crash classifier (scripts/fuzz_classify.py) on recorded and edited
crash reports: each stack text in stacks/ with the place the crash must be put."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.realpath(os.path.join(HERE, "..", "..", ".."))
CLASSIFIER = os.path.join(SOURCE, "scripts", "fuzz_classify.py")

# stack text -> where the crash lies, and the kind of report
CASES = [
    # std::length_error thrown inside ROOT while a damaged file is opened, ending in
    # std::terminate: with ROOT's frames printed with their library path, with the
    # library's base name only, without any library path, without any module at all.
    ("root-length-error.txt", "ROOT", "exception"),
    ("root-length-error-library-name-only.txt", "ROOT", "exception"),
    ("root-length-error-no-library-path.txt", "ROOT", "exception"),
    ("root-length-error-no-modules.txt", "ROOT", "exception"),
    # The same exception thrown by the project's own code.
    ("project-length-error.txt", "project", "exception"),
    ("project-length-error-no-modules.txt", "project", "exception"),
    # A signal in ROOT's key reading while a file is opened.
    ("root-segv-opening.txt", "ROOT", "crash"),
    ("root-segv-monitoring.txt", "ROOT", "crash"),
    # Recorded with every frame naming its module by base name (scripts/fuzz.sh).
    ("root-segv-module-names.txt", "ROOT", "crash"),
    # Recorded: read() (the sanitizer's interceptor, in the fuzz target) overflowing
    # the buffer ROOT handed it.
    ("root-overflow-in-read-interceptor.txt", "ROOT", "crash"),
    # Code made at run time (no module) called from ROOT's interpreter.
    ("root-jit-frame.txt", "ROOT", "crash"),
    # Decompression libraries called by ROOT's I/O only, ROOT's frames nameless.
    ("root-compression.txt", "ROOT", "crash"),
    # The project's own faults, with and without paths: the allocation stack that
    # passes through ROOT, printed after the crash's stack, does not count.
    ("project-heap-overflow.txt", "project", "crash"),
    ("project-heap-overflow-no-paths.txt", "project", "crash"),
    # Recorded: a damaged tank-life record read past its vectors (every frame
    # with its module, as scripts/fuzz.sh has the sanitizer print them).
    ("project-heap-overflow-recorded.txt", "project", "crash"),
    ("project-ubsan.txt", "project", "crash"),
    # A leak whose allocation lies in one of the project's T... classes.
    ("project-leak.txt", "project", "leak"),
    ("project-leak-no-paths.txt", "project", "leak"),
    # A report without a stack cannot be placed: it counts as the project's.
    ("project-no-stack.txt", "project", "oom"),
    # The heap profile libFuzzer prints when a process exceeds its memory limit.
    ("oom-heap-profile.txt", "ROOT", "oom"),
    # A timeout, its stack written to the sanitizer log without libFuzzer's own lines.
    ("project-timeout.txt", "project", "timeout"),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, expected, kind in CASES:
            with open(os.path.join(HERE, "stacks", name), encoding="utf-8") as f:
                text = f.read().replace("@SOURCE@", SOURCE).replace("@WORK@", scratch)
            log = os.path.join(scratch, name)
            with open(log, "w", encoding="utf-8") as f:
                f.write(text)
            run = subprocess.run(
                [sys.executable, CLASSIFIER, "--source", SOURCE, "--kind", "--explain", log],
                capture_output=True,
                text=True,
                check=False,
            )
            got_kind, _, rest = run.stdout.strip().partition("\t")
            verdict, _, frame = rest.partition("\t")
            if run.returncode != 0 or (verdict, got_kind) != (expected, kind):
                failures.append(
                    f"{name}: expected {expected} ({kind}), got {verdict!r} ({got_kind!r}) "
                    f"(exit {run.returncode}, frame {frame!r}, stderr {run.stderr.strip()!r})"
                )
        missing = os.path.join(scratch, "no-such-log.txt")
        run = subprocess.run(
            [sys.executable, CLASSIFIER, missing], capture_output=True, text=True, check=False
        )
        if run.returncode != 2 or missing not in run.stderr:
            failures.append(f"a missing log: exit {run.returncode}, stderr {run.stderr.strip()!r}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases placed as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
