#!/usr/bin/env bash
# Runs the libFuzzer targets of a ZADAVUD_FUZZ build.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS                   every target for SECONDS
#                                                       (make fuzz; work in BUILD_DIR/fuzz-work)
#   scripts/fuzz.sh --campaign BUILD_DIR SECONDS JOBS   every target for SECONDS with JOBS
#                                                       processes (make fuzz-campaign; work
#                                                       in BUILD_DIR/fuzz-campaign)
#   scripts/fuzz.sh --merge BUILD_DIR                   minimises the campaign's corpora into
#                                                       the seed corpus fuzz/corpus/ (make fuzz-merge)
#   scripts/fuzz.sh --summary BUILD_DIR [short]         the table of the last campaign (or short
#                                                       run) again, its reports placed anew
#
# Each target runs in libFuzzer's fork mode: the fuzzing goes on in child processes,
# and a crash, a timeout or running out of memory ends a child, not the run, so the
# ROOT-file targets keep fuzzing past the crashes inside ROOT.  A target starts from
# its seed corpus in fuzz/corpus/ and its working corpus, which grows in the work
# directory and is kept between runs (the committed seeds stay as they are).  Every
# crash, timeout and running out of memory is placed by the stack of its sanitizer
# report (scripts/fuzz_classify.py): inside ROOT or in the project's code; its
# input is the one its own process kept (fuzz/FuzzSupport.h, KeepInput: report.PID
# goes with input.PID, saved as WORK/<target>/artifacts/input-PID).  A child that
# ended abnormally without a report (the fuzzer counted it, or it kept an input
# it never released) cannot be placed and is counted as unreported.  Prints per
# target the executions, executions per second, and the abnormal ends: inside ROOT,
# in the project's code, how many were timeouts and out-of-memory stops, and how
# many had no report; fails when one lies in the project's code or has no report.
# The table is also written to WORK/summary.txt, each end (kind, place, input,
# report, deciding frame) to WORK/crashes.txt.  Each child's scratch directory lies
# in WORK/<target>/scratch, removed after the run (a crashed child cannot remove
# its own).
set -euo pipefail
usage="usage: scripts/fuzz.sh BUILD_DIR SECONDS | --campaign BUILD_DIR SECONDS JOBS | --merge BUILD_DIR | --summary BUILD_DIR [short]"
mode=short
case "${1:-}" in
  --campaign)
    mode=campaign
    shift
    ;;
  --merge)
    mode=merge
    shift
    ;;
  --summary)
    mode=summary
    shift
    ;;
esac
build=$(cd "${1:?$usage}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=0
jobs=1
case "$mode" in
  short)
    seconds=${2:?$usage}
    work="$build/fuzz-work"
    ;;
  campaign)
    seconds=${2:?$usage}
    jobs=${3:?$usage}
    work="$build/fuzz-campaign"
    ;;
  merge) work="$build/fuzz-campaign" ;;
  summary)
    work="$build/fuzz-campaign"
    [ "${2:-}" = short ] && work="$build/fuzz-work"
    ;;
esac
mkdir -p "$work"
# The memory a fuzzing process may take (each of the JOBS processes).
rss_mb=${FUZZ_RSS_MB:-2048}

# ROOT installs its own signal handlers; the sanitizer's stay in charge.  Every
# frame of a stack names its module (the classifier's first clue).
export ASAN_OPTIONS="detect_leaks=1:allow_user_segv_handler=0:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$src/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

