#include "ZaDavud/FdTools.h"

#include "Storage/StorageLayout.h"

#include "DateUtils/CalendarDay.h"
#include "DateUtils/DateUtils.h"
#include "DateUtils/SdmName.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "EyeEvent/TEyeEventHeader.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Longest directory and file paths the storage layouts allow.
constexpr std::size_t kMaxDirectoryLength = 255;
constexpr std::size_t kMaxFilePathLength = 511;

int NameContains(const dirent* entry, const char* text) {
  return entry != nullptr && std::strstr(entry->d_name, text) != nullptr;
}

// The day named after the first "sdm_"; false (with a message) when there is none.
bool ReadDay(const char* function, const char* sdmName, DateUtils::CalendarDay& day) {
  const DateUtils::SdmNameDate date = DateUtils::ReadSdmNameDate(sdmName ? sdmName : "");
  if (!date.hasSdm) {
    std::cerr << function << ": no \"sdm_\" date in the file name \"" << (sdmName ? sdmName : "")
              << "\", no FD files listed" << std::endl;
    return false;
  }
  day = date.day;
  return true;
}

bool FitsLimit(const char* function, const std::string& path, std::size_t limit) {
  if (path.size() <= limit) {
    return true;
  }
  std::cerr << function << ": path of " << path.size() << " characters (at most " << limit
            << ") skipped: " << path << std::endl;
  return false;
}

// Names of the entries of `directory` that pass `filter`, in byte order; none
// when the directory cannot be listed.  A missing directory (or a file where a
// directory would be) is a day without files; one that exists but cannot be listed (a link loop, a
// name too long, no permission) is reported and added to `unlisted`.
std::vector<std::string> ListDirectory(const char* function, const std::string& directory,
                                       int (*filter)(const dirent*),
                                       std::vector<std::string>& unlisted) {
  std::vector<std::string> names;
  dirent** entries = nullptr;
  const int count = ::scandir(directory.c_str(), &entries, filter, nullptr);
  if (count < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      std::cerr << function << ": cannot list the directory " << directory << ": "
                << std::strerror(errno) << std::endl;
      unlisted.push_back(directory);
    }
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
                    std::vector<std::string>& files, std::vector<std::string>& unlisted) {
  if (!FitsLimit(function, dayDirectory, kMaxDirectoryLength)) {
    return;
  }
  const std::string onDisk = ZaDavud::ApplyStoragePrefix(dayDirectory);
  for (const std::string& name :
       ListDirectory(function, onDisk, laser ? _selLaserFile : _selFile, unlisted)) {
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
  std::vector<std::string> unlisted;
  return FdToolsBuildFdFileList(sdmName, files, centreStorage, laser, unlisted);
}

int FdToolsBuildFdFileList(const char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser, std::vector<std::string>& unlisted) {
  constexpr const char* kFunction = "FdToolsBuildFdFileList";
  DateUtils::CalendarDay day;
  if (!ReadDay(kFunction, sdmName, day)) {
    return static_cast<int>(files.size());
  }
  // The limits apply to the paths as the layout names them, without the prefix.
  const ZaDavud::StorageLayout named = ZaDavud::StorageLayout::FromEnvironment().Unprefixed();
  const std::string sourceDirectory = named.FdRawSourceDirectory(centreStorage);
  if (!FitsLimit(kFunction, sourceDirectory, kMaxDirectoryLength)) {
    return static_cast<int>(files.size());
  }
  for (const std::string& source :
       ListDirectory(kFunction, ZaDavud::ApplyStoragePrefix(sourceDirectory), _selDir, unlisted)) {
    const std::string dayDirectory =
        named.FdRawDayDirectory({day.year, day.month, day.day}, source, centreStorage);
    AppendDayFiles(kFunction, dayDirectory, laser, true, files, unlisted);
  }
  return static_cast<int>(files.size());
}

int FdToolsBuildFdFileList(char* sdmName, std::vector<std::string>& files, bool centreStorage,
                           bool laser) {
  return FdToolsBuildFdFileList(static_cast<const char*>(sdmName), files, centreStorage, laser);
}

int FdToolsBuildFilteredFdFileList(const char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser) {
  std::vector<std::string> unlisted;
  return FdToolsBuildFilteredFdFileList(sdmName, files, centreStorage, laser, unlisted);
}

int FdToolsBuildFilteredFdFileList(const char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser,
                                   std::vector<std::string>& unlisted) {
  constexpr const char* kFunction = "FdToolsBuildFilteredFdFileList";
  DateUtils::CalendarDay day;
  if (!ReadDay(kFunction, sdmName, day)) {
    return static_cast<int>(files.size());
  }
  const std::string dayDirectory =
      ZaDavud::StorageLayout::FromEnvironment().Unprefixed().FdFilteredDayDirectory(
          {day.year, day.month, day.day}, centreStorage);
  AppendDayFiles(kFunction, dayDirectory, laser, false, files, unlisted);
  return static_cast<int>(files.size());
}

int FdToolsBuildFilteredFdFileList(char* sdmName, std::vector<std::string>& files,
                                   bool centreStorage, bool laser) {
  return FdToolsBuildFilteredFdFileList(static_cast<const char*>(sdmName), files, centreStorage,
                                        laser);
}

// ---------------------------------------------------------------- FD trigger list

namespace {

FdT3 RecordOfHeader(const TEyeEventHeader& header, int fileIndex, int filePosition) {
  FdT3 record;
  const FdRoot::TTimeStamp time = header.GetTimeStamp();
  const FdRoot::TTimeStamp t3Time = header.GetT3TimeStamp();
  record.fRun = header.GetRunNo();
  record.fEvt = header.GetEventNo();
  record.fT3 = header.GetT3Number();
  record.fSec = FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned>(time.GetSec()));
  record.fNano = static_cast<std::uint32_t>(time.GetNanoSec());
  record.fT3Sec =
      FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned>(t3Time.GetSec()));
  record.fT3Nano = static_cast<std::uint32_t>(t3Time.GetNanoSec());
  record.fEye = header.GetEyeNo();
  record.fFileIndex = fileIndex;
  record.fFilePos = filePosition;
  record.fHybridIndex = -1;
  record.fSpare = 0;
  record.fType = header.GetEventType();
  return record;
}

} // namespace

