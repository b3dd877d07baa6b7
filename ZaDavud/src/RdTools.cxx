#include "ZaDavud/RdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "ProductIO/TextReader.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"
#include "ZaDavud/MdTools.h"

#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr const char* kRadioTreeName = "ZIRPIOTree";
constexpr const char* kRadioBranchName = "ZIRPIO";
constexpr const char* kStationFileName = "ZIRPStationPos.txt";

// The windows and offsets of the radio walk (RdTools.h).
constexpr Int_t kMultipleEventGapNs = ZaDavud::kRadioJoinGapNs;
constexpr Int_t kGuardNs = ZaDavud::kRadioGuardNs;
constexpr double kCoincidenceWindowNs = ZaDavud::kRadioCoincidenceWindowNs;
constexpr double kLaserCoincidenceWindowNs = ZaDavud::kRadioLaserCoincidenceWindowNs;
constexpr int kRrmOffsetNs = ZaDavud::kRadioRrmOffsetNs;
constexpr int kRrmWindowNs = ZaDavud::kRadioRrmWindowNs;
constexpr double kEyeMatchNs = ZaDavud::kRadioEyeMatchNs;
constexpr int kEyeMatchWindowNs = ZaDavud::kRadioEyeMatchWindowNs;
// Every this many tree entries the list builder reports its progress.
constexpr long long kSortingReportStep = 200;

constexpr double kNanoPerSecond = 1e9;
constexpr short kMergedStatus = 16;

using Setter = void (ZIRPevent::*)(unsigned);

struct FlagBit {
  Int_t fBit;
  Setter fSet;
};

// Trigger-type bits and the flags a join sets for them (bit 0x010 has none).
const FlagBit kJoinFlags[] = {
    {0x001, &ZIRPevent::setZirpEventTriggerIsSelf},
    {0x002, &ZIRPevent::setZirpEventTriggerIsScintillator},
    {0x004, &ZIRPevent::setZirpEventTriggerIsCalibration},
    {0x008, &ZIRPevent::setZirpEventTriggerIsSD},
    {0x020, &ZIRPevent::setZirpEventTriggerIsGUI},
    {0x040, &ZIRPevent::setZirpEventTriggerIsFD},
    {0x080, &ZIRPevent::setZirpEventTriggerIsVORN},
    {0x100, &ZIRPevent::setZirpEventTriggerIsPeriodic},
    {0x200, &ZIRPevent::setZirpEventTriggerIsZIRPlet},
    {0x400, &ZIRPevent::setZirpEventTriggerIsAirplane},
    {0x800, &ZIRPevent::setZirpEventTriggerIsPassThrough},
};

// The flags a type rewrite sets.
const FlagBit kRewriteFlags[] = {
    {0x002, &ZIRPevent::setZirpEventTriggerIsScintillator},
    {0x008, &ZIRPevent::setZirpEventTriggerIsSD},
    {0x040, &ZIRPevent::setZirpEventTriggerIsFD},
    {0x080, &ZIRPevent::setZirpEventTriggerIsVORN},
    {0x200, &ZIRPevent::setZirpEventTriggerIsZIRPlet},
};

void SetFlagsOf(ZIRPevent& event, Int_t type, const FlagBit* begin, const FlagBit* end) {
  for (const FlagBit* flag = begin; flag != end; ++flag) {
    if (type & flag->fBit) {
      (event.*(flag->fSet))(1);
    }
  }
}

std::string FileNameOf(TTree* tree) {
  TFile* file = tree ? tree->GetCurrentFile() : nullptr;
  return file ? std::string(file->GetName()) : std::string("the radio tree");
}

// The radio entries that existed but could not be read since the last reset: the
// functions below name each on standard error and carry on as their callers
// expect, and a merging run fails when any of its radio reads failed.
std::set<long long>& FailedRadioEntries() {
  static std::set<long long> failed;
  return failed;
}

// Reads tree entry `entry`; false (and the entry noted as failed) when ROOT reads
// no bytes for it or throws.
bool ReadTreeEntry(TTree* tree, long long entry, const char* who, const char* tail = "") {
  const std::string file = FileNameOf(tree);
  const RecordFile::EntryRead read = RecordFile::ReadEntry(*tree, entry, file);
  if (read.Ok()) {
    return true;
  }
  std::cerr << who << ": cannot read radio entry " << entry << " of " << file
            << (read.threw ? ": not a readable ROOT file" + read.ThrownNote() : std::string())
            << tail << std::endl;
  FailedRadioEntries().insert(entry);
  return false;
}

// Reads one tree entry through the bound reader; null, with a message naming the
// file, when the entry does not exist or cannot be read.
ZIRPevent* ReadRadioEntry(TTree* tree, RadioFileIO* reader, long long entry, const char* who) {
  if (!tree || !reader) {
    std::cerr << who << ": no radio tree or reader" << std::endl;
    return nullptr;
  }
  if (entry < 0 || entry >= tree->GetEntries()) {
    std::cerr << who << ": cannot read radio entry " << entry << " of " << FileNameOf(tree)
              << std::endl;
    return nullptr;
  }
  if (!ReadTreeEntry(tree, entry, who)) {
    return nullptr;
  }
  return reader->getZirpRadioFileEvent();
}

// Opens a ROOT file for reading; null, with a message naming the file, when ROOT
// cannot open it or throws while doing so.
std::unique_ptr<TFile> OpenRootFile(const std::string& path, const char* who) {
  ProductIO::ReadingFile guard(path);
  try {
    std::unique_ptr<TFile> file(RecordFile::OpenRootFile(path, "READ", "", 1));
    if (file && !file->IsZombie()) {
      return file;
    }
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& error) {
    std::cerr << who << ": " << path << " is not a readable ROOT file (" << error.what() << ")"
              << std::endl;
  }
  return nullptr;
}

// The value at `position` of `list`, or -1 when there is none.
long long ValueAt(const std::vector<int>& list, long long position) {
  if (position < 0 || position >= static_cast<long long>(list.size())) {
    return -1;
  }
  return list[static_cast<size_t>(position)];
}

// Tree entry entries[order[k]], or -1 when either list has no such place.
long long EntryAtTimePosition(const std::vector<int>& order, const std::vector<int>& entries,
                              long long k) {
  return ValueAt(entries, ValueAt(order, k));
}

FdRoot::TTimeStamp StampOf(const ZIRPevent& event) {
  return FdRoot::TTimeStamp(static_cast<Int_t>(event.getZirpEventSeconds()),
                            event.getZirpEventNanoSeconds());
}

