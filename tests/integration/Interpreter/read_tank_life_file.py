"""Reads a tank-life file in a process that never loads libZaDavud by hand:
ROOT must find T2Tank through libZaDavud.rootmap on the library path."""

import os
import sys

import ROOT

prefix = sys.argv[1]
with open(os.path.join(prefix, "product-path.txt")) as f:
    path = f.read().strip()

tank_file = ROOT.TFile.Open(path)
assert tank_file and not tank_file.IsZombie(), path
tree = tank_file.Get("T2TankEvent")
assert tree.GetEntries() == 2000, tree.GetEntries()
noon = 770212813  # 2004-06-02 12:00:00 UTC in GPS seconds
for entry in (1999, 42, 17, 0):
    assert tree.GetEntry(entry) > 0
    tank = tree.T2Tank
    assert tank.fId == entry and tank.fTime0 == noon
    if entry == 42:
        assert tank.fSize == 1 and tank.IsAlive(noon + 100) == 1 and tank.IsAlive(noon + 700) == 0
    else:
        assert tank.fSize == 0
assert ROOT.T2Tank.Class_Version() == 1
print("read back through the rootmap")
