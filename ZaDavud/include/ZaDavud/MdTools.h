// MD merging tools: the merged-SD trigger list that they and the hybrid matching
// walk (one SdmT3 record per event of a daily merged SD file), the MD trigger
// records with their closeness test, production-day selection and duplicate
// marking, the MD-SD mismatch report, and the names of the MD and radio outputs.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "MdEvent/MdEvent.h"
#include "ProductIO/StepSummary.h"
#include "SdStore/IoSd.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Appends one merged-SD record per event of `in` (open for reading), in file
// order; `option` is not used.  An event that cannot be read (the store names
// the file and the entry on standard error) gives the record of an empty event.
void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& option);
// As above; also appends to `failedReads` the index of every event that could
// not be read, so that a step can fail instead of taking such records for data.
void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& option,
                 std::vector<int>& failedReads);

// ---- MD trigger records -------------------------------------------------------

// One MD event's trigger record: the MD trigger (GPS second, microsecond, label)
// followed by the event's identity and its duplicate-merging mark.
class MdT3 : public md::Trigger {
public:
  MdT3() = default;
  MdT3(const MdT3&) = default;
  MdT3& operator=(const MdT3&) = default;
  ~MdT3() override = default;

  std::uint32_t fCycle = 0;
  std::uint32_t fMdId = 0;
  std::string fLabel;
  std::int64_t fUtcTime = 0;
  // Index of the last record of the duplicate group that starts here.
  std::int32_t fMergeEnd = 0;
};

// An MD record to be matched with the merged SD events: fToMatch is 0 while no
// SD event has been found for it.
class MdmT3 : public MdT3 {
public:
  MdmT3() = default;
  MdmT3(const MdmT3&) = default;
  MdmT3& operator=(const MdmT3&) = default;
  ~MdmT3() override = default;

  std::int32_t fToMatch = 0;
};

// Default directory of merged MD files.
inline constexpr const char* MDMDIR = "/srv/TRUNE/data/XProd/Mdm";

// True when both records lie in the same GPS second less than `window` microseconds apart.
bool _isClose(MdT3& a, MdT3& b, int window);
// The same test between an MD record and a merged-SD record.
bool _isClose(MdmT3& m, SdmT3& s, int window);

// Keeps the records of production day `day2merge` (noon to noon, named by its day of
// the month) and returns the new list size; prints one line per record.
unsigned int Keep24Hours(std::vector<MdT3>& list, int day2merge);

// Appends the event's counters, modules and entry bit patterns to `out`.
void Dump(const md::Event& event, std::ostringstream& out);

// Marks the duplicate groups of a time-ordered list in fMergeEnd.
void PrepareForMerge(std::vector<MdT3>& list, const int& verbose);
// Examines record idx of n: marks its duplicates and returns the step to the next
// record to examine.
int _setMerge(std::vector<MdT3>& list, int idx, int n, const int& verbose);

// Writes the records that no SD event matched (fToMatch 0) to `fileName`; returns
// their number.
int CheckMdMismatched(std::vector<MdmT3> list, std::string fileName, int verbose);

namespace ZaDavud {
// CheckMdMismatched with its result checked: `written` is true only when the report
// was opened, written and closed without error.
int WriteMdMismatchReport(const std::vector<MdmT3>& list, const std::string& fileName, int verbose,
                          bool& written);
} // namespace ZaDavud

// ---- Output file names ---------------------------------------------------------

// "YYYY/MM/<prefix>_YYYY_MM_DD_12h00.root" below the working directory for the date
// given as decimal texts; creates the directories.  The integer is not used.
void SetOut(std::string& out, const std::string& year, const std::string& month,
            const std::string& day, const int& ignored, std::string prefix);
// The name for the broken-down time `when`; creates its directories.  A name that
// does not fit 4095 characters is refused: `out` is left empty.
void _setFileName(std::string& out, const tm& when, const std::string& prefix);
// The radio twins of SetOut and _setFileName.
void SetROut(std::string& out, const std::string& year, const std::string& month,
             const std::string& day, const int& ignored, std::string prefix);
void _setRFileName(std::string& out, const tm& when, const std::string& prefix);

// True when the file system reports a status for `path` (file or directory).
bool FileExists(const std::string& path);

