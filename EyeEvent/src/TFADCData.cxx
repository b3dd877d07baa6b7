/*
 * Stores sample traces by pixel and hands them out for reading. TEyeFADCData holds traces just for
 * the pixels that were set and searches them by identifier, while TMirrorFADCData has a fixed slot
 * for each pixel number. TFADCData reads through a record pointer and gives zeros when it has
 * none.
 */
#include "EyeEvent/TFADCData.h"

#include <algorithm>

// Copies the record's contents, not the pointer. A target without a record stays unchanged, and a
// source without one resets the target's record to its defaults.
TFADCData& TFADCData::operator=(const TFADCData& other) {
  if (this == &other || !fRecord || fRecord == other.fRecord) {
    return *this;
  }
  *fRecord = other.fRecord ? *other.fRecord : TFADCRecord();
  return *this;
}

UInt_t TFADCData::GetNSamples() const {
  return fRecord ? static_cast<UInt_t>(fRecord->fSamples.size()) : 0;
}

UShort_t TFADCData::GetStartBin() const {
  return fRecord ? fRecord->fStartBin : 0;
}

UShort_t TFADCData::GetSample(UInt_t i) const {
  return fRecord && i < fRecord->fSamples.size() ? fRecord->fSamples[i] : 0;
}

TFADCData TEyeFADCData::GetFADCData(FdUtil::Fd pixel) {
  const auto found = std::find(fPixels.begin(), fPixels.end(), pixel.GetId());
  if (found == fPixels.end()) {
    return TFADCData();
  }
  // The result is built on the address of an element of fTraces, which a later SetFADCData or
  // Clear can invalidate.
  return TFADCData(&fTraces[static_cast<size_t>(found - fPixels.begin())]);
}

void TEyeFADCData::SetFADCData(FdUtil::Fd pixel, const TFADCRecord& trace) {
  const auto found = std::find(fPixels.begin(), fPixels.end(), pixel.GetId());
  if (found != fPixels.end()) {
    fTraces[static_cast<size_t>(found - fPixels.begin())] = trace;
    return;
  }
  // Both containers grow together, because the position found in fPixels is the index into
  // fTraces.
  fPixels.push_back(pixel.GetId());
  fTraces.push_back(trace);
}

void TEyeFADCData::Clear(Option_t*) {
  fPixels.clear();
  fTraces.clear();
}

TMirrorFADCData::TMirrorFADCData() : fRecords(FdUtil::Fd::kNPixels) {}

Bool_t TMirrorFADCData::IsValidPixel(UInt_t column, UInt_t row) const {
  return FdUtil::Fd::PixelNumberAt(column, row) != 0;
}

TFADCRecord* TMirrorFADCData::_GetFADCData(UInt_t column, UInt_t row) {
  const UInt_t pixel = FdUtil::Fd::PixelNumberAt(column, row);
  // Pixel number 0 means no pixel at this position; number 1 uses slot 0.
  if (pixel == 0 || pixel > fRecords.size()) {
    return nullptr;
  }
  return &fRecords[pixel - 1];
}

const TFADCRecord* TMirrorFADCData::_GetFADCData(UInt_t column, UInt_t row) const {
  return const_cast<TMirrorFADCData*>(this)->_GetFADCData(column, row);
}

void TMirrorFADCData::Clear(Option_t*) {
  // Resets the records in place so that the slot count set by the constructor is kept.
  for (auto& record : fRecords) {
    record = TFADCRecord();
  }
}
