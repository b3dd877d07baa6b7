// The T2 line parser of the daily tank-life builder: turns the lines of a T2 file
// ("+ <gps> <id>..." starts, "- <gps> <id> <count> <real> <real>..." ends) into the
// stations' alive periods of one production day.  The builder feeds it the lines
// of the day's two T2 files; ReadT2Text parses a whole file held in memory the
// same way (the fuzz target's entry point: no file is written per input).
#pragma once

#include "ZaDavud/CreateDailyTankLife.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ZaDavud::detail {

inline constexpr int kT2Stations = 2000;                   // station ids 0..1999
inline constexpr std::uint32_t kTankLifeDayLength = 86460; // one day and 60 seconds

struct T2Period {
  std::uint32_t start; // GPS seconds
  std::uint32_t end;
};

struct StationPeriod {
  int station;
  T2Period period;
};

// The day window [first, first + 86460], the start table and the periods
// collected so far.  Messages go to `out` (the missing-start and malformed-line
// messages) and `err` (skipped entries, the offending token), as the builder
// writes them to standard output and standard error.
class T2PeriodCollector {
public:
  T2PeriodCollector(std::uint32_t first, TankLifeVariant variant, std::ostream& out,
                    std::ostream& err);

  // Starts the next T2 file, named in the messages: the start table is cleared,
  // so a start never carries over from one file to the next.
  void BeginFile(const std::string& path);
  // Takes one line (without its line end).  False for a line that is no T2 line
  // (first token neither "+" nor "-", or no GPS second after it), after writing
  // the malformed-line message; the line contributes nothing then.
  bool ReadLine(std::string_view line);

  // The periods collected so far, in collection order, with their stations.
  const std::vector<StationPeriod>& Collected() const { return fCollected; }
  // The same, per station id (0..1999), each in collection order.
  std::vector<std::vector<T2Period>> PeriodsByStation() const;
  std::uint32_t First() const { return fFirst; }

private:
  void StartStations(std::string_view rest, std::uint32_t t);
  void EndStations(std::string_view rest, std::uint32_t t);
  void EndPeriod(long station, std::uint32_t t);
  bool ValidStation(long station) const;
  bool Malformed(std::string_view token);

  std::uint32_t fFirst;
  std::uint32_t fLast;
  TankLifeVariant fVariant;
  std::ostream& fOut;
  std::ostream& fErr;
  std::string fPath;
  std::array<std::uint32_t, kT2Stations> fStarts{};
  std::vector<StationPeriod> fCollected;
};

// Parses a whole T2 file held in memory, named `path` in the messages, line by
// line as the builder reads a file (lines end at '\n', trailing '\r' dropped, a
// last line without '\n' counts).  False at the first malformed line.
bool ReadT2Text(std::string_view text, const std::string& path, T2PeriodCollector& collector);

} // namespace ZaDavud::detail
