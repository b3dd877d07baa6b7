// The project's own ROOT files read from damaged bytes: the input is written as a
// file and read whole by one reader, chosen at build time by ZADAVUD_ROOT_READER:
// 0 tank-life files (ReadTankLifeFile and SdExtraData's loader of both tank-life
// files), 1 SD files (IoSd), 2 eye-event files (TEyeEventFile), 3 combined-event
// files (ObrixFile), 4 SD monitoring files (as the quality step reads them), 5 MD
// event files (md::ReadEventFile), 6 radio
// files (the radio merge's reader).  Crashes inside ROOT's own reading are told apart
// from the project's by scripts/fuzz.sh.
#include "FuzzSupport.h"

#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "MdEvent/MdEvent.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/RdTools.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavud/ZaDavud.h"

#include <TEnv.h>
#include <TError.h>
#include <TSystem.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr int kReader = ZADAVUD_ROOT_READER;
constexpr int kYear = 2010, kMonth = 5, kDay = 3;

void ReadTankLife(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::vector<T2Tank> records;
  ZaDavud::ReadTankLifeFile(path, records);
  // What the products do with the records read.
  for (T2Tank& record : records) {
    record.IsAlive(956930000);
    record.TankLifeTime();
  }
  // SdExtraData reads the day's two tank-life files from their storage paths: the
  // input is both (the plain one is where it was written).
  ZaDavudFuzz::WriteBytes(
      ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
          {kYear, kMonth, kDay}, {false, false}, ZaDavud::TankLifeVariant::Shortened120),
      data, size);
  SdT3 t3;
  t3.fUtcTime = 1272888000;
  SdExtraData extra(t3);
  extra.LoadT2(false, false);
  IoSdEvent event;
  event.fUtcTime = t3.fUtcTime;
  event.fTrigger.fSecond = 956930000;
  event.fStations.resize(3);
  for (unsigned id = 0; id < event.fStations.size(); ++id) {
    event.fStations[id].fStationId = id;
  }
  extra.AddToEvent(&event);
}

void ReadSd(const std::string& path) {
  IoSd input(std::vector<std::string>{path});
  if (!input.IsOpen()) {
    return;
  }
  for (int e = input.FirstEvent(); e < input.LastEvent(); e = input.NextEvent()) {
    IoSdEvent event;
    if (input.Read(e, event)) {
      SdmT3 record(event, e);
    }
  }
}

void ReadEye(const std::string& path) {
  {
    TEyeEventFile file(path.c_str());
    TEyeEventHeader* header = nullptr;
    while (file.IsOpen() && file.ReadEventHeader(&header)) {
    }
    delete header;
  }
  {
    TEyeEventFile file(path.c_str());
    TEyeEvent* event = nullptr;
    while (file.IsOpen() && file.ReadEvent(&event)) {
    }
    delete event;
  }
}

void ReadObrix(const std::string& path) {
  ObrixFile file(path.c_str());
  ObrixEvent event;
  while (file.IsOpen() && file.ReadNext(event) == 0) {
  }
}

// The quality step's own reading of the day's monitoring files: the input is the
// day's first hourly file (written at that path).
void ReadMonitoring() {
  ZaDavud::DailyQualityStatistics(kYear, kMonth, kDay, false);
}
void ReadMd(const std::string& path) {
  std::vector<md::Event> events;
  md::ReadEventFile(path, events);
}

void ReadRadio(const std::string& path) {
  std::vector<int> entries;
  BuildSortedEventList(path.c_str(), entries);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gErrorIgnoreLevel = kFatal; // ROOT's own complaints about the damaged bytes
  // ROOT's signal handlers would take an abort (e.g. from its Fatal) silently, with no
  // stack and no crash input saved: leave the signals to the fuzzer, which reports them.
  gSystem->ResetSignals();
  // ROOT's fatal errors abort after a stack trace through gdb, which the child
  // may not live through: abort at once, and the fuzzer reports the stack.
  gEnv->SetValue("Root.Stacktrace", "no");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path;
  const std::string& scratch = ZaDavudFuzz::ScratchPrefix();
  if (kReader == 0) {
    path = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
        {kYear, kMonth, kDay}, {false, false}, ZaDavud::TankLifeVariant::Plain);
  } else if (kReader == 4) {
    path =
        ZaDavud::StorageLayout::FromEnvironment().MonitoringFile({kYear, kMonth, kDay}, 0, false);
  } else {
    path = scratch + "/input.root";
  }
  ZaDavudFuzz::WriteBytes(path, data, size);
  switch (kReader) {
  case 0:
    ReadTankLife(path, data, size);
    break;
  case 1:
    ReadSd(path);
    break;
  case 2:
    ReadEye(path);
    break;
  case 3:
    ReadObrix(path);
    break;
  case 4:
    ReadMonitoring();
    break;
  case 5:
    ReadMd(path);
    break;
  default:
    ReadRadio(path);
    break;
  }
  return 0;
}
