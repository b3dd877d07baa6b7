/*
 * Simulates the events of two MD sources for the catalogue's window, writes them with their truth
 * and scores a merge of the two. BuildMdEvents handles the two calendar days separately, with one
 * random stream per day, and returns events and truth as parallel lists. WriteMdFiles depends on
 * that pairing when it sorts the events into one file per source and day. ScoreMdMerge later
 * recognises merged records by their trigger time, so second and microsecond must survive the
 * merge unchanged. The order of the random draws is part of the result: an added or moved draw
 * changes what follows it in that day.
 */
#include "Simulation/MdWriter.h"

#include "DateUtils/DateUtils.h"
#include "MdEvent/MdEvent.h"
#include "ProductIO/TextReader.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/Random.h"
#include "Storage/StorageLayout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace ZaDavud::Simulation {

namespace {

constexpr double kShowerFraction = 0.6;
constexpr double kSecondSourceFraction = 0.4;
constexpr double kNoiseFraction = 0.05;
// Ids of a calendar day's events lie in that day's block of kMdIdsPerDay (blocks
// numbered by the day of the year): source 1 from the block's 1, source 2 from its
// kSecondSourceFirstId.
constexpr std::uint32_t kMdIdsPerDay = 2000000;
constexpr std::uint32_t kSecondSourceFirstId = 1000001;

// Keeps an event and its truth together while they are sorted and numbered.
struct Pending {
  MdTruthEvent truth;
  md::Event event;
};

// Fills the event with drawn counters, modules and entries. Module ids run from 1 and entry ids
// from 0, while counter ids are drawn, so two counters of an event may share one. The number of
// draws varies, which shifts the stream for later events.
void FillCounters(md::Event& event, RandomStream& random) {
  const int counters = static_cast<int>(random.Between(1, 3));
  for (int c = 0; c < counters; ++c) {
    md::Counter counter;
    counter.fId = static_cast<unsigned int>(random.Between(1, 8));
    const int modules = static_cast<int>(random.Between(1, 4));
    for (int m = 0; m < modules; ++m) {
      md::Module module;
      module.fId = static_cast<unsigned int>(m + 1);
      const int entries = static_cast<int>(random.Between(1, 4));
      for (int e = 0; e < entries; ++e) {
        module.fEntries.push_back(md::Entry{static_cast<unsigned int>(e), random.Bits()});
      }
      counter.fModules.push_back(module);
    }
    event.GetCounters().push_back(counter);
  }
}

// Leaves cycle and id open, since they depend on the time order and are set by Number. A shower of
// -1 marks noise.
Pending MakeEvent(char source, std::uint32_t second, std::uint32_t microSecond, int shower,
                  RandomStream& random) {
  Pending pending;
  pending.truth.source = source;
  pending.truth.second = second;
  pending.truth.microSecond = microSecond;
  pending.truth.shower = shower;
  // The trigger keeps the GPS second, which the scoring compares; only SetUtcTime gets the
  // converted time.
  pending.event.GetTrigger() = md::Trigger(second, microSecond, std::string("MD-") + source);
  pending.event.SetLabel(std::string("MD-") + source);
  pending.event.SetUtcTime(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(second));
  FillCounters(pending.event, random);
  return pending;
}

// Cycles and ids in time order per source.
void Number(std::vector<Pending>& source, std::uint32_t firstId) {
  // Needed because noise is added after the showers. Being stable, the sort keeps events of equal
  // time in the order they were built, so ids do not vary between runs.
  std::stable_sort(source.begin(), source.end(), [](const Pending& a, const Pending& b) {
    return a.truth.second != b.truth.second ? a.truth.second < b.truth.second
                                            : a.truth.microSecond < b.truth.microSecond;
  });
  for (size_t i = 0; i < source.size(); ++i) {
    // Truth and event get the same numbers here. Cycles start at 1 for the source in this calendar
    // day.
    source[i].truth.cycle = static_cast<std::uint32_t>(i + 1);
    source[i].truth.id = firstId + static_cast<std::uint32_t>(i);
    source[i].event.SetCycle(source[i].truth.cycle);
    source[i].event.SetId(source[i].truth.id);
  }
}

// True when a shower falls in GPS second `second` (showers are in time order).
bool NearAShower(const DayCatalogue& catalogue, std::uint32_t second) {
  const auto shower =
      std::lower_bound(catalogue.showers.begin(), catalogue.showers.end(), second,
                       [](const AirShower& s, std::uint32_t value) { return s.second < value; });
  return shower != catalogue.showers.end() && shower->second == second;
}

// GPS2Date yields day, month, year, whereas CalendarDay is filled as year, month, day.
CalendarDay DayOf(std::uint32_t gps) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  kNimbeUtil::GPS2Date(gps, day, month, year, hour, minute, second);
  return CalendarDay{year, month, day};
}

} // namespace

