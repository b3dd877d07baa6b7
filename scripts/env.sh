#!/usr/bin/env bash
# Prints the shell lines that put ROOT, the venv's python and libZaDavud (a build
# tree or an installed tree) in a user's environment; use it as
#   eval "$(scripts/env.sh [BUILD_DIR])"      (a checkout; `make -s env` runs it)
#   eval "$(<prefix>/bin/zadavud-env)"        (an installed tree)
# It reads the settings file the build or the installation wrote: the venv's
# python and the folders of programs, libraries and public headers.  Relative
# folders in an installed tree's settings are relative to the settings file.
set -euo pipefail

fail() {
  printf 'zadavud-env: %s\n' "$*" >&2
  exit 1
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -gt 0 ]; then
  settings="$1/zadavud-env.cfg"
elif [ -f "$here/../share/zadavud/env.cfg" ]; then
  settings="$here/../share/zadavud/env.cfg"
else
  settings="$here/../build/zadavud-env.cfg"
fi
[ -f "$settings" ] || fail "no settings in $settings: configure and build first (make build)"
base=$(cd "$(dirname "$settings")" && pwd)

# One value of the settings file; a relative folder (in a list separated by ':')
# is made absolute against the settings file's folder.
setting() {
  local value="" key line dir out=""
  while IFS= read -r line; do
    key=${line%%=*}
    [ "$key" = "$1" ] && value=${line#*=}
  done < "$settings"
  [ -n "$value" ] || fail "$settings names no $1"
  local IFS=':'
  for dir in $value; do
    [[ "$dir" = /* ]] || dir="$base/$dir"
    [ -d "$dir" ] && dir=$(cd "$dir" && pwd)
    out="${out:+$out:}$dir"
  done
  printf '%s' "$out"
}

python=$(setting python)
[ -x "$python" ] || fail "the venv's python $python is missing: run scripts/setup.sh"
venv=$(dirname "$(dirname "$python")")
# ROOT's folder inside the venv, found without importing ROOT.
root_dir=$("$python" -c 'import os, sys; print(next(os.path.join(p, "ROOT") for p in sys.path if os.path.isfile(os.path.join(p, "ROOT", "__init__.py"))))') \
  || fail "$python has no ROOT"

# The venv's bin first, so `python3` (which ROOT's python tools start) is the venv's.
path="$(setting bin):$venv/bin:$root_dir/bin"
libs="$(setting lib):$root_dir/lib"
includes=$(setting include)

# The existing values' expansions are left to the shell that evaluates the lines.
# shellcheck disable=SC2016
{
  printf 'export VIRTUAL_ENV=%q\n' "$venv"
  printf 'export PATH=%q${PATH:+:$PATH}\n' "$path"
  printf 'export LD_LIBRARY_PATH=%q${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\n' "$libs"
  printf 'export ROOT_INCLUDE_PATH=%q${ROOT_INCLUDE_PATH:+:$ROOT_INCLUDE_PATH}\n' "$includes"
}
