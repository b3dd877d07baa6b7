// Eye numbering shared by SD trigger names, eye-event headers and FD trigger
// records: the fluorescence sites and the further installation Vorn.
#pragma once

namespace SdEye {

constexpr unsigned int kNone = 0;
constexpr unsigned int kArvel = 1;
constexpr unsigned int kBruxen = 2;
constexpr unsigned int kCendra = 3;
constexpr unsigned int kDolvent = 4;
constexpr unsigned int kVorn = 5;

// Site name of an eye number ("Arvel" ... "Vorn"), "" for any other number.
const char* SiteName(unsigned int eye);

// Eye number of an SD trigger name: the site of "FD <site>" or "Laser <site>"
// for the four fluorescence sites, kVorn for a name containing "Vorn",
// kNone for any other name.
unsigned int EyeOfTriggerName(const char* name);

// True when a trigger name comes from, or includes, a fluorescence trigger: it
// contains one of "FD <site>", "Laser <site>", "Laser Vorn", "Vorn", or it is one
// of the merged-event class names "Hybrid", "Stereo", "Trio", "Quadri", "Laser",
// "Laser-Stereo", "Laser-Trio", "Laser-Quadri", "Vorn", "Laser-Vorn".
// False for "Merged" and any other name.
bool IsFdTriggerName(const char* name);

} // namespace SdEye
