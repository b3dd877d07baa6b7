/*
 * Makes one simulated day of radio data together with its truth, and scores a merge result against
 * that truth. WriteRadioFiles takes the catalogue showers of a 24-hour window, writes each usable
 * one as a combined SD and eye event, and times one or two radio events from it; self-triggered
 * noise is added before the radio, station and truth files are written. The radio events and
 * station positions share one random stream, so adding, dropping or reordering a draw changes
 * everything drawn after it. ScoreRadioMerge later reads the truth back by event id and compares
 * shower times with the merged events.
 */
#include "Simulation/RadioWriter.h"

#include "Simulation/SdRawWriter.h"

#include "Simulation/GroundTruth.h"
#include "Simulation/Random.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/ObrixFile.h"
#include "ProductIO/TextReader.h"
#include "RdEvent/ZIRPevent.h"
#include "Storage/StorageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace ZaDavud::Simulation {

namespace {

// An SD-triggered radio event is stamped this long before the SD time, give or take the jitter
// below. An SD time 500000 ns into a second gives a radio time between 361000 and 367000 ns.
constexpr std::int64_t kRadioBeforeSdNs = 136000;
constexpr std::int64_t kRadioJitterNs = 3000;
constexpr double kPairChance = 0.3;
constexpr std::int64_t kPairDelayMinNs = 10000;
constexpr std::int64_t kPairDelayMaxNs = 40000;
constexpr std::int64_t kFdLeadMinNs = 2000;
constexpr std::int64_t kFdLeadMaxNs = 8000;
constexpr int kNoiseEvents = 2000;
constexpr int kLoneEvents = 50; // listed (scintillator-triggered) but of no shower
constexpr int kTypeScintillator = 0x002;
constexpr int kLocalStations = 40;     // ids 1-40
constexpr int kSecondGroupFirst = 101; // ids 101-120
constexpr int kSecondGroupStations = 20;
constexpr size_t kWriteBlock = 50;
constexpr std::int64_t kScoreToleranceNs = 1000000;
// The type values are single bits and can be combined: the lone events use 0x001 | 0x002 = 0x003,
// which sets both the self and the scintillator flag in MakeEvent.
constexpr int kTypeSelf = 0x001;
constexpr int kTypeSd = 0x008;
constexpr int kTypeFd = 0x040;
constexpr std::uint32_t kProductionDayStartHour = 12;
constexpr std::uint32_t kSecondsPerDay = 86400;

// One radio event on its way to two outputs: the event goes to the radio file and the truth to the
// truth file. The group flag is written to neither; it only steers the order in FileOrder.
struct Pending {
  ZIRPevent event;
  RadioTruthEvent truth;
  bool secondGroup = false;
};

// The second is widened before the multiplication, since a 32-bit product would overflow from 5
// seconds on.
std::int64_t Nanoseconds(std::uint32_t second, std::int64_t nanosecond) {
  return static_cast<std::int64_t>(second) * 1000000000 + nanosecond;
}

// Sets the time in the truth and in the event together, so that the two cannot drift apart. The
// split by division and remainder expects a total that is not negative; 5000000123 ns becomes
// second 5 and nanosecond 123.
void SetTime(Pending& pending, std::int64_t totalNs) {
  pending.truth.second = static_cast<std::uint32_t>(totalNs / 1000000000);
  pending.truth.nanosecond = static_cast<std::int32_t>(totalNs % 1000000000);
  pending.event.setZirpEventSeconds(pending.truth.second);
  pending.event.setZirpEventNanoSeconds(pending.truth.nanosecond);
}

// Builds an event whose trigger flags follow from the bits of its type and whose stations come
// from one group only, ids 1-40 or 101-120. Stations are drawn independently, so an id can come up
// twice. The event id is left for WriteRadioFiles, which numbers the events once all of them
// exist.
Pending MakeEvent(RandomStream& random, int type, const std::string& kind, bool secondGroup,
                  std::int64_t totalNs) {
  Pending pending;
  pending.secondGroup = secondGroup;
  pending.truth.type = type;
  pending.truth.kind = kind;
  SetTime(pending, totalNs);
  ZIRPevent& rd = pending.event;
  rd.setZirpEventEventType(type);
  rd.setZirpEventTriggerIsSelf(type & kTypeSelf ? 1 : 0);
  rd.setZirpEventTriggerIsScintillator(type & kTypeScintillator ? 1 : 0);
  rd.setZirpEventTriggerIsSD(type & kTypeSd ? 1 : 0);
  rd.setZirpEventTriggerIsFD(type & kTypeFd ? 1 : 0);
  const int first = secondGroup ? kSecondGroupFirst : 1;
  const int groupSize = secondGroup ? kSecondGroupStations : kLocalStations;
  const int nStations = static_cast<int>(random.Between(2, 5));
  for (int s = 0; s < nStations; ++s) {
    zirprootiostation::Station station(first + static_cast<int>(random.Below(groupSize)));
    std::vector<short> samples(8);
    for (short& sample : samples) {
      sample = static_cast<short>(random.Between(-50, 50));
    }
    station.AddADC(zirprootioadc::ADC(0, samples));
    rd.setZirpEventStationRadioMerging(station);
  }
  rd.setZirpEventLsCount(nStations);
  return pending;
}

// Records the catalogue's own shower time, not the radio or SD time, because ScoreRadioMerge
// identifies a shower by this value.
void SetShower(Pending& pending, int index, const AirShower& shower) {
  pending.truth.shower = index;
  pending.truth.showerSecond = shower.second;
  pending.truth.showerNanosecond = shower.nanosecond;
}

// The catalogue counts GPS seconds while the eye headers take Unix time; CombinedTimeNs applies
// the reverse conversion when scoring.
Int_t UnixSecond(std::uint32_t gps) {
  return static_cast<Int_t>(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps));
}

