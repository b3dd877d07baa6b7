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

#include "ZaDavud/ZaDavud.h"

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
// The function keeps every file of the current list open (a list is known by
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

// The state of FdToolsGetEyeEvent's cache for the current file list.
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
FdToolsEyeEventCacheState FdToolsGetEyeEventCacheState();
// Closes the cached files and drops the buffered events (the next call of
// FdToolsGetEyeEvent starts afresh).
void FdToolsReleaseEyeEventCache();
