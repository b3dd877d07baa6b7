/*
 * Turns a station's monitoring records into per-PMT quality flags for one day. MakeQualityRow
 * filters a record and unpacks it into a row, StationAccumulator::Add sums such rows, Statistics
 * reduces the sums to means and spreads, and JudgeStation holds these against fixed limits. Add
 * does not look at the row's station id, so the caller must keep the rows of different stations in
 * different accumulators.
 */
#include "ZaDavud/detail/QualityStatistics.h"

#include "SdMonitoring/TSDMonCal.h"

#include <cmath>

namespace ZaDavud::detail {

namespace {

std::uint32_t RecordTime(const TSDMonCal& record) {
  return record.fSecondTimeStamp != 0 ? record.fSecondTimeStamp : record.fFirstTimeStamp;
}

// Counts exact zeros over all PMTs, including those outside the tube mask.
int ZeroValues(const QualityRow& row) {
  int zeros = 0;
  for (int k = 0; k < kQualityPmts; ++k) {
    zeros += (row.tdynode[k] == 0.0f) + (row.tanode[k] == 0.0f) + (row.tdyan[k] == 0.0f) +
             (row.tvem[k] == 0.0f);
  }
  return zeros;
}

// Needs both a wide dynode/anode ratio in this PMT and a ToT spread, relative to the square root
// of its mean, that is wide for the whole station.
bool IsRaining(const PmtStatistics& pmt, const StationStatistics& station) {
  // A ToT mean of 0 leaves the spread undefined: not raining.
  return pmt.ratioRms > kRainingRatioRms && station.totMean > 0 &&
         kRainingTotScale * station.totRms / std::sqrt(station.totMean) > kRainingTotSpread;
}

// The order of the tests is the priority: a PMT gets at most one flag, and a noisy dynode hides
// the rest.
void JudgePmt(int k, const StationStatistics& station, StationFlags& flags) {
  const PmtStatistics& pmt = station.pmts[k];
  const unsigned bit = 1u << k;
  if (pmt.dynodeRms > kDynodeRmsLimit) {
    flags.full |= bit;
  } else if (pmt.anodeRms > kAnodeRmsLimit || pmt.ratioRms > kRatioRmsLimit ||
             pmt.ratioMean > kRatioMeanHigh) {
    flags.anode |= bit;
  } else {
    const bool raining = IsRaining(pmt, station);
    if (raining) {
      // Rain is tested before the low ratio, so a raining PMT with a low ratio is not flagged as
      // an anode problem.
      flags.raining |= bit;
    } else if (pmt.ratioMean < kRatioMeanLow) {
      flags.anode |= bit;
    }
  }
}

} // namespace

float TotRate(const TSDMonCal& record) {
  int version = record.fCalibVersion;
  if (version > kCalibVersionOffset) {
    version -= kCalibVersionOffset;
  }
  const std::int32_t word = record.fPackedWord;
  // Later versions pack the rate into the word itself, as signed low byte over signed top byte:
  // 0x0A000005 gives 4 * 5 / 10 = 2.
  if (version > kLastIntervalTotVersion) {
    const float lowByte = static_cast<std::int8_t>(word & 0xff);
    const float highByte = static_cast<float>(word >> 24);
    return 4.0f * lowByte / highByte;
  }
  // The counting interval as a wrapping 32-bit difference, then as a float.
  const auto interval = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(word) - static_cast<std::uint32_t>(record.fIntervalStart));
  // A start of 0xFFFFFFF0 and a word of 0x10 give an interval of 32; 8 triggers then give 100 * 8
  // / 32 = 25.
  const float intervalAsFloat = static_cast<float>(interval);
  return static_cast<float>(100.0 * static_cast<double>(record.fTriggerCount) / intervalAsFloat);
}

bool MakeQualityRow(const TSDMonCal& record, long utc, QualityRow& row) {
  const long t = RecordTime(record);
  // Both ends of the day are included.
  if (t < utc || t > utc + kQualityDaySeconds) {
    return false;
  }
  if (record.fStationId < 0 || record.fStationId >= kQualityStations) {
    return false;
  }
  row.tid = record.fStationId;
  row.tmask = record.fTubeMask & 7;
  if (row.tmask == 0) {
    return false;
  }
  row.ttot = TotRate(record);
  for (int k = 0; k < kQualityPmts; ++k) {
    row.tdynode[k] = record.fDynode[k];
    row.tanode[k] = record.fAnode[k];
    row.tdyan[k] = record.fDynodeAnode[k];
    row.tvem[k] = record.fVem[k];
  }
  // The row is already filled when this test rejects it, so its contents count only when true is
  // returned.
  return ZeroValues(row) <= kMaxZeroValues;
}

double RangeStatistics::Mean() const {
  return fCount == 0 ? 0.0 : fSum / fCount;
}

// Divides by the count, not count - 1: the values 1 and 3 give sqrt(10 / 2 - 2 * 2) = 1.
double RangeStatistics::Rms() const {
  if (fCount == 0) {
    return 0.0;
  }
  const double mean = fSum / fCount;
  // A rounding residue below 0 is a spread of 0, as TH1 reports it.
  const double variance = fSumOfSquares / fCount - mean * mean;
  return variance > 0 ? std::sqrt(variance) : 0.0;
}

StationAccumulator::StationAccumulator() = default;

void StationAccumulator::Add(const QualityRow& row) {
  ++fRows;
  fMask.Add(row.tmask);
  fTot.Add(row.ttot);
  for (int k = 0; k < kQualityPmts; ++k) {
    // Mask and ToT take every row, a PMT's values only the rows whose mask includes it, so the
    // counts can differ.
    if (row.tmask & (1 << k)) {
      fPmts[k].dynode.Add(row.tdynode[k]);
      fPmts[k].anode.Add(row.tanode[k]);
      fPmts[k].ratio.Add(row.tdyan[k]);
    }
  }
}

StationStatistics StationAccumulator::Statistics() const {
  StationStatistics statistics;
  statistics.maskMean = fMask.Mean();
  statistics.maskRms = fMask.Rms();
  statistics.totMean = fTot.Mean();
  statistics.totRms = fTot.Rms();
  for (int k = 0; k < kQualityPmts; ++k) {
    statistics.pmts[k].dynodeRms = fPmts[k].dynode.Rms();
    statistics.pmts[k].anodeRms = fPmts[k].anode.Rms();
    statistics.pmts[k].ratioMean = fPmts[k].ratio.Mean();
    statistics.pmts[k].ratioRms = fPmts[k].ratio.Rms();
  }
  return statistics;
}

// Rows all with mask 5 examine PMTs 0 and 2. Masks 3 and 7 also average 5, but their RMS of 2
// selects all three. Without rows mean and RMS are 0, so nothing is examined.
StationFlags JudgeStation(const StationStatistics& statistics) {
  // One tube mask all day: only its PMTs are judged; a changing mask: all three.
  const unsigned examined =
      statistics.maskRms == 0 ? static_cast<unsigned>(static_cast<int>(statistics.maskMean)) : 7u;
  StationFlags flags;
  for (int k = 0; k < kQualityPmts; ++k) {
    if (examined & (1u << k)) {
      JudgePmt(k, statistics, flags);
    }
  }
  return flags;
}

} // namespace ZaDavud::detail
