// SD merging: time-sorted trigger lists from raw SD files, duplicate detection
// and combination of SD events, finishing of merged events and the choice of
// the daily merged output file "sdm_<year>_<month>_<day>_12h00.root".
//
// A day runs from 12:00:00 UTC to 12:00:00 UTC of the next day and is named by
// the date it starts on.  The functions that re-read events (timeDiff with
// offsets, SetMerge, SdToolsPrepareForMerge) read them from the store's current
// input, which must be the SD input the list was built from.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/StepSummary.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "SdStore/IoSdStation.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// --- Windows and thresholds of the merge ----------------------------------

namespace ZaDavud {

// Around a record, the records closer than this (microseconds, offsets corrected)
// are searched for its copies; the search stops at the first one this far or more.
inline constexpr double kSdMergeRunWindowUs = 500;
// Two records of one run closer than this (microseconds, offsets corrected) are
// copies of one event.
inline constexpr double kSdMergeSameEventWindowUs = 120;

} // namespace ZaDavud

// The daily list reports an event as "strange GPS" when its T3 second lies more
// than this many seconds before the day's noon ...
inline constexpr std::uint32_t kSdStrangeTimeBeforeNoon = 86400;
// ... or more than this many seconds after it.
inline constexpr std::uint32_t kSdStrangeTimeAfterNoon = 2 * 86400;
namespace ZaDavud {

// The sd-merge step keeps up to this many listed events from its listing pass for
// writing them (some 0.7 kB each with a handful of stations: about 35 MB); it
// reads the others again.
inline constexpr int kSdMergeKeptEvents = 50000;
// SdToolsWriteMergedList reports its progress after about this many records.
inline constexpr int kSdMergeProgressStep = 1000;

} // namespace ZaDavud

// --- Trigger lists ---------------------------------------------------------

// Appends one record per event of `in` (events with GPS second 0 are dropped
// with a message), sorts `out` and returns its size.
int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out);
// The same for the events of the SD day starting at noon of year-month-day:
// kept are the events with G <= second < G + 86400, G the GPS second of that
// noon; events far from the day are reported as "strange GPS".
int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out);
// Why the list builders left events out: T3 second 0, strange time (far from the
// day), or outside the day without a message; and the entries that could not be
// read at all (reported by the store with file and entry, no event).
struct SdT3ListSkips {
  int corrupted = 0;
  int strange = 0;
  int outsideDay = 0;
  int failedReads = 0;
};
// The two builders, also counting the events they leave out.
int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips);
int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                              SdT3ListSkips& skips);
// The two builders, also keeping the offset (GetOffset) of every listed event in
// `offsets`, by event index of `in` (NaN for the events not listed), for the
// marking that reads nothing.
int SdToolsBuildSdT3List(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips,
                         std::vector<double>& offsets);
int SdToolsBuildDailySdT3List(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                              SdT3ListSkips& skips, std::vector<double>& offsets);
// True when `event` is the event `record` describes (same calendar time and
// identifier); otherwise, when `verbose`, prints both on standard output.
bool CheckEvent(IoSdEvent& event, SdT3& record, bool verbose);
// Index of the first station with identifier `id`, -1 when there is none.
int __findStationIndex(std::vector<IoSdStation>& stations, unsigned int id);

// --- Duplicate detection and merging -------------------------------------

