#include "ZaDavud/SdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/MdTools.h"
#include "detail/SdMergePasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

using ZaDavud::kSdMergeProgressStep;
using ZaDavud::kSdMergeRunWindowUs;
using ZaDavud::kSdMergeSameEventWindowUs;
using ZaDavud::SdMergeSummary;
using ZaDavud::detail::BuildDailyList;
using ZaDavud::detail::BuildWholeList;
using ZaDavud::detail::CorrectedDifference;
using ZaDavud::detail::KeptEvents;
using ZaDavud::detail::WriteMergedList;

namespace {

constexpr std::uint32_t kDaySeconds = 86400;

// ---------------------------------------------------------------- lists ----

void ReportCorrupted(const IoSdEvent& event) {
  std::cerr << "***** Skipping event# " << event.fEventId << " which is corrupted (gps=0)"
            << std::endl;
}

void ReportStrangeTime(const IoSdEvent& event) {
  std::cerr << "***** Skipping event# " << event.fEventId << "strange GPS" << std::endl;
}

// Sorts the records as std::sort of the records themselves does, records of equal
// time and trigger included: std::sort makes the same moves for the same outcomes
// of the comparisons, so sorting pointers to the records gives their order; each
// record is then copied once instead of at every move (records have no move).
void SortRecords(std::vector<SdT3>& records) {
  std::vector<const SdT3*> order;
  order.reserve(records.size());
  for (const SdT3& record : records) {
    order.push_back(&record);
  }
  std::sort(order.begin(), order.end(), [](const SdT3* a, const SdT3* b) { return *a < *b; });
  std::vector<SdT3> sorted;
  sorted.reserve(records.size());
  for (const SdT3* record : order) {
    sorted.push_back(*record);
  }
  records.swap(sorted);
}

// Reads every event of `in`, appends the records `keep` accepts, sorts.  With
// `offsets`, keeps the offset of every listed event there, by event index; with
// `kept`, the listed events themselves as far as there is room.
template <class Keep>
int BuildSortedList(IoSd& in, std::vector<SdT3>& out, int& failedReads,
                    std::vector<double>* offsets, KeptEvents* kept, Keep keep) {
  const std::size_t events = static_cast<std::size_t>(std::max(in.LastEvent(), 0));
  out.reserve(out.size() + events);
  if (offsets) {
    offsets->assign(events, std::numeric_limits<double>::quiet_NaN());
  }
  if (kept) {
    kept->Start(events);
  }
  auto event = std::make_unique<IoSdEvent>();
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    if (!event) {
      event = std::make_unique<IoSdEvent>();
    }
    // A failed read (reported by the store with file and entry) is no event.
    if (!in.Read(e, *event)) {
      ++failedReads;
      continue;
    }
    if (keep(*event)) {
      out.emplace_back(*event, e);
      if (offsets) {
        (*offsets)[static_cast<std::size_t>(e)] = GetOffset(*event);
      }
      if (kept) {
        kept->Keep(e, event);
      }
    }
  }
  SortRecords(out);
  return static_cast<int>(out.size());
}

// ------------------------------------------------------------- merging ----

// SdToolsPrepareForMerge over the events of `input` (nullptr: the default
// context's current input).
void MarkDuplicates(std::vector<SdT3>& list, IoSd* input);
// The same with the offset of every record of the list given (offsets[i]: record i).
void MarkWithOffsets(std::vector<SdT3>& list, const std::vector<double>& offsets);

// The offset of event `eventIndex` of `input`; without an input, of the default
// context's current input (IoSdEvent reports when there is none).
double OffsetOfEventAt(IoSd* input, int eventIndex) {
  if (!input) {
    IoSdEvent event(eventIndex, "");
    return GetOffset(event);
  }
  IoSdEvent event;
  input->Read(eventIndex, event); // a failed read leaves it empty (reported, counted)
  return GetOffset(event);
}

// The marking of SetMerge, with the corrected difference of records c and j
// given by `difference(c, j)`.
template <class Difference>
int MarkSameEvents(std::vector<SdT3>& list, int c, int n, Difference difference) {
  if (n <= 0 || n > static_cast<int>(list.size()) || c < 0 || c >= n) {
    return 0;
  }
  int lo = std::max(c - 1, 0);
  int hi = c + 1 >= n ? n - 1 : c + 1;
  while (lo > 0 && difference(c, lo) < kSdMergeRunWindowUs) {
    --lo;
  }
  while (hi < n - 1 && difference(c, hi) < kSdMergeRunWindowUs) {
    ++hi;
  }
  if (difference(c, lo) >= kSdMergeRunWindowUs) {
    ++lo;
  }
  if (difference(c, hi) >= kSdMergeRunWindowUs) {
    --hi;
  }
  if (lo > hi) {
    return 0;
  }
  int count = 0;
  for (int j = lo; j <= hi; ++j) {
    if (list[j].fTrigId == list[c].fRefTrigId || difference(c, j) < kSdMergeSameEventWindowUs) {
      ++count;
      if (j > c && list[c].fMergeEnd < j) {
        list[c].fMergeEnd = j;
      }
      if (j < c && list[j].fMergeEnd < c) {
        list[j].fMergeEnd = c;
      }
    }
  }
  return count;
}

