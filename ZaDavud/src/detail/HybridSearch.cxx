#include "ZaDavud/detail/HybridSearch.h"

#include <algorithm>
#include <climits>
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

std::size_t TimeCursor::Seek(const std::vector<std::int64_t>& times, std::int64_t target) {
  // Steps taken one by one before a binary search over the rest.
  constexpr std::size_t kSteps = 8;
  const auto begin = times.begin();
  if (target < fTarget) {
    fAt = static_cast<std::size_t>(
        std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(fAt), target) - begin);
  } else {
    const std::size_t stepsEnd = std::min(times.size(), fAt + kSteps);
    while (fAt < stepsEnd && times[fAt] < target) {
      ++fAt;
    }
    if (fAt == stepsEnd && fAt < times.size() && times[fAt] < target) {
      fAt = static_cast<std::size_t>(
          std::lower_bound(begin + static_cast<std::ptrdiff_t>(fAt), times.end(), target) - begin);
    }
  }
  fTarget = target;
  return fAt;
}

SdTimeWindow::SdTimeWindow(std::vector<SdmT3>& sd) : fSd(sd) {
  fNanos.reserve(sd.size());
  for (std::size_t k = 0; k < sd.size(); ++k) {
    const std::int64_t nanos = SdNanos(sd[k]);
    if (!fNanos.empty() && nanos < fNanos.back()) {
      fUsable = false;
      return;
    }
    fNanos.push_back(nanos);
    if (sd[k].IsFd()) {
      fFdFlagged.push_back(static_cast<int>(k));
      fFdFlaggedNanos.push_back(nanos);
    }
  }
}

NearestFdFlagged SdTimeWindow::EarlyRuleWinner(FdT3& fd) {
  NearestFdFlagged nearest;
  if (fFdFlagged.empty()) {
    return nearest;
  }
  // The exact distance to the nearest FD-flagged record, from its two
  // neighbours in time; every record as near as that (within the margin) is a
  // candidate, taken in list order as the scan does.
  const std::vector<std::int64_t>& nanos = fFdFlaggedNanos;
  const std::int64_t at = FdNanos(fd);
  const std::size_t next = fNextFdFlagged.Seek(nanos, at);
  std::int64_t nearestNanos = INT64_MAX;
  if (next < nanos.size()) {
    nearestNanos = nanos[next] - at;
  }
  if (next > 0) {
    nearestNanos = std::min(nearestNanos, at - nanos[next - 1]);
  }
  const std::int64_t reach = nearestNanos + kMarginNanos;
  std::size_t first = next;
  while (first > 0 && nanos[first - 1] >= at - reach) {
    --first;
  }
  for (std::size_t e = first; e < nanos.size() && nanos[e] <= at + reach; ++e) {
    const int k = fFdFlagged[e];
    nearest.Consider(fd, fSd[static_cast<std::size_t>(k)], k);
  }
  return nearest;
}

// The first record, in list order, within 400 microseconds of the trigger.
int SdTimeWindow::FirstRecovered(FdT3& fd, std::int64_t at) {
  const std::int64_t reach = WindowNanos(kRecoveredLimit);
  for (std::size_t k = fRecoveredStart.Seek(fNanos, at - reach);
       k < fNanos.size() && fNanos[k] <= at + reach; ++k) {
    if (std::abs(timeDiff(fd, fSd[k])) < kRecoveredLimit) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// The first FD-flagged record, in list order and not after record `last`,
// that lists the trigger's eye and T3 number and lies within 2 s.  A crowded
// window goes to the eye-trigger lookup instead, which bounds the work.
int SdTimeWindow::FirstDirect(FdT3& fd, std::int64_t at, int last) {
  constexpr int kCrowded = 64;
  const std::int64_t reach = WindowNanos(kDirectLimit);
  int looked = 0;
  for (std::size_t e = fDirectStart.Seek(fFdFlaggedNanos, at - reach);
       e < fFdFlagged.size() && fFdFlaggedNanos[e] <= at + reach && fFdFlagged[e] <= last; ++e) {
    if (++looked > kCrowded) {
      const int direct = FirstDirectByEyeTrigger(fd, at);
      return direct <= last ? direct : -1;
    }
    SdmT3& record = fSd[static_cast<std::size_t>(fFdFlagged[e])];
    if (ListsEyeTrigger(fd, record) && std::abs(timeDiff(fd, record)) < kDirectLimit) {
      return fFdFlagged[e];
    }
  }
  return -1;
}

// FirstDirect without the bound, through the sorted eye triggers.
int SdTimeWindow::FirstDirectByEyeTrigger(FdT3& fd, std::int64_t at) {
  if (!fEyeTriggersMade) {
    for (const int k : fFdFlagged) {
      const SdmT3& record = fSd[static_cast<std::size_t>(k)];
      const std::size_t entries = std::min(record.fEyes.size(), record.fEyeT3Ids.size());
      for (std::size_t m = 0; m < entries; ++m) {
        fEyeTriggers.emplace_back(EyeTriggerKey(record.fEyes[m], record.fEyeT3Ids[m]), k);
      }
    }
    std::sort(fEyeTriggers.begin(), fEyeTriggers.end());
    fEyeTriggers.erase(std::unique(fEyeTriggers.begin(), fEyeTriggers.end()), fEyeTriggers.end());
    fEyeTriggersMade = true;
  }
  const std::uint64_t key = EyeTriggerKey(fd.fEye, fd.fT3);
  const auto byKey =
      std::equal_range(fEyeTriggers.begin(), fEyeTriggers.end(), std::make_pair(key, 0),
                       [](const std::pair<std::uint64_t, int>& a,
                          const std::pair<std::uint64_t, int>& b) { return a.first < b.first; });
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

LaterRuleMatch SdTimeWindow::LaterRuleWinner(FdT3& fd) {
  const std::int64_t at = FdNanos(fd);
  const int recovered = FirstRecovered(fd, at);
  // A record that accepts directly wins over a recovered one behind it in the
  // list, and over the recovered one itself.
  const int direct = FirstDirect(fd, at, recovered >= 0 ? recovered : INT_MAX);
  if (direct >= 0) {
    return {direct, LaterRuleAcceptance::Direct};
  }
  if (recovered >= 0) {
    return {recovered, LaterRuleAcceptance::Recovered};
  }
  return {};
}

} // namespace ZaDavud::detail
