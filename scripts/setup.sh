#!/usr/bin/env bash
# Prepares a machine for building libZaDavud: Debian packages (when missing) and a
# Python virtual environment holding the pinned ROOT wheel, in a per-user cache
# directory outside the checkout.  Idempotent: a second run only checks.
# Prints nothing but progress on stderr; the last line on stdout is the venv's python.
# Sourced (by its tests), it defines the venv functions and does nothing else.
set -euo pipefail

ROOT_WHEEL_VERSION="0.1a12"
# The venv's file that says it is complete: written last, holding the pins it was
# made with, so a venv left half-made by an interrupted run is never taken as done.
VENV_COMPLETE_MARKER=".zadavud-complete"

say() { printf 'setup: %s\n' "$*" >&2; }

# Debian packages: compiler, build tools, test and benchmark libraries, CLI11,
# venv support, the X11 client library that ROOT's graphics libraries link, and
# headless Chromium, in which the tests render the report pages.  Extra packages
# named as arguments (the checked build's clang and its sanitizer and libFuzzer
# runtimes) are installed the same way.
install_debian_packages() {
  local packages=(g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    python3 python3-venv libx11-6 libxext6 chromium)
  packages+=("$@")
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
  else
    say "Debian packages present"
  fi
}

# Prints the directory a venv was made in when that is not where it lies now
# (a venv records its own path in bin/activate and in its scripts' first lines);
# prints nothing for a venv in its place.
venv_moved_from() {
  local dir="$1" recorded=""
  if [ -f "$dir/bin/activate" ]; then
    recorded=$(sed -n 's/^VIRTUAL_ENV=//p;T;q' "$dir/bin/activate")
    recorded=${recorded#[\"\']}
    recorded=${recorded%[\"\']}
  fi
  if [ -z "$recorded" ] && [ -f "$dir/bin/pip" ] && [ ! -L "$dir/bin/pip" ]; then
    recorded=$(head -n 1 "$dir/bin/pip" | sed -n 's|^#!\(.*\)/bin/python[0-9.]*$|\1|p')
  fi
  if [ -n "$recorded" ] && [ "$recorded" != "$dir" ] && ! [ "$recorded" -ef "$dir" ]; then
    printf '%s\n' "$recorded"
  fi
}

# Rewrites a moved venv's recorded path (scripts' first lines, the activate
# scripts, their prompt and pyvenv.cfg) to where it lies now.  Only regular files
# are rewritten, each through a new file renamed over it with the old one's mode.
repair_moved_venv() {
  local dir="$1" old="$2"
  /usr/bin/env python3 - "$dir" "$old" << 'PY'
import os, stat, sys, tempfile
new, old = sys.argv[1], sys.argv[2]
swaps = [(old.encode(), new.encode()),
         (b"(" + os.path.basename(old).encode() + b")", b"(" + os.path.basename(new).encode() + b")")]
bindir = os.path.join(new, "bin")
paths = [os.path.join(bindir, n) for n in sorted(os.listdir(bindir))] + [os.path.join(new, "pyvenv.cfg")]
for path in paths:
    info = os.lstat(path) if os.path.lexists(path) else None
    if info is None or not stat.S_ISREG(info.st_mode):
        continue
    with open(path, "rb") as f:
        data = f.read()
    fixed = data
    for before, after in swaps:
        fixed = fixed.replace(before, after)
    if fixed == data:
        continue
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".repair-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(fixed)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, stat.S_IMODE(info.st_mode))
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
PY
}

# True when the venv is complete for exactly these pins: its marker names them,
# it lies where it was made, and its python reports each pinned version.
venv_is_complete() {
  local dir="$1"
  shift
  [ -f "$dir/$VENV_COMPLETE_MARKER" ] && [ -x "$dir/bin/python" ] || return 1
  [ "$(cat "$dir/$VENV_COMPLETE_MARKER")" = "$(printf '%s\n' "$@")" ] || return 1
  [ -z "$(venv_moved_from "$dir")" ] || return 1
  "$dir/bin/python" - "$@" << 'PY' 2> /dev/null
import sys, importlib.metadata as md
pins = [p.split("==") for p in sys.argv[1:]]
sys.exit(0 if all(md.version(name) == version for name, version in pins) else 1)
PY
}

# Writes the marker last, through a temporary renamed into place.
mark_venv_complete() {
  local dir="$1"
  shift
  local tmp
  tmp=$(mktemp "$dir/.marker.XXXXXX")
  printf '%s\n' "$@" > "$tmp"
  mv -f "$tmp" "$dir/$VENV_COMPLETE_MARKER"
}

# Makes the venv at VENV_DIR complete for the pins VENV_PACKAGES: a venv of the
# old set-up (made as <dir>.partial and renamed) is repaired in place; one left
# half-made in the cache is made anew; missing pins are installed.
prepare_venv() {
  local dir="$VENV_DIR" moved
  # The old set-up's working folder, left by an interrupted run.
  rm -rf "$dir.partial"
  if [ -d "$dir" ]; then
    moved=$(venv_moved_from "$dir")
    if [ -n "$moved" ]; then
      say "repairing $dir (its scripts named $moved)"
      repair_moved_venv "$dir" "$moved"
    elif [ ! -f "$dir/$VENV_COMPLETE_MARKER" ] && [ -z "${ZADAVUD_VENV:-}" ]; then
      say "removing the unfinished $dir"
      rm -rf "$dir"
    fi
  fi
  if venv_is_complete "$dir" "${VENV_PACKAGES[@]}"; then
    say "${VENV_PACKAGES[*]} present in $dir"
    return
  fi
  if [ ! -x "$dir/bin/python" ]; then
    say "creating $dir"
    mkdir -p "$(dirname "$dir")"
    # Prefer Debian's interpreter: python3-venv above guarantees it can make a venv.
    local py=/usr/bin/python3
    [ -x "$py" ] || py=python3
    "$py" -m venv "$dir" >&2
  fi
  rm -f "$dir/$VENV_COMPLETE_MARKER"
  say "installing ${VENV_PACKAGES[*]} into $dir"
  "$dir/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: \
    "${VENV_PACKAGES[@]}" >&2
  mark_venv_complete "$dir" "${VENV_PACKAGES[@]}"
  venv_is_complete "$dir" "${VENV_PACKAGES[@]}" || {
    say "$dir is not complete after installing"
    exit 1
  }
}

# The ROOT wheel, in its own virtual environment, with the pinned uproot and awkward
# that the products' reading test (tests/integration/Uproot) and the README use, the
# codec packages uproot decompresses baskets with, and pandas with awkward-pandas for
# uproot's library="pd".
VENV_PACKAGES=("ROOT==$ROOT_WHEEL_VERSION" "uproot==5.7.7" "awkward==2.8.12" "awkward-cpp==51"
  "cramjam==2.15.0" "xxhash==4.1.0" "pandas==3.1.2" "awkward-pandas==2023.8.0"
  "python-dateutil==4.0.0" "tzdata==2026.6")

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/zadavud"
  VENV_DIR="${ZADAVUD_VENV:-$CACHE_DIR/root-$ROOT_WHEEL_VERSION}"
  [[ "$VENV_DIR" = /* ]] || VENV_DIR="$PWD/$VENV_DIR"
  install_debian_packages "$@"
  prepare_venv
  echo "$VENV_DIR/bin/python"
fi
