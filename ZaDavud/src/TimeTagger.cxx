/*
 * Tags events whose time within the second lies close to one of a laser's expected firing times.
 * DoRecalculation turns the settings into a table of microsecond values and then does nothing more
 * until the recalculate flag is set again. IsTaggedEvent selects the eye and the mirrors, turns a
 * mirror's time into GPS microseconds and has IsTagged compare it with the table; the first mirror
 * that fits tags the event.
 */
#include "ZaDavud/TimeTagger.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/TEyeEventHeader.h"

#include <cstdint>
#include <iomanip>
#include <iostream>

namespace {

constexpr unsigned int kNominalClock = 80000000;
constexpr std::size_t kLongestTable = ZaDavud::kTaggerLongestTableShown;
constexpr double kLowestRate = ZaDavud::kTaggerLowestRate;
constexpr unsigned int kMirrorsPerEye = 6;

} // namespace

TimeTagger::TimeTagger()
    : TNamed("tagger", ""), eyeSelect(1), mirrorSelect(0), rate(0.0f), offset(0), tolerance(0),
      clockFrequency(kNominalClock), recalculate(true), rawTime(true), clockScale(1.0f) {}

TimeTagger::TimeTagger(unsigned int eyeSelect_, unsigned int mirrorSelect_, unsigned int offset_,
                       float rate_, unsigned int tolerance_, unsigned int clockFrequency_)
    : TNamed("tagger", ""), eyeSelect(eyeSelect_), mirrorSelect(mirrorSelect_), rate(rate_),
      offset(offset_), tolerance(tolerance_), clockFrequency(clockFrequency_), recalculate(true),
      rawTime(true), clockScale(1.0f) {
  // Works only because recalculate was initialised to true; the settings it reads have to be in
  // place by now.
  DoRecalculation();
}

TimeTagger::TimeTagger(const ZaDavud::LaserTagConfig& config)
    : TimeTagger(config.eye, config.mirror, config.offset, config.rate, config.tolerance,
                 config.clockFrequency) {}

TimeTagger::~TimeTagger() = default;

namespace {

// `rate` truncated toward zero; 0 (no firing times) when the truncation has no int
// value: NaN, an infinity, or a magnitude of 2^31 or more.
int FiringTimesPerSecond(float rate) {
  const double value = rate;
  // The range test is negated so that NaN, for which both comparisons are false, ends up here too;
  // casting such values to int would be undefined.
  if (!(value > -2147483648.0 && value < 2147483648.0)) {
    std::cerr << "TimeTagger: rate " << value << " gives no firing times" << std::endl;
    return 0;
  }
  return static_cast<int>(value);
}

} // namespace

void TimeTagger::DoRecalculation() {
  if (!recalculate) {
    return;
  }
  std::cout << "TimeTagger::DoRecalculation() - ..." << std::endl;
  // A clock frequency of 0 counts as the nominal clock, which avoids a division by zero.
  clockScale = clockFrequency == 0
                   ? 1.0f
                   : static_cast<float>(kNominalClock) / static_cast<float>(clockFrequency);
  taggedMicroseconds.clear();
  const int n = FiringTimesPerSecond(rate);
  // A rate of 0 makes this infinite, but n is then 0 and the loop never uses it. With rate 4,
  // offset 100 and the nominal clock, the spacing is 250000 and the table holds 100, 250100,
  // 500100 and 750100.
  const double spacing = 1000000.0 / static_cast<double>(rate);
  for (int i = 0; i < n; ++i) {
    const double value = static_cast<double>(offset) +
                         static_cast<double>(i) * spacing / static_cast<double>(clockScale);
    taggedMicroseconds.push_back(static_cast<unsigned int>(static_cast<float>(value)));
  }
  // A table above this length is complete but not printed; the flag is cleared here as well, or
  // each later call would build it again.
  if (taggedMicroseconds.size() > kLongestTable) {
    recalculate = false;
    return;
  }
  std::cout << "Initialized '" << GetName() << "' usec values:" << std::endl;
  for (unsigned int value : taggedMicroseconds) {
    std::cout << "\t'" << GetName() << "' timestamp " << std::setw(9) << value << std::endl;
  }
  recalculate = false;
}

bool TimeTagger::IsTagged(unsigned long long t) {
  // Signed 64-bit values let v - window drop below zero without wrapping. Both bounds are
  // exclusive: for a table value of 250100, tolerance 5 accepts 250096 to 250104, tolerance 1 only
  // 250100 itself and tolerance 0 nothing.
  const std::int64_t us = static_cast<std::int64_t>(t % 1000000ULL);
  const std::int64_t window = tolerance;
  for (unsigned int value : taggedMicroseconds) {
    const std::int64_t v = value;
    if (v - window < us && us < v + window) {
      return true;
    }
  }
  return false;
}

bool TimeTagger::IsTaggedEvent(TEyeEventHeader* header, std::ostream* report) {
  if (static_cast<double>(rate) < kLowestRate || taggedMicroseconds.empty() || !header) {
    return false;
  }
  DoRecalculation();
  if (eyeSelect != 0 && eyeSelect != header->GetEyeNo()) {
    return false;
  }
  for (unsigned int m = 1; m <= kMirrorsPerEye; ++m) {
    // As with eyeSelect, a mirrorSelect of 0 accepts every number; mirrors without data are passed
    // over before their time is asked for.
    if ((mirrorSelect != 0 && mirrorSelect != m) || !header->IsMirrorDataPresent(m)) {
      continue;
    }
    const FdRoot::TTimeStamp raw = header->GetRawMirrorTimeStamp(m);
    const unsigned long long second =
        FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned int>(raw.GetSec()));
    const Int_t nanoseconds = raw.GetNanoSec();
    unsigned long long t = 0;
    if (rawTime) {
      // Nanoseconds are cut to whole microseconds: second 10 with 250100900 ns gives 10250100, of
      // which IsTagged compares 250100.
      t = static_cast<unsigned long long>(static_cast<long long>(second * 1000000ULL) +
                                          nanoseconds / 1000);
    } else {
      UInt_t correctedSecond = 0;
      UInt_t correctedNanoseconds = 0;
      header->DoTimeCorrection(static_cast<UInt_t>(second), nanoseconds, correctedSecond,
                               correctedNanoseconds);
      t = static_cast<unsigned long long>(correctedSecond) * 1000000ULL +
          correctedNanoseconds / 1000;
    }
    if (!IsTagged(t)) {
      continue;
    }
    // The line shows the event's own time, with the raw nanoseconds of the tagging mirror in
    // parentheses even when the corrected time decided.
    if (report) {
      const FdRoot::TTimeStamp event = header->GetTimeStamp();
      *report << "Event at GPS " << std::setw(10)
              << FdUtil::TimeConvert::GetGPSTimeFromUnixTime(
                     static_cast<unsigned int>(event.GetSec()))
              << " GPSn " << std::setw(9) << event.GetNanoSec() << " (" << std::setw(9)
              << nanoseconds << ") tagged by '" << GetName() << "'" << std::endl;
    }
    return true;
  }
  return false;
}
