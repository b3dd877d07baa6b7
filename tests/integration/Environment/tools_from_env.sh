#!/usr/bin/env bash
# tools_from_env.sh ENV_SCRIPT BUILD_DIR build|install
# Sources the environment lines (of the build tree, or of a tree installed into a
# scratch prefix) in a bare shell run from a fresh folder and uses each tool there.
set -euo pipefail
env_script=$1 build_dir=$2 mode=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "$mode" = install ]; then
  cmake --install "$build_dir" --prefix "$scratch/prefix" > "$scratch/install.log" \
    || {
      cat "$scratch/install.log"
      exit 1
    }
  # The installed tree's own script, moved with its tree.
  mv "$scratch/prefix" "$scratch/moved-prefix"
  source_line="eval \"\$('$scratch/moved-prefix/bin/zadavud-env')\""
else
  source_line="eval \"\$('$env_script' '$build_dir')\""
fi
mkdir "$scratch/work"

# Each check: a name and the commands, run in one bare shell after sourcing.
checks=(
  # root -q exits with the last expression's value: end on 0.
  "root prints|root -b -q -e 'printf(\"answer %d\\n\", 6 * 7);' -e '0;' > root.log 2>&1; grep -x 'answer 42' root.log"
  "python has ROOT, uproot, pandas|python -c 'import ROOT, uproot, pandas'"
  "python3 is the venv's|python3 -c 'import sys; assert sys.prefix == \"'\"\$VIRTUAL_ENV\"'\", sys.prefix'"
  "pip runs|pip --version > pip.log; grep -F \"\$VIRTUAL_ENV\" pip.log"
  "the venv's own scripts work|source \"\$VIRTUAL_ENV/bin/activate\"; test \"\$(command -v pip)\" = \"\$VIRTUAL_ENV/bin/pip\"; \"\$VIRTUAL_ENV/bin/root\" -b -q -e '0;'"
  "zadavud runs|zadavud --help > help.log; grep -i usage help.log"
  "two tiny files|python - <<'PY'
import numpy as np, uproot
for name, first in ((\"a.root\", 1), (\"b.root\", 10)):
    with uproot.recreate(name) as f:
        f.mktree(\"t\", {\"x\": np.int32})  # a TTree, which every tool reads
        f[\"t\"].extend({\"x\": np.arange(first, first + 3, dtype=np.int32)})
        f[\"h\"] = np.histogram([first, first + 1], bins=4, range=(0, 16))
PY"
  "hadd merges|hadd -f merged.root a.root b.root > hadd.log 2>&1 || { cat hadd.log; exit 1; }"
  "rootls lists|rootls merged.root > rootls.log; test \"\$(tr -s ' \\n' '\\n\\n' < rootls.log | sort | tr '\\n' ' ')\" = 'h t '"
  "rootprint draws|rootprint --directory=plots merged.root:h > rootprint.log 2>&1 || { cat rootprint.log; exit 1; }; test -s plots/h.pdf"
  "uproot library=pd|python - <<'PY'
import uproot
frame = uproot.open(\"merged.root\")[\"t\"].arrays(library=\"pd\")
assert list(frame[\"x\"]) == [1, 2, 3, 10, 11, 12], list(frame[\"x\"])
PY"
  "interpreter finds our headers|root -b -q -e '#include \"SdStore/IoSdEvent.h\"' -e 'IoSdEvent event; printf(\"stations %zu\\n\", event.fStations.size());' -e '0;' > header.log 2>&1; grep -x 'stations 0' header.log"
)
failed=0
for check in "${checks[@]}"; do
  name=${check%%|*} body=${check#*|}
  if env -i HOME="$scratch/home" PATH=/usr/bin:/bin PYTHONWARNINGS=ignore \
    bash -c "set -euo pipefail; $source_line; cd '$scratch/work'; $body" > "$scratch/out" 2>&1; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    sed 's/^/  /' "$scratch/out"
    failed=1
  fi
done
exit $failed
