// Pixel lists and pixel data of eye and mirror events: which pixels took part
// in an event and what each of them measured (pulse charge and time).
#pragma once

#include "EyeEvent/FdUtil.h"

#include <TObject.h>

#include <vector>

// The pixels of an eye event, as FdUtil::Fd identities (eye, mirror, pixel).
// The mirror offset k says how the identities number the eye's mirrors: a pixel
// belongs to mirror m (1-6) of the eye when its mirror number is m + 6k.
class TEyePixelList : public TObject {
public:
  TEyePixelList() = default;

  UInt_t GetNumPixels() const { return static_cast<UInt_t>(fPixels.size()); }
  // Pixel i (0-based); FdUtil::Fd() when i is out of range.
  FdUtil::Fd GetPixel(UInt_t i) const;
  // Appends a pixel unless it is already listed; true when it was appended.
  Bool_t AddPixel(FdUtil::Fd pixel);
  Bool_t HasPixel(FdUtil::Fd pixel) const;
  UInt_t GetMirrorOffset() const { return fMirrorOffset; }
  void SetMirrorOffset(UInt_t k) { fMirrorOffset = k; }
  // Empties the list; the mirror offset stays.
  void Clear(Option_t* option = "") override;

  bool operator==(const TEyePixelList& other) const {
    return fPixels == other.fPixels && fMirrorOffset == other.fMirrorOffset;
  }
  bool operator!=(const TEyePixelList& other) const { return !(*this == other); }

private:
  std::vector<UInt_t> fPixels;
  UInt_t fMirrorOffset = 0;

  ClassDefOverride(TEyePixelList, 1)
};

// The pixel numbers (1-440) of one mirror event.
class TMirrorPixelList : public TObject {
public:
  TMirrorPixelList() = default;

  UInt_t GetNumPixels() const { return static_cast<UInt_t>(fPixels.size()); }
  // Pixel number i (0-based); 0 when i is out of range.
  UInt_t GetPixel(UInt_t i) const;
  void AddPixel(UInt_t pixelNumber) { fPixels.push_back(pixelNumber); }
  void Clear(Option_t* option = "") override;

  bool operator==(const TMirrorPixelList& other) const { return fPixels == other.fPixels; }
  bool operator!=(const TMirrorPixelList& other) const { return !(*this == other); }

private:
  std::vector<UInt_t> fPixels;

  ClassDefOverride(TMirrorPixelList, 1)
};

// The measured pulses of one mirror: per pixel number, charge and time.
class TMirrorPixelData : public TObject {
public:
  TMirrorPixelData() = default;

  UInt_t GetNumPixels() const { return static_cast<UInt_t>(fPixelNumbers.size()); }
  void AddPixel(UInt_t pixelNumber, Float_t charge, Float_t time);
  // Entry i (0-based); 0 when i is out of range.
  UInt_t GetPixelNumber(UInt_t i) const;
  Float_t GetCharge(UInt_t i) const;
  Float_t GetTime(UInt_t i) const;
  void Clear(Option_t* option = "") override;

  bool operator==(const TMirrorPixelData& other) const;
  bool operator!=(const TMirrorPixelData& other) const { return !(*this == other); }

private:
  std::vector<UInt_t> fPixelNumbers;
  std::vector<Float_t> fCharges;
  std::vector<Float_t> fTimes;

  ClassDefOverride(TMirrorPixelData, 1)
};

// The pixel data of an eye event, one TMirrorPixelData per mirror 1-6.
class TEyePixelData : public TObject {
public:
  static constexpr UInt_t kNMirrors = 6;

  TEyePixelData();

  // Pixel data of mirror m (1-6); nullptr for any other m.
  TMirrorPixelData* GetPixelData(UInt_t m);
  const TMirrorPixelData* GetPixelData(UInt_t m) const;
  void Clear(Option_t* option = "") override;

  bool operator==(const TEyePixelData& other) const { return fMirrors == other.fMirrors; }
  bool operator!=(const TEyePixelData& other) const { return !(*this == other); }

private:
  std::vector<TMirrorPixelData> fMirrors;

  ClassDefOverride(TEyePixelData, 1)
};
