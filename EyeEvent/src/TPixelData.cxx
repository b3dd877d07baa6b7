/*
 * Holds pixel lists and the charge and time of pixels, for one mirror or for all mirrors of an
 * eye. Index getters count from 0 and return zero or a default pixel past the end, whereas mirror
 * numbers count from 1.
 */
#include "EyeEvent/TPixelData.h"

#include <algorithm>

FdUtil::Fd TEyePixelList::GetPixel(UInt_t i) const {
  return i < fPixels.size() ? FdUtil::Fd(fPixels[i]) : FdUtil::Fd();
}

Bool_t TEyePixelList::HasPixel(FdUtil::Fd pixel) const {
  return std::find(fPixels.begin(), fPixels.end(), pixel.GetId()) != fPixels.end();
}

// Keeps the list free of duplicates and in order of insertion; each call searches the whole list.
Bool_t TEyePixelList::AddPixel(FdUtil::Fd pixel) {
  if (HasPixel(pixel)) {
    return false;
  }
  fPixels.push_back(pixel.GetId());
  return true;
}

void TEyePixelList::Clear(Option_t*) {
  fPixels.clear();
}

UInt_t TMirrorPixelList::GetPixel(UInt_t i) const {
  return i < fPixels.size() ? fPixels[i] : 0;
}

void TMirrorPixelList::Clear(Option_t*) {
  fPixels.clear();
}

// The three containers share one index per pixel, so they must grow together. Repeated pixel
// numbers are not filtered out.
void TMirrorPixelData::AddPixel(UInt_t pixelNumber, Float_t charge, Float_t time) {
  fPixelNumbers.push_back(pixelNumber);
  fCharges.push_back(charge);
  fTimes.push_back(time);
}

UInt_t TMirrorPixelData::GetPixelNumber(UInt_t i) const {
  return i < fPixelNumbers.size() ? fPixelNumbers[i] : 0;
}

Float_t TMirrorPixelData::GetCharge(UInt_t i) const {
  return i < fCharges.size() ? fCharges[i] : 0;
}

Float_t TMirrorPixelData::GetTime(UInt_t i) const {
  return i < fTimes.size() ? fTimes[i] : 0;
}

void TMirrorPixelData::Clear(Option_t*) {
  fPixelNumbers.clear();
  fCharges.clear();
  fTimes.clear();
}

// Order matters, and charges and times are compared exactly, without a tolerance.
bool TMirrorPixelData::operator==(const TMirrorPixelData& other) const {
  return fPixelNumbers == other.fPixelNumbers && fCharges == other.fCharges &&
         fTimes == other.fTimes;
}

TEyePixelData::TEyePixelData() : fMirrors(kNMirrors) {}

TMirrorPixelData* TEyePixelData::GetPixelData(UInt_t m) {
  // Testing m >= 1 first keeps m - 1 from wrapping; mirror 1 is slot 0.
  return m >= 1 && m <= fMirrors.size() ? &fMirrors[m - 1] : nullptr;
}

const TMirrorPixelData* TEyePixelData::GetPixelData(UInt_t m) const {
  return m >= 1 && m <= fMirrors.size() ? &fMirrors[m - 1] : nullptr;
}

void TEyePixelData::Clear(Option_t*) {
  // Empties each mirror but keeps its slot, so GetPixelData still finds it afterwards.
  for (auto& mirror : fMirrors) {
    mirror.Clear();
  }
}
