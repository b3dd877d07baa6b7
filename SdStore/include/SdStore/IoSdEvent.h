// IoSdEvent: one SD event of the store: its own trigger record, its stations,
// its calendar time and label, and, for merged events, the constituent
// triggers and the identifiers of the events merged into it.
// Persistent through ROOT (class version 1).
#pragma once

#include "SdStore/IoSdStation.h"
#include "SdStore/IoSdT3Trigger.h"

#include <Rtypes.h>

#include <algorithm>
#include <string>
#include <vector>

// The weather block of an event: six arrays indexed by weather station (0-5).
// In order: value 7, value 1 and value 2 at the event time, then the daily
// means of value 7, value 1 and value 2.
class IoSdMeteo {
public:
  static constexpr int kWeatherStations = 6;

  IoSdMeteo() = default;
  virtual ~IoSdMeteo() = default;

  // Array number k = 1...6 of the order above; nullptr for any other k.
  Float_t* Array(int k);

  Float_t fValue7[kWeatherStations] = {};
  Float_t fValue1[kWeatherStations] = {};
  Float_t fValue2[kWeatherStations] = {};
  Float_t fMeanValue7[kWeatherStations] = {};
  Float_t fMeanValue1[kWeatherStations] = {};
  Float_t fMeanValue2[kWeatherStations] = {};

  ClassDef(IoSdMeteo, 1)
};

inline bool operator==(const IoSdMeteo& a, const IoSdMeteo& b) {
  const auto same = [](const Float_t* x, const Float_t* y) {
    return std::equal(x, x + IoSdMeteo::kWeatherStations, y);
  };
  return same(a.fValue7, b.fValue7) && same(a.fValue1, b.fValue1) && same(a.fValue2, b.fValue2) &&
         same(a.fMeanValue7, b.fMeanValue7) && same(a.fMeanValue1, b.fMeanValue1) &&
         same(a.fMeanValue2, b.fMeanValue2);
}
inline bool operator!=(const IoSdMeteo& a, const IoSdMeteo& b) {
  return !(a == b);
}

class IoSdEvent {
public:
  // An empty event (fEventId 0).
  IoSdEvent() = default;
  // Reads event `index` of the store's current input (IoSd::CurrentInput):
  // the last store opened for reading that is still open.  `opt` is "".  On
  // any failure (no input, index out of range, unreadable entry) a message
  // naming the file goes to standard error and the event stays empty.
  IoSdEvent(int index, const char* opt);
  IoSdEvent(const IoSdEvent&) = default;
  IoSdEvent& operator=(const IoSdEvent&) = default;
  virtual ~IoSdEvent() = default;

  // Members in streaming order.  fEventId 0 marks an empty event; fNOkStations
  // counts the stations with fError 0; fTrigger is the event's own T3 record;
  // fMeteo with fWeatherFilled and the per-station quality records with
  // fPMQualityFilled are the auxiliary data attached after merging; fUtcTime
  // is in seconds since 1970-01-01 00:00:00 UTC; fTriggers holds the
  // constituent triggers and fMergedIds the identifiers of the second and
  // later events merged into this one.
  UInt_t fEventId = 0;
  Int_t fNOkStations = 0;
  IoSdT3Trigger fTrigger;
  IoSdMeteo fMeteo;
  Bool_t fWeatherFilled = false;
  Bool_t fPMQualityFilled = false;
  std::vector<IoSdStation> fStations;
  Long64_t fUtcTime = 0;
  std::string fLabel;
  std::vector<IoSdT3Trigger> fTriggers;
  std::vector<UInt_t> fMergedIds;

  ClassDef(IoSdEvent, 1)
};

// Equal when every persistent member is equal.
inline bool operator==(const IoSdEvent& a, const IoSdEvent& b) {
  return a.fEventId == b.fEventId && a.fNOkStations == b.fNOkStations && a.fTrigger == b.fTrigger &&
         a.fMeteo == b.fMeteo && a.fWeatherFilled == b.fWeatherFilled &&
         a.fPMQualityFilled == b.fPMQualityFilled && a.fStations == b.fStations &&
         a.fUtcTime == b.fUtcTime && a.fLabel == b.fLabel && a.fTriggers == b.fTriggers &&
         a.fMergedIds == b.fMergedIds;
}
inline bool operator!=(const IoSdEvent& a, const IoSdEvent& b) {
  return !(a == b);
}