bool IsPurelySelfTriggered(const ZIRPevent& event) {
  const bool otherFlag =
      event.getZirpEventTriggerIsScintillator() || event.getZirpEventTriggerIsCalibration() ||
      event.getZirpEventTriggerIsSD() || event.getZirpEventTriggerIsPeriodic() ||
      event.getZirpEventTriggerIsGUI() || event.getZirpEventTriggerIsFD() ||
      event.getZirpEventTriggerIsVORN() || event.getZirpEventTriggerIsZIRPlet() ||
      event.getZirpEventTriggerIsAirplane() || event.getZirpEventTriggerIsPassThrough();
  return event.getZirpEventTriggerIsSelf() && !otherFlag;
}

UInt_t GpsOfUnix(Int_t unixSecond) {
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<UInt_t>(unixSecond));
}

// GPS second of an eye header's T3 time; 0 when the T3 time was never set.
UInt_t T3GpsSecond(const TEyeEventHeader& header) {
  const Int_t unixSecond = header.GetT3TimeStamp().GetSec();
  return unixSecond == 0 ? 0u : GpsOfUnix(unixSecond);
}

UInt_t EventGpsSecond(const TEyeEventHeader& header) {
  return GpsOfUnix(header.GetTimeStamp().GetSec());
}

// Reference time of a combined event without SD part: the first eye's T3 time,
// or its event time when the T3 second is 0.
FdRoot::TTimeStamp EyeReference(const TEyeEventHeader& header) {
  const UInt_t t3Second = T3GpsSecond(header);
  if (t3Second != 0) {
    return FdRoot::TTimeStamp(static_cast<Int_t>(t3Second), header.GetT3TimeStamp().GetNanoSec());
  }
  return FdRoot::TTimeStamp(static_cast<Int_t>(EventGpsSecond(header)),
                            header.GetTimeStamp().GetNanoSec());
}

bool LabelHasLaser(const std::vector<std::string>& labels, int index) {
  if (index < 0 || static_cast<size_t>(index) >= labels.size()) {
    std::cerr << "fCheckCoincidences: label index " << index << " outside the " << labels.size()
              << " event labels; taken as no laser event" << std::endl;
    return false;
  }
  return labels[static_cast<size_t>(index)].find("Laser") != std::string::npos;
}

// Bounds reference - offset -+ window, normalised.
std::pair<FdRoot::TTimeStamp, FdRoot::TTimeStamp> RrmBounds(UInt_t second, UInt_t nanoSecond,
                                                            int offset, int window) {
  const auto sec = static_cast<Int_t>(second);
  const auto nano = static_cast<Int_t>(nanoSecond);
  return {FdRoot::TTimeStamp(sec, nano - offset - window),
          FdRoot::TTimeStamp(sec, nano - offset + window)};
}

// The last decimal digits of the two seconds, as the difference functions take
// them: a 0 becomes 10 unless the other digit is 1.
void TenSecondDigits(UInt_t radioSecond, UInt_t otherSecond, double& r, double& s) {
  r = static_cast<double>(radioSecond % 10u);
  s = static_cast<double>(otherSecond % 10u);
  if (r == 0 && s != 1) {
    r = 10;
  }
  if (s == 0 && r != 1) {
    s = 10;
  }
}

double DigitDifference(const ZIRPevent& rd, UInt_t otherSecond, double otherNano) {
  double r = 0;
  double s = 0;
  TenSecondDigits(rd.getZirpEventSeconds(), otherSecond, r, s);
  return std::fabs((otherNano + s * kNanoPerSecond) -
                   (static_cast<double>(rd.getZirpEventNanoSeconds()) + r * kNanoPerSecond));
}

// Standard stream extraction of an integer (operator>> of an int, "C" locale):
// leading white space skipped, an optional sign, decimal digits; a value beyond
// the int range gives the nearest bound, text without a number gives 0.  Written
// out rather than through a string stream, which costs more than the rest of the
// line's reading.
int FieldValue(const std::string& field) {
  const char* c = field.c_str();
  const char* const end = c + field.size();
  while (c != end && (*c == ' ' || (*c >= '\t' && *c <= '\r'))) {
    ++c;
  }
  bool negative = false;
  if (c != end && (*c == '+' || *c == '-')) {
    negative = *c == '-';
    ++c;
  }
  long long magnitude = 0;
  bool digits = false;
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  for (; c != end && *c >= '0' && *c <= '9'; ++c) {
    digits = true;
    magnitude = std::min(kLimit, magnitude * 10 + (*c - '0'));
  }
  if (!digits) {
    return 0;
  }
  if (negative) {
    return static_cast<int>(-std::min(magnitude, kLimit));
  }
  return static_cast<int>(std::min(magnitude, static_cast<long long>(INT_MAX)));
}

// Splits off the text before the first ";" (all of it when there is none) and
// removes it with its ";" from `rest`; without a ";" `rest` stays as it was.
std::string NextField(std::string& rest) {
  const size_t semicolon = rest.find(';');
  if (semicolon == std::string::npos) {
    return rest;
  }
  std::string field = rest.substr(0, semicolon);
  rest.erase(0, semicolon + 1);
  return field;
}

// One line of the station position file: its three values appended to the lists.
void AppendStationLine(std::string_view line, std::vector<int>& first, std::vector<int>& second,
                       std::vector<int>& third) {
  std::string rest(line);
  first.push_back(FieldValue(NextField(rest)));
  second.push_back(FieldValue(NextField(rest)));
  third.push_back(FieldValue(NextField(rest)));
}

} // namespace

void ZaDavud::ParseRadioStationText(std::string_view text, std::vector<int>& first,
                                    std::vector<int>& second, std::vector<int>& third) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // As the file reader: the line end and any "\r" before it are not part of the line.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.remove_suffix(1);
    }
    AppendStationLine(line, first, second, third);
  }
}

// ---- Radio event list -----------------------------------------------------------

