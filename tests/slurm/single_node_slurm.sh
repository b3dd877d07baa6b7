#!/usr/bin/env bash
# Reprocessing on a real Slurm: a single-node cluster on this machine (munged,
# slurmctld, slurmd with a generated configuration for localhost, all in a
# temporary directory, on ports of their own), an array of three simulated days
# (simulated backwards first) submitted through `zadavud reprocess --engine slurm
# --score`, waited for with a bounded timeout, and every product and every score
# of the three days checked.  Installs Debian's
# slurm-wlm and munge when they are missing (CI runs as root).  Stops the daemons it
# started and removes its directory whatever happens.
#   tests/slurm/single_node_slurm.sh BUILD_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: $0 BUILD_DIR}
ZADAVUD="$(cd "$BUILD_DIR" && pwd)/bin/zadavud"
FIRST=2004-06-01
LAST=2004-06-03
TIMEOUT=${SLURM_TEST_TIMEOUT:-240}

say() { printf '[slurm test] %s\n' "$*"; }

if ! command -v slurmctld > /dev/null || ! command -v slurmd > /dev/null \
  || ! command -v sbatch > /dev/null || ! command -v munged > /dev/null; then
  say "installing slurm-wlm and munge"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq > /dev/null
  apt-get install -y -qq slurm-wlm munge > /dev/null
fi
# The packages may start their own daemons; ours use their own socket and ports.

WORK=$(mktemp -d /tmp/zadavud-slurm.XXXXXX)
PIDS=()
cleanup() {
  local status=$?
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2> /dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$WORK"/*.log "$WORK"/storage/Raid/backup/testprod/Prod/v2r0/Days/slurm/*.out; do
      [ -f "$log" ] && {
        echo "== $log"
        tail -n 30 "$log"
      }
    done
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT INT TERM

HOST=$(hostname -s)
CPUS=$(nproc)
BASE_PORT=$((20000 + RANDOM % 20000))
mkdir -p "$WORK/state" "$WORK/spool" "$WORK/storage"

# munge: a fresh key and a socket of our own.
dd if=/dev/urandom of="$WORK/munge.key" bs=1024 count=1 status=none
chmod 400 "$WORK/munge.key"
munged --force --foreground --key-file="$WORK/munge.key" --socket="$WORK/munge.socket" \
  --pid-file="$WORK/munged.pid" --log-file="$WORK/munged.log" --seed-file="$WORK/munge.seed" \
  > "$WORK/munged.out.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do
  [ -S "$WORK/munge.socket" ] && break
  sleep 0.1
done
[ -S "$WORK/munge.socket" ] || {
  say "munged did not start"
  exit 1
}

cat > "$WORK/slurm.conf" << CONF
ClusterName=zadavudtest
SlurmctldHost=$HOST(127.0.0.1)
SlurmctldPort=$BASE_PORT
SlurmdPort=$((BASE_PORT + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$WORK/munge.socket
StateSaveLocation=$WORK/state
SlurmdSpoolDir=$WORK/spool
SlurmctldPidFile=$WORK/slurmctld.pid
SlurmdPidFile=$WORK/slurmd.pid
SlurmctldLogFile=$WORK/slurmctld.log
SlurmdLogFile=$WORK/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
NodeName=$HOST NodeAddr=127.0.0.1 CPUs=$CPUS State=UNKNOWN
PartitionName=zadavud Nodes=$HOST Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$WORK/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" > "$WORK/slurmctld.out.log" 2>&1 &
PIDS+=($!)
slurmd -D -f "$SLURM_CONF" > "$WORK/slurmd.out.log" 2>&1 &
PIDS+=($!)

say "waiting for the node"
for _ in $(seq 120); do
  state=$(sinfo -h -n "$HOST" -o %T 2> /dev/null || true)
  [[ "$state" == idle* ]] && break
  sleep 0.5
done
[[ "${state:-}" == idle* ]] || {
  say "the node is not idle: '${state:-}'"
  exit 1
}

export ZADAVUD_STORAGE_PREFIX="$WORK/storage"
# The days simulated backwards: each day's run rewrites the first hours of the day
# after, which must come out as that day's own run made them.
for day in "$LAST" 2004-06-02 "$FIRST"; do
  "$ZADAVUD" simulate --date "$day" --out "$ZADAVUD_STORAGE_PREFIX" > "$WORK/simulate-$day.log" \
    || {
      say "simulate $day failed"
      cat "$WORK/simulate-$day.log"
      exit 1
    }
done
say "submitting $FIRST to $LAST"
"$ZADAVUD" reprocess --engine slurm --simulate --score --from "$FIRST" --to "$LAST" \
  --partition zadavud --time 10:00 --max-running 3 | tee "$WORK/submit.txt"
JOB=$(sed -n 's/.*Slurm job array \([0-9]*\) submitted.*/\1/p' "$WORK/submit.txt")
[ -n "$JOB" ] || {
  say "no job id"
  exit 1
}

deadline=$((SECONDS + TIMEOUT))
while [ -n "$(squeue -h -j "$JOB" 2> /dev/null)" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    say "job $JOB still queued or running after ${TIMEOUT}s"
    squeue -j "$JOB" || true
    scancel "$JOB" || true
    exit 1
  fi
  sleep 1
done

"$ZADAVUD" reprocess --status --from "$FIRST" --to "$LAST"

# Every step of every day done under Slurm, every product on disk.
python3 - "$ZADAVUD_STORAGE_PREFIX" "$JOB" << 'PY'
import json, os, sys
prefix, job = sys.argv[1], sys.argv[2]
failures = []
for day in ("2004/06/01", "2004/06/02", "2004/06/03"):
    path = os.path.join(prefix, "Raid/backup/testprod/Prod/v2r0/Days", day, "day.json")
    summary = json.load(open(path))
    if summary["status"] != "done":
        failures.append("%s: %s %s" % (day, summary["status"], summary["errors"]))
    if not summary["slurm_job"].startswith(job + "_"):
        failures.append("%s: not run by job %s (%r)" % (day, job, summary["slurm_job"]))
    steps = [s["name"] for s in summary["steps"]]
    for step in summary["steps"]:
        if step["status"] != "done":
            failures.append("%s %s: %s" % (day, step["name"], step["status"]))
        if step["name"] == "score":
            continue  # no products of its own: the score files, checked below
        if not step["products"]:
            failures.append("%s %s: no products" % (day, step["name"]))
        for product in step["products"]:
            if not (os.path.isfile(product) and product.startswith(prefix)):
                failures.append("%s %s: missing %s" % (day, step["name"], product))
    if "score" not in steps:
        failures.append("%s: not scored" % day)
    # Every score "missed 0, wrong 0" (the radio merge's documented misses aside).
    directory = os.path.dirname(path)
    for step in steps:
        if step == "score":
            continue
        try:
            score = json.load(open(os.path.join(directory, step + ".score.json")))
        except OSError as error:
            failures.append("%s %s: no score (%s)" % (day, step, error))
            continue
        for tally in score["tallies"]:
            missed = 0 if tally["what"] == "radio events" else tally["missed"]
            if missed or tally["wrong"] or not tally["found"]:
                failures.append("%s %s: %s" % (day, step, tally))
    print("[slurm test] %s: %s, steps %s" % (day, summary["status"], ", ".join(steps)))
if failures:
    print("\n".join(failures))
    sys.exit(1)
PY
say "passed"