// The T3 time (ns) that the day's merged SD file gives each shower: that of its
// earliest raw copy, since a merged event takes its first constituent's time.  The
// SD-triggered radio events are timed from it, as the radio acquisition receives the
// SD trigger.
std::map<int, std::int64_t> MergedSdStamps(const DayCatalogue& catalogue) {
  std::vector<IoSdEvent> events;
  std::vector<SdRawEvent> truth;
  BuildSdRawEvents(catalogue, events, truth);
  std::map<int, std::int64_t> stamps;
  for (const SdRawEvent& copy : truth) {
    if (copy.kind != SdRawKind::Shower || copy.index < 0) {
      continue;
    }
    const std::int64_t stamp = Nanoseconds(copy.second, std::int64_t{copy.microSecond} * 1000);
    // emplace leaves an existing entry alone, so a second copy of the same shower has to lower the
    // stored time by hand. The result does not depend on the order of the copies.
    const auto [it, inserted] = stamps.emplace(copy.index, stamp);
    if (!inserted) {
      it->second = std::min(it->second, stamp);
    }
  }
  return stamps;
}

// Builds the event that the radio data is to be merged with. The SD part is present only when
// enough stations took part, and there is one eye per eye trigger, so a weak shower without eyes
// gives an empty event that the caller must drop. Ids are the catalogue index plus one, so they
// start at 1.
ObrixEvent CombinedOf(const AirShower& shower, int index, std::int64_t sdStamp) {
  ObrixEvent event;
  if (shower.stations.size() >= kSdThreshold) {
    IoSdEvent sd;
    sd.fEventId = static_cast<UInt_t>(index + 1);
    sd.fTrigger.fTrigId = static_cast<UInt_t>(index + 1);
    sd.fTrigger.fSecond = static_cast<UInt_t>(sdStamp / 1000000000);
    // The SD trigger holds whole microseconds, so a remainder below 1000 ns is cut off: 5123456789
    // ns gives second 5 and microsecond 123456.
    sd.fTrigger.fMicroSecond = static_cast<UInt_t>(sdStamp % 1000000000 / 1000);
    sd.fTrigger.fNStations = static_cast<UInt_t>(shower.stations.size());
    sd.fTrigger.fTriggerName = shower.eyes.empty() ? "T3 (Central)" : "Hybrid";
    event.SetSd(sd);
  }
  for (const EyeTrigger& trigger : shower.eyes) {
    TEyeEvent eye;
    TEyeEventHeader& header = *eye.GetEventHeader();
    header.SetEyeNo(static_cast<UChar_t>(trigger.eye));
    header.SetEventNo(static_cast<UInt_t>(index + 1));
    header.SetT3Number(static_cast<UShort_t>(trigger.t3));
    const FdRoot::TTimeStamp stamp(UnixSecond(trigger.second),
                                   static_cast<Int_t>(trigger.nanosecond));
    header.SetT3TimeStamp(stamp);
    header.SetTimeStamp(stamp);
    event.AddEye(eye);
  }
  return event;
}

