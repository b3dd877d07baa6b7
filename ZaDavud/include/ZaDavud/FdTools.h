// FD data access: finding the eye-event files of a day in the FD storage trees,
// building the day's time-ordered FD trigger list from their event headers and
// fetching the eye event of a trigger.
//
// The day comes from the name of the daily merged SD file being processed: the
// text after the first "sdm_" is read as year_month_day ("%d_%d_%d"; a number
// that cannot be read is 0).  Two storage layouts exist, each under a local
// root (the variable "$OBRIX_FILE_ROOT", empty when unset) and a computing-
// centre root:
//   raw       <root>/Raid/data/Fd/<source>/eyepc/YYYY/MM/DD/data/<file>
//             /sps/zelmar/Quiray/Raid//data/Fd/<source>/eyepc/YYYY/MM/DD/data/<file>
//             one directory per FD data source (entries whose name contains "FD")
//   filtered  <root>/Raid/data/nobackup/Fd/YYYY/MM/DD/<file>
//             /sps/zelmar/Prod//nobackup/Fd/YYYY/MM/DD/<file>
// (YYYY right-aligned in four characters, MM and DD with two digits.)  Storage
// paths take the storage prefix (ZaDavud/StorageLayout.h).  Run files have "run"
// in their name, laser files "laser".  Directories are listed in byte order of
// the names (alphasort in the default locale): sources first, then files, and
// that order is the file order of the FD trigger list.
//
// Both list functions append full paths to `files` (never clearing it) and
// return its size.  A directory that cannot be listed counts as empty.  A name
// without "sdm_" is refused with a message on standard error, and so is a
// directory path longer than 255 characters or a file path longer than 511
// (paths measured without the storage prefix); refused paths are skipped.
#pragma once

#include "ProductIO/StepSummary.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/TimeTagger.h"
#include "ZaDavud/ZaDavud.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEyeEvent;

// The directory entry of <dirent.h>, which the interpreter cannot always parse.
struct dirent;

// Raw layout; writes every path found to standard error, one per line.
int FdToolsBuildFdFileList(const char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser);
int FdToolsBuildFdFileList(char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser);
// Filtered layout; prints nothing for the paths found.
int FdToolsBuildFilteredFdFileList(const char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser);
int FdToolsBuildFilteredFdFileList(char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser);
// As above; also appends to `unlisted` every directory of the layout that exists but
// cannot be listed (a link loop, a name too long, no permission; each is reported on
// standard error), so that a step can tell a day without files from an unreadable one.
int FdToolsBuildFdFileList(const char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser, std::vector<std::string>& unlisted);
int FdToolsBuildFilteredFdFileList(const char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser,
                                   std::vector<std::string>& unlisted);

// Directory-scan filters: non-zero when the entry's name contains "FD", "run"
// or "laser" (case-sensitive, anywhere in the name; the entry type is not looked at).
int _selDir(const dirent* entry);
int _selFile(const dirent* entry);
int _selLaserFile(const dirent* entry);

// Appends one FdT3 per event header of every file (headers only: no pixel or
// FADC data is read), then sorts all of `fd` by time (GPS second, nanosecond;
// equal times in unspecified order).  fFileIndex is the file's index in
// `files`, fFilePos the event's 1-based position in it.  Returns the size of
// `fd`.  A file that cannot be read contributes no records.
int FdToolsBuildFdT3List(std::vector<std::string>& files, std::vector<FdT3>& fd);
// As above; also appends to `unreadable` every file that could not be opened or
// whose headers could not all be read (the headers read before the failure are
// kept), so that a step can tell a damaged file from an empty one.
int FdToolsBuildFdT3List(std::vector<std::string>& files, std::vector<FdT3>& fd,
                         std::vector<std::string>& unreadable);

// The eye event of trigger `t`, read from files[t.fFileIndex] at position
// t.fFilePos; `files` must be the list (in the same order) that `t` was built
// from.  No event (nullptr) for an empty list.
//
// The function (through the default ZaDavud::EyeEventReader, below: a step
// owns its own reader instead) keeps every file of the current list open (a list is known by
// its first path and its length; another list closes them and drops the
// buffer) and reads each file forward once: events passed over on the
// way to a later position are kept in a read-ahead buffer until their trigger
// is asked for, found by their file and position (one file may hold several
// events of one event number: two runs, or the pieces of one eye event).
// Requests in FD-list order thus read every event exactly once.  A request
// reaching position p passes the file up to p even when that read fails, so the
// events buffered before it stay reachable.  Asking again for the trigger whose
// event is at hand (read or taken from the buffer) returns that event.  The
// returned event belongs to the function and stays valid until the next call.
//
// It never hands out another trigger's event: when the wanted event is neither
// read nor buffered it writes "problem..." to standard output, when the event at
// hand is not the trigger's (a file too short or unreadable, another event
// number, the same trigger asked twice with another file read in between)
// "problem ....", and returns no event.  A file index outside the list or a
// position below 1 is refused with a message on standard error.
TEyeEvent* FdToolsGetEyeEvent(FdT3& t, std::vector<std::string>& files);

