// Opening the ROOT files of the eye-event and combined-event libraries, with a
// message on standard error naming the file for every way a file can be bad.
#pragma once

#include <Rtypes.h>

#include <string>

class TFile;
class TTree;
class TBranch;

namespace EyeEventDetail {

enum class OpenMode { kRead, kWrite, kUnknown };

// "" and "READ" read; "RECREATE", "NEW" and "CREATE" create a new file.
OpenMode ParseOpenMode(const char* mode);

// Opens `name` for reading and finds its tree `treeName`.  On failure writes
// "<who>: <reason>" naming the file, and returns nullptr (and no tree).
TFile* OpenTreeForReading(const char* who, const std::string& name, const char* treeName,
                          TTree*& tree);

// Reads entry `entry` of `branch` of the file `name`; false, with "<who>: " and a
// message naming the file and the entry, when the entry cannot be read
// (standard exceptions thrown by ROOT on a damaged file included).
bool ReadEntry(const char* who, const std::string& name, TBranch* branch, Long64_t entry);

// Creates `name` for writing; nullptr (with a message) when it cannot be created.
TFile* CreateFile(const char* who, const std::string& name, const char* title, Int_t compression);

void Complain(const char* who, const std::string& what);

// Points a branch at a new object when the object changed; ROOT keeps the
// address of `address` itself.
template <class Branch, class T> void Retarget(Branch* branch, T*& address, T* object) {
  if (address != object) {
    address = object;
    branch->SetAddress(&address);
  }
}

} // namespace EyeEventDetail
