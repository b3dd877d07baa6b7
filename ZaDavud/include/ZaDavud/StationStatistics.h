// The statistics the daily PMT quality table judges a surface station on, and the
// limit of its full-fault rule, for those who show or check the judgement.
#pragma once

#include <array>

namespace ZaDavud {

// PMTs of a surface station.
inline constexpr int kQualityStationPmts = 3;
// A PMT whose dynode RMS is above this is a full fault in the quality table.
inline constexpr double kQualityDynodeRmsLimit = 1.75;

// The statistics a PMT is judged on.
struct PmtStatistics {
  double dynodeRms = 0;
  double anodeRms = 0;
  double ratioMean = 0;
  double ratioRms = 0;
};
// The statistics a station is judged on.
struct StationStatistics {
  double maskMean = 0;
  double maskRms = 0;
  double totMean = 0;
  double totRms = 0;
  std::array<PmtStatistics, kQualityStationPmts> pmts{};
};

} // namespace ZaDavud
