/*
 * Opens a ROOT file by URL or local path. URLs go straight to TFile::Open, while a local file
 * opened for reading must first pass RootFileHeaderFault. The caller owns the returned file.
 */
#include "RecordFile/RootFileOpen.h"

#include <TFile.h>

#include <cctype>
#include <iostream>
#include <strings.h>

namespace RecordFile {

namespace {
// ROOT's read mode: "READ" in any case, or no mode at all.
bool IsReadMode(const char* mode) {
  return !mode || *mode == '\0' || ::strcasecmp(mode, "READ") == 0;
}
} // namespace

bool IsRootUrl(const std::string& name) {
  if (name.compare(0, 5, "file:") == 0) {
    return true;
  }
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  std::string::size_type end = 1;
  while (end < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[end]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
      break;
    }
    ++end;
  }
  return name.compare(end, 3, "://") == 0;
}

TFile* OpenRootFile(const std::string& name, const char* mode, const char* title,
                    Int_t compression) {
  if (IsRootUrl(name)) {
    return TFile::Open(name.c_str(), mode, title, compression);
  }
  // Other modes skip the check, since the file may not exist yet.
  if (IsReadMode(mode)) {
    const std::string fault = RootFileHeaderFault(name);
    if (!fault.empty()) {
      std::cerr << name << " is not a ROOT file or is damaged: " << fault << std::endl;
      return nullptr;
    }
  }
  TFile* file = new TFile(name.c_str(), mode, title, compression);
  // A failed constructor still yields an object, so it is deleted and callers get nullptr.
  if (file->IsZombie()) {
    delete file;
    return nullptr;
  }
  return file;
}

} // namespace RecordFile
