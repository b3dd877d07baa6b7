/*
 * Merges stand-alone mirror events into an eye event: AddMirror checks the event and finds the
 * mirror's place in the eye, then AddMirrorData copies header items, pixel data, pixel list and
 * traces there.
 */
#include "EyeEvent/TEyeEvent.h"

#include <memory>

Bool_t TEyeEvent::AddMirror(TMirrorEvent* mirror, Bool_t adopt) {
  // Takes ownership before the checks, so an adopted event is deleted on the early returns too.
  std::unique_ptr<TMirrorEvent> owned(adopt ? mirror : nullptr);
  if (!mirror) {
    return false;
  }
  const UInt_t n = mirror->GetMirrorEventHeader()->GetMirrorId().GetMirrorNo();
  if (n == 0) {
    return false;
  }
  // Folds eye-wide numbering onto mirrors 1-6: 7 becomes 1 and 12 becomes 6.
  AddMirrorData(*mirror, (n - 1) % TEyeEventHeader::kNMirrors + 1);
  return true;
}

void TEyeEvent::AddMirrorData(const TMirrorEvent& mirror, UInt_t m) {
  const TMirrorEventHeader& source = *mirror.GetMirrorEventHeader();
  fHeader.SetMirrorDataPresent(m, true);
  const UInt_t unixSecond = FdUtil::TimeConvert::GetUnixTimeFromGPSTime(source.GetTimeStampSec());
  fHeader.SetRawMirrorTimeStamp(
      m, FdRoot::TTimeStamp(static_cast<Int_t>(unixSecond), source.GetTimeStampNanoSec()));
  fHeader.SetTriggerSource(m, source.GetTriggerSource());
  fHeader.SetTriggerTimeStamp(m, source.GetTriggerTimeStamp());
  fHeader.SetDeadTimeCounter(m, source.GetDeadTimeCounter());
  fHeader.SetMirrorDaqDeadTime(m, source.GetDaqDeadTime());
  fHeader.SetMirrorNSkippedTriggers(m, source.GetNSkippedTriggers());

  *fPixelData.GetPixelData(m) = *mirror.GetPixelData();

  const UInt_t eye = fHeader.GetEyeNo();
  // Undoes the folding for the list's own numbering: m = 1 with offset 1 gives mirror 7. Pixels
  // and traces must use the same number to match.
  const UInt_t listMirror = m + TEyeEventHeader::kNMirrors * fPixelList.GetMirrorOffset();
  const TMirrorPixelList& pixels = *mirror.GetPixelList();
  for (UInt_t i = 0; i < pixels.GetNumPixels(); ++i) {
    // Pixels already listed are skipped, so merging a mirror twice does not duplicate them.
    fPixelList.AddPixel(FdUtil::Fd(eye, listMirror, pixels.GetPixel(i)));
  }

  const TMirrorFADCData& traces = *mirror.GetFADCData();
  for (UInt_t column = 1; column <= FdUtil::Fd::kNColumns; ++column) {
    for (UInt_t row = 1; row <= FdUtil::Fd::kNRows; ++row) {
      const TFADCRecord* record = traces._GetFADCData(column, row);
      if (record && !record->fSamples.empty()) {
        fFADCData.SetFADCData(FdUtil::Fd(eye, listMirror, FdUtil::Fd::PixelNumberAt(column, row)),
                              *record);
      }
    }
  }
}

void TEyeEvent::Clear(Option_t* option) {
  fHeader.Clear(option);
  fPixelList.Clear(option);
  // Clearing the list keeps its offset, hence the explicit reset.
  fPixelList.SetMirrorOffset(0);
  fPixelData.Clear(option);
  fFADCData.Clear(option);
  fTotals = TEyeTotals();
}