// Offsets of the records of a list, each read from `input` when first needed.
class OffsetCache {
public:
  OffsetCache(const std::vector<SdT3>& list, IoSd* input)
      : fList(list), fInput(input), fOffsets(list.size()), fKnown(list.size(), false) {}

  double Of(int i) {
    if (!fKnown[i]) {
      fOffsets[i] = OffsetOfEventAt(fInput, fList[i].fEventIndex);
      fKnown[i] = true;
    }
    return fOffsets[i];
  }

private:
  const std::vector<SdT3>& fList;
  IoSd* fInput; // nullptr: the default context's current input
  std::vector<double> fOffsets;
  std::vector<bool> fKnown;
};

// ------------------------------------------------------------ finishing ----

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Formatted(const char* format, ...) {
  // One formatting pass for the usual short texts; a second one only for longer ones.
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}

// Which fluorescence sites and lasers took part in a merged event.
struct SiteFlags {
  bool fd[4] = {};
  bool laser[4] = {};
  bool vornLaser = false;
  bool vorn = false;

  int FdSites() const { return static_cast<int>(std::count(fd, fd + 4, true)); }
  int LaserSites() const { return static_cast<int>(std::count(laser, laser + 4, true)); }
};

// The classification of one constituent trigger: the first substring of the
// table found in its name sets its flag.
void Classify(const std::string& name, SiteFlags& flags) {
  struct Entry {
    const char* part;
    bool* flag;
  };
  const Entry table[] = {
      {"FD Arvel", &flags.fd[0]},       {"Laser Arvel", &flags.laser[0]},
      {"FD Bruxen", &flags.fd[1]},      {"Laser Bruxen", &flags.laser[1]},
      {"FD Cendra", &flags.fd[2]},      {"Laser Cendra", &flags.laser[2]},
      {"FD Dolvent", &flags.fd[3]},     {"Laser Dolvent", &flags.laser[3]},
      {"Laser Vorn", &flags.vornLaser}, {"Vorn", &flags.vorn},
  };
  for (const Entry& entry : table) {
    if (name.find(entry.part) != std::string::npos) {
      *entry.flag = true;
      return;
    }
  }
}

std::string ClassName(const SiteFlags& flags) {
  static const char* const kLaserNames[] = {"Laser", "Laser-Stereo", "Laser-Trio", "Laser-Quadri"};
  static const char* const kFdNames[] = {"Hybrid", "Stereo", "Trio", "Quadri"};
  std::string name = "Merged";
  if (flags.vorn) {
    name = "Vorn";
  }
  if (flags.vornLaser) {
    name = "Laser-Vorn";
  }
  if (flags.LaserSites() > 0) {
    name = kLaserNames[flags.LaserSites() - 1];
  }
  if (flags.FdSites() > 0) {
    name = kFdNames[flags.FdSites() - 1];
  }
  return name;
}

// "# <trigger> <stations> <second> <microsecond> <value> <sender> <name> #", the
// numbers as printf's "%d" and "%f" give them (std::to_chars is specified so),
// without printf's format parsing: it is made for every trigger of every merged
// event.
void AppendNumber(std::string& text, std::int32_t number) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
  text += ' ';
}

std::string TriggerSummary(const IoSdT3Trigger& trigger) {
  std::string text = "# ";
  text.reserve(64 + trigger.fSender.size() + trigger.fTriggerName.size());
  AppendNumber(text, static_cast<std::int32_t>(trigger.fTrigId));
  AppendNumber(text, static_cast<std::int32_t>(trigger.fNStations));
  AppendNumber(text, static_cast<std::int32_t>(trigger.fSecond));
  AppendNumber(text, static_cast<std::int32_t>(trigger.fMicroSecond));
  char value[64];
  const auto result =
      std::to_chars(value, value + sizeof value, static_cast<double>(trigger.fValue),
                    std::chars_format::fixed, 6);
  if (result.ec == std::errc()) {
    text.append(value, result.ptr);
  } else {
    text += Formatted("%f", static_cast<double>(trigger.fValue));
  }
  text += ' ';
  text += trigger.fSender;
  text += ' ';
  text += trigger.fTriggerName;
  text += " #";
  return text;
}

// --------------------------------------------------------------- output ----

