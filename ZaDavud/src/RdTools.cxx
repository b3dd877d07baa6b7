/*
 * Times radio events against air-shower events and writes the text records of a merging run.
 * BuildSortedEventList scans the radio tree and returns two-step indexing: a time position gives a
 * place in `entries`, which gives the tree entry. The comparison functions load an entry through
 * the shared RadioFileIO reader, whose event object is refilled by the next load, so values are
 * taken before reading on. The global functions keep fixed signatures and hand over to
 * ZaDavud::detail versions where a caller needs to know whether output was written. Failed loads
 * collect in one process-wide set.
 */
#include "ZaDavud/RdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "ProductIO/TextReader.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"
#include "ZaDavud/MdTools.h"
#include "detail/RdMergeReads.h"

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

using ZaDavud::detail::CheckCoincidencesRrm;
using ZaDavud::detail::Closed;
using ZaDavud::detail::CombinedRead;
using ZaDavud::detail::FailedRadioEntries;
using ZaDavud::detail::kRadioBranchName;
using ZaDavud::detail::kRadioTreeName;
using ZaDavud::detail::NextCombined;
using ZaDavud::detail::OpenRootFile;
using ZaDavud::detail::ReadRadioEntry;
using ZaDavud::detail::T3GpsSecond;
using ZaDavud::detail::WriteMatchedReport;
using ZaDavud::detail::WriteNotMatchedLine;
using ZaDavud::detail::WriteRdtsLines;
using ZaDavud::detail::WriteSdtsLines;

namespace {

constexpr const char* kStationFileName = "ZIRPStationPos.txt";

// The windows and offsets of the radio walk (RdTools.h).
constexpr Int_t kMultipleEventGapNs = ZaDavud::kRadioJoinGapNs;
// Used on both sides of the reference in fCheckCoincidences: beyond it a radio event counts as
// clearly earlier or clearly later.
constexpr Int_t kGuardNs = ZaDavud::kRadioGuardNs;
// Reaches only forward from the reference; the backward limit comes from kGuardNs.
constexpr double kCoincidenceWindowNs = ZaDavud::kRadioCoincidenceWindowNs;
constexpr double kLaserCoincidenceWindowNs = ZaDavud::kRadioLaserCoincidenceWindowNs;
// Subtracted from the reference before the window is laid around it, so a positive value puts the
// expected radio time before the reference.
constexpr int kRrmOffsetNs = ZaDavud::kRadioRrmOffsetNs;
constexpr int kRrmWindowNs = ZaDavud::kRadioRrmWindowNs;
// Limit on the distance between nanosecond parts alone; the seconds are not compared until the
// bounds are tested.
constexpr double kEyeMatchNs = ZaDavud::kRadioEyeMatchNs;
constexpr int kEyeMatchWindowNs = ZaDavud::kRadioEyeMatchWindowNs;
// Every this many tree entries the list builder reports its progress.
constexpr long long kSortingReportStep = 200;

constexpr double kNanoPerSecond = 1e9;
// Given to the joined event by fMergeRadioRadio, replacing whatever status it had before.
constexpr short kMergedStatus = 16;

using Setter = void (ZIRPevent::*)(unsigned);

// Pairs one bit of the event type word with the setter of the matching trigger flag, so that
// joining and rewriting can share one loop over different tables.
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

// Walks the half-open range [begin, end) and switches on the flag of each bit present in `type`.
// With kJoinFlags, type 0x00A sets the scintillator flag (0x002) and the SD flag (0x008). Flags
// whose bit is absent are left as they are, not cleared, so flags from an earlier type survive.
void SetFlagsOf(ZIRPevent& event, Int_t type, const FlagBit* begin, const FlagBit* end) {
  for (const FlagBit* flag = begin; flag != end; ++flag) {
    if (type & flag->fBit) {
      (event.*(flag->fSet))(1);
    }
  }
}

// Serves messages only, hence the fallback text: it must also work when the tree is null or not
// attached to a file.
std::string FileNameOf(TTree* tree) {
  TFile* file = tree ? tree->GetCurrentFile() : nullptr;
  return file ? std::string(file->GetName()) : std::string("the radio tree");
}

} // namespace

