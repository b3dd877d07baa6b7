// ObrixEvent: one combined event of the observatory: an optional SD part (an
// event of the SD store), the eye events that belong to it, in order, and an
// optional radio part (a radio event of the radio array).
//
// Class version 2 added the radio part; events stored with version 1 read back
// without one.
#pragma once

#include "EyeEvent/TEyeEvent.h"
#include "RdEvent/ZIRPevent.h"
#include "SdStore/IoSdEvent.h"

#include <TObject.h>

#include <vector>

class ObrixEvent : public TObject {
public:
  ObrixEvent() = default;

  // True when the event has an SD part.
  Bool_t HasSd() const { return fHasSd; }
  // The SD part; without one, an empty SD event (fEventId 0).
  IoSdEvent& Sd() { return fSd; }
  const IoSdEvent& Sd() const { return fSd; }
  // Gives the event (a copy of) `sd` as its SD part.
  void SetSd(const IoSdEvent& sd);
  // Removes the SD part.
  void RemoveSd();

  // The eye events, held by value in acquisition order; callers read, iterate
  // and erase them in place.
  std::vector<TEyeEvent>& Eyes() { return fEyes; }
  const std::vector<TEyeEvent>& Eyes() const { return fEyes; }
  void AddEye(const TEyeEvent& eye) { fEyes.push_back(eye); }
  UInt_t GetNEyes() const { return static_cast<UInt_t>(fEyes.size()); }

  // True when the event has a radio part.
  Bool_t HasRd() const { return fHasRd; }
  // The radio part; without one, an empty radio event.
  ZIRPevent& Rd() { return fRd; }
  const ZIRPevent& Rd() const { return fRd; }
  // Gives the event (a copy of) `rd` as its radio part.
  void SetRd(const ZIRPevent& rd);
  // Removes the radio part.
  void RemoveRd();

  // Removes the SD part, every eye event and the radio part.
  void Clear(Option_t* option = "") override;

  // Equal when every persistent member is equal (an absent part is an empty one).
  bool operator==(const ObrixEvent& other) const {
    return fHasSd == other.fHasSd && fSd == other.fSd && fEyes == other.fEyes &&
           fHasRd == other.fHasRd && fRd == other.fRd;
  }
  bool operator!=(const ObrixEvent& other) const { return !(*this == other); }

private:
  Bool_t fHasSd = false;
  IoSdEvent fSd;
  std::vector<TEyeEvent> fEyes;
  Bool_t fHasRd = false;
  ZIRPevent fRd;

  ClassDefOverride(ObrixEvent, 2)
};
