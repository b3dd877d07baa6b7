"""Interactive use from the wheel's python: load every project library, parse every
public header, and call the date utilities and T2Tank by name."""

import glob
import os
import sys
import tempfile

import ROOT

library_dir = os.environ["ZADAVUD_LIBRARY_DIR"]
source_dir = os.environ["ZADAVUD_SOURCE_DIR"]

for library in sorted(glob.glob(os.path.join(library_dir, "lib*.so"))):
    assert ROOT.gSystem.Load(library) >= 0, library

include_dirs = [source_dir] + sorted(glob.glob(os.path.join(source_dir, "*", "include")))
for include_dir in include_dirs:
    ROOT.gInterpreter.AddIncludePath(include_dir)

headers = sorted(glob.glob(os.path.join(source_dir, "*", "include", "*", "*.h")))
headers += sorted(glob.glob(os.path.join(source_dir, "ZaDavud", "*.h")))
headers = [h for h in headers if "LinkDef" not in os.path.basename(h)]
failed = [h for h in headers if not ROOT.gInterpreter.Declare('#include "%s"' % h)]
assert not failed, "headers that do not parse: %s" % failed
print("parsed %d public headers" % len(headers))

assert ROOT.date2gps(2004, 6, 21, 22, 59, 59) == 771894012

tank = ROOT.T2Tank(5, 1000)
tank.AddPeriod(2000, 3000)
assert tank.IsAlive(2000) == 1 and tank.IsAlive(3000) == 0
assert tank.TankLifeTime() == 1000
assert ROOT.T2Tank().fSize == 0

# The builder called interactively, into a scratch storage prefix.
with tempfile.TemporaryDirectory() as prefix:
    os.environ["ZADAVUD_STORAGE_PREFIX"] = prefix
    ROOT.gSystem.Setenv("ZADAVUD_STORAGE_PREFIX", prefix)
    day = ROOT.DateUtils.CalendarDay()
    day.year, day.month, day.day = 2004, 6, 2
    area = ROOT.ZaDavud.StorageArea()
    area.production = True
    output = str(ROOT.ZaDavud.StorageLayout.FromEnvironment().TankLifeFile(day, area))
    assert output.startswith(prefix + "/Raid/"), output
    os.makedirs(os.path.dirname(output))
    ROOT.CreateDailyTankLife(2004, 6, 2, True, False, False)
    assert os.path.exists(output)
print("interactive use works")
sys.exit(0)
