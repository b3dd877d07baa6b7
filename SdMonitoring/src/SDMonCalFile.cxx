#include "SdMonitoring/SDMonCalFile.h"

#include "ProductIO/ReadingFile.h"

#include <TFile.h>
#include <TTree.h>

#include <exception>
#include <iostream>
#include <memory>

namespace SdMonitoring {

bool WriteSDMonCalFile(const std::string& path, const std::vector<TSDMonCal>& records) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "RECREATE", "", 1));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot create the monitoring file " << path << std::endl;
    return false;
  }
  auto* tree = new TTree(kTreeName, "SD monitoring and calibration"); // owned by the file
  TSDMonCal record;
  TSDMonCal* address = &record;
  tree->Branch(kBranchName, &address, 32000, 99);
  for (const TSDMonCal& each : records) {
    record = each;
    tree->Fill();
  }
  const bool written = tree->Write() > 0;
  file->Close();
  if (!written || file->TestBit(TFile::kWriteError)) {
    std::cerr << "cannot write the monitoring file " << path << std::endl;
    return false;
  }
  return true;
}

namespace {

bool ReadRecords(const std::string& path, std::vector<TSDMonCal>& records) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot open the monitoring file " << path << std::endl;
    return false;
  }
  TTree* tree = nullptr;
  file->GetObject(kTreeName, tree);
  if (!tree || !tree->GetBranch(kBranchName)) {
    std::cerr << "the file " << path << " holds no monitoring tree \"" << kTreeName << "\""
              << std::endl;
    return false;
  }
  TSDMonCal* record = nullptr;
  // The record ROOT makes for the branch is ours to delete, also when ROOT throws.
  const std::unique_ptr<TSDMonCal*, void (*)(TSDMonCal**)> owned(&record, [](TSDMonCal** r) {
    delete *r;
    *r = nullptr;
  });
  if (tree->SetBranchAddress(kBranchName, &record) < 0) {
    std::cerr << "the monitoring branch of " << path << " cannot be read" << std::endl;
    return false;
  }
  bool complete = true;
  const Long64_t entries = tree->GetEntries();
  for (Long64_t entry = 0; entry < entries; ++entry) {
    if (tree->GetEntry(entry) <= 0 || !record) {
      std::cerr << "cannot read entry " << entry << " of the monitoring file " << path << std::endl;
      complete = false;
      break;
    }
    records.push_back(*record);
  }
  tree->ResetBranchAddresses();
  return complete;
}

} // namespace

bool ReadSDMonCalFile(const std::string& path, std::vector<TSDMonCal>& records) {
  // A crash inside ROOT's reading names the file in the process's last words.
  ProductIO::ReadingFile guard(path);
  // ROOT throws standard exceptions (std::length_error, std::bad_alloc ...) on some
  // damaged files; the records of a file are taken whole or not at all.
  std::vector<TSDMonCal> read;
  try {
    if (!ReadRecords(path, read)) {
      return false;
    }
  } catch (const std::exception& error) {
    std::cerr << "the monitoring file " << path << " is not a readable ROOT file (" << error.what()
              << ")" << std::endl;
    return false;
  }
  records.insert(records.end(), read.begin(), read.end());
  return true;
}

} // namespace SdMonitoring
