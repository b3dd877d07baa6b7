/*
 * Handles the file side of ROOT files that hold one tree. TreeOutput builds the file at the
 * temporary path of fProduct, takes entries through Fill, and in Finish commits it to the final
 * path only once the tree is written and the file closed without a write error. TreeInput opens a
 * file and checks it for the tree and branch that the layout names. Failures are reported on
 * standard error in the layout's own wording.
 */
#include "RecordFile/RecordTreeFile.h"
#include "RecordFile/RootFileOpen.h"

#include <TFile.h>
#include <TTree.h>
#include <TVirtualStreamerInfo.h>

#include <iostream>
#include <sys/stat.h>

namespace RecordFile {
namespace detail {

// The member-wise switch is global to the process, so it stays in force for objects streamed after
// this constructor.
TreeOutput::TreeOutput(const std::string& path, const RecordTree& layout)
    : fLayout(layout), fProduct(path) {
  // Collections of classes streamed object-wise: uproot does not read ROOT's
  // member-wise form.
  TVirtualStreamerInfo::SetStreamMemberWise(kFALSE);
  fFile.reset(OpenRootFile(fProduct.TemporaryPath(), "RECREATE", "", layout.compression));
  if (!fFile || fFile->IsZombie()) {
    std::cerr << "cannot create the " << fLayout.file << " " << path << std::endl;
    fFile.reset();
    return;
  }
  // The new tree attaches to ROOT's current directory, the file just opened, which then owns it.
  fTree = new TTree(layout.treeName, layout.treeTitle);
}

TreeOutput::~TreeOutput() = default;

void TreeOutput::BadBranch() const {
  std::cerr << "cannot make the branch \"" << fLayout.branchName << "\" of the " << fLayout.file
            << " " << fProduct.FinalPath() << std::endl;
}

// Needs the file and tree made by the constructor; Finish clears both, so no Fill may follow it.
bool TreeOutput::Fill(Long64_t entry) {
  if (fTree->Fill() < 0 || fFile->TestBit(TFile::kWriteError)) {
    std::cerr << "cannot write entry " << entry << " of the " << fLayout.file << " "
              << fProduct.FinalPath() << std::endl;
    return false;
  }
  return true;
}

bool TreeOutput::Finish() {
  const bool written = fTree->Write() > 0;
  // Closing the file deletes its tree, so the pointer is dropped first.
  fTree = nullptr;
  fFile->Close();
  // Closing still writes the key list and header, so the error bit is read only afterwards.
  const bool closed = !fFile->TestBit(TFile::kWriteError);
  fFile.reset();
  // Commit runs last and only if both earlier steps succeeded.
  if (!written || !closed || !fProduct.Commit()) {
    std::cerr << "cannot write the " << fLayout.file << " " << fProduct.FinalPath() << std::endl;
    return false;
  }
  return true;
}

void TreeOutput::Fail(const std::exception& error) {
  std::cerr << "cannot write the " << fLayout.file << " " << fProduct.FinalPath() << " ("
            << error.what() << ")" << std::endl;
}

TreeInput::TreeInput(const std::string& path, const RecordTree& layout)
    : fLayout(layout), fPath(path) {}

TreeInput::~TreeInput() = default;

bool TreeInput::Open() {
  // ROOT would block on a FIFO and read a directory as a damaged file.
  struct stat status {};
  // A failed stat passes through, leaving a missing path or a remote URL to OpenRootFile.
  if (::stat(fPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    std::cerr << "the " << fLayout.file << " " << fPath << " is not a regular file" << std::endl;
    return false;
  }
  fFile.reset(OpenRootFile(fPath, "READ"));
  if (!fFile || fFile->IsZombie()) {
    std::cerr << "cannot open the " << fLayout.file << " " << fPath << std::endl;
    return false;
  }
  fFile->GetObject(fLayout.treeName, fTree);
  if (!fTree || !fTree->GetBranch(fLayout.branchName)) {
    std::cerr << "the file " << fPath << " holds no " << fLayout.tree << " \"" << fLayout.treeName
              << "\"" << std::endl;
    fTree = nullptr;
    return false;
  }
  return true;
}

void TreeInput::BadBranch() const {
  std::cerr << "the " << fLayout.branch << " of " << fPath << " cannot be read" << std::endl;
}

void TreeInput::BadEntry(Long64_t entry) const {
  std::cerr << "cannot read entry " << entry << " of the " << fLayout.file << " " << fPath
            << std::endl;
}

void TreeInput::BadEntries(Long64_t failed, Long64_t entries) const {
  std::cerr << failed << " of " << entries << " entries of the " << fLayout.file << " " << fPath
            << " cannot be read" << std::endl;
}

void TreeInput::Fail(const std::string& thrown) const {
  std::cerr << "the " << fLayout.file << " " << fPath << " is not a readable ROOT file (" << thrown
            << ")" << std::endl;
}

} // namespace detail
} // namespace RecordFile
