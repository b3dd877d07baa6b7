/*
 * Prepares trigger records for merging and forms the names of the output files. Keep24Hours cuts a
 * list down to one noon-to-noon day, and PrepareForMerge walks a list and marks in fMergeEnd how
 * far the near-simultaneous records of an entry reach. Since fMergeEnd holds list indices,
 * anything that removes or moves records has to run before that marking. CheckMdMismatched reports
 * the records left without a match, and the name helpers also create the directories their names
 * need.
 */
#include "ZaDavud/MdTools.h"

#include "SdStore/IoSdEvent.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sys/stat.h>
#include <sys/types.h>

void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& /*option*/) {
  // LastEvent is one past the last index read. The index e is stored with the record, so a later
  // step can find the event in the file again.
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    IoSdEvent event;
    in.Read(e, event);
    out.push_back(SdmT3(event, e));
  }
}

// ---- MD trigger records -------------------------------------------------------

namespace {

// |a - b| of two microsecond counts in 32-bit arithmetic, as a signed value.
std::int32_t MicrosecondDistance(std::uint32_t a, std::uint32_t b) {
  // Unsigned subtraction wraps instead of overflowing: for a = 100 and b = 600 the difference is
  // 2^32 - 500, which is negative as a signed value, and negating it gives 500.
  const std::uint32_t difference = a - b;
  const std::uint32_t magnitude =
      static_cast<std::int32_t>(difference) < 0 ? 0u - difference : difference;
  return static_cast<std::int32_t>(magnitude);
}

// Records are close only within the same second, and the window is exclusive: with a window of
// 120, a distance of 119 us is close and 120 us is not.
bool AreClose(std::uint32_t secondA, std::uint32_t microA, std::uint32_t secondB,
              std::uint32_t microB, int window) {
  return secondA == secondB && MicrosecondDistance(microA, microB) < window;
}

void WriteRecordLine(std::ostream& out, const std::vector<MdT3>& list, int i) {
  const MdT3& record = list[static_cast<size_t>(i)];
  out << "i=" << i << " -- " << " EvtId (==cycle) " << record.fCycle << " -- "
      << record.GetLabel() << " T3 Time : " << record.GetSecond() << " (s)  "
      << record.GetMicroSecond() << " (us) " << " Id = " << record.fMdId << "\n";
}

// Both windows are in microseconds. The neighbourhood is the wider one, so the walk in _setMerge
// can pass a record that is no duplicate and still reach others behind it.
constexpr int kNeighbourhoodWindow = 500;
constexpr int kDuplicateWindow = 120;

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
  for (size_t i = 0; i < list.size(); ++i) {
    const MdT3& record = list[i];
    const time_t utc = static_cast<time_t>(record.fUtcTime);
    tm fields{};
    gmtime_r(&utc, &fields);
    std::cout << fields.tm_year + 1900 << "/" << fields.tm_mon + 1 << "/" << fields.tm_mday
              << "  " << fields.tm_hour << ":" << fields.tm_min << ":" << fields.tm_sec << " ";
    // The merge day runs from noon to noon and is named after the day it starts on. Hours 0 to 11
    // therefore belong to the day before: 1 April 03:00 less 43200 s is 31 March 15:00, so
    // mergeDay is 31. Only the day of the month is compared, not month or year.
    int mergeDay = fields.tm_mday;
    if (fields.tm_hour <= 11) {
      const time_t dayBefore = utc - 43200;
      tm earlier{};
      gmtime_r(&dayBefore, &earlier);
      mergeDay = earlier.tm_mday;
    }
    std::cout << " EvId -- " << record.fCycle << " T3 " << record.GetSecond()
              << " (s) -- day : " << mergeDay << " (day2merge " << day2merge << ")";
    if (mergeDay == day2merge) {
      // kept never exceeds i, so a record is copied only onto a slot that has already been
      // examined, and the order of the kept records does not change.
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
        // The bitset prints the highest bit first, and the number in parentheses is how many of
        // the 64 bits are set.
        const std::bitset<64> pattern(entry.fPattern);
        out << std::setw(10) << std::right << entry.fId << std::setw(0) << " "
            << pattern.to_string() << " " << " ==> (" << pattern.count() << ")\n";
      }
    }
  }
}

void PrepareForMerge(std::vector<MdT3>& list, const int& verbose) {
  const int n = static_cast<int>(list.size());
  for (int b = 0; b < n;) {
    if (verbose) {
      WriteRecordLine(std::cout, list, b);
    }
    // _setMerge returns at least 1, so the walk ends. Three records at 0, 50 and 100 us of one
    // second give 3 for the first, and the walk continues behind them.
    b += _setMerge(list, b, n, verbose);
  }
  std::cout.flush();
}

