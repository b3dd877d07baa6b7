// Radio merging tools: the time order of a radio file and the tests used while
// walking it, the coincidence tests of radio events with the SD and FD parts of
// combined events, the joining of radio events that follow each other within
// 55 us and their trigger flags, the station position file, and the
// bookkeeping files of a radio run.
//
// Radio files are ROOT files with the tree "ZIRPIOTree" whose branch "ZIRPIO"
// holds one RadioFileIO per event.  Functions taking a tree and a reader expect
// the reader bound to that branch (SetBranchAddress("ZIRPIO", &reader)); they
// move it to the entries they read.  Console output goes to standard output.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "EyeEvent/FdRootTime.h"
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "ProductIO/StepSummary.h"
#include "RdEvent/ZIRPevent.h"
#include "SdStore/IoSdT3Trigger.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TTree;

// ---- Radio event list -----------------------------------------------------------

// Appends to `entries` the tree entries of the file's events that are not purely
// self-triggered, in file order, and returns their time order: positions into
// the appended part of `entries`, by ascending (second, nanosecond), ties in
// file order.  A file that does not open or has no radio tree gives a message
// on standard error and an empty order, `entries` unchanged.
std::vector<int> BuildSortedEventList(const char* fileName, std::vector<int>& entries);

// Appends to `out` the indices of `stamps` in ascending stamp order, equal
// stamps by ascending index.
void sortingPairs(const std::vector<FdRoot::TTimeStamp>& stamps, std::vector<int>& out);

// 1 when the event at time position k + 1 starts less than 55 us after the one
// at k, else 0.  Appends the trigger type of the event at k to `types` (when
// position k exists); without a position k + 1 it answers 0.  Leaves the
// reader on the event at k + 1.
int fCheckForMultipleRadioEvents(TTree* tree, RadioFileIO* reader, std::vector<int>& order, int k,
                                 std::vector<int>& types, std::vector<int>& entries);

// True when the latest of the first n radio events (entry list[n - 1], the list
// in time order) lies in a GPS second before the first SD trigger's; prints a
// warning then when `print` is non-zero.  False for n outside 1 ... list size.
bool fCheckDateRange(TTree* tree, std::vector<int>& list, int n, RadioFileIO* reader,
                     IoSdT3Trigger& firstSd, int print);

// True when `position` is at or past the end of `list`; negative positions count
// as past the end.
bool fReachedEndOfRadioList(std::vector<int>& list, int position);

// True when the file opens as a ROOT file.
bool RadioFileOpen(const char* fileName);

// Placeholders of the radio merger: they do nothing (fCheckSDFD prints "Test").
void fTest(ZIRPevent event);
void fCalcRdEventsDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader);
void fCheckSDFD();

// ---- Coincidence with SD and FD -------------------------------------------------

// Where the radio event lies relative to the combined event's SD time (or, with
// no SD part, its first eye's T3 time, or event time when the T3 second is 0):
// -1 more than 150 us before; 0 coincident (after the 150 us bound and less
// than 20 us after, 100 us when labels[labelIndex] contains "Laser"); 1 more
// than 150 us after; 2 near but not coincident.  0 for an event with neither
// SD part nor eye events.
int fCheckCoincidences(ZIRPevent rd, ObrixEvent& event, int print, int labelIndex,
                       std::vector<std::string> labels);

// Whether the radio event lies within +-COINCWINDOW of COINCOFFSET before the SD
// time (an event with an SD part, with or without eye events) or the FD time (an
// event with eye events only; an eye whose T3 nanosecond is within 10 us of the
// radio nanosecond becomes the FD time with a +-10 us window and no offset):
// 1 coincident, with one line appended to `recordFile`; 2 earlier; 3 later, and
// 3 for an event with neither SD part nor eye events.
int fCheckCoincidencesRRM(ZIRPevent rd, ObrixEvent& event, unsigned sdSecond,
                          unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                          double rdSdDiff, double rdFdDiff, int unused, int print,
                          std::string recordFile);

// Radio-SD and radio-FD time differences in nanoseconds (>= 0) of the radio event
// at entry list[position], with the seconds taken by their last digit so that
// neighbouring seconds across a ten-second boundary compare correctly.  0 when
// the entry cannot be read.
double fCalcRdSdDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader,
                     IoSdT3Trigger& sd);
double fCalcRdFdDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader,
                     unsigned fdSecond, unsigned fdNanoSecond);

// ---- Joining radio events and trigger flags --------------------------------------

// Joins `second` into `first`: its stations are appended, the counts added, the
// trigger types OR-ed, the status set to 16 and the flags of the new type set.
void fMergeRadioRadio(ZIRPevent& first, ZIRPevent second);

// Sets the event's trigger type to types[position] and sets the Scintillator, SD,
// FD, VORN and ZIRPlet flags for its bits; no flag is cleared.
void fSetRadioNewEventType(ZIRPevent& event, std::vector<int> types, int position);

// Reads "ZIRPStationPos.txt" of the working directory: three ";"-separated
// integers per line (a short line repeats its last field), appended to the
// three lists after a leading 0 in each; prints the lists.
void fGetRadioStationCoord(std::vector<int>& first, std::vector<int>& second,
                           std::vector<int>& third);

namespace ZaDavud {
// The station file's lines as fGetRadioStationCoord reads them (lines end at "\n",
// trailing "\r" and "\n" removed, a last line without its line end included),
// from a text in memory: appends each line's three values, without the leading 0s
// and without printing.
void ParseRadioStationText(std::string_view text, std::vector<int>& first, std::vector<int>& second,
                           std::vector<int>& third);
} // namespace ZaDavud

// ---- Bookkeeping output -----------------------------------------------------------

