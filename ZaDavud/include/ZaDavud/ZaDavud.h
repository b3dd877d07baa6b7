// Trigger records shared by the merging code: FD triggers (FdT3), SD triggers
// (SdT3), merged-SD records (SdmT3) and hybrid records (HdT3), with their time
// orderings, text dumps and the FD-SD time difference.
#pragma once

#include "SdStore/IoSdEvent.h"
#include "SdStore/IoSdT3Trigger.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// One eye (FD) event, built from an eye-event file header.  Thirteen 32-bit
// fields, copied by value.
struct FdT3 {
  std::uint32_t fRun = 0;
  std::uint32_t fEvt = 0;
  std::uint32_t fT3 = 0;
  std::uint32_t fSec = 0;
  std::uint32_t fNano = 0;
  std::uint32_t fT3Sec = 0;
  std::uint32_t fT3Nano = 0;
  std::uint32_t fEye = 0;
  std::int32_t fFileIndex = 0;
  std::int32_t fFilePos = 0;
  std::int32_t fHybridIndex = -1;
  std::uint32_t fSpare = 0;
  std::int32_t fType = 0;

  // "Eye .. Evt .. Run .. T3 .. Sec .. Nano .. T3Sec .. T3Nano .." without a line end.
  std::ostream& Dump(std::ostream& out);
  // Earlier than: by GPS second, then nanosecond.
  bool operator<(const FdT3& other) const;
};

// One SD event of a raw or merged SD file: the event's own T3 record plus the
// event's identity and its place in the file and in duplicate merging.
class SdT3 : public IoSdT3Trigger {
public:
  SdT3() = default;
  // The record of the event read at position `index` of its file.
  SdT3(const IoSdEvent& event, int index);
  SdT3(const SdT3&) = default;
  SdT3& operator=(const SdT3&) = default;
  ~SdT3() override = default;

  // "<trigger name> Time : <second>.<microsecond> Id = <event id>" without a line end.
  std::ostream& Dump(std::ostream& out);
  // Earlier than: by GPS second, microsecond, then fTrigId.
  bool operator<(const SdT3& other) const;

  std::uint64_t fEventId = 0;
  std::string fLabel;
  std::int64_t fUtcTime = 0;
  // Index of the last record of the duplicate group starting here; 0 for none.
  std::int32_t fMergeEnd = 0;
  // Position of the event in the SD input it was read from.
  std::int32_t fEventIndex = 0;
};

// One event of a daily merged SD file, with the eye triggers it carries and the
// state of hybrid matching.
class SdmT3 : public SdT3 {
public:
  SdmT3() = default;
  // Builds the record of `event`, read at position `index`.  Early laser
  // triggers with a negative value are renamed "Laser Bruxen (<n>)" inside
  // `event` first.
  SdmT3(IoSdEvent& event, int index);
  SdmT3(const SdmT3&) = default;
  SdmT3& operator=(const SdmT3&) = default;
  ~SdmT3() override = default;

  std::int32_t fHybridIndex = -1;
  std::int32_t fMatched = 0;
  // Eye number and eye T3 number of every eye trigger of the event, in order.
  std::vector<std::uint32_t> fEyes;
  std::vector<std::uint32_t> fEyeT3Ids;
};

// One hybrid record: an SD event (fSdIndex, -1 for none), its FD triggers and
// one FD-minus-SD time difference (microseconds) per attachment.
struct HdT3 {
  std::int32_t fSdIndex = 0;
  std::vector<std::uint32_t> fFdIndices;
  std::vector<double> fTimeDiffs;
};

// FD minus SD time in microseconds; positive when the FD trigger is later.
double timeDiff(FdT3& fd, SdmT3& sd);

// ---------------------------------------------------------------------------
// Hybrid matching: FD triggers matched in time with merged-SD records, and
// laser shots grouped, into a list of hybrid records.  Indices are positions
// in the caller's vectors; `hd` is only appended to.
// ---------------------------------------------------------------------------

namespace ZaDavud {
// The FD-minus-SD time difference (microseconds) held for an FD trigger without SD
// partner.
inline constexpr double kHybridNoSdDifference = 500.0;
// The time difference (microseconds) of an early-rule search before any FD-flagged
// SD record was found.
inline constexpr double kHybridNoFdFlaggedDifference = 1e10;
} // namespace ZaDavud

// Walks the time-ordered SD and FD lists together and appends one hybrid
// record per SD-only event, FD-only trigger or matched group.  Returns the size
// of `hd` afterwards.  With `report`, unmatched FD triggers are printed.
int ZaDavudBuildHybridList(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                           bool report);

// Matches FD trigger `i` with the SD list, by the early or later rule chosen by
// its GPS second; returns the index in `hd` of the record that now holds it.
int ZaDavudMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                        bool report);

// Early data: the nearest FD-flagged SD record within 500 microseconds.
int __OldMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd);

// Later data: the first SD record listing this eye trigger (within 2 s), or
// any SD record within 400 microseconds.
int __NewMatchFdAndSd(int i, std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd);

// Appends the SD-only record of SD record `j`.
void ZaDavudSaveSd(int j, std::vector<SdmT3>& sd, std::vector<HdT3>& hd);

// Appends the FD-only record of FD trigger `i` (time difference 500.0).
void ZaDavudNewHdFromFd(int i, std::vector<FdT3>& fd, std::vector<HdT3>& hd);

// Attaches FD trigger `i` to `rec`, record number `h` of the hybrid list,
// without a time difference.
void ZaDavudAddFdtoHd(int i, std::vector<FdT3>& fd, int h, HdT3& rec);

// Groups FD triggers less than 2 ms apart within one GPS second (laser shots)
// into FD-only records; prints each gap in milliseconds.  The flag is unused.
// Returns the size of `hd` afterwards.
int ZaDavudBuildLaserList(std::vector<FdT3>& fd, std::vector<HdT3>& hd, bool);