// File order: time order, with each group's events gathered in blocks.
std::vector<const Pending*> FileOrder(const std::vector<Pending>& events) {
  std::vector<const Pending*> sorted;
  sorted.reserve(events.size());
  for (const Pending& pending : events) {
    sorted.push_back(&pending);
  }
  // Stable, so events with equal times stay in the order they were made and the file comes out the
  // same on each run. The pointers refer into the caller's vector, which must not grow while they
  // are in use.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Pending* a, const Pending* b) {
    return Nanoseconds(a->truth.second, a->truth.nanosecond) <
           Nanoseconds(b->truth.second, b->truth.nanosecond);
  });
  std::vector<const Pending*> order;
  // With 120 events the blocks are 0-49, 50-99 and 100-119. Each block lists its first-group
  // events and then its second-group ones, so times rise within a group but can step back where
  // the group changes or a new block begins.
  for (size_t begin = 0; begin < sorted.size(); begin += kWriteBlock) {
    const size_t end = std::min(sorted.size(), begin + kWriteBlock);
    for (bool second : {false, true}) {
      for (size_t i = begin; i < end; ++i) {
        if (sorted[i]->secondGroup == second) {
          order.push_back(sorted[i]);
        }
      }
    }
  }
  return order;
}

// Draws a position for each station id that MakeEvent can use; the two id ranges must stay the
// same in both places. The error text of the write is dropped here because the caller reports its
// own.
bool WriteStationFile(const std::string& path, RandomStream& random) {
  std::ostringstream text;
  for (int id = 1; id <= kLocalStations; ++id) {
    text << id << ";" << random.Between(-6000, 6000) << ";" << random.Between(-6000, 6000) << "\n";
  }
  for (int id = kSecondGroupFirst; id < kSecondGroupFirst + kSecondGroupStations; ++id) {
    text << id << ";" << random.Between(-9000, 9000) << ";" << random.Between(-9000, 9000) << "\n";
  }
  std::string error;
  return WriteTruthFile(path, text.str(), error);
}

} // namespace

std::string RadioRawFilePath(const CalendarDay& day, const ZaDavud::StorageLayout& layout) {
  return layout.RadioRawFile(day);
}

std::string CombinedStandInPath(const CalendarDay& day, const ZaDavud::StorageLayout& layout) {
  return layout.RadioCombinedFile(day);
}

std::string RadioTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return TruthDirectory(outputDirectory, date) + "/radio.txt";
}

