// The T2 line parser of the daily tank-life builder: turns the lines of a T2 file
// ("+ <gps> <id>..." starts, "- <gps> <id> <count> <real> <real>..." ends) into the
// stations' alive periods of one production day.  The builder reads each of the
// day's two T2 files into memory once and parses the lines in place (ReadT2Lines);
// ReadT2Text does the same for one file's text (the fuzz target's entry point: no
// file is written per input).
#pragma once

#include "ZaDavud/CreateDailyTankLife.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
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

// The collected periods grouped by station in one flat list: station s has
// periods[offsets[s]] up to periods[offsets[s + 1]], in collection order.
struct T2StationPeriods {
  std::vector<T2Period> periods;
  std::vector<std::uint32_t> offsets; // kT2Stations + 1 entries
};

// The messages of one reading of the T2 files, in order, so that one reading can
// serve both products: each product's run prints them as its own reading of the
// files would have (the missing-start message is worded per product).
class T2MessageLog {
public:
  void Out(std::string text) { fEntries.push_back({Kind::Out, 0, std::move(text)}); }
  void Err(std::string text) { fEntries.push_back({Kind::Err, 0, std::move(text)}); }
  // An end without a start for `station`.
  void SeriousProblem(long station) { fEntries.push_back({Kind::Serious, station, {}}); }
  // Prints every message, a line each, standard output ones to `out`, the others
  // to `err`.
  void Print(TankLifeVariant variant, std::ostream& out, std::ostream& err) const;

private:
  enum class Kind : unsigned char { Out, Err, Serious };
  struct Entry {
    Kind kind;
    long station;
    std::string text;
  };
  std::vector<Entry> fEntries;
};

// The missing-start message of `station`, as the given product's builder words it.
std::string SeriousProblemText(TankLifeVariant variant, long station);

// The day window [first, first + 86460], the start table and the periods
// collected so far.  Messages go to `out` (the missing-start and malformed-line
// messages) and `err` (skipped entries, the offending token), as the builder
// writes them to standard output and standard error.
class T2PeriodCollector {
public:
  T2PeriodCollector(std::uint32_t first, TankLifeVariant variant, std::ostream& out,
                    std::ostream& err);
  // The same, keeping the messages in `log` (for both products) instead.
  T2PeriodCollector(std::uint32_t first, T2MessageLog& log);

  // Starts the next T2 file, named in the messages: the start table is cleared,
  // so a start never carries over from one file to the next.
  void BeginFile(const std::string& path);
  // Takes one line (without its line end).  False for a line that is no T2 line
  // (first token neither "+" nor "-", or no GPS second after it), after writing
  // the malformed-line message; the line contributes nothing then.
  bool ReadLine(std::string_view line);
  // The same for a line followed in memory by a byte that is no digit (a line
  // end, or a string's terminating zero), as ReadT2Lines gives them: lines of
  // the usual form (numbers in their plain forms, known stations, every end with
  // its start) are read by a shortcut that gives what ReadLine gives.
  bool ReadTerminatedLine(std::string_view line);

  // The periods collected so far, in collection order, with their stations.
  const std::vector<StationPeriod>& Collected() const { return fCollected; }
  // The same, per station id (0..1999), each in collection order.
  std::vector<std::vector<T2Period>> PeriodsByStation() const;
  // The same as one flat list (no allocation per station).
  void GroupByStation(T2StationPeriods& grouped) const;
  std::uint32_t First() const { return fFirst; }
  // What was wrong with the last malformed line, as its message words it after
  // "a line in file \"<path>\" " ("" before any).
  const std::string& Problem() const { return fProblem; }

  // Off, ReadTerminatedLine reads every line as ReadLine does (for comparing the
  // shortcut with the general reading).
  void SetShortcut(bool on) { fShortcut = on; }

private:
  bool ReadPlainLine(std::string_view line);
  void Collect(long station, std::uint32_t start, std::uint32_t t);
  void StartStations(std::string_view rest, std::uint32_t t);
  void EndStations(std::string_view rest, std::uint32_t t);
  void EndPeriod(long station, std::uint32_t t);
  bool ValidStation(long station);
  bool Malformed(const char* problem, std::string_view token);
  void Say(bool toErr, const std::string& text);

  std::uint32_t fFirst;
  std::uint32_t fLast;
  TankLifeVariant fVariant = TankLifeVariant::Plain;
  std::ostream* fOut = nullptr;
  std::ostream* fErr = nullptr;
  T2MessageLog* fLog = nullptr;
  std::string fPath;
  std::string fProblem;
  bool fShortcut = true;
  std::array<std::uint32_t, kT2Stations> fStarts{};
  std::vector<StationPeriod> fCollected;
};

// Parses the lines of T2 text held in memory, in place, into the collector's
// current file (lines end at '\n', trailing '\r' dropped, a last line without
// '\n' counts); `lines` is the number of lines taken.  False at the first
// malformed line.
bool ReadT2Lines(std::string_view text, T2PeriodCollector& collector, long& lines);
// Parses a whole T2 file held in memory, named `path` in the messages, as the
// builder parses a file it read.  False at the first malformed line.
bool ReadT2Text(std::string_view text, const std::string& path, T2PeriodCollector& collector);

} // namespace ZaDavud::detail