namespace ZaDavud::detail {

// The radio entries that existed but could not be read since the last reset: the
// functions below name each on standard error and carry on as their callers
// expect, and a merging run fails when any of its radio reads failed.
std::set<long long>& FailedRadioEntries() {
  // One set for the whole process. It holds entry numbers without a file name, so entry 5 of two
  // files is one element, and a caller that handles several files has to clear it through the
  // returned reference between them. Repeated failures of an entry count once.
  static std::set<long long> failed;
  return failed;
}

} // namespace ZaDavud::detail

namespace {

// Reads tree entry `entry`; false (and the entry noted as failed) when ROOT reads
// no bytes for it or throws.
bool ReadTreeEntry(TTree* tree, long long entry, const char* who, const char* tail = "") {
  // The file name is taken up front because both the read helper and the message below need it.
  const std::string file = FileNameOf(tree);
  const RecordFile::EntryRead read = RecordFile::ReadEntry(*tree, entry, file);
  if (read.Ok()) {
    return true;
  }
  std::cerr << who << ": cannot read radio entry " << entry << " of " << file
            << (read.threw ? ": not a readable ROOT file" + read.ThrownNote() : std::string())
            << tail << std::endl;
  // Noting the entry here lets callers skip it and continue while the run can still find out at
  // its end that data was lost.
  FailedRadioEntries().insert(entry);
  return false;
}

} // namespace

namespace ZaDavud::detail {

// Reads one tree entry through the bound reader; null, with a message naming the
// file, when the entry does not exist or cannot be read.
ZIRPevent* ReadRadioEntry(TTree* tree, RadioFileIO* reader, long long entry, const char* who) {
  // The event returned belongs to the reader and is the same object for successive calls, so a
  // caller that needs two events must copy what it wants from the first before asking for the
  // second.
  if (!tree || !reader) {
    std::cerr << who << ": no radio tree or reader" << std::endl;
    return nullptr;
  }
  // Also catches the -1 that ValueAt gives for a position outside a list. Such a request is
  // reported but not added to FailedRadioEntries, since no existing entry failed to read.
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
  // The caller owns the file returned. Trees fetched from it belong to the file and must not be
  // used after it is closed or destroyed.
  ProductIO::ReadingFile guard(path);
  try {
    std::unique_ptr<TFile> file(RecordFile::OpenRootFile(path, "READ", "", 1));
    // ROOT can hand back an object for a file it could not open properly and mark it as a zombie,
    // so a non-null pointer alone does not prove success.
    if (file && !file->IsZombie()) {
      return file;
    }
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, which is a base of
    // std::bad_alloc and would otherwise swallow it.
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& error) {
    std::cerr << who << ": " << path << " is not a readable ROOT file (" << error.what() << ")"
              << std::endl;
  }
  return nullptr;
}

} // namespace ZaDavud::detail

namespace {

// The value at `position` of `list`, or -1 when there is none.
long long ValueAt(const std::vector<int>& list, long long position) {
  // Negative positions are tested first, because the later cast to size_t would turn -1 into a
  // huge index.
  if (position < 0 || position >= static_cast<long long>(list.size())) {
    return -1;
  }
  return list[static_cast<size_t>(position)];
}

// Tree entry entries[order[k]], or -1 when either list has no such place.
long long EntryAtTimePosition(const std::vector<int>& order, const std::vector<int>& entries,
                              long long k) {
  // A miss in `order` yields -1, which is in turn a miss in `entries`, so one test of the result
  // covers both. With order {2, 0, 1} and entries {4, 7, 9}, position 0 gives order[0] = 2 and
  // then tree entry 9.
  return ValueAt(entries, ValueAt(order, k));
}

// Puts second and nanosecond in one comparable value; the radio comparisons use these stamps so
// that ordering works across a second boundary.
FdRoot::TTimeStamp StampOf(const ZIRPevent& event) {
  return FdRoot::TTimeStamp(static_cast<Int_t>(event.getZirpEventSeconds()),
                            event.getZirpEventNanoSeconds());
}

// An event with no flag set at all is not purely self-triggered, and neither is one that is both
// self and SD triggered. BuildSortedEventList therefore keeps both kinds.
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

} // namespace

