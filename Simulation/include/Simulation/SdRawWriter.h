// The raw SD files of a simulated day, derived from the catalogue's air showers and
// laser shots as two acquisition sources write them through the SD event store, and
// the truth of which raw events are copies of one shower or laser shot.
//
// Files (storage prefix applied), one per source and calendar day of the catalogue's
// window, events in the order the source wrote them (T3 time):
//   /Raid/data/Sd/Raw/YYYY/MM/sd_raw_<source>_YYYY_MM_DD.root    source "A" or "B"
// each an SD event file of the store (IoSd "w"; tree "SdEvents", branch "event").
//
// Triggers.  Every shower with at least kSdThreshold stations gives the array's own
// trigger "SD"; every eye trigger of a shower gives an SD event named
// "FD <site> (NNNN)" ("Vorn (NNNN)" for Vorn) and every laser shot one named
// "Laser <site> (NNNN)" ("Laser Vorn (NNNN)"), NNNN the eye's T3 number of the
// catalogue.  In early data (T3 second <= 771894012, 2004-06-21 22:59:59 UTC) the
// Bruxen laser's triggers carry the Arvel laser's name and the value -1, which the
// readers turn back into "Laser Bruxen (NNNN)".
//
// Sources.  Each trigger reaches both sources (35%), only A (45%) or only B (20%).
// Source A stamps the T3 time 0-30 us after the trigger time, B 300-330 us after
// (its fixed latency); the stations' T2 offsets are their signal times (ground time
// plus 0-15 us) minus the event's T3 time, so the offset-corrected times of all
// copies of a shower agree within a few microseconds.  90% of the stations have T2
// window 0 and a sound offset; the others window 1 and an offset off by up to 1 ms.
// 3% of the stations have a non-zero error word.  When A holds a copy of the shower:
// 10% of B's copies carry no offsets (all 0), and every B copy whose time cannot be
// corrected (no offsets, or no station) names A's first copy of the shower in
// fRefTrigId; 30% of the other B copies do too.  2% of A's "SD" triggers are
// repeated 1-5 us later under a new trigger id.
//
// Each calendar day is drawn on its own, from its date and the seed, so a day's
// files are the same in the catalogues of both production days that hold it.
//
// Identifiers.  Event ids are unique over both sources and the days of a year: day N
// of the year numbers A from N * 1000000 + 100001 and B from N * 1000000 + 500001, in
// time order; trigger ids count from 1 in each source's file.  Labels are
// "<source>-<event id>", senders "Acq A" and "Acq B".  Each source also wrote a few
// corrupted events (T3 second 0) and events with strange times (days away from the
// day) in each of its files, at random places.
//
// Truth: DIR/truth/YYYY_MM_DD/sd_raw.txt, lines ("#" starts a comment):
//   file SOURCE PATH                            one per raw file
//   raw SOURCE EVENTID TRIGID REFTRIGID KIND INDEX SECOND MICROSECOND NSTATIONS NAME
//     one per raw event: KIND is shower, laser, corrupted or strange; INDEX the
//     shower's or laser shot's index in the catalogue (-1 for the others); the T3
//     time; NAME (to the end of the line) the trigger name.
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class IoSdEvent;

namespace ZaDavud::Simulation {

enum class SdRawKind { Shower, Laser, Corrupted, Strange };
const char* SdRawKindName(SdRawKind kind); // "shower", "laser", ...

// The truth of one raw SD event.
struct SdRawEvent {
  char source = 'A';
  std::uint32_t eventId = 0;
  std::uint32_t trigId = 0;
  std::uint32_t refTrigId = 0;
  SdRawKind kind = SdRawKind::Shower;
  int index = -1; // shower or laser shot index, -1 for the corrupted and strange ones
  std::uint32_t second = 0;
  std::uint32_t microSecond = 0;
  std::uint32_t nStations = 0;
  std::string triggerName;
};

// The raw SD data of a day: its files and the truth of their events.
struct SdRawDay {
  std::vector<std::string> files; // in source then date order
  std::vector<SdRawEvent> events; // in source then time order
};

// /Raid/data/Sd/Raw/YYYY/MM/sd_raw_<source>_YYYY_MM_DD.root, storage prefix applied.
std::string
SdRawFilePath(char source, const CalendarDay& day,
              const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());
// DIR/truth/YYYY_MM_DD/sd_raw.txt
std::string SdRawTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// The raw SD events of the catalogue, as stored, with their truth (parallel
// vectors, in source then time order).  A pure function of the catalogue.
void BuildSdRawEvents(const DayCatalogue& catalogue, std::vector<IoSdEvent>& events,
                      std::vector<SdRawEvent>& truth);

// Writes the raw SD files of the catalogue's window (creating directories, replacing
// earlier files) and their truth file under `outputDirectory`; fills `day`.  False,
// with `error` set, when a file cannot be written.
bool WriteSdRawFiles(
    const DayCatalogue& catalogue, const std::string& outputDirectory, SdRawDay& day,
    std::string& error,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// Reads a raw SD truth file.  False, with `error` naming the file and line, when it
// cannot be read or is malformed.
bool ReadSdRawTruth(const std::string& path, SdRawDay& day, std::string& error);

} // namespace ZaDavud::Simulation
