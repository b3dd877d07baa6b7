// The quality-table judgement of the daily PMT quality builder: the rows it takes
// from monitoring records, the range statistics it computes from them (those of a
// fixed-range ROOT TH1F), and the rules that flag full faults, anode faults and
// raining PMTs.
#pragma once

#include "ZaDavud/StationStatistics.h"

#include <array>
#include <cstdint>

class TSDMonCal;

namespace ZaDavud::detail {

constexpr int kQualityPmts = kQualityStationPmts;
constexpr int kQualityStations = 2000; // station ids 0..1999

// The judgement's tunables (all comparisons strict).
inline constexpr long kQualityDaySeconds = 86400;  // records of [utc, utc + this] are used
inline constexpr int kMaxZeroValues = 3;           // a record with more zero PMT values is dropped
inline constexpr int kCalibVersionOffset = 128;    // taken off versions above it
inline constexpr int kLastIntervalTotVersion = 23; // up to it ToT = 100 N / (W - S)
inline constexpr double kDynodeRmsLimit = kQualityDynodeRmsLimit; // above it: full fault
inline constexpr double kAnodeRmsLimit = 1.75;                    // anode RMS above it: anode fault
inline constexpr double kRatioRmsLimit = 5.0;    // dynode/anode RMS above it: anode fault
inline constexpr double kRatioMeanHigh = 45.0;   // dynode/anode mean above it: anode fault
inline constexpr double kRatioMeanLow = 25.0;    // below it, unless raining: anode fault
inline constexpr double kRainingRatioRms = 0.5;  // raining needs a ratio RMS above it
inline constexpr double kRainingTotScale = 15.0; // ToT spread = this * RMS / sqrt(mean)
inline constexpr double kRainingTotSpread = 1.1; // raining needs a ToT spread above it

// One row of the quality table: what the judgement uses of one monitoring record.
struct QualityRow {
  int tid = 0;
  int tmask = 0; // tube mask, three lowest bits (1..7)
  float tdynode[kQualityPmts] = {0, 0, 0};
  float tanode[kQualityPmts] = {0, 0, 0};
  float tdyan[kQualityPmts] = {0, 0, 0};
  float tvem[kQualityPmts] = {0, 0, 0};
  float ttot = 0; // time-over-threshold trigger rate of the station
};

// Time-over-threshold trigger rate of a record, by its calibration version.
float TotRate(const TSDMonCal& record);

// Forms the row of a record; false when the record is not used: its time outside
// [utc, utc + 86400], its station id outside 0..1999, its tube mask without any of
// the three PMT bits, or more than three of its twelve PMT values exactly 0.
bool MakeQualityRow(const TSDMonCal& record, long utc, QualityRow& row);

// Count, mean and RMS of the values v with low <= v < high (never a non-finite v),
// accumulated in double in the order added: exactly what a fixed-range TH1F of the
// same range reports, including 0 for both when no value counts.
class RangeStatistics {
public:
  RangeStatistics(double low, double high) : fLow(low), fHigh(high) {}

  void Add(double value) {
    if (value >= fLow && value < fHigh) {
      fCount += 1.0;
      fSum += value;
      fSumOfSquares += value * value;
    }
  }
  double Count() const { return fCount; }
  double Mean() const;
  double Rms() const;

private:
  double fLow;
  double fHigh;
  double fCount = 0;
  double fSum = 0;
  double fSumOfSquares = 0;
};

// The histogram ranges of the judgement ([low, high), with the TH1F bin counts
// used where the statistics are taken from histograms).
struct HistogramRange {
  int bins;
  double low;
  double high;
};
inline constexpr HistogramRange kMaskRange{10, 0.0, 10.0};
inline constexpr HistogramRange kPmtValueRange{1000, 0.0, 1000.0};
inline constexpr HistogramRange kTotRange{1000, 0.0, 100.0};

// The statistics a station is judged on.
using ZaDavud::PmtStatistics;
using ZaDavud::StationStatistics;

// Collects, in one pass over the rows, the statistics of every station: the mask
// and ToT values of all its rows, and each PMT's values from the rows whose mask
// has that PMT's bit.
class StationAccumulator {
public:
  StationAccumulator();
  void Add(const QualityRow& row);
  long Rows() const { return fRows; }
  StationStatistics Statistics() const;

private:
  struct PmtAccumulator {
    RangeStatistics dynode{kPmtValueRange.low, kPmtValueRange.high};
    RangeStatistics anode{kPmtValueRange.low, kPmtValueRange.high};
    RangeStatistics ratio{kPmtValueRange.low, kPmtValueRange.high};
  };
  long fRows = 0;
  RangeStatistics fMask{kMaskRange.low, kMaskRange.high};
  RangeStatistics fTot{kTotRange.low, kTotRange.high};
  std::array<PmtAccumulator, kQualityPmts> fPmts;
};

// A station's flags, one bit per PMT (bit k = PMT k+1).
struct StationFlags {
  unsigned full = 0;
  unsigned anode = 0;
  unsigned raining = 0;

  // The quality-file code: full faults in bits 0-2, anode faults in bits 3-5.
  int QualityCode() const { return static_cast<int>(full | (anode << 3)); }
  // The raining-file code: bit k = PMT k+1 raining.
  int RainingCode() const { return static_cast<int>(raining); }
};

// Judges a station (that has rows) from its statistics.
StationFlags JudgeStation(const StationStatistics& statistics);

} // namespace ZaDavud::detail