namespace ZaDavud::detail {

// GPS second of an eye header's T3 time; 0 when the T3 time was never set.
UInt_t T3GpsSecond(const TEyeEventHeader& header) {
  // The unset case is tested before conversion, because converting Unix second 0 would not give a
  // value that callers could recognise as "no T3 time".
  const Int_t unixSecond = header.GetT3TimeStamp().GetSec();
  return unixSecond == 0 ? 0u : GpsOfUnix(unixSecond);
}

} // namespace ZaDavud::detail

namespace {

UInt_t EventGpsSecond(const TEyeEventHeader& header) {
  return GpsOfUnix(header.GetTimeStamp().GetSec());
}

// Reference time of a combined event without SD part: the first eye's T3 time,
// or its event time when the T3 second is 0.
FdRoot::TTimeStamp EyeReference(const TEyeEventHeader& header) {
  // Second and nanosecond come from the same stamp in either branch; mixing the T3 second with the
  // event's nanosecond would give a time that belongs to neither.
  const UInt_t t3Second = T3GpsSecond(header);
  if (t3Second != 0) {
    return FdRoot::TTimeStamp(static_cast<Int_t>(t3Second), header.GetT3TimeStamp().GetNanoSec());
  }
  return FdRoot::TTimeStamp(static_cast<Int_t>(EventGpsSecond(header)),
                            header.GetTimeStamp().GetNanoSec());
}

bool LabelHasLaser(const std::vector<std::string>& labels, int index) {
  // A bad index falls back to the ordinary coincidence window instead of ending the run.
  if (index < 0 || static_cast<size_t>(index) >= labels.size()) {
    std::cerr << "fCheckCoincidences: label index " << index << " outside the " << labels.size()
              << " event labels; taken as no laser event" << std::endl;
    return false;
  }
  // A case-sensitive search anywhere in the label: "CentralLaser" counts, "laser" does not.
  return labels[static_cast<size_t>(index)].find("Laser") != std::string::npos;
}

// Bounds reference - offset -+ window, normalised.
std::pair<FdRoot::TTimeStamp, FdRoot::TTimeStamp> RrmBounds(UInt_t second, UInt_t nanoSecond,
                                                            int offset, int window) {
  // The signed casts matter: the nanosecond part can go below zero once offset and window are
  // subtracted, and in unsigned arithmetic it would wrap. For example nanosecond 100, offset 0 and
  // window 500 give -400 and 600, which the stamp carries over into the second.
  const auto sec = static_cast<Int_t>(second);
  const auto nano = static_cast<Int_t>(nanoSecond);
  return {FdRoot::TTimeStamp(sec, nano - offset - window),
          FdRoot::TTimeStamp(sec, nano - offset + window)};
}

// The last decimal digits of the two seconds, as the difference functions take
// them: a 0 becomes 10 unless the other digit is 1.
void TenSecondDigits(UInt_t radioSecond, UInt_t otherSecond, double& r, double& s) {
  // The exceptions for 1 keep neighbouring seconds one apart on both sides of a ten. Seconds
  // ending in 0 and 9 become 10 and 9, while 0 and 1 stay 0 and 1. Two zeros both become 10, so
  // their difference is still 0.
  r = static_cast<double>(radioSecond % 10u);
  s = static_cast<double>(otherSecond % 10u);
  if (r == 0 && s != 1) {
    r = 10;
  }
  if (s == 0 && r != 1) {
    s = 10;
  }
}

// Absolute difference in nanoseconds built from the last digit of the seconds, so it describes
// events already known to lie close together. Radio 1230 s + 100 ns against 1229 s + 999999900 ns
// becomes 10000000100 - 9999999900 = 200.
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
  // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
  // return.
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
  // One more than INT_MAX, because the negative range reaches one further: -2147483648 is an int,
  // 2147483648 is not.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  for (; c != end && *c >= '0' && *c <= '9'; ++c) {
    digits = true;
    // Clamping at each digit keeps the product far inside long long however many digits follow.
    // Reading stops at the first other character, so "12abc" gives 12.
    magnitude = std::min(kLimit, magnitude * 10 + (*c - '0'));
  }
  if (!digits) {
    return 0;
  }
  if (negative) {
    // "-3000000000" was clamped to 2147483648 in the loop and becomes INT_MIN here; the positive
    // branch below brings "3000000000" down to INT_MAX.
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
  // A private copy is needed because NextField consumes its argument. "12;34;56" appends 12, 34
  // and 56; further fields are ignored. As the last field stays in `rest`, "7;8" appends 7, 8 and
  // 8. Each list grows by one for each line, even an empty one, which gives three zeros, so the
  // lists stay parallel.
  std::string rest(line);
  first.push_back(FieldValue(NextField(rest)));
  second.push_back(FieldValue(NextField(rest)));
  third.push_back(FieldValue(NextField(rest)));
}

} // namespace

