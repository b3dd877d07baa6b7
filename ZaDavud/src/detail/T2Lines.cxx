#include "ZaDavud/detail/T2Lines.h"

#include "ProductIO/TextReader.h"

#include <climits>
#include <cstring>
#include <ostream>

namespace ZaDavud::detail {

namespace {
using ProductIO::NextToken;

// The plain forms of the numbers of a T2 line, read here without the general
// parsers (a call into another library per token); any other form goes to them,
// so every token reads as they read it.

// The next token of `rest`, split off as NextToken splits it, read in the same
// pass when it is 1 to 18 decimal digits (`plain`).
struct ScannedToken {
  std::string_view text;
  bool plain;
  unsigned long value;
};

inline ScannedToken NextNumber(std::string_view& rest) {
  const char* p = rest.data();
  const char* const end = p + rest.size();
  while (p != end && ProductIO::IsSpace(*p)) {
    ++p;
  }
  const char* const begin = p;
  unsigned long value = 0;
  bool digits = true;
  for (; p != end && !ProductIO::IsSpace(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    digits = digits && digit <= 9;
    value = value * 10 + digit; // meaningful only while `digits` holds
  }
  const size_t size = static_cast<size_t>(p - begin);
  rest = std::string_view(p, static_cast<size_t>(end - p));
  return {std::string_view(begin, size), digits && size > 0 && size <= 18, value};
}

inline bool ReadLong(const ScannedToken& token, long& value) {
  if (token.plain) {
    value = static_cast<long>(token.value);
    return true;
  }
  return ProductIO::ParseLong(token.text, value);
}

inline bool ReadUnsignedLong(const ScannedToken& token, unsigned long& value) {
  if (token.plain) {
    value = token.value;
    return true;
  }
  return ProductIO::ParseUnsignedLong(token.text, value);
}

// A real number: the plain form [-]digits.digits here, the others by the parser.
inline bool IsReal(std::string_view token) {
  const char* p = token.data();
  const char* const end = p + token.size();
  if (p != end && *p == '-') {
    ++p;
  }
  const char* const integer = p;
  while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
    ++p;
  }
  if (p != integer && p != end && *p == '.') {
    const char* const fraction = ++p;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
      ++p;
    }
    if (p == end && p != fraction) {
      return true;
    }
  }
  return ProductIO::IsDouble(token);
}
// The shortcut's scanners over [p, end), where *end is readable and no digit
// (the line end of a text, or the terminating zero of a copy), so the digit loops
// stop at it without a bounds check.  Each takes a token of one plain form ending
// at a white space or at `end`, and is false (with `p` anywhere) for any other.

inline void SkipSpaces(const char*& p, const char* end) {
  while (p != end && ProductIO::IsSpace(*p)) {
    ++p;
  }
}

inline bool AtTokenEnd(const char* p, const char* end) {
  return p == end || (p < end && ProductIO::IsSpace(*p));
}

inline const char* SkipDigits(const char* p) {
  while (static_cast<unsigned>(*p - '0') <= 9) {
    ++p;
  }
  return p;
}

// 1 to 18 decimal digits (the plain form NextNumber reads).
inline bool PlainDigits(const char*& p, const char* end, unsigned long& value) {
  const char* const begin = p;
  unsigned long v = 0;
  for (unsigned digit; (digit = static_cast<unsigned>(*p - '0')) <= 9; ++p) {
    v = v * 10 + digit;
  }
  const size_t size = static_cast<size_t>(p - begin);
  value = v;
  return size > 0 && size <= 18 && AtTokenEnd(p, end);
}

// A GPS second: the same, its first eight digits (when the line holds eight more
// bytes) checked and read at once.
inline bool PlainTime(const char*& p, const char* end, unsigned long& value) {
  std::uint64_t chunk = 0;
  if (end - p < 8) {
    return PlainDigits(p, end, value);
  }
  std::memcpy(&chunk, p, sizeof chunk); // the bytes in line order, the first lowest
  const std::uint64_t high = 0xF0F0F0F0F0F0F0F0ULL;
  if (((chunk & high) | (((chunk + 0x0606060606060606ULL) & high) >> 4)) != 0x3333333333333333ULL) {
    return PlainDigits(p, end, value); // not eight digits
  }
  // Pairs, then fours, then the eight digits combined.
  chunk -= 0x3030303030303030ULL;
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
  chunk = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
  const char* const begin = p;
  p += 8;
  unsigned long v = chunk;
  for (unsigned digit; (digit = static_cast<unsigned>(*p - '0')) <= 9; ++p) {
    v = v * 10 + digit;
  }
  value = v;
  return p - begin <= 18 && AtTokenEnd(p, end);
}

// 1 or more decimal digits, the value not needed.
inline bool AnyDigits(const char*& p, const char* end) {
  const char* const begin = p;
  p = SkipDigits(p);
  return p != begin && p - begin <= 18 && AtTokenEnd(p, end);
}

// [-]digits.digits (the plain form IsReal reads).
inline bool PlainReal(const char*& p, const char* end) {
  p += *p == '-';
  const char* const integer = p;
  p = SkipDigits(p);
  if (p == integer || p >= end || *p != '.') {
    return false;
  }
  const char* const fraction = ++p;
  p = SkipDigits(p);
  return p != fraction && AtTokenEnd(p, end);
}
} // namespace

