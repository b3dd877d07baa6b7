// The search for an FD trigger's SD partner used by hybrid matching: the
// per-record acceptance tests of the early and later rules, the plain scans of
// the whole SD list, and a time window moving along an ascending SD list that
// finds the same winner by looking only at the records near the trigger.
#pragma once

#include "ZaDavud/ZaDavud.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZaDavud::detail {

// Last GPS second matched by the early rule (2004-04-30 23:59:59 UTC).
constexpr std::uint32_t kLastEarlyRuleSecond = 767404812;
// The FD-minus-SD difference stored for a trigger without SD partner.
constexpr double kNoSdPartner = kHybridNoSdDifference;
// Early rule: the nearest FD-flagged record matches only when strictly nearer than this (us).
constexpr double kEarlyRuleLimitUs = 500.0;
// Later rule: a record listing the trigger's eye and T3 number accepts it strictly within this
// (us).
constexpr double kLaterRuleDirectLimitUs = 2000000.0;
// Later rule: any record strictly nearer than this accepts the trigger as "recovered" (us).
constexpr double kLaterRuleRecoveredLimitUs = 400.0;
// Widening of every candidate window of the time window (ns): timeDiff rounds by far less than
// a microsecond, so a record outside the widened window never passes a test one inside decides.
constexpr std::int64_t kSearchWideningNanos = 2000;

// Early rule: the nearest FD-flagged SD record seen so far; the first of
// equally near records is kept.  Starts at 1e10 microseconds and no record.
struct NearestFdFlagged {
  double fBest = kHybridNoFdFlaggedDifference;
  int fIndex = -1;
  // Takes record `k` when it is strictly nearer than the best so far.
  void Consider(FdT3& fd, SdmT3& sd, int k);
  // No match: nothing found, or the nearest is 500 microseconds or more away.
  bool IsMatch() const { return !(std::abs(fBest) >= kEarlyRuleLimitUs) && fIndex >= 0; }
};

enum class LaterRuleAcceptance { None, Direct, Recovered };

// Later rule: the accepted SD record (-1 for none) and how it was accepted.
struct LaterRuleMatch {
  int fIndex = -1;
  LaterRuleAcceptance fAcceptance = LaterRuleAcceptance::None;
};

// Whether SD record `sd` (FD-flagged or not, as `isFd` says) accepts FD trigger
// `fd` under the later rule: directly when it lists the trigger's eye and T3
// number within kLaterRuleDirectLimitUs (2 s), recovered when it lies within
// kLaterRuleRecoveredLimitUs (400 microseconds).
LaterRuleAcceptance AcceptUnderLaterRule(FdT3& fd, SdmT3& sd, bool isFd);

// The plain scans of the whole SD list, in list order.
NearestFdFlagged ScanEarlyRule(FdT3& fd, std::vector<SdmT3>& sd);
LaterRuleMatch ScanLaterRule(FdT3& fd, std::vector<SdmT3>& sd);

// A position in an ascending list of times that follows the targets it is
// asked for: it steps forward when they ascend, as the triggers of a day do
// (a few steps, then a binary search over the rest for a long jump), and
// searches the part behind it when a target goes back.
class TimeCursor {
public:
  // The first position whose time is at or after `target`.
  std::size_t Seek(const std::vector<std::int64_t>& times, std::int64_t target);

private:
  std::size_t fAt = 0;
  std::int64_t fTarget = INT64_MIN;
};

// A moving time window over an SD list in ascending time, advanced along the
// FD triggers as the walk meets them.  Its winners equal those of the plain
// scans: it narrows the candidates by exact integer times and decides with
// timeDiff as the scans do.  Usable() is false when the list is not ascending.
class SdTimeWindow {
public:
  explicit SdTimeWindow(std::vector<SdmT3>& sd);
  bool Usable() const { return fUsable; }
  NearestFdFlagged EarlyRuleWinner(FdT3& fd);
  LaterRuleMatch LaterRuleWinner(FdT3& fd);

private:
  int FirstRecovered(FdT3& fd, std::int64_t at);
  int FirstDirect(FdT3& fd, std::int64_t at, int last);
  int FirstDirectByEyeTrigger(FdT3& fd, std::int64_t at);

  std::vector<SdmT3>& fSd;
  bool fUsable = true;
  // SD times in nanoseconds, per record, and the FD-flagged records alone.
  std::vector<std::int64_t> fNanos;
  std::vector<int> fFdFlagged;
  std::vector<std::int64_t> fFdFlaggedNanos;
  // Where the windows of the two rules start in those lists.
  TimeCursor fRecoveredStart;
  TimeCursor fDirectStart;
  TimeCursor fNextFdFlagged;
  // (eye << 32 | eye T3 number, record) of every eye trigger of an FD-flagged
  // record, sorted; made on the first crowded 2 s window only.
  std::vector<std::pair<std::uint64_t, int>> fEyeTriggers;
  bool fEyeTriggersMade = false;
};

// Which search the hybrid walk uses; Fast falls back to the plain scans when
// the SD list is not in ascending time.
enum class HybridSearch { Scan, Fast };

// ZaDavudBuildHybridList with the chosen search.
int BuildHybridList(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                    bool report, HybridSearch search);

} // namespace ZaDavud::detail
