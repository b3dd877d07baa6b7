/*
 * Holds a quality record by value beside a presence flag; Assign copies its argument, while Reset
 * also deletes it.
 */
#include "SdStore/IoSdStation.h"

void IoSdPMQualityHolder::Reset(IoSdPMQuality* quality) {
  // The holder's own record is a member, so it must never reach delete.
  if (quality != &fRecord) {
    Assign(quality);
    delete quality;
  }
}

void IoSdPMQualityHolder::Assign(const IoSdPMQuality* quality) {
  if (quality) {
    fRecord = *quality;
    fPresent = true;
  } else {
    Clear();
  }
}

void IoSdPMQualityHolder::Clear() {
  fPresent = false;
  fRecord.fFullOk = 0;
  fRecord.fAnodeOk = 0;
  fRecord.fNotRaining = 0;
}
