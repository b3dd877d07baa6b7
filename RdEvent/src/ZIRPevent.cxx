#include "RdEvent/ZIRPevent.h"

#include <TFile.h>
#include <TTree.h>

#include <iostream>
#include <memory>

ClassImp(zirprootioadc::ADC);
ClassImp(zirprootiostation::Station);
ClassImp(ZIRPevent);
ClassImp(RadioFileIO);

zirprootiostation::Station* ZIRPevent::getZirpEventStation(int i) {
  if (i < 0 || static_cast<size_t>(i) >= fStations.size()) {
    return nullptr;
  }
  return &fStations[static_cast<size_t>(i)];
}

void ZIRPevent::setZirpEventStationRadioMerging(zirprootiostation::Station station) {
  fStations.push_back(std::move(station));
}

bool RadioFileIO::WriteRadioFile(const std::string& path, const std::vector<ZIRPevent>& events) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "RECREATE"));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot create the radio file " << path << std::endl;
    return false;
  }
  auto* tree = new TTree("ZIRPIOTree", "radio events"); // owned by the file
  RadioFileIO reader;
  RadioFileIO* address = &reader;
  tree->Branch("ZIRPIO", &address);
  for (const ZIRPevent& event : events) {
    reader.fEvent = event;
    tree->Fill();
  }
  const bool written = tree->Write() > 0;
  file->Close();
  if (!written || file->TestBit(TFile::kWriteError)) {
    std::cerr << "cannot write the radio file " << path << std::endl;
    return false;
  }
  return true;
}
