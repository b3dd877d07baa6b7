// Files that hold a vector of records in one tree: a ROOT file with one TTree of
// one object branch, entry k holding the k-th record.  The MD event files, the SD
// monitoring files and the radio files are of this kind; each layer describes its
// layout once (RecordTree) and reads and writes through the two templates below.
//
// Writing publishes through ProductIO::ProductFile: the file is written under a
// temporary name and renamed into place only when it is complete, so a failed
// write leaves an existing file as it was.  Reading refuses anything but a regular
// file (ROOT would block on a FIFO), names the file (and the entry) on standard
// error for every way it can fail, catches the standard exceptions ROOT throws on
// damaged files (std::bad_alloc passes: running out of memory is not the file's
// fault), and marks the file for crash reports.
#pragma once

#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "RecordFile/EntryRead.h"

#include <Compression.h>
#include <RtypesCore.h>
#include <TTree.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

class TFile;

namespace RecordFile {

// The layout of one kind of record file and the words its messages name it by.
struct RecordTree {
  const char* treeName;
  const char* treeTitle;
  const char* branchName;
  // "the <file> X", "the file X holds no <tree> \"name\"", "the <branch> of X".
  const char* file;
  const char* tree;
  const char* branch;
  Int_t basketSize = 32000;
  Int_t splitLevel = 99;
  Int_t compression = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault;
  // A reader goes on past an entry that cannot be read (naming each one and
  // keeping the others) instead of stopping at the first and keeping none.
  bool readPastBadEntries = false;
};

namespace detail {

// The writing side without the record type: the product, its ROOT file and tree.
class TreeOutput {
public:
  TreeOutput(const std::string& path, const RecordTree& layout);
  ~TreeOutput();
  TreeOutput(const TreeOutput&) = delete;
  TreeOutput& operator=(const TreeOutput&) = delete;

  // The tree to fill; nullptr (the file named on standard error) when the file
  // cannot be created.
  TTree* Tree() const { return fTree; }
  // Reports a branch that cannot be made.
  void BadBranch() const;
  // Fills the tree's current entry; false, naming the file and entry, on failure.
  bool Fill(Long64_t entry);
  // Writes the tree, closes the file and publishes it; false, naming the file,
  // when any of it fails (nothing is published then).
  bool Finish();
  // Reports a standard exception thrown by ROOT while writing.
  void Fail(const std::exception& error);

private:
  const RecordTree& fLayout;
  ProductIO::ProductFile fProduct;
  std::unique_ptr<TFile> fFile;
  TTree* fTree = nullptr; // owned by the file
};

// The reading side without the record type.
class TreeInput {
public:
  TreeInput(const std::string& path, const RecordTree& layout);
  ~TreeInput();
  TreeInput(const TreeInput&) = delete;
  TreeInput& operator=(const TreeInput&) = delete;

  // Opens the file and finds the tree and its branch; false, naming the file.
  bool Open();
  TTree* Tree() const { return fTree; }
  // Reports a branch address that cannot be set.
  void BadBranch() const;
  // Reports an entry that cannot be read.
  void BadEntry(Long64_t entry) const;
  // Reports how many entries could not be read (readers that go on past them).
  void BadEntries(Long64_t failed, Long64_t entries) const;
  // Reports a standard exception thrown by ROOT while reading (its text).
  void Fail(const std::string& thrown) const;

private:
  const RecordTree& fLayout;
  std::string fPath;
  std::unique_ptr<TFile> fFile;
  TTree* fTree = nullptr; // owned by the file
};

} // namespace detail

// Writes `records` in order as a record file at `path`, each one stored as a
// `Stored` object that `put(stored, record)` fills; false, with a message naming
// the file (and the entry) on standard error, when it cannot be written.
template <class Stored, class Record, class Put>
bool WriteRecordTree(const std::string& path, const RecordTree& layout,
                     const std::vector<Record>& records, Put put) {
  detail::TreeOutput output(path, layout);
  TTree* tree = output.Tree();
  if (!tree) {
    return false;
  }
  try {
    Stored stored;
    Stored* address = &stored;
    if (!tree->Branch(layout.branchName, &address, layout.basketSize, layout.splitLevel)) {
      output.BadBranch();
      return false;
    }
    for (size_t k = 0; k < records.size(); ++k) {
      put(stored, records[k]);
      if (!output.Fill(static_cast<Long64_t>(k))) {
        return false;
      }
    }
    return output.Finish();
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& error) {
    output.Fail(error);
    return false;
  }
}

// Records stored as they are.
template <class Record>
bool WriteRecordTree(const std::string& path, const RecordTree& layout,
                     const std::vector<Record>& records) {
  return WriteRecordTree<Record>(path, layout, records,
                                 [](Record& stored, const Record& record) { stored = record; });
}

// Appends every record of the record file at `path`, in entry order, each taken
// from its `Stored` object by `take(stored)`.  False, with a message naming the
// file on standard error and nothing appended, for a missing, non-regular or
// damaged file, one without the tree or branch, or (by default) an entry that
// cannot be read; with `readPastBadEntries` such entries are named and left out,
// the others appended, and the result is false.
template <class Stored, class Record, class Take>
bool ReadRecordTree(const std::string& path, const RecordTree& layout, std::vector<Record>& records,
                    Take take) {
  // A crash inside ROOT's reading names the file in the process's last words.
  ProductIO::ReadingFile guard(path);
  detail::TreeInput input(path, layout);
  std::vector<Record> read;
  Stored* stored = nullptr;
  // The object ROOT makes for the branch is ours to delete, also when ROOT throws.
  const std::unique_ptr<Stored*, void (*)(Stored**)> owned(&stored, [](Stored** object) {
    delete *object;
    *object = nullptr;
  });
  Long64_t failed = 0;
  try {
    if (!input.Open()) {
      return false;
    }
    TTree& tree = *input.Tree();
    if (tree.SetBranchAddress(layout.branchName, &stored) < 0) {
      input.BadBranch();
      tree.ResetBranchAddresses();
      return false;
    }
    const Long64_t entries = tree.GetEntries();
    for (Long64_t entry = 0; entry < entries; ++entry) {
      const EntryRead entryRead = ReadEntry(tree, entry, path);
      if (entryRead.threw) {
        input.Fail(entryRead.thrown);
        return false;
      }
      if (!entryRead.Ok() || !stored) {
        input.BadEntry(entry);
        ++failed;
        if (!layout.readPastBadEntries) {
          break;
        }
        continue;
      }
      read.push_back(take(*stored));
    }
    tree.ResetBranchAddresses();
    if (failed > 0 && layout.readPastBadEntries) {
      input.BadEntries(failed, entries);
    }
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& error) {
    input.Fail(error.what());
    return false;
  }
  if (failed == 0 || layout.readPastBadEntries) {
    records.insert(records.end(), read.begin(), read.end());
  }
  return failed == 0;
}

// Records stored as they are.
template <class Record>
bool ReadRecordTree(const std::string& path, const RecordTree& layout,
                    std::vector<Record>& records) {
  return ReadRecordTree<Record>(path, layout, records,
                                [](const Record& stored) -> const Record& { return stored; });
}

} // namespace RecordFile
