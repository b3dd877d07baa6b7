"""Reads every ROOT product of a simulated day with uproot and compares the values,
entry by entry, with the project's own reading (leaf_dump); opens every product in
plain ROOT without the project's libraries and draws a numeric leaf.

Usage: read_day.py ZADAVUD LEAF_DUMP
The day is simulated into a scratch prefix that is removed at the end."""

import json
import os
import re
import subprocess
import sys
import tempfile

import awkward as ak
import numpy as np
import uproot

DATE = "2004-06-02"
SEED = "20040602"

# Kinds whose layout is fixed by their file format and that uproot cannot read as
# written, with the reading that works (the README lists them with the same code).
FIXED_LAYOUT = ("TankLife",)

# TObject's bits as held in memory carry ROOT's bookkeeping (on heap, not deleted),
# which the file does not hold.
NOT_COMPARED = ("fBits",)

# Branches of free layout that uproot cannot read (the README would list them with
# the way to read them): none.
UNREADABLE = ()

# Groups that uproot reads whole, per tree: the records it assembles are compared,
# leaf by leaf and entry by entry, with the project's reading (the numeric leaves)
# and with plain ROOT's (the collections, which leaf_dump leaves out).
WHOLE_GROUPS = {
    "SDMonCal": ("SDMonCalBranch",),
    "ZIRPIOTree": ("ZIRPIO",),
    "MdEvents": ("event",),
    "ObrixEvents": ("fRd",),
}

# Entries compared per tree: every entry of all but the monitoring trees (114264
# entries each), whose first entries stand for the rest.
ENTRIES = 20000


def run(argv, prefix):
    env = dict(os.environ, ZADAVUD_STORAGE_PREFIX=prefix)
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done.stdout


def products(prefix):
    found = []
    for top, _dirs, files in os.walk(prefix):
        found += [os.path.join(top, f) for f in files if f.endswith(".root")]
    return sorted(found)


def flat(values):
    """The values of one entry of a leaf as a flat list of floats."""
    if isinstance(values, (list, tuple)):
        out = []
        for v in values:
            out += flat(v)
        return out
    if isinstance(values, np.ndarray):
        return [float(v) for v in values.ravel()]
    return [float(values)]


def same(a, b):
    return a == b or (a != a and b != b)


def same_entries(where, got, entries, problems):
    """Compares uproot's values of one leaf with the expected ones, entry by entry."""
    for entry, (mine, theirs) in enumerate(zip(got, entries)):
        mine = flat(mine)
        theirs = [float(v) for v in theirs]
        if len(mine) != len(theirs) or not all(same(x, y) for x, y in zip(mine, theirs)):
            problems.append(f"{where} entry {entry}: uproot {mine[:8]}, C++ {theirs[:8]}")
            return


PLAIN_ENTRIES = r"""
import sys
import ROOT
ROOT.gROOT.SetBatch(True)
ROOT.gErrorIgnoreLevel = ROOT.kError
path, tree_name, leaf, entries = sys.argv[1:5]
f = ROOT.TFile.Open(path)
tree = f.Get(tree_name)
tree.SetEstimate(-1)
n = tree.Draw(f"Length$({leaf})", "", "goff", int(entries))
tree.SetEstimate(int(sum(tree.GetV1()[i] for i in range(n))) + 1)  # room for every value
n = tree.Draw(leaf + ":Entry$", "", "goff", int(entries))
print(" ".join(f"{int(tree.GetV2()[i])}:{tree.GetV1()[i]!r}" for i in range(n)))
"""


