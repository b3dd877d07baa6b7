/*
 * Builds SD stations, triggers and events in memory, writes them to files through IoSd and reads
 * their ids back. It also damages one basket of a ROOT tree on disk, either inside its payload or
 * at its key. Both kinds of damage work in two stages: ROOT first tells where the basket lies,
 * then plain file calls overwrite bytes there without changing the file's length. They return the
 * first entry of the damaged basket, or -1 when nothing was damaged as asked.
 */
#include "ZaDavudTest/SdFixtures.h"

#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"

#include <TBasket.h>
#include <TBranch.h>
#include <TFile.h>
#include <TTree.h>

#include <cstdio>
#include <memory>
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

long long UtcOfGps(unsigned int gps) {
  return FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps);
}

IoSdEvent SdEvent(unsigned int id, unsigned int second, unsigned int microSecond,
                  unsigned int trigId, unsigned int refTrigId, std::vector<IoSdStation> stations) {
  IoSdEvent event;
  event.fEventId = id;
  event.fTrigger.fSecond = second;
  event.fTrigger.fMicroSecond = microSecond;
  event.fTrigger.fTrigId = trigId;
  event.fTrigger.fRefTrigId = refTrigId;
  // Counted before the vector is moved into the event below; afterwards its size could no longer
  // be relied on.
  event.fTrigger.fNStations = static_cast<unsigned int>(stations.size());
  event.fTrigger.fSender = "source";
  event.fStations = std::move(stations);
  // Second 0 keeps UTC time 0 instead of being converted as a GPS time.
  event.fUtcTime = second == 0 ? 0 : UtcOfGps(second);
  event.fLabel = "sd" + std::to_string(id);
  return event;
}

void WriteSdFile(const std::string& path, const std::vector<IoSdEvent>& events) {
  IoSd file(path.c_str(), "w");
  for (const IoSdEvent& event : events) {
    file.Write(event);
  }
  // Close is asked for its result here, so a file that fails to close throws rather than passing
  // for a finished fixture.
  if (!file.IsOpen() || !file.Close()) {
    throw std::runtime_error("cannot write the SD file " + path);
  }
}

long long DamageSdBasket(const std::string& path, const std::string& branchName, int basket) {
  return DamageTreeBasket(path, "SdEvents", branchName, basket);
}

long long DamageTreeBasket(const std::string& path, const std::string& treeName,
                           const std::string& branchName, int basket) {
  long long seek = 0;
  int keyLength = 0;
  int storedBytes = 0;
  long long firstEntry = -1;
  {
    // The block ends ROOT's use of the file before it is opened again for writing. The tree and
    // branch belong to the file and die with it, so only plain numbers are carried out.
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    TTree* tree = file ? file->Get<TTree>(treeName.c_str()) : nullptr;
    TBranch* branch = tree ? tree->GetBranch(branchName.c_str()) : nullptr;
    // Baskets on disk are numbered from 0 to GetWriteBasket() - 1.
    if (!branch || basket < 0 || basket >= branch->GetWriteBasket()) {
      return -1;
    }
    seek = branch->GetBasketSeek(basket);
    storedBytes = branch->GetBasketBytes()[basket];
    firstEntry = branch->GetBasketEntry()[basket];
    // The key's length is known only from the basket itself, so it is loaded; 0 marks a basket
    // that could not be read.
    TBasket* stored = branch->GetBasket(basket);
    keyLength = stored ? stored->GetKeylen() : 0;
  }
  constexpr int kDamage = 64;
  // Payloads under 80 bytes are refused. With a key of 70 bytes and 270 stored, the payload is
  // 200: the damage starts (200 - 64) / 2 = 68 bytes into it and leaves 68 after it.
  if (keyLength <= 0 || storedBytes - keyLength < kDamage + 16) {
    return -1;
  }
  std::FILE* out = std::fopen(path.c_str(), "r+b");
  if (!out) {
    return -1;
  }
  // Past the key and the compression header, in the middle of the payload.
  const long long at = seek + keyLength + (storedBytes - keyLength - kDamage) / 2;
  unsigned char garbage[kDamage];
  for (int i = 0; i < kDamage; ++i) {
    garbage[i] = static_cast<unsigned char>(0xA5 ^ (i * 37));
  }
  const bool done = std::fseek(out, static_cast<long>(at), SEEK_SET) == 0 &&
                    std::fwrite(garbage, 1, kDamage, out) == kDamage;
  std::fclose(out);
  return done ? firstEntry : -1;
}

// Finds the basket holding an entry and overwrites the first 16 bytes of its record, where the key
// starts, while DamageTreeBasket leaves the key intact.
long long DamageBasketKeyOf(const std::string& path, const std::string& treeName,
                            const std::string& branchName, long long entry) {
  long long seek = 0;
  long long firstEntry = -1;
  {
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    TTree* tree = file ? file->Get<TTree>(treeName.c_str()) : nullptr;
    TBranch* branch = tree ? tree->GetBranch(branchName.c_str()) : nullptr;
    if (!branch || entry < 0 || branch->GetWriteBasket() < 1) {
      return -1;
    }
    const Long64_t* first = branch->GetBasketEntry();
    Int_t index = 0;
    // Stops at the last basket starting at or before the entry. With first entries 0, 100, 200,
    // entry 150 gives basket 1, entry 200 gives basket 2, and so does an entry past the end.
    while (index + 1 < branch->GetWriteBasket() && first[index + 1] <= entry) {
      ++index;
    }
    seek = branch->GetBasketSeek(index);
    firstEntry = first[index];
  }
  std::FILE* out = std::fopen(path.c_str(), "r+b");
  if (!out) {
    return -1;
  }
  const char garbage[16] = {'\x7f', '\x7f', '\x7f', '\x7f', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const bool done = std::fseek(out, static_cast<long>(seek), SEEK_SET) == 0 &&
                    std::fwrite(garbage, 1, sizeof garbage, out) == sizeof garbage;
  std::fclose(out);
  return done ? firstEntry : -1;
}

std::vector<unsigned int> EventIdsIn(const std::string& path) {
  IoSd in(path.c_str(), "r");
  std::vector<unsigned int> ids;
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    // A fresh event each time, so no field carries over from the previous one.
    IoSdEvent event;
    in.Read(e, event);
    ids.push_back(event.fEventId);
  }
  return ids;
}

} // namespace ZaDavudTest
