// FD data access: finding the eye-event files of a day in the FD storage trees.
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
// paths take the storage prefix (ZaDavud/StoragePath.h).  Run files have "run"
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

#include <string>
#include <vector>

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

// Directory-scan filters: non-zero when the entry's name contains "FD", "run"
// or "laser" (case-sensitive, anywhere in the name; the entry type is not looked at).
int _selDir(const dirent* entry);
int _selFile(const dirent* entry);
int _selLaserFile(const dirent* entry);
