#include "ZaDavud/T2Tank.h"

#include <algorithm>
#include <iostream>

ClassImp(T2Tank);

T2Tank::T2Tank() : fSize(0), fTime0(0), fId(0) {}

T2Tank::T2Tank(Int_t id, UInt_t tmin) : fSize(0), fTime0(tmin), fId(id) {}

namespace {
// Offsets from the time origin wrap around in 32 bits and are read as signed.
Int_t OffsetFrom(UInt_t origin, Int_t t) {
  return static_cast<Int_t>(static_cast<UInt_t>(t) - origin);
}

// The periods both lists hold, never more than fSize says.
size_t UsablePeriods(int size, const std::vector<Int_t>& in, const std::vector<Int_t>& out) {
  if (size <= 0) {
    return 0;
  }
  return std::min({static_cast<size_t>(size), in.size(), out.size()});
}
} // namespace

void T2Tank::AddPeriod(Int_t tin, Int_t tout) {
  fTimeIn.push_back(OffsetFrom(fTime0, tin));
  fTimeOut.push_back(OffsetFrom(fTime0, tout));
  ++fSize;
}

Int_t T2Tank::IsAlive(Int_t t) {
  const size_t periods = UsablePeriods(fSize, fTimeIn, fTimeOut);
  if (periods == 0) {
    return 0;
  }
  const Int_t offset = OffsetFrom(fTime0, t);
  for (size_t i = 0; i < periods; ++i) {
    if (offset < fTimeIn[i]) {
      return 0; // periods are in time order: t precedes every later one too
    }
    if (offset < fTimeOut[i]) {
      return 1;
    }
  }
  return 0;
}

Int_t T2Tank::TankLifeTime() {
  UInt_t total = 0; // signed 32-bit sum with wrap-around, done unsigned to stay defined
  const size_t periods = UsablePeriods(fSize, fTimeIn, fTimeOut);
  for (size_t i = 0; i < periods; ++i) {
    total += static_cast<UInt_t>(fTimeOut[i]) - static_cast<UInt_t>(fTimeIn[i]);
  }
  const Int_t sum = static_cast<Int_t>(total);
  std::cout << fSize << " " << sum << std::endl;
  return sum;
}

bool T2Tank::IsConsistent() const {
  return fSize >= 0 && static_cast<size_t>(fSize) == fTimeIn.size() &&
         static_cast<size_t>(fSize) == fTimeOut.size();
}
