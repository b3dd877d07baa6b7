// The one guarded read of a ROOT tree or branch entry, shared by every reader: it
// marks the file for crash reports, counts zero bytes as a failed read and turns
// the standard exceptions ROOT throws on damaged files into a failed read, except
// std::bad_alloc, which passes (memory ran out: the file is not to blame).
#pragma once

#include <RtypesCore.h>

#include <string>

class TBranch;
class TTree;

namespace RecordFile {

// What one entry read gave: the bytes ROOT read, or why it failed.
struct EntryRead {
  std::string file;
  Long64_t entry = 0;
  // ROOT's result: the bytes read; 0 or less is a failed read.
  Int_t bytes = 0;
  // Whether ROOT threw, and the exception's text.
  bool threw = false;
  std::string thrown;

  bool Ok() const { return bytes > 0; }
  // "cannot read entry N of FILE", with " (ROOT's exception)" when it threw.
  std::string Error() const;
  // " (ROOT's exception)" when ROOT threw, else empty: the tail callers append to
  // their own lines.
  std::string ThrownNote() const;
};

// Reads entry `entry` of `tree` (or of `branch`), stored in the file `file`.
EntryRead ReadEntry(TTree& tree, Long64_t entry, const std::string& file);
EntryRead ReadEntry(TBranch& branch, Long64_t entry, const std::string& file);

} // namespace RecordFile
