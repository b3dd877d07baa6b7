/*
 * Keeps the identifiers, time stamps and per-mirror readout values of one event. Callers number
 * mirrors from 1: the accessors pass the number through IsMirror and then use slot m - 1. For a
 * rejected number the setters do nothing and the getters return false, zero or a default time
 * stamp. The time correction parameters are only stored here; DoTimeCorrection applies them to the
 * values it is given, and the stamps held in the header stay as they were set.
 */
#include "EyeEvent/TEyeEventHeader.h"

#include <cmath>
#include <cstdint>

TEyeEventHeader::TEyeEventHeader() {
  Clear();
}

// The constructor relies on this for its starting values, so a field added to the class has to be
// reset here too. The option is ignored.
void TEyeEventHeader::Clear(Option_t*) {
  fEyeNo = 0;
  fRunNo = 0;
  fEventNo = 0;
  fEventType = 0;
  fT3Number = 0;
  fTimeSec = fTimeNanoSec = 0;
  fT3Sec = fT3NanoSec = 0;
  fEyeStatusWord = 0;
  for (UInt_t i = 0; i < kNMirrors; ++i) {
    fMirrorPresent[i] = false;
    fMirrorSec[i] = fMirrorNanoSec[i] = 0;
    fTriggerSource[i] = 0;
    fTriggerTimeStamp[i] = 0;
    fDeadTimeCounter[i] = 0;
    fDaqDeadTime[i] = 0;
    fNSkippedTriggers[i] = 0;
  }
  fTimeCorrectionOffset = 0;
  fTimeCorrectionRate = 0;
}

void TEyeEventHeader::SetTimeStamp(const FdRoot::TTimeStamp& stamp) {
  fTimeSec = stamp.GetSec();
  fTimeNanoSec = stamp.GetNanoSec();
}

void TEyeEventHeader::SetT3TimeStamp(const FdRoot::TTimeStamp& stamp) {
  fT3Sec = stamp.GetSec();
  fT3NanoSec = stamp.GetNanoSec();
}

// IsMirror is tested first because m is unsigned: for m = 0 the index m - 1 would wrap to a huge
// value.
Bool_t TEyeEventHeader::IsMirrorDataPresent(UInt_t m) const {
  return IsMirror(m) && fMirrorPresent[m - 1];
}

void TEyeEventHeader::SetMirrorDataPresent(UInt_t m, Bool_t present) {
  if (IsMirror(m)) {
    fMirrorPresent[m - 1] = present;
  }
}

FdRoot::TTimeStamp TEyeEventHeader::GetRawMirrorTimeStamp(UInt_t m) const {
  if (!IsMirror(m)) {
    return FdRoot::TTimeStamp();
  }
  return FdRoot::TTimeStamp(fMirrorSec[m - 1], fMirrorNanoSec[m - 1]);
}

// Leaves the presence flag alone; SetMirrorDataPresent has to be called separately.
void TEyeEventHeader::SetRawMirrorTimeStamp(UInt_t m, const FdRoot::TTimeStamp& stamp) {
  if (IsMirror(m)) {
    fMirrorSec[m - 1] = stamp.GetSec();
    fMirrorNanoSec[m - 1] = stamp.GetNanoSec();
  }
}

// Zero is also the value after Clear, so it does not tell a rejected mirror number from an unset
// source.
UChar_t TEyeEventHeader::GetTriggerSource(UInt_t m) const {
  return IsMirror(m) ? fTriggerSource[m - 1] : 0;
}

void TEyeEventHeader::SetTriggerSource(UInt_t m, UChar_t source) {
  if (IsMirror(m)) {
    fTriggerSource[m - 1] = source;
  }
}

UInt_t TEyeEventHeader::GetTriggerTimeStamp(UInt_t m) const {
  return IsMirror(m) ? fTriggerTimeStamp[m - 1] : 0;
}

void TEyeEventHeader::SetTriggerTimeStamp(UInt_t m, UInt_t stamp) {
  if (IsMirror(m)) {
    fTriggerTimeStamp[m - 1] = stamp;
  }
}

ULong64_t TEyeEventHeader::GetDeadTimeCounter(UInt_t m) const {
  return IsMirror(m) ? fDeadTimeCounter[m - 1] : 0;
}

void TEyeEventHeader::SetDeadTimeCounter(UInt_t m, ULong64_t counter) {
  if (IsMirror(m)) {
    fDeadTimeCounter[m - 1] = counter;
  }
}

ULong64_t TEyeEventHeader::GetMirrorDaqDeadTime(UInt_t m) const {
  return IsMirror(m) ? fDaqDeadTime[m - 1] : 0;
}

void TEyeEventHeader::SetMirrorDaqDeadTime(UInt_t m, ULong64_t deadTime) {
  if (IsMirror(m)) {
    fDaqDeadTime[m - 1] = deadTime;
  }
}

UInt_t TEyeEventHeader::GetMirrorNSkippedTriggers(UInt_t m) const {
  return IsMirror(m) ? fNSkippedTriggers[m - 1] : 0;
}

void TEyeEventHeader::SetMirrorNSkippedTriggers(UInt_t m, UInt_t skipped) {
  if (IsMirror(m)) {
    fNSkippedTriggers[m - 1] = skipped;
  }
}

// Either pointer may be null when the caller wants just one of the values.
void TEyeEventHeader::GetTimeCorrectionParameters(Float_t* p1, Float_t* p2) const {
  if (p1) {
    *p1 = fTimeCorrectionOffset;
  }
  if (p2) {
    *p2 = fTimeCorrectionRate;
  }
}

void TEyeEventHeader::SetTimeCorrectionParameters(Float_t p1, Float_t p2) {
  fTimeCorrectionOffset = p1;
  fTimeCorrectionRate = p2;
}

// Scales the nanoseconds by 1 + rate, adds the offset and carries into the seconds. With rate 0
// and offset -500, second 10 and 200 ns give -300 ns, so the total is 9999999700 ns and the result
// is second 9, 999999700 ns.
void TEyeEventHeader::DoTimeCorrection(UInt_t gpsSecond, Int_t nanoseconds, UInt_t& correctedSecond,
                                       UInt_t& correctedNanoseconds) const {
  constexpr int64_t kNanoPerSecond = 1000000000;
  const double corrected =
      static_cast<double>(nanoseconds) * (1.0 + static_cast<double>(fTimeCorrectionRate)) +
      static_cast<double>(fTimeCorrectionOffset);
  // Only the nanosecond part goes through double; whole GPS times in nanoseconds exceed the 2^53
  // up to which double holds every integer. The largest 32-bit second is about 4.3e18 ns, which
  // fits in int64_t.
  const int64_t total = static_cast<int64_t>(gpsSecond) * kNanoPerSecond + std::llround(corrected);
  // A time before second 0 is clamped to zero, since the unsigned outputs cannot hold a negative
  // quotient or remainder.
  if (total < 0) {
    correctedSecond = 0;
    correctedNanoseconds = 0;
    return;
  }
  correctedSecond = static_cast<UInt_t>(total / kNanoPerSecond);
  correctedNanoseconds = static_cast<UInt_t>(total % kNanoPerSecond);
}
