#!/usr/bin/env bash
# The main job on one simulated observatory day, step by step (called by `make demo`):
#   scripts/demo.sh BUILD_DIR DEMO_DIR DATE SEED
# DEMO_DIR is the storage prefix of every step (ZADAVUD_STORAGE_PREFIX) and holds the
# simulated inputs, the ground truth, the products and the plots.  Each step prints
# its summary and its score against the truth (found, missed, wrong).  Re-runnable:
# the day's earlier products in DEMO_DIR are removed first.
# Later steps are added at the end, one block each, in the order of the chain.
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
DAY="${DATE//-/_}" # YYYY_MM_DD, as in the product names

# Every storage path goes under DEMO_DIR; never the real /Raid or /sps.
export ZADAVUD_STORAGE_PREFIX="$DEMO_DIR"
unset_obrix=(env -u '$OBRIX_FILE_ROOT')

step() { printf '\n== %s\n' "$*"; }

step "Simulating $DATE (seed $SEED) into $DEMO_DIR"
SIMULATE_LOG="$DEMO_DIR/simulate_${DAY}.log"
"${unset_obrix[@]}" "$ZADAVUD" simulate --date "$DATE" --out "$DEMO_DIR" --seed "$SEED" |
  tee "$SIMULATE_LOG"

step "Tank-life files of $DATE (CreateDailyTankLife, CreateDailyTankLife120)"
find "$DEMO_DIR" -name "TankLife_${DAY}.root" -delete -o -name "TankLife120_${DAY}.root" -delete
TANK_LIFE_PLOT="$DEMO_DIR/tank_life_${DAY}.png"
"${unset_obrix[@]}" "$ZADAVUD" tank-life --date "$DATE" --truth "$DEMO_DIR" --plot "$TANK_LIFE_PLOT"
echo "tank-life plot saved in $TANK_LIFE_PLOT"

step "SD merging of $DATE (raw files of two sources -> sdm_${DAY}_12h00.root)"
# The daily selector writes below the working directory: run it from DEMO_DIR.
SD_MERGE_PLOT="$DEMO_DIR/sd_merge_${DAY}.png"
(cd "$DEMO_DIR" &&
  "${unset_obrix[@]}" "$ZADAVUD" sd-merge --date "$DATE" --overwrite --truth "$DEMO_DIR" \
    --plot "$SD_MERGE_PLOT" "$DEMO_DIR"/Raid/data/Sd/Raw/*/*/sd_raw_*.root)
echo "sd-merge plot saved in $SD_MERGE_PLOT"

step "FD triggers of $DATE and laser shots tagged (FdToolsBuildFdFileList, FdToolsBuildFdT3List, FdToolsGetEyeEvent, TimeTagger)"
FD_PLOT="$DEMO_DIR/fd_triggers_${DAY}.png"
"${unset_obrix[@]}" "$ZADAVUD" fd-list --sdm "sdm_${DAY}_12h00.root" --tag --rate 1 --offset 250000 \
  --tolerance 10 --truth "$DEMO_DIR" --plot "$FD_PLOT"
echo "FD trigger plot saved in $FD_PLOT"

step "MD merging of $DATE (MD files of two sources, cross-checked with the merged SD file)"
# Like the SD selector, the MD output is named below the working directory: DEMO_DIR.
SDM_FILE=$(find "$DEMO_DIR" -name "sdm_${DAY}_12h00.root" -not -path "*/Raid/*" | head -n 1)
(cd "$DEMO_DIR" &&
  "${unset_obrix[@]}" "$ZADAVUD" md-merge --date "$DATE" --sdm "$SDM_FILE" --overwrite \
    --plot "$DEMO_DIR/md_sd_${DAY}.png" --truth "$DEMO_DIR" "$DEMO_DIR"/Raid/data/Md/Raw/*/*/md_raw_*.root) |
  grep -v -e ' EvId -- ' # one line per MD record from the day selection: left out here

step "PMT quality of $DATE (BuildQualityTable: monitoring files of the day and the next -> qcn and raining files)"
find "$DEMO_DIR" -name "qcn_${DAY}.dat" -delete -o -name "raining_${DAY}.dat" -delete
QUALITY_PLOT="$DEMO_DIR/quality_dynode_rms_${DAY}.png"
# The builder's own lines go to a log; the summary and the score are shown.
QUALITY_LOG="$DEMO_DIR/quality_${DAY}.log"
"${unset_obrix[@]}" "$ZADAVUD" quality --date "$DATE" --truth "$DEMO_DIR" --plot "$QUALITY_PLOT" \
  >"$QUALITY_LOG" 2>&1 || { cat "$QUALITY_LOG"; exit 1; }