std::string MdRawFilePath(char source, const CalendarDay& day,
                          const ZaDavud::StorageLayout& layout) {
  return layout.MdRawFile(day, source);
}

// For 5 March 2024 the day part reads 2024_03_05.
std::string MdTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  // Joined as text (not as a path): a trailing "/" of the directory stays in the name.
  char day[16];
  std::snprintf(day, sizeof day, "%04d_%02d_%02d", date.year, date.month, date.day);
  return outputDirectory + "/truth/" + day + "/md.txt";
}

namespace {

// The MD events of one calendar day of the window (dayIndex 0 or 1), each source in
// time order: a function of that day's showers, its date and the seed alone.
void BuildCalendarDay(const DayCatalogue& catalogue, int dayIndex, std::vector<Pending>& first,
                      std::vector<Pending>& second) {
  const CalendarDay day = dayIndex == 0 ? catalogue.date : NextDay(catalogue.date);
  // Midnight belongs to the second day: the two ranges are half-open and meet there without
  // overlap.
  const std::uint32_t begin = dayIndex == 0 ? catalogue.windowBegin : catalogue.midnight;
  const std::uint32_t end = dayIndex == 0 ? catalogue.midnight : catalogue.windowEnd;
  RandomStream random(DayStreamSeed(catalogue.seed, day, StreamLabel::MdAcquisition));
  int seen = 0;
  for (size_t s = 0; s < catalogue.showers.size(); ++s) {
    const AirShower& shower = catalogue.showers[s];
    // The draw stands last on purpose: showers outside the day or below the threshold use up no
    // random number. Moving it forward would make a day's events depend on the other day's
    // showers.
    if (shower.second < begin || shower.second >= end || shower.stations.size() < kSdThreshold ||
        !random.Chance(kShowerFraction)) {
      continue;
    }
    ++seen;
    // The MD event follows the shower by a drawn delay in microseconds: 123456789 ns gives 123456
    // plus the delay.
    const std::uint32_t micro =
        shower.nanosecond / 1000 + static_cast<std::uint32_t>(random.Between(5, 25));
    first.push_back(MakeEvent('1', shower.second, micro, static_cast<int>(s), random));
    // The second source sees only showers the first has seen, at the same time or a little later
    // and with counters of its own.
    if (random.Chance(kSecondSourceFraction)) {
      const std::uint32_t later = micro + static_cast<std::uint32_t>(random.Between(0, 80));
      second.push_back(MakeEvent('2', shower.second, later, static_cast<int>(s), random));
    }
  }
  // The fraction is cut to a whole number and 1 added, so even a day without showers has a noise
  // event. 50 showers give 2 + 1 = 3.
  const int noise = static_cast<int>(seen * kNoiseFraction) + 1;
  // n advances only when an event is kept, so a rejected time is drawn again. The day must hold at
  // least one second without a shower, or the loop would not end.
  for (int n = 0; n < noise;) {
    const std::uint32_t at = begin + static_cast<std::uint32_t>(random.Below(end - begin));
    const std::uint32_t micro = static_cast<std::uint32_t>(random.Below(1000000));
    if (NearAShower(catalogue, at)) {
      continue; // noise must not pass for a shower's MD event
    }
    // Noise comes from source 1 only, so it has no partner in source 2.
    first.push_back(MakeEvent('1', at, micro, -1, random));
    ++n;
  }
  // Day number 32 gives block 64000000, with ids from 64000001 for source 1 and 65000001 for
  // source 2. A source has a million ids per day before it would run into the next range.
  const std::uint32_t block = kMdIdsPerDay * DayOfYear(day);
  Number(first, block + 1);
  Number(second, block + kSecondSourceFirstId);
}

} // namespace

