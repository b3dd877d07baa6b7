// The eye-event files of a simulated production day, derived from its catalogue:
// every eye trigger (air showers and laser shots) from noon to noon, with their
// ground truth, and the score of laser-shot tags against that truth.
//
// Files, below the storage prefix (local tree, "$OBRIX_FILE_ROOT" as root):
//   raw       <root>/Raid/data/Fd/FD-<Eye>/eyepc/YYYY/MM/DD/data/<Eye>_run<RUN>.root
//             one FD source directory per eye (Arvel, Bruxen, Cendra, Dolvent, Vorn)
//   filtered  <root>/Raid/data/nobackup/Fd/YYYY/MM/DD/<Eye>_run<RUN>.root
//             the same files
// Each eye has two runs a night, split at 03:30:00 UTC: run number
// 1000 * eye + 2 * day of month (+1 for the second run).  Events are numbered 1, 2, ...
// in time order within a run and carry the trigger's eye, its T3 number (the number
// in the SD side's "FD Arvel (0042)"), its time (event and T3 time stamps), mirror
// data (one to three mirrors; laser shots mirror 4 only, within 4 us of the shot)
// with a few pixels and short FADC traces; event type 1 for showers, 4 for laser
// shots; time-correction parameters 0.  A few shower events are delivered twice
// (the same event written twice in a row) or in two pieces (same event, split by
// mirrors, one after the other).
//
// Truth, DIR/truth/YYYY_MM_DD/fd_events.txt, lines ("#" starts a comment line):
//   date YYYY-MM-DD
//   file INDEX PATH                 the raw files, INDEX = position in the day's
//                                   raw FD file list
//   event INDEX POS EYE RUN EVT T3 SEC NS KIND SOURCE DELIVERY MIRRORS
//                                   one line per event written to the raw file
//                                   INDEX at position POS (1-based); KIND shower or
//                                   laser, SOURCE the shower's or laser shot's
//                                   index in showers.txt, DELIVERY whole, twice
//                                   (the second copy) or piece, MIRRORS the mirror
//                                   numbers written together (e.g. 134)
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include "ZaDavud/TimeTagger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZaDavud::Simulation {

// The laser's firing time as a tagger sees it: once per second (the shots of an
// eye come every kLaserPeriod seconds), kLaserNanosecond into the second.
constexpr float kLaserTagRate = 1.0f;
constexpr unsigned int kLaserTagOffsetUs = kLaserNanosecond / 1000;
// The simulated laser is the one the production chain tags by default.
static_assert(kLaserTagRate == ZaDavud::LaserTagConfig{}.rate &&
                  kLaserTagOffsetUs == ZaDavud::LaserTagConfig{}.offset,
              "the simulated laser fires when the chain's default laser tag expects it");

struct FdFileSummary {
  std::string path;
  unsigned int eye = 0;
  unsigned int run = 0;
  size_t events = 0;
};

struct FdWriteSummary {
  std::vector<FdFileSummary> rawFiles;
  std::vector<std::string> filteredFiles;
  size_t showerEvents = 0; // eye triggers of showers (each once)
  size_t laserEvents = 0;
  size_t twice = 0;  // events delivered twice
  size_t pieces = 0; // events delivered in two pieces
  std::string truthPath;
};

// DIR/truth/YYYY_MM_DD/fd_events.txt
std::string FdTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// Writes the production day's raw and filtered eye-event files (replacing any of
// the same names) and their truth.  False, with `error` set, when a file cannot be
// written.
bool WriteFdFiles(const DayCatalogue& catalogue, const std::string& outputDirectory,
                  FdWriteSummary& summary, std::string& error,
                  const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// One eye event found on a laser firing time.
struct FdTag {
  unsigned int eye = 0;
  std::uint32_t second = 0;
  std::uint32_t nanosecond = 0;
};

// Tags against the true laser shots of the production day (noon to noon): found
// (distinct shots tagged), missed, wrong (distinct tagged times that are no shot).
struct LaserTagScore {
  size_t trueShots = 0;
  size_t found = 0;
  size_t missed = 0;
  size_t wrong = 0;
};
LaserTagScore ScoreLaserTags(const DayCatalogue& truth, const std::vector<FdTag>& tags);

} // namespace ZaDavud::Simulation