int FdToolsBuildFdT3List(std::vector<std::string>& files, std::vector<FdT3>& fd,
                         std::vector<std::string>& unreadable) {
  constexpr std::size_t kExpectedTriggers = 10000;
  fd.reserve(std::max(fd.capacity(), kExpectedTriggers));
  auto header = std::make_unique<TEyeEventHeader>();
  TEyeEventHeader* target = header.get();
  for (std::size_t i = 0; i < files.size(); ++i) {
    TEyeEventFile file(files[i].c_str(), "", "", 1);
    int position = 0;
    while (file.ReadEventHeader(&target)) {
      fd.push_back(RecordOfHeader(*header, static_cast<int>(i), ++position));
    }
    if (file.Failed()) {
      unreadable.push_back(files[i]);
    }
  }
  std::sort(fd.begin(), fd.end());
  return static_cast<int>(fd.size());
}

int FdToolsBuildFdT3List(std::vector<std::string>& files, std::vector<FdT3>& fd) {
  std::vector<std::string> unreadable;
  return FdToolsBuildFdT3List(files, fd, unreadable);
}

// ---------------------------------------------------------------- eye-event retrieval

namespace {

// An event read ahead of its request, with the file it came from.
struct BufferedEvent {
  int file;
  int position;
  std::unique_ptr<TEyeEvent> event;
};

} // namespace

// The read-ahead cache of one eye-event reader.
struct ZaDavud::EyeEventReader::Cache {
  std::vector<std::unique_ptr<TEyeEventFile>> files;
  // Per file, the events read from it so far.
  std::vector<int> currentPos;
  std::deque<BufferedEvent> eventBuffer;
  std::unique_ptr<TEyeEvent> event = std::make_unique<TEyeEvent>();
  // Where `event` was read from (-1: nowhere, or a failed read).
  int eventFile = -1;
  int eventPosition = 0;
  std::string firstName;
  FdToolsEyeEventCacheState state;

  void Release() {
    files.clear();
    currentPos.clear();
    eventBuffer.clear();
    event = std::make_unique<TEyeEvent>();
    eventFile = -1;
    eventPosition = 0;
    firstName.clear();
    state = FdToolsEyeEventCacheState();
  }

  void Open(const std::vector<std::string>& names) {
    Release();
    firstName = names.front();
    files.reserve(names.size());
    for (const std::string& name : names) {
      files.push_back(std::make_unique<TEyeEventFile>(name.c_str(), "", "", 1));
      currentPos.push_back(0);
    }
    state.fFiles = static_cast<int>(names.size());
    state.fFilesOpened = state.fFiles;
  }

