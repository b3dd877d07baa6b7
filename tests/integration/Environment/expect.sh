# Shared by the environment tests (sourced): `expect NAME COMMAND...` runs the command,
# prints "ok: NAME" or "FAILED: NAME", and a failure sets `failed`, the script's exit
# status.
failed=0
expect() {
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else
    echo "FAILED: $name"
    failed=1
  fi
}
