/*
 * Simulates the raw surface-detector events that two acquisition sources, A and B, store for the
 * two calendar days touched by a production day, and writes them to disk together with a
 * ground-truth text file. A builder per calendar day turns catalogue showers and laser shots into
 * per-source copies, mixes in odd events, then numbers each source's copies in file order. The
 * numbered copies become stored events and matching truth records, kept in parallel vectors. The
 * writer splits them into one file per source and day and writes the truth last; the reader parses
 * that truth text back into the same structure.
 */
#include "Simulation/SdRawWriter.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/TextReader.h"
#include "SdStore/EyeNumbers.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Simulation/GroundTruth.h"
#include "Storage/StorageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

namespace ZaDavud::Simulation {

namespace fs = std::filesystem;

namespace {

// These two shares split one uniform draw: below 0.35 both sources get the trigger, from 0.35 to
// 0.80 only A, and above that only B. Source A thus sees about 80% of the triggers and B about
// 55%.
constexpr double kBothSources = 0.35;
constexpr double kOnlyA = 0.45;                // the rest: only B
constexpr std::int64_t kLatencyB = 300000;     // ns
constexpr std::int64_t kJitter = 30000;        // ns
constexpr std::int64_t kStationSpread = 15000; // ns
constexpr double kOtherWindow = 0.10;
constexpr double kStationError = 0.03;
constexpr double kMissingOffsets = 0.10;
constexpr double kExtraLink = 0.30;
constexpr double kRepeatedTrigger = 0.02;
constexpr double kLaserStation = 0.30;
constexpr int kCorruptedPerSource = 3;
constexpr int kStrangePerSource = 3;
constexpr std::uint32_t kLastEarlySecond = 771894012; // 2004-06-21 22:59:59 UTC
// Event ids of a calendar day lie in that day's block of kEventIdsPerDay (blocks
// numbered by the day of the year): source A from the block's 100001, B from 500001.
constexpr std::uint32_t kEventIdsPerDay = 1000000;
// Ids count up from here by one per event, odd events included, so A has room for 400000 events a
// day before reaching B's range. If DayOfYear gives 173, A starts at 173100001 and B at 173500001.
constexpr std::uint32_t kFirstEventIdA = 100001;
constexpr std::uint32_t kFirstEventIdB = 500001;

// A station seen by a trigger: its id and the time its signal started (GPS ns).
struct StationSignal {
  int id = 0;
  std::uint64_t timeNs = 0;
};

// One copy of a trigger as one source stored it, before identifiers are given.
struct Copy {
  char source = 'A';
  SdRawKind kind = SdRawKind::Shower;
  // Position in the catalogue's showers or laserShots, depending on kind; -1 for corrupted and
  // strange events, which have no catalogue entry.
  int index = -1;
  std::uint64_t t3Ns = 0; // whole microseconds
  std::string name;
  float value = 0;
  std::vector<IoSdStation> stations;
  int refCopy = -1; // index (in the day's copies) of the copy named in fRefTrigId
  int fileDay = 0;  // 0: first calendar day of the window, 1: the second
  std::uint32_t eventId = 0;
  std::uint32_t trigId = 0;
};

// The second is widened before multiplying because GPS seconds in nanoseconds far exceed 32 bits:
// second 771894012 becomes 771894012000000000.
std::uint64_t Ns(std::uint32_t second, std::uint32_t nanosecond) {
  return static_cast<std::uint64_t>(second) * 1000000000ULL + nanosecond;
}

// The format must take a string and then an unsigned number, in that order. Text beyond 63
// characters is cut off rather than overrunning the buffer.
std::string Numbered(const char* format, const char* site, unsigned int t3) {
  char text[64];
  std::snprintf(text, sizeof text, format, site, t3);
  return text;
}

// Vorn has a format of its own without the FD prefix; it still needs a %s because Numbered passes
// a string first. The number is padded to four digits, so 12 is printed as 0012.
std::string EyeTriggerName(unsigned int eye, unsigned int t3) {
  return eye == SdEye::kVorn ? Numbered("%sVorn (%04u)", "", t3)
                             : Numbered("FD %s (%04u)", SdEye::SiteName(eye), t3);
}

std::string LaserTriggerName(unsigned int eye, unsigned int t3) {
  return Numbered("Laser %s (%04u)", SdEye::SiteName(eye), t3);
}

// The raw SD events of one calendar day of the window (dayIndex 0 or 1): a function
// of that day's showers and laser shots, its date and the seed alone, so the day's
// files are the same in the catalogues of both production days that hold it.  All
// copies of a shower lie in its ground second (showers keep clear of second
// boundaries), so they all fall in the shower's calendar day.
class RawDayBuilder {
public:
  // The two days meet at midnight: day 0 covers windowBegin up to midnight and day 1 midnight up
  // to windowEnd. The catalogue is kept by reference and must outlive the builder.
  RawDayBuilder(const DayCatalogue& catalogue, int dayIndex)
      : fCatalogue(catalogue), fDayIndex(dayIndex),
        fDay(dayIndex == 0 ? catalogue.date : NextDay(catalogue.date)),
        fBegin(dayIndex == 0 ? catalogue.windowBegin : catalogue.midnight),
        fEnd(dayIndex == 0 ? catalogue.midnight : catalogue.windowEnd),
        fRandom(DayStreamSeed(catalogue.seed, fDay, StreamLabel::SdAcquisition)) {}

