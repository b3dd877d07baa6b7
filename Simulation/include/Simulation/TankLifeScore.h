// Scores a tank-life product against the ground truth of its simulated day.
//
// What the product should hold for a station: its true alive periods, split at the
// calendar midnight where the day's two T2 files meet (the files end every period
// there and start it again), cut to the production window [F, F + 86460) with F the
// day's noon (a period is kept from max(start, F) to min(end, F + 86460)), and, for
// the TankLife120 product, each piece ended 120 s earlier (pieces this leaves empty
// are dropped).  A station is truly alive when that leaves at least one second.
//
// Comparison is by alive seconds (the union of the periods):
//   found   truly alive, and the product gives exactly the expected seconds;
//   missed  truly alive, and the product gives no alive second;
//   wrong   the product's seconds differ from the expected ones (some but not all,
//           extra ones, or alive in the product but not in the truth).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "ZaDavud/CreateDailyTankLife.h"

#include <string>
#include <vector>

class T2Tank;

namespace ZaDavud::Simulation {

struct TankLifeScore {
  int truthAlive = 0; // stations the product should show alive
  int found = 0;
  int missed = 0;
  int wrong = 0;
  std::vector<int> missedStations;
  std::vector<int> wrongStations;
};

// GPS second of the production day's noon (F) and the window's end (F + 86460).
std::uint32_t ProductionDayFirst(const CalendarDay& date);
std::uint32_t ProductionDayLast(const CalendarDay& date);

// The periods a tank-life product of the catalogue's day should hold for a station,
// in time order (see above).
std::vector<AlivePeriod> ExpectedTankLifePeriods(const DayCatalogue& truth,
                                                 const StationActivity& station,
                                                 TankLifeVariant variant);

// The alive seconds of a record as disjoint sorted periods (empty and reversed
// periods contribute nothing).
std::vector<AlivePeriod> AliveSecondsOf(const T2Tank& record);

// Scores records (one per station id, as ReadTankLifeFile gives them).
TankLifeScore ScoreTankLife(const std::vector<T2Tank>& records, const DayCatalogue& truth,
                            TankLifeVariant variant);

// Reads the tank-life file and scores it.  False, with `error` set, when the file
// cannot be read.
bool ScoreTankLifeFile(const std::string& path, const DayCatalogue& truth, TankLifeVariant variant,
                       TankLifeScore& score, std::string& error);

} // namespace ZaDavud::Simulation