void ZaDavud::ParseRadioStationText(std::string_view text, std::vector<int>& first,
                                    std::vector<int>& second, std::vector<int>& third) {
  // A final "\n" empties `text` and ends the loop without producing an extra row, while a last
  // line without "\n" is still read. Blank lines in the middle do produce a row. No leading zero
  // row is added here, unlike in fGetRadioStationCoord.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The npos case must be handled apart, because npos + 1 wraps to 0 and would start the same
    // text again without end.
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
  // The result holds positions in `entries`, not tree entries. Those positions are counted from 0
  // in step with `stamps`, so `entries` has to be empty on the call for them to fit. An empty
  // result stands for a file that cannot be used as well as for one without suitable events.
  std::vector<int> order;
  const std::string name = fileName ? fileName : "";
  // Declared before the file so that it is destroyed after it, as the tree reads into this object.
  auto reader = std::make_unique<RadioFileIO>();
  std::unique_ptr<TFile> file = OpenRootFile(name, "BuildSortedEventList");
  if (!file) {
    std::cerr << "BuildSortedEventList: cannot open the radio file " << name << std::endl;
    return order;
  }
  TTree* tree = nullptr;
  file->GetObject(kRadioTreeName, tree);
  // ROOT keeps the address of this pointer variable, not just its value, so the variable must stay
  // in scope while entries are being read.
  RadioFileIO* address = reader.get();
  if (!tree || tree->SetBranchAddress(kRadioBranchName, &address) < 0) {
    std::cerr << "BuildSortedEventList: the radio file " << name << " has no tree \""
              << kRadioTreeName << "\" with a branch \"" << kRadioBranchName << "\"" << std::endl;
    return order;
  }

  std::vector<FdRoot::TTimeStamp> stamps;
  for (long long k = 0; k < tree->GetEntries(); ++k) {
    if (!ReadTreeEntry(tree, k, "BuildSortedEventList", "; left out")) {
      // Leaving out an unreadable entry is harmless to the indexing, because `entries` records the
      // real entry number of each event kept.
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
    // Stamp and entry number are appended together and after the self-trigger test; sortingPairs
    // relies on place i of one list describing place i of the other.
    stamps.push_back(StampOf(event));
    entries.push_back(static_cast<int>(k));
    if (k % kSortingReportStep == 0) {
      std::cout << "Sorting Event: " << k << " from: " << tree->GetEntries() << '\n';
    }
  }
  std::cout.flush();
  // Detaches the tree from the local pointer before the file closes, so that ROOT holds no
  // reference to it.
  tree->ResetBranchAddresses();
  file->Close();
  sortingPairs(stamps, order);
  return order;
}

// Sorts positions instead of the stamps themselves, which stay untouched. Stamps 30, 10, 20 append
// 1, 2, 0 to `out`. `out` is extended, not cleared.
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
    // A strict less-than is required by the sort; with "<=" equal stamps would break its ordering
    // rules.
    return stamps[static_cast<size_t>(a)] < stamps[static_cast<size_t>(b)];
  });
  out.insert(out.end(), indices.begin(), indices.end());
}

