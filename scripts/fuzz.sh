#!/usr/bin/env bash
# Runs every libFuzzer target of a ZADAVUD_FUZZ build for SECONDS each, from its
# seed corpus in fuzz/corpus/ (a working copy grows under BUILD_DIR/fuzz-work, the
# committed seeds stay as they are).  Prints, per target, the inputs tried and the
# crashes found, and fails when a crash lies in the project's code.  A crash whose
# innermost frame outside the sanitizer runtime lies in one of ROOT's libraries is
# recorded as a crash inside ROOT (BUILD_DIR/fuzz-work/root-crashes.txt) and does
# not fail the run.   Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "${1:?usage: scripts/fuzz.sh BUILD_DIR SECONDS}" && pwd)
seconds=${2:?usage: scripts/fuzz.sh BUILD_DIR SECONDS}
src=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-work"
mkdir -p "$work"
: > "$work/root-crashes.txt"

# ROOT installs its own signal handlers; the sanitizer's stay in charge.
export ASAN_OPTIONS="detect_leaks=1:allow_user_segv_handler=0:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$src/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# Where a crash lies: "ROOT" when the first frame outside the sanitizer and fuzzer
# runtimes, libc and the C++ runtime (an exception ending in std::terminate) is in
# ROOT's wheel, "project" otherwise.
classify() {
  local frame
  frame=$(grep -E '^ *#[0-9]+ ' "$1" | grep -vE 'libclang_rt|compiler-rt|/sanitizer_common/|__asan|__ubsan|__sanitizer|__interceptor|libc\.so|libc-|libstdc\+\+|nptl/|/sysdeps/|pthread_kill|abort|raise|fuzzer::' | head -n 1 || true)
  case "$frame" in
    *"/site-packages/ROOT/"*|*"/root.libs/"*) echo ROOT ;;
    *) echo project ;;
  esac
}

status=0
printf '%-20s %12s %8s %8s\n' target executions corpus crashes | tee "$work/summary.txt"
for bin in "$build"/bin/fuzz_*; do
  name=${bin##*/fuzz_}
  [ "$name" = make_seeds ] && continue
  seeds="$src/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds="$src/fuzz/corpus/root_files"
  mkdir -p "$work/$name"
  log="$work/$name.log"
  rc=0
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$work/$name-" "$work/$name" "$seeds" > "$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$execs" ]; then
    execs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  fi
  crashes=0
  if [ "$rc" -ne 0 ]; then
    crashes=1
    where=$(classify "$log")
    if [ "$where" = ROOT ]; then
      echo "$name: crash inside ROOT ($(ls -t "$work/$name"-* 2>/dev/null | head -n 1))" >> "$work/root-crashes.txt"
    else
      echo "fuzz: $name: crash in the project's code (log $log):" >&2
      grep -E 'ERROR|runtime error|SUMMARY|^ *#[0-9]+ ' "$log" | head -n 40 >&2 || true
      status=1
    fi
  fi
  corpus=$(find "$work/$name" -type f | wc -l)
  printf '%-20s %12s %8s %8s\n' "$name" "${execs:-0}" "$corpus" "$crashes" | tee -a "$work/summary.txt"
done
if [ -s "$work/root-crashes.txt" ]; then
  echo "fuzz: crashes inside ROOT itself (not failing the run):" >&2
  cat "$work/root-crashes.txt" >&2
fi
exit $status
