/*
 * Reads one entry of a tree or branch and hands back the outcome as a value, both overloads
 * sharing one template.
 */
#include "RecordFile/EntryRead.h"

#include "ProductIO/ReadingFile.h"

#include <TBranch.h>
#include <TTree.h>

#include <exception>
#include <new>

namespace RecordFile {

namespace {

template <class Source>
EntryRead GuardedRead(Source& source, Long64_t entry, const std::string& file) {
  EntryRead read;
  read.file = file;
  read.entry = entry;
  // A crash inside ROOT's reading names the file in the process's last words.
  const ProductIO::ReadingFile reading(file);
  try {
    read.bytes = source.GetEntry(entry);
  } catch (const std::bad_alloc&) {
    // Must come before the std::exception handler, which would also catch this derived type and
    // record it as a failed read.
    throw;
  } catch (const std::exception& error) {
    // A negative count makes Ok() false.
    read.bytes = -1;
    read.threw = true;
    read.thrown = error.what();
  }
  return read;
}

} // namespace

std::string EntryRead::ThrownNote() const {
  // The leading space lets Error() append it directly, as in "cannot read entry 7 of a.root
  // (text)".
  return threw ? " (" + thrown + ")" : std::string();
}

std::string EntryRead::Error() const {
  return "cannot read entry " + std::to_string(entry) + " of " + file + ThrownNote();
}

EntryRead ReadEntry(TTree& tree, Long64_t entry, const std::string& file) {
  return GuardedRead(tree, entry, file);
}

EntryRead ReadEntry(TBranch& branch, Long64_t entry, const std::string& file) {
  return GuardedRead(branch, entry, file);
}

} // namespace RecordFile
