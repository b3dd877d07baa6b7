// Trigger-name parsing: every line of the input is one trigger name of an SD
// event, read by the eye-number functions and by the merged-SD record.
#include "FuzzSupport.h"

#include "SdStore/EyeNumbers.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  IoSdEvent event;
  size_t begin = 0;
  int value = 0;
  while (begin <= input.size()) {
    size_t end = input.find('\n', begin);
    if (end == std::string::npos) {
      end = input.size();
    }
    IoSdT3Trigger trigger;
    trigger.fTriggerName = input.substr(begin, end - begin);
    trigger.EyeId();
    trigger.IsFd();
    trigger.fValue = value--; // negative values reach the early-laser renaming
    event.fTriggers.push_back(trigger);
    begin = end + 1;
  }
  event.fTrigger.fTriggerName = event.fTriggers.front().fTriggerName;
  // Early and later data name their eye triggers differently.
  event.fTrigger.fSecond = size % 2 ? 700000000u : 1000000000u;
  for (IoSdT3Trigger& trigger : event.fTriggers) {
    trigger.fSecond = event.fTrigger.fSecond;
  }
  SdmT3 record(event, 0);
  SdT3 plain(event, 0);
  return 0;
}