int fCheckForMultipleRadioEvents(TTree* tree, RadioFileIO* reader, std::vector<int>& order, int k,
                                 std::vector<int>& types, std::vector<int>& entries) {
  // `k` is a position in time order, translated to a tree entry through both lists. The return
  // value is 1 when the next event in time starts less than the join gap after this one, and 0
  // otherwise, including when either event is unavailable.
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
  // Appended before the next event is looked at, so the last event in time gets its type too. If
  // the current event cannot be read nothing is appended, which matters to anyone indexing `types`
  // by time position.
  types.push_back(event->getZirpEventEventType());
  std::cout << "Radio: " << event->getZirpEventSeconds() << " " << event->getZirpEventNanoSeconds()
            << std::endl;
  // Start and bound are computed now because the second read below refills the object `event`
  // points to.
  const FdRoot::TTimeStamp start = StampOf(*event);
  const FdRoot::TTimeStamp bound(static_cast<Int_t>(event->getZirpEventSeconds()),
                                 event->getZirpEventNanoSeconds() + kMultipleEventGapNs);

  // Widened before adding 1 so that the sum cannot overflow an int. At the last position this
  // gives -1, the normal end and not an error.
  const long long next = EntryAtTimePosition(order, entries, static_cast<long long>(k) + 1);
  if (next < 0) {
    return 0;
  }
  const ZIRPevent* following = ReadRadioEntry(tree, reader, next, "fCheckForMultipleRadioEvents");
  if (!following) {
    return 0;
  }
  const FdRoot::TTimeStamp nextStart = StampOf(*following);
  // The bound is exclusive: an event exactly one gap later is separate. Only the direct successor
  // is examined, so a chain of close events is found by calling again for the following position.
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
  // `list` must hold tree entries in time order, since its element n - 1 is taken as the latest
  // event. With n = 5 that is list[4]; n = 0 gives position -1 and the answer false.
  const long long entry = ValueAt(list, static_cast<long long>(n) - 1);
  if (entry < 0) {
    return false;
  }
  const ZIRPevent* read = ReadRadioEntry(tree, reader, entry, "fCheckDateRange");
  if (!read) {
    return false;
  }
  const ZIRPevent latest = *read;
  // Whole seconds only: a radio event in the same second as the first SD trigger keeps the run
  // going. True means no radio event can reach the SD data and the caller should stop; an
  // unreadable entry gives false.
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
  // Going through int64_t to uint64_t makes a negative position huge, so -1 counts as past the end
  // just as a position equal to the size does.
  return static_cast<uint64_t>(static_cast<int64_t>(position)) >= list.size();
}

