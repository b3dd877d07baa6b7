/*
 * Derives both answers from the trigger name on each call, caching nothing.
 */
#include "SdStore/IoSdT3Trigger.h"

bool IoSdT3Trigger::IsFd() const {
  return SdEye::IsFdTriggerName(fTriggerName.c_str());
}

unsigned int IoSdT3Trigger::EyeId() const {
  return SdEye::EyeOfTriggerName(fTriggerName.c_str());
}
