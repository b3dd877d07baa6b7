// Daily tank-life builders: turn the T2 files of a production day (noon to 60 s
// after the next noon) into a tank-life file of 2000 T2Tank records.
//
// Tank-life file layout (ROOT, empty title, compression 1):
//   TTree "T2TankEvent" ("tree for T2Tank objects")
//     branch "T2Tank": one T2Tank per entry, split level 0, basket 16000 bytes;
//     entry i is station i (i = 0..1999), time origin the day's noon in GPS seconds.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/StepSummary.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/T2Tank.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Builds the day's "TankLife_Y_MM_DD.root" with the periods as read.  Ends the
// process with status 1 on a T2 line that starts with neither "+" nor "-" (or has
// no GPS second); a T2 file that cannot be opened or read is taken as missing.
void CreateDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                         bool mirrorCopy);
// Builds the day's "TankLife120_Y_MM_DD.root": every period ends 120 s earlier, and
// periods that this leaves empty are dropped.
void CreateDailyTankLife120(int year, int month, int day, bool production, bool centreStorage,
                            bool mirrorCopy);

namespace ZaDavud {

// Outcome of a builder run, for callers that need more than the messages.
enum class ProductStatus { Written, AlreadyExists, Failed };

// Why a builder run failed: the message it wrote (or, where the wrapper ends the
// process silently, would have written), and whether an input was malformed (a
// T2 line that is none, a day beyond the month), the case in which the wrappers
// end the process.
struct BuildFailure {
  bool malformedInput = false;
  std::string message;
};

// The builder behind CreateDailyTankLife and CreateDailyTankLife120, as a step:
// returns instead of ending the process, and fails (nothing published, a message
// naming the file on standard error) where the wrappers go on: a T2 path that
// is there but is no regular file or cannot be read, a mirror copy that cannot be
// made of an existing product, an output that is one of the inputs.  `failure`,
// when given, receives the reason of a failure.
ProductStatus BuildDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                                 bool mirrorCopy, TankLifeVariant variant,
                                 BuildFailure* failure = nullptr);

// The tank-life step of a day: both products (and their mirror copies), built
// as BuildDailyTankLife builds each (with the same messages) from one reading of
// the T2 files, and published together only when both have been built; an
// existing product is kept (and reported), the other one built.
struct TankLifeStepResult {
  ProductStatus plain = ProductStatus::Failed;
  ProductStatus shortened = ProductStatus::Failed;
  BuildFailure failure;
  bool Ok() const { return plain != ProductStatus::Failed && shortened != ProductStatus::Failed; }
};
TankLifeStepResult BuildDailyTankLifeProducts(int year, int month, int day, bool production,
                                              bool centreStorage, bool mirrorCopy);

// What one tank-life step of a production day takes.
struct TankLifeSummary;

struct TankLifeRequest {
  DateUtils::CalendarDay day;
  ZaDavud::StorageArea storage; // the production area (local tree), the computing-centre tree
  bool mirrorCopy = false;      // copy existing products to the mirror location first
  // An optional plot published with the two products: `drawPlot` draws it into the
  // temporary file it is given, from the summary of both products as built.
  std::string plotPath;
  std::function<bool(const TankLifeSummary&, const std::string& temporaryPath)> drawPlot;
};

// One of the two products as the step leaves it, read back.
struct TankLifeProductSummary {
  TankLifeVariant variant = TankLifeVariant::Plain;
  const char* name = "";                        // "TankLife" or "TankLife120"
  std::string path;                             // where the product is
  ProductStatus status = ProductStatus::Failed; // written, already there, failed
  bool read = false;                            // the records below were read back
  std::vector<T2Tank> records;                  // in entry order (station id)
  int stationsAlive = 0;                        // stations with at least one alive second
  double meanAliveSeconds = 0;                  // over the stations alive
};

// What the step did: counts "stations alive" (TankLife) and "stations alive 120"
// (TankLife120), products "tank life" and "tank life 120" (and their mirror copies
// "tank life mirror", "tank life 120 mirror" when made).
struct TankLifeSummary : ProductIO::StepSummary {
  std::uint32_t first = 0; // the production window [first, last) in GPS seconds
  std::uint32_t last = 0;
  std::array<TankLifeProductSummary, 2> files; // TankLife, TankLife120
};

// The tank-life step of a day: creates the products' directories (and the
// mirror's with `mirrorCopy`), builds both products as
// BuildDailyTankLifeProducts does, and reads them back for the summary.  False,
// with `summary.error` set, when a directory cannot be made, a product cannot be
// built or one cannot be read back; an existing product is no failure.
bool BuildTankLifeDay(const TankLifeRequest& request, TankLifeSummary& summary);

// The production window of a tank-life product of the day: its noon in GPS
// seconds, and the end of the window (one day and 60 seconds later).
std::uint32_t TankLifeWindowFirst(const DateUtils::CalendarDay& day);
std::uint32_t TankLifeWindowLast(const DateUtils::CalendarDay& day);

// A half-open alive period [start, end) in GPS seconds.
struct TankLifePeriod {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t Length() const { return end > start ? end - start : 0; }
};

// The alive seconds of a record as disjoint periods in time order (overlapping
// and adjacent periods joined, empty and reversed ones left out; no more periods
// than both lists hold).
std::vector<TankLifePeriod> TankLifeAliveSeconds(const T2Tank& record);

// Storage paths (storage prefix applied) of the day's products and inputs.

// The calendar day after the given one, by the tank-life builder's own month lengths
// (February has 29 days in every year divisible by 4).
void TankLifeNextDay(int& year, int& month, int& day);

// Reads the records of a tank-life file in entry order; false, with a message on
// standard error naming the file, when the file or its tree cannot be read.  A
// record whose period count does not match its period lists (a damaged or foreign
// file) is reported, naming the file and the station, and kept as a record
// without periods: that station is not alive.
bool ReadTankLifeFile(const std::string& path, std::vector<T2Tank>& records);

} // namespace ZaDavud
