/*
 * Gives bounds-checked access to an event's stations, and stores and reloads event vectors as
 * radio files through the RecordFile templates, with one RadioFileIO object per tree entry.
 */
#include "RdEvent/ZIRPevent.h"

#include "RecordFile/RecordTreeFile.h"

#include <utility>

ClassImp(zirprootioadc::ADC);
ClassImp(zirprootiostation::Station);
ClassImp(ZIRPevent);
ClassImp(RadioFileIO);

// Points at the element inside fStations, not at a copy. With 3 stations, indices 0 to 2 give a
// pointer, while -1 and 3 give nullptr.
zirprootiostation::Station* ZIRPevent::getZirpEventStation(int i) {
  if (i < 0 || static_cast<size_t>(i) >= fStations.size()) {
    return nullptr;
  }
  return &fStations[static_cast<size_t>(i)];
}

void ZIRPevent::setZirpEventStationRadioMerging(zirprootiostation::Station station) {
  fStations.push_back(std::move(station));
}

namespace {

// Radio files: tree "ZIRPIOTree", branch "ZIRPIO" of RadioFileIO objects (split
// level 99, default basket size and compression).
RecordFile::RecordTree RadioTree() {
  return {RadioFileIO::kTreeName, "radio events", RadioFileIO::kBranchName,
          "radio file",           "radio tree",   "radio branch"};
}

} // namespace

bool RadioFileIO::WriteRadioFile(const std::string& path, const std::vector<ZIRPevent>& events) {
  // One stored object serves all entries, so the whole event is assigned before each fill.
  return RecordFile::WriteRecordTree<RadioFileIO>(
      path, RadioTree(), events,
      [](RadioFileIO& stored, const ZIRPevent& event) { stored.fEvent = event; });
}

bool RadioFileIO::ReadRadioFile(const std::string& path, std::vector<ZIRPevent>& events) {
  return RecordFile::ReadRecordTree<RadioFileIO>(path, RadioTree(), events,
                                                 [](RadioFileIO& stored) { return stored.fEvent; });
}