  // Call once per builder, before Copies or Order is used, since a second call would append
  // everything again. Arranging comes after all catalogue copies exist because it sorts and
  // numbers them. Identifiers are therefore unknown while copies are being linked, which is why
  // links are stored as positions.
  void Build() {
    for (size_t i = 0; i < fCatalogue.showers.size(); ++i) {
      if (InDay(fCatalogue.showers[i].second)) {
        AddShower(static_cast<int>(i));
      }
    }
    for (size_t i = 0; i < fCatalogue.laserShots.size(); ++i) {
      if (InDay(fCatalogue.laserShots[i].trigger.second)) {
        AddLaserShot(static_cast<int>(i));
      }
    }
    const std::uint32_t block = kEventIdsPerDay * DayOfYear(fDay);
    ArrangeSource('A', block + kFirstEventIdA);
    ArrangeSource('B', block + kFirstEventIdB);
  }

  // Copies in source then file order.
  const std::vector<Copy>& Copies() const { return fCopies; }
  const std::vector<int>& Order() const { return fOrder; }

private:
  // The end is exclusive, so a trigger exactly at midnight belongs to the second day alone and is
  // not produced twice.
  bool InDay(std::uint32_t second) const { return second >= fBegin && second < fEnd; }

  // A source's copy of a trigger at `triggerNs`, stamped after the source's latency.
  int AddCopy(char source, SdRawKind kind, int index, std::uint64_t triggerNs,
              const std::string& name, float value, const std::vector<StationSignal>& signals,
              std::int64_t extraDelayNs = 0) {
    Copy copy;
    copy.source = source;
    copy.kind = kind;
    copy.index = index;
    // The jitter is drawn anew for each copy, so two copies of one trigger differ in time even
    // within the same source.
    const std::int64_t latency = (source == 'B' ? kLatencyB : 0) + fRandom.Between(0, kJitter);
    // Dividing and multiplying by 1000 drops the part below a microsecond, because the stored
    // trigger has only microsecond resolution. The station offsets below are taken from this
    // truncated stamp.
    copy.t3Ns = (triggerNs + static_cast<std::uint64_t>(latency + extraDelayNs)) / 1000 * 1000;
    copy.name = name;
    copy.value = value;
    for (size_t k = 0; k < signals.size(); ++k) {
      IoSdStation station;
      station.fStationId = static_cast<UInt_t>(signals[k].id);
      station.fError = fRandom.Chance(kStationError) ? 1 : 0;
      // The first station is never put in another window, and the k > 0 test comes first so that
      // no random number is spent on it.
      const bool otherWindow = k > 0 && fRandom.Chance(kOtherWindow);
      // Offsets are in microseconds relative to this copy's own stamp, so B's are shifted by its
      // latency. For a trigger at time 0 and a signal 10 us later, a B copy with 20 us of jitter
      // is stamped at 320 us and gets the offset -310.
      int offset = static_cast<int>(std::llround(
          (static_cast<double>(signals[k].timeNs) - static_cast<double>(copy.t3Ns)) / 1000.0));
      // The offset is displaced by up to 1000 us either way, and the window field is set to 1 to
      // mark it.
      if (otherWindow) {
        offset += static_cast<int>(fRandom.Between(-1000, 1000));
      }
      station.fT2 = IoSdT2Trigger(offset, otherWindow ? 1 : 0);
      copy.stations.push_back(station);
    }
    fCopies.push_back(std::move(copy));
    return static_cast<int>(fCopies.size()) - 1;
  }

