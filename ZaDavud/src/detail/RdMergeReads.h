// The radio file reads and bookkeeping writers shared by the radio functions and
// the rd-merge step: guarded entry reads that note failed entries, the combined
// event walk, and the bookkeeping lines with their write status.
#pragma once

#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "RdEvent/ZIRPevent.h"
#include "ZaDavud/RdTools.h"

#include <TFile.h>
#include <TTree.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZaDavud::detail {

inline constexpr const char* kRadioTreeName = "ZIRPIOTree";
inline constexpr const char* kRadioBranchName = "ZIRPIO";

// The radio entries that existed but could not be read since the last reset: the
// readers name each on standard error and carry on as their callers expect, and a
// merging run fails when any of its radio reads failed.
std::set<long long>& FailedRadioEntries();
// Reads one tree entry through the bound reader; null, with a message naming the
// file, when the entry does not exist or cannot be read.
ZIRPevent* ReadRadioEntry(TTree* tree, RadioFileIO* reader, long long entry, const char* who);
// Opens a ROOT file for reading; null, with a message naming the file, when ROOT
// cannot open it or throws while doing so.
std::unique_ptr<TFile> OpenRootFile(const std::string& path, const char* who);
// GPS second of an eye header's T3 time; 0 when the T3 time was never set.
UInt_t T3GpsSecond(const TEyeEventHeader& header);

// fCheckCoincidencesRRM, telling whether its record line reached the file:
// `recordWritten` is false only when a line was due and could not be written.
int CheckCoincidencesRrm(const ZIRPevent& rd, ObrixEvent& event, unsigned sdSecond,
                         unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                         double rdSdDiff, double rdFdDiff, int print, const std::string& recordFile,
                         bool& recordWritten);

// How reading a combined event file ended.
struct CombinedRead {
  long long read = 0;  // events read
  bool failed = false; // a read failed (named on standard error), not the end
};

// Closes a bookkeeping file and tells whether every line reached it.
bool Closed(std::ofstream& out);
// Reads the next combined event; false at the end or on a failed read, which is
// told apart from the end and named on standard error.
bool NextCombined(ObrixFile& in, ObrixEvent& buffer, CombinedRead& state);
// fWriteOutRDTSInfo, true when every line was written.
bool WriteRdtsLines(const std::string& fileName, TTree* tree, const std::vector<int>& list,
                    RadioFileIO* reader);
// fWriteOutSDTSInfo, true when every line was written; `state` tells how the
// reading ended.
bool WriteSdtsLines(ObrixFile& in, ObrixEvent& buffer, int print, const std::string& fileName,
                    CombinedRead& state);
// fNotMatched, true when the line was written.
bool WriteNotMatchedLine(const ZIRPevent& rd, const std::string& reason,
                         const std::string& fileName);
// fCheckMatched, with `written` true when the separator and every line were written.
int WriteMatchedReport(const std::vector<int>& toCheck, const std::vector<int>& matched,
                       TTree* tree, RadioFileIO* reader, const std::string& label,
                       const std::string& fileName, bool& written);

} // namespace ZaDavud::detail
