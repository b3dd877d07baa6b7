// Fixtures for the SD store and SD merging tests: small events, stations and
// trigger records built in one line, and SD event files written on the fly.
#pragma once

#include "SdStore/IoSdEvent.h"

#include <string>
#include <vector>

namespace ZaDavudTest {

// A usable station (fError 0) with the given T2 offset and window.
IoSdStation SdStation(unsigned int id, int offset = 0, int window = 0, unsigned int error = 0);

// A trigger record with a name, time and value.
IoSdT3Trigger SdTrigger(const std::string& name, unsigned int second = 800000000,
                        unsigned int microSecond = 0, float value = 0);

// An event whose own trigger has the given time and identifiers; its calendar
// time is the UTC second of `second`, its label "sd<id>"; one station with
// offset 0 unless stations are given.
IoSdEvent SdEvent(unsigned int id, unsigned int second, unsigned int microSecond,
                  unsigned int trigId = 0, unsigned int refTrigId = 0,
                  std::vector<IoSdStation> stations = {SdStation(100)});

// Writes the events to a new SD event file at `path` (its directory must exist).
void WriteSdFile(const std::string& path, const std::vector<IoSdEvent>& events);

// Overwrites 64 bytes inside the stored data of basket `basket` of the branch
// `branch` (a member branch of the SD event tree, e.g. "fTrigger.fSecond") of the
// SD file at `path`: a damaged basket, as a bad disk block leaves it.  Returns the
// number of the first entry of that basket, -1 when there is no such basket.
long long DamageSdBasket(const std::string& path, const std::string& branch, int basket);
// The same for the branch `branch` of the tree `tree` of any ROOT file.
long long DamageTreeBasket(const std::string& path, const std::string& tree,
                           const std::string& branch, int basket);
// Overwrites the key header of the basket of `branch` of `tree` that holds `entry`:
// reading that basket's entries fails while the other baskets still read.  Returns
// the number of the basket's first entry, -1 when there is no such basket.
long long DamageBasketKeyOf(const std::string& path, const std::string& tree,
                            const std::string& branch, long long entry);

// The UTC second of a GPS second.
long long UtcOfGps(unsigned int gps);

// The identifiers (fEventId) of the events of the SD file at `path`, in file order.
std::vector<unsigned int> EventIdsIn(const std::string& path);

} // namespace ZaDavudTest