  // Which sources receive a trigger.
  std::pair<bool, bool> DrawSources() {
    // A single draw decides both flags, so at least one source always receives the trigger: 0.2
    // gives both, 0.6 only A, 0.9 only B.
    const double u = fRandom.Uniform();
    return {u < kBothSources + kOnlyA, u < kBothSources || u >= kBothSources + kOnlyA};
  }

  // B's copies of one shower or shot, once A's are known: missing offsets and links.
  void LinkSourceB(const std::vector<int>& copiesA, const std::vector<int>& copiesB) {
    // Without a copy in A there is nothing to refer to, so B's copies keep their offsets and stay
    // unlinked. Offsets are erased only when a link can replace them.
    if (copiesA.empty()) {
      return;
    }
    for (int b : copiesB) {
      Copy& copy = fCopies[b];
      bool correctable = !copy.stations.empty();
      if (correctable && fRandom.Chance(kMissingOffsets)) {
        for (IoSdStation& station : copy.stations) {
          station.fT2 = IoSdT2Trigger(0, 0);
        }
        correctable = false;
      }
      // A copy without stations or with erased offsets always gets a link; one with usable offsets
      // gets it by chance. The link goes to A's first copy, which for a shower is the SD trigger
      // if A received it, and otherwise an eye trigger, whatever trigger the B copy itself has.
      if (!correctable || fRandom.Chance(kExtraLink)) {
        copy.refCopy = copiesA.front();
      }
    }
  }

  void AddShower(int index) {
    const AirShower& shower = fCatalogue.showers[index];
    const std::uint64_t ground = Ns(shower.second, shower.nanosecond);
    // Signal times are drawn once per shower and shared by all its copies, so A and B describe the
    // same arrivals and differ only through their own stamps, window shifts and error flags.
    std::vector<StationSignal> signals;
    for (int id : shower.stations) {
      signals.push_back(
          {id, ground + static_cast<std::uint64_t>(fRandom.Between(0, kStationSpread))});
    }
    struct Trigger {
      std::uint64_t timeNs;
      std::string name;
      float value;
    };
    std::vector<Trigger> triggers;
    // The SD trigger exists only when enough stations were hit, and it goes first so that it is
    // the preferred target of links. A shower below the threshold can still be stored through its
    // eye triggers.
    if (shower.stations.size() >= kSdThreshold) {
      triggers.push_back({ground, "SD", 0});
    }
    for (const EyeTrigger& eye : shower.eyes) {
      triggers.push_back({Ns(eye.second, eye.nanosecond), EyeTriggerName(eye.eye, eye.t3),
                          static_cast<float>(1 + 9 * fRandom.Uniform())});
    }
    std::vector<int> copiesA;
    std::vector<int> copiesB;
    for (const Trigger& trigger : triggers) {
      // Sources are drawn per trigger, not per shower, so A may hold the SD trigger of a shower
      // while B holds only its eye trigger.
      const auto [toA, toB] = DrawSources();
      if (toA) {
        copiesA.push_back(AddCopy('A', SdRawKind::Shower, index, trigger.timeNs, trigger.name,
                                  trigger.value, signals));
        // A now and then stores the SD trigger twice. The extra delay is a few microseconds, but
        // the second copy also draws its own jitter of up to 30 us, so it may be stamped before
        // the first.
        if (trigger.name == "SD" && fRandom.Chance(kRepeatedTrigger)) {
          copiesA.push_back(AddCopy('A', SdRawKind::Shower, index, trigger.timeNs, trigger.name,
                                    trigger.value, signals, 1000 * fRandom.Between(1, 5)));
        }
      }
      if (toB) {
        copiesB.push_back(AddCopy('B', SdRawKind::Shower, index, trigger.timeNs, trigger.name,
                                  trigger.value, signals));
      }
    }
    LinkSourceB(copiesA, copiesB);
  }

