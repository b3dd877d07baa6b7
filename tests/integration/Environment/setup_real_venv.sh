#!/usr/bin/env bash
# setup_real_venv.sh SETUP_SCRIPT
# The set-up's venv step for real, in a scratch folder: made in place and marked
# complete, a second run only checks, a venv renamed the old way (without its
# marker) is repaired, and one whose marker is missing is made anew.
set -uo pipefail
setup_script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset ZADAVUD_VENV
export PYTHONWARNINGS=ignore
# shellcheck source=scripts/setup.sh
source "$setup_script"
set +e

# shellcheck source=tests/integration/Environment/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
run_setup() { # run_setup DIR: the venv step for DIR, its messages in $scratch/log
  # shellcheck disable=SC2034 # read by prepare_venv
  (
    VENV_DIR=$1
    prepare_venv
  ) 2> "$scratch/log"
  local status=$?
  sed 's/^/  | /' "$scratch/log"
  return "$status"
}
works() { # works DIR: its root, pip and activate name DIR
  "$1/bin/root" -b -q -e '0;' > "$scratch/root.log" 2>&1 || {
    cat "$scratch/root.log"
    return 1
  }
  "$1/bin/pip" --version > "$scratch/pip.log" || return 1
  grep -qF "$1/" "$scratch/pip.log" || return 1
  bash -c "source '$1/bin/activate' && test \"\$(command -v python)\" = '$1/bin/python'"
}
logged() { grep -qF "$1" "$scratch/log"; }

# Made in place under the name the old set-up used for its working folder.
made="$scratch/cache/root-test.partial"
expect "a new venv is made" run_setup "$made"
expect "it is made in place and marked complete" test -f "$made/.zadavud-complete"
expect "its programs work" works "$made"
expect "a second run only checks" run_setup "$made"
expect "the second run installs nothing" bash -c "! grep -q installing '$scratch/log'"

# The old set-up's result: renamed after it was made, no marker.
venv="$scratch/cache/root-test"
mv "$made" "$venv"
rm "$venv/.zadavud-complete"
expect "the renamed venv is set up" run_setup "$venv"
expect "it is repaired, not made anew" logged "repairing $venv"
expect "the repaired venv's programs work" works "$venv"
expect "the repaired venv is marked complete" test -f "$venv/.zadavud-complete"

# A venv without its marker was left half-made: it is made anew.
rm "$venv/.zadavud-complete"
expect "an unfinished venv is set up" run_setup "$venv"
expect "it is removed and made anew" logged "removing the unfinished $venv"
expect "the new venv's programs work" works "$venv"
exit $failed
