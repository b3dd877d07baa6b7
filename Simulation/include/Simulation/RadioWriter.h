// The radio files of a simulated day, derived from the catalogue's air showers as
// the radio array's two station groups record them, with their truth, a stand-in
// for the day's combined events (the hybrid output the radio merge reads), the
// station position file, and the score of a radio merge against the truth.
//
// Files (storage prefix applied to the first two):
//   /Raid/data/Rd/Raw/YYYY/MM/rd_raw_YYYY_MM_DD.root   the radio file (RadioFileIO:
//                                                      tree "ZIRPIOTree", branch "ZIRPIO")
//   /Raid/data/Rd/Raw/YYYY/MM/combined_YYYY_MM_DD.root combined events (ObrixFile)
//   DIR/ZIRPStationPos.txt                              "id;east;north" per station
//
// Events of the production day (noon to noon).  Every shower the array triggers on
// (at least kSdThreshold stations) gives an SD-triggered radio event of the local
// group (stations 1-40) 136 us +- 3 us before the shower's SD time (the T3 time of its
// earliest raw SD copy, which the merged SD event takes); 30% of them are
// also seen by the second group (stations 101-120) 10-40 us later, a pair the
// merge joins.  Every shower seen by eyes only gives an FD-triggered event 2-8 us
// before its first eye's trigger time.  Noise falls at random times: 2,000
// purely self-triggered events and 50 self- and scintillator-triggered ones
// (listed by the merge, but of no shower), both times the catalogue's scale.  File order is time
// order except that each group's events are written in blocks of up to 50, so a pair's halves are
// apart. Event ids are unique, from 1 in time order of creation.
//
// Combined events: one per shower of the production day, in time order: an SD part
// (T3 time = the shower's SD time, trigger name "Hybrid" with
// eyes or "T3 (Central)" without) for showers the array triggers on, and one eye
// event per eye with its T3 time (Unix seconds) and event time.
//
// Truth: DIR/truth/YYYY_MM_DD/radio.txt, lines ("#" starts a comment):
//   radio ID SECOND NANOSECOND TYPE KIND SHOWER SHOWER_SECOND SHOWER_NANOSECOND
// KIND is "sd", "pair" (the second half, joined into the event before), "fd" or
// "noise"; SHOWER the shower's index in the catalogue and its time (-1 0 0 for
// noise).  The score finds a radio event's shower by that time.
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZaDavud::Simulation {

struct RadioTruthEvent {
  int id = 0;
  std::uint32_t second = 0;
  std::int32_t nanosecond = 0;
  int type = 0;
  std::string kind; // "sd", "pair", "fd", "noise"
  int shower = -1;
  std::uint32_t showerSecond = 0;
  std::uint32_t showerNanosecond = 0;
};

struct RadioDay {
  std::string radioFile;
  std::string combinedFile;
  std::string stationFile;
  std::string truthFile;
  int combinedEvents = 0;
  std::vector<RadioTruthEvent> events; // creation order
};

std::string
RadioRawFilePath(const CalendarDay& day,
                 const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());
std::string CombinedStandInPath(
    const CalendarDay& day,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());
std::string RadioTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// Writes the day's radio file, combined events, station file and truth.  False,
// with `error` set, when a file cannot be written.
bool WriteRadioFiles(
    const DayCatalogue& catalogue, const std::string& outputDirectory, RadioDay& day,
    std::string& error,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// A radio merge scored against the truth: of the radio events that belong to a
// shower ("sd" and "fd"), those attached to a combined event whose SD time (or
// first eye's T3 time) lies within 1 ms of that shower (found) or not (missed);
// attached radio events of noise or of another shower (wrong); and the truth's
// pairs.
struct RadioScore {
  int truthCoincident = 0;
  int found = 0;
  int missed = 0;
  int wrong = 0;
  int truthPairs = 0;
};

// Reads the truth file and the merged combined event file.  False, with `error`
// set, when either cannot be read.
bool ScoreRadioMerge(const std::string& truthPath, const std::string& mergedFile, RadioScore& score,
                     std::string& error);

} // namespace ZaDavud::Simulation