bool WriteRadioFiles(const DayCatalogue& catalogue, const std::string& outputDirectory,
                     RadioDay& day, std::string& error, const ZaDavud::StorageLayout& layout) {
  RandomStream random(StreamSeed(catalogue, StreamLabel::RadioNoise));
  // The window starts twelve hours after windowBegin and includes its first second but not its
  // end, so a shower on the boundary between two days belongs to one of them only.
  const std::uint32_t noon = catalogue.windowBegin + kProductionDayStartHour * 3600;
  const std::uint32_t end = noon + kSecondsPerDay;
  day = RadioDay();
  day.radioFile = RadioRawFilePath(catalogue.date, layout);
  day.combinedFile = CombinedStandInPath(catalogue.date, layout);
  day.stationFile = ZaDavud::StorageLayout::RadioStationFile(outputDirectory);
  day.truthFile = RadioTruthPath(outputDirectory, catalogue.date);

  std::vector<Pending> events;
  std::error_code ec;
  fs::create_directories(fs::path(day.combinedFile).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + day.combinedFile + ": " + ec.message();
    return false;
  }
  ObrixFile combined(day.combinedFile.c_str(), "RECREATE");
  if (!combined.IsOpen()) {
    error = "cannot write the combined event file " + day.combinedFile;
    return false;
  }
  const std::map<int, std::int64_t> sdStamps = MergedSdStamps(catalogue);
  for (size_t i = 0; i < catalogue.showers.size(); ++i) {
    const AirShower& shower = catalogue.showers[i];
    if (shower.second < noon || shower.second >= end) {
      continue;
    }
    const int index = static_cast<int>(i);
    const std::int64_t showerNs = Nanoseconds(shower.second, shower.nanosecond);
    const auto stamp = sdStamps.find(index);
    // A shower without a raw SD copy falls back to its catalogue time; the map is not indexed with
    // [], which would need a mutable map and insert a zero time.
    const std::int64_t sdNs = stamp != sdStamps.end() ? stamp->second : showerNs;
    ObrixEvent event = CombinedOf(shower, index, sdNs);
    // Neither detector saw this shower, so there is nothing to time a radio event from and it gets
    // no truth entry either. This check is also what makes the eyes.front() call below valid.
    if (!event.HasSd() && event.Eyes().empty()) {
      continue;
    }
    combined.Write(event, true);
    ++day.combinedEvents;
    if (event.HasSd()) {
      const std::int64_t at =
          sdNs - kRadioBeforeSdNs + random.Between(-kRadioJitterNs, kRadioJitterNs);
      events.push_back(MakeEvent(random, kTypeSd, "sd", false, at));
      SetShower(events.back(), index, shower);
      if (random.Chance(kPairChance)) {
        // The pair follows the first event of the same shower by 10 to 40 microseconds and comes
        // from the other station group. It gets the same shower in the truth, but its kind lets
        // the scoring treat it as the wrong partner.
        const std::int64_t later = at + random.Between(kPairDelayMinNs, kPairDelayMaxNs);
        events.push_back(MakeEvent(random, kTypeSd, "pair", true, later));
        SetShower(events.back(), index, shower);
      }
    } else {
      const EyeTrigger& eye = shower.eyes.front();
      const std::int64_t at =
          Nanoseconds(eye.second, eye.nanosecond) - random.Between(kFdLeadMinNs, kFdLeadMaxNs);
      events.push_back(MakeEvent(random, kTypeFd, "fd", false, at));
      SetShower(events.back(), index, shower);
    }
  }
  if (!combined.Close()) {
    error = "cannot write the combined event file " + day.combinedFile;
    return false;
  }
  // Noise grows with the day's activity like everything else.
  const int noiseEvents = static_cast<int>(std::lround(kNoiseEvents * catalogue.scale));
  const int loneEvents = static_cast<int>(std::lround(kLoneEvents * catalogue.scale));
  for (int n = 0; n < noiseEvents; ++n) {
    const std::int64_t at =
        Nanoseconds(noon, 0) + static_cast<std::int64_t>(random.Below(
                                   static_cast<std::uint64_t>(kSecondsPerDay) * 1000000000ull));
    events.push_back(MakeEvent(random, kTypeSelf, "noise", random.Chance(0.5), at));
  }
  for (int n = 0; n < loneEvents; ++n) {
    const std::int64_t at =
        Nanoseconds(noon, 0) + static_cast<std::int64_t>(random.Below(
                                   static_cast<std::uint64_t>(kSecondsPerDay) * 1000000000ull));
    events.push_back(
        MakeEvent(random, kTypeSelf | kTypeScintillator, "noise", random.Chance(0.5), at));
  }
  // Ids follow the order of creation, showers first and then noise, and not the order in the file.
  // They must be set before FileOrder's events are copied below, or the file would hold events
  // without their ids.
  for (size_t i = 0; i < events.size(); ++i) {
    events[i].truth.id = static_cast<int>(i + 1);
    events[i].event.setZirpEventEventId(events[i].truth.id);
  }

  std::vector<ZIRPevent> fileEvents;
  for (const Pending* pending : FileOrder(events)) {
    fileEvents.push_back(pending->event);
  }
  if (!RadioFileIO::WriteRadioFile(day.radioFile, fileEvents)) {
    error = "cannot write the radio file " + day.radioFile;
    return false;
  }
  if (!WriteStationFile(day.stationFile, random)) {
    error = "cannot write the station file " + day.stationFile;
    return false;
  }
  std::ostringstream truth;
  truth << "# radio ID SECOND NANOSECOND TYPE KIND SHOWER SHOWER_SECOND SHOWER_NANOSECOND\n";
  // The truth lists events by id. The field order here is the one that ReadRadioTruth extracts, so
  // the two must change together.
  for (Pending& pending : events) {
    const RadioTruthEvent& t = pending.truth;
    truth << "radio " << t.id << " " << t.second << " " << t.nanosecond << " " << t.type << " "
          << t.kind << " " << t.shower << " " << t.showerSecond << " " << t.showerNanosecond
          << "\n";
    day.events.push_back(t);
  }
  return WriteTruthFile(day.truthFile, truth.str(), error);
}

