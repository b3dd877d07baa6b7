// IoSdStation: one surface station taking part in an SD event, with its
// second-level trigger record and the auxiliary flags attached after merging.
// Persistent through ROOT (class version 1 for each class here).
#pragma once

#include <Rtypes.h>

// The station's T2 trigger record: its time offset (microseconds) and window.
class IoSdT2Trigger {
public:
  IoSdT2Trigger() = default;
  IoSdT2Trigger(int offsetValue, int windowValue) : fOffset(offsetValue), fWindow(windowValue) {}
  virtual ~IoSdT2Trigger() = default;

  int offset() const { return fOffset; }
  int window() const { return fWindow; }

  Int_t fOffset = 0;
  Int_t fWindow = 0;

  ClassDef(IoSdT2Trigger, 1)
};

inline bool operator==(const IoSdT2Trigger& a, const IoSdT2Trigger& b) {
  return a.fOffset == b.fOffset && a.fWindow == b.fWindow;
}
inline bool operator!=(const IoSdT2Trigger& a, const IoSdT2Trigger& b) {
  return !(a == b);
}

// The quality of a station's three PMTs: bit 0, 1, 2 of each mask stand for
// PMT 1, 2, 3; a set bit means the full signal is sound (fFullOk), the anode
// channel is sound (fAnodeOk), the PMT is not raining (fNotRaining).
class IoSdPMQuality {
public:
  IoSdPMQuality() = default;
  virtual ~IoSdPMQuality() = default;

  UInt_t fFullOk = 7;
  UInt_t fAnodeOk = 7;
  UInt_t fNotRaining = 7;

  ClassDef(IoSdPMQuality, 1)
};

inline bool operator==(const IoSdPMQuality& a, const IoSdPMQuality& b) {
  return a.fFullOk == b.fFullOk && a.fAnodeOk == b.fAnodeOk && a.fNotRaining == b.fNotRaining;
}
inline bool operator!=(const IoSdPMQuality& a, const IoSdPMQuality& b) {
  return !(a == b);
}

class IoSdStation {
public:
  IoSdStation() = default;
  IoSdStation(const IoSdStation& other);
  IoSdStation& operator=(const IoSdStation& other);
  virtual ~IoSdStation();

  // Hands a quality record to the station, which owns it from then on; a
  // record held before is released.
  void SetPMQuality(IoSdPMQuality* quality);

  // Members in streaming order.  fError is the status word (0 = usable);
  // fTankAlive and fTankAlive120 are 1 when the station was alive at the
  // event's second by the two tank-life files, else 0; fPMQuality is the
  // station's own quality record (none until one is attached); fT2 is its T2
  // trigger record.  Copies of a station are independent (deep copies).
  UInt_t fError = 0;
  UInt_t fStationId = 0;
  Int_t fTankAlive = 0;
  Int_t fTankAlive120 = 0;
  IoSdPMQuality* fPMQuality = nullptr;
  IoSdT2Trigger fT2;

  ClassDef(IoSdStation, 1)
};

// Equal when every persistent member is equal; the quality records are compared
// by value (both absent, or both present and equal).
inline bool operator==(const IoSdStation& a, const IoSdStation& b) {
  const bool sameQuality =
      a.fPMQuality && b.fPMQuality ? *a.fPMQuality == *b.fPMQuality : a.fPMQuality == b.fPMQuality;
  return a.fError == b.fError && a.fStationId == b.fStationId && a.fTankAlive == b.fTankAlive &&
         a.fTankAlive120 == b.fTankAlive120 && sameQuality && a.fT2 == b.fT2;
}
inline bool operator!=(const IoSdStation& a, const IoSdStation& b) {
  return !(a == b);
}
