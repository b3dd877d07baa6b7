/*
 * Turns T2 text into alive periods clipped to one day window. ReadT2Text names the file to the
 * collector and hands it one line at a time; ReadLine sends "+" lines to StartStations, which
 * notes start times, and "-" lines to EndStations, which closes periods through EndPeriod. The two
 * sides meet in the start table fStarts, so lines must arrive in file order, after BeginFile. A
 * bad line head stops the reading, while a bad station entry costs at most the rest of its line.
 */
#include "ZaDavud/detail/T2Lines.h"

#include "ProductIO/TextReader.h"

#include <climits>
#include <ostream>

namespace ZaDavud::detail {

namespace {
using ProductIO::NextToken;
} // namespace

T2PeriodCollector::T2PeriodCollector(std::uint32_t first, TankLifeVariant variant,
                                     std::ostream& out, std::ostream& err)
    : fFirst(first), fLast(first + kTankLifeDayLength), fVariant(variant), fOut(out), fErr(err) {}

std::vector<std::vector<T2Period>> T2PeriodCollector::PeriodsByStation() const {
  // One list for each station id, left empty for a station without periods.
  std::vector<std::vector<T2Period>> periods(kT2Stations);
  for (const StationPeriod& each : fCollected) {
    periods[each.station].push_back(each.period);
  }
  return periods;
}

void T2PeriodCollector::BeginFile(const std::string& path) {
  fPath = path;
  // Zero means no start seen, which EndPeriod tests for.
  fStarts.fill(0);
}

bool T2PeriodCollector::Malformed(std::string_view token) {
  fOut << "There was a problem: a line in file \"" << fPath
       << "\" does not start with either \"+\" or \"-\"" << std::endl;
  fErr << token << std::endl;
  return false;
}

bool T2PeriodCollector::ReadLine(std::string_view line) {
  std::string_view rest = line;
  const std::string_view sign = NextToken(rest);
  if (sign.empty()) {
    return true; // blank line
  }
  if (sign != "+" && sign != "-") {
    return Malformed(sign);
  }
  const std::string_view timeToken = NextToken(rest);
  unsigned long t = 0;
  // unsigned long can be wider than 32 bits, so the range is checked before the casts below.
  if (!ProductIO::ParseUnsignedLong(timeToken, t) || t > UINT32_MAX) {
    return Malformed(timeToken);
  }
  if (sign == "+") {
    StartStations(rest, static_cast<std::uint32_t>(t));
  } else {
    EndStations(rest, static_cast<std::uint32_t>(t));
  }
  return true;
}

// Guards the index into fStarts; on false the callers skip this station and go on with the line.
bool T2PeriodCollector::ValidStation(long station) const {
  if (station >= 0 && station < kT2Stations) {
    return true;
  }
  fErr << "station id " << station << " outside 0-1999 in file " << fPath << " skipped"
       << std::endl;
  return false;
}

void T2PeriodCollector::StartStations(std::string_view rest, std::uint32_t t) {
  for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
    long station = 0;
    if (!ProductIO::ParseLong(token, station)) {
      fErr << "station id \"" << token << "\" in file " << fPath
           << " is not a number: rest of the line skipped" << std::endl;
      return;
    }
    if (ValidStation(station)) {
      // A repeated "+" replaces the earlier start. Stations stored before an unreadable token keep
      // theirs.
      fStarts[station] = t;
    }
  }
}

void T2PeriodCollector::EndStations(std::string_view rest, std::uint32_t t) {
  for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
    const std::string_view counts = NextToken(rest);
    const std::string_view first = NextToken(rest);
    const std::string_view second = NextToken(rest);
    // Tokens run out from the right, so an empty fourth one reveals a group cut short anywhere.
    if (second.empty()) {
      fErr << "incomplete station group \"" << token << "\" at the end of a \"-\" line in file "
           << fPath << " skipped" << std::endl;
      return;
    }
    long station = 0;
    unsigned long unusedCount = 0;
    // The count and the two reals are checked for form only, to be sure the groups of four are
    // still in step; their values go unused.
    if (!ProductIO::ParseLong(token, station) ||
        !ProductIO::ParseUnsignedLong(counts, unusedCount) || !ProductIO::IsDouble(first) ||
        !ProductIO::IsDouble(second)) {
      fErr << "malformed station group starting with \"" << token << "\" in file " << fPath
           << ": rest of the line skipped" << std::endl;
      return;
    }
    if (ValidStation(station)) {
      EndPeriod(station, t);
    }
  }
}

void T2PeriodCollector::EndPeriod(long station, std::uint32_t t) {
  const std::uint32_t start = fStarts[station];
  if (start == 0) {
    // Within the collector the variant changes only the wording of this message.
    if (fVariant == TankLifeVariant::Plain) {
      fOut << " serious problem in t2 file" << station << std::endl;
    } else {
      fOut << "serious problem in T2 file " << station << std::endl;
    }
    return;
  }
  // The start stays recorded: a second "-" without a "+" gives a second period.
  const std::uint32_t end = t <= fLast ? t : fLast;
  // With a window of 1000 to 87460, a period 900 to 1200 is stored as 1000 to 1200, and 87400 to
  // 90000 as 87400 to 87460. One that starts after 87460, or starts before 1000 and ends by 1000,
  // is dropped.
  if (start > fLast) {
    return;
  }
  if (start >= fFirst) {
    fCollected.push_back({static_cast<int>(station), {start, end}});
  } else if (end > fFirst) {
    fCollected.push_back({static_cast<int>(station), {fFirst, end}});
  }
}

// Periods collected before a malformed line stay in the collector when this returns false.
bool ReadT2Text(std::string_view text, const std::string& path, T2PeriodCollector& collector) {
  collector.BeginFile(path);
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Without a newline the line above took all that was left, and the empty text ends the loop.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    while (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!collector.ReadLine(line)) {
      return false;
    }
  }
  return true;
}

} // namespace ZaDavud::detail
