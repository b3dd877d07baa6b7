// FdRoot::TTimeStamp and FdRoot::TTimeInterval: the FD software's time stamp and
// time interval, each a (second, nanosecond) pair of signed 32-bit values kept
// normalised, so that the nanosecond always lies in 0 ... 999 999 999.
//
// Normalisation carries whole seconds out of the nanosecond count (or borrows
// them), so -1 ns is (-1 s, 999 999 999 ns).  Stamps compare by second, then by
// nanosecond, both signed.
#pragma once

#include <Rtypes.h>

namespace FdRoot {

// A signed duration, normalised like a time stamp.
class TTimeInterval {
public:
  TTimeInterval() = default;
  // From a number of nanoseconds, rounded to the nearest nanosecond.
  explicit TTimeInterval(Double_t nanoseconds);
  TTimeInterval(Int_t seconds, Int_t nanoseconds);

  Int_t GetSec() const { return fSec; }
  Int_t GetNanoSec() const { return fNanoSec; }
  // The whole interval in nanoseconds.
  Double_t GetNanoSeconds() const;

  TTimeInterval operator-() const;
  bool operator==(const TTimeInterval& other) const;
  bool operator!=(const TTimeInterval& other) const { return !(*this == other); }
  bool operator<(const TTimeInterval& other) const;

private:
  Int_t fSec = 0;
  Int_t fNanoSec = 0;
};

// A point in time: seconds (GPS or Unix, as the user states) and nanoseconds.
class TTimeStamp {
public:
  TTimeStamp() = default;
  // Any nanosecond count, normalised into the second.
  TTimeStamp(Int_t seconds, Int_t nanoseconds);

  void Set(Int_t seconds, Int_t nanoseconds);
  Int_t GetSec() const { return fSec; }
  Int_t GetNanoSec() const { return fNanoSec; }

  TTimeStamp& operator+=(const TTimeInterval& interval);
  TTimeStamp& operator-=(const TTimeInterval& interval);

  bool operator==(const TTimeStamp& other) const;
  bool operator!=(const TTimeStamp& other) const { return !(*this == other); }
  bool operator<(const TTimeStamp& other) const;
  bool operator>(const TTimeStamp& other) const { return other < *this; }
  bool operator<=(const TTimeStamp& other) const { return !(other < *this); }
  bool operator>=(const TTimeStamp& other) const { return !(*this < other); }

private:
  Int_t fSec = 0;
  Int_t fNanoSec = 0;
};

TTimeStamp operator+(const TTimeStamp& stamp, const TTimeInterval& interval);
TTimeStamp operator-(const TTimeStamp& stamp, const TTimeInterval& interval);
TTimeInterval operator-(const TTimeStamp& later, const TTimeStamp& earlier);
TTimeInterval operator+(const TTimeInterval& a, const TTimeInterval& b);

} // namespace FdRoot