// Marks the duplicate groups of the sorted list: afterwards a record i with
// fMergeEnd = e > 0 starts the group i ... e, all others have fMergeEnd 0.
// Reads each record's event at most once, from the default context's current input.
void SdToolsPrepareForMerge(std::vector<SdT3>& list);
// The same, reading the events from `input` (the input the list was built from).
void SdToolsPrepareForMerge(std::vector<SdT3>& list, IoSd& input);
// The same with the offsets kept by a list builder (by event index): reads no
// event.  A record without a kept offset counts as an event without stations.
void SdToolsPrepareForMerge(std::vector<SdT3>& list, const std::vector<double>& offsets);
// Finds the records that are the same event as record c (n is the list size)
// and raises the fMergeEnd marks accordingly; returns their number, record c
// included.  Re-reads the events for every time difference.
int SetMerge(std::vector<SdT3>& list, int c, int n);
// Chains overlapping marks into groups; members of a group end with 0.
void CheckMerge(std::vector<SdT3>& list);
// Prints the groups on standard output.
void ListMerge(std::vector<SdT3>& list);
// Absolute time difference in microseconds, each time corrected by its event's
// mean station T2 offset when `useOffset` (the two events are read back).
double timeDiff(SdT3& a, SdT3& b, bool useOffset);
// Mean T2 offset of the stations with window 0 (of all stations when none has
// window 0); -1 for an event without stations.
double GetOffset(IoSdEvent& event);
// Adds `src` into the merged event `dst`: stations appended, identifiers and
// the own trigger record of `src` kept, usable stations recounted.
void SdToolsAddEvent(IoSdEvent& src, IoSdEvent& dst);

// --- Finishing and daily output ------------------------------------------

// Gives a merged event the time of its first constituent trigger, its station
// count, the producer text "Merger <n>" with one summary per constituent
// trigger, and its class name ("Merged", "Hybrid", "Stereo", "Laser", ...).
void SdToolsPrepareForWrite(IoSdEvent& event);
// The daily merged file for the event of record `t` in an ordered pass whose
// last record is `last`.  Nothing is written for the first day met and for days
// whose data end within 86400 s; an existing file is kept unless `overwrite`.
// A day is decided when it is first met: met again (sources whose calendar times
// differ by a second alternate between two days around noon), it gets the same
// file, and its events go on into the day's one writer.  The files stay open
// (owned here) until SdToolsCloseOutput() or normal process end; `created` is set
// to true when a file is opened.  Directory: StorageLayout::SdmDirectory
// (`centreStorage`: not created; local: announced on standard output and created
// for every file opened).  nullptr when there is no output; a directory or file
// that cannot be made, or a directory whose status cannot be read, is reported on
// standard error by name.
IoSd* SdToolsSelectOutput(SdT3& t, SdT3& last, bool overwrite, bool production, bool centreStorage,
                          bool& created);
// Closes and publishes the files kept open by SdToolsSelectOutput, if any (not
// those a running sd-merge step holds: the step publishes them).
void SdToolsCloseOutput();
// A newly opened daily merged file for the day starting at noon of
// year-month-day, owned by the caller; nullptr when the file exists and not
// `overwrite`, or when it cannot be made (reported on standard error).  The
// directory is StorageLayout::SdmDailyDirectory: in the computing-centre tree with
// `centreStorage`, otherwise relative to the working directory.
IoSd* SdToolsSelectDailyOutput(bool overwrite, bool production, bool centreStorage, int year,
                               int month, int day);

// The SD day a calendar time is filed into (the date its noon-to-noon day starts on),
// as SdToolsSelectOutput files it.
void SdToolsDayOf(Long64_t utcTime, int& year, int& month, int& day);

// --- Writing a day's merged events -----------------------------------------

// Where SdToolsWriteMergedList files the merged events.
struct SdMergeOptions {
  // false: one file for the SD day year-month-day (SdToolsSelectDailyOutput);
  // true: SdToolsSelectOutput over the list, one file per day it covers.
  bool followDays = false;
  int year = 0;
  int month = 0;
  int day = 0;
  bool overwrite = false;
  bool production = false;
  bool centreStorage = false;
};

namespace ZaDavud {

// What SdToolsWriteMergedList did; MergeSdDay fills the step's part as well (the
// StepSummary: step "sd-merge", counts, products, status).
struct SdMergeSummary : ProductIO::StepSummary {
  // Filled by MergeSdDay: the raw files of the input and those left out, the records
  // of the input and those listed for the day, why the others were not listed.
  std::vector<std::string> rawFiles;
  std::vector<std::string> leftOut;
  int recordsIn = 0;
  int listed = 0;
  SdT3ListSkips skips;
  // T3 time of every copy of a merged event after its first copy, microseconds.
  std::vector<double> duplicateTimeDifferences;

