#include "MdEvent/MdEvent.h"

#include "ProductIO/ReadingFile.h"

#include <TFile.h>
#include <TTree.h>

#include <exception>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <utility>

ClassImp(md::Trigger);
ClassImp(md::Event);

namespace md {

Trigger::Trigger(unsigned int second, unsigned int microSecond, std::string label)
    : fSecond(second), fMicroSecond(microSecond), fLabel(std::move(label)) {}

bool WriteEventFile(const std::string& path, const std::vector<Event>& events) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "RECREATE"));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot create the MD file " << path << std::endl;
    return false;
  }
  auto* tree = new TTree(kEventTreeName, "MD events"); // owned by the file
  Event event;
  Event* address = &event;
  tree->Branch(kEventBranchName, &address);
  for (const Event& each : events) {
    event = each;
    tree->Fill();
  }
  const bool written = tree->Write() > 0;
  file->Close();
  if (!written || file->TestBit(TFile::kWriteError)) {
    std::cerr << "cannot write the MD file " << path << std::endl;
    return false;
  }
  return true;
}

namespace {

// The entries of an open MD event tree, appended to `events`; every entry that
// cannot be read is named.  Returns the number of entries that could not be read.
Long64_t ReadEntries(TTree& tree, Event*& event, const std::string& path,
                     std::vector<Event>& events) {
  Long64_t failed = 0;
  const Long64_t entries = tree.GetEntries();
  for (Long64_t entry = 0; entry < entries; ++entry) {
    // Zero bytes for an entry that the tree counts is a failed read as well.
    if (tree.GetEntry(entry) <= 0 || !event) {
      std::cerr << "cannot read entry " << entry << " of the MD file " << path << std::endl;
      ++failed;
      continue;
    }
    events.push_back(*event);
  }
  if (failed > 0) {
    std::cerr << failed << " of " << entries << " entries of the MD file " << path
              << " cannot be read" << std::endl;
  }
  return failed;
}

} // namespace

bool ReadEventFile(const std::string& path, std::vector<Event>& events) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    std::cerr << "the MD file " << path << " is not a regular file" << std::endl;
    return false;
  }
  ProductIO::ReadingFile guard(path);
  const size_t before = events.size();
  Event* event = nullptr;
  try {
    TTree* tree = nullptr;
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    if (!file || file->IsZombie()) {
      std::cerr << "cannot open the MD file " << path << std::endl;
      return false;
    }
    file->GetObject(kEventTreeName, tree);
    if (!tree || !tree->GetBranch(kEventBranchName)) {
      std::cerr << "the file " << path << " holds no MD event tree \"" << kEventTreeName << "\""
                << std::endl;
      return false;
    }
    if (tree->SetBranchAddress(kEventBranchName, &event) < 0) {
      std::cerr << "the MD event branch of " << path << " cannot be read" << std::endl;
      tree->ResetBranchAddresses();
      return false;
    }
    const Long64_t failed = ReadEntries(*tree, event, path, events);
    tree->ResetBranchAddresses();
    delete event;
    return failed == 0;
  } catch (const std::exception& error) {
    // ROOT throws standard exceptions (length_error, bad_alloc) on some damaged files.
    std::cerr << "the MD file " << path << " is not a readable ROOT file (" << error.what() << ")"
              << std::endl;
    events.resize(before);
    delete event;
    return false;
  }
}

} // namespace md
