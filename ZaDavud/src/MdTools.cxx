/*
 * Builds lists of SD and MD trigger records, joins MD records that are duplicates in time, pairs
 * MD records with SD ones and forms dated output names. In the MD chain, BuildMdT3List sorts the
 * events and makes a record for each, KeepMdDay cuts both vectors to one day, PrepareForMerge sets
 * the fMergeEnd marks and CombineMdGroups joins the marked runs. Between these steps list[i] must
 * describe events[i], so a step that drops or reorders one vector has to do the same to the other.
 * MatchMdWithSd fills fToMatch, which WriteMdMismatchReport then reads to find records without a
 * partner.
 */
#include "ZaDavud/MdTools.h"

#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "SdStore/IoSdEvent.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>

void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& /*option*/,
                 std::vector<int>& failedReads) {
  // LastEvent() is the exclusive bound of the walk. Records are appended, so whatever `out` and
  // `failedReads` already hold stays in front.
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    IoSdEvent event;
    if (!in.Read(e, event)) {
      // A cycle that fails to read is noted here and still gets its record below, so `out` gains
      // one element per cycle visited and callers need failedReads to tell them apart.
      failedReads.push_back(e);
    }
    out.push_back(SdmT3(event, e));
  }
}

void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& option) {
  std::vector<int> failedReads;
  BuildT3List(in, out, option, failedReads);
}

// ---- MD trigger records -------------------------------------------------------

namespace {

// |a - b| of two microsecond counts in 32-bit arithmetic, as a signed value.
std::int32_t MicrosecondDistance(std::uint32_t a, std::uint32_t b) {
  // Unsigned subtraction wraps instead of overflowing: for a = 5 and b = 8 the difference is 2^32
  // - 3, which reads as -3 when signed, and negating it gives 3.
  const std::uint32_t difference = a - b;
  const std::uint32_t magnitude =
      static_cast<std::int32_t>(difference) < 0 ? 0u - difference : difference;
  return static_cast<std::int32_t>(magnitude);
}

bool AreClose(std::uint32_t secondA, std::uint32_t microA, std::uint32_t secondB,
              std::uint32_t microB, int window) {
  // The comparison is strict, so a distance equal to the window is not close and a window of 0
  // matches nothing. Both records must carry the same second: 10 s 999999 us and 11 s 0 us are not
  // close. MatchMdWithSd relies on this when it limits its search.
  return secondA == secondB && MicrosecondDistance(microA, microB) < window;
}

void WriteRecordLine(std::ostream& out, const std::vector<MdT3>& list, int i) {
  const MdT3& record = list[static_cast<size_t>(i)];
  out << "i=" << i << " -- "
      << " EvtId (==cycle) " << record.fCycle << " -- " << record.GetLabel()
      << " T3 Time : " << record.GetSecond() << " (s)  " << record.GetMicroSecond() << " (us) "
      << " Id = " << record.fMdId << "\n";
}

constexpr int kNeighbourhoodWindow = ZaDavud::kMdNeighbourhoodWindow;
constexpr int kDuplicateWindow = ZaDavud::kMdDuplicateWindow;

} // namespace

bool _isClose(MdT3& a, MdT3& b, int window) {
  return AreClose(a.GetSecond(), a.GetMicroSecond(), b.GetSecond(), b.GetMicroSecond(), window);
}

bool _isClose(MdmT3& m, SdmT3& s, int window) {
  return AreClose(m.GetSecond(), m.GetMicroSecond(), s.fSecond, s.fMicroSecond, window);
}

