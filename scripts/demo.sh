#!/usr/bin/env bash
# The main job on one simulated observatory day (called by `make demo`):
#   scripts/demo.sh BUILD_DIR DEMO_DIR DATE SEED
# DEMO_DIR is the storage prefix (ZADAVUD_STORAGE_PREFIX): `zadavud day --simulate`
# simulates the day's inputs and their ground truth into it and runs the whole chain
# there, each step drawing its plot.  This script then shows, step by step, the
# summary the step printed and its score against the truth (`zadavud score`), and runs
# what the step table does not: the FD trigger list with laser tagging.  Every
# figure shown is measured by a program.
# Re-runnable: the demo's earlier storage tree in DEMO_DIR is removed first.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR DEMO_DIR DATE SEED" >&2
  exit 2
fi
BUILD_DIR=$1
DEMO_DIR=$2
DATE=$3
SEED=$4
ZADAVUD="$(cd "$BUILD_DIR" && pwd)/bin/zadavud"
mkdir -p "$DEMO_DIR"
DEMO_DIR="$(cd "$DEMO_DIR" && pwd)"

# Every storage path goes under DEMO_DIR; never the real /Raid or /sps.
export ZADAVUD_STORAGE_PREFIX="$DEMO_DIR"
run() { env -u '$OBRIX_FILE_ROOT' "$ZADAVUD" "$@"; }
step() { printf '\n== %s\n' "$*"; }

rm -rf "$DEMO_DIR/Raid" "$DEMO_DIR/sps" "$DEMO_DIR/truth"

step "The production day $DATE, simulated (seed $SEED) into $DEMO_DIR"
DAY_OUTPUT=$(run day --date "$DATE" --simulate --seed "$SEED" --plots) || {
  echo "$DAY_OUTPUT"
  exit 1
}
echo "$DAY_OUTPUT"
SUMMARY=$(sed -n 's/^day .*, summary \(.*\)$/\1/p' <<< "$DAY_OUTPUT")
DAY_DIR=$(dirname "$SUMMARY")

# The summary a step printed (from its first line "<step> ..." on), its score against
# the truth, and its plot.
show() {
  local name=$1 title=$2
  shift 2
  step "$name: $title"
  sed -n "/^$name /,\$p" "$DAY_DIR/$name.log" | grep -v -e ' EvId -- ' || true
  run score "$name" --truth "$DEMO_DIR" --summary "$DAY_DIR/$name.json" "$@"
  [ -f "$DAY_DIR/$name.png" ] && echo "plot saved in $DAY_DIR/$name.png"
  return 0
}

show tank-life "tank-life files (CreateDailyTankLife, CreateDailyTankLife120)"
show quality "PMT quality (BuildQualityTable: monitoring files of the day and the next)"
show sd-merge "SD merging (raw files of two sources -> the daily merged SD file)"
show extra "extra data for the SD events (SdExtraData: tank life, PMT quality, weather)"
# The merged SD file, as the sd-merge step reported it.
SDM_FILE=$(python3 -c 'import json,sys; print(next(p["path"] for p in json.load(open(sys.argv[1]))["products"] if p["role"] == "merged SD"))' "$DAY_DIR/sd-merge.json")
show md-merge "MD merging (MD files of two sources, cross-checked with the merged SD file)"
show hybrid "hybrid day (BuildT3List, FdToolsBuildFdT3List, ZaDavudBuildHybridList, FdToolsGetEyeEvent, FixEyeEvent, TimeTagger, ObrixFile)" \
  --sdm "$SDM_FILE"
show rd-merge "radio merging (BuildSortedEventList, fMergeRadioRadio, fCheckCoincidences, bookkeeping)"

# Not a step of the day: the FD trigger list of the day with the laser shots tagged.
step "fd-list: FD triggers and laser shots tagged (FdToolsBuildFdFileList, FdToolsBuildFdT3List, FdToolsGetEyeEvent, TimeTagger)"
run fd-list --sdm "$SDM_FILE" --tag --plot "$DAY_DIR/fd-list.png" --summary "$DAY_DIR/fd-list.json"
run score fd-list --truth "$DEMO_DIR" --summary "$DAY_DIR/fd-list.json"
echo "plot saved in $DAY_DIR/fd-list.png"

step "Demo of $DATE done: everything is in $DEMO_DIR (the day's products, logs and summaries in $DAY_DIR)"