std::vector<int> BuildSortedEventList(const char* fileName, std::vector<int>& entries) {
  std::vector<int> order;
  const std::string name = fileName ? fileName : "";
  auto reader = std::make_unique<RadioFileIO>();
  std::unique_ptr<TFile> file = OpenRootFile(name, "BuildSortedEventList");
  if (!file) {
    std::cerr << "BuildSortedEventList: cannot open the radio file " << name << std::endl;
    return order;
  }
  TTree* tree = nullptr;
  file->GetObject(kRadioTreeName, tree);
  RadioFileIO* address = reader.get();
  if (!tree || tree->SetBranchAddress(kRadioBranchName, &address) < 0) {
    std::cerr << "BuildSortedEventList: the radio file " << name << " has no tree \""
              << kRadioTreeName << "\" with a branch \"" << kRadioBranchName << "\"" << std::endl;
    return order;
  }

  std::vector<FdRoot::TTimeStamp> stamps;
  for (long long k = 0; k < tree->GetEntries(); ++k) {
    if (!ReadTreeEntry(tree, k, "BuildSortedEventList", "; left out")) {
      continue;
    }
    const ZIRPevent& event = *address->getZirpRadioFileEvent();
    std::cout << k << " Event nr: " << event.getZirpEventEventId() << '\n';
    if (IsPurelySelfTriggered(event)) {
      std::cout << k << " is self" << '\n';
      continue;
    }
    std::cout << k << " Event nr: " << event.getZirpEventEventId() << " is not self" << '\n'
              << event.getZirpEventTriggerIsSD() << " " << event.getZirpEventTriggerIsVORN() << " "
              << event.getZirpEventTriggerIsZIRPlet() << " " << event.getZirpEventTriggerIsFD()
              << " " << event.getZirpEventTriggerIsScintillator() << '\n';
    stamps.push_back(StampOf(event));
    entries.push_back(static_cast<int>(k));
    if (k % kSortingReportStep == 0) {
      std::cout << "Sorting Event: " << k << " from: " << tree->GetEntries() << '\n';
    }
  }
  std::cout.flush();
  tree->ResetBranchAddresses();
  file->Close();
  sortingPairs(stamps, order);
  return order;
}

void sortingPairs(const std::vector<FdRoot::TTimeStamp>& stamps, std::vector<int>& out) {
  const auto n = static_cast<int32_t>(stamps.size());
  if (n <= 0) {
    return;
  }
  std::vector<int> indices(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    indices[static_cast<size_t>(i)] = i;
  }
  // Stable: equal stamps keep ascending index.
  std::stable_sort(indices.begin(), indices.end(), [&stamps](int a, int b) {
    return stamps[static_cast<size_t>(a)] < stamps[static_cast<size_t>(b)];
  });
  out.insert(out.end(), indices.begin(), indices.end());
}

int fCheckForMultipleRadioEvents(TTree* tree, RadioFileIO* reader, std::vector<int>& order, int k,
                                 std::vector<int>& types, std::vector<int>& entries) {
  const long long current = EntryAtTimePosition(order, entries, k);
  if (current < 0) {
    std::cerr << "fCheckForMultipleRadioEvents: no time position " << k << " in "
              << FileNameOf(tree) << std::endl;
    return 0;
  }
  const ZIRPevent* event = ReadRadioEntry(tree, reader, current, "fCheckForMultipleRadioEvents");
  if (!event) {
    return 0;
  }
  types.push_back(event->getZirpEventEventType());
  std::cout << "Radio: " << event->getZirpEventSeconds() << " " << event->getZirpEventNanoSeconds()
            << std::endl;
  const FdRoot::TTimeStamp start = StampOf(*event);
  const FdRoot::TTimeStamp bound(static_cast<Int_t>(event->getZirpEventSeconds()),
                                 event->getZirpEventNanoSeconds() + kMultipleEventGapNs);

  const long long next = EntryAtTimePosition(order, entries, static_cast<long long>(k) + 1);
  if (next < 0) {
    return 0;
  }
  const ZIRPevent* following = ReadRadioEntry(tree, reader, next, "fCheckForMultipleRadioEvents");
  if (!following) {
    return 0;
  }
  const FdRoot::TTimeStamp nextStart = StampOf(*following);
  if (nextStart < bound) {
    std::cout << "Multiple radio event found:" << std::endl
              << start.GetSec() << " " << start.GetNanoSec() << " " << nextStart.GetSec() << " "
              << nextStart.GetNanoSec() << std::endl;
    return 1;
  }
  return 0;
}

bool fCheckDateRange(TTree* tree, std::vector<int>& list, int n, RadioFileIO* reader,
                     IoSdT3Trigger& firstSd, int print) {
  const long long entry = ValueAt(list, static_cast<long long>(n) - 1);
  if (entry < 0) {
    return false;
  }
  const ZIRPevent* read = ReadRadioEntry(tree, reader, entry, "fCheckDateRange");
  if (!read) {
    return false;
  }
  const ZIRPevent latest = *read;
  if (latest.getZirpEventSeconds() < firstSd.fSecond) {
    if (print) {
      std::cout
          << "All rd time stamps smaller than first sd time stamp. Wrong input file, aborting."
          << std::endl;
    }
    return true;
  }
  return false;
}

bool fReachedEndOfRadioList(std::vector<int>& list, int position) {
  return static_cast<uint64_t>(static_cast<int64_t>(position)) >= list.size();
}

bool RadioFileOpen(const char* fileName) {
  if (!fileName) {
    return false;
  }
  std::unique_ptr<TFile> file = OpenRootFile(fileName, "RadioFileOpen");
  if (!file) {
    return false;
  }
  file->Close();
  return true;
}

// By value: the radio interface's documented signature.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void fTest(ZIRPevent /*event*/) {}

void fCalcRdEventsDiff(TTree* /*tree*/, std::vector<int>& /*list*/, int /*position*/,
                       RadioFileIO* /*reader*/) {}

void fCheckSDFD() {
  std::cout << "Test" << std::endl;
}

// ---- Coincidence with SD and FD -------------------------------------------------

