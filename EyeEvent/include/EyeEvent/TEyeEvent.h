// TEyeEvent: one event of a fluorescence eye: its header, the list of pixels
// that took part, their pulse data per mirror, their FADC traces and a totals
// record.  Events are values: copies are independent.
#pragma once

#include "EyeEvent/TEyeEventHeader.h"
#include "EyeEvent/TFADCData.h"
#include "EyeEvent/TMirrorEvent.h"
#include "EyeEvent/TPixelData.h"

#include <TObject.h>

// A count and a total over the event's pulses; added up when pieces of one eye
// event are put together.
struct TEyeTotals {
  Int_t fCount = 0;
  Float_t fTotal = 0;
};

inline bool operator==(const TEyeTotals& a, const TEyeTotals& b) {
  return a.fCount == b.fCount && a.fTotal == b.fTotal;
}
inline bool operator!=(const TEyeTotals& a, const TEyeTotals& b) {
  return !(a == b);
}

class TEyeEvent : public TObject {
public:
  TEyeEvent() = default;
  ~TEyeEvent() override = default;

  TEyeEventHeader* GetEventHeader() { return &fHeader; }
  const TEyeEventHeader* GetEventHeader() const { return &fHeader; }
  TEyePixelList* GetPixelList() { return &fPixelList; }
  const TEyePixelList* GetPixelList() const { return &fPixelList; }
  TEyePixelData* GetPixelData() { return &fPixelData; }
  const TEyePixelData* GetPixelData() const { return &fPixelData; }
  TEyeFADCData* GetFADCData() { return &fFADCData; }
  const TEyeFADCData* GetFADCData() const { return &fFADCData; }
  TEyeTotals* GetTotals() { return &fTotals; }
  const TEyeTotals* GetTotals() const { return &fTotals; }

  // Puts the data of one mirror event into this event.  The mirror is m, the
  // mirror number of the mirror header's identity reduced to 1-6
  // (((n - 1) mod 6) + 1).  Afterwards the header marks m present and holds the
  // mirror's readout items (its GPS time stamp turned back into a Unix second);
  // the pixel data of m are replaced; every pixel of the mirror's list joins the
  // pixel list as (eye, m + 6k, pixel) with this event's eye number and mirror
  // offset k; every non-empty FADC trace of the mirror becomes that pixel's trace.
  // The event keeps its own copy: with adopt false the caller keeps `mirror`,
  // with adopt true this call deletes it.  False (nothing added) when `mirror`
  // is null or its mirror number is 0.
  Bool_t AddMirror(TMirrorEvent* mirror, Bool_t adopt);

  // Empties header, pixels, traces and totals.
  void Clear(Option_t* option = "") override;

  // Equal when header, pixel list, pixel data, traces and totals are equal.
  bool operator==(const TEyeEvent& other) const {
    return fHeader == other.fHeader && fPixelList == other.fPixelList &&
           fPixelData == other.fPixelData && fFADCData == other.fFADCData &&
           fTotals == other.fTotals;
  }
  bool operator!=(const TEyeEvent& other) const { return !(*this == other); }

private:
  void AddMirrorData(const TMirrorEvent& mirror, UInt_t m);

  TEyeEventHeader fHeader;
  TEyePixelList fPixelList;
  TEyePixelData fPixelData;
  TEyeFADCData fFADCData;
  TEyeTotals fTotals;

  ClassDefOverride(TEyeEvent, 1)
};
