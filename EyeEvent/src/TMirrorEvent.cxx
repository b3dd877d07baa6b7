/*
 * Resets and fills the header of a single mirror's event, and clears the whole event by passing
 * the call on to its header, pixel list, pixel data and FADC data.
 */
#include "EyeEvent/TMirrorEvent.h"

TMirrorEventHeader::TMirrorEventHeader() {
  Clear();
}

void TMirrorEventHeader::Clear(Option_t*) {
  fRunNo = 0;
  fEventNo = 0;
  fMirrorId = FdUtil::Fd();
  fTimeSec = 0;
  fTimeNanoSec = 0;
  fReadoutWord = 0;
  fTimeCorrectionOffset = 0;
  fTimeCorrectionRate = 0;
  fTriggerSource = 0;
  fTriggerTimeStamp = 0;
  fDeadTimeCounter = 0;
  fEyeStatusWord = 0;
  fT3Number = 0;
  fDaqDeadTime = 0;
  fNSkippedTriggers = 0;
}

// The nanoseconds are signed and stored as given, with no carry into the second.
void TMirrorEventHeader::SetTimeStamp(UInt_t gpsSecond, Int_t nanoseconds) {
  fTimeSec = gpsSecond;
  fTimeNanoSec = nanoseconds;
}

void TMirrorEventHeader::GetTimeCorrectionParameters(Float_t* p1, Float_t* p2) const {
  if (p1) {
    *p1 = fTimeCorrectionOffset;
  }
  if (p2) {
    *p2 = fTimeCorrectionRate;
  }
}

void TMirrorEventHeader::SetTimeCorrectionParameters(Float_t p1, Float_t p2) {
  fTimeCorrectionOffset = p1;
  fTimeCorrectionRate = p2;
}

// A data member added to the event needs its own call here, or its old contents carry over when
// the object is reused.
void TMirrorEvent::Clear(Option_t* option) {
  fHeader.Clear(option);
  fPixelList.Clear(option);
  fPixelData.Clear(option);
  fFADCData.Clear(option);
}