// The event and the labels are taken by value: the documented signature.
// NOLINTBEGIN(performance-unnecessary-value-param)
int fCheckCoincidences(ZIRPevent rd, ObrixEvent& event, int print, int labelIndex,
                       std::vector<std::string> labels) {
  // NOLINTEND(performance-unnecessary-value-param)
  double window = kCoincidenceWindowNs;
  if (LabelHasLaser(labels, labelIndex)) {
    std::cout << "Case Laser found" << std::endl;
    window = kLaserCoincidenceWindowNs;
  }
  double differenceSeconds = static_cast<double>(rd.getZirpEventSeconds());
  bool hasReference = true;
  FdRoot::TTimeStamp reference;
  if (event.HasSd()) {
    const IoSdEvent sd = event.Sd();
    const IoSdT3Trigger& trigger = sd.fTrigger;
    const UInt_t nanoSecond = trigger.fMicroSecond * 1000u;
    if (print) {
      std::cout << std::fixed << std::setprecision(10) << "SD:  " << trigger.fTriggerName
                << " T3 Time: " << trigger.fSecond << " (s) " << nanoSecond << " (us) "
                << std::setprecision(0) << std::endl;
    }
    reference =
        FdRoot::TTimeStamp(static_cast<Int_t>(trigger.fSecond), static_cast<Int_t>(nanoSecond));
    differenceSeconds -= static_cast<double>(trigger.fSecond);
  } else if (!event.Eyes().empty()) {
    const TEyeEventHeader& header = *event.Eyes().front().GetEventHeader();
    if (print) {
      std::cout << std::fixed << std::setprecision(10) << "FD: "
                << " T3 Time : " << T3GpsSecond(header) << " (s) "
                << header.GetT3TimeStamp().GetNanoSec() << " (us) "
                << " UTC Time : " << EventGpsSecond(header) << " (s) "
                << header.GetTimeStamp().GetNanoSec() << " (us) "
                << " Number of eyes: " << event.Eyes().size() << std::endl;
    }
    reference = EyeReference(header);
    differenceSeconds -= static_cast<double>(static_cast<UInt_t>(reference.GetSec()));
  } else {
    differenceSeconds = 0;
    hasReference = false;
  }
  std::cout << "Radio TS: " << rd.getZirpEventSeconds() << " (s) " << rd.getZirpEventNanoSeconds()
            << " (ns) "
            << " Diff (s): " << differenceSeconds;
  if (!hasReference) {
    return 0;
  }

  const FdRoot::TTimeStamp radio = StampOf(rd);
  const FdRoot::TTimeStamp lower(reference.GetSec(), reference.GetNanoSec() - kGuardNs);
  const FdRoot::TTimeStamp upper(reference.GetSec(), reference.GetNanoSec() + kGuardNs);
  const FdRoot::TTimeStamp windowEnd = reference + FdRoot::TTimeInterval(window);
  if (radio > lower && radio < windowEnd) {
    return 0;
  }
  if (radio < lower) {
    return -1;
  }
  if (radio > upper) {
    return 1;
  }
  return 2;
}

namespace {

// fCheckCoincidencesRRM, telling whether its record line reached the file:
// `recordWritten` is false only when a line was due and could not be written.
int CheckCoincidencesRrm(const ZIRPevent& rd, ObrixEvent& event, unsigned sdSecond,
                         unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                         double rdSdDiff, double rdFdDiff, int print, const std::string& recordFile,
                         bool& recordWritten) {
  recordWritten = true;
  const UInt_t radioSecond = rd.getZirpEventSeconds();
  const Int_t radioNano = rd.getZirpEventNanoSeconds();
  std::cout << "Merged: Radio TS - SD TS: " << static_cast<UInt_t>(radioSecond - sdSecond)
            << " dresult: " << static_cast<double>(radioSecond) - static_cast<double>(sdSecond)
            << std::endl;

  const bool useSd = event.HasSd();
  const bool useFd = !useSd && !event.Eyes().empty();
  if (!useSd && !useFd) {
    return 3;
  }
  int offset = kRrmOffsetNs;
  int window = kRrmWindowNs;
  UInt_t referenceSecond = sdSecond;
  UInt_t referenceNano = sdMicroSecond * 1000u;
  if (useFd) {
    referenceSecond = fdSecond;
    referenceNano = fdNanoSecond;
    for (const TEyeEvent& eye : event.Eyes()) {
      const TEyeEventHeader& header = *eye.GetEventHeader();
      const UInt_t t3Second = T3GpsSecond(header);
      const Int_t t3Nano = header.GetT3TimeStamp().GetNanoSec();
      const double unsignedDifference =
          static_cast<double>(static_cast<UInt_t>(radioNano - t3Nano));
      const double signedDifference = static_cast<double>(radioNano) - static_cast<double>(t3Nano);
      const double distance = std::fabs(signedDifference);
      std::cout << "AEvNS: " << radioNano << " nsec_t3: " << t3Nano << " " << unsignedDifference
                << " " << unsignedDifference << " " << signedDifference << " " << distance
                << std::endl;
      if (distance < kEyeMatchNs) {
        referenceSecond = t3Second;
        referenceNano = static_cast<UInt_t>(t3Nano);
        offset = 0;
        window = kEyeMatchWindowNs;
        break;
      }
    }
  }
  const auto bounds = RrmBounds(referenceSecond, referenceNano, offset, window);

  std::cout << (useFd ? "abs(dRDSDDiff) FD: " : "abs(dRDSDDiff): ") << rdSdDiff
            << " abs(dRDSDDiff): " << std::fabs(rdSdDiff) << " COINCOFFSET: " << offset
            << " COINCWINDOW " << window << std::endl;
  const FdRoot::TTimeStamp radio = StampOf(rd);
  if (radio < bounds.first) {
    return 2;
  }
  if (radio > bounds.second) {
    return 3;
  }
  if (print) {
    std::cout << "Equal second matching found " << std::endl;
  }
  std::ofstream record(recordFile, std::ios::app);
  record << " RD S: " << radioSecond << " RD NS: " << radioNano << (useFd ? " FD S: " : " SD S: ")
         << referenceSecond << (useFd ? " FD NS: " : " SD NS: ") << referenceNano
         << " Diff: " << (useFd ? rdFdDiff : rdSdDiff) << " CoOff: " << offset
         << " CoWin: " << window << '\n';
  record.close();
  recordWritten = !record.fail();
  return 1;
}

} // namespace

// The event and the record file name are taken by value: the documented signature.
// NOLINTBEGIN(performance-unnecessary-value-param)
int fCheckCoincidencesRRM(ZIRPevent rd, ObrixEvent& event, unsigned sdSecond,
                          unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                          double rdSdDiff, double rdFdDiff, int /*unused*/, int print,
                          std::string recordFile) {
  // NOLINTEND(performance-unnecessary-value-param)
  bool recordWritten = true;
  return CheckCoincidencesRrm(rd, event, sdSecond, sdMicroSecond, fdSecond, fdNanoSecond, rdSdDiff,
                              rdFdDiff, print, recordFile, recordWritten);
}

double fCalcRdSdDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader,
                     IoSdT3Trigger& sd) {
  const ZIRPevent* read = ReadRadioEntry(tree, reader, ValueAt(list, position), "fCalcRdSdDiff");
  if (!read) {
    return 0;
  }
  const ZIRPevent rd = *read;
  const double difference =
      DigitDifference(rd, sd.fSecond, static_cast<double>(sd.fMicroSecond * 1000u));
  std::cout << "RDs: " << rd.getZirpEventSeconds() << " RDns: " << rd.getZirpEventNanoSeconds()
            << " Diffnano: " << difference << std::endl;
  return difference;
}

double fCalcRdFdDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader,
                     unsigned fdSecond, unsigned fdNanoSecond) {
  const ZIRPevent* read = ReadRadioEntry(tree, reader, ValueAt(list, position), "fCalcRdFdDiff");
  if (!read) {
    return 0;
  }
  const ZIRPevent rd = *read;
  const double difference = DigitDifference(rd, fdSecond, static_cast<double>(fdNanoSecond));
  std::cout << "RDs: " << rd.getZirpEventSeconds() << " RDns: " << rd.getZirpEventNanoSeconds()
            << " RDFD Diffnano: " << difference << std::endl;
  return difference;
}

// ---- Joining radio events and trigger flags --------------------------------------

void fMergeRadioRadio(ZIRPevent& first, ZIRPevent second) {
  const Int_t firstCount = first.getZirpEventLsCount();
  const Int_t secondCount = second.getZirpEventLsCount();
  std::cout << "Number local stations before: " << firstCount << std::endl;
  std::cout << "Number dutch stations: " << secondCount << std::endl;
  for (int i = 0; i < secondCount; ++i) {
    const zirprootiostation::Station* station = second.getZirpEventStation(i);
    if (!station) {
      break;
    }
    first.setZirpEventStationRadioMerging(*station);
  }
  first.setZirpEventLsCount(firstCount + secondCount);
  const Int_t type = first.getZirpEventEventType() | second.getZirpEventEventType();
  first.setZirpEventEventType(type);
  first.setZirpEventStatus(kMergedStatus);
  if (type == 0) {
    first.setZirpEventTriggerIsZevb(1);
    return;
  }
  SetFlagsOf(first, type, std::begin(kJoinFlags), std::end(kJoinFlags));
}

void fSetRadioNewEventType(ZIRPevent& event, std::vector<int> types, int position) {
  if (position < 0 || static_cast<size_t>(position) >= types.size()) {
    std::cerr << "fSetRadioNewEventType: no trigger type at position " << position << " of "
              << types.size() << "; event left unchanged" << std::endl;
    return;
  }
  const Int_t type = types[static_cast<size_t>(position)];
  std::cout << "Old trigger flag: " << event.getZirpEventEventType() << std::endl;
  std::cout << "Old trigger flag in vector: " << type << std::endl;
  event.setZirpEventEventType(type);
  std::cout << "New trigger flag in function: " << event.getZirpEventEventType() << std::endl;
  SetFlagsOf(event, type, std::begin(kRewriteFlags), std::end(kRewriteFlags));
}

void fGetRadioStationCoord(std::vector<int>& first, std::vector<int>& second,
                           std::vector<int>& third) {
  std::cout << "Filling station position coordinates: " << std::endl;
  first.push_back(0);
  second.push_back(0);
  third.push_back(0);
  ProductIO::LineReader reader(kStationFileName);
  std::string_view line;
  while (reader.IsOpen() && reader.Next(line)) {
    AppendStationLine(line, first, second, third);
  }
  const size_t rows = std::min({first.size(), second.size(), third.size()});
  for (size_t i = 0; i < rows; ++i) {
    std::cout << first[i] << " " << second[i] << " " << third[i] << '\n';
  }
  std::cout.flush();
}

// ---- Bookkeeping output -----------------------------------------------------------

void fWriteEvent(int selector1, bool permission1, int selector2, bool permission2, ObrixFile& out,
                 ObrixEvent& event) {
  if (selector1 == 1 && permission1) {
    out.Write(event, true);
  }
  if (selector2 != 1 || (permission1 && permission2)) {
    out.Write(event, true);
  }
}

namespace {

// Closes a bookkeeping file and tells whether every line reached it.
bool Closed(std::ofstream& out) {
  if (!out.is_open()) {
    return false;
  }
  out.close();
  return !out.fail();
}

// How reading a combined event file ended.
struct CombinedRead {
  long long read = 0;  // events read
  bool failed = false; // a read failed (named on standard error), not the end
};

// Reads the next combined event; false at the end or on a failed read, which is
// told apart from the end (ReadNext's -1, a throw from ROOT, or fewer events read
// than the file holds) and named on standard error.
bool NextCombined(ObrixFile& in, ObrixEvent& buffer, CombinedRead& state) {
  ProductIO::ReadingFile guard(in.GetName());
  int result = 1;
  try {
    result = in.ReadNext(buffer);
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& error) {
    std::cerr << "cannot read event " << state.read << " of the combined event file "
              << in.GetName() << ": not a readable ROOT file (" << error.what() << ")" << std::endl;
    state.failed = true;
    return false;
  }
  if (result == 0) {
    ++state.read;
    return true;
  }
  if (result < 0 || state.read < in.GetNEvents()) {
    std::cerr << "cannot read event " << state.read << " of the combined event file "
              << in.GetName() << " (" << state.read << " of " << in.GetNEvents() << " events read)"
              << std::endl;
    state.failed = true;
  }
  return false;
}

// fWriteOutRDTSInfo, true when every line was written.
bool WriteRdtsLines(const std::string& fileName, TTree* tree, const std::vector<int>& list,
                    RadioFileIO* reader) {
  std::ofstream out(fileName, std::ios::app);
  for (int entry : list) {
    const ZIRPevent* rd = ReadRadioEntry(tree, reader, entry, "fWriteOutRDTSInfo");
    if (!rd) {
      continue;
    }
    out << "RDNr -- " << rd->getZirpEventEventId() << " " << rd->getZirpEventSeconds() << " (s)  "
        << rd->getZirpEventNanoSeconds() << " (ns) "
        << " TriggerType = " << rd->getZirpEventEventType() << '\n';
  }
  return Closed(out);
}

// fWriteOutSDTSInfo, true when every line was written; `state` tells how the
// reading ended.
bool WriteSdtsLines(ObrixFile& in, ObrixEvent& buffer, int print, const std::string& fileName,
                    CombinedRead& state) {
  std::ofstream out(fileName, std::ios::app);
  Int_t counter = 1;
  while (NextCombined(in, buffer, state)) {
    if (buffer.HasSd() && print) {
      const IoSdT3Trigger& trigger = buffer.Sd().fTrigger;
      out << "SD -- " << trigger.fTriggerName << " T3 Time : " << trigger.fSecond << " (s)  "
          << trigger.fMicroSecond << " (us) "
          << " Id = " << trigger.fTrigId << " " << counter << '\n';
    }
    if (print) {
      for (const TEyeEvent& eye : buffer.Eyes()) {
        const TEyeEventHeader& header = *eye.GetEventHeader();
        out << "FD -- "
            << " T3 Time : " << T3GpsSecond(header) << " (s)  "
            << static_cast<UInt_t>(header.GetT3TimeStamp().GetNanoSec()) << " (us) "
            << " UTC Time : " << EventGpsSecond(header) << " (s)  "
            << static_cast<UInt_t>(header.GetTimeStamp().GetNanoSec()) << " (us) "
            << " Number of eyes: " << buffer.GetNEyes() << " " << counter << '\n';
      }
    }
    ++counter;
  }
  return Closed(out);
}

// fNotMatched, true when the line was written.
bool WriteNotMatchedLine(const ZIRPevent& rd, const std::string& reason,
                         const std::string& fileName) {
  std::ofstream out(fileName, std::ios::app);
  out << "Warning: Event " << rd.getZirpEventEventId() << " "
      << " not machted. Reason: " << reason << '\n';
  return Closed(out);
}

// fCheckMatched, with `written` true when the separator and every line were written.
int WriteMatchedReport(const std::vector<int>& toCheck, const std::vector<int>& matched,
                       TTree* tree, RadioFileIO* reader, const std::string& label,
                       const std::string& fileName, bool& written) {
  std::ofstream out(fileName, std::ios::app);
  out << "\n==================================================\n";
  // A sorted copy answers the membership test in log time: a run checks every radio
  // event against every matched one.
  std::vector<int> sortedMatched = matched;
  std::sort(sortedMatched.begin(), sortedMatched.end());
  int count = 0;
  for (int entry : toCheck) {
    if (std::binary_search(sortedMatched.begin(), sortedMatched.end(), entry)) {
      ++count;
      continue;
    }
    const ZIRPevent* rd = ReadRadioEntry(tree, reader, entry, "fCheckMatched");
    if (rd) {
      out << " WARNING: Event " << rd->getZirpEventEventId() << " not matched in " << label << '\n';
    }
  }
  written = Closed(out);
  return count;
}

} // namespace

