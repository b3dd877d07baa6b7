#include "SdStore/IoSdStation.h"

namespace {

IoSdPMQuality* CopyOf(const IoSdPMQuality* quality) {
  return quality ? new IoSdPMQuality(*quality) : nullptr;
}

} // namespace

IoSdStation::IoSdStation(const IoSdStation& other)
    : fError(other.fError), fStationId(other.fStationId), fTankAlive(other.fTankAlive),
      fTankAlive120(other.fTankAlive120), fPMQuality(CopyOf(other.fPMQuality)), fT2(other.fT2) {}

IoSdStation& IoSdStation::operator=(const IoSdStation& other) {
  if (this != &other) {
    fError = other.fError;
    fStationId = other.fStationId;
    fTankAlive = other.fTankAlive;
    fTankAlive120 = other.fTankAlive120;
    SetPMQuality(CopyOf(other.fPMQuality));
    fT2 = other.fT2;
  }
  return *this;
}

IoSdStation::~IoSdStation() {
  delete fPMQuality;
}

void IoSdStation::SetPMQuality(IoSdPMQuality* quality) {
  if (quality != fPMQuality) {
    delete fPMQuality;
    fPMQuality = quality;
  }
}
