// The MD event files of a simulated day, derived from the catalogue's air showers as
// the muon detector's two acquisition sources write them, with their truth, and the
// score of a merged MD product against that truth.
//
// Files (storage prefix applied), one per source and calendar day of the window:
//   /Raid/data/Md/Raw/YYYY/MM/md_raw_<source>_YYYY_MM_DD.root    source "1" or "2"
// each an MD event file (md::WriteEventFile: tree "MdEvents", branch "event").
//
// Events.  The MD sees 60% of the showers that the array triggers on (at least
// kSdThreshold stations); source 1 records each of them 5-25 us after the shower time,
// source 2 also records 40% of them 0-80 us after source 1 (duplicates within the
// 120 us duplicate window).  A further 5% as many MD-only events (no shower), and
// one more, fall at random times of each calendar day.  All events of the window are written, so
// some lie outside the production day.  Each event has 1-3 counters of 1-4 modules of 1-4 entries
// with random 64-bit patterns.  Each calendar day is drawn on its own (from its date and the seed),
// so a day's file is the same in the catalogues of both production days that hold it.  Cycles count
// per source and calendar day from 1 in time order; event ids are unique over a year: day N of the
// year numbers source 1 from N * 2000000 + 1 and source 2 from N * 2000000 + 1000001; labels
// "MD-<source>".
//
// Truth: DIR/truth/YYYY_MM_DD/md.txt, lines ("#" starts a comment):
//   md SOURCE CYCLE ID SECOND MICROSECOND KIND SHOWER
// KIND is "shower" (SHOWER its index in the catalogue) or "noise" (SHOWER -1).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace md {
class Event;
}

namespace ZaDavud::Simulation {

// The truth of one MD event.
struct MdTruthEvent {
  char source = '1';
  std::uint32_t cycle = 0;
  std::uint32_t id = 0;
  std::uint32_t second = 0;
  std::uint32_t microSecond = 0;
  int shower = -1; // index in the catalogue's showers; -1 for MD-only noise
};

struct MdDay {
  std::vector<std::string> files;
  std::vector<MdTruthEvent> events; // source then time order
};

// /Raid/data/Md/Raw/YYYY/MM/md_raw_<source>_YYYY_MM_DD.root, storage prefix applied.
std::string
MdRawFilePath(char source, const CalendarDay& day,
              const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());
// DIR/truth/YYYY_MM_DD/md.txt
std::string MdTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// The MD events of the catalogue with their truth (parallel, source then time order).
void BuildMdEvents(const DayCatalogue& catalogue, std::vector<md::Event>& events,
                   std::vector<MdTruthEvent>& truth);

// Writes the MD files of the window (creating directories) and the truth file under
// `outputDirectory`; fills `day`.  False, with `error` set, on failure.
bool WriteMdFiles(const DayCatalogue& catalogue, const std::string& outputDirectory, MdDay& day,
                  std::string& error,
                  const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// Reads an MD truth file; false, with `error` naming the file and line, on failure.
bool ReadMdTruth(const std::string& path, MdDay& day, std::string& error);

// The score of a merged MD file and its mismatch report against the truth: merged
// events of showers reported matched (found) or mismatched (missed), and of noise
// reported matched (wrong) or mismatched (rightly unmatched).
struct MdScore {
  int found = 0;
  int missed = 0;
  int wrong = 0;
  int noiseUnmatched = 0;
  int unknown = 0; // merged events not in the truth
};
bool ScoreMdMerge(const MdDay& truth, const std::string& mergedFile,
                  const std::string& mismatchReport, MdScore& score, std::string& error);

} // namespace ZaDavud::Simulation