// The writers take their strings and events by value: the documented signatures.
// NOLINTBEGIN(performance-unnecessary-value-param)
void fWriteOutRDTSInfo(std::string fileName, TTree* tree, std::vector<int>& list,
                       RadioFileIO* reader) {
  WriteRdtsLines(fileName, tree, list, reader);
}

void fWriteOutSDTSInfo(ObrixFile& in, ObrixEvent& buffer, int print, int /*unused*/,
                       std::string fileName) {
  CombinedRead state;
  WriteSdtsLines(in, buffer, print, fileName, state);
}

void fNotMatched(ZIRPevent rd, std::string reason, std::string fileName) {
  WriteNotMatchedLine(rd, reason, fileName);
}

int fCheckMatched(std::vector<int>& toCheck, std::vector<int>& matched, TTree* tree,
                  RadioFileIO* reader, std::string label, std::string fileName) {
  bool written = false;
  return WriteMatchedReport(toCheck, matched, tree, reader, label, fileName, written);
}
// NOLINTEND(performance-unnecessary-value-param)

// ---- A radio merging run ------------------------------------------------------------

namespace ZaDavud {

namespace {

// The radio file opened for the walk, its tree and a reader bound to it.
class RadioInput {
public:
  bool Open(const std::string& path, std::string& error) {
    fFile = OpenRootFile(path, "MergeRadioDay");
    if (!fFile) {
      error = "cannot open the radio file " + path;
      return false;
    }
    ProductIO::ReadingFile guard(path);
    try {
      fFile->GetObject(kRadioTreeName, fTree);
    } catch (const std::bad_alloc&) {
      throw; // memory ran out: not a fault of the file
    } catch (const std::exception& thrown) {
      fTree = nullptr;
      error = "the radio file " + path + " is not a readable ROOT file (" + thrown.what() + ")";
      return false;
    }
    if (!fTree || fTree->SetBranchAddress(kRadioBranchName, &fReader) < 0) {
      fTree = nullptr;
      error = "the radio file " + path + " has no tree \"" + kRadioTreeName + "\"";
      return false;
    }
    // The walk reads entries in time order, not file order: a read-ahead cache
    // would refill on almost every read.
    fTree->SetCacheSize(0);
    return true;
  }
  ~RadioInput() {
    if (fTree) {
      fTree->ResetBranchAddresses();
    }
    fFile.reset();
    delete fReader;
  }
  TTree* Tree() { return fTree; }
  RadioFileIO* Reader() { return fReader; }

private:
  std::unique_ptr<TFile> fFile;
  TTree* fTree = nullptr;
  RadioFileIO* fReader = new RadioFileIO();
};

// A radio event of the walk: the (possibly joined) event and the time position and
// tree entry of its first event.
struct WalkedRadio {
  ZIRPevent event;
  int position = 0;
  int entry = 0;
};

std::vector<WalkedRadio> JoinRadioEvents(RadioInput& input, std::vector<int>& order,
                                         std::vector<int>& entries, RdMergeSummary& summary) {
  std::vector<WalkedRadio> walked;
  walked.reserve(order.size());
  std::vector<int> types;
  types.reserve(order.size());
  const int n = static_cast<int>(order.size());
  for (int k = 0; k < n; ++k) {
    int multiple =
        fCheckForMultipleRadioEvents(input.Tree(), input.Reader(), order, k, types, entries);
    WalkedRadio radio;
    radio.position = k;
    radio.entry = entries[static_cast<size_t>(order[static_cast<size_t>(k)])];
    const ZIRPevent* first =
        ReadRadioEntry(input.Tree(), input.Reader(), radio.entry, "MergeRadioDay");
    if (!first) {
      continue;
    }
    radio.event = *first;
    if (multiple == 1) {
      fSetRadioNewEventType(radio.event, types, k);
    }
    while (multiple == 1 && k + 1 < n) {
      ++k;
      const long long entry = entries[static_cast<size_t>(order[static_cast<size_t>(k)])];
      const ZIRPevent* next = ReadRadioEntry(input.Tree(), input.Reader(), entry, "MergeRadioDay");
      if (!next) {
        break;
      }
      const ZIRPevent joined = *next;
      multiple =
          fCheckForMultipleRadioEvents(input.Tree(), input.Reader(), order, k, types, entries);
      fMergeRadioRadio(radio.event, joined);
      ++summary.joins;
    }
    walked.push_back(std::move(radio));
  }
  return walked;
}

enum class Relation { kBefore, kCoincident, kAfter };

Relation ByCheckCoincidences(const WalkedRadio& radio, ObrixEvent& combined) {
  if (!combined.HasSd() && combined.Eyes().empty()) {
    return Relation::kAfter; // nothing to compare with: take the next combined event
  }
  const std::string label = combined.HasSd() ? combined.Sd().fTrigger.fTriggerName : "";
  const int code = fCheckCoincidences(radio.event, combined, 0, 0, {label});
  std::cout << '\n';
  if (code == -1) {
    return Relation::kBefore;
  }
  return code == 0 ? Relation::kCoincident : Relation::kAfter;
}

Relation ByCheckCoincidencesRRM(const WalkedRadio& radio, ObrixEvent& combined, RadioInput& input,
                                std::vector<int>& timeEntries, const std::string& recordFile,
                                bool& recordWritten) {
  IoSdT3Trigger sd;
  double rdSdDiff = 0;
  if (combined.HasSd()) {
    sd = combined.Sd().fTrigger;
    rdSdDiff = fCalcRdSdDiff(input.Tree(), timeEntries, radio.position, input.Reader(), sd);
  }
  UInt_t fdSecond = 0;
  UInt_t fdNano = 0;
  double rdFdDiff = 0;
  if (!combined.Eyes().empty()) {
    const TEyeEventHeader& header = *combined.Eyes().front().GetEventHeader();
    fdSecond = T3GpsSecond(header);
    fdNano = static_cast<UInt_t>(header.GetT3TimeStamp().GetNanoSec());
    rdFdDiff =
        fCalcRdFdDiff(input.Tree(), timeEntries, radio.position, input.Reader(), fdSecond, fdNano);
  }
  const int code =
      CheckCoincidencesRrm(radio.event, combined, sd.fSecond, sd.fMicroSecond, fdSecond, fdNano,
                           rdSdDiff, rdFdDiff, 0, recordFile, recordWritten);
  if (code == 2) {
    return Relation::kBefore;
  }
  return code == 1 ? Relation::kCoincident : Relation::kAfter;
}

std::string WithoutRootSuffix(const std::string& name) {
  const std::string suffix = ".root";
  if (name.size() >= suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

bool Fail(RdMergeSummary& summary, const std::string& error) {
  summary.error = error;
  return false;
}

} // namespace

namespace {

// The combined event file opened for reading; false, with the error set, when it
// cannot be opened (ROOT's standard exceptions included).
std::unique_ptr<ObrixFile> OpenCombined(const std::string& path, std::string& error) {
  ProductIO::ReadingFile guard(path);
  try {
    auto file = std::make_unique<ObrixFile>(path.c_str());
    if (file->IsOpen()) {
      return file;
    }
    error = "cannot read the combined event file " + path;
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& thrown) {
    error =
        "the combined event file " + path + " is not a readable ROOT file (" + thrown.what() + ")";
  }
  return nullptr;
}

// The error of a run whose radio reads failed, naming the file and the entries.
std::string RadioReadError(const std::string& path) {
  const std::set<long long>& failed = FailedRadioEntries();
  std::string error = std::to_string(failed.size()) + " radio entr" +
                      (failed.size() == 1 ? "y" : "ies") + " of " + path + " cannot be read (entry";
  int shown = 0;
  for (long long entry : failed) {
    if (++shown > 10) {
      error += " ...";
      break;
    }
    error += (shown == 1 ? " " : ", ") + std::to_string(entry);
  }
  return error + ")";
}

bool IsRegularOrMissing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

namespace {

// The merge itself; false with summary.error set.
bool MergeRadioProducts(const RdMergeRequest& request, RdMergeSummary& summary) {
  SetROut(summary.outputPath, std::to_string(request.day.year), std::to_string(request.day.month),
          std::to_string(request.day.day), 0, request.prefix);
  if (summary.outputPath.empty()) {
    return Fail(summary, "no output name for prefix " + request.prefix);
  }
  if (!request.overwrite && FileExists(summary.outputPath)) {
    return Fail(summary, summary.outputPath + " already exists (remove it or overwrite)");
  }
  const std::string stem = WithoutRootSuffix(summary.outputPath);
  const std::string rdtsFile = stem + "_rdts.txt";
  const std::string sdtsFile = stem + "_sdts.txt";
  const std::string notMatchedFile = stem + "_notmatched.txt";
  const std::string matchedFile = stem + "_matched.txt";
  const std::string recordFile = stem + "_coincidences.txt";
  summary.bookkeepingPaths = {rdtsFile, sdtsFile, notMatchedFile, matchedFile};
  if (request.rrm) {
    summary.bookkeepingPaths.push_back(recordFile);
  }
  const std::vector<std::string> inputs = {request.radioFile, request.combinedFile};
  for (const std::string& input : inputs) {
    if (!IsRegularOrMissing(input)) {
      return Fail(summary, "the input " + input + " is not a regular file");
    }
  }
  std::string sameOutput, sameInput;
  if (ProductIO::FindOutputAmongInputs(
          {summary.outputPath, rdtsFile, sdtsFile, notMatchedFile, matchedFile, recordFile}, inputs,
          sameOutput, sameInput)) {
    summary.exitStatus = 2; // refused: an output may never be one of the inputs
    return Fail(summary, "the output " + sameOutput + " is the input " + sameInput + ": refused");
  }
  if (!RadioFileOpen(request.radioFile.c_str())) {
    return Fail(summary, "cannot open the radio file " + request.radioFile);
  }
  std::unique_ptr<ObrixFile> in = OpenCombined(request.combinedFile, summary.error);
  if (!in) {
    return false;
  }

  FailedRadioEntries().clear();
  std::vector<int> entries;
  std::vector<int> order = BuildSortedEventList(request.radioFile.c_str(), entries);
  RadioInput input;
  if (!input.Open(request.radioFile, summary.error)) {
    return false;
  }
  summary.radioEntries = input.Tree()->GetEntries();
  summary.selfTriggered = summary.radioEntries - static_cast<long long>(entries.size());
  std::vector<int> timeEntries;
  timeEntries.reserve(order.size());
  for (int position : order) {
    timeEntries.push_back(entries[static_cast<size_t>(position)]);
  }
  std::vector<WalkedRadio> radios = JoinRadioEvents(input, order, entries, summary);
  summary.radioEvents = static_cast<int>(radios.size());
  if (!FailedRadioEntries().empty()) {
    return Fail(summary, RadioReadError(request.radioFile));
  }

  // The merged file and its bookkeeping files are one set, written under temporary
  // names from scratch by this run and published only when the whole run succeeded,
  // the merged file last: until then an earlier run's set stays as it was, and a
  // merged file at its final name always has its bookkeeping beside it.
  ProductIO::ProductSet products;
  std::vector<std::string> temporaries;
  for (const std::string& path : summary.bookkeepingPaths) {
    temporaries.push_back(products.Add(path).TemporaryPath());
    std::ofstream create(temporaries.back(), std::ios::out | std::ios::trunc);
    if (!Closed(create)) {
      return Fail(summary, "cannot create " + path);
    }
  }
  const std::string& rdtsTemporary = temporaries[0];
  const std::string& sdtsTemporary = temporaries[1];
  const std::string& notMatchedTemporary = temporaries[2];
  const std::string& matchedTemporary = temporaries[3];
  const std::string recordTemporary = request.rrm ? temporaries[4] : std::string();
  ProductIO::ProductFile& product = products.Add(summary.outputPath);
  ObrixFile out(product.TemporaryPath().c_str(), "RECREATE");
  if (!out.IsOpen()) {
    return Fail(summary, "cannot create " + summary.outputPath);
  }
  bool booksWritten = true;
  CombinedRead combinedRead;
  ObrixEvent combined;
  bool haveCombined = NextCombined(*in, combined, combinedRead);
  if (haveCombined && combined.HasSd() && !timeEntries.empty() &&
      fCheckDateRange(input.Tree(), timeEntries, static_cast<int>(timeEntries.size()),
                      input.Reader(), combined.Sd().fTrigger, 1)) {
    out.Close();
    return Fail(summary, "every radio event of " + request.radioFile +
                             " lies before the first SD event of " + request.combinedFile);
  }

  std::vector<int> matchedEntries;
  std::vector<int> walkedEntries;
  walkedEntries.reserve(radios.size());
  const auto notMatched = [&](const WalkedRadio& radio, const char* reason) {
    booksWritten = WriteNotMatchedLine(radio.event, reason, notMatchedTemporary) && booksWritten;
    ++summary.unmatched;
  };
  size_t r = 0;
  while (haveCombined && r < radios.size()) {
    const WalkedRadio& radio = radios[r];
    Relation relation = Relation::kAfter;
    if (request.rrm) {
      bool recordWritten = true;
      relation = ByCheckCoincidencesRRM(radio, combined, input, timeEntries, recordTemporary,
                                        recordWritten);
      booksWritten = booksWritten && recordWritten;
    } else {
      relation = ByCheckCoincidences(radio, combined);
    }
    if (relation == Relation::kAfter) {
      fWriteEvent(1, true, 1, false, out, combined);
      ++summary.combinedEvents;
      haveCombined = NextCombined(*in, combined, combinedRead);
      continue;
    }
    walkedEntries.push_back(radio.entry);
    if (relation == Relation::kBefore) {
      notMatched(radio, "no SD or FD event in time");
    } else if (combined.HasRd()) {
      notMatched(radio, "the combined event already has a radio event");
    } else {
      combined.SetRd(radio.event);
      matchedEntries.push_back(radio.entry);
      ++(combined.HasSd() ? summary.coincidentSd : summary.coincidentFd);
    }
    ++r;
  }
  for (; r < radios.size(); ++r) {
    walkedEntries.push_back(radios[r].entry);
    notMatched(radios[r], "after the last combined event");
  }
  while (haveCombined) {
    fWriteEvent(1, true, 1, false, out, combined);
    ++summary.combinedEvents;
    haveCombined = NextCombined(*in, combined, combinedRead);
  }
  if (combinedRead.failed) {
    return Fail(summary, "cannot read the combined event file " + request.combinedFile +
                             " whole (" + std::to_string(combinedRead.read) + " of " +
                             std::to_string(in->GetNEvents()) + " events read)");
  }
  if (!out.Close()) {
    return Fail(summary, "cannot write " + summary.outputPath);
  }
  {
    // Read the finished file back: a short write (a full disk) shows here as a
    // missing or incomplete file.  The run writes each combined event once.
    ObrixFile check(product.TemporaryPath().c_str());
    if (!check.IsOpen() || check.GetNEvents() != summary.combinedEvents) {
      return Fail(summary, "cannot write " + summary.outputPath);
    }
  }

  booksWritten =
      WriteRdtsLines(rdtsTemporary, input.Tree(), timeEntries, input.Reader()) && booksWritten;
  {
    CombinedRead again;
    std::unique_ptr<ObrixFile> second = OpenCombined(request.combinedFile, summary.error);
    if (!second) {
      return false;
    }
    ObrixEvent buffer;
    booksWritten = WriteSdtsLines(*second, buffer, 1, sdtsTemporary, again) && booksWritten;
    if (again.failed) {
      return Fail(summary, "cannot read the combined event file " + request.combinedFile +
                               " whole (" + std::to_string(again.read) + " events read)");
    }
  }
  bool matchedWritten = false;
  WriteMatchedReport(walkedEntries, matchedEntries, input.Tree(), input.Reader(), "SD or FD",
                     matchedTemporary, matchedWritten);
  booksWritten = booksWritten && matchedWritten;
  std::cout.flush();
  if (!FailedRadioEntries().empty()) {
    return Fail(summary, RadioReadError(request.radioFile));
  }
  if (!booksWritten) {
    return Fail(summary, "cannot write the bookkeeping files of " + summary.outputPath);
  }
  if (!products.Commit()) {
    return Fail(summary, "cannot publish " + summary.outputPath + " and its bookkeeping files");
  }
  if (!request.rrm) {
    // A coincidence list of an earlier --rrm run belongs to the replaced set.
    std::error_code ignored;
    std::filesystem::remove(recordFile, ignored);
  }
  return true;
}

} // namespace

bool MergeRadioDay(const RdMergeRequest& request, RdMergeSummary& summary) {
  summary = RdMergeSummary{};
  summary.step = "rd-merge";
  summary.date = DateUtils::FormatDay(request.day);
  const bool merged = MergeRadioProducts(request, summary);
  summary.SetCount("radio entries", summary.radioEntries);
  summary.SetCount("self-triggered", summary.selfTriggered);
  summary.SetCount("joins", summary.joins);
  summary.SetCount("radio events", summary.radioEvents);
  summary.SetCount("combined events", summary.combinedEvents);
  summary.SetCount("coincident with SD", summary.coincidentSd);
  summary.SetCount("coincident with FD only", summary.coincidentFd);
  summary.SetCount("unmatched", summary.unmatched);
  if (!merged) {
    summary.Fail(summary.error, summary.exitStatus == 2 ? 2 : 1);
    return false;
  }
  // The bookkeeping files, in the order they are named: radio times, SD times, the
  // unmatched radio events, the matched check and, with rrm, the coincidence list.
  static const char* const kBookkeepingRoles[] = {"radio times", "SD times", "not matched",
                                                  "matched", "radio rrm"};
  summary.AddProduct("merged radio", summary.outputPath);
  for (size_t i = 0; i < summary.bookkeepingPaths.size() && i < 5; ++i) {
    summary.AddProduct(kBookkeepingRoles[i], summary.bookkeepingPaths[i]);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
