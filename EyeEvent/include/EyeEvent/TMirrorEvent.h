// TMirrorEvent: the event of one mirror of an eye, stand-alone (header, pixel
// list, pixel data and FADC traces), as built to move one mirror's data from one
// eye event into another (TEyeEvent::AddMirror).
#pragma once

#include "EyeEvent/FdUtil.h"
#include "EyeEvent/TFADCData.h"
#include "EyeEvent/TPixelData.h"

#include <TObject.h>

// The readout items of one mirror.  The time stamp is a GPS second with its
// nanoseconds; the mirror identity is an FdUtil::Fd (eye and mirror number).
class TMirrorEventHeader : public TObject {
public:
  // The plain-number members below have no default initialisers, so the constructor has to set
  // each of them; a member added there without a value here starts out indeterminate.
  TMirrorEventHeader();

  UInt_t GetRunNo() const { return fRunNo; }
  void SetRunNo(UInt_t run) { fRunNo = run; }
  UInt_t GetEventNo() const { return fEventNo; }
  void SetEventNo(UInt_t event) { fEventNo = event; }
  // There is no setter for the identity: callers change it in place through this reference.
  // TEyeEvent::AddMirror takes the mirror number from it and refuses the event when that number is
  // 0.
  FdUtil::Fd& GetMirrorId() { return fMirrorId; }
  const FdUtil::Fd& GetMirrorId() const { return fMirrorId; }
  UInt_t GetTimeStampSec() const { return fTimeSec; }
  Int_t GetTimeStampNanoSec() const { return fTimeNanoSec; }
  // The second counts on the GPS scale, not the Unix one; TEyeEvent::AddMirrorData converts it
  // when it fills the raw mirror time stamp of the eye header.
  void SetTimeStamp(UInt_t gpsSecond, Int_t nanoseconds);
  // A 32-bit readout setting of the mirror.
  UInt_t GetReadoutWord() const { return fReadoutWord; }
  void SetReadoutWord(UInt_t word) { fReadoutWord = word; }
  void GetTimeCorrectionParameters(Float_t* p1, Float_t* p2) const;
  void SetTimeCorrectionParameters(Float_t p1, Float_t p2);
  UChar_t GetTriggerSource() const { return fTriggerSource; }
  void SetTriggerSource(UChar_t source) { fTriggerSource = source; }
  UInt_t GetTriggerTimeStamp() const { return fTriggerTimeStamp; }
  void SetTriggerTimeStamp(UInt_t stamp) { fTriggerTimeStamp = stamp; }
  ULong64_t GetDeadTimeCounter() const { return fDeadTimeCounter; }
  void SetDeadTimeCounter(ULong64_t counter) { fDeadTimeCounter = counter; }
  // The eye's 64-bit status word (TEyeEventHeader::GetEyeStatusWord).
  ULong64_t GetEyeStatusWord() const { return fEyeStatusWord; }
  void SetEyeStatusWord(ULong64_t word) { fEyeStatusWord = word; }
  UShort_t GetT3Number() const { return fT3Number; }
  void SetT3Number(UShort_t t3) { fT3Number = t3; }
  ULong64_t GetDaqDeadTime() const { return fDaqDeadTime; }
  void SetDaqDeadTime(ULong64_t deadTime) { fDaqDeadTime = deadTime; }
  UInt_t GetNSkippedTriggers() const { return fNSkippedTriggers; }
  void SetNSkippedTriggers(UInt_t skipped) { fNSkippedTriggers = skipped; }

  void Clear(Option_t* option = "") override;

  // Equal when every persistent member is equal.
  bool operator==(const TMirrorEventHeader& other) const {
    // The two time corrections are compared exactly, without a tolerance, so a NaN in either makes
    // a header unequal even to itself. A new persistent member needs its own term here, or headers
    // differing only in it compare equal.
    return fRunNo == other.fRunNo && fEventNo == other.fEventNo && fMirrorId == other.fMirrorId &&
           fTimeSec == other.fTimeSec && fTimeNanoSec == other.fTimeNanoSec &&
           fReadoutWord == other.fReadoutWord &&
           fTimeCorrectionOffset == other.fTimeCorrectionOffset &&
           fTimeCorrectionRate == other.fTimeCorrectionRate &&
           fTriggerSource == other.fTriggerSource && fTriggerTimeStamp == other.fTriggerTimeStamp &&
           fDeadTimeCounter == other.fDeadTimeCounter && fEyeStatusWord == other.fEyeStatusWord &&
           fT3Number == other.fT3Number && fDaqDeadTime == other.fDaqDeadTime &&
           fNSkippedTriggers == other.fNSkippedTriggers;
  }
  bool operator!=(const TMirrorEventHeader& other) const { return !(*this == other); }

private:
  UInt_t fRunNo;
  UInt_t fEventNo;
  // When the event is merged into an eye event, only the mirror number of this identity counts;
  // the eye number is taken from the header of the receiving eye.
  FdUtil::Fd fMirrorId;
  UInt_t fTimeSec;
  Int_t fTimeNanoSec;
  UInt_t fReadoutWord;
  Float_t fTimeCorrectionOffset;
  Float_t fTimeCorrectionRate;
  UChar_t fTriggerSource;
  UInt_t fTriggerTimeStamp;
  ULong64_t fDeadTimeCounter;
  ULong64_t fEyeStatusWord;
  UShort_t fT3Number;
  ULong64_t fDaqDeadTime;
  UInt_t fNSkippedTriggers;

  // Raise this version number when the persistent members change: ROOT uses it to tell the layouts
  // apart when it reads older files.
  ClassDefOverride(TMirrorEventHeader, 1)
};

class TMirrorEvent : public TObject {
public:
  TMirrorEvent() = default;

  // The parts are held by value, so these accessors never return nullptr; the pointers belong to
  // the event, must not be deleted and are valid only as long as it lives.
  TMirrorEventHeader* GetMirrorEventHeader() { return &fHeader; }
  const TMirrorEventHeader* GetMirrorEventHeader() const { return &fHeader; }
  TMirrorPixelList* GetPixelList() { return &fPixelList; }
  const TMirrorPixelList* GetPixelList() const { return &fPixelList; }
  TMirrorPixelData* GetPixelData() { return &fPixelData; }
  const TMirrorPixelData* GetPixelData() const { return &fPixelData; }
  TMirrorFADCData* GetFADCData() { return &fFADCData; }
  const TMirrorFADCData* GetFADCData() const { return &fFADCData; }

  // Empties header, pixels and traces.
  void Clear(Option_t* option = "") override;

  // The order of entries matters: two events listing the same pixels in a different order are not
  // equal.
  bool operator==(const TMirrorEvent& other) const {
    return fHeader == other.fHeader && fPixelList == other.fPixelList &&
           fPixelData == other.fPixelData && fFADCData == other.fFADCData;
  }
  bool operator!=(const TMirrorEvent& other) const { return !(*this == other); }

private:
  TMirrorEventHeader fHeader;
  // List, pixel data and traces are filled separately and nothing here keeps them in step. A pixel
  // present only in the pixel data does not enter the eye's pixel list on a merge, because that
  // list is built from this one alone.
  TMirrorPixelList fPixelList;
  TMirrorPixelData fPixelData;
  TMirrorFADCData fFADCData;

  ClassDefOverride(TMirrorEvent, 1)
};
