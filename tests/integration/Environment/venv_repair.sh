#!/usr/bin/env bash
# venv_repair.sh SETUP_SCRIPT
# The set-up's venv functions on a small venv made in a scratch folder: one made
# as <dir>.partial and renamed (as the old set-up did) is found and repaired in
# place, a planted link in its bin/ is not followed, and only a venv whose
# completion marker names its pins (and which lies where it was made) is complete.
set -uo pipefail
setup_script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=scripts/setup.sh
source "$setup_script"
set +e

# shellcheck source=tests/integration/Environment/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
expect_not() { # expect_not NAME COMMAND...: the command must fail
  local name=$1
  shift
  if "$@"; then
    echo "FAILED: $name"
    failed=1
  else echo "ok: $name"; fi
}

venv="$scratch/cache/root-test"
python3 -m venv --without-pip "$venv.partial" || exit 1
# A console script as pip writes them, naming the folder the venv was made in.
printf '#!%s/bin/python3\nimport sys\nprint(sys.prefix)\n' "$venv.partial" > "$venv.partial/bin/hello"
chmod 755 "$venv.partial/bin/hello"
site=$("$venv.partial/bin/python3" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
mkdir -p "$site/fakepin-1.0.dist-info"
printf 'Metadata-Version: 2.1\nName: fakepin\nVersion: 1.0\n' > "$site/fakepin-1.0.dist-info/METADATA"
# A planted link to a file outside the venv that names the old folder too.
printf '%s\n' "$venv.partial" > "$scratch/outside"
ln -s "$scratch/outside" "$venv.partial/bin/planted"
mv "$venv.partial" "$venv"

expect "the moved venv is found" test "$(venv_moved_from "$venv")" = "$venv.partial"
mark_venv_complete "$venv" fakepin==1.0
expect_not "the moved venv is not complete even with its marker" venv_is_complete "$venv" fakepin==1.0
rm -f "$venv/$VENV_COMPLETE_MARKER"
repair_moved_venv "$venv" "$venv.partial"
expect "nothing is found moved after the repair" test -z "$(venv_moved_from "$venv")"
expect "its script runs from the new place" test "$("$venv/bin/hello")" = "$venv"
expect "activate puts the new place on PATH" \
  bash -c "source '$venv/bin/activate' && test \"\$VIRTUAL_ENV\" = '$venv' && test \"\$(command -v python)\" = '$venv/bin/python' && test \"\$VIRTUAL_ENV_PROMPT\" = '(root-test) '"
expect "pyvenv.cfg no longer names the old folder" bash -c "! grep -qF '$venv.partial' '$venv/pyvenv.cfg'"
expect "the venv's python stays a link" test -L "$venv/bin/python"
expect "the planted link is not followed" test "$(cat "$scratch/outside")" = "$venv.partial"
expect "the script keeps its mode" test "$(stat -c %a "$venv/bin/hello")" = 755

# Completion: the marker, written last, must name exactly the pins.
expect_not "a venv without its marker is not complete" venv_is_complete "$venv" fakepin==1.0
mark_venv_complete "$venv" fakepin==1.0
expect "the marked venv is complete" venv_is_complete "$venv" fakepin==1.0
expect_not "a marker of other pins is not complete" venv_is_complete "$venv" fakepin==1.0 other==2
mark_venv_complete "$venv" fakepin==2.0
expect_not "a pin the venv does not hold is not complete" venv_is_complete "$venv" fakepin==2.0
exit $failed
