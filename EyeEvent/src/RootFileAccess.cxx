#include "RootFileAccess.h"

#include "ProductIO/ReadingFile.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"

#include <TBranch.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TROOT.h>
#include <TSeqCollection.h>
#include <TTree.h>
#include <TVirtualStreamerInfo.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>

namespace EyeEventDetail {

OpenMode ParseOpenMode(const char* mode) {
  std::string upper = mode ? mode : "";
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.empty() || upper == "READ") {
    return OpenMode::kRead;
  }
  if (upper == "RECREATE" || upper == "NEW" || upper == "CREATE") {
    return OpenMode::kWrite;
  }
  return OpenMode::kUnknown;
}

void Complain(const char* who, const std::string& what) {
  std::cerr << who << ": " << what << std::endl;
}

TFile* OpenTreeForReading(const char* who, const std::string& name, const char* treeName,
                          TTree*& tree) {
  tree = nullptr;
  std::error_code error;
  if (!RecordFile::IsRootUrl(name) && !std::filesystem::is_regular_file(name, error)) {
    Complain(who, "cannot open " + name + ": no such file");
    return nullptr;
  }
  ProductIO::ReadingFile reading(name);
  TDirectory::TContext keepDirectory;
  TFile* file = nullptr;
  TSeqCollection* const openFiles = gROOT->GetListOfFiles();
  const Int_t filesBefore = openFiles->GetSize();
  // ROOT may throw a standard exception (a length or allocation error) on a
  // damaged file; that is a file it cannot read like any other.
  try {
    file = RecordFile::OpenRootFile(name, "READ");
    if (!file || file->IsZombie()) {
      delete file;
      Complain(who, name + " is not a readable ROOT file");
      return nullptr;
    }
    file->GetObject(treeName, tree);
  } catch (const std::bad_alloc&) {
    delete file;
    while (!file && openFiles->GetSize() > filesBefore) {
      openFiles->RemoveLast();
    }
    tree = nullptr;
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& thrown) {
    delete file;
    // A file whose constructor threw is gone but still listed among ROOT's
    // open files, where ROOT would close it again at exit: unlist it.
    while (!file && openFiles->GetSize() > filesBefore) {
      openFiles->RemoveLast();
    }
    tree = nullptr;
    Complain(who, name + " is not a readable ROOT file (" + thrown.what() + ")");
    return nullptr;
  }
  if (!tree) {
    Complain(who, name + " holds no tree \"" + treeName + "\"");
    delete file;
    return nullptr;
  }
  return file;
}

bool ReadEntry(const char* who, const std::string& name, TBranch* branch, Long64_t entry) {
  const RecordFile::EntryRead read = RecordFile::ReadEntry(*branch, entry, name);
  if (read.Ok()) {
    return true;
  }
  const std::string line = "cannot read event " + std::to_string(entry) + " of " + name;
  Complain(who, read.threw ? line + ": " + name + " is not a readable ROOT file" + read.ThrownNote()
                           : line);
  return false;
}

TFile* CreateFile(const char* who, const std::string& name, const char* title, Int_t compression) {
  // Collections of classes streamed object-wise: uproot does not read ROOT's
  // member-wise form, and plain ROOT 6.40 emulates it wrongly for classes with
  // string members.
  TVirtualStreamerInfo::SetStreamMemberWise(kFALSE);
  TDirectory::TContext keepDirectory;
  TFile* file = RecordFile::OpenRootFile(name, "RECREATE", title ? title : "", compression);
  if (!file || file->IsZombie()) {
    delete file;
    Complain(who, "cannot create " + name);
    return nullptr;
  }
  return file;
}

} // namespace EyeEventDetail
