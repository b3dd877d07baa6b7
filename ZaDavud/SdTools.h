// SD merging: time-sorted trigger lists from raw SD files, duplicate detection
// and combination of SD events, finishing of merged events and the choice of
// the daily merged output file "sdm_<year>_<month>_<day>_12h00.root".
//
// A day runs from 12:00:00 UTC to 12:00:00 UTC of the next day and is named by
// the date it starts on.  The functions that re-read events (timeDiff with
// offsets, SetMerge, SdToolsPrepareForMerge) read them from the store's current
// input, which must be the SD input the list was built from.
#pragma once

#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "SdStore/IoSdStation.h"
#include "ZaDavud/ZaDavud.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
// True when `event` is the event `record` describes (same calendar time and
// identifier); otherwise, when `verbose`, prints both on standard output.
bool CheckEvent(IoSdEvent& event, SdT3& record, bool verbose);
// Index of the first station with identifier `id`, -1 when there is none.
int __findStationIndex(std::vector<IoSdStation>& stations, unsigned int id);

// --- Duplicate detection and merging -------------------------------------

// Marks the duplicate groups of the sorted list: afterwards a record i with
// fMergeEnd = e > 0 starts the group i ... e, all others have fMergeEnd 0.
// Reads each record's event at most once.
void SdToolsPrepareForMerge(std::vector<SdT3>& list);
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
// The file stays open (owned here) until the day changes, until
// SdToolsCloseOutput() or until normal process end; `created` is set to true
// when a file is opened.  Directory: StorageLayout::SdmDirectory
// (`centreStorage`: not created; local: created).  nullptr when there is
// no output; a directory or file that cannot be made, or a directory whose
// status cannot be read, is reported on standard error by name.
IoSd* SdToolsSelectOutput(SdT3& t, SdT3& last, bool overwrite, bool production, bool centreStorage,
                          bool& created);
// Closes and publishes the file kept open by SdToolsSelectOutput, if any.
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
// The daily merged file that SdToolsSelectDailyOutput (`daily`) or SdToolsSelectOutput
// chooses for the SD day year-month-day, storage prefix applied (relative to the
// working directory for the daily selector with local storage).
std::string SdToolsDailyOutputPath(bool daily, bool production, bool centreStorage, int year,
                                   int month, int day);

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

// What SdToolsWriteMergedList did.
struct SdMergeSummary {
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
};

// Writes the merged events of a list marked by SdToolsPrepareForMerge, read back from
// the store's current input: for every group and every single record, its events
// are read by fEventIndex (checked with CheckEvent), added into an empty event
// (SdToolsAddEvent), finished (SdToolsPrepareForWrite) and written to the output
// selected for it.  The step is all or nothing: its files are written unpublished,
// and published only when every read of the current input succeeded (also those
// of the list building before this call; with failed reads nothing is written),
// every record was read back as itself, every event and file was written and no
// output is one of the input files.  Returns that status; on failure nothing is
// published and existing files stay as they were.  `progress`, when given, is
// called with (records done, records) from time to time.
bool SdToolsWriteMergedList(std::vector<SdT3>& list, const SdMergeOptions& options,
                            SdMergeSummary& summary,
                            const std::function<void(int, int)>& progress = {});
