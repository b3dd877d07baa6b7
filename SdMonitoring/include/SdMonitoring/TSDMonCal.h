// TSDMonCal: one station's monitoring and calibration record of one monitoring
// interval, as the acquisition writes it into the daily monitoring files.
//
// Written as a split object branch, the record's raw monitoring block and its
// calibration block appear as the sub-branches "fRawMonitoring.fListOfMembers" and
// "fCalibration.fListOfMembers", which readers that need only the summary values
// switch off.
#pragma once

#include <TObject.h>

#include <algorithm>
#include <vector>

// The raw monitoring block of a record: the station's raw monitoring values in
// acquisition order.
class TSDRawMonitoring {
public:
  TSDRawMonitoring() = default;
  virtual ~TSDRawMonitoring() = default;

  std::vector<Float_t> fListOfMembers;

  ClassDef(TSDRawMonitoring, 1)
};

inline bool operator==(const TSDRawMonitoring& a, const TSDRawMonitoring& b) {
  return a.fListOfMembers == b.fListOfMembers;
}
inline bool operator!=(const TSDRawMonitoring& a, const TSDRawMonitoring& b) {
  return !(a == b);
}

// The calibration block of a record: the station's detailed calibration values in
// acquisition order.
class TSDCalibration {
public:
  TSDCalibration() = default;
  virtual ~TSDCalibration() = default;

  std::vector<Float_t> fListOfMembers;

  ClassDef(TSDCalibration, 1)
};

inline bool operator==(const TSDCalibration& a, const TSDCalibration& b) {
  return a.fListOfMembers == b.fListOfMembers;
}
inline bool operator!=(const TSDCalibration& a, const TSDCalibration& b) {
  return !(a == b);
}

// One station's monitoring and calibration summary of one interval, the persistent
// part of TSDMonCal.  PMT arrays are indexed 0, 1, 2 for PMTs 1, 2, 3.
//
// The values are a base class of TSDMonCal rather than its own members because of
// how ROOT splits a record branch: each member of the branch's class gets a branch
// of its own, so the two blocks would be groups ("fRawMonitoring", "fCalibration")
// beside the TObject group, and uproot cannot read a group that holds a nested
// group next to other branches.  A base class's members are unrolled into one
// level instead: the branch holds the single group "TSDMonCalValues", whose
// branches are TObject's group (first), every summary value and the two blocks'
// "fRawMonitoring.fListOfMembers" and "fCalibration.fListOfMembers".
class TSDMonCalValues : public TObject {
public:
  static constexpr int kPmts = 3;

  TSDMonCalValues() = default;
  ~TSDMonCalValues() override = default;

  // Station identifier.
  Int_t fStationId = 0;
  // UTC seconds at which the interval's monitoring and its calibration were taken;
  // the second one is 0 when there was no calibration.
  UInt_t fFirstTimeStamp = 0;
  UInt_t fSecondTimeStamp = 0;
  // Version of the station's calibration software.
  UShort_t fCalibVersion = 0;
  // Bit k set: PMT k+1 takes part.
  UShort_t fTubeMask = 0;
  // Start of the trigger counting interval.
  Int_t fIntervalStart = 0;
  // Packed trigger word: end of the counting interval or packed trigger counts,
  // depending on the calibration version.
  Int_t fPackedWord = 0;
  // Time-over-threshold trigger count of the interval.
  Float_t fTriggerCount = 0;
  // Per-PMT calibration values: dynode, anode, dynode/anode ratio and VEM.
  Float_t fDynode[kPmts] = {0, 0, 0};
  Float_t fAnode[kPmts] = {0, 0, 0};
  Float_t fDynodeAnode[kPmts] = {0, 0, 0};
  Float_t fVem[kPmts] = {0, 0, 0};
  TSDRawMonitoring fRawMonitoring;
  TSDCalibration fCalibration;

  ClassDefOverride(TSDMonCalValues, 1)
};

// One station's monitoring and calibration record of one interval.  Version 1 held
// the values as its own members; ROOT finds them by name in the base when it reads
// files of that layout, so they read without a rule.
class TSDMonCal : public TSDMonCalValues {
public:
  TSDMonCal() = default;
  ~TSDMonCal() override = default;

  ClassDefOverride(TSDMonCal, 2)
};

// Equal when every summary value and both blocks are equal (the TObject part,
// which holds no record data, is not compared).
inline bool operator==(const TSDMonCal& a, const TSDMonCal& b) {
  const auto same = [](const Float_t* x, const Float_t* y) {
    return std::equal(x, x + TSDMonCal::kPmts, y);
  };
  return a.fStationId == b.fStationId && a.fFirstTimeStamp == b.fFirstTimeStamp &&
         a.fSecondTimeStamp == b.fSecondTimeStamp && a.fCalibVersion == b.fCalibVersion &&
         a.fTubeMask == b.fTubeMask && a.fIntervalStart == b.fIntervalStart &&
         a.fPackedWord == b.fPackedWord && a.fTriggerCount == b.fTriggerCount &&
         same(a.fDynode, b.fDynode) && same(a.fAnode, b.fAnode) &&
         same(a.fDynodeAnode, b.fDynodeAnode) && same(a.fVem, b.fVem) &&
         a.fRawMonitoring == b.fRawMonitoring && a.fCalibration == b.fCalibration;
}
inline bool operator!=(const TSDMonCal& a, const TSDMonCal& b) {
  return !(a == b);
}