// Puts all events of source 1 first and then those of source 2, with the earlier day ahead in
// both. Entry i of truth describes entry i of events.
void BuildMdEvents(const DayCatalogue& catalogue, std::vector<md::Event>& events,
                   std::vector<MdTruthEvent>& truth) {
  std::vector<Pending> first, second;
  for (int dayIndex = 0; dayIndex < 2; ++dayIndex) {
    std::vector<Pending> dayFirst, daySecond;
    BuildCalendarDay(catalogue, dayIndex, dayFirst, daySecond);
    std::move(dayFirst.begin(), dayFirst.end(), std::back_inserter(first));
    std::move(daySecond.begin(), daySecond.end(), std::back_inserter(second));
  }
  events.clear();
  truth.clear();
  for (std::vector<Pending>* source : {&first, &second}) {
    for (Pending& pending : *source) {
      // The truth is copied before the event is moved out of the same object.
      truth.push_back(pending.truth);
      events.push_back(std::move(pending.event));
    }
  }
}

// Fills day.events with the truth and day.files with the paths written. The truth file comes last,
// so a failed event file means that none is written for this call.
bool WriteMdFiles(const DayCatalogue& catalogue, const std::string& outputDirectory, MdDay& day,
                  std::string& error, const ZaDavud::StorageLayout& layout) {
  std::vector<md::Event> events;
  BuildMdEvents(catalogue, events, day.events);
  // One file per source and calendar day.
  std::map<std::pair<char, std::string>, std::vector<md::Event>> files;
  // The key holds the date only as text, so the date itself is kept here for building the path.
  std::map<std::pair<char, std::string>, CalendarDay> days;
  for (size_t i = 0; i < events.size(); ++i) {
    // The file's date comes from the event's own second, not from the index under which it was
    // built.
    const CalendarDay date = DayOf(day.events[i].second);
    const auto key = std::make_pair(day.events[i].source, FormatDay(date));
    files[key].push_back(events[i]);
    days[key] = date;
  }
  day.files.clear();
  for (const auto& [key, fileEvents] : files) {
    const std::string path = MdRawFilePath(key.first, days[key], layout);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
      error = "cannot create the directory of " + path + ": " + ec.message();
      return false;
    }
    if (!md::WriteEventFile(path, fileEvents)) {
      error = "cannot write the MD file " + path;
      return false;
    }
    day.files.push_back(path);
  }
  std::ostringstream text;
  text << "# md SOURCE CYCLE ID SECOND MICROSECOND KIND SHOWER\n";
  for (const MdTruthEvent& event : day.events) {
    // The kind column only spells out the sign of the shower number for a reader; noise carries
    // -1.
    text << "md " << event.source << ' ' << event.cycle << ' ' << event.id << ' ' << event.second
         << ' ' << event.microSecond << ' ' << (event.shower >= 0 ? "shower" : "noise") << ' '
         << event.shower << '\n';
  }
  return WriteTruthFile(MdTruthPath(outputDirectory, catalogue.date), text.str(), error);
}

