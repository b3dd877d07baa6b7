#!/usr/bin/env bash
# Prepares a machine for building libZaDavud: Debian packages (when missing) and a
# Python virtual environment holding the pinned ROOT wheel, in a per-user cache
# directory outside the checkout.  Idempotent: a second run only checks.
# Prints nothing but progress on stderr; the last line on stdout is the venv's python.
set -euo pipefail

ROOT_WHEEL_VERSION="0.1a12"
CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/zadavud"
VENV_DIR="${ZADAVUD_VENV:-$CACHE_DIR/root-$ROOT_WHEEL_VERSION}"

say() { printf 'setup: %s\n' "$*" >&2; }

# Debian packages: compiler, build tools, test and benchmark libraries, CLI11,
# venv support, the X11 client library that ROOT's graphics libraries link, and
# headless Chromium, in which the tests render the report pages.
packages=(g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          python3 python3-venv libx11-6 libxext6 chromium)
# Extra packages named on the command line (the checked build's clang and its
# sanitizer and libFuzzer runtimes) are installed the same way.
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
else
  say "Debian packages present"
fi

# The ROOT wheel, in its own virtual environment, with the pinned uproot and awkward
# that the products' reading test (tests/integration/Uproot) and the README use, and
# the codec packages uproot decompresses baskets with.
UPROOT_PACKAGES=("uproot==5.7.7" "awkward==2.8.12" "awkward-cpp==51" "cramjam==2.15.0"
  "xxhash==4.1.0")
if [ -x "$VENV_DIR/bin/python" ] && "$VENV_DIR/bin/python" - "$ROOT_WHEEL_VERSION" <<'PY' 2>/dev/null
import sys, importlib.metadata as md
sys.exit(0 if md.version("ROOT") == sys.argv[1] else 1)
PY
then
  say "ROOT $ROOT_WHEEL_VERSION present in $VENV_DIR"
else
  say "creating $VENV_DIR with the ROOT wheel $ROOT_WHEEL_VERSION"
  mkdir -p "$CACHE_DIR"
  # Prefer Debian's interpreter: python3-venv above guarantees it can make a venv.
  PY=/usr/bin/python3
  [ -x "$PY" ] || PY=python3
  rm -rf "$VENV_DIR.partial"
  "$PY" -m venv "$VENV_DIR.partial" >&2
  "$VENV_DIR.partial/bin/pip" install -q --disable-pip-version-check --only-binary=:all: \
    "ROOT==$ROOT_WHEEL_VERSION" >&2
  rm -rf "$VENV_DIR"
  mv "$VENV_DIR.partial" "$VENV_DIR"
  # A venv records its own path in its scripts; the move keeps bin/python usable,
  # which is all the build uses.
fi
# uproot and awkward, added to a venv made before they were pinned as well.
if "$VENV_DIR/bin/python" - "${UPROOT_PACKAGES[@]}" <<'PY' 2>/dev/null
import sys, importlib.metadata as md
sys.exit(0 if all(md.version(p.split("==")[0]) == p.split("==")[1] for p in sys.argv[1:]) else 1)
PY
then
  say "${UPROOT_PACKAGES[*]} present"
else
  say "installing ${UPROOT_PACKAGES[*]} into $VENV_DIR"
  "$VENV_DIR/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: \
    "${UPROOT_PACKAGES[@]}" >&2
fi
echo "$VENV_DIR/bin/python"
