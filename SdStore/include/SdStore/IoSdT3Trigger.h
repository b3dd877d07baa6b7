// IoSdT3Trigger: the SD event store's third-level trigger record, one per
// event (the event's own trigger) and one per constituent trigger of a merged
// event.  Persistent through ROOT (class version 1).
#pragma once

#include "SdStore/EyeNumbers.h"

#include <Rtypes.h>

#include <string>

class IoSdT3Trigger {
public:
  IoSdT3Trigger() = default;
  IoSdT3Trigger(const IoSdT3Trigger&) = default;
  IoSdT3Trigger& operator=(const IoSdT3Trigger&) = default;
  virtual ~IoSdT3Trigger() = default;

  // True when the trigger name says the record comes from, or includes, a
  // fluorescence trigger (SdEye::IsFdTriggerName).
  bool IsFd() const;
  // The eye number of a trigger sent by an eye (SdEye::EyeOfTriggerName), 0
  // otherwise.  Follows the current name, also after a rename.
  unsigned int EyeId() const;

  // Members in streaming order: trigger identifier, identifier of a related
  // trigger, station count, T3 time (GPS second and microsecond), producer
  // text, trigger name and the real value sent with the trigger.
  UInt_t fTrigId = 0;
  UInt_t fRefTrigId = 0;
  UInt_t fNStations = 0;
  UInt_t fSecond = 0;
  UInt_t fMicroSecond = 0;
  std::string fSender;
  std::string fTriggerName;
  Float_t fValue = 0;

  ClassDef(IoSdT3Trigger, 1)
};

// Equal when every persistent member is equal.
inline bool operator==(const IoSdT3Trigger& a, const IoSdT3Trigger& b) {
  return a.fTrigId == b.fTrigId && a.fRefTrigId == b.fRefTrigId && a.fNStations == b.fNStations &&
         a.fSecond == b.fSecond && a.fMicroSecond == b.fMicroSecond && a.fSender == b.fSender &&
         a.fTriggerName == b.fTriggerName && a.fValue == b.fValue;
}
inline bool operator!=(const IoSdT3Trigger& a, const IoSdT3Trigger& b) {
  return !(a == b);
}
