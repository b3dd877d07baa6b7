/*
 * Keeps time stamps and intervals as whole seconds plus nanoseconds from 0 to 999999999, with the
 * sign carried by the seconds alone. The constructors and the arithmetic go through Normalise,
 * which restores that range after each change. Equality and ordering rely on it: since one time
 * has just one such pair, they can compare the fields directly.
 */
#include "EyeEvent/FdRootTime.h"

#include <cmath>
#include <cstdint>

namespace FdRoot {

namespace {

constexpr int64_t kNanoPerSecond = 1000000000;

// Integer division in C++ truncates towards zero, so one is subtracted when there is a remainder
// and the signs differ: -1 / 1000000000 gives 0, but the floor is -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Splits a total into a normalised (second, nanosecond) pair.
void Normalise(int64_t seconds, int64_t nanoseconds, Int_t& outSec, Int_t& outNano) {
  // The floor makes the carry negative for negative nanoseconds: (0, -1) has carry -1 and becomes
  // (-1, 999999999).
  const int64_t carry = FloorDiv(nanoseconds, kNanoPerSecond);
  outSec = static_cast<Int_t>(seconds + carry);
  outNano = static_cast<Int_t>(nanoseconds - carry * kNanoPerSecond);
}

} // namespace

TTimeInterval::TTimeInterval(Double_t nanoseconds) {
  // Rounds to the nearest whole nanosecond, halves away from zero: 1.5 becomes 2.
  const int64_t total = static_cast<int64_t>(std::llround(nanoseconds));
  Normalise(0, total, fSec, fNanoSec);
}

TTimeInterval::TTimeInterval(Int_t seconds, Int_t nanoseconds) {
  Normalise(seconds, nanoseconds, fSec, fNanoSec);
}

Double_t TTimeInterval::GetNanoSeconds() const {
  return static_cast<Double_t>(fSec) * 1e9 + static_cast<Double_t>(fNanoSec);
}

TTimeInterval TTimeInterval::operator-() const {
  TTimeInterval negated;
  // Widened before negating, because the smallest Int_t has no positive counterpart. An interval
  // of 1.25 s, (1, 250000000), becomes (-2, 750000000).
  Normalise(-static_cast<int64_t>(fSec), -static_cast<int64_t>(fNanoSec), negated.fSec,
            negated.fNanoSec);
  return negated;
}

bool TTimeInterval::operator==(const TTimeInterval& other) const {
  return fSec == other.fSec && fNanoSec == other.fNanoSec;
}

bool TTimeInterval::operator<(const TTimeInterval& other) const {
  return fSec < other.fSec || (fSec == other.fSec && fNanoSec < other.fNanoSec);
}

TTimeStamp::TTimeStamp(Int_t seconds, Int_t nanoseconds) {
  Set(seconds, nanoseconds);
}

void TTimeStamp::Set(Int_t seconds, Int_t nanoseconds) {
  Normalise(seconds, nanoseconds, fSec, fNanoSec);
}

TTimeStamp& TTimeStamp::operator+=(const TTimeInterval& interval) {
  // The old values are passed by value, so fSec and fNanoSec can serve as the outputs of the same
  // call.
  Normalise(static_cast<int64_t>(fSec) + interval.GetSec(),
            static_cast<int64_t>(fNanoSec) + interval.GetNanoSec(), fSec, fNanoSec);
  return *this;
}

TTimeStamp& TTimeStamp::operator-=(const TTimeInterval& interval) {
  return *this += -interval;
}

bool TTimeStamp::operator==(const TTimeStamp& other) const {
  return fSec == other.fSec && fNanoSec == other.fNanoSec;
}

bool TTimeStamp::operator<(const TTimeStamp& other) const {
  return fSec < other.fSec || (fSec == other.fSec && fNanoSec < other.fNanoSec);
}

TTimeStamp operator+(const TTimeStamp& stamp, const TTimeInterval& interval) {
  TTimeStamp sum = stamp;
  sum += interval;
  return sum;
}

TTimeStamp operator-(const TTimeStamp& stamp, const TTimeInterval& interval) {
  TTimeStamp difference = stamp;
  difference -= interval;
  return difference;
}

TTimeInterval operator-(const TTimeStamp& later, const TTimeStamp& earlier) {
  const int64_t seconds = static_cast<int64_t>(later.GetSec()) - earlier.GetSec();
  const int64_t nanoseconds = static_cast<int64_t>(later.GetNanoSec()) - earlier.GetNanoSec();
  // The nanosecond difference may be negative here; the constructor borrows from the seconds.
  return TTimeInterval(static_cast<Int_t>(seconds), static_cast<Int_t>(nanoseconds));
}

TTimeInterval operator+(const TTimeInterval& a, const TTimeInterval& b) {
  return TTimeInterval(a.GetSec() + b.GetSec(), a.GetNanoSec() + b.GetNanoSec());
}

} // namespace FdRoot
