/*
 * Turns the catalogue's alive periods into two daily text files of "+" (start) and "-" (end)
 * lines, each holding a GPS second and the stations that change then. Periods are cut to the day,
 * split into start and end events, sorted, and grouped into lines in one pass. The finished text
 * is then written to a temporary file and committed to its final path, first day before second.
 */
#include "Simulation/T2Writer.h"

#include "ProductIO/ProductFile.h"
#include "Simulation/Random.h"
#include "ZaDavud/CreateDailyTankLife.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ZaDavud::Simulation {

namespace {

// Limits the characters after the time on a line. A longer station list continues on a new line
// with the same sign and second.
constexpr size_t kMaxLineRest = 39000;

struct Event {
  std::uint32_t time;
  bool end; // "-" (true) or "+" (false)
  int station;
  std::uint32_t periodLength; // for "-": the length of the period it ends
};

// The three unused values of a "-" group, a pure function of the seed, station and
// second: T2 count, mean rate (Hz) and its spread.
void T2Values(const DayCatalogue& catalogue, const Event& event, char* text, size_t size) {
  // A hash rather than a seeded engine per group: the same pure function, cheaper.
  const std::uint64_t key =
      MixSeed(MixSeed(catalogue.seed, static_cast<std::uint64_t>(StreamLabel::T2Values)),
              (static_cast<std::uint64_t>(event.station) << 32) | event.time);
  // The key packs the station above the 32 bits of the second, so no two pairs share an input.
  // Keeping the top 53 bits and scaling by 2^-53 gives a double in [0, 1) without rounding up to
  // 1.
  const double u1 = static_cast<double>(MixSeed(key, 1) >> 11) * 0x1.0p-53;
  const double u2 = static_cast<double>(MixSeed(key, 2) >> 11) * 0x1.0p-53;
  const double rate = 18.0 + 8.0 * u1;
  const double rms = 0.5 + 2.5 * u2;
  // The count follows from the rate and the period length, rounded to nearest: u1 = 0.25 gives 20
  // Hz, and 100 seconds then give 2000.
  const auto count = static_cast<unsigned long>(std::floor(rate * event.periodLength + 0.5));
  std::snprintf(text, size, " %d %lu %.2f %.2f", event.station, count, rate, rms);
}

void AppendNumber(std::string& text, unsigned long value) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lu", value);
  text.append(digits, static_cast<size_t>(n));
}

} // namespace

std::string FormatT2File(const DayCatalogue& catalogue, std::uint32_t dayBegin,
                         std::uint32_t dayEnd, T2FileSummary* summary) {
  std::vector<Event> events;
  for (const StationActivity& station : catalogue.stations) {
    for (const AlivePeriod& period : station.periods) {
      // For a day [1000, 2000), a period [900, 1500) becomes a start at 1000 and an end at 1500
      // with length 500. A period that crosses midnight therefore ends in the first file and
      // starts again in the second.
      const std::uint32_t start = std::max(period.start, dayBegin);
      const std::uint32_t end = std::min(period.end, dayEnd);
      // Periods outside the day, or only touching its edge, leave nothing after the cut and give
      // no events.
      if (start < end) {
        events.push_back({start, false, station.id, 0});
        events.push_back({end, true, station.id, end - start});
      }
    }
  }
  // The grouping below compares an event only with the current line, so equal seconds and signs
  // must be neighbours. The station id makes the order within a line reproducible.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.time != b.time) {
      return a.time < b.time;
    }
    if (a.end != b.end) {
      return a.end; // "-" before "+" at the same second
    }
    return a.station < b.station;
  });

  std::string text;
  text.reserve(events.size() * 16 + 64);
  size_t lines = 0;
  size_t starts = 0;
  size_t ends = 0;
  size_t lineStart = 0; // where the current line's station list starts
  bool open = false;
  std::uint32_t lineTime = 0;
  bool lineEnd = false;
  auto openLine = [&](std::uint32_t time, bool end) {
    if (open) {
      text += '\n';
    }
    text += end ? "- " : "+ ";
    AppendNumber(text, time);
    // Taken after the sign and time, so these do not count towards the length limit.
    lineStart = text.size();
    lineTime = time;
    lineEnd = end;
    open = true;
    ++lines;
  };

  // The day's first line, even when no station is alive at 00:00:00.
  openLine(dayBegin, false);
  char group[96];
  for (const Event& event : events) {
    if (event.end) {
      T2Values(catalogue, event, group, sizeof group);
      ++ends;
    } else {
      std::snprintf(group, sizeof group, " %d", event.station);
      ++starts;
    }
    const size_t length = std::strlen(group);
    // Starts at dayBegin join the line opened above. With 38990 characters already in the list, a
    // group of 20 would reach 39010 and so opens a new line.
    if (!open || event.time != lineTime || event.end != lineEnd ||
        text.size() - lineStart + length > kMaxLineRest) {
      openLine(event.time, event.end);
    }
    text.append(group, length);
  }
  // The day's last line, even when no station is alive at its end.
  if (!(lineEnd && lineTime == dayEnd)) {
    openLine(dayEnd, true);
  }
  // openLine ends only the line before it, so the last one is closed here.
  text += '\n';

  if (summary) {
    summary->lines = lines;
    summary->starts = starts;
    summary->ends = ends;
  }
  return text;
}

bool WriteT2Files(const DayCatalogue& catalogue, bool centreStorage,
                  std::vector<T2FileSummary>& written, std::string& error,
                  const ZaDavud::StorageLayout& layout) {
  const CalendarDay days[2] = {catalogue.date, NextDay(catalogue.date)};
  // Neighbouring bounds delimit the days, so midnight is the end of the first file and the
  // beginning of the second.
  const std::uint32_t bounds[3] = {catalogue.windowBegin, catalogue.midnight, catalogue.windowEnd};
  for (int i = 0; i < 2; ++i) {
    T2FileSummary summary;
    summary.day = days[i];
    summary.path = layout.T2File(days[i], centreStorage);
    const std::string text = FormatT2File(catalogue, bounds[i], bounds[i + 1], &summary);

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(summary.path).parent_path(), ec);
    if (ec) {
      error = "cannot create the directory of " + summary.path + ": " + ec.message();
      return false;
    }
    ProductIO::ProductFile file(summary.path);
    std::FILE* out = std::fopen(file.TemporaryPath().c_str(), "wb");
    if (!out) {
      error = "cannot create " + file.TemporaryPath() + ": " + std::strerror(errno);
      return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The close comes first in the test so that it runs even after a short write; it can also
    // report buffered data that failed to reach the disk.
    if (std::fclose(out) != 0 || !ok) {
      error = "cannot write " + file.TemporaryPath();
      return false;
    }
    if (!file.Commit()) {
      error = "cannot rename the T2 file into place at " + summary.path;
      return false;
    }
    // Added only after the commit, so if the second day fails the list still names the first day's
    // file.
    written.push_back(summary);
  }
  return true;
}

} // namespace ZaDavud::Simulation
