#!/usr/bin/env bash
# Prepares the formatter of the Python files, ruff (pinned), in a small virtual
# environment of its own in the per-user cache, apart from the ROOT venv; prints the
# path of its ruff.  Idempotent: a second run only checks.
set -euo pipefail

RUFF_VERSION="0.17.8"
dir="${XDG_CACHE_HOME:-$HOME/.cache}/zadavud/ruff-$RUFF_VERSION"
marker="$dir/.zadavud-complete"

if [ ! -f "$marker" ] || [ ! -x "$dir/bin/ruff" ]; then
  printf 'format-tools: installing ruff %s into %s\n' "$RUFF_VERSION" "$dir" >&2
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  py=/usr/bin/python3
  [ -x "$py" ] || py=python3
  "$py" -m venv "$dir" >&2
  "$dir/bin/python" -m pip install -q --disable-pip-version-check --only-binary=:all: \
    "ruff==$RUFF_VERSION" >&2
  echo "ruff==$RUFF_VERSION" > "$marker"
fi
echo "$dir/bin/ruff"
