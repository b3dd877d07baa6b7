// TimeTagger: tells whether an FD event falls on a firing time of a periodic
// source (a laser): `rate` times per GPS second, the first `offset`
// microseconds after the start of the second, within +-`tolerance`
// microseconds (strict bounds).  Not stored in files.
#pragma once

#include <TNamed.h>

#include <cstddef>
#include <ostream>
#include <vector>

class TEyeEventHeader;

namespace ZaDavud {

// The laser shots the production chain tags in a hybrid day by default: one firing
// time per GPS second, 250000 microseconds into the second, within +-10
// microseconds, on every eye and mirror, with the nominal 80 MHz clock.  The
// command-line options of fd-list --tag and hybrid override each field.
struct LaserTagConfig {
  float rate = 1.0f;                      // firing times per GPS second
  unsigned int offset = 250000;           // first firing time, microseconds into the second
  unsigned int tolerance = 10;            // half-width of the tag window, microseconds
  unsigned int eye = 0;                   // eye whose events may be tagged (0: every eye)
  unsigned int mirror = 0;                // mirror whose time is tested (0: every mirror)
  unsigned int clockFrequency = 80000000; // the source's clock, Hz
};

// Rates below this (firing times per second) never tag.
inline constexpr double kTaggerLowestRate = 0.001;
// DoRecalculation writes the table of firing times when it has at most this many.
inline constexpr std::size_t kTaggerLongestTableShown = 20;

} // namespace ZaDavud

class TimeTagger : public TNamed {
public:
  // Eye 1, every mirror, rate 0 (never tags), nominal clock; no table is built.
  TimeTagger();
  // Sets the six parameters and builds the firing times (DoRecalculation).
  TimeTagger(unsigned int eyeSelect, unsigned int mirrorSelect, unsigned int offset, float rate,
             unsigned int tolerance, unsigned int clockFrequency);
  // The same from a configuration.
  explicit TimeTagger(const ZaDavud::LaserTagConfig& config);
  ~TimeTagger() override;

  // Rebuilds taggedMicroseconds when a rebuild is pending; writes the table of
  // firing times to standard output when it has at most 20 entries.
  void DoRecalculation();
  // True when the microsecond of `t` (microseconds since GPS 0) lies strictly
  // within the tolerance of a firing time.
  bool IsTagged(unsigned long long t);
  // True when the selected eye's event has a selected mirror (1-6, first in
  // order decides) whose time stamp is tagged; then writes a report line to
  // `report` unless it is null.
  bool IsTaggedEvent(TEyeEventHeader* header, std::ostream* report);

  // Eye whose events may be tagged (0: any eye).
  unsigned int eyeSelect;
  // Mirror (1-6) whose time stamp is tested (0: every mirror with data).
  unsigned int mirrorSelect;
  // Firing times per GPS second.
  float rate;
  // First firing time, microseconds after the start of the second.
  unsigned int offset;
  // Half-width of the tag window in microseconds.
  unsigned int tolerance;
  // Frequency of the source's clock in Hz (nominal 80000000).
  unsigned int clockFrequency;
  // The firing times must be rebuilt before use.
  bool recalculate;
  // True: the raw mirror time stamps; false: the eye's corrected times.
  bool rawTime;
  // 80000000 / clockFrequency (1 for a zero frequency).
  float clockScale;
  // The firing times, microseconds within the second.
  std::vector<unsigned int> taggedMicroseconds;
};