std::string SeriousProblemText(TankLifeVariant variant, long station) {
  return variant == TankLifeVariant::Plain
             ? " serious problem in t2 file" + std::to_string(station)
             : "serious problem in T2 file " + std::to_string(station);
}

void T2MessageLog::Print(TankLifeVariant variant, std::ostream& out, std::ostream& err) const {
  for (const Entry& entry : fEntries) {
    switch (entry.kind) {
    case Kind::Out:
      out << entry.text << std::endl;
      break;
    case Kind::Err:
      err << entry.text << std::endl;
      break;
    case Kind::Serious:
      out << SeriousProblemText(variant, entry.station) << std::endl;
      break;
    }
  }
}

T2PeriodCollector::T2PeriodCollector(std::uint32_t first, TankLifeVariant variant,
                                     std::ostream& out, std::ostream& err)
    : fFirst(first), fLast(first + kTankLifeDayLength), fVariant(variant), fOut(&out), fErr(&err) {}

T2PeriodCollector::T2PeriodCollector(std::uint32_t first, T2MessageLog& log)
    : fFirst(first), fLast(first + kTankLifeDayLength), fLog(&log) {}

void T2PeriodCollector::Say(bool toErr, const std::string& text) {
  if (fLog) {
    toErr ? fLog->Err(text) : fLog->Out(text);
  } else {
    *(toErr ? fErr : fOut) << text << std::endl;
  }
}

std::vector<std::vector<T2Period>> T2PeriodCollector::PeriodsByStation() const {
  std::vector<std::vector<T2Period>> periods(kT2Stations);
  for (const StationPeriod& each : fCollected) {
    periods[each.station].push_back(each.period);
  }
  return periods;
}

void T2PeriodCollector::GroupByStation(T2StationPeriods& grouped) const {
  grouped.offsets.assign(kT2Stations + 1, 0);
  for (const StationPeriod& each : fCollected) {
    ++grouped.offsets[each.station + 1];
  }
  for (int station = 0; station < kT2Stations; ++station) {
    grouped.offsets[station + 1] += grouped.offsets[station];
  }
  grouped.periods.resize(fCollected.size());
  std::vector<std::uint32_t> next(grouped.offsets.begin(), grouped.offsets.end() - 1);
  for (const StationPeriod& each : fCollected) {
    grouped.periods[next[each.station]++] = each.period;
  }
}

void T2PeriodCollector::BeginFile(const std::string& path) {
  fPath = path;
  fStarts.fill(0);
}

bool T2PeriodCollector::Malformed(const char* problem, std::string_view token) {
  fProblem = problem;
  Say(false, "There was a problem: a line in file \"" + fPath + "\" " + fProblem);
  Say(true, std::string(token));
  return false;
}

// A line of the usual form, read as the general reading reads it, with no
// message to give.  False for any other line, with nothing changed: starts set
// before giving up are set again, to the same times, by the general reading, and
// the periods collected are taken back.
bool T2PeriodCollector::ReadPlainLine(std::string_view line) {
  const char* p = line.data();
  const char* const end = p + line.size();
  if (line.size() < 2 || (*p != '+' && *p != '-') || !ProductIO::IsSpace(p[1])) {
    return false;
  }
  const bool start = *p == '+';
  p += 2;
  SkipSpaces(p, end);
  unsigned long t = 0;
  if (!PlainTime(p, end, t) || t > UINT32_MAX) {
    return false;
  }
  const auto time = static_cast<std::uint32_t>(t);
  if (start) {
    for (SkipSpaces(p, end); p != end; SkipSpaces(p, end)) {
      unsigned long station = 0;
      if (!PlainDigits(p, end, station) || station >= kT2Stations) {
        return false;
      }
      fStarts[station] = time;
    }
    return true;
  }
  const size_t collected = fCollected.size();
  for (SkipSpaces(p, end); p != end; SkipSpaces(p, end)) {
    unsigned long station = 0;
    bool plain = PlainDigits(p, end, station) && station < kT2Stations && fStarts[station] != 0;
    plain = plain && (SkipSpaces(p, end), AnyDigits(p, end));
    plain = plain && (SkipSpaces(p, end), PlainReal(p, end));
    plain = plain && (SkipSpaces(p, end), PlainReal(p, end));
    if (!plain) {
      fCollected.resize(collected);
      return false;
    }
    Collect(static_cast<long>(station), fStarts[station], time);
  }
  return true;
}