  // Reads the next event of file f into `event`; false when none could be read.
  bool ReadNext(int f) {
    TEyeEvent* target = event.get();
    if (!files[f]->ReadEvent(&target)) {
      eventFile = -1;
      ++state.fReadFailures;
      return false;
    }
    ++currentPos[f];
    ++state.fEventsRead;
    eventFile = f;
    eventPosition = currentPos[f];
    return true;
  }

  void Buffer(int f) {
    eventBuffer.push_back({f, eventPosition, std::move(event)});
    event = std::make_unique<TEyeEvent>();
    eventFile = -1;
    state.fBuffered = static_cast<long>(eventBuffer.size());
    state.fBufferPeak = std::max(state.fBufferPeak, state.fBuffered);
  }

  // Makes the buffered event read from position p of file f the current event;
  // false when there is none.
  bool TakeBuffered(int f, int p) {
    for (auto it = eventBuffer.begin(); it != eventBuffer.end(); ++it) {
      if (it->file == f && it->position == p) {
        event = std::move(it->event);
        eventFile = f;
        eventPosition = p;
        eventBuffer.erase(it);
        state.fBuffered = static_cast<long>(eventBuffer.size());
        return true;
      }
    }
    return false;
  }
};

namespace {

bool IsRequestInList(const FdT3& t, const std::vector<std::string>& files) {
  constexpr const char* kFunction = "FdToolsGetEyeEvent";
  if (t.fFileIndex < 0 || static_cast<std::size_t>(t.fFileIndex) >= files.size()) {
    std::cerr << kFunction << ": file index " << t.fFileIndex << " of the trigger (Eye " << t.fEye
              << " Run " << t.fRun << " Evt " << t.fEvt << ") is outside the list of "
              << files.size() << " files, no event" << std::endl;
    return false;
  }
  if (t.fFilePos < 1) {
    std::cerr << kFunction << ": position " << t.fFilePos << " in " << files[t.fFileIndex]
              << " is below 1, no event" << std::endl;
    return false;
  }
  return true;
}

} // namespace

namespace ZaDavud {

EyeEventReader::EyeEventReader() : fCache(std::make_unique<Cache>()) {}
EyeEventReader::~EyeEventReader() = default;

EyeEventReader& EyeEventReader::Default() {
  static EyeEventReader reader;
  return reader;
}

FdToolsEyeEventCacheState EyeEventReader::State() const {
  return fCache->state;
}

void EyeEventReader::Release() {
  fCache->Release();
}

TEyeEvent* EyeEventReader::Get(FdT3& t, std::vector<std::string>& files) {
  if (files.empty()) {
    return nullptr;
  }
  Cache& cache = *fCache;
  // A new list: another first path (or, so that no index runs past the open
  // files, another length).
  if (files.front() != cache.firstName || files.size() != cache.files.size()) {
    cache.Open(files);
  }
  if (!IsRequestInList(t, files)) {
    return nullptr;
  }
  const int f = t.fFileIndex;
  const int p = t.fFilePos;
  // The event at hand is the trigger's when it was read at the trigger's place
  // (asked for again, and no other file read in between).
  const bool atHand = cache.eventFile == f && cache.eventPosition == p;
  if (!atHand) {
    // Read ahead, buffering the events before the wanted one.
    while (cache.currentPos[f] < p - 1) {
      if (!cache.ReadNext(f)) {
        break;
      }
      cache.Buffer(f);
    }
    if (cache.currentPos[f] == p - 1) {
      // The file has now been passed up to p, whatever the read gives, so that
      // the events buffered before it stay reachable.
      cache.ReadNext(f);
      cache.currentPos[f] = p;
    } else if (cache.currentPos[f] > p && !cache.TakeBuffered(f, p)) {
      std::cout << "problem..." << std::endl;
      return nullptr;
    }
  }
  const bool readAtTriggerPlace = cache.eventFile == f && cache.eventPosition == p;
  if (!readAtTriggerPlace || cache.event->GetEventHeader()->GetEventNo() != t.fEvt) {
    std::cout << "problem ...." << std::endl;
    return nullptr;
  }
  return cache.event.get();
}

} // namespace ZaDavud

TEyeEvent* FdToolsGetEyeEvent(FdT3& t, std::vector<std::string>& files) {
  return ZaDavud::EyeEventReader::Default().Get(t, files);
}

FdToolsEyeEventCacheState FdToolsGetEyeEventCacheState() {
  return ZaDavud::EyeEventReader::Default().State();
}

void FdToolsReleaseEyeEventCache() {
  ZaDavud::EyeEventReader::Default().Release();
}