  void AddLaserShot(int index) {
    const EyeTrigger& shot = fCatalogue.laserShots[index].trigger;
    const std::uint64_t time = Ns(shot.second, shot.nanosecond);
    std::vector<StationSignal> signals;
    // The chance is drawn before the empty check, and the check protects the indexing below. A
    // chosen station that is not alive at the shot's second is dropped without another try, so
    // fewer than 30% of shots may carry a station.
    if (fRandom.Chance(kLaserStation) && !fCatalogue.stations.empty()) {
      const StationActivity& station =
          fCatalogue.stations[fRandom.Below(fCatalogue.stations.size())];
      if (station.IsAliveAt(shot.second)) {
        signals.push_back(
            {station.id, time + static_cast<std::uint64_t>(fRandom.Between(0, kStationSpread))});
      }
    }
    const bool early = shot.second <= kLastEarlySecond;
    // Up to the last early second, Bruxen's shots are stored under Arvel's name with the value -1.
    // Other shots keep their own eye's name and get a value between 5 and 6.
    const bool renamed = early && shot.eye == SdEye::kBruxen;
    const std::string name = LaserTriggerName(renamed ? SdEye::kArvel : shot.eye, shot.t3);
    const float value = renamed ? -1.0f : static_cast<float>(5 + fRandom.Uniform());
    const auto [toA, toB] = DrawSources();
    std::vector<int> copiesA;
    std::vector<int> copiesB;
    if (toA) {
      copiesA.push_back(AddCopy('A', SdRawKind::Laser, index, time, name, value, signals));
    }
    if (toB) {
      copiesB.push_back(AddCopy('B', SdRawKind::Laser, index, time, name, value, signals));
    }
    LinkSourceB(copiesA, copiesB);
  }

  // A corrupted or strange event of a source, not from the catalogue.
  int AddOddEvent(char source, SdRawKind kind, std::uint32_t second) {
    std::vector<StationSignal> signals;
    // Up to four stations are picked independently, so one may appear twice. Their signals all
    // start exactly at the half second, the same time as the trigger.
    for (int k = 0; k < 4 && !fCatalogue.stations.empty(); ++k) {
      signals.push_back({fCatalogue.stations[fRandom.Below(fCatalogue.stations.size())].id,
                         Ns(second, 500000000)});
    }
    return AddCopy(source, kind, -1, Ns(second, 500000000), "SD", 0, signals);
  }