bool T2PeriodCollector::ReadTerminatedLine(std::string_view line) {
  return (fShortcut && ReadPlainLine(line)) || ReadLine(line);
}

bool T2PeriodCollector::ReadLine(std::string_view line) {
  std::string_view rest = line;
  const std::string_view sign = NextToken(rest);
  if (sign.empty()) {
    return true; // blank line
  }
  if (sign != "+" && sign != "-") {
    return Malformed("does not start with either \"+\" or \"-\"", sign);
  }
  const ScannedToken timeToken = NextNumber(rest);
  unsigned long t = 0;
  if (!ReadUnsignedLong(timeToken, t) || t > UINT32_MAX) {
    return Malformed("has no GPS second (0 to 4294967295) after its \"+\" or \"-\"",
                     timeToken.text);
  }
  if (sign == "+") {
    StartStations(rest, static_cast<std::uint32_t>(t));
  } else {
    EndStations(rest, static_cast<std::uint32_t>(t));
  }
  return true;
}

bool T2PeriodCollector::ValidStation(long station) {
  if (station >= 0 && station < kT2Stations) {
    return true;
  }
  Say(true,
      "station id " + std::to_string(station) + " outside 0-1999 in file " + fPath + " skipped");
  return false;
}

void T2PeriodCollector::StartStations(std::string_view rest, std::uint32_t t) {
  for (ScannedToken token = NextNumber(rest); !token.text.empty(); token = NextNumber(rest)) {
    long station = 0;
    if (!ReadLong(token, station)) {
      Say(true, "station id \"" + std::string(token.text) + "\" in file " + fPath +
                    " is not a number: rest of the line skipped");
      return;
    }
    if (ValidStation(station)) {
      fStarts[station] = t;
    }
  }
}

void T2PeriodCollector::EndStations(std::string_view rest, std::uint32_t t) {
  for (ScannedToken token = NextNumber(rest); !token.text.empty(); token = NextNumber(rest)) {
    const ScannedToken counts = NextNumber(rest);
    const std::string_view first = NextToken(rest);
    const std::string_view second = NextToken(rest);
    if (second.empty()) {
      Say(true, "incomplete station group \"" + std::string(token.text) +
                    "\" at the end of a \"-\" line in file " + fPath + " skipped");
      return;
    }
    long station = 0;
    unsigned long unusedCount = 0;
    if (!ReadLong(token, station) || !ReadUnsignedLong(counts, unusedCount) || !IsReal(first) ||
        !IsReal(second)) {
      Say(true, "malformed station group starting with \"" + std::string(token.text) +
                    "\" in file " + fPath + ": rest of the line skipped");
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
    if (fLog) {
      fLog->SeriousProblem(station);
    } else {
      *fOut << SeriousProblemText(fVariant, station) << std::endl;
    }
    return;
  }
  Collect(station, start, t);
}

void T2PeriodCollector::Collect(long station, std::uint32_t start, std::uint32_t t) {
  // The start stays recorded: a second "-" without a "+" gives a second period.
  const std::uint32_t end = t <= fLast ? t : fLast;
  if (start > fLast) {
    return;
  }
  if (start >= fFirst) {
    fCollected.push_back({static_cast<int>(station), {start, end}});
  } else if (end > fFirst) {
    fCollected.push_back({static_cast<int>(station), {fFirst, end}});
  }
}

bool ReadT2Lines(std::string_view text, T2PeriodCollector& collector, long& lines) {
  const char* next = text.data();
  const char* const end = next + text.size();
  while (next != end) {
    const char* newline =
        static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next)));
    const char* lineEnd = newline ? newline : end;
    while (lineEnd != next && lineEnd[-1] == '\r') {
      --lineEnd;
    }
    const std::string_view line(next, static_cast<size_t>(lineEnd - next));
    ++lines;
    bool read = false;
    if (newline) {
      read = collector.ReadTerminatedLine(line); // followed by '\r' or '\n'
    } else {
      const std::string last(line); // a copy, followed by its terminating zero
      read = collector.ReadTerminatedLine(last);
    }
    if (!read) {
      return false;
    }
    next = newline ? newline + 1 : end;
  }
  return true;
}

bool ReadT2Text(std::string_view text, const std::string& path, T2PeriodCollector& collector) {
  collector.BeginFile(path);
  long lines = 0;
  return ReadT2Lines(text, collector, lines);
}

} // namespace ZaDavud::detail
