#!/usr/bin/env bash
# Runs the test suite of a ZADAVUD_SANITIZE build (AddressSanitizer, LeakSanitizer,
# UndefinedBehaviorSanitizer) and fails on any sanitizer report, including those
# of programs the tests start.  Usage: scripts/sanitize.sh BUILD_DIR [JOBS]
#
# Left out: the tests run from the wheel's Python or its ROOT (an uninstrumented interpreter
# loading instrumented libraries would need the ASan runtime preloaded) and the
# downstream-package test (a consumer built without the sanitizer flags cannot
# link the instrumented libraries).  Slow tests are left out as in `make test`.
set -euo pipefail
build=${1:?usage: scripts/sanitize.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc 2> /dev/null || echo 2)}
src=$(cd "$(dirname "$0")/.." && pwd)
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
reports=$(cd "$reports" && pwd)

# Every report goes to its own file under $reports (one per process), so none is
# lost in a child's captured stderr.  ROOT's libraries are not instrumented: ASan
# checks only the project's memory accesses; leaks allocated through ROOT are
# suppressed (lsan.supp).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$src/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

# The uproot tests read the products from Python (the ROOT wheel's interpreter, which
# cannot load instrumented libraries): they run in the plain build only.
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE slow -E '^(interpreter|downstream|environment)\.|^test_(uproot_day|readme_reading_snippets)$') || status=$?

# A file that holds only the runtime's own notes about its symbolizer (it could not
# start one: "failed to fork" when memory is short, as happens when the leak checker
# symbolizes a stack to match the suppressions at exit) is not a report: every
# sanitizer report has an "ERROR:" or "runtime error:" line.  Such files are shown.
notes='WARNING: (failed to fork|Failed to use and restart external symbolizer)'
count=0
for f in "$reports"/*; do
  [ -f "$f" ] || continue
  if grep -qvE "$notes" "$f"; then
    count=$((count + 1))
    echo "== $f" >&2
    cat "$f" >&2
  else
    echo "sanitize: symbolizer notes only in $f (no report): $(sort -u "$f" | tr '\n' ' ')" >&2
  fi
done
if [ "$count" -gt 0 ]; then
  echo "sanitize: $count sanitizer report(s) above" >&2
  status=1
else
  echo "sanitize: no sanitizer reports" >&2
fi
exit $status
