/*
 * Joins surface (SD) and fluorescence (FD) triggers into one list of hybrid records. The lists
 * refer to each other by index: a record names its SD entry and FD triggers, and these hold the
 * record's position in fHybridIndex, so records are only appended, never moved. BuildHybridList
 * walks both lists in step by time; an SD record becomes an entry of its own unless it already has
 * one, and an FD trigger goes through the early or the later rule, depending on its second.
 * ZaDavudBuildLaserList instead groups FD triggers by their time gaps alone.
 */
#include "ZaDavud/ZaDavud.h"

#include "ZaDavud/detail/HybridSearch.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

constexpr std::uint32_t kLastEarlyLaserSecond = 771894012; // 2004-06-21 22:59:59 UTC
constexpr std::size_t kNameLimit = 511;

void CopyTrigger(const IoSdT3Trigger& source, IoSdT3Trigger& target) {
  target.fTrigId = source.fTrigId;
  target.fRefTrigId = source.fRefTrigId;
  target.fNStations = source.fNStations;
  target.fSecond = source.fSecond;
  target.fMicroSecond = source.fMicroSecond;
  target.fSender = source.fSender;
  target.fTriggerName = source.fTriggerName;
  target.fValue = source.fValue;
}

// The eye T3 number of a trigger name: the decimal number in the first "(" when
// exactly four characters lie between it and a ")".  Looks at the first 511
// characters only, never past the end of the name.
bool ParseEyeT3Number(const std::string& name, int& number) {
  // On failure number keeps the value the caller gave it. In "Laser (1234)" the bracket opens at
  // 6, the closing one is found at 6 + 5 = 11, and number becomes 1234.
  const std::string head = name.substr(0, kNameLimit);
  const std::size_t open = head.find('(');
  if (open == std::string::npos || open + 5 >= head.size() || head[open + 5] != ')') {
    return false;
  }
  number = std::atoi(head.substr(open + 1, 4).c_str());
  return true;
}

bool IsEarlyLaserWithNegativeValue(const IoSdT3Trigger& trigger) {
  return trigger.fSecond <= kLastEarlyLaserSecond &&
         trigger.fTriggerName.find("Laser") != std::string::npos && trigger.fValue < 0;
}

std::string EarlyLaserName(int number) {
  // The fixed text takes 15 characters and an int at most 11, so 64 leaves ample room and nothing
  // is cut off.
  char name[64];
  std::snprintf(name, sizeof name, "Laser Bruxen (%d)", number);
  return name;
}

} // namespace

std::ostream& FdT3::Dump(std::ostream& out) {
  out << "Eye " << fEye << " Evt " << fEvt << " Run " << fRun << " T3 " << fT3 << " Sec " << fSec
      << " Nano " << fNano << " T3Sec " << fT3Sec << " T3Nano " << fT3Nano;
  return out;
}

bool FdT3::operator<(const FdT3& other) const {
  if (fSec != other.fSec) {
    return fSec < other.fSec;
  }
  return fNano < other.fNano;
}

SdT3::SdT3(const IoSdEvent& event, int index)
    : fEventId(event.fEventId), fLabel(event.fLabel), fUtcTime(event.fUtcTime), fMergeEnd(0),
      fEventIndex(index) {
  // Copies the event's trigger into the trigger fields that this object inherits, which operator<
  // and Dump then use.
  CopyTrigger(event.fTrigger, *this);
}

std::ostream& SdT3::Dump(std::ostream& out) {
  out << fTriggerName << " Time : " << fSecond << "." << fMicroSecond << " Id = " << fEventId;
  return out;
}

bool SdT3::operator<(const SdT3& other) const {
  if (fSecond != other.fSecond) {
    return fSecond < other.fSecond;
  }
  if (fMicroSecond != other.fMicroSecond) {
    return fMicroSecond < other.fMicroSecond;
  }
  // The trigger id settles equal times, so that sorting gives the same order for them whatever the
  // input order was.
  return fTrigId < other.fTrigId;
}

// Takes the event by non-const reference because early laser triggers are renamed in the caller's
// event. fEyes and fEyeT3Ids grow together, so that entry n of both belongs to the same trigger;
// triggers with eye id 0 get no entry.
SdmT3::SdmT3(IoSdEvent& event, int index) : SdT3(event, index) {
  int number = 0;
  for (IoSdT3Trigger& trigger : event.fTriggers) {
    unsigned int eye = trigger.EyeId();
    if (eye == 0) {
      continue;
    }
    ParseEyeT3Number(trigger.fTriggerName, number);
    if (IsEarlyLaserWithNegativeValue(trigger)) {
      trigger.fTriggerName = EarlyLaserName(number);
      // The id is asked for again so that the stored eye agrees with the new name.
      eye = trigger.EyeId();
    }
    fEyes.push_back(eye);
    fEyeT3Ids.push_back(static_cast<std::uint32_t>(number));
  }
}

