// TEyeEventHeader: what an eye event says about itself without its pixel and
// FADC data: identity (eye, run, event, type, eye T3 number), event and T3 time
// stamps, and the readout of each of the eye's six mirrors.
//
// Eye numbers: Arvel 1, Bruxen 2, Cendra 3, Dolvent 4, Vorn 5.  Time stamps are
// Unix seconds with nanoseconds, kept normalised (FdRoot::TTimeStamp).  Mirror
// items take m = 1...6; for any other m the getters give false or zero and the
// setters do nothing.
//
// Time correction: the two parameters are an offset p1 in nanoseconds and a
// relative clock-rate error p2.  DoTimeCorrection turns a GPS second s and a
// nanosecond count ns into the time s + (ns * (1 + p2) + p1) ns, rounded to the
// nearest nanosecond and normalised (a negative count borrows from the second;
// a time before GPS second 0 gives 0, 0).  With both parameters 0 the time is
// only normalised.
#pragma once

#include "EyeEvent/FdRootTime.h"

#include <TObject.h>

#include <algorithm>
#include <iterator>

class TEyeEventHeader : public TObject {
public:
  static constexpr UInt_t kNMirrors = 6;

  TEyeEventHeader();

  UChar_t GetEyeNo() const { return fEyeNo; }
  void SetEyeNo(UChar_t eye) { fEyeNo = eye; }
  UInt_t GetRunNo() const { return fRunNo; }
  void SetRunNo(UInt_t run) { fRunNo = run; }
  UInt_t GetEventNo() const { return fEventNo; }
  void SetEventNo(UInt_t event) { fEventNo = event; }
  Int_t GetEventType() const { return fEventType; }
  void SetEventType(Int_t type) { fEventType = type; }
  // The eye's T3 number of the event (the number in the SD side's "FD <eye> (nnnn)").
  UShort_t GetT3Number() const { return fT3Number; }
  void SetT3Number(UShort_t t3) { fT3Number = t3; }

  // Event time and T3 time: Unix second and nanoseconds.
  FdRoot::TTimeStamp GetTimeStamp() const { return FdRoot::TTimeStamp(fTimeSec, fTimeNanoSec); }
  void SetTimeStamp(const FdRoot::TTimeStamp& stamp);
  FdRoot::TTimeStamp GetT3TimeStamp() const { return FdRoot::TTimeStamp(fT3Sec, fT3NanoSec); }
  void SetT3TimeStamp(const FdRoot::TTimeStamp& stamp);

  // A 64-bit status word of the whole eye, copied into every mirror header.
  ULong64_t GetEyeStatusWord() const { return fEyeStatusWord; }
  void SetEyeStatusWord(ULong64_t word) { fEyeStatusWord = word; }

  Bool_t IsMirrorDataPresent(UInt_t m) const;
  void SetMirrorDataPresent(UInt_t m, Bool_t present);
  // The mirror's own trigger time: Unix second and nanoseconds.
  FdRoot::TTimeStamp GetRawMirrorTimeStamp(UInt_t m) const;
  void SetRawMirrorTimeStamp(UInt_t m, const FdRoot::TTimeStamp& stamp);
  UChar_t GetTriggerSource(UInt_t m) const;
  void SetTriggerSource(UInt_t m, UChar_t source);
  UInt_t GetTriggerTimeStamp(UInt_t m) const;
  void SetTriggerTimeStamp(UInt_t m, UInt_t stamp);
  ULong64_t GetDeadTimeCounter(UInt_t m) const;
  void SetDeadTimeCounter(UInt_t m, ULong64_t counter);
  ULong64_t GetMirrorDaqDeadTime(UInt_t m) const;
  void SetMirrorDaqDeadTime(UInt_t m, ULong64_t deadTime);
  UInt_t GetMirrorNSkippedTriggers(UInt_t m) const;
  void SetMirrorNSkippedTriggers(UInt_t m, UInt_t skipped);

  void GetTimeCorrectionParameters(Float_t* p1, Float_t* p2) const;
  void SetTimeCorrectionParameters(Float_t p1, Float_t p2);
  void DoTimeCorrection(UInt_t gpsSecond, Int_t nanoseconds, UInt_t& correctedSecond,
                        UInt_t& correctedNanoseconds) const;

  void Clear(Option_t* option = "") override;

  // Equal when every persistent member is equal (the TObject part, which holds no
  // event data, is not compared).
  bool operator==(const TEyeEventHeader& other) const {
    const auto same = [](const auto& a, const auto& b) {
      return std::equal(std::begin(a), std::end(a), std::begin(b));
    };
    return fEyeNo == other.fEyeNo && fRunNo == other.fRunNo && fEventNo == other.fEventNo &&
           fEventType == other.fEventType && fT3Number == other.fT3Number &&
           fTimeSec == other.fTimeSec && fTimeNanoSec == other.fTimeNanoSec &&
           fT3Sec == other.fT3Sec && fT3NanoSec == other.fT3NanoSec &&
           fEyeStatusWord == other.fEyeStatusWord && same(fMirrorPresent, other.fMirrorPresent) &&
           same(fMirrorSec, other.fMirrorSec) && same(fMirrorNanoSec, other.fMirrorNanoSec) &&
           same(fTriggerSource, other.fTriggerSource) &&
           same(fTriggerTimeStamp, other.fTriggerTimeStamp) &&
           same(fDeadTimeCounter, other.fDeadTimeCounter) &&
           same(fDaqDeadTime, other.fDaqDeadTime) &&
           same(fNSkippedTriggers, other.fNSkippedTriggers) &&
           fTimeCorrectionOffset == other.fTimeCorrectionOffset &&
           fTimeCorrectionRate == other.fTimeCorrectionRate;
  }
  bool operator!=(const TEyeEventHeader& other) const { return !(*this == other); }

private:
  static bool IsMirror(UInt_t m) { return m >= 1 && m <= kNMirrors; }

  UChar_t fEyeNo;
  UInt_t fRunNo;
  UInt_t fEventNo;
  Int_t fEventType;
  UShort_t fT3Number;
  Int_t fTimeSec;
  Int_t fTimeNanoSec;
  Int_t fT3Sec;
  Int_t fT3NanoSec;
  ULong64_t fEyeStatusWord;
  Bool_t fMirrorPresent[kNMirrors];
  Int_t fMirrorSec[kNMirrors];
  Int_t fMirrorNanoSec[kNMirrors];
  UChar_t fTriggerSource[kNMirrors];
  UInt_t fTriggerTimeStamp[kNMirrors];
  ULong64_t fDeadTimeCounter[kNMirrors];
  ULong64_t fDaqDeadTime[kNMirrors];
  UInt_t fNSkippedTriggers[kNMirrors];
  Float_t fTimeCorrectionOffset;
  Float_t fTimeCorrectionRate;

  ClassDefOverride(TEyeEventHeader, 1)
};