  // Puts a source's copies in file order (T3 time, odd events at random places),
  // gives identifiers and file days.
  void ArrangeSource(char source, std::uint32_t firstEventId) {
    std::vector<int> order;
    for (size_t i = 0; i < fCopies.size(); ++i) {
      if (fCopies[i].source == source) {
        order.push_back(static_cast<int>(i));
      }
    }
    // Stable, so copies with equal microsecond stamps keep the order in which they were added and
    // the numbering stays reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return fCopies[a].t3Ns < fCopies[b].t3Ns; });
    for (int& i : order) {
      fCopies[i].fileDay = fDayIndex;
    }
    const std::uint32_t noon = date2gps(fDay.year, fDay.month, fDay.day, 12, 0, 0);
    // Times that do not fit the file's day: three to four days before its noon, ten to eleven days
    // after it, and within about the first 100000 GPS seconds.
    const std::uint32_t strangeSeconds[] = {
        noon - 3 * 86400 - static_cast<std::uint32_t>(fRandom.Below(86400)),
        noon + 10 * 86400 + static_cast<std::uint32_t>(fRandom.Below(86400)),
        static_cast<std::uint32_t>(1 + fRandom.Below(100000))};
    for (int k = 0; k < kCorruptedPerSource + kStrangePerSource; ++k) {
      const bool corrupted = k < kCorruptedPerSource;
      // Corrupted events come first and use second 0; the strange ones then take the three times
      // above in turn.
      const int odd = AddOddEvent(source, corrupted ? SdRawKind::Corrupted : SdRawKind::Strange,
                                  corrupted ? 0 : strangeSeconds[(k - kCorruptedPerSource) % 3]);
      if (corrupted) {
        // The stamp was made near the half second, so taking that half second off again leaves a
        // random microsecond count plus the latency. The station offsets are not recomputed.
        fCopies[odd].t3Ns += 1000 * fRandom.Below(1000000) - 500000000; // second 0, any us
      }
      // The upper limit is size + 1 so that the end of the list is also a possible place, and an
      // empty list yields place 0. Odd events thus break the time order of the file.
      const size_t place = static_cast<size_t>(fRandom.Below(order.size() + 1));
      fCopies[odd].fileDay = fDayIndex;
      order.insert(order.begin() + static_cast<long>(place), odd);
    }
    // Numbering must follow the insertions, since both identifiers reflect the final place in the
    // file: the third event gets trigger id 3 and event id firstEventId + 2. Trigger ids start at
    // 1, leaving 0 free to mean no reference.
    for (size_t k = 0; k < order.size(); ++k) {
      fCopies[order[k]].eventId = firstEventId + static_cast<std::uint32_t>(k);
      fCopies[order[k]].trigId = static_cast<std::uint32_t>(k + 1);
    }
    fOrder.insert(fOrder.end(), order.begin(), order.end());
  }