unsigned int Keep24Hours(std::vector<MdT3>& list, int day2merge) {
  std::cout << "AT BEGINNING SIZE " << list.size() << "\n";
  // One pass that moves the kept records forward: the same result and lines as
  // erasing each removed record in place, without the quadratic cost.
  size_t kept = 0;
  // `kept` never passes `i`, so a record is read before its slot can be overwritten, and the
  // survivors keep their relative order, which KeepMdDay depends on.
  for (size_t i = 0; i < list.size(); ++i) {
    const MdT3& record = list[i];
    const time_t utc = static_cast<time_t>(record.fUtcTime);
    tm fields{};
    gmtime_r(&utc, &fields);
    std::cout << fields.tm_year + 1900 << "/" << fields.tm_mon + 1 << "/" << fields.tm_mday << "  "
              << fields.tm_hour << ":" << fields.tm_min << ":" << fields.tm_sec << " ";
    int mergeDay = fields.tm_mday;
    // A merge day runs from 12:00 UTC to just before 12:00 UTC of the next day, and is named after
    // the day it starts on. Going back 43200 s (12 h) from any hour 0 to 11 lands in the previous
    // calendar day, across month ends too: 1 May 03:00 becomes 30 April 15:00, so mergeDay is 30.
    if (fields.tm_hour <= 11) {
      const time_t dayBefore = utc - 43200;
      tm earlier{};
      gmtime_r(&dayBefore, &earlier);
      mergeDay = earlier.tm_mday;
    }
    std::cout << " EvId -- " << record.fCycle << " T3 " << record.GetSecond()
              << " (s) -- day : " << mergeDay << " (day2merge " << day2merge << ")";
    // Only the day of the month is compared; month and year play no part in the choice.
    if (mergeDay == day2merge) {
      if (kept != i) {
        list[kept] = record;
      }
      ++kept;
    } else {
      std::cout << "... removing element ";
    }
    std::cout << "\n";
  }
  list.resize(kept);
  std::cout << "AT ENDING SIZE " << list.size() << "\n";
  std::cout.flush();
  return static_cast<unsigned int>(list.size());
}

void Dump(const md::Event& event, std::ostringstream& out) {
  for (const md::Counter& counter : event.GetCounters()) {
    out << "\nCounter Id " << counter.fId << "\n";
    for (const md::Module& module : counter.fModules) {
      out << "Module Id " << module.fId << "\n";
      for (const md::Entry& entry : module.fEntries) {
        // The bitset gives both the printed bits, highest first, and the number of set ones: a
        // pattern of 5 ends in 101 and is followed by (2).
        const std::bitset<64> pattern(entry.fPattern);
        out << std::setw(10) << std::right << entry.fId << std::setw(0) << " "
            << pattern.to_string() << " "
            << " ==> (" << pattern.count() << ")\n";
      }
    }
  }
}

void PrepareForMerge(std::vector<MdT3>& list, const int& verbose) {
  const int n = static_cast<int>(list.size());
  // The step is the group size returned by _setMerge, which is at least 1, so the loop always
  // advances. A group of three starting at 4 moves b to 7.
  for (int b = 0; b < n;) {
    if (verbose) {
      WriteRecordLine(std::cout, list, b);
    }
    b += _setMerge(list, b, n, verbose);
  }
  std::cout.flush();
}