namespace {

// Fills the map by event id; a repeated id replaces the earlier entry. Blank lines and comments
// are skipped, and the first malformed line ends the read with its line number in the error.
bool ReadRadioTruth(const std::string& path, std::map<int, RadioTruthEvent>& events,
                    std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read the radio truth file " + path;
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream in{std::string(line)};
    std::string tag;
    RadioTruthEvent t;
    if (!(in >> tag >> t.id >> t.second >> t.nanosecond >> t.type >> t.kind >> t.shower >>
          t.showerSecond >> t.showerNanosecond) ||
        tag != "radio") {
      error = path + ":" + std::to_string(reader.LineNumber()) + ": not a radio truth line";
      return false;
    }
    events[t.id] = t;
  }
  return true;
}

// The combined event's time: its SD time, else its first eye's T3 time (GPS).
std::int64_t CombinedTimeNs(const ObrixEvent& event) {
  // Without an SD part the first eye is used unchecked, so the caller must have ruled out events
  // that have neither.
  if (event.HasSd()) {
    return Nanoseconds(event.Sd().fTrigger.fSecond,
                       static_cast<std::int64_t>(event.Sd().fTrigger.fMicroSecond) * 1000);
  }
  const FdRoot::TTimeStamp t3 = event.Eyes().front().GetEventHeader()->GetT3TimeStamp();
  return Nanoseconds(FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<UInt_t>(t3.GetSec())),
                     t3.GetNanoSec());
}

} // namespace

// Counts how many merged events carry the radio event of their own shower. Events lacking either
// the radio part or both partners are passed over, and the score is reset before anything is read.
bool ScoreRadioMerge(const std::string& truthPath, const std::string& mergedFile, RadioScore& score,
                     std::string& error) {
  score = RadioScore();
  std::map<int, RadioTruthEvent> truth;
  if (!ReadRadioTruth(truthPath, truth, error)) {
    return false;
  }
  for (const auto& entry : truth) {
    const std::string& kind = entry.second.kind;
    // The sd and fd events are the ones a correct merge should attach. Pairs are counted apart,
    // since their shower is already represented by its sd event.
    score.truthCoincident += (kind == "sd" || kind == "fd") ? 1 : 0;
    score.truthPairs += kind == "pair" ? 1 : 0;
  }
  ObrixFile in(mergedFile.c_str());
  if (!in.IsOpen()) {
    error = "cannot read the merged file " + mergedFile;
    return false;
  }
  ObrixEvent event;
  while (in.ReadNext(event) == 0) {
    if (!event.HasRd() || (!event.HasSd() && event.Eyes().empty())) {
      continue;
    }
    const auto found = truth.find(event.Rd().getZirpEventEventId());
    const bool ofShower = found != truth.end() && found->second.shower >= 0;
    // The event is taken as the same shower when the times differ by less than 1 ms. An unknown id
    // or a noise event fails before the truth entry is used, which keeps the end iterator from
    // being dereferenced.
    const bool sameShower =
        ofShower && std::llabs(CombinedTimeNs(event) -
                               Nanoseconds(found->second.showerSecond,
                                           found->second.showerNanosecond)) < kScoreToleranceNs;
    // Noise, an unknown id, another shower or the pair event all count as wrong; only an sd or fd
    // event of the matching shower counts as found.
    ++(sameShower && found->second.kind != "pair" ? score.found : score.wrong);
  }
  score.missed = score.truthCoincident - score.found;
  return true;
}

} // namespace ZaDavud::Simulation