  const DayCatalogue& fCatalogue;
  int fDayIndex;
  CalendarDay fDay;
  std::uint32_t fBegin;
  std::uint32_t fEnd;
  // One stream serves the whole day, so adding, removing or reordering any draw changes everything
  // produced after it. It is seeded from fDay, which must therefore stay declared before it.
  RandomStream fRandom;
  // Only ever appended to: refCopy and fOrder hold positions in this vector, so erasing or sorting
  // its elements would break them.
  std::vector<Copy> fCopies;
  std::vector<int> fOrder;
};

// Needs the copies of the same builder after Build, because the link is resolved here from a
// position to the trigger id of the copy it points at.
IoSdEvent StoredEvent(const Copy& copy, const std::vector<Copy>& copies) {
  IoSdEvent event;
  event.fEventId = copy.eventId;
  IoSdT3Trigger& trigger = event.fTrigger;
  trigger.fTrigId = copy.trigId;
  trigger.fRefTrigId = copy.refCopy >= 0 ? copies[copy.refCopy].trigId : 0;
  trigger.fNStations = static_cast<UInt_t>(copy.stations.size());
  // The stamp is split into whole seconds and microseconds: 771894012000345000 ns gives second
  // 771894012 and microsecond 345.
  trigger.fSecond = static_cast<UInt_t>(copy.t3Ns / 1000000000ULL);
  trigger.fMicroSecond = static_cast<UInt_t>(copy.t3Ns % 1000000000ULL / 1000);
  trigger.fSender = copy.source == 'A' ? "Acq A" : "Acq B";
  trigger.fTriggerName = copy.name;
  trigger.fValue = copy.value;
  event.fStations = copy.stations;
  event.fNOkStations = static_cast<Int_t>(
      std::count_if(copy.stations.begin(), copy.stations.end(),
                    [](const IoSdStation& station) { return station.fError == 0; }));
  // Second 0 is stored as Unix time 0 instead of being converted from GPS time.
  event.fUtcTime =
      trigger.fSecond == 0
          ? 0
          : static_cast<Long64_t>(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(trigger.fSecond));
  event.fLabel = std::string(1, copy.source) + "-" + std::to_string(copy.eventId);
  return event;
}

// Identifiers, times and names are taken from the stored event, so the truth repeats what is in
// the file; source, kind and index come from the copy, which alone knows the origin.
SdRawEvent TruthOf(const IoSdEvent& event, const Copy& copy) {
  SdRawEvent truth;
  truth.source = copy.source;
  truth.eventId = event.fEventId;
  truth.trigId = event.fTrigger.fTrigId;
  truth.refTrigId = event.fTrigger.fRefTrigId;
  truth.kind = copy.kind;
  truth.index = copy.index;
  truth.second = event.fTrigger.fSecond;
  truth.microSecond = event.fTrigger.fMicroSecond;
  truth.nStations = event.fTrigger.fNStations;
  truth.triggerName = event.fTrigger.fTriggerName;
  return truth;
}

// The raw events with, for each, the calendar day of its file (0 or 1).
void BuildRawDay(const DayCatalogue& catalogue, std::vector<IoSdEvent>& events,
                 std::vector<SdRawEvent>& truth, std::vector<int>* fileDays) {
  RawDayBuilder builders[2] = {RawDayBuilder(catalogue, 0), RawDayBuilder(catalogue, 1)};
  for (RawDayBuilder& builder : builders) {
    builder.Build();
  }
  events.clear();
  truth.clear();
  // The result is ordered A day 0, A day 1, B day 0, B day 1. Events, truth and file days grow
  // together, so one index is valid in all three.
  for (char source : {'A', 'B'}) {
    for (const RawDayBuilder& builder : builders) {
      for (int i : builder.Order()) {
        const Copy& copy = builder.Copies()[i];
        if (copy.source != source) {
          continue;
        }
        events.push_back(StoredEvent(copy, builder.Copies()));
        truth.push_back(TruthOf(events.back(), copy));
        // Unlike the other two vectors this one is not cleared here, so the caller must pass it
        // empty to keep the indices aligned.
        if (fileDays) {
          fileDays->push_back(copy.fileDay);
        }
      }
    }
  }
}

std::string TruthText(const SdRawDay& day) {
  std::string text = "# zadavud simulate: ground truth of the raw SD events\n"
                     "# file SOURCE PATH\n"
                     "# raw SOURCE EVENTID TRIGID REFTRIGID KIND INDEX SECOND MICROSECOND "
                     "NSTATIONS NAME\n";
  for (size_t i = 0; i < day.files.size(); ++i) {
    // The source is deduced from the position: the first half of the paths belongs to A and the
    // second to B, as WriteSdRawFiles adds them.
    text += std::string("file ") + (i < day.files.size() / 2 ? "A " : "B ") + day.files[i] + "\n";
  }
  char line[256];
  for (const SdRawEvent& event : day.events) {
    std::snprintf(line, sizeof line, "raw %c %u %u %u %s %d %u %u %u ", event.source, event.eventId,
                  event.trigId, event.refTrigId, SdRawKindName(event.kind), event.index,
                  event.second, event.microSecond, event.nStations);
    // The name is appended outside the fixed buffer, so its length does not matter, and it comes
    // last because it can contain spaces.
    text += line + event.triggerName + "\n";
  }
  return text;
}

// Compares against SdRawKindName, so writing and reading share one spelling. The kind is left
// untouched when no name matches.
bool ParseKind(std::string_view name, SdRawKind& kind) {
  for (SdRawKind k :
       {SdRawKind::Shower, SdRawKind::Laser, SdRawKind::Corrupted, SdRawKind::Strange}) {
    if (name == SdRawKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Each NextToken call moves rest forward, and the || chain runs left to right, so the order of the
// tests is the column order written by TruthText. On failure the event may be partly filled.
bool ParseRawLine(std::string_view rest, SdRawEvent& event) {
  const std::string_view source = ProductIO::NextToken(rest);
  long index = 0;
  if (source.size() != 1 || (source[0] != 'A' && source[0] != 'B') ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.eventId) ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.trigId) ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.refTrigId) ||
      !ParseKind(ProductIO::NextToken(rest), event.kind) ||
      !ProductIO::ParseLong(ProductIO::NextToken(rest), index) ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.second) ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.microSecond) ||
      !ProductIO::ParseUnsigned32(ProductIO::NextToken(rest), event.nStations)) {
    return false;
  }
  event.source = source[0];
  event.index = static_cast<int>(index);
  // Only the blanks before the name are removed; the rest of the line, inner spaces included, is
  // the trigger name.
  while (!rest.empty() && ProductIO::IsSpace(rest.front())) {
    rest.remove_prefix(1);
  }
  event.triggerName = std::string(rest);
  return true;
}

} // namespace