sed -n '/^quality /,$p' "$QUALITY_LOG"
echo "quality plot saved in $QUALITY_PLOT (builder log: $QUALITY_LOG)"

step "Extra data for the SD events of $DATE (SdExtraData: tank life, PMT quality, weather)"
# The loaders' messages (file by file) go to a log; the summary is shown.
EXTRA_FILE="$DEMO_DIR/extra/sdm_${DAY}_12h00_extra.root"
EXTRA_LOG="$DEMO_DIR/extra_${DAY}.log"
"${unset_obrix[@]}" "$ZADAVUD" extra --sdm "$SDM_FILE" --out "$EXTRA_FILE" \
  --plot "$DEMO_DIR/extra_alive_${DAY}.png" >"$EXTRA_LOG" 2>&1 ||
  { cat "$EXTRA_LOG"; exit 1; }
sed -n '/^extra /,$p' "$EXTRA_LOG"
# The truth is what the simulation wrote, the figure what extra found valid.
WEATHER_TRUE=$(sed -n 's/^  weather truth: \([0-9]*\) of 6 stations.*/\1/p' "$SIMULATE_LOG")
WEATHER_FOUND=$(sed -n 's/^  weather: \([0-9]*\) of 6 stations valid.*/\1/p' "$EXTRA_LOG")
if [ -z "$WEATHER_TRUE" ] || [ -z "$WEATHER_FOUND" ]; then
  echo "weather truth: no figure in $SIMULATE_LOG or $EXTRA_LOG" >&2
  exit 1
fi
echo "weather truth: $WEATHER_TRUE of 6 stations written with more than 150 samples in the" \
  "window, $WEATHER_FOUND of 6 valid in extra: found $((WEATHER_FOUND < WEATHER_TRUE ? WEATHER_FOUND : WEATHER_TRUE))," \
  "missed $((WEATHER_TRUE > WEATHER_FOUND ? WEATHER_TRUE - WEATHER_FOUND : 0))," \
  "wrong $((WEATHER_FOUND > WEATHER_TRUE ? WEATHER_FOUND - WEATHER_TRUE : 0)) (loader log: $EXTRA_LOG)"

step "Hybrid day of $DATE (BuildT3List, FdToolsBuildFdT3List, ZaDavudBuildHybridList, FdToolsGetEyeEvent, FixEyeEvent, TimeTagger, ObrixFile)"
# The matching's report lines and the eye repair's messages go to a log; the
# summary and the score against the truth are shown.
HYBRID_FILE="$DEMO_DIR/hybrid/hybrid_${DAY}.root"
HYBRID_PLOT="$DEMO_DIR/hybrid_time_differences_${DAY}.png"
HYBRID_LOG="$DEMO_DIR/hybrid_${DAY}.log"
mkdir -p "$DEMO_DIR/hybrid"
"${unset_obrix[@]}" "$ZADAVUD" hybrid --sdm "$SDM_FILE" --out "$HYBRID_FILE" --plot "$HYBRID_PLOT" \
  --truth "$DEMO_DIR" >"$HYBRID_LOG" 2>&1 || { cat "$HYBRID_LOG"; exit 1; }
sed -n '/^hybrid /,$p' "$HYBRID_LOG"
echo "FD - SD plot saved in $HYBRID_PLOT (matching log: $HYBRID_LOG)"

step "Radio merging of $DATE (BuildSortedEventList, fMergeRadioRadio, fCheckCoincidences, bookkeeping)"
# The combined events are the hybrid step's output; the radio output and its
# bookkeeping files are named below the working directory (SetROut): DEMO_DIR.
# The walk's detail lines go to a log; the summary is shown.
RD_LOG="$DEMO_DIR/rd_merge_${DAY}.log"
RD_DIR="$DEMO_DIR/Raid/data/Rd/Raw/${DATE:0:4}/${DATE:5:2}"
(cd "$DEMO_DIR" &&
  "${unset_obrix[@]}" "$ZADAVUD" rd-merge --date "$DATE" --overwrite --truth "$DEMO_DIR" \
    --plot "$DEMO_DIR/radio_sd_${DAY}.png" \
    --radio "$RD_DIR/rd_raw_${DAY}.root" --combined "$HYBRID_FILE") \
  >"$RD_LOG" 2>&1 || { tail -n 20 "$RD_LOG"; exit 1; }
sed -n '/^rd-merge /,$p' "$RD_LOG"
echo "radio walk log: $RD_LOG"

step "Demo of $DATE done: everything is in $DEMO_DIR"
