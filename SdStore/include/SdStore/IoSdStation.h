// IoSdStation: one surface station taking part in an SD event, with its
// second-level trigger record and the auxiliary flags attached after merging.
// Persistent through ROOT (class version 2 for IoSdStation, 1 for the others).
#pragma once

#include <Rtypes.h>

#include <cstddef>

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

// A station's quality record as the station holds it: by value, a presence flag
// and the record, so that the split SD tree stores it as plain numbers
// (fStations.fPMQuality.fPresent, fStations.fPMQuality.fRecord.fFullOk,
// .fAnodeOk, .fNotRaining) that any ROOT reader reads without our classes.  What
// is stored is what the code sees: no writer can store anything else.  In code
// it behaves as the owning pointer of class version 1: null when the station has
// no record, `->` and `*` reach the record, it converts to IoSdPMQuality*, copies
// are independent.  A holder without a record (fPresent 0) keeps its masks 0
// when it drops one (Clear, Reset(nullptr)).
class IoSdPMQualityHolder {
public:
  IoSdPMQualityHolder() { Clear(); }
  virtual ~IoSdPMQualityHolder() = default;

  // Takes a record: its values are copied in and the object handed over is
  // deleted (reach the held record through the holder from then on); nullptr
  // drops the record held.  Handing the holder its own record keeps it.
  void Reset(IoSdPMQuality* quality);
  // Holds a copy of the record given (none for nullptr).
  void Assign(const IoSdPMQuality* quality);

  IoSdPMQuality* get() { return fPresent ? &fRecord : nullptr; }
  const IoSdPMQuality* get() const { return fPresent ? &fRecord : nullptr; }
  operator IoSdPMQuality*() { return get(); }
  operator const IoSdPMQuality*() const { return get(); }
  IoSdPMQuality* operator->() { return get(); }
  const IoSdPMQuality* operator->() const { return get(); }
  IoSdPMQuality& operator*() { return *get(); }
  const IoSdPMQuality& operator*() const { return *get(); }
  explicit operator bool() const { return fPresent; }

  // Drops the record: no record, masks 0.
  void Clear();

  Bool_t fPresent = false;
  IoSdPMQuality fRecord;

  ClassDef(IoSdPMQualityHolder, 1)
};

// As pointers compare: two holders are the same only when they are one object
// (IoSdStation's operator== compares the records by value).
inline bool operator==(const IoSdPMQualityHolder& a, const IoSdPMQualityHolder& b) {
  return a.get() == b.get();
}
inline bool operator!=(const IoSdPMQualityHolder& a, const IoSdPMQualityHolder& b) {
  return !(a == b);
}
inline bool operator==(const IoSdPMQualityHolder& a, std::nullptr_t) {
  return !a.fPresent;
}
inline bool operator==(std::nullptr_t, const IoSdPMQualityHolder& a) {
  return !a.fPresent;
}
inline bool operator!=(const IoSdPMQualityHolder& a, std::nullptr_t) {
  return a.fPresent;
}
inline bool operator!=(std::nullptr_t, const IoSdPMQualityHolder& a) {
  return a.fPresent;
}
inline bool operator==(const IoSdPMQualityHolder& a, const IoSdPMQuality* b) {
  return a.get() == b;
}
inline bool operator!=(const IoSdPMQualityHolder& a, const IoSdPMQuality* b) {
  return a.get() != b;
}

class IoSdStation {
public:
  // Hands a quality record to the station (see IoSdPMQualityHolder::Reset);
  // nullptr removes the station's record.
  void SetPMQuality(IoSdPMQuality* quality) { fPMQuality.Reset(quality); }

  IoSdStation() = default;
  IoSdStation(const IoSdStation&) = default;
  IoSdStation& operator=(const IoSdStation&) = default;
  virtual ~IoSdStation() = default;

  // Members in streaming order.  fError is the status word (0 = usable);
  // fTankAlive and fTankAlive120 are 1 when the station was alive at the
  // event's second by the two tank-life files, else 0; fPMQuality is the
  // station's own quality record (none until one is attached; class version 1
  // held it through a pointer, read into the holder by a read rule); fT2 is
  // its T2 trigger record.  Copies of a station are independent.
  UInt_t fError = 0;
  UInt_t fStationId = 0;
  Int_t fTankAlive = 0;
  Int_t fTankAlive120 = 0;
  IoSdPMQualityHolder fPMQuality;
  IoSdT2Trigger fT2;

  ClassDef(IoSdStation, 2)
};

// Equal when every persistent member is equal; the quality records are compared
// by value (both absent, or both present and equal).
inline bool operator==(const IoSdStation& a, const IoSdStation& b) {
  const bool sameQuality = a.fPMQuality && b.fPMQuality
                               ? *a.fPMQuality == *b.fPMQuality
                               : a.fPMQuality.fPresent == b.fPMQuality.fPresent;
  return a.fError == b.fError && a.fStationId == b.fStationId && a.fTankAlive == b.fTankAlive &&
         a.fTankAlive120 == b.fTankAlive120 && sameQuality && a.fT2 == b.fT2;
}
inline bool operator!=(const IoSdStation& a, const IoSdStation& b) {
  return !(a == b);
}
