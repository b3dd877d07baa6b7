/*
 * Fills SD T3 records from events, orders FD and SD records by time and measures the time between
 * one of each. An SdmT3 is first built as an SdT3 from the event's main trigger, then goes through
 * the event's trigger list to note the eyes and their T3 numbers. That second step can rename
 * triggers inside the event passed in.
 */
#include "ZaDavud/ZaDavud.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kLastEarlyLaserSecond = 771894012; // 2004-06-21 22:59:59 UTC
constexpr std::size_t kNameLimit = 511;

void CopyTrigger(const IoSdT3Trigger& source, IoSdT3Trigger& target) {
  target.fTrigId = source.fTrigId;
  target.fRefTrigId = source.fRefTrigId;
  target.fNStations = source.fNStations;
  target.fSecond = source.fSecond;
  target.fMicroSecond = source.fMicroSecond;
  target.fSender = source.fSender;
  target.fTriggerName = source.fTriggerName;
  target.fValue = source.fValue;
}

// The eye T3 number of a trigger name: the decimal number in the first "(" when
// exactly four characters lie between it and a ")".  Looks at the first 511
// characters only, never past the end of the name.
bool ParseEyeT3Number(const std::string& name, int& number) {
  const std::string head = name.substr(0, kNameLimit);
  const std::size_t open = head.find('(');
  // In "Laser (0042)" the "(" is at 6 and the ")" at 11, which gives 42. The size test must come
  // before head[open + 5] is read. On false, number keeps its old value.
  if (open == std::string::npos || open + 5 >= head.size() || head[open + 5] != ')') {
    return false;
  }
  number = std::atoi(head.substr(open + 1, 4).c_str());
  return true;
}

bool IsEarlyLaserWithNegativeValue(const IoSdT3Trigger& trigger) {
  return trigger.fSecond <= kLastEarlyLaserSecond &&
         trigger.fTriggerName.find("Laser") != std::string::npos && trigger.fValue < 0;
}

std::string EarlyLaserName(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "Laser Bruxen (%d)", number);
  return name;
}

} // namespace

std::ostream& FdT3::Dump(std::ostream& out) {
  out << "Eye " << fEye << " Evt " << fEvt << " Run " << fRun << " T3 " << fT3 << " Sec " << fSec
      << " Nano " << fNano << " T3Sec " << fT3Sec << " T3Nano " << fT3Nano;
  return out;
}

bool FdT3::operator<(const FdT3& other) const {
  if (fSec != other.fSec) {
    return fSec < other.fSec;
  }
  return fNano < other.fNano;
}

SdT3::SdT3(const IoSdEvent& event, int index)
    : fEventId(event.fEventId), fLabel(event.fLabel), fUtcTime(event.fUtcTime), fMergeEnd(0),
      fEventIndex(index) {
  // The record itself is the target, through its IoSdT3Trigger part.
  CopyTrigger(event.fTrigger, *this);
}

std::ostream& SdT3::Dump(std::ostream& out) {
  out << fTriggerName << " Time : " << fSecond << "." << fMicroSecond << " Id = " << fEventId;
  return out;
}

bool SdT3::operator<(const SdT3& other) const {
  if (fSecond != other.fSecond) {
    return fSecond < other.fSecond;
  }
  if (fMicroSecond != other.fMicroSecond) {
    return fMicroSecond < other.fMicroSecond;
  }
  // Records of the same microsecond are ordered by trigger id.
  return fTrigId < other.fTrigId;
}

// Both lists grow together, so entry m of each belongs to the same trigger; triggers with eye 0
// get no entry.
SdmT3::SdmT3(IoSdEvent& event, int index) : SdT3(event, index) {
  int number = 0;
  for (IoSdT3Trigger& trigger : event.fTriggers) {
    unsigned int eye = trigger.EyeId();
    if (eye == 0) {
      continue;
    }
    ParseEyeT3Number(trigger.fTriggerName, number);
    if (IsEarlyLaserWithNegativeValue(trigger)) {
      // The number was taken from the old name, which is overwritten here in the caller's event;
      // the eye is then asked again for the new name.
      trigger.fTriggerName = EarlyLaserName(number);
      eye = trigger.EyeId();
    }
    fEyes.push_back(eye);
    fEyeT3Ids.push_back(static_cast<std::uint32_t>(number));
  }
}

// Microseconds, positive when the FD trigger is later: FD 100 s 500000 ns against SD 99 s 999000
// us gives 1000000 + 500 - 999000 = 1500. Converting before subtracting lets the difference go
// negative.
double timeDiff(FdT3& fd, SdmT3& sd) {
  return (static_cast<double>(fd.fSec) - static_cast<double>(sd.fSecond)) * 1000000.0 +
         static_cast<double>(fd.fNano) * 0.001 - static_cast<double>(sd.fMicroSecond);
}