// Finds the duplicates of list[idx] in two stages: a wide window sets the range imin..imax, then
// the narrower test picks the duplicates inside it. Marks go to the earlier record of each pair,
// and the result is 1 plus the duplicates found on both sides.
int _setMerge(std::vector<MdT3>& list, int idx, int n, const int& verbose) {
  // The lines are noted only when they will be printed: the quiet walk stays cheap.
  std::string closeLines;
  std::string recordLines;
  MdT3& examined = list[static_cast<size_t>(idx)];
  // The neighbourhood reaches both ends of the list, so a duplicate pair that
  // includes the first or the last record is found too.
  int imin = idx;
  // Each neighbour is compared with the examined record, not with the one next to it, and the walk
  // stops at the first that is not close. The list must therefore be in time order, or duplicates
  // behind a distant record would be missed.
  while (imin > 0 &&
         _isClose(list[static_cast<size_t>(imin) - 1], examined, kNeighbourhoodWindow)) {
    --imin;
    if (verbose) {
      closeLines += "*** IS CLOSE ** (imin " + std::to_string(imin) + ") #\n";
    }
  }
  int imax = idx;
  while (imax + 1 < n &&
         _isClose(list[static_cast<size_t>(imax) + 1], examined, kNeighbourhoodWindow)) {
    ++imax;
    if (verbose) {
      closeLines += "*** IS CLOSE ** (imax " + std::to_string(imax) + ") #\n";
    }
  }
  int count = 1;
  for (int i = imin; i <= imax; ++i) {
    if (i == idx || !_isClose(list[static_cast<size_t>(i)], examined, kDuplicateWindow)) {
      continue;
    }
    // fMergeEnd holds the index of the last record to join and is only ever raised here. With idx
    // = 4 and duplicates at 5 and 6, the mark of record 4 goes to 5, then 6, and the function
    // returns 3.
    if (i < idx && list[static_cast<size_t>(i)].fMergeEnd < idx) {
      list[static_cast<size_t>(i)].fMergeEnd = idx;
    } else if (i > idx && examined.fMergeEnd < i) {
      examined.fMergeEnd = i;
    }
    if (verbose) {
      std::ostringstream line;
      WriteRecordLine(line, list, i);
      recordLines += line.str();
    }
    ++count;
  }
  if (verbose) {
    std::cout << closeLines << recordLines;
  }
  return count;
}

namespace ZaDavud {

int WriteMdMismatchReport(const std::vector<MdmT3>& list, const std::string& fileName, int verbose,
                          bool& written) {
  // Opening truncates, so a run without mismatches leaves an empty report. If the file cannot be
  // opened, the mismatches are still counted and, when verbose, printed.
  std::ofstream report(fileName, std::ios::out | std::ios::trunc);
  if (!report) {
    std::cerr << "cannot write the MD-SD mismatch report " << fileName << std::endl;
  }
  int count = 0;
  for (const MdmT3& record : list) {
    // fToMatch is an SD index plus one, as set by MatchMdWithSd; 0 means no partner, so only those
    // records are reported.
    if (record.fToMatch != 0) {
      continue;
    }
    std::ostringstream text;
    text << "MD-SD MISMATCH: " << record.GetLabel() << " T3 Time : " << record.GetSecond()
         << " (s)  " << record.GetMicroSecond() << " (us) "
         << " Id = " << record.fMdId << "\n"
         << " ToMatch " << record.fToMatch << " ";
    if (verbose) {
      std::cout << text.str() << "\n";
    }
    if (report) {
      report << text.str() << "\n";
    }
    ++count;
  }
  std::cout.flush();
  written = false;
  if (report) {
    // Closing flushes the buffered lines, so a write error such as a full disk may show only now;
    // `written` is decided after it for that reason.
    report.close();
    written = !report.fail();
    if (!written) {
      std::cerr << "cannot write the MD-SD mismatch report " << fileName << std::endl;
    }
  }
  return count;
}

} // namespace ZaDavud

// The list and the file name are taken by value: the documented signature.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int CheckMdMismatched(std::vector<MdmT3> list, std::string fileName, int verbose) {
  // The flag is dropped here: callers of this function get the number of mismatches whether or not
  // the report reached the disk.
  bool written = false;
  return ZaDavud::WriteMdMismatchReport(list, fileName, verbose, written);
}

// ---- Output file names ---------------------------------------------------------

