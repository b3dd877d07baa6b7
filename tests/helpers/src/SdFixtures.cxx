#include "ZaDavudTest/SdFixtures.h"

#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"

#include <stdexcept>
#include <utility>

namespace ZaDavudTest {

IoSdStation SdStation(unsigned int id, int offset, int window, unsigned int error) {
  IoSdStation station;
  station.fStationId = id;
  station.fError = error;
  station.fT2 = IoSdT2Trigger(offset, window);
  return station;
}

IoSdT3Trigger SdTrigger(const std::string& name, unsigned int second, unsigned int microSecond,
                        float value) {
  IoSdT3Trigger trigger;
  trigger.fTriggerName = name;
  trigger.fSecond = second;
  trigger.fMicroSecond = microSecond;
  trigger.fValue = value;
  return trigger;
}

long long UtcOfGps(unsigned int gps) { return FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps); }

IoSdEvent SdEvent(unsigned int id, unsigned int second, unsigned int microSecond,
                  unsigned int trigId, unsigned int refTrigId, std::vector<IoSdStation> stations) {
  IoSdEvent event;
  event.fEventId = id;
  event.fTrigger.fSecond = second;
  event.fTrigger.fMicroSecond = microSecond;
  event.fTrigger.fTrigId = trigId;
  event.fTrigger.fRefTrigId = refTrigId;
  event.fTrigger.fNStations = static_cast<unsigned int>(stations.size());
  event.fTrigger.fSender = "source";
  event.fStations = std::move(stations);
  event.fUtcTime = second == 0 ? 0 : UtcOfGps(second);
  event.fLabel = "sd" + std::to_string(id);
  return event;
}

void WriteSdFile(const std::string& path, const std::vector<IoSdEvent>& events) {
  IoSd file(path.c_str(), "w");
  for (const IoSdEvent& event : events) {
    file.Write(event);
  }
  if (!file.IsOpen() || !file.Close()) {
    throw std::runtime_error("cannot write the SD file " + path);
  }
}

} // namespace ZaDavudTest