// FD time minus SD time in microseconds, positive when the FD trigger is later. At the same
// second, 500000 ns against 300 microseconds gives 500 - 300 = 200. Converting to double before
// subtracting keeps a negative difference from wrapping, whatever the integer types of the fields.
double timeDiff(FdT3& fd, SdmT3& sd) {
  return (static_cast<double>(fd.fSec) - static_cast<double>(sd.fSecond)) * 1000000.0 +
         static_cast<double>(fd.fNano) * 0.001 - static_cast<double>(sd.fMicroSecond);
}

// ---------------------------------------------------------------------------
// Hybrid matching
// ---------------------------------------------------------------------------

namespace {

using ZaDavud::detail::LaterRuleAcceptance;
using ZaDavud::detail::LaterRuleMatch;
using ZaDavud::detail::NearestFdFlagged;

// The index must not be negative: -1 and the -100 - k codes would turn into huge positions, so
// callers test for them first.
std::size_t At(int index) {
  return static_cast<std::size_t>(index);
}

int NextRecordIndex(const std::vector<HdT3>& hd) {
  return static_cast<int>(hd.size());
}

HdT3 HybridRecord(int sdIndex) {
  HdT3 record;
  record.fSdIndex = sdIndex;
  return record;
}

// Appends an FD-only record of trigger `i` with time difference `difference`
// (an SD index of -1, or the early rule's -100 - k).
int AppendFdRecord(int i, std::vector<FdT3>& fd, std::vector<HdT3>& hd, int sdIndex,
                   double difference) {
  // Taken before push_back, when the list's size is the position the new record will get.
  const int h = NextRecordIndex(hd);
  // Each list is allocated once at its final size of one.
  hd.push_back(HdT3{sdIndex, {static_cast<std::uint32_t>(i)}, {difference}});
  fd[At(i)].fHybridIndex = h;
  return h;
}

// Matches FD trigger `i` with SD record `k`: attached to the record already
// holding `k`, or a new record of both.  Returns the record's index.
int MatchWithSd(int i, int k, double difference, std::vector<SdmT3>& sd, std::vector<FdT3>& fd,
                std::vector<HdT3>& hd) {
  // The SD record may already be held, either because the walk saved it alone at its earlier time
  // or because another FD trigger matched it. Joining that record keeps one record per SD entry.
  // fFdIndices and fTimeDiffs must grow together, as entry n of one belongs to entry n of the
  // other.
  SdmT3& partner = sd[At(k)];
  partner.fMatched = 1;
  const int held = partner.fHybridIndex;
  if (held != -1) {
    hd[At(held)].fFdIndices.push_back(static_cast<std::uint32_t>(i));
    hd[At(held)].fTimeDiffs.push_back(difference);
    fd[At(i)].fHybridIndex = held;
    return held;
  }
  const int h = AppendFdRecord(i, fd, hd, k, difference);
  // Marks the SD record as placed; without this the walk would save it a second time when it gets
  // there.
  partner.fHybridIndex = h;
  return h;
}

// One line of the build's report, put together in one buffer and written to
// standard output at once, with its line end and a flush (as std::endl).
class ReportLine {
public:
  // Neither Add checks for lack of room beforehand: the text is copied unchecked, so new wording
  // has to stay within the sum given at fText, 80 + 9 * 11 = 179 characters and the line end.
  ReportLine& Add(const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(fEnd, text, length);
    fEnd += length;
    return *this;
  }
  template <typename Integer> ReportLine& Add(Integer value) {
    fEnd = std::to_chars(fEnd, fText + sizeof fText, value).ptr;
    return *this;
  }
  void Write() {
    *fEnd++ = '\n';
    std::cout.write(fText, fEnd - fText);
    std::cout.flush();
  }

private:
  // The longest line: under 80 characters of text and nine numbers of 11 at most.
  char fText[256];
  // Points into this object's own fText, so a line has to be filled and written in place, not
  // copied.
  char* fEnd = fText;
};

int ApplyEarlyRule(int i, const NearestFdFlagged& nearest, std::vector<SdmT3>& sd,
                   std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
  // Without a match the nearest SD entry is still noted in coded form: index 7 is stored as -107
  // and is recovered as -100 - (-107) = 7. A plain -1 means there was no candidate at all.
  if (!nearest.IsMatch()) {
    const int sdIndex = nearest.fIndex == -1 ? -1 : -100 - nearest.fIndex;
    return AppendFdRecord(i, fd, hd, sdIndex, nearest.fBest);
  }
  return MatchWithSd(i, nearest.fIndex, nearest.fBest, sd, fd, hd);
}

int ApplyLaterRule(int i, const LaterRuleMatch& match, std::vector<SdmT3>& sd,
                   std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
  if (match.fAcceptance == LaterRuleAcceptance::None) {
    return AppendFdRecord(i, fd, hd, -1, ZaDavud::detail::kNoSdPartner);
  }
  // The later rule hands over only an index and how it was accepted, so the difference to store is
  // worked out here.
  const double difference = timeDiff(fd[At(i)], sd[At(match.fIndex)]);
  const int h = MatchWithSd(i, match.fIndex, difference, sd, fd, hd);
  if (match.fAcceptance == LaterRuleAcceptance::Recovered) {
    ReportLine line;
    // The position is printed counting from one: record index 4 appears as 5.
    line.Add("Recovered Hybrid at pos ").Add(h + 1).Write();
  }
  return h;
}

bool UsesEarlyRule(const FdT3& trigger) {
  // The limiting second itself still belongs to the early rule.
  return !(trigger.fSec > ZaDavud::detail::kLastEarlyRuleSecond);
}

// "Un matched Fd Trigger (type = <type>) : " and the trigger's Dump text.
void ReportUnmatched(const FdT3& trigger) {
  ReportLine line;
  line.Add("Un matched Fd Trigger (type = ").Add(trigger.fType).Add(") : ");
  line.Add("Eye ").Add(trigger.fEye).Add(" Evt ").Add(trigger.fEvt).Add(" Run ").Add(trigger.fRun);
  line.Add(" T3 ").Add(trigger.fT3).Add(" Sec ").Add(trigger.fSec).Add(" Nano ").Add(trigger.fNano);
  line.Add(" T3Sec ").Add(trigger.fT3Sec).Add(" T3Nano ").Add(trigger.fT3Nano).Write();
}

// ZaDavudMatchFdAndSd with the partner found through the moving `window` when
// given, by the plain scans otherwise.
int MatchFdTrigger(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                   bool report, ZaDavud::detail::SdTimeWindow* window) {
  FdT3& trigger = fd[At(i)];
  int h = 0;
  if (UsesEarlyRule(trigger)) {
    const NearestFdFlagged nearest =
        window ? window->EarlyRuleWinner(trigger) : ZaDavud::detail::ScanEarlyRule(trigger, sd);
    h = ApplyEarlyRule(i, nearest, sd, fd, hd);
  } else {
    const LaterRuleMatch match =
        window ? window->LaterRuleWinner(trigger) : ZaDavud::detail::ScanLaterRule(trigger, sd);
    h = ApplyLaterRule(i, match, sd, fd, hd);
  }
  // Only a plain -1 is reported; an early-rule trigger with a coded nearest SD entry (-100 or
  // below) is not.
  if (hd[At(h)].fSdIndex == -1 && report) {
    ReportUnmatched(trigger);
  }
  return h;
}

// The merge walk: one SD record or FD trigger per step, the FD trigger first
// when both have the same time.
void WalkBothLists(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                   bool report, ZaDavud::detail::SdTimeWindow* window) {
  // Only the heads of the two lists are compared, so both must already be in time order. Each step
  // uses up one entry, hence nSd + nFd steps take in both lists completely.
  const std::size_t nSd = sd.size();
  const std::size_t nFd = fd.size();
  std::size_t i = 0;
  std::size_t j = 0;
  for (std::size_t step = 0; step < nSd + nFd; ++step) {
    // The test i == nFd has to come before timeDiff, which would otherwise read past the end of
    // fd. A difference of exactly 0 is not above 0, so the FD trigger goes first.
    const bool takeSd = j < nSd && (i == nFd || timeDiff(fd[i], sd[j]) > 0);
    if (takeSd) {
      // An FD trigger may already have claimed this SD record, even one later than itself; its
      // entry then exists and the walk just steps over it.
      if (sd[j].fHybridIndex == -1) {
        ZaDavudSaveSd(static_cast<int>(j), sd, hd);
      }
      ++j;
    } else {
      MatchFdTrigger(static_cast<int>(i), sd, fd, hd, report, window);
      ++i;
    }
  }
}

} // namespace

