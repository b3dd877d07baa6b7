// FADC traces of eye and mirror events: the sampled pulse of a pixel, held in a
// TFADCRecord and reached through the TFADCData handle.
//
// Validity: a mirror's FADC data has one record per camera position; (column,
// row) is valid when 1 <= column <= 20 and 1 <= row <= 22 (FdUtil::Fd geometry).
// Any other position has no record.
#pragma once

#include "EyeEvent/FdUtil.h"

#include <TObject.h>

#include <vector>

// One trace: the first sampled bin and the samples from there on.
struct TFADCRecord {
  UShort_t fStartBin = 0;
  std::vector<UShort_t> fSamples;

  bool operator==(const TFADCRecord& other) const {
    return fStartBin == other.fStartBin && fSamples == other.fSamples;
  }
  bool operator!=(const TFADCRecord& other) const { return !(*this == other); }
};

// A handle on a record held elsewhere.  Copying a handle gives a second handle
// on the same record; assigning one handle to another copies the trace into the
// record of the left-hand side (an empty trace when the right-hand side has no
// record).  A handle without a record is invalid and assignments to it do nothing.
class TFADCData {
public:
  TFADCData() = default;
  explicit TFADCData(TFADCRecord* record) : fRecord(record) {}
  TFADCData(const TFADCData& other) = default;
  TFADCData& operator=(const TFADCData& other);

  Bool_t IsValid() const { return fRecord != nullptr; }
  TFADCRecord* GetRecord() const { return fRecord; }
  UInt_t GetNSamples() const;
  UShort_t GetStartBin() const;
  // Sample i (0-based); 0 out of range.
  UShort_t GetSample(UInt_t i) const;

private:
  TFADCRecord* fRecord = nullptr;
};

// The traces of an eye event, keyed by the pixel's FdUtil::Fd identity.
class TEyeFADCData : public TObject {
public:
  TEyeFADCData() = default;

  // Handle on the trace of a pixel; invalid when the pixel has none.  The handle
  // stays usable until traces are added or cleared.
  TFADCData GetFADCData(FdUtil::Fd pixel);
  // Stores (or replaces) the trace of a pixel.
  void SetFADCData(FdUtil::Fd pixel, const TFADCRecord& trace);
  UInt_t GetNumTraces() const { return static_cast<UInt_t>(fPixels.size()); }
  void Clear(Option_t* option = "") override;

  // Equal when the same pixels hold the same traces, in the same order.
  bool operator==(const TEyeFADCData& other) const {
    return fPixels == other.fPixels && fTraces == other.fTraces;
  }
  bool operator!=(const TEyeFADCData& other) const { return !(*this == other); }

private:
  std::vector<UInt_t> fPixels;
  std::vector<TFADCRecord> fTraces;

  ClassDefOverride(TEyeFADCData, 1)
};

// The traces of one mirror, one record per camera position (see the validity rule above).
class TMirrorFADCData : public TObject {
public:
  TMirrorFADCData();

  Bool_t IsValidPixel(UInt_t column, UInt_t row) const;
  // Record at (column, row); nullptr when the position is not valid.
  TFADCRecord* _GetFADCData(UInt_t column, UInt_t row);
  const TFADCRecord* _GetFADCData(UInt_t column, UInt_t row) const;
  // Empties every trace.
  void Clear(Option_t* option = "") override;

  bool operator==(const TMirrorFADCData& other) const { return fRecords == other.fRecords; }
  bool operator!=(const TMirrorFADCData& other) const { return !(*this == other); }

private:
  std::vector<TFADCRecord> fRecords;

  ClassDefOverride(TMirrorFADCData, 1)
};