def plain_entries(path, tree_name, leaf, entries):
    """The values of a leaf in the first entries as plain ROOT reads them, per entry."""
    done = subprocess.run(
        [sys.executable, "-c", PLAIN_ENTRIES, path, tree_name, leaf, str(entries)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    if done.returncode != 0:
        return None
    values = [[] for _ in range(entries)]
    for pair in done.stdout.split():
        entry, value = pair.split(":")
        values[int(entry)].append(float(value))
    return values


def group_leaves(records, groups, out):
    """The leaves of a group's records, by sub-branch name, nested groups included
    (the fields of an object leaf are that leaf's value)."""
    for field in records.fields:
        if field in groups:
            group_leaves(records[field], groups, out)
        else:
            out[field] = records[field]
    return out


def compare_group(path, tree, group, leaves, problems):
    """The group read whole: each of its leaves against the expected values (an
    object or text leaf, which neither leaf_dump nor a drawing gives, against the
    leaf read alone)."""
    where = f"{path}: {tree.name}/{group}"
    inside = {b.name: b for b in tree[group].itervalues(recursive=True)}
    leaves = {name: entries for name, entries in leaves.items() if name in inside}
    groups = {name for name, b in inside.items() if b.branches}
    stop = min(
        max((len(entries) for entries in leaves.values()), default=ENTRIES), tree.num_entries
    )
    try:
        records = tree[group].array(library="ak", entry_stop=stop)
    except Exception as error:  # noqa: BLE001 - any failure is a finding
        problems.append(f"{where}: uproot cannot read the group whole ({error!r})")
        return
    got = group_leaves(records, groups, {})
    for name in leaves:
        if name not in got:
            problems.append(f"{where}: the group read whole has no {name}")
    for name, values in got.items():
        if name.endswith(NOT_COMPARED):
            continue
        if name not in leaves and (ak.fields(values) or "string" in str(ak.type(values))):
            alone = inside[name].array(library="ak", entry_stop=stop)
            if ak.to_list(values) != ak.to_list(alone):
                problems.append(
                    f"{where}.{name}: the group read whole differs from the leaf read alone"
                )
            continue
        entries = leaves.get(name) or plain_entries(path, tree.name, name, stop)
        if entries is None:
            problems.append(f"{where}: plain ROOT cannot read {name} to compare")
            continue
        same_entries(f"{where}.{name}", ak.to_list(values), entries[:stop], problems)


def compare(path, expected, problems):
    with uproot.open(path) as file:
        for tree_name, leaves in expected.items():
            tree = file[tree_name]
            by_name = {b.name: b for b in tree.itervalues(recursive=True)}
            # The whole tree as written: every branch reads.
            try:
                tree.arrays(
                    library="ak",
                    filter_branch=lambda b: not b.branches and not b.name.endswith(UNREADABLE),
                )
            except Exception as error:  # noqa: BLE001 - any failure is a finding
                problems.append(f"{path}: {tree_name}: uproot cannot read it ({error!r})")
            for group in WHOLE_GROUPS.get(tree_name, ()):
                compare_group(path, tree, group, leaves, problems)
            for name, entries in leaves.items():
                if name.endswith(NOT_COMPARED) or name.endswith(UNREADABLE):
                    continue
                branch = by_name.get(name)
                if branch is None:
                    problems.append(f"{path}: {tree_name}: uproot has no branch {name}")
                    continue
                try:
                    got = ak.to_list(branch.array(library="ak", entry_stop=len(entries)))
                except Exception:  # reported above
                    continue
                if len(got) != min(len(entries), tree.num_entries):
                    problems.append(
                        f"{path}: {tree_name}/{name}: {len(got)} entries, expected {len(entries)}"
                    )
                    continue
                for entry, (mine, theirs) in enumerate(zip(got, entries)):
                    mine = flat(mine)
                    theirs = [float(v) for v in theirs]
                    if len(mine) != len(theirs) or not all(
                        same(x, y) for x, y in zip(mine, theirs)
                    ):
                        problems.append(
                            f"{path}: {tree_name}/{name} entry {entry}: uproot {mine[:8]}, "
                            f"C++ {theirs[:8]}"
                        )
                        break
    return problems


def readme_workaround(name):
    """The function `name` as the README's "Reading the products" defines it."""
    text = open(os.environ["README"], encoding="utf-8").read()
    for block in re.findall(r"^```python\n(.*?)^```$", text, flags=re.S | re.M):
        if f"def {name}(" in block:
            namespace = {}
            exec(block.split("\nbranch = ")[0], namespace)  # the definitions only
            return namespace[name]
    sys.exit(f"the README defines no {name}()")


PLAIN_DRAWN = r"""
import sys
import ROOT
ROOT.gROOT.SetBatch(True)
path, tree_name, expression = sys.argv[1:4]
f = ROOT.TFile.Open(path)  # kept: the file owns the tree
tree = f.Get(tree_name)
n = tree.Draw(expression, "", "goff")
print(" ".join(repr(tree.GetV1()[i]) for i in range(n)))
"""


def compare_tank_life(path, problems):
    """The README's reading of a tank-life file against plain ROOT's reading of it."""
    t2tank = readme_workaround("t2tank")
    with uproot.open(path) as file:
        branch = file["T2TankEvent"]["T2Tank"]
        tanks = [
            t2tank(raw) for raw in branch.array(uproot.AsJagged(uproot.AsDtype("u1")), library="np")
        ]
    for column, member in enumerate(("fId", "fTime0", "fSize")):
        done = subprocess.run(
            [sys.executable, "-c", PLAIN_DRAWN, path, "T2TankEvent", f"T2Tank.{member}"],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        drawn = [float(v) for v in done.stdout.split()] if done.returncode == 0 else None
        if drawn != [float(t[column]) for t in tanks]:
            problems.append(
                f"{path}: T2Tank.{member}: the README's reading differs from plain ROOT's"
            )
    # fSize counts the alive periods held in both vectors.
    if any(len(t[3]) != t[2] or len(t[4]) != t[2] for t in tanks):
        problems.append(f"{path}: the README's reading gives periods that disagree with fSize")


# Trees without a numeric leaf (unsplit objects) and the member drawn instead.
DRAWN_MEMBER = {"T2TankEvent": "T2Tank.fId"}

PLAIN_ROOT = r"""
import sys
import ROOT
ROOT.gROOT.SetBatch(True)
ROOT.gErrorIgnoreLevel = ROOT.kError
path, tree_name, leaf = sys.argv[1:4]
f = ROOT.TFile.Open(path)
tree = f.Get(tree_name)
drawn = tree.Draw(leaf, "", "goff")
print(drawn)
sys.exit(0 if drawn >= 0 else 1)
"""


def draw_in_plain_root(path, expected, problems):
    for tree_name, leaves in expected.items():
        numeric = [name for name, entries in leaves.items() if any(entries)]
        if not numeric and tree_name not in DRAWN_MEMBER:
            problems.append(f"{path}: {tree_name}: no numeric leaf to draw")
            continue
        # A leaf deep inside the tree when there is one: that is where emulation fails.
        leaf = max(numeric, key=lambda n: n.count(".")) if numeric else DRAWN_MEMBER[tree_name]
        done = subprocess.run(
            [sys.executable, "-c", PLAIN_ROOT, path, tree_name, leaf],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        if done.returncode != 0:
            problems.append(
                f"{path}: plain ROOT cannot draw {tree_name}/{leaf} "
                f"(status {done.returncode}): {done.stderr[-400:]}"
            )


def main():
    zadavud, leaf_dump = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="uproot-day-") as prefix:
        run([zadavud, "simulate", "--date", DATE, "--seed", SEED, "--out", prefix], prefix)
        run([zadavud, "day", "--date", DATE], prefix)
        files = products(prefix)
        if not files:
            sys.exit("the simulated day made no ROOT file")
        problems = []
        kinds = set()
        for path in files:
            expected = json.loads(run([leaf_dump, "--entries", str(ENTRIES), path], prefix))[path]
            name = os.path.basename(path)
            kinds.add(name.split("_")[0])
            if name.startswith(FIXED_LAYOUT):
                compare_tank_life(path, problems)
            else:
                compare(path, expected, problems)
            draw_in_plain_root(path, expected, problems)
        for problem in problems:
            print(problem, file=sys.stderr)
        print(f"{len(files)} ROOT files of {len(kinds)} kinds read; {len(problems)} problems")
        sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