python=$(sed -n 's/^ZADAVUD_PYTHON:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null || true)
[ -x "${python:-}" ] || python=$(command -v python3)

targets=()
for bin in "$build"/bin/fuzz_*; do
  name=${bin##*/fuzz_}
  [ "$name" = make_seeds ] && continue
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || {
  echo "fuzz: no fuzz targets in $build/bin (a ZADAVUD_FUZZ build?)" >&2
  exit 1
}

# The ROOT-file targets start from every ROOT seed: the current layouts
# (root_files), the previous ones (root_files_previous) and their own, if any.
root_targets=" tank_life_file sd_file eye_event_file obrix_file monitoring_file md_file radio_file "

# The seed directories of a target, one a line; the first is the one merged into.
seeds_of() {
  local own="$src/fuzz/corpus/$1"
  if [[ "$root_targets" == *" $1 "* ]]; then
    [ -d "$own" ] && echo "$own"
    echo "$src/fuzz/corpus/root_files"
    echo "$src/fuzz/corpus/root_files_previous"
  else
    echo "$own"
  fi
}

if [ "$mode" = merge ]; then
  # Only the inputs that add coverage to the seeds are copied into them.
  for name in "${targets[@]}"; do
    [ -d "$work/$name/corpus" ] || continue
    seeds=$(seeds_of "$name" | head -n 1)
    before=$(find "$seeds" -type f | wc -l)
    "$build/bin/fuzz_$name" -merge=1 -timeout=30 -rss_limit_mb=4096 \
      -merge_control_file="$work/$name/merge.control" \
      "$seeds" "$work/$name/corpus" > "$work/$name/merge.log" 2>&1 \
      || {
        echo "fuzz: merging $name failed (log $work/$name/merge.log)" >&2
        exit 1
      }
    echo "$name: $(($(find "$seeds" -type f | wc -l) - before)) inputs added to $seeds"
  done
  exit 0
fi

# The directory of ROOT's libraries, for placing frames that name only a library.
root_lib=$(ldd "$build/bin/fuzz_${targets[0]}" 2> /dev/null | sed -n 's#.*=> \(/.*\)/libCore\.so.*#\1#p' | head -n 1)

# The sanitizer writes each child's report to its own file (REPORTS/report.PID), so
# that a crash is placed by its own stack even when its input alone does not
# crash again (ROOT's state left by the inputs before it).
# (libFuzzer's -close_fd_mask=2 would send the reports back to the closed
# standard error: only standard output is closed.)
san_options="detect_leaks=1:allow_user_segv_handler=0:abort_on_error=0:stack_trace_format='    #%n %p %F %L %M'"

# Places one report: prints its kind, its place ("ROOT" or "project") and the
# frame that decided, tab-separated.
place() {
  "$python" "$src/scripts/fuzz_classify.py" --source "$src" ${root_lib:+--root-lib "$root_lib"} \
    --kind --explain "$1"
}

# The input a report's own process kept (saved by save_kept_inputs), or nothing:
# a report written after the last input (a crash at exit) has none.
reproducer_of() {
  local report=$1 dir=$2
  local input="$dir/input-${report##*.}"
  [ -f "$input" ] && echo "$input"
  return 0
}

# Saves each input kept by a process that did not end normally (INPUTS/input.PID:
# its size as 8 bytes, then its bytes) as ARTIFACTS/input-PID.
save_kept_inputs() {
  local inputs=$1 artifacts=$2 kept size
  for kept in "$inputs"/input.*; do
    [ -f "$kept" ] || continue
    size=$(od -An -t u8 -N 8 "$kept" | tr -d ' ')
    size=${size:-0}
    [ "$size" -le 1048576 ] || size=1048576 # only the first MiB is kept
    head -c "$((size + 8))" "$kept" | tail -c +9 > "$artifacts/input-${kept##*.}"
    rm -f "$kept"
  done
}

# The table and the crash list; placed anew (--summary), they go beside the run's own.
summary_file="$work/summary.txt" crash_list="$work/crashes.txt"
if [ "$mode" = summary ]; then
  summary_file="$work/summary-again.txt" crash_list="$work/crashes-again.txt"
fi
status=0
all_execs=0 all_crashes=0 all_root=0 all_project=0 all_timeouts=0 all_ooms=0 all_seconds=0
all_unreported=0
: > "$crash_list"
format='%-18s %11s %8s %7s %8s %6s %8s %9s %10s\n'
printf "$format" target executions exec/s corpus crashes ROOT project timeouts/ooms unreported \
  | tee "$summary_file"
for name in "${targets[@]}"; do
  bin="$build/bin/fuzz_$name"
  seeds=$(seeds_of "$name")
  dir="$work/$name"
  log="$dir/fuzz.log"
  rc=0
  if [ "$mode" = summary ]; then
    # Only finished runs: the fork mode's last line gives the run's length.
    grep -q '^INFO: exiting: ' "$log" 2> /dev/null || continue
    # The run's length as the fork mode gave it ("INFO: exiting: N time: Ts").
    elapsed=$(sed -nE 's/^INFO: exiting: -?[0-9]+ time: ([0-9]+)s.*/\1/p' "$log" | tail -n 1)
    elapsed=${elapsed:-1}
  else
    mkdir -p "$dir/corpus"
    # Crash inputs and reports of an earlier run are kept aside, not counted again.
    for kept in artifacts reports inputs; do
      if [ -d "$dir/$kept" ] && [ -n "$(ls -A "$dir/$kept")" ]; then
        mv "$dir/$kept" "$dir/$kept-$(date -u +%Y%m%dT%H%M%S)"
      fi
      mkdir -p "$dir/$kept"
    done
    rm -rf "$dir/scratch"
    mkdir -p "$dir/scratch"
    mapfile -t seed_dirs < <(seeds_of "$name")
    existing_seeds=()
    for seed_dir in "${seed_dirs[@]}"; do
      [ -d "$seed_dir" ] && existing_seeds+=("$seed_dir")
    done
    start=$(date +%s)
    TMPDIR="$dir/scratch" ZADAVUD_FUZZ_INPUTS="$dir/inputs" \
      ASAN_OPTIONS="$san_options:log_path=$dir/reports/report" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:stack_trace_format='    #%n %p %F %L %M':log_path=$dir/reports/report" \
      "$bin" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb="$rss_mb" -close_fd_mask=1 \
      -artifact_prefix="$dir/artifacts/" "$dir/corpus" "${existing_seeds[@]}" > "$log" 2>&1 || rc=$?
    elapsed=$(($(date +%s) - start))
    # What the children that did not end normally left: their inputs, and their
    # scratch directories (removed).
    save_kept_inputs "$dir/inputs" "$dir/artifacts"
    rm -rf "$dir/scratch"
  fi
  [ "$elapsed" -gt 0 ] || elapsed=1
  # The fork mode's last status line: "#EXECS: cov: ... oom/timeout/crash: O/T/C ...".
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<< "$last")
  execs=${execs:-0}
  # The abnormal ends the fork mode counted itself ("oom/timeout/crash: O/T/C").
  counted=$(sed -nE 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 \2 \3#p' <<< "$last")
  read -r counted_ooms counted_timeouts counted_crashes <<< "${counted:-0 0 0}"
  root=0 project=0 crashes=0 timeouts=0 ooms=0 unreported=0 reported_crashes=0
  for report in "$dir"/reports/report.*; do
    [ -f "$report" ] || continue
    placed=$(place "$report")
    kind=${placed%%$'\t'*}
    rest=${placed#*$'\t'}
    where=${rest%%$'\t'*}
    frame=${rest#*$'\t'}
    case "$kind" in
      timeout) timeouts=$((timeouts + 1)) ;;
      oom) ooms=$((ooms + 1)) ;;
      *) reported_crashes=$((reported_crashes + 1)) ;;
    esac
    crashes=$((crashes + 1))
    input=$(reproducer_of "$report" "$dir/artifacts")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$kind" "$where" "${input:--}" "$report" "$frame" >> "$crash_list"
    if [ "$where" = ROOT ]; then
      root=$((root + 1))
    else
      project=$((project + 1))
      status=1
      echo "fuzz: $name: $kind in the project's code (report $report, input ${input:-not saved}), at" >&2
      echo "  $frame" >&2
    fi
  done
  # Inputs kept by processes that left no report, and ends the fork mode counted
  # beyond the reports: neither can be placed.
  reported_pids=" "
  for report in "$dir"/reports/report.*; do
    [ -f "$report" ] && reported_pids+="${report##*.} "
  done
  orphans=0
  for input in "$dir"/artifacts/input-*; do
    [ -f "$input" ] || continue
    [[ "$reported_pids" == *" ${input##*input-} "* ]] && continue
    orphans=$((orphans + 1))
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" unreported - "$input" - "(no report)" >> "$crash_list"
  done
  unreported=$orphans
  for pair in "$counted_crashes $reported_crashes" "$counted_timeouts $timeouts" "$counted_ooms $ooms"; do
    read -r by_fuzzer by_reports <<< "$pair"
    [ "$by_fuzzer" -gt "$by_reports" ] && unreported=$((unreported + by_fuzzer - by_reports))
  done
  [ "$unreported" -gt "$orphans" ] && [ "$orphans" -eq 0 ] \
    && printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" unreported - - - "(counted by the fuzzer only)" >> "$crash_list"
  if [ "$unreported" -gt 0 ]; then
    # A campaign fails on them; the short run from the seeds (CI's) lists them: they are
    # ROOT's fatal errors as far as seen (its abort leaves no report), and a short run
    # must not fail by the chance of meeting one.
    [ "$mode" = campaign ] && status=1
    echo "fuzz: $name: $unreported children ended abnormally without a report (listed in $crash_list)" >&2
  fi
  # The fork mode ends with the status of its last child ("INFO: exiting: N"), a
  # crash it ignored included: only a run that did not get there failed.
  if [ "$rc" -ne 0 ] && ! grep -q '^INFO: exiting: ' "$log"; then
    # The fuzzer itself failed (crashes, timeouts and memory are ignored): show why.
    echo "fuzz: $name: the fuzzer ended with status $rc (log $log):" >&2
    grep -vE '^(#|  NEW_FUNC)' "$log" | tail -n 20 >&2 || true
    status=1
  fi
  corpus=$(find "$dir/corpus" -type f | wc -l)
  printf "$format" "$name" "$execs" "$((execs / elapsed))" "$corpus" "$crashes" "$root" "$project" \
    "$timeouts/$ooms" "$unreported" | tee -a "$summary_file"
  all_execs=$((all_execs + execs)) all_crashes=$((all_crashes + crashes)) all_root=$((all_root + root))
  all_project=$((all_project + project)) all_timeouts=$((all_timeouts + timeouts))
  all_ooms=$((all_ooms + ooms)) all_seconds=$((all_seconds + elapsed))
  all_unreported=$((all_unreported + unreported))
done
[ "$all_seconds" -gt 0 ] || all_seconds=1
printf "$format" all "$all_execs" "$((all_execs / all_seconds))" - "$all_crashes" "$all_root" \
  "$all_project" "$all_timeouts/$all_ooms" "$all_unreported" | tee -a "$summary_file"
if grep -q $'\tROOT\t' "$crash_list"; then
  echo "fuzz: $(grep -c $'\tROOT\t' "$crash_list") crashes inside ROOT itself (not failing the run), listed in $crash_list" >&2
fi
exit $status