// These words are part of the truth file's format, so changing one makes existing files unreadable
// to ParseKind.
const char* SdRawKindName(SdRawKind kind) {
  switch (kind) {
  case SdRawKind::Shower:
    return "shower";
  case SdRawKind::Laser:
    return "laser";
  case SdRawKind::Corrupted:
    return "corrupted";
  case SdRawKind::Strange:
    return "strange";
  }
  return "shower";
}

std::string SdRawFilePath(char source, const CalendarDay& day,
                          const ZaDavud::StorageLayout& layout) {
  return layout.SdRawFile(day, source);
}

std::string SdRawTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return (fs::path(TruthDirectory(outputDirectory, date)) / "sd_raw.txt").string();
}

void BuildSdRawEvents(const DayCatalogue& catalogue, std::vector<IoSdEvent>& events,
                      std::vector<SdRawEvent>& truth) {
  BuildRawDay(catalogue, events, truth, nullptr);
}

// Returns false with a message at the first failure. Files already written then stay on disk,
// while day is assigned only after everything, truth included, has succeeded.
bool WriteSdRawFiles(const DayCatalogue& catalogue, const std::string& outputDirectory,
                     SdRawDay& day, std::string& error, const ZaDavud::StorageLayout& layout) {
  std::vector<IoSdEvent> events;
  std::vector<int> fileDays;
  SdRawDay written;
  BuildRawDay(catalogue, events, written.events, &fileDays);
  const CalendarDay days[2] = {catalogue.date, NextDay(catalogue.date)};
  // Source outside and day inside gives the path order on which TruthText relies when it labels
  // the files.
  for (char source : {'A', 'B'}) {
    for (int d = 0; d < 2; ++d) {
      const std::string path = SdRawFilePath(source, days[d], layout);
      std::error_code ec;
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (ec) {
        error = "cannot create the directory of " + path + ": " + ec.message();
        return false;
      }
      IoSd file(path.c_str(), "w");
      bool ok = file.IsOpen();
      for (size_t i = 0; ok && i < events.size(); ++i) {
        if (written.events[i].source == source && fileDays[i] == d) {
          ok = file.Write(events[i]);
        }
      }
      // A failing Close counts as a failed write, and it is only tried when all events went in.
      if (!ok || !file.Close()) {
        error = "cannot write the raw SD file " + path;
        return false;
      }
      written.files.push_back(path);
    }
  }
  if (!WriteTruthFile(SdRawTruthPath(outputDirectory, catalogue.date), TruthText(written), error)) {
    return false;
  }
  day = std::move(written);
  return true;
}

// Fails on the first malformed line or unknown key and reports its line number; day is replaced
// only when the whole file has been read. Blank lines and lines starting with # are skipped.
bool ReadSdRawTruth(const std::string& path, SdRawDay& day, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot open the truth file " + path;
    return false;
  }
  SdRawDay read;
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view key = ProductIO::NextToken(rest);
    bool ok = true;
    if (key.empty() || key.front() == '#') {
      continue;
    }
    if (key == "file") {
      // The source letter is read past and not kept; the order of the paths still carries it.
      ProductIO::NextToken(rest);
      const std::string_view file = ProductIO::NextToken(rest);
      ok = !file.empty();
      read.files.emplace_back(file);
    } else if (key == "raw") {
      SdRawEvent event;
      ok = ParseRawLine(rest, event);
      read.events.push_back(std::move(event));
    } else {
      ok = false;
    }
    if (!ok) {
      error =
          "malformed line " + std::to_string(reader.LineNumber()) + " in the truth file " + path;
      return false;
    }
  }
  day = std::move(read);
  return true;
}

} // namespace ZaDavud::Simulation
