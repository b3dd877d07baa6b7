/*
 * Finds the eye-event files of one day on disk and appends their full paths to the caller's list.
 * Both list builders take the day from the SD file name, fill a directory template for the local
 * or the computing-centre root, and pass the result to one shared routine that lists, filters and
 * appends. The raw layout first lists the data sources and visits one day directory for each,
 * while the filtered layout has a single day directory. The order of appending matters, because
 * trigger records refer to a file by its index in this list.
 */
#include "ZaDavud/FdTools.h"

#include "ZaDavud/StoragePath.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

constexpr const char* kCentreRawRoot = "/sps/zelmar/Quiray/Raid/";
constexpr const char* kCentreFilteredRoot = "/sps/zelmar/Prod/";
// Longest directory and file paths the storage layouts allow.
constexpr std::size_t kMaxDirectoryLength = 255;
constexpr std::size_t kMaxFilePathLength = 511;

struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
};

// scandir keeps an entry when its filter returns non-zero, so the truth value converts directly to
// the int it expects.
int NameContains(const dirent* entry, const char* text) {
  return entry != nullptr && std::strstr(entry->d_name, text) != nullptr;
}

// The day named after the first "sdm_"; false (with a message) when there is none.
bool ReadDay(const char* function, const char* sdmName, Day& day) {
  const char* date = sdmName ? std::strstr(sdmName, "sdm_") : nullptr;
  if (!date) {
    std::cerr << function << ": no \"sdm_\" date in the file name \"" << (sdmName ? sdmName : "")
              << "\", no FD files listed" << std::endl;
    return false;
  }
  // A number that sscanf cannot read keeps the 0 from Day's initialisers, and the result is still
  // true. For example, "sdm_2006_03_07_12h00.root" gives 2006, 3 and 7, because %d reads "03" as
  // decimal.
  std::sscanf(date + 4, "%d_%d_%d", &day.year, &day.month, &day.day);
  return true;
}

// The limit itself is allowed: a directory path of 255 characters passes and one of 256 is
// reported and skipped.
bool FitsLimit(const char* function, const std::string& path, std::size_t limit) {
  if (path.size() <= limit) {
    return true;
  }
  std::cerr << function << ": path of " << path.size() << " characters (at most " << limit
            << ") skipped: " << path << std::endl;
  return false;
}

// Names of the entries of `directory` that pass `filter`, in byte order; none
// when the directory cannot be listed.
std::vector<std::string> ListDirectory(const std::string& directory, int (*filter)(const dirent*)) {
  std::vector<std::string> names;
  dirent** entries = nullptr;
  // No comparison function is passed, so the entries arrive unsorted and the std::sort below sets
  // the order, by bytes and independent of the locale. scandir allocates the entries and their
  // array with malloc, so each entry and then the array must go back through free.
  const int count = ::scandir(directory.c_str(), &entries, filter, nullptr);
  if (count < 0) {
    return names;
  }
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    names.emplace_back(entries[i]->d_name);
    std::free(entries[i]);
  }
  std::free(entries);
  std::sort(names.begin(), names.end());
  return names;
}

// Appends the selected files of one day directory (given without the prefix).
void AppendDayFiles(const char* function, const std::string& dayDirectory, bool laser, bool print,
                    std::vector<std::string>& files) {
  if (!FitsLimit(function, dayDirectory, kMaxDirectoryLength)) {
    return;
  }
  // The prefix is added only after the length check. The directory already ends in a slash, so the
  // bare file name can be appended to it below.
  const std::string onDisk = ZaDavud::ApplyStoragePrefix(dayDirectory);
  for (const std::string& name : ListDirectory(onDisk, laser ? _selLaserFile : _selFile)) {
    if (!FitsLimit(function, dayDirectory + name, kMaxFilePathLength)) {
      continue;
    }
    const std::string path = onDisk + name;
    if (print) {
      std::cerr << path << std::endl;
    }
    files.push_back(path);
  }
}

} // namespace

int _selDir(const dirent* entry) {
  return NameContains(entry, "FD");
}
int _selFile(const dirent* entry) {
  return NameContains(entry, "run");
}
int _selLaserFile(const dirent* entry) {
  return NameContains(entry, "laser");
}

int FdToolsBuildFdFileList(const char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser) {
  constexpr const char* kFunction = "FdToolsBuildFdFileList";
  Day day;
  if (!ReadDay(kFunction, sdmName, day)) {
    return static_cast<int>(files.size());
  }
  const std::string root = centreStorage ? kCentreRawRoot : ZaDavud::ObrixFileRoot();
  const char* sourceFormat = centreStorage ? "%s/data/Fd/" : "%s/Raid/data/Fd/";
  const char* dayFormat = centreStorage ? "%s/data/Fd/%s/eyepc/%4d/%02d/%02d/data/"
                                        : "%s/Raid/data/Fd/%s/eyepc/%4d/%02d/%02d/data/";
  const std::string sourceDirectory = ZaDavud::FillTemplate(sourceFormat, root.c_str());
  if (!FitsLimit(kFunction, sourceDirectory, kMaxDirectoryLength)) {
    return static_cast<int>(files.size());
  }
  for (const std::string& source :
       ListDirectory(ZaDavud::ApplyStoragePrefix(sourceDirectory), _selDir)) {
    // A source that has no directory for this day lists as empty and adds nothing, and the loop
    // goes on with the next source.
    const std::string dayDirectory = ZaDavud::FillTemplate(dayFormat, root.c_str(), source.c_str(),
                                                           day.year, day.month, day.day);
    AppendDayFiles(kFunction, dayDirectory, laser, true, files);
  }
  return static_cast<int>(files.size());
}

int FdToolsBuildFdFileList(char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser) {
  // The cast selects the const char* overload. Without it the call would resolve to this same
  // function and recurse without end.
  return FdToolsBuildFdFileList(static_cast<const char*>(sdmName), files, centreStorage, laser);
}

int FdToolsBuildFilteredFdFileList(const char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser) {
  constexpr const char* kFunction = "FdToolsBuildFilteredFdFileList";
  Day day;
  if (!ReadDay(kFunction, sdmName, day)) {
    return static_cast<int>(files.size());
  }
  const std::string dayDirectory =
      centreStorage
          ? ZaDavud::FillTemplate("%s/nobackup/Fd/%4d/%02d/%02d/", kCentreFilteredRoot, day.year,
                                  day.month, day.day)
          : ZaDavud::FillTemplate("%s/Raid/data/nobackup/Fd/%4d/%02d/%02d/",
                                  ZaDavud::ObrixFileRoot().c_str(), day.year, day.month, day.day);
  AppendDayFiles(kFunction, dayDirectory, laser, false, files);
  return static_cast<int>(files.size());
}

int FdToolsBuildFilteredFdFileList(char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser) {
  return FdToolsBuildFilteredFdFileList(static_cast<const char*>(sdmName), files, centreStorage,
                                        laser);
}
