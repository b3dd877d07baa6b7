#include "ZaDavud/detail/HybridSearch.h"

#include <algorithm>
#include <cmath>

namespace ZaDavud::detail {

namespace {

constexpr double kDirectLimit = kLaterRuleDirectLimitUs;
constexpr double kRecoveredLimit = kLaterRuleRecoveredLimitUs;
constexpr std::int64_t kMarginNanos = kSearchWideningNanos;
constexpr std::int64_t kNanosPerMicro = 1000;
constexpr std::int64_t kNanosPerSecond = 1000000000;

std::int64_t SdNanos(const SdmT3& sd) {
  return static_cast<std::int64_t>(sd.fSecond) * kNanosPerSecond +
         static_cast<std::int64_t>(sd.fMicroSecond) * kNanosPerMicro;
}

std::int64_t FdNanos(const FdT3& fd) {
  return static_cast<std::int64_t>(fd.fSec) * kNanosPerSecond + static_cast<std::int64_t>(fd.fNano);
}

std::int64_t WindowNanos(double limitMicros) {
  return static_cast<std::int64_t>(limitMicros) * kNanosPerMicro + kMarginNanos;
}

std::uint64_t EyeTriggerKey(std::uint32_t eye, std::uint32_t t3) {
  return (static_cast<std::uint64_t>(eye) << 32) | t3;
}

bool ListsEyeTrigger(const FdT3& fd, const SdmT3& sd) {
  const std::size_t entries = std::min(sd.fEyes.size(), sd.fEyeT3Ids.size());
  for (std::size_t m = 0; m < entries; ++m) {
    if (sd.fEyes[m] == fd.fEye && sd.fEyeT3Ids[m] == fd.fT3) {
      return true;
    }
  }
  return false;
}

} // namespace

void NearestFdFlagged::Consider(FdT3& fd, SdmT3& sd, int k) {
  const double d = timeDiff(fd, sd);
  if (std::abs(fBest) > std::abs(d)) {
    fBest = d;
    fIndex = k;
  }
}

LaterRuleAcceptance AcceptUnderLaterRule(FdT3& fd, SdmT3& sd, bool isFd) {
  const double distance = std::abs(timeDiff(fd, sd));
  if (isFd && ListsEyeTrigger(fd, sd) && distance < kDirectLimit) {
    return LaterRuleAcceptance::Direct;
  }
  return distance < kRecoveredLimit ? LaterRuleAcceptance::Recovered : LaterRuleAcceptance::None;
}

namespace {

// The later rule's test for record `sd` of the scan, asking the (costly)
// FD flag only of records within 2 s, the only ones it can change.
LaterRuleAcceptance AcceptWhileScanning(FdT3& fd, SdmT3& sd) {
  if (!(std::abs(timeDiff(fd, sd)) < kDirectLimit)) {
    return LaterRuleAcceptance::None;
  }
  return AcceptUnderLaterRule(fd, sd, sd.IsFd());
}

} // namespace

NearestFdFlagged ScanEarlyRule(FdT3& fd, std::vector<SdmT3>& sd) {
  NearestFdFlagged nearest;
  // Only a record nearer than the best so far can change the result, so the
  // (costly) FD flag is asked of those alone.
  for (std::size_t k = 0; k < sd.size(); ++k) {
    if (std::abs(nearest.fBest) > std::abs(timeDiff(fd, sd[k])) && sd[k].IsFd()) {
      nearest.Consider(fd, sd[k], static_cast<int>(k));
    }
  }
  return nearest;
}

LaterRuleMatch ScanLaterRule(FdT3& fd, std::vector<SdmT3>& sd) {
  for (std::size_t k = 0; k < sd.size(); ++k) {
    const LaterRuleAcceptance acceptance = AcceptWhileScanning(fd, sd[k]);
    if (acceptance != LaterRuleAcceptance::None) {
      return {static_cast<int>(k), acceptance};
    }
  }
  return {};
}

SdTimeIndex::SdTimeIndex(std::vector<SdmT3>& sd) : fSd(sd) {
  fNanos.reserve(sd.size());
  for (std::size_t k = 0; k < sd.size(); ++k) {
    const std::int64_t nanos = SdNanos(sd[k]);
    if (!fNanos.empty() && nanos < fNanos.back()) {
      fUsable = false;
      return;
    }
    fNanos.push_back(nanos);
    if (!sd[k].IsFd()) {
      continue;
    }
    fFdFlagged.push_back(static_cast<int>(k));
    fFdFlaggedNanos.push_back(nanos);
    const std::size_t entries = std::min(sd[k].fEyes.size(), sd[k].fEyeT3Ids.size());
    for (std::size_t m = 0; m < entries; ++m) {
      fEyeTriggers.emplace_back(EyeTriggerKey(sd[k].fEyes[m], sd[k].fEyeT3Ids[m]),
                                static_cast<int>(k));
    }
  }
  std::sort(fEyeTriggers.begin(), fEyeTriggers.end());
  fEyeTriggers.erase(std::unique(fEyeTriggers.begin(), fEyeTriggers.end()), fEyeTriggers.end());
}

NearestFdFlagged SdTimeIndex::EarlyRuleWinner(FdT3& fd) const {
  NearestFdFlagged nearest;
  if (fFdFlagged.empty()) {
    return nearest;
  }
  // The exact distance to the nearest FD-flagged record, from its two
  // neighbours in time; every record as near as that (within the margin) is a
  // candidate, taken in list order as the scan does.
  const std::int64_t at = FdNanos(fd);
  const auto next = std::lower_bound(fFdFlaggedNanos.begin(), fFdFlaggedNanos.end(), at);
  std::int64_t nearestNanos = INT64_MAX;
  if (next != fFdFlaggedNanos.end()) {
    nearestNanos = *next - at;
  }
  if (next != fFdFlaggedNanos.begin()) {
    nearestNanos = std::min(nearestNanos, at - *(next - 1));
  }
  const std::int64_t reach = nearestNanos + kMarginNanos;
  const auto first = std::lower_bound(fFdFlaggedNanos.begin(), fFdFlaggedNanos.end(), at - reach);
  const auto last = std::upper_bound(first, fFdFlaggedNanos.end(), at + reach);
  for (auto it = first; it != last; ++it) {
    const int k = fFdFlagged[static_cast<std::size_t>(it - fFdFlaggedNanos.begin())];
    nearest.Consider(fd, fSd[static_cast<std::size_t>(k)], k);
  }
  return nearest;
}

// The first record, in list order, within `limit` microseconds of the trigger.
int SdTimeIndex::FirstWithin(FdT3& fd, double limit) const {
  const std::int64_t at = FdNanos(fd);
  const std::int64_t reach = WindowNanos(limit);
  const auto first = std::lower_bound(fNanos.begin(), fNanos.end(), at - reach);
  for (auto it = first; it != fNanos.end() && *it <= at + reach; ++it) {
    const int k = static_cast<int>(it - fNanos.begin());
    if (std::abs(timeDiff(fd, fSd[static_cast<std::size_t>(k)])) < limit) {
      return k;
    }
  }
  return -1;
}

// The first FD-flagged record, in list order, that lists the trigger's eye and
// T3 number and lies within 2 s.
int SdTimeIndex::FirstDirect(FdT3& fd) const {
  const std::uint64_t key = EyeTriggerKey(fd.fEye, fd.fT3);
  const auto byKey =
      std::equal_range(fEyeTriggers.begin(), fEyeTriggers.end(), std::make_pair(key, 0),
                       [](const std::pair<std::uint64_t, int>& a,
                          const std::pair<std::uint64_t, int>& b) { return a.first < b.first; });
  const std::int64_t at = FdNanos(fd);
  const std::int64_t reach = WindowNanos(kDirectLimit);
  // Within one key the records are in list order, hence in ascending time.
  const auto first = std::partition_point(
      byKey.first, byKey.second, [&](const std::pair<std::uint64_t, int>& entry) {
        return fNanos[static_cast<std::size_t>(entry.second)] < at - reach;
      });
  for (auto it = first; it != byKey.second; ++it) {
    const std::size_t k = static_cast<std::size_t>(it->second);
    if (fNanos[k] > at + reach) {
      break;
    }
    if (std::abs(timeDiff(fd, fSd[k])) < kDirectLimit) {
      return it->second;
    }
  }
  return -1;
}

LaterRuleMatch SdTimeIndex::LaterRuleWinner(FdT3& fd) const {
  const int direct = FirstDirect(fd);
  const int recovered = FirstWithin(fd, kRecoveredLimit);
  // A record that accepts directly is found by FirstDirect, so a recovered
  // record ahead of it in the list accepts only by nearness.
  if (direct >= 0 && (recovered < 0 || direct <= recovered)) {
    return {direct, LaterRuleAcceptance::Direct};
  }
  if (recovered >= 0) {
    return {recovered, LaterRuleAcceptance::Recovered};
  }
  return {};
}

} // namespace ZaDavud::detail