// Replaces day.events and leaves day.files alone. After a bad line the events read before it
// remain in day.
bool ReadMdTruth(const std::string& path, MdDay& day, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read the MD truth file " + path;
    return false;
  }
  day.events.clear();
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view tag = ProductIO::NextToken(rest);
    if (tag.empty() || tag.front() == '#') {
      continue;
    }
    MdTruthEvent event;
    const std::string_view source = ProductIO::NextToken(rest);
    unsigned long cycle = 0, id = 0, second = 0, micro = 0;
    long shower = 0;
    const bool ok = tag == "md" && source.size() == 1 &&
                    ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), cycle) &&
                    ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), id) &&
                    ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), second) &&
                    ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), micro) &&
                    !ProductIO::NextToken(rest).empty() &&
                    ProductIO::ParseLong(ProductIO::NextToken(rest), shower);
    if (!ok) {
      error = path + ":" + std::to_string(reader.LineNumber()) + ": not an MD truth line";
      return false;
    }
    event.source = source.front();
    event.cycle = static_cast<std::uint32_t>(cycle);
    event.id = static_cast<std::uint32_t>(id);
    event.second = static_cast<std::uint32_t>(second);
    event.microSecond = static_cast<std::uint32_t>(micro);
    event.shower = static_cast<int>(shower);
    day.events.push_back(event);
  }
  return true;
}

// Classes the records of the merged file by truth and by the mismatch report. A truth event that
// does not appear in the merged file is not counted. The score keeps its old value if either input
// cannot be read.
bool ScoreMdMerge(const MdDay& truth, const std::string& mergedFile,
                  const std::string& mismatchReport, MdScore& score, std::string& error) {
  std::vector<md::Event> merged;
  if (!md::ReadEventFile(mergedFile, merged)) {
    error = "cannot read the merged MD file " + mergedFile;
    return false;
  }
  // Mismatched records by their time, from the report's "T3 Time : S (s)  U (us)".
  std::set<std::pair<unsigned long, unsigned long>> mismatched;
  ProductIO::LineReader reader(mismatchReport);
  if (!reader.IsOpen()) {
    error = "cannot read the mismatch report " + mismatchReport;
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    const size_t at = line.find(" T3 Time : ");
    if (at == std::string_view::npos) {
      continue;
    }
    // 11 is the length of the searched label including its blanks, so rest starts at the seconds.
    // From "1000 (s)  250 (us)" the pair 1000 and 250 is taken.
    std::string_view rest = line.substr(at + 11);
    unsigned long second = 0, micro = 0;
    const bool ok = ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), second) &&
                    ProductIO::NextToken(rest) == "(s)" &&
                    ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), micro);
    // A line that has the label but not this form is passed over without an error.
    if (ok) {
      mismatched.insert({second, micro});
    }
  }
  std::map<std::pair<unsigned long, unsigned long>, int> showerOf;
  for (const MdTruthEvent& event : truth.events) {
    // Events of both sources are entered, so a merged record is recognised by the time of either.
    // With equal times the later entry, from source 2, stays.
    showerOf[{event.second, event.microSecond}] = event.shower;
  }
  score = MdScore{};
  for (const md::Event& event : merged) {
    const std::pair<unsigned long, unsigned long> key{event.GetTrigger().GetSecond(),
                                                      event.GetTrigger().GetMicroSecond()};
    const auto known = showerOf.find(key);
    if (known == showerOf.end()) {
      // No simulated event has this time, so the record counts neither for nor against the merge.
      ++score.unknown;
      continue;
    }
    // A record missing from the mismatch report is taken as matched.
    const bool matched = mismatched.count(key) == 0;
    if (known->second >= 0) {
      // A shower counts as found when matched, otherwise as missed. Noise is the reverse case:
      // matched is wrong, and left unmatched is the desired outcome.
      ++(matched ? score.found : score.missed);
    } else {
      ++(matched ? score.wrong : score.noiseUnmatched);
    }
  }
  return true;
}

} // namespace ZaDavud::Simulation