// Expects idx within 0 to n - 1 and n no larger than the list. Both walks stop at the first record
// outside the neighbourhood, so the list should be in time order for duplicates to lie next to
// each other.
int _setMerge(std::vector<MdT3>& list, int idx, int n, const int& verbose) {
  std::ostringstream closeLines;
  std::ostringstream recordLines;
  MdT3& examined = list[static_cast<size_t>(idx)];
  // The neighbourhood reaches both ends of the list, so a duplicate pair that
  // includes the first or the last record is found too.
  int imin = idx;
  while (imin > 0 && _isClose(list[static_cast<size_t>(imin - 1)], examined, kNeighbourhoodWindow)) {
    --imin;
    closeLines << "*** IS CLOSE ** (imin " << imin << ") #\n";
  }
  int imax = idx;
  while (imax + 1 < n && _isClose(list[static_cast<size_t>(imax + 1)], examined, kNeighbourhoodWindow)) {
    ++imax;
    closeLines << "*** IS CLOSE ** (imax " << imax << ") #\n";
  }
  int count = 1;
  for (int i = imin; i <= imax; ++i) {
    if (i == idx || !_isClose(list[static_cast<size_t>(i)], examined, kDuplicateWindow)) {
      continue;
    }
    // fMergeEnd is only ever raised, and it is kept on the earlier record of a pair: an earlier
    // duplicate gets idx, while the examined record gets the highest later index found.
    if (i < idx && list[static_cast<size_t>(i)].fMergeEnd < idx) {
      list[static_cast<size_t>(i)].fMergeEnd = idx;
    } else if (i > idx && examined.fMergeEnd < i) {
      examined.fMergeEnd = i;
    }
    WriteRecordLine(recordLines, list, i);
    ++count;
  }
  if (verbose) {
    std::cout << closeLines.str() << recordLines.str();
  }
  return count;
}

// A report file that cannot be opened is announced but does not stop the count: the result is the
// number of records whose fToMatch is 0, whether or not they could be written.
int CheckMdMismatched(std::vector<MdmT3> list, std::string fileName, int verbose) {
  std::ofstream report(fileName, std::ios::out | std::ios::trunc);
  if (!report) {
    std::cerr << "cannot write the MD-SD mismatch report " << fileName << std::endl;
  }
  int count = 0;
  for (const MdmT3& record : list) {
    if (record.fToMatch != 0) {
      continue;
    }
    std::ostringstream text;
    text << "MD-SD MISMATCH: " << record.GetLabel() << " T3 Time : " << record.GetSecond()
         << " (s)  " << record.GetMicroSecond() << " (us) " << " Id = " << record.fMdId << "\n"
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
  return count;
}

// ---- Output file names ---------------------------------------------------------

namespace {

constexpr size_t kNameBufferSize = 4096;

// Creates every directory of a relative or absolute file name, outermost first;
// stops with "mkdir" on standard error at the first one that cannot be made.
void CreateDirectoriesOf(const std::string& name) {
  // The search starts at position 1 so that the slash of an absolute path does not yield an empty
  // directory name. "2006/03/x.root" creates "2006" and then "2006/03"; the part after the last
  // slash is left alone.
  for (size_t slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string directory = name.substr(0, slash);
    if (::mkdir(directory.c_str(), 0777) == 0) {
      continue;
    }
    struct stat status {};
    // An existing directory, or a link to one, is fine, but a plain file of that name is not.
    // errno has to be tested before stat is called, as stat may change it.
    if (errno == EEXIST && ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    std::cerr << "mkdir" << std::endl;
    return;
  }
}

void FormOutputName(std::string& out, const tm& when, const std::string& prefix) {
  const std::string pattern = "%Y/%m/" + prefix + "_%Y_%m_%d_%Hh00.root";
  char buffer[kNameBufferSize];
  // strftime returns 0 when the text and its terminator do not fit, and the buffer is then
  // unspecified, so out is emptied rather than filled from it. For 7 March 2006 at noon and the
  // prefix "md" the name is "2006/03/md_2006_03_07_12h00.root".
  const size_t length = std::strftime(buffer, sizeof buffer, pattern.c_str(), &when);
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
  // tm counts years from 1900 and months from 0. The fields go to strftime as they are, without
  // mktime normalising them.
  when.tm_year = DecimalValue(year) - 1900;
  when.tm_mon = DecimalValue(month) - 1;
  when.tm_mday = DecimalValue(day);
  when.tm_hour = 12;
  return when;
}

} // namespace

void SetOut(std::string& out, const std::string& year, const std::string& month,
            const std::string& day, const int& /*ignored*/, std::string prefix) {
  _setFileName(out, NoonOf(year, month, day), prefix);
}

void _setFileName(std::string& out, const tm& when, const std::string& prefix) {
  FormOutputName(out, when, prefix);
}

// Gives the same name as SetOut for the same date and prefix, since both end in FormOutputName.
void SetROut(std::string& out, const std::string& year, const std::string& month,
             const std::string& day, const int& /*ignored*/, std::string prefix) {
  _setRFileName(out, NoonOf(year, month, day), prefix);
}

void _setRFileName(std::string& out, const tm& when, const std::string& prefix) {
  FormOutputName(out, when, prefix);
}

bool FileExists(const std::string& path) {
  // stat follows links, so a directory counts as existing and a link whose target is gone does
  // not.
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}