// ---- The MD merge chain of a production day ---------------------------------------

namespace ZaDavud {

// The MD records of `events`, after sorting the events by trigger time (GPS second,
// microsecond, then cycle): record i is event i, its fMergeEnd at its own index.
std::vector<MdT3> BuildMdT3List(std::vector<md::Event>& events);

// Keep24Hours on the records, keeping the events aligned with them.
unsigned int KeepMdDay(std::vector<MdT3>& list, std::vector<md::Event>& events, int day2merge);

// Combines each duplicate group [b, fMergeEnd of b], taken along the walk from the
// first record, into its first record and event: the event gets the counters,
// modules and entries of the group's other events (patterns of equal entries are
// or-ed).  `groupSizes[k]` counts the groups of k records.
void CombineMdGroups(std::vector<MdT3>& list, std::vector<md::Event>& events,
                     std::vector<int>& groupSizes);

// Matches every MD record with the merged-SD records (time-ordered) by the closeness
// test: fToMatch becomes the index + 1 of the nearest close SD record (the first of
// equally near ones), 0 when there is none.  Returns the number matched.  Each MD
// record costs a binary search in the SD list.
int MatchMdWithSd(std::vector<MdmT3>& list, const std::vector<SdmT3>& sd, int window);

// The default matching window in microseconds: the SD acquisitions stamp an
// event's T3 time up to about 330 us after the shower, the MD within 25 us.
inline constexpr int kMdSdWindow = 400;
// PrepareForMerge: records of one GPS second closer than this (us) are duplicates.
inline constexpr int kMdDuplicateWindow = 120;
// PrepareForMerge: the walk around a record stops at the first one this far (us) or more.
inline constexpr int kMdNeighbourhoodWindow = 500;

} // namespace ZaDavud

namespace ZaDavud {

// What one MD merge of a production day takes.
struct MdMergeSummary;

struct MdMergeRequest {
  DateUtils::CalendarDay day;       // the production day
  std::string sdmFile;              // the day's merged SD file
  std::vector<std::string> mdFiles; // MD event files of the day (any number of sources)
  int window = kMdSdWindow;         // MD-SD matching window, microseconds
  std::string prefix = "mdm";       // output name prefix (SetOut)
  bool overwrite = false;           // replace an existing output
  int verbose = 0;
  // An optional plot published with the merged file and its report: `drawPlot`
  // draws it into the temporary file it is given, from the summary of the match.
  std::string plotPath;
  std::function<bool(const MdMergeSummary&, const std::string& temporaryPath)> drawPlot;
};

// What it did (step "md-merge"; counts "MD events read", "MD events of the day",
// "merged records", "SD records", "matched", "mismatched"; products "merged MD",
// "mismatch report").
struct MdMergeSummary : ProductIO::StepSummary {
  unsigned long eventsRead = 0;
  std::vector<std::string> unreadableFiles;
  unsigned long eventsOfDay = 0;
  std::vector<int> groupSizes; // groupSizes[k]: groups of k records
  unsigned long mergedRecords = 0;
  unsigned long sdRecords = 0;
  int matched = 0;
  int mismatched = 0;
  std::vector<double> matchedDifferences; // MD minus SD time of each match, microseconds
  std::string outputPath;                 // relative to the working directory, as SetOut names it
  std::string reportPath;                 // the MD-SD mismatch report beside it
};

// The MD merge chain of one production day: read the MD events, keep the day
// (Keep24Hours), mark duplicates (PrepareForMerge), combine each group, match with
// the merged-SD records (BuildT3List, MatchMdWithSd), write the unmatched ones
// (CheckMdMismatched) and the merged events into the output named by SetOut.  The
// merged file and its report are published together, only when the day succeeded.
// False, with `summary.error` set, on failure: an MD file or the merged SD file that
// exists but cannot be read whole (every failed read named on standard error), an
// output that is one of the inputs, a write error; an existing output and its
// report are kept unless `overwrite`, and then until the new pair is complete.  An
// MD file that does not exist is noted in `unreadableFiles` and skipped.
bool MergeMdDay(const MdMergeRequest& request, MdMergeSummary& summary);

} // namespace ZaDavud
