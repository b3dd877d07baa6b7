/*
 * Maps eye numbers to site names and trigger names to eyes, and recognises fluorescence triggers
 * by a site match anywhere in the name or else by an exact class name.
 */
#include "SdStore/EyeNumbers.h"

#include <cstring>

namespace SdEye {

namespace {

// Case-sensitive; neither pointer may be null, so callers test the name first.
bool Contains(const char* name, const char* part) {
  return std::strstr(name, part) != nullptr;
}

struct SiteNames {
  unsigned int eye;
  const char* site;
  const char* fdName;
  const char* laserName;
};

constexpr SiteNames kFluorescenceSites[] = {
    {kArvel, "Arvel", "FD Arvel", "Laser Arvel"},
    {kBruxen, "Bruxen", "FD Bruxen", "Laser Bruxen"},
    {kCendra, "Cendra", "FD Cendra", "Laser Cendra"},
    {kDolvent, "Dolvent", "FD Dolvent", "Laser Dolvent"},
};

constexpr const char* kFdClassNames[] = {"Hybrid", "Stereo",       "Trio",       "Quadri",
                                         "Laser",  "Laser-Stereo", "Laser-Trio", "Laser-Quadri",
                                         "Vorn",   "Laser-Vorn"};

} // namespace

const char* SiteName(unsigned int eye) {
  for (const SiteNames& site : kFluorescenceSites) {
    if (site.eye == eye) {
      return site.site;
    }
  }
  // Vorn has no table row; an unknown number gives an empty string, not null.
  return eye == kVorn ? "Vorn" : "";
}

unsigned int EyeOfTriggerName(const char* name) {
  if (!name) {
    return kNone;
  }
  // The first matching row wins: "FD Bruxen FD Arvel" gives kArvel.
  for (const SiteNames& site : kFluorescenceSites) {
    if (Contains(name, site.fdName) || Contains(name, site.laserName)) {
      return site.eye;
    }
  }
  // The bare word is enough here, whereas "Arvel" without its prefix gives kNone.
  return Contains(name, "Vorn") ? kVorn : kNone;
}

bool IsFdTriggerName(const char* name) {
  if (!name) {
    return false;
  }
  if (EyeOfTriggerName(name) != kNone) {
    return true; // every name of the classification table ("Vorn" covers "Laser Vorn")
  }
  // Whole names only: "Stereo" passes, "Stereo 2" does not.
  for (const char* className : kFdClassNames) {
    if (std::strcmp(name, className) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace SdEye