bool RadioFileOpen(const char* fileName) {
  if (!fileName) {
    return false;
  }
  // A probe only: the file is closed again and nothing is kept, so the caller has to open it anew
  // to read from it.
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
  // The result is 0 for a coincidence, -1 for a radio event before the reference, 1 for one after
  // it, and 2 for one inside the guard band but outside the window. The label affects only the
  // length of the window.
  if (LabelHasLaser(labels, labelIndex)) {
    std::cout << "Case Laser found" << std::endl;
    window = kLaserCoincidenceWindowNs;
  }
  // The difference in whole seconds is for the printed line; the decision below uses full stamps.
  double differenceSeconds = static_cast<double>(rd.getZirpEventSeconds());
  bool hasReference = true;
  FdRoot::TTimeStamp reference;
  // The SD trigger takes precedence as reference even when eyes are present; the first eye is used
  // only without an SD part.
  if (event.HasSd()) {
    const IoSdEvent sd = event.Sd();
    const IoSdT3Trigger& trigger = sd.fTrigger;
    // Microseconds to nanoseconds: the largest, 999999, becomes 999999000, which fits both the
    // unsigned product and the signed cast below.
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
  // With neither SD nor eyes there is nothing to compare, and the answer is the same 0 as for a
  // coincidence.
  if (!hasReference) {
    return 0;
  }

  const FdRoot::TTimeStamp radio = StampOf(rd);
  const FdRoot::TTimeStamp lower(reference.GetSec(), reference.GetNanoSec() - kGuardNs);
  const FdRoot::TTimeStamp upper(reference.GetSec(), reference.GetNanoSec() + kGuardNs);
  const FdRoot::TTimeStamp windowEnd = reference + FdRoot::TTimeInterval(window);
  // Both ends are exclusive. Taking a guard of 1000 ns and a window of 400 ns as an illustration,
  // a radio event 200 ns after the reference gives 0, 700 ns after gives 2, 1500 ns after gives 1
  // and 1500 ns before gives -1.
  if (radio > lower && radio < windowEnd) {
    return 0;
  }
  if (radio < lower) {
    return -1;
  }
  // Tested after the window, so if the window is longer than the guard, an event between the two
  // limits has already been accepted above.
  if (radio > upper) {
    return 1;
  }
  return 2;
}

namespace ZaDavud::detail {

// fCheckCoincidencesRRM, telling whether its record line reached the file:
// `recordWritten` is false only when a line was due and could not be written.
int CheckCoincidencesRrm(const ZIRPevent& rd, ObrixEvent& event, unsigned sdSecond,
                         unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                         double rdSdDiff, double rdFdDiff, int print, const std::string& recordFile,
                         bool& recordWritten) {
  // Starts as true so that the paths which write no record are not mistaken for a failed write.
  recordWritten = true;
  const UInt_t radioSecond = rd.getZirpEventSeconds();
  const Int_t radioNano = rd.getZirpEventNanoSeconds();
  // The first number is an unsigned difference and wraps when the radio event is earlier: seconds
  // 10 and 12 print 4294967294, followed by -2 from the double arithmetic.
  std::cout << "Merged: Radio TS - SD TS: " << static_cast<UInt_t>(radioSecond - sdSecond)
            << " dresult: " << static_cast<double>(radioSecond) - static_cast<double>(sdSecond)
            << std::endl;

  const bool useSd = event.HasSd();
  // The eyes count only when there is no SD part. With neither, the result is 3, the same as for a
  // radio event after the window.
  const bool useFd = !useSd && !event.Eyes().empty();
  if (!useSd && !useFd) {
    return 3;
  }
  int offset = kRrmOffsetNs;
  int window = kRrmWindowNs;
  UInt_t referenceSecond = sdSecond;
  UInt_t referenceNano = sdMicroSecond * 1000u;
  // The caller's FD time is the default. The first eye whose T3 nanosecond lies close enough to
  // the radio nanosecond replaces it, together with a zero offset and the eye window; if none
  // does, the default keeps the RRM offset and window.
  if (useFd) {
    referenceSecond = fdSecond;
    referenceNano = fdNanoSecond;
    for (const TEyeEvent& eye : event.Eyes()) {
      const TEyeEventHeader& header = *eye.GetEventHeader();
      const UInt_t t3Second = T3GpsSecond(header);
      const Int_t t3Nano = header.GetT3TimeStamp().GetNanoSec();
      // Printed only. The match uses the signed difference in double, where 100 - 300 is -200 and
      // not the wrapped 4294967096.
      const double unsignedDifference =
          static_cast<double>(static_cast<UInt_t>(radioNano - t3Nano));
      const double signedDifference = static_cast<double>(radioNano) - static_cast<double>(t3Nano);
      const double distance = std::fabs(signedDifference);
      std::cout << "AEvNS: " << radioNano << " nsec_t3: " << t3Nano << " " << unsignedDifference
                << " " << unsignedDifference << " " << signedDifference << " " << distance
                << std::endl;
      // Eyes are tried in stored order and the first within the limit wins, even if a later one is
      // closer.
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
  // Results are 2 for before the window, 3 for after it and 1 for inside. A radio stamp equal to
  // either bound is inside, unlike in fCheckCoincidences.
  if (radio < bounds.first) {
    return 2;
  }
  if (radio > bounds.second) {
    return 3;
  }
  if (print) {
    std::cout << "Equal second matching found " << std::endl;
  }
  // Opened anew for each match in append mode, so records of earlier matches are kept.
  std::ofstream record(recordFile, std::ios::app);
  record << " RD S: " << radioSecond << " RD NS: " << radioNano << (useFd ? " FD S: " : " SD S: ")
         << referenceSecond << (useFd ? " FD NS: " : " SD NS: ") << referenceNano
         << " Diff: " << (useFd ? rdFdDiff : rdSdDiff) << " CoOff: " << offset
         << " CoWin: " << window << '\n';
  // Closing flushes the buffered text, so a write error shows up in the state tested next. If the
  // file could not be opened, the same test reports it; the match result stays 1 in both cases.
  record.close();
  recordWritten = !record.fail();
  return 1;
}

} // namespace ZaDavud::detail

// The event and the record file name are taken by value: the documented signature.
// NOLINTBEGIN(performance-unnecessary-value-param)
int fCheckCoincidencesRRM(ZIRPevent rd, ObrixEvent& event, unsigned sdSecond,
                          unsigned sdMicroSecond, unsigned fdSecond, unsigned fdNanoSecond,
                          double rdSdDiff, double rdFdDiff, int /*unused*/, int print,
                          std::string recordFile) {
  // NOLINTEND(performance-unnecessary-value-param)
  bool recordWritten = true;
  // The write status is dropped here because this signature has no place for it; callers that need
  // it use CheckCoincidencesRrm.
  return CheckCoincidencesRrm(rd, event, sdSecond, sdMicroSecond, fdSecond, fdNanoSecond, rdSdDiff,
                              rdFdDiff, print, recordFile, recordWritten);
}

double fCalcRdSdDiff(TTree* tree, std::vector<int>& list, int position, RadioFileIO* reader,
                     IoSdT3Trigger& sd) {
  // `position` indexes `list`, whose values are tree entries directly, without the second step
  // through a time order. A position outside the list becomes -1 and is refused by ReadRadioEntry.
  const ZIRPevent* read = ReadRadioEntry(tree, reader, ValueAt(list, position), "fCalcRdSdDiff");
  if (!read) {
    // 0 is also a possible real difference, so only the message on standard error tells the two
    // apart.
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
  // The FD time arrives in nanoseconds already, so it needs no factor of 1000 as the SD time does.
  const double difference = DigitDifference(rd, fdSecond, static_cast<double>(fdNanoSecond));
  std::cout << "RDs: " << rd.getZirpEventSeconds() << " RDns: " << rd.getZirpEventNanoSeconds()
            << " RDFD Diffnano: " << difference << std::endl;
  return difference;
}

// ---- Joining radio events and trigger flags --------------------------------------

void fMergeRadioRadio(ZIRPevent& first, ZIRPevent second) {
  // Both counts are taken before any station is added, so the sum set below does not depend on
  // what adding does to the stored count. Counts 3 and 2 give 5.
  const Int_t firstCount = first.getZirpEventLsCount();
  const Int_t secondCount = second.getZirpEventLsCount();
  std::cout << "Number local stations before: " << firstCount << std::endl;
  std::cout << "Number dutch stations: " << secondCount << std::endl;
  for (int i = 0; i < secondCount; ++i) {
    const zirprootiostation::Station* station = second.getZirpEventStation(i);
    if (!station) {
      break;
    }
    // Stations of `second` are added to `first`, which is the event changed; nothing here copies
    // the time or event number of `second`.
    first.setZirpEventStationRadioMerging(*station);
  }
  first.setZirpEventLsCount(firstCount + secondCount);
  // The union keeps the triggers of both events: 0x001 joined with 0x008 gives 0x009, and the loop
  // below sets the self and SD flags.
  const Int_t type = first.getZirpEventEventType() | second.getZirpEventEventType();
  first.setZirpEventEventType(type);
  first.setZirpEventStatus(kMergedStatus);
  // Without any type bit the table would set no flag, so the Zevb flag marks the event instead.
  if (type == 0) {
    first.setZirpEventTriggerIsZevb(1);
    return;
  }
  SetFlagsOf(first, type, std::begin(kJoinFlags), std::end(kJoinFlags));
}

void fSetRadioNewEventType(ZIRPevent& event, std::vector<int> types, int position) {
  // The check comes before any change, so a bad position leaves type and flags consistent with
  // each other.
  if (position < 0 || static_cast<size_t>(position) >= types.size()) {
    std::cerr << "fSetRadioNewEventType: no trigger type at position " << position << " of "
              << types.size() << "; event left unchanged" << std::endl;
    return;
  }
  const Int_t type = types[static_cast<size_t>(position)];
  std::cout << "Old trigger flag: " << event.getZirpEventEventType() << std::endl;
  std::cout << "Old trigger flag in vector: " << type << std::endl;
  // Replaces the type, whereas a join combines types. The flags are only added to: after a rewrite
  // to 0x008 the SD flag is set and flags of the former type remain. A bit outside the shorter
  // table, such as 0x001, changes the type word but no flag.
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
  // The shortest list limits the printout, in case the caller passed in lists of different
  // lengths.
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
  // With `selector2` other than 1 this writes whatever the permissions are; with 1 it needs both
  // of them.
  if (selector2 != 1 || (permission1 && permission2)) {
    out.Write(event, true);
  }
}

namespace ZaDavud::detail {

// Closes a bookkeeping file and tells whether every line reached it.
bool Closed(std::ofstream& out) {
  // A stream that never opened has to be caught first, since nothing was written to it.
  if (!out.is_open()) {
    return false;
  }
  // Errors of buffered lines may appear only when they are flushed, so the state is read after
  // closing.
  out.close();
  return !out.fail();
}

// Reads the next combined event; false at the end or on a failed read, which is
// told apart from the end (ReadNext's -1, a throw from ROOT, or fewer events read
// than the file holds) and named on standard error.
bool NextCombined(ObrixFile& in, ObrixEvent& buffer, CombinedRead& state) {
  ProductIO::ReadingFile guard(in.GetName());
  int result = 1;
  try {
    result = in.ReadNext(buffer);
  } catch (const std::bad_alloc&) {
    // Placed before the std::exception handler for the same reason as in OpenRootFile: a shortage
    // of memory must not be blamed on the input.
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& error) {
    std::cerr << "cannot read event " << state.read << " of the combined event file "
              << in.GetName() << ": not a readable ROOT file (" << error.what() << ")" << std::endl;
    state.failed = true;
    return false;
  }
  // 0 is the success code of ReadNext. The count is raised only here, so in the messages it is
  // also the zero-based index of the event that failed.
  if (result == 0) {
    ++state.read;
    return true;
  }
  // A positive result is a normal end only if the count is complete: stopping after 7 of 10 events
  // marks the state as failed, stopping after 10 does not.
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
      // A skipped entry does not make the result false, which speaks only of writing; the lost
      // read is visible in FailedRadioEntries.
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
  // Runs to the end of the input even when `print` is 0, in which case the file is opened but gets
  // no lines. Afterwards `in` has been read through and `buffer` no longer holds the event it held
  // before the call.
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
    // Counts combined events from 1, not lines, so the SD line and all FD lines of one event carry
    // the same number.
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
  // Separates successive reports in the same appended file and is written even when there is
  // nothing to check.
  out << "\n==================================================\n";
  // A sorted copy answers the membership test in log time: a run checks every radio
  // event against every matched one.
  std::vector<int> sortedMatched = matched;
  std::sort(sortedMatched.begin(), sortedMatched.end());
  int count = 0;
  for (int entry : toCheck) {
    // Both lists hold tree entries. For `toCheck` {3, 5, 8} and `matched` {8, 3} the result is 2
    // and entry 5 gets a warning. An entry listed twice in `toCheck` counts twice.
    if (std::binary_search(sortedMatched.begin(), sortedMatched.end(), entry)) {
      ++count;
      continue;
    }
    const ZIRPevent* rd = ReadRadioEntry(tree, reader, entry, "fCheckMatched");
    // An unmatched entry that cannot be read gets no line in the report, as its event number is
    // unknown, and is not counted as matched either.
    if (rd) {
      out << " WARNING: Event " << rd->getZirpEventEventId() << " not matched in " << label << '\n';
    }
  }
  written = Closed(out);
  return count;
}

} // namespace ZaDavud::detail

// The writers take their strings and events by value: the documented signatures.
// NOLINTBEGIN(performance-unnecessary-value-param)
void fWriteOutRDTSInfo(std::string fileName, TTree* tree, std::vector<int>& list,
                       RadioFileIO* reader) {
  WriteRdtsLines(fileName, tree, list, reader);
}

void fWriteOutSDTSInfo(ObrixFile& in, ObrixEvent& buffer, int print, int /*unused*/,
                       std::string fileName) {
  // A fresh state for each call, dropped with the write result on return, so this form cannot tell
  // a failed read from the end of the file.
  CombinedRead state;
  WriteSdtsLines(in, buffer, print, fileName, state);
}

void fNotMatched(ZIRPevent rd, std::string reason, std::string fileName) {
  WriteNotMatchedLine(rd, reason, fileName);
}

int fCheckMatched(std::vector<int>& toCheck, std::vector<int>& matched, TTree* tree,
                  RadioFileIO* reader, std::string label, std::string fileName) {
  // Needed only to satisfy the inner function; the caller gets the count of matches whether or not
  // the report was written.
  bool written = false;
  return WriteMatchedReport(toCheck, matched, tree, reader, label, fileName, written);
}
// NOLINTEND(performance-unnecessary-value-param)
