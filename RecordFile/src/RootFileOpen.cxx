/*
 * Tells ROOT URLs from local paths and opens each the matching way, with nullptr for a file that
 * cannot be opened.
 */
#include "RecordFile/RootFileOpen.h"

#include <TFile.h>

#include <cctype>

namespace RecordFile {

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
  TFile* file = new TFile(name.c_str(), mode, title, compression);
  if (file->IsZombie()) {
    delete file;
    return nullptr;
  }
  return file;
}

} // namespace RecordFile