namespace {

constexpr size_t kNameBufferSize = 4096;

// Creates every directory of a relative or absolute file name, outermost first;
// stops with "mkdir" on standard error at the first one that cannot be made.
void CreateDirectoriesOf(const std::string& name) {
  // The search starts at position 1 so that the leading slash of an absolute name does not yield
  // an empty directory name. For "2024/05/a.root" it makes "2024", then "2024/05"; the last
  // component is left alone.
  for (size_t slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string directory = name.substr(0, slash);
    if (::mkdir(directory.c_str(), 0777) == 0) {
      continue;
    }
    struct stat status {};
    // An existing directory is fine, but a regular file of that name ends the walk. errno has to
    // be tested before stat(), which may overwrite it.
    if (errno == EEXIST && ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    std::cerr << "mkdir" << std::endl;
    return;
  }
}

void FormOutputName(std::string& out, const tm& when, const std::string& prefix) {
  // The prefix becomes part of the strftime pattern. With prefix "md", noon of 7 May 2024 gives
  // "2024/05/md_2024_05_07_12h00.root".
  const std::string pattern = "%Y/%m/" + prefix + "_%Y_%m_%d_%Hh00.root";
  char buffer[kNameBufferSize];
  const size_t length = std::strftime(buffer, sizeof buffer, pattern.c_str(), &when);
  // strftime returns 0 when the result does not fit, and the buffer is then unspecified. The
  // emptied name is the failure signal that NameRadioProducts checks for.
  if (length == 0) {
    out.clear();
    std::cerr << "output name for the prefix \"" << prefix << "\" does not fit "
              << kNameBufferSize - 1 << " characters: refused" << std::endl;
    return;
  }
  out.assign(buffer, length);
  CreateDirectoriesOf(out);
}

// Decimal text as the C library's atoi reads it, clamped to int: 0 without a number.
int DecimalValue(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

tm NoonOf(const std::string& year, const std::string& month, const std::string& day) {
  tm when{};
  // tm counts years from 1900 and months from 0, so 2024 and 5 are stored as 124 and 4. The fixed
  // hour 12 is what puts "12h00" in the names.
  when.tm_year = DecimalValue(year) - 1900;
  when.tm_mon = DecimalValue(month) - 1;
  when.tm_mday = DecimalValue(day);
  when.tm_hour = 12;
  return when;
}

} // namespace

// The prefix is taken by value: the documented signature (also of SetROut).
// NOLINTBEGIN(performance-unnecessary-value-param)
void SetOut(std::string& out, const std::string& year, const std::string& month,
            const std::string& day, const int& /*ignored*/, std::string prefix) {
  _setFileName(out, NoonOf(year, month, day), prefix);
}

void _setFileName(std::string& out, const tm& when, const std::string& prefix) {
  FormOutputName(out, when, prefix);
}

void SetROut(std::string& out, const std::string& year, const std::string& month,
             const std::string& day, const int& /*ignored*/, std::string prefix) {
  _setRFileName(out, NoonOf(year, month, day), prefix);
}
// NOLINTEND(performance-unnecessary-value-param)

void _setRFileName(std::string& out, const tm& when, const std::string& prefix) {
  FormOutputName(out, when, prefix);
}

bool FileExists(const std::string& path) {
  // Whatever kind of thing is found at the path counts as existing, not just a regular file.
  return ProductIO::KindOfPath(path) != ProductIO::PathKind::kNothing;
}

// ---- The MD merge chain of a production day ---------------------------------------

namespace ZaDavud {

namespace {

// Orders by second, then microsecond, then cycle, so that events with equal times still get a
// repeatable order.
bool EarlierTrigger(const md::Event& a, const md::Event& b) {
  const md::Trigger& x = a.GetTrigger();
  const md::Trigger& y = b.GetTrigger();
  if (x.GetSecond() != y.GetSecond()) {
    return x.GetSecond() < y.GetSecond();
  }
  if (x.GetMicroSecond() != y.GetMicroSecond()) {
    return x.GetMicroSecond() < y.GetMicroSecond();
  }
  return a.GetCycle() < b.GetCycle();
}

// Compares every field BuildMdT3List fills except fMergeEnd, which is a position in the list and
// not part of a record's identity.
bool SameRecord(const MdT3& a, const MdT3& b) {
  return a.GetSecond() == b.GetSecond() && a.GetMicroSecond() == b.GetMicroSecond() &&
         a.GetLabel() == b.GetLabel() && a.fCycle == b.fCycle && a.fMdId == b.fMdId &&
         a.fUtcTime == b.fUtcTime;
}

// Searches linearly and returns a reference into the vector, which the next insertion into that
// same vector may invalidate. AddCounters is unaffected, as it finishes with one item before it
// looks up the next at the same level.
template <typename Item, typename Key> Item& FindOrAdd(std::vector<Item>& items, Key id) {
  for (Item& item : items) {
    if (item.fId == id) {
      return item;
    }
  }
  items.push_back(Item{});
  items.back().fId = id;
  return items.back();
}

void AddCounters(md::Event& into, const md::Event& from) {
  for (const md::Counter& counter : from.GetCounters()) {
    md::Counter& target = FindOrAdd(into.GetCounters(), counter.fId);
    for (const md::Module& module : counter.fModules) {
      md::Module& targetModule = FindOrAdd(target.fModules, module.fId);
      for (const md::Entry& entry : module.fEntries) {
        // Patterns are joined by OR, so a bit set in both events stays a single bit: 0101 and 0011
        // give 0111.
        FindOrAdd(targetModule.fEntries, entry.fId).fPattern |= entry.fPattern;
      }
    }
  }
}

// (second, microsecond) as one ordered key.
std::uint64_t TimeKey(std::uint32_t second, std::uint32_t microSecond) {
  // With the second in the high half, 2 s 0 us sorts after 1 s 999999 us, and within one second
  // two keys differ by exactly their microseconds.
  return (static_cast<std::uint64_t>(second) << 32) | microSecond;
}

} // namespace

std::vector<MdT3> BuildMdT3List(std::vector<md::Event>& events) {
  // The caller's events are sorted in place; this is what makes list[i] and events[i] belong
  // together.
  std::stable_sort(events.begin(), events.end(), EarlierTrigger);
  std::vector<MdT3> list;
  list.reserve(events.size());
  for (const md::Event& event : events) {
    MdT3 record;
    static_cast<md::Trigger&>(record) = event.GetTrigger();
    record.fCycle = event.GetCycle();
    record.fMdId = event.GetId();
    record.fLabel = event.GetLabel();
    record.fUtcTime = event.GetUtcTime();
    // Taken before the push, the size is the record's own index, so each record starts as a group
    // of one.
    record.fMergeEnd = static_cast<std::int32_t>(list.size());
    list.push_back(record);
  }
  return list;
}

unsigned int KeepMdDay(std::vector<MdT3>& list, std::vector<md::Event>& events, int day2merge) {
  // Keep24Hours shortens only the record list, so the old list is needed to learn which events go
  // with the survivors. On entry `events` must run parallel to `list`.
  const std::vector<MdT3> before = list;
  const unsigned int kept = Keep24Hours(list, day2merge);
  // The kept records are a subsequence of the old list: walk both to keep the events.
  std::vector<md::Event> keptEvents;
  keptEvents.reserve(kept);
  size_t next = 0;
  for (size_t old = 0; old < before.size() && next < list.size(); ++old) {
    // Taking the first equal record is sound even with identical ones: they share fUtcTime, so
    // Keep24Hours keeps or drops them together.
    if (SameRecord(before[old], list[next])) {
      keptEvents.push_back(std::move(events[old]));
      ++next;
    }
  }
  events = std::move(keptEvents);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].fMergeEnd = static_cast<std::int32_t>(i); // marks follow the new positions
  }
  return kept;
}

void CombineMdGroups(std::vector<MdT3>& list, std::vector<md::Event>& events,
                     std::vector<int>& groupSizes) {
  std::vector<MdT3> combinedRecords;
  std::vector<md::Event> combinedEvents;
  const int n = static_cast<int>(list.size());
  for (int b = 0; b < n;) {
    // Only the mark of a group's first record is read. The clamp keeps the end between b and the
    // last index, so a mark below b means a group of one and b always moves on.
    const int end = std::clamp(list[static_cast<size_t>(b)].fMergeEnd, b, n - 1);
    md::Event event = events[static_cast<size_t>(b)];
    for (int i = b + 1; i <= end; ++i) {
      AddCounters(event, events[static_cast<size_t>(i)]);
    }
    const size_t size = static_cast<size_t>(end - b) + 1;
    // groupSizes[k] counts the groups of k records and is not cleared, so it adds up over calls.
    // Marks 2, 1, 2, 3 on four records give groups 0..2 and 3, raising groupSizes[3] and
    // groupSizes[1] by one.
    if (groupSizes.size() <= size) {
      groupSizes.resize(size + 1, 0);
    }
    ++groupSizes[size];
    // The group keeps its first record, so its time, cycle and id stand for the whole group; the
    // mark is reset to the new position.
    combinedRecords.push_back(list[static_cast<size_t>(b)]);
    combinedRecords.back().fMergeEnd = static_cast<std::int32_t>(combinedRecords.size() - 1);
    combinedEvents.push_back(std::move(event));
    b = end + 1;
  }
  list = std::move(combinedRecords);
  events = std::move(combinedEvents);
}

namespace {

// The nearest close SD record among [first, last) (all of them candidates), as
// index + 1; 0 when none is close.
std::int32_t NearestClose(const MdmT3& record, const std::vector<SdmT3>& sd,
                          std::vector<SdmT3>::const_iterator first,
                          std::vector<SdmT3>::const_iterator last, int window, bool sorted) {
  std::int32_t best = 0;
  std::int32_t bestDistance = 0;
  // In a sorted list, a key at or past this bound is either at least `window` away in the same
  // second or in a later second, so neither it nor its successors can be close.
  const std::uint64_t end = TimeKey(record.GetSecond(), record.GetMicroSecond()) +
                            static_cast<std::uint64_t>(std::max(window, 0));
  for (auto candidate = first; candidate != last; ++candidate) {
    if (sorted && TimeKey(candidate->fSecond, candidate->fMicroSecond) >= end) {
      break; // later records are farther still
    }
    if (!AreClose(record.GetSecond(), record.GetMicroSecond(), candidate->fSecond,
                  candidate->fMicroSecond, window)) {
      continue;
    }
    const std::int32_t distance =
        MicrosecondDistance(candidate->fMicroSecond, record.GetMicroSecond());
    // The strict comparison leaves a tie with the earlier candidate: for an MD time of 500 us, SD
    // records at 450 and 550 us are equally near and the one at 450 wins.
    if (best == 0 || distance < bestDistance) {
      best = static_cast<std::int32_t>(candidate - sd.begin()) + 1;
      bestDistance = distance;
    }
  }
  return best;
}

} // namespace

int MatchMdWithSd(std::vector<MdmT3>& list, const std::vector<SdmT3>& sd, int window) {
  const auto earlier = [](const SdmT3& a, const SdmT3& b) {
    return TimeKey(a.fSecond, a.fMicroSecond) < TimeKey(b.fSecond, b.fMicroSecond);
  };
  // A time-ordered SD list (the daily merged file's) allows a binary search; any
  // other order gets the full scan, with the same answers.
  const bool sorted = std::is_sorted(sd.begin(), sd.end(), earlier);
  int matched = 0;
  for (MdmT3& record : list) {
    auto first = sd.begin();
    if (sorted) {
      const std::uint32_t micro = record.GetMicroSecond();
      const std::uint32_t margin = static_cast<std::uint32_t>(std::max(window, 0));
      // Stopping at 0 keeps the unsigned subtraction from wrapping: 30 us with a margin of 100
      // starts at 0 us of the same second. Nothing is lost, as records of the previous second are
      // not close anyway.
      const std::uint64_t from = TimeKey(record.GetSecond(), micro > margin ? micro - margin : 0);
      first = std::lower_bound(sd.begin(), sd.end(), from, [](const SdmT3& s, std::uint64_t key) {
        return TimeKey(s.fSecond, s.fMicroSecond) < key;
      });
    }
    // Overwritten for each record on every call, so an earlier match does not survive a new
    // search.
    record.fToMatch = NearestClose(record, sd, first, sd.end(), window, sorted);
    matched += record.fToMatch != 0 ? 1 : 0;
  }
  return matched;
}

} // namespace ZaDavud