// Calendar date of the SD day of a calendar time.
DateUtils::CalendarDay SdDayOf(std::int64_t utcTime) {
  DateUtils::CalendarDay sdDay;
  kNimbeUtil::UTC2Date(static_cast<long>(utcTime - 43200), sdDay.day, sdDay.month, sdDay.year);
  return sdDay;
}

// Its day of the year (0-365), by which SdToolsSelectOutput tells the days apart.
int DayOfYear(const DateUtils::CalendarDay& date) {
  return static_cast<int>((kNimbeUtil::Date2UTC(date.day, date.month, date.year) -
                           kNimbeUtil::Date2UTC(1, 1, date.year)) /
                          kDaySeconds);
}

// The directory of the daily merged files of a month, storage prefix applied.
std::string OutputDirectory(bool daily, bool production, bool centreStorage, int year, int month) {
  const ZaDavud::StorageLayout layout = ZaDavud::StorageLayout::FromEnvironment();
  const ZaDavud::StorageArea area{production, centreStorage};
  return daily ? layout.SdmDailyDirectory({year, month, 1}, area)
               : layout.SdmDirectory({year, month, 1}, area);
}

std::string DailyFileName(const std::string& directory, int year, int month, int day) {
  return ZaDavud::StorageLayout::SdmFileIn(directory, {year, month, day});
}

// Creates `directory` with its parents unless it is there.  False, with a message
// on standard error naming it, when it cannot be made.
bool MakeDirectory(const char* caller, const std::string& directory) {
  std::error_code error;
  if (fs::is_directory(directory, error)) {
    return true;
  }
  fs::create_directories(directory, error);
  if (!error) {
    const bool made = fs::is_directory(directory, error);
    if (!error && !made) {
      error = std::make_error_code(std::errc::not_a_directory);
    }
  }
  if (error) {
    std::cerr << caller << ": cannot create the directory " << directory << ": " << error.message()
              << std::endl;
    return false;
  }
  return true;
}

void AnnounceDirectory(const std::string& directory) {
  std::cout << "creating directory " << directory << std::endl;
}

// Opens a daily file for writing at `writePath` (the file itself, or the temporary
// of a product published later); nullptr, with a message naming `path`, when the
// store cannot create it.
IoSd* OpenDailyFile(const char* caller, const std::string& path, const std::string& writePath) {
  IoSd* file = new IoSd(writePath.c_str(), "w");
  if (!file->IsOpen()) {
    delete file;
    std::cerr << caller << ": cannot open the daily output " << path << std::endl;
    return nullptr;
  }
  return file;
}

// A calendar date as one number, by which the selector finds a day met before.
long DateKey(const DateUtils::CalendarDay& date) {
  return (static_cast<long>(date.year) * 100 + date.month) * 100 + date.day;
}

// The day-following state of SdToolsSelectOutput, kept for the life of the
// process (one ordered pass).
struct SelectedOutput {
  int currentDay = -1;
  IoSd* output = nullptr;
  // Every day met in the pass, by DateKey, with its file (nullptr: the day gets
  // none).  A day met again gets what it got the first time: events of sources
  // whose calendar times differ by a second alternate between two days at noon,
  // and each day has one writer.
  std::map<long, IoSd*> days;
  // The files opened, in opening order, with their final paths; owned here.
  std::vector<IoSd*> writers;
  std::vector<std::string> paths;
  // While a step holds the day files, they are written into the temporaries of
  // one product set, which the step publishes together or abandons.
  bool hold = false;
  std::unique_ptr<ProductIO::ProductSet> products;

  // Where the file of `path` is written: the path itself, or a held product's temporary.
  std::string WritePath(const std::string& path) {
    return hold && products ? products->Add(path).TemporaryPath() : path;
  }

  // Closes every file (for held files: completes its temporary, nothing published);
  // false when one could not be closed.
  bool CloseAll() {
    bool closed = true;
    for (IoSd* writer : writers) {
      closed = writer->Close() && closed;
      delete writer;
    }
    Forget();
    return closed;
  }

  // A new pass: its first day is the first one it meets.
  void StartPass() {
    CloseAll();
    currentDay = -1;
    days.clear();
  }

  // Discards every file written.
  void AbandonAll() {
    for (IoSd* writer : writers) {
      writer->Abandon();
      delete writer;
    }
    Forget();
    if (products) {
      products->Discard();
    }
  }

private:
  // The files are gone: the days met keep no file.
  void Forget() {
    writers.clear();
    paths.clear();
    output = nullptr;
    for (auto& day : days) {
      day.second = nullptr;
    }
  }
};

SelectedOutput& OutputState() {
  static SelectedOutput state;
  return state;
}

} // namespace

// ------------------------------------------------------------ lists ----

double ZaDavud::detail::CorrectedDifference(const SdT3& a, const SdT3& b, double oa, double ob) {
  return std::fabs((static_cast<double>(a.fSecond) - static_cast<double>(b.fSecond)) * 1000000.0 +
                   static_cast<double>(a.fMicroSecond) - static_cast<double>(b.fMicroSecond) + oa -
                   ob);
}