// Writes `event` to `out` when selector1 is 1 and permission1 holds, and again
// when selector2 is not 1 or both permissions hold.
void fWriteEvent(int selector1, bool permission1, int selector2, bool permission2, ObrixFile& out,
                 ObrixEvent& event);

// Appends one "RDNr -- " line per radio entry of `list` to `fileName`.
void fWriteOutRDTSInfo(std::string fileName, TTree* tree, std::vector<int>& list,
                       RadioFileIO* reader);

// Reads `in` to its end into `buffer` and, when `print` is non-zero, appends an
// "SD -- " line per SD part and an "FD -- " line per eye event to `fileName`.
void fWriteOutSDTSInfo(ObrixFile& in, ObrixEvent& buffer, int print, int unused,
                       std::string fileName);

// Appends the "Warning: Event " line of an unmatched radio event to `fileName`.
void fNotMatched(ZIRPevent rd, std::string reason, std::string fileName);

// Counts the entries of `toCheck` found in `matched` and appends a separator and
// one " WARNING: Event " line per entry not found to `fileName`.
int fCheckMatched(std::vector<int>& toCheck, std::vector<int>& matched, TTree* tree,
                  RadioFileIO* reader, std::string label, std::string fileName);

// ---- Radio windows and offsets ------------------------------------------------------

namespace ZaDavud {
// fCheckForMultipleRadioEvents: a radio event closer than this (ns) to the one before
// it belongs to it (strict).
inline constexpr int kRadioJoinGapNs = 55000;
// fCheckCoincidences: a radio event more than this (ns) before the reference time is
// "before" (-1), more than this after it "after" (1); the window opens at -this.
inline constexpr int kRadioGuardNs = 150000;
// fCheckCoincidences: coincident (0) when -guard < radio - reference < this (ns).
inline constexpr double kRadioCoincidenceWindowNs = 20000.0;
// fCheckCoincidences: the same for a laser class name ("Laser" in it).
inline constexpr double kRadioLaserCoincidenceWindowNs = 100000.0;
// fCheckCoincidencesRRM: the radio event is expected this long (ns) before the SD or
// FD time ...
inline constexpr int kRadioRrmOffsetNs = 136000;
// ... within +-this (ns), bounds included.
inline constexpr int kRadioRrmWindowNs = 40000;
// fCheckCoincidencesRRM: an eye matches when its T3 nanosecond lies strictly closer
// than this (ns) to the radio nanosecond ...
inline constexpr double kRadioEyeMatchNs = 10000.0;
// ... and then the window is +-this (ns) around the eye time, with no offset.
inline constexpr int kRadioEyeMatchWindowNs = 10000;
} // namespace ZaDavud

// ---- A radio merging run ------------------------------------------------------------

namespace ZaDavud {

// What one radio merge of a production day takes.
struct RdMergeSummary;

struct RdMergeRequest {
  DateUtils::CalendarDay day; // the production day
  std::string radioFile;      // the day's radio file
  std::string combinedFile;   // the day's combined events (the hybrid output)
  bool rrm = false;           // coincidence by fCheckCoincidencesRRM instead of fCheckCoincidences
  std::string prefix = "rdm"; // output name prefix (SetROut)
  bool overwrite = false;     // replace an existing output (and its bookkeeping files)
  // An optional plot published with the merged file: `drawPlot` reads the merged
  // events from `mergedFile` (not yet published) and draws into `temporaryPath`.
  std::string plotPath;
  std::function<bool(const RdMergeSummary&, const std::string& mergedFile,
                     const std::string& temporaryPath)>
      drawPlot;
};

// What it did (step "rd-merge"; counts "radio entries", "self-triggered", "joins",
// "radio events", "combined events", "coincident with SD", "coincident with FD only",
// "unmatched"; products "merged radio", "radio times", "SD times", "not matched",
// "matched" and, with rrm, "radio rrm").
struct RdMergeSummary : ProductIO::StepSummary {
  long long radioEntries = 0;  // events in the radio file
  long long selfTriggered = 0; // purely self-triggered ones, left out
  int joins = 0;               // events joined into the one before them (within 55 us)
  int radioEvents = 0;         // radio events walked, after joining
  int combinedEvents = 0;      // combined events read and written
  int coincidentSd = 0;        // radio events attached to a combined event with an SD part
  int coincidentFd = 0;        // ... to one with eye events only
  int unmatched = 0;           // radio events attached to no combined event
  std::string outputPath;      // relative to the working directory, as SetROut names it
  std::vector<std::string> bookkeepingPaths; // the run's text files beside it
};

// The radio merge of a day: the radio file's time order (BuildSortedEventList),
// joining of events within 55 us (fCheckForMultipleRadioEvents,
// fSetRadioNewEventType, fMergeRadioRadio), then the walk of the radio events
// together with the combined events: a radio event before its combined event is
// reported (fNotMatched) and the next radio event taken; a coincident one is
// attached as the combined event's radio part; one after it moves the walk to the
// next combined event.  Writes the combined events (fWriteEvent) into the output
// named by SetROut and the bookkeeping files <output>_rdts.txt, _sdts.txt,
// _notmatched.txt, _matched.txt and, with `rrm`, _coincidences.txt.  The merged
// file and the bookkeeping files are one set: written under temporary names by
// this run alone, every write checked, and published together only when the run
// succeeded; an existing set is kept unless `overwrite`, and then until the new
// set is complete.  False, with `summary.error` set, on failure: an input that is
// not a regular file or is one of the outputs, a radio entry or combined event
// that cannot be read (each named on standard error), a write error.
bool MergeRadioDay(const RdMergeRequest& request, RdMergeSummary& summary);

} // namespace ZaDavud