  std::map<int, int> eventsBySize;           // records per merged event (1: single) -> events
  std::map<std::string, int> writtenByClass; // class name -> events written
  int written = 0;
  int unreadable = 0;                  // records whose event could not be read back as the record's
  std::map<std::string, int> noOutput; // reason -> merged events that got no file
  int writeFailures = 0;               // events or files the store could not write
  std::vector<std::string> outputs;    // files published, in order
  // Failed reads of the input (list building included): (file, count).
  std::vector<std::pair<std::string, int>> failedReads;
  std::vector<std::string> outputsThatAreInputs; // outputs refused: the same file as an input
  bool published = false;                        // the step succeeded and published its files
  // Filled by MergeSdDay: the events it read from its input (listing and writing).
  unsigned long eventReads = 0;
};

} // namespace ZaDavud

// Writes the merged events of a list marked by SdToolsPrepareForMerge, read back from
// the store's current input: for every group and every single record, its events
// are read by fEventIndex (checked with CheckEvent), added into an empty event
// (SdToolsAddEvent), finished (SdToolsPrepareForWrite) and written to the output
// selected for it (following the days, each call is a new pass of
// SdToolsSelectOutput).  The step is all or nothing: its files are written
// unpublished, and published together only when every read of the current input
// succeeded (also those of the list building before this call; with failed reads
// nothing is written), every record was read back as itself, every event and
// file was written and no output is one of the input files.  Returns that status; on failure
// nothing is published and existing files stay as they were.  `progress`, when given, is called
// with (records done, records) from time to time.
bool SdToolsWriteMergedList(std::vector<SdT3>& list, const SdMergeOptions& options,
                            ZaDavud::SdMergeSummary& summary,
                            const std::function<void(int, int)>& progress = {});
// The same, reading the events back from `input` instead of the current input.
bool SdToolsWriteMergedList(IoSd& input, std::vector<SdT3>& list, const SdMergeOptions& options,
                            ZaDavud::SdMergeSummary& summary,
                            const std::function<void(int, int)>& progress = {});

// --- The sd-merge step -------------------------------------------------------

namespace ZaDavud {

// What one sd-merge run takes.
struct SdMergeRequest {
  DateUtils::CalendarDay day;        // the SD day (noon to noon); may be unset with followDays
  std::vector<std::string> rawFiles; // raw SD files or patterns, opened as one input
  bool followDays = false;           // list the whole input, one file per SD day it covers
  bool overwrite = false;            // replace an existing daily file
  ZaDavud::StorageArea storage;      // the production area (local tree), the centre tree
  // How many listed events the listing keeps for the writing; the others are read again.
  int keptEvents = kSdMergeKeptEvents;
  // Called when a stage starts ("listing the records", "marking the duplicates",
  // "writing the merged events"), and with (records done, records) while writing.
  std::function<void(const std::string&)> stage;
  std::function<void(int, int)> progress;
  // An optional plot published with the merged files: `drawPlot` draws it into the
  // temporary file it is given, once the merge succeeded and before anything is
  // published; the plot is published with the merged files, both or neither.
  std::string plotPath;
  std::function<bool(const SdMergeSummary&, const std::string& temporaryPath)> drawPlot;
};

// The sd-merge step: opens the raw files as one input in a store context of its
// own, lists the day's records (SdToolsBuildDailySdT3List; the whole input with
// followDays, SdToolsBuildSdT3List), marks the duplicates (SdToolsPrepareForMerge,
// with the offsets kept by the listing) and writes the merged events
// (SdToolsWriteMergedList), all or nothing: every raw event is read once to list
// it; the first request.keptEvents listed events are kept for writing them, the
// others read once more.  Fills
// `summary` (step "sd-merge"; counts "records in", "listed", "events written" and
// the skips; every published file with the role "merged SD", and "plot").  Succeeds when every
// event was read back and written and, for one day, the day's file is on disk (an
// existing file kept without overwrite counts).  False, with summary.error set,
// otherwise: no raw file could be opened, one could not (leftOut), a failed read,
// a write failure, an output that is one of the raw files.
bool MergeSdDay(const SdMergeRequest& request, SdMergeSummary& summary);

} // namespace ZaDavud