int ZaDavud::detail::BuildWholeList(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips,
                                    std::vector<double>* offsets, KeptEvents* kept) {
  return BuildSortedList(in, out, skips.failedReads, offsets, kept,
                         [&skips](const IoSdEvent& event) {
                           if (event.fTrigger.fSecond == 0) {
                             ReportCorrupted(event);
                             ++skips.corrupted;
                             return false;
                           }
                           return true;
                         });
}

int ZaDavud::detail::BuildDailyList(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                                    SdT3ListSkips& skips, std::vector<double>* offsets,
                                    KeptEvents* kept) {
  const std::uint32_t noon = date2gps(year, month, day, 12, 0, 0);
  return BuildSortedList(in, out, skips.failedReads, offsets, kept,
                         [noon, &skips](const IoSdEvent& event) {
                           const std::uint32_t second = event.fTrigger.fSecond;
                           // The event at noon itself belongs to the day, as the daily output files
                           // it.
                           if (noon <= second && second < noon + kDaySeconds) {
                             return true;
                           }
                           if (second == 0) {
                             ReportCorrupted(event);
                             ++skips.corrupted;
                           } else if (second < noon - kSdStrangeTimeBeforeNoon ||
                                      second > noon + kSdStrangeTimeAfterNoon) {
                             ReportStrangeTime(event);
                             ++skips.strange;
                           } else {
                             ++skips.outsideDay;
                           }
                           return false;
                         });
}

int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out) {
  SdT3ListSkips skips;
  return SdToolsBuildSdT3List(in, out, skips);
}

int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips) {
  return BuildWholeList(in, out, skips, nullptr);
}

int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips,
                         std::vector<double>& offsets) {
  return BuildWholeList(in, out, skips, &offsets);
}

int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out) {
  SdT3ListSkips skips;
  return SdToolsBuildDailySdT3List(year, month, day, in, out, skips);
}

int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                              SdT3ListSkips& skips) {
  return BuildDailyList(year, month, day, in, out, skips, nullptr);
}

int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                              SdT3ListSkips& skips, std::vector<double>& offsets) {
  return BuildDailyList(year, month, day, in, out, skips, &offsets);
}

bool CheckEvent(IoSdEvent& event, SdT3& record, bool verbose) {
  if (record.fUtcTime == event.fUtcTime && record.fEventId == event.fEventId) {
    return true;
  }
  if (verbose) {
    std::cout << "Event " << record.fEventId << " " << record.fLabel << " " << record.fUtcTime
              << " not retreived." << std::endl;
    std::cout << "Found event " << event.fEventId << " " << event.fLabel << " " << event.fUtcTime
              << " instead." << std::endl;
  }
  return false;
}