// The state of an eye-event reader's cache for the current file list.
struct FdToolsEyeEventCacheState {
  // Files of the list and eye-event files opened for it.
  int fFiles = 0;
  int fFilesOpened = 0;
  // Events read from the files, events waiting in the buffer, and the most
  // that ever waited there at once.
  long fEventsRead = 0;
  long fBuffered = 0;
  long fBufferPeak = 0;
  // Reads that gave no event: an unreadable or missing file or entry (named on
  // standard error by the eye-event file), or a file ending before the position
  // asked for.
  long fReadFailures = 0;
};

namespace ZaDavud {

// The open files and read-ahead buffer behind FdToolsGetEyeEvent, as an object: a
// step owns its own reader, so two steps (or two tests) never share files or a
// buffer.  Get behaves exactly as FdToolsGetEyeEvent describes; the returned event
// belongs to the reader and stays valid until its next Get or Release.
class EyeEventReader {
public:
  EyeEventReader();
  ~EyeEventReader();
  EyeEventReader(const EyeEventReader&) = delete;
  EyeEventReader& operator=(const EyeEventReader&) = delete;

  TEyeEvent* Get(FdT3& t, std::vector<std::string>& files);
  FdToolsEyeEventCacheState State() const;
  // Closes the files and drops the buffered events (the next Get starts afresh).
  void Release();

  // The reader FdToolsGetEyeEvent and the two functions below use.
  static EyeEventReader& Default();

private:
  struct Cache;
  std::unique_ptr<Cache> fCache;
};

} // namespace ZaDavud

// The state of FdToolsGetEyeEvent's cache (the default reader) for the current file list.
FdToolsEyeEventCacheState FdToolsGetEyeEventCacheState();
// Closes the cached files and drops the buffered events (the next call of
// FdToolsGetEyeEvent starts afresh).
void FdToolsReleaseEyeEventCache();

// ---- The fd-list tool's work: a day's FD files and triggers, laser shots tagged --------

namespace ZaDavud {

struct FdListSummary;

struct FdListRequest {
  std::string sdmName;          // name of the day's merged SD file: its first "sdm_" names the day
  bool filtered = false;        // the filtered layout instead of the raw one
  bool laser = false;           // laser files instead of run files
  ZaDavud::StorageArea storage; // its `centre`: the computing-centre tree
  LaserTagConfig tagConfig;     // the periodic source TagFdDay looks for
  bool corrected = false;       // the eyes' corrected mirror times instead of the raw ones
  bool tag = false;             // RunFdListDay tags the eye events after listing them
  // Called by RunFdListDay once the lists are built, before tagging.
  std::function<void(const FdListSummary&)> listed;
  // An optional plot, the step's one product: `drawPlot` draws it into the
  // temporary file it is given, from the lists (and tags) of the summary.
  std::string plotPath;
  std::function<bool(const FdListSummary&, const std::string& temporaryPath)> drawPlot;
};

// Step "fd-list"; date from the name when it holds a supported day; counts
// "eye-event files", "FD triggers", "triggers at the same eye and time" and, after tagging, "eye
// events read", "laser tagged".
struct FdListSummary : ProductIO::StepSummary {
  std::vector<std::string> files;
  std::vector<FdT3> fd;
  std::vector<std::string> unlisted;   // directories that exist but could not be listed
  std::vector<std::string> unreadable; // eye-event files that could not be read whole
  // Triggers at the same eye and time as the one before them (delivered twice or in pieces).
  std::size_t sameTimeTriggers = 0;
  // After TagFdDay: per trigger of `fd`, whether its eye event is on a firing time.
  std::vector<bool> tagged;
  std::size_t eventsRead = 0;          // eye events fetched
  std::size_t tags = 0;                // of them tagged
  std::vector<std::string> tagReports; // the tagger's report line of each tagged event, in order
  FdToolsEyeEventCacheState cache;     // the reader's state once every event was asked for
};

// The day's file list (raw layout: every path on standard error) and FD trigger
// list.  False (summary failed) for a name without "sdm_" (refused by the list
// function with its message), a directory that cannot be listed or an eye-event
// file that cannot be read whole (the lists are still filled).
bool ListFdDay(const FdListRequest& request, FdListSummary& summary);

// Reads every eye event of the listed triggers in list order through its own
// EyeEventReader and tags those on the firing times of request.tagConfig.  False
// (summary failed) when an eye event could not be read.
bool TagFdDay(const FdListRequest& request, FdListSummary& summary);

// The fd-list step: ListFdDay, then with request.tag TagFdDay, then the plot, if
// any, published only when both succeeded; a plot that cannot be drawn or
// published fails the step.  Adds the product "plot".
bool RunFdListDay(const FdListRequest& request, FdListSummary& summary);

} // namespace ZaDavud