int ZaDavud::detail::BuildHybridList(std::vector<SdmT3>& sd, std::vector<FdT3>& fd,
                                     std::vector<HdT3>& hd, bool report, HybridSearch search) {
  // No entry adds more than one record, so this capacity is enough to avoid reallocation during
  // the walk.
  hd.reserve(sd.size() + fd.size());
  // With one list empty there is nothing to match: every entry gets a record of its own, without
  // the rules or the report lines.
  if (fd.empty()) {
    for (std::size_t j = 0; j < sd.size(); ++j) {
      ZaDavudSaveSd(static_cast<int>(j), sd, hd);
    }
  } else if (sd.empty()) {
    for (std::size_t i = 0; i < fd.size(); ++i) {
      ZaDavudNewHdFromFd(static_cast<int>(i), fd, hd);
    }
  } else if (search == HybridSearch::Fast) {
    SdTimeWindow window(sd);
    // A window that is not usable for this list is replaced by the plain scans; the window lives
    // on this stack frame until the walk is over.
    WalkBothLists(sd, fd, hd, report, window.Usable() ? &window : nullptr);
  } else {
    WalkBothLists(sd, fd, hd, report, nullptr);
  }
  return static_cast<int>(hd.size());
}

int ZaDavudBuildHybridList(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                           bool report) {
  return ZaDavud::detail::BuildHybridList(sd, fd, hd, report, ZaDavud::detail::HybridSearch::Fast);
}

int ZaDavudMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                        bool report) {
  return MatchFdTrigger(i, sd, fd, hd, report, nullptr);
}

int __OldMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
  // Applies the early rule whatever the trigger's second, with the plain scan and no report of
  // unmatched triggers; the function below does the same with the later rule.
  return ApplyEarlyRule(i, ZaDavud::detail::ScanEarlyRule(fd[At(i)], sd), sd, fd, hd);
}

int __NewMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
  return ApplyLaterRule(i, ZaDavud::detail::ScanLaterRule(fd[At(i)], sd), sd, fd, hd);
}

void ZaDavudSaveSd(int j, std::vector<SdmT3>& sd, std::vector<HdT3>& hd) {
  // The index is stored before the push_back; afterwards the size would be one too high.
  sd[At(j)].fHybridIndex = NextRecordIndex(hd);
  hd.push_back(HybridRecord(j));
}

void ZaDavudNewHdFromFd(int i, std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
  AppendFdRecord(i, fd, hd, -1, ZaDavud::detail::kNoSdPartner);
}

// The caller must pass as h the position of rec in the hybrid list, since it cannot be checked
// here. Only the index list grows; no time difference is added.
void ZaDavudAddFdtoHd(int i, std::vector<FdT3>& fd, int h, HdT3& rec) {
  rec.fFdIndices.push_back(static_cast<std::uint32_t>(i));
  fd[At(i)].fHybridIndex = h;
}

int ZaDavudBuildLaserList(std::vector<FdT3>& fd, std::vector<HdT3>& hd, bool) {
  constexpr std::uint32_t kLongestLaserGap = 1999999; // nanoseconds
  hd.reserve(fd.size());
  std::size_t i = 0;
  while (i < fd.size()) {
    ZaDavudNewHdFromFd(static_cast<int>(i), fd, hd);
    // Each trigger is compared with the one before it, not with the first of its group, so a chain
    // can outgrow the limit: 0, 1500000 and 3000000 ns in one second form a single record, as both
    // gaps are 1500000.
    for (std::size_t a = i + 1; a < fd.size(); a = i + 1) {
      // The subtraction is stored unsigned, so a trigger with smaller nanoseconds gives a huge gap
      // and ends the group. A change of second always ends it, however short the real gap.
      const std::uint32_t gap = fd[a].fNano - fd[i].fNano;
      if (fd[a].fSec != fd[i].fSec || gap > kLongestLaserGap) {
        break;
      }
      ZaDavudAddFdtoHd(static_cast<int>(a), fd, NextRecordIndex(hd) - 1, hd.back());
      std::cout << gap / 1000000u << "\n";
      // Makes the added trigger the one to compare with next; the ++i after the loop then moves on
      // to the first trigger outside the group.
      i = a;
    }
    ++i;
  }
  return static_cast<int>(hd.size());
}