int __findStationIndex(std::vector<IoSdStation>& stations, unsigned int id) {
  for (std::size_t i = 0; i < stations.size(); ++i) {
    if (stations[i].fStationId == id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---------------------------------------------------------- merging ----

double GetOffset(IoSdEvent& event) {
  if (event.fStations.empty()) {
    return -1;
  }
  double windowZeroSum = 0;
  double allSum = 0;
  int windowZeroCount = 0;
  for (const IoSdStation& station : event.fStations) {
    allSum += station.fT2.offset();
    if (station.fT2.window() == 0) {
      windowZeroSum += station.fT2.offset();
      ++windowZeroCount;
    }
  }
  if (windowZeroCount > 0) {
    return windowZeroSum / windowZeroCount;
  }
  return allSum / static_cast<double>(event.fStations.size());
}

double timeDiff(SdT3& a, SdT3& b, bool useOffset) {
  double oa = 0;
  double ob = 0;
  if (useOffset) {
    oa = OffsetOfEventAt(nullptr, a.fEventIndex);
    ob = OffsetOfEventAt(nullptr, b.fEventIndex);
  }
  return CorrectedDifference(a, b, oa, ob);
}

int SetMerge(std::vector<SdT3>& list, int c, int n) {
  return MarkSameEvents(list, c, n,
                        [&list](int i, int j) { return timeDiff(list[i], list[j], true); });
}

void CheckMerge(std::vector<SdT3>& list) {
  const int n = static_cast<int>(list.size());
  for (int i = 0; i + 1 < n; ++i) {
    int end = list[i].fMergeEnd;
    for (int k = i + 1; k <= end && k < n; ++k) {
      end = std::max(end, static_cast<int>(list[k].fMergeEnd));
      list[k].fMergeEnd = 0;
    }
    list[i].fMergeEnd = end;
  }
}

void SdToolsPrepareForMerge(std::vector<SdT3>& list) {
  // Without an input every offset reads as that of an empty event (reported).
  MarkDuplicates(list, SdStoreContext::Default().CurrentInput());
}

void SdToolsPrepareForMerge(std::vector<SdT3>& list, IoSd& input) {
  MarkDuplicates(list, &input);
}

void SdToolsPrepareForMerge(std::vector<SdT3>& list, const std::vector<double>& offsets) {
  // An event without a kept offset counts as one that could not be read: empty.
  IoSdEvent empty;
  std::vector<double> kept(list.size(), GetOffset(empty));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::int32_t index = list[i].fEventIndex;
    if (index >= 0 && static_cast<std::size_t>(index) < offsets.size() &&
        !std::isnan(offsets[static_cast<std::size_t>(index)])) {
      kept[i] = offsets[static_cast<std::size_t>(index)];
    }
  }
  MarkWithOffsets(list, kept);
}

namespace {

// The marking of SetMerge for every record, then CheckMerge, with the offset of
// record i given by `offsetOf(i)`.
template <class OffsetOf> void MarkAll(std::vector<SdT3>& list, OffsetOf offsetOf) {
  const int n = static_cast<int>(list.size());
  auto difference = [&list, &offsetOf](int i, int j) {
    return CorrectedDifference(list[i], list[j], offsetOf(i), offsetOf(j));
  };
  for (int c = 0; c < n; ++c) {
    MarkSameEvents(list, c, n, difference);
  }
  CheckMerge(list);
}

void MarkDuplicates(std::vector<SdT3>& list, IoSd* input) {
  // Each event's offset read once instead of twice per time difference.
  OffsetCache offsets(list, input);
  MarkAll(list, [&offsets](int i) { return offsets.Of(i); });
}

void MarkWithOffsets(std::vector<SdT3>& list, const std::vector<double>& offsets) {
  MarkAll(list, [&offsets](int i) { return offsets[static_cast<std::size_t>(i)]; });
}

} // namespace

void ListMerge(std::vector<SdT3>& list) {
  const int n = static_cast<int>(list.size());
  for (int i = 0; i + 1 < n; ++i) {
    const int end = list[i].fMergeEnd;
    if (end == 0) {
      continue;
    }
    std::cout << "Merge candidate : ref Id = " << list[i].fEventId << " size = " << (end - i + 1)
              << "\n";
    for (int k = i; k <= end && k < n; ++k) {
      std::cout << list[k].fEventId << " # ";
    }
    std::cout << "\n";
  }
  std::cout.flush();
}

void SdToolsAddEvent(IoSdEvent& src, IoSdEvent& dst) {
  if (dst.fEventId == 0) {
    dst.fEventId = src.fEventId;
    dst.fStations.reserve(2 * src.fStations.size());
    dst.fStations.insert(dst.fStations.end(), src.fStations.begin(), src.fStations.end());
  } else {
    dst.fStations.insert(dst.fStations.end(), src.fStations.begin(), src.fStations.end());
    dst.fMergedIds.push_back(src.fEventId);
  }
  dst.fTriggers.push_back(src.fTrigger);
  dst.fNOkStations = static_cast<Int_t>(
      std::count_if(dst.fStations.begin(), dst.fStations.end(),
                    [](const IoSdStation& station) { return station.fError == 0; }));
}

// -------------------------------------------------------- finishing ----

void SdToolsPrepareForWrite(IoSdEvent& event) {
  IoSdT3Trigger& own = event.fTrigger;
  if (!event.fTriggers.empty()) {
    own.fSecond = event.fTriggers.front().fSecond;
    own.fMicroSecond = event.fTriggers.front().fMicroSecond;
  }
  own.fNStations = static_cast<UInt_t>(event.fStations.size());
  own.fSender = Formatted("Merger %d", static_cast<int>(event.fTriggers.size()));
  if (event.fTriggers.empty()) {
    own.fTriggerName = "Merged";
    return;
  }
  SiteFlags flags;
  for (const IoSdT3Trigger& trigger : event.fTriggers) {
    own.fSender += TriggerSummary(trigger);
    Classify(trigger.fTriggerName, flags);
  }
  own.fTriggerName = ClassName(flags);
}

IoSd* SdToolsSelectOutput(SdT3& t, SdT3& last, bool overwrite, bool production, bool centreStorage,
                          bool& created) {
  static const char* const kCaller = "SdToolsSelectOutput";
  SelectedOutput& state = OutputState();
  const DateUtils::CalendarDay sdDay = SdDayOf(t.fUtcTime);
  const int dayOfYear = DayOfYear(sdDay);
  if (state.currentDay == -1) {
    state.currentDay = dayOfYear;
    state.days[DateKey(sdDay)] = nullptr;
    return nullptr;
  }
  if (dayOfYear == state.currentDay) {
    return state.output;
  }
  state.currentDay = dayOfYear;
  const auto met = state.days.find(DateKey(sdDay));
  if (met != state.days.end()) {
    state.output = met->second;
    return state.output;
  }
  // The day is decided now, once: it keeps its file, or its lack of one.
  state.output = nullptr;
  state.days[DateKey(sdDay)] = nullptr;
  if (last.fUtcTime - t.fUtcTime <= static_cast<std::int64_t>(kDaySeconds)) {
    return nullptr;
  }
  (void)ZaDavud::ObrixWriteData();
  const std::string directory =
      OutputDirectory(false, production, centreStorage, sdDay.year, sdDay.month);
  if (!centreStorage) {
    AnnounceDirectory(directory);
    if (!MakeDirectory(kCaller, directory)) {
      return nullptr;
    }
  }
  const std::string path = DailyFileName(directory, sdDay.year, sdDay.month, sdDay.day);
  if (FileExists(path) && !overwrite) {
    return nullptr;
  }
  IoSd* output = OpenDailyFile(kCaller, path, state.WritePath(path));
  if (!output) {
    return nullptr;
  }
  state.output = output;
  state.days[DateKey(sdDay)] = output;
  state.writers.push_back(output);
  state.paths.push_back(path);
  created = true;
  std::cout << "new file " << path << " " << t.fLabel << " " << t.fEventId << std::endl;
  return output;
}

void SdToolsCloseOutput() {
  // Held files are the step's to publish.
  if (!OutputState().hold) {
    OutputState().CloseAll();
  }
}

IoSd* SdToolsSelectDailyOutput(bool overwrite, bool production, bool centreStorage, int year,
                               int month, int day) {
  static const char* const kCaller = "SdToolsSelectDailyOutput";
  (void)ZaDavud::ObrixWriteData();
  const std::string directory = OutputDirectory(true, production, centreStorage, year, month);
  // Everything that can fail comes before the first line, so that a failure
  // prints no "new file" line; the lines come out in their usual order.
  if (!MakeDirectory(kCaller, directory)) {
    return nullptr;
  }
  const std::string path = DailyFileName(directory, year, month, day);
  const bool skipped = FileExists(path) && !overwrite;
  IoSd* output = skipped ? nullptr : OpenDailyFile(kCaller, path, path);
  if (!skipped && !output) {
    return nullptr;
  }
  std::cout << "new file" << year << " " << month << " " << day << std::endl;
  AnnounceDirectory(directory);
  if (output) {
    std::cout << "new file " << path << " " << std::endl;
  }
  return output;
}

void SdToolsDayOf(Long64_t utcTime, int& year, int& month, int& day) {
  const DateUtils::CalendarDay sdDay = SdDayOf(utcTime);
  year = sdDay.year;
  month = sdDay.month;
  day = sdDay.day;
}

// ------------------------------------------------- writing merged lists ----

namespace {

// Reads event `index` of `input`; false when it cannot be read (the store reports
// it and counts it for its file).
bool ReadBack(IoSd* input, int index, IoSdEvent& event) {
  if (!input) {
    event = IoSdEvent(index, ""); // reports the missing input
    return false;
  }
  return input->Read(index, event);
}

// The merged event of records first ... last of the list, read back from `input`
// (those in `kept` taken from there and released); false when none of its events
// could be read back.
bool MergeRecords(IoSd* input, KeptEvents* kept, std::vector<SdT3>& list, int first, int last,
                  IoSdEvent& merged, SdMergeSummary& summary) {
  for (int k = first; k <= last; ++k) {
    const int index = list[k].fEventIndex;
    IoSdEvent readBack;
    IoSdEvent* keptEvent = kept ? kept->Find(index) : nullptr;
    if (!keptEvent && !ReadBack(input, index, readBack)) {
      ++summary.unreadable; // reported by the store; fails the step
      continue;
    }
    IoSdEvent& event = keptEvent ? *keptEvent : readBack;
    if (!CheckEvent(event, list[k], true)) {
      ++summary.unreadable;
      continue;
    }
    if (merged.fEventId == 0) {
      // The merged event is named after its first event: it keeps that event's calendar
      // time and label too, which adding stations and triggers does not carry over.
      merged.fUtcTime = event.fUtcTime;
      merged.fLabel = event.fLabel;
    }
    SdToolsAddEvent(event, merged);
    if (keptEvent) {
      kept->Release(index);
    }
  }
  if (merged.fEventId == 0) {
    return false;
  }
  SdToolsPrepareForWrite(merged);
  return true;
}

// The outputs of SdToolsWriteMergedList, with the reason when there is none.  The
// files are written unpublished; Finish() completes them, then the step publishes
// them all (Publish()) or none (Abandon(), also at destruction).  They are
// published as one product set (Products()), to which the step may add products
// of its own: following the days, the day files are its temporaries; the daily
// file joins it when it is published.
class MergedOutput {
public:
  MergedOutput(const SdMergeOptions& options, SdMergeSummary& summary)
      : fOptions(options), fSummary(summary) {
    if (fOptions.followDays) {
      // Each step is one pass of the selector.
      SelectedOutput& state = OutputState();
      state.StartPass();
      state.hold = true;
      state.products = std::make_unique<ProductIO::ProductSet>();
    }
  }

  ~MergedOutput() { Abandon(); }

  // Why the last call of Daily() or FollowingDays() gave no file.
  const std::string& Reason() const { return fReason; }

  // Completes every file written (nothing published); false when one could not be
  // completed.
  bool Finish() {
    bool finished = true;
    if (fDaily && !fDaily->IsFinished()) {
      finished = fDaily->Finish();
      if (finished) {
        fPaths.push_back(fDaily->Name());
      } else {
        fDaily.reset();
      }
    }
    if (fOptions.followDays) {
      SelectedOutput& state = OutputState();
      fPaths.insert(fPaths.end(), state.paths.begin(), state.paths.end());
      finished = state.CloseAll() && finished;
    }
    if (!finished) {
      ++fSummary.writeFailures;
    }
    return finished;
  }

  // The final paths of the completed files; Finish() first.
  const std::vector<std::string>& Paths() const { return fPaths; }

  // The set the files are published with.
  ProductIO::ProductSet& Products() {
    return fOptions.followDays ? *OutputState().products : fDailySet;
  }

  // Publishes the completed files with every product added to Products(); false,
  // with nothing published, when one could not be published.
  bool Publish() {
    bool published = true;
    if (fDaily) {
      std::unique_ptr<ProductIO::ProductFile> daily = fDaily->TakeFinished();
      published = daily != nullptr;
      if (daily) {
        fDailySet.Adopt(std::move(daily));
      }
      fDaily.reset();
    }
    ProductIO::ProductSet& products = Products();
    if (published) {
      published = products.Commit();
    }
    products.Discard();
    if (!published && !fOptions.followDays && !fDailyPath.empty()) {
      std::cerr << "IoSd: cannot publish " << fDailyPath << std::endl;
    }
    if (!published) {
      ++fSummary.writeFailures;
    }
    fPaths.clear();
    Release();
    return published;
  }

  // Discards every file written: nothing is published, existing files stay as
  // they were.
  void Abandon() {
    if (fDaily) {
      fDaily->Abandon();
      fDaily.reset();
    }
    if (fOptions.followDays && OutputState().hold) {
      OutputState().AbandonAll();
    }
    fDailySet.Discard();
    fPaths.clear();
    Release();
  }

  // The day's file of the daily selector, opened at the first call.
  IoSd* Daily() {
    if (!fDailyOpened) {
      fDailyOpened = true;
      const std::string path = ZaDavud::StorageLayout::FromEnvironment().SdmFile(
          {fOptions.year, fOptions.month, fOptions.day},
          {fOptions.production, fOptions.centreStorage});
      const bool existed = FileExists(path);
      fDaily.reset(SdToolsSelectDailyOutput(fOptions.overwrite, fOptions.production,
                                            fOptions.centreStorage, fOptions.year, fOptions.month,
                                            fOptions.day));
      if (fDaily) {
        fSummary.outputs.push_back(path);
        fDailyPath = fDaily->Name();
      } else {
        fReason = NoFileReason(existed);
      }
    }
    return fDaily.get();
  }

  // The file SdToolsSelectOutput gives for the event of record t (last: the
  // list's last record).  A day met again keeps its file or its reason.
  IoSd* FollowingDays(SdT3& t, SdT3& last) {
    const DateUtils::CalendarDay sdDay = SdDayOf(t.fUtcTime);
    const auto met = fReasons.find(DateKey(sdDay));
    const std::string path = met != fReasons.end()
                                 ? std::string()
                                 : ZaDavud::StorageLayout::SdmFileIn(
                                       ZaDavud::StorageLayout::FromEnvironment().SdmDirectory(
                                           sdDay, {fOptions.production, fOptions.centreStorage}),
                                       sdDay);
    const bool existed = !path.empty() && FileExists(path);
    bool created = false;
    IoSd* output = SdToolsSelectOutput(t, last, fOptions.overwrite, fOptions.production,
                                       fOptions.centreStorage, created);
    if (met != fReasons.end()) {
      fReason = met->second;
      return output;
    }
    fReason.clear();
    if (created && output) {
      fSummary.outputs.push_back(path);
    } else if (!output) {
      fReason = fFirstDaySeen
                    ? (last.fUtcTime - t.fUtcTime <= static_cast<std::int64_t>(kDaySeconds)
                           ? "data end within a day of the day's first event"
                           : NoFileReason(existed))
                    : "first day of the pass (never written)";
    }
    fFirstDaySeen = true;
    fReasons[DateKey(sdDay)] = fReason;
    return output;
  }

private:
  std::string NoFileReason(bool existed) const {
    return existed && !fOptions.overwrite ? "daily file exists (no overwrite)"
                                          : "daily file could not be made";
  }

  void Release() {
    if (fOptions.followDays) {
      SelectedOutput& state = OutputState();
      state.hold = false;
      state.products.reset();
    }
  }

  const SdMergeOptions& fOptions;
  SdMergeSummary& fSummary;
  std::unique_ptr<IoSd> fDaily;
  std::string fDailyPath;          // the daily file's name, for the message of a failed publication
  ProductIO::ProductSet fDailySet; // the daily file and the step's own products
  std::vector<std::string> fPaths;
  bool fDailyOpened = false;
  bool fFirstDaySeen = false;
  // The days met while following the days, by DateKey, with the reason of a day
  // without file ("" for a day with one).
  std::map<long, std::string> fReasons;
  std::string fReason;
};

// The input files that an output would replace.
void FindOutputsThatAreInputs(const std::vector<std::string>& paths, const IoSd* input,
                              SdMergeSummary& summary) {
  if (!input) {
    return;
  }
  for (const std::string& path : paths) {
    for (const std::string& source : input->Files()) {
      if (ProductIO::SameFile(path, source)) {
        std::cerr << "SdToolsWriteMergedList: the output " << path << " is the input " << source
                  << "; not replaced" << std::endl;
        summary.outputsThatAreInputs.push_back(path);
      }
    }
  }
}

} // namespace

bool ZaDavud::detail::WriteMergedList(
    IoSd* const input, std::vector<SdT3>& list, const SdMergeOptions& options,
    SdMergeSummary& summary, const std::function<void(int, int)>& progress, KeptEvents* kept,
    const std::function<bool(ProductIO::ProductSet&)>& beforePublish) {
  const auto readFailures = [input, &summary] {
    summary.failedReads =
        input ? input->FailedReadsByFile() : std::vector<std::pair<std::string, int>>{};
    return input && input->FailedReads() > 0;
  };
  if (readFailures()) {
    // The list itself is incomplete: nothing is written.
    summary.outputs.clear();
    return false;
  }
  const int n = static_cast<int>(list.size());
  MergedOutput output(options, summary);
  if (!options.followDays) {
    output.Daily(); // the day's file exists even when no event goes into it
  }
  int nextReport = kSdMergeProgressStep;
  for (int i = 0; i < n;) {
    const int end = static_cast<int>(list[i].fMergeEnd);
    const int last = end > i ? std::min(end, n - 1) : i;
    IoSdEvent merged;
    if (MergeRecords(input, kept, list, i, last, merged, summary)) {
      ++summary.eventsBySize[last - i + 1];
      IoSd* file = options.followDays ? output.FollowingDays(list[i], list.back()) : output.Daily();
      if (!file) {
        ++summary.noOutput[output.Reason()];
      } else {
        // The writer takes the merged event's collections: it is not used afterwards.
        const std::string className = merged.fTrigger.fTriggerName;
        if (!file->Write(std::move(merged))) {
          ++summary.writeFailures;
        } else {
          ++summary.written;
          ++summary.writtenByClass[className];
        }
      }
    }
    i = last + 1;
    if (progress && (i >= nextReport || i == n)) {
      progress(i, n);
      nextReport = i + kSdMergeProgressStep;
    }
  }
  // The step's status is decided before anything is published.
  output.Finish();
  FindOutputsThatAreInputs(output.Paths(), input, summary);
  const bool failedReads = readFailures();
  const bool ok = !failedReads && summary.unreadable == 0 && summary.writeFailures == 0 &&
                  summary.noOutput.count("daily file could not be made") == 0 &&
                  summary.outputsThatAreInputs.empty();
  if (ok && (!beforePublish || beforePublish(output.Products())) && output.Publish()) {
    summary.published = true;
    return true;
  }
  for (const std::string& path : output.Paths()) {
    std::cerr << "SdToolsWriteMergedList: " << path << " not published (the merge failed)"
              << std::endl;
  }
  output.Abandon();
  summary.outputs.clear();
  return false;
}

bool SdToolsWriteMergedList(std::vector<SdT3>& list, const SdMergeOptions& options,
                            SdMergeSummary& summary,
                            const std::function<void(int, int)>& progress) {
  return WriteMergedList(SdStoreContext::Default().CurrentInput(), list, options, summary,
                         progress);
}

bool SdToolsWriteMergedList(IoSd& input, std::vector<SdT3>& list, const SdMergeOptions& options,
                            SdMergeSummary& summary,
                            const std::function<void(int, int)>& progress) {
  return WriteMergedList(&input, list, options, summary, progress);
}
