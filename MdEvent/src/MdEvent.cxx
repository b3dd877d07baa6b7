#include "MdEvent/MdEvent.h"

#include <TFile.h>
#include <TTree.h>

#include <iostream>
#include <memory>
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

bool ReadEventFile(const std::string& path, std::vector<Event>& events) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot open the MD file " << path << std::endl;
    return false;
  }
  TTree* tree = nullptr;
  file->GetObject(kEventTreeName, tree);
  if (!tree || !tree->GetBranch(kEventBranchName)) {
    std::cerr << "the file " << path << " holds no MD event tree \"" << kEventTreeName << "\""
              << std::endl;
    return false;
  }
  Event* event = nullptr;
  if (tree->SetBranchAddress(kEventBranchName, &event) < 0) {
    std::cerr << "the MD event branch of " << path << " cannot be read" << std::endl;
    return false;
  }
  bool complete = true;
  for (Long64_t entry = 0; entry < tree->GetEntries(); ++entry) {
    if (tree->GetEntry(entry) <= 0 || !event) {
      std::cerr << "cannot read entry " << entry << " of the MD file " << path << std::endl;
      complete = false;
      break;
    }
    events.push_back(*event);
  }
  tree->ResetBranchAddresses();
  delete event;
  return complete;
}

} // namespace md
