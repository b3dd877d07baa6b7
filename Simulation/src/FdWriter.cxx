/*
 * Turns a day's catalogue of simulated showers and laser shots into eye event files, and scores
 * laser tags against the same catalogue. WriteFdFiles groups the triggers by eye, splits them into
 * two runs, plans mirrors and delivery from a hash and lets MakeEvent fill the events. One event
 * list goes to both a raw and a filtered path, while the truth text is collected alongside and
 * written last. No random stream is involved: what varies follows from the seed and the trigger,
 * so a repeat gives the same events. ScoreLaserTags stands apart and needs only the catalogue and
 * the tags.
 */
#include "Simulation/FdWriter.h"

#include "Simulation/GroundTruth.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "SdStore/EyeNumbers.h"
#include "Storage/StorageLayout.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace ZaDavud::Simulation {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
// Runs of a night end and start at 03:30:00 UTC.
constexpr std::uint32_t kRunSplitSeconds = 3 * 3600 + 1800;
constexpr Int_t kShowerEventType = 1;
constexpr Int_t kLaserEventType = 4;
constexpr unsigned int kLaserMirror = 4;
// The laser mirror's time lies within +-4 us of the shot.
constexpr Int_t kLaserJitterNs = 4000;
constexpr unsigned int kPixelsPerMirror = 8;
constexpr unsigned int kSamplesPerTrace = 16;
// One shower trigger in kDeliveryOneIn is delivered twice, one in pieces.
constexpr std::uint64_t kDeliveryOneIn = 40;

enum class Kind { Shower, Laser };
enum class Delivery { Whole, Twice, Piece };

const char* KindName(Kind kind) {
  return kind == Kind::Shower ? "shower" : "laser";
}
const char* DeliveryName(Delivery delivery) {
  switch (delivery) {
  case Delivery::Twice:
    return "twice";
  case Delivery::Piece:
    return "piece";
  default:
    return "whole";
  }
}

// An eye trigger of the production day with what it came from.
struct Trigger {
  EyeTrigger eye;
  Kind kind;
  // Position in catalogue.showers or catalogue.laserShots, as kind tells. It is printed in the
  // truth lines, so those vectors must keep their order.
  size_t source;
};

// One event to write: the trigger, its mirrors and how it is delivered.
struct EventPlan {
  Trigger trigger;
  // The full mirror list; a delivery in pieces hands MakeEvent only a part of it.
  std::vector<unsigned int> mirrors;
  Delivery delivery;
  // Counts triggers within a run, so the two copies or pieces of one trigger share the number.
  UInt_t eventNo;
  // Computed for showers as well, but MakeEvent applies it to laser events only.
  Int_t laserJitterNs;
};

// Depends on the seed and the trigger alone, so adding or dropping another trigger leaves this
// one's mirrors and delivery as they were. The fields are shifted apart before mixing: second
// 1000, eye 3, t3 5 give 1048576000 + 49152 + 5.
std::uint64_t TriggerHash(const DayCatalogue& catalogue, const EyeTrigger& trigger) {
  return MixSeed(MixSeed(catalogue.seed, 0xFDu),
                 (static_cast<std::uint64_t>(trigger.second) << 20) ^ (trigger.eye << 14) ^
                     trigger.t3);
}

// Picks one to three neighbouring mirrors. The first is limited by 7 - count, so the last never
// passes 6. A hash of 0x080200 gives count 1 + 2050 % 3 = 2 and first 1 + 8 % 5 = 4, hence mirrors
// 4 and 5.
std::vector<unsigned int> ShowerMirrors(std::uint64_t hash) {
  const unsigned int count = 1 + static_cast<unsigned int>((hash >> 8) % 3);
  const unsigned int first = 1 + static_cast<unsigned int>((hash >> 16) % (7 - count));
  std::vector<unsigned int> mirrors;
  for (unsigned int i = 0; i < count; ++i) {
    mirrors.push_back(first + i);
  }
  return mirrors;
}

// The eye triggers of the production day [noon, next noon), by eye, in time order.
std::map<unsigned int, std::vector<Trigger>> TriggersOfTheDay(const DayCatalogue& catalogue) {
  const std::uint32_t noon =
      date2gps(catalogue.date.year, catalogue.date.month, catalogue.date.day, 12, 0, 0);
  const auto inDay = [&](const EyeTrigger& t) {
    // Half-open, so a trigger exactly at the next noon belongs to the following production day and
    // is not written twice.
    return t.second >= noon && t.second < noon + kSecondsPerDay;
  };
  std::map<unsigned int, std::vector<Trigger>> byEye;
  for (size_t i = 0; i < catalogue.showers.size(); ++i) {
    for (const EyeTrigger& eye : catalogue.showers[i].eyes) {
      if (inDay(eye)) {
        byEye[eye.eye].push_back({eye, Kind::Shower, i});
      }
    }
  }
  for (size_t i = 0; i < catalogue.laserShots.size(); ++i) {
    if (inDay(catalogue.laserShots[i].trigger)) {
      byEye[catalogue.laserShots[i].trigger.eye].push_back(
          {catalogue.laserShots[i].trigger, Kind::Laser, i});
    }
  }
  for (auto& [eye, triggers] : byEye) {
    // Showers were added before laser shots, so the lists need sorting here; event numbers are
    // later given out in this order.
    std::sort(triggers.begin(), triggers.end(), [](const Trigger& a, const Trigger& b) {
      return std::tie(a.eye.second, a.eye.nanosecond) < std::tie(b.eye.second, b.eye.nanosecond);
    });
  }
  return byEye;
}

// The catalogue counts GPS seconds, the event headers take Unix seconds.
Int_t UnixSecond(std::uint32_t gps) {
  return static_cast<Int_t>(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps));
}

// Fills one event for the mirrors passed in, which may be fewer than plan.mirrors. Times, run and
// event number come from the plan, so two pieces of a trigger differ only in their mirror data and
// totals.
TEyeEvent MakeEvent(const EventPlan& plan, UInt_t run, const std::vector<unsigned int>& mirrors) {
  const EyeTrigger& t = plan.trigger.eye;
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(static_cast<UChar_t>(t.eye));
  header.SetRunNo(run);
  header.SetEventNo(plan.eventNo);
  header.SetEventType(plan.trigger.kind == Kind::Shower ? kShowerEventType : kLaserEventType);
  header.SetT3Number(static_cast<UShort_t>(t.t3));
  const FdRoot::TTimeStamp time(UnixSecond(t.second), static_cast<Int_t>(t.nanosecond));
  header.SetTimeStamp(time);
  header.SetT3TimeStamp(time);
  header.SetTimeCorrectionParameters(0.0f, 0.0f);
  const bool laser = plan.trigger.kind == Kind::Laser;
  for (unsigned int m : mirrors) {
    header.SetMirrorDataPresent(m, true);
    // A shower's mirrors trigger a little after the eye; the laser's on the shot
    // within a few microseconds.
    const Int_t delay = laser ? plan.laserJitterNs : static_cast<Int_t>(150 * m);
    // For showers the delay grows with the mirror number, from 150 ns at mirror 1 to 900 ns at
    // mirror 6.
    header.SetRawMirrorTimeStamp(m, FdRoot::TTimeStamp(time.GetSec(), time.GetNanoSec() + delay));
    header.SetTriggerSource(m, laser ? 2 : 1);
    // In units of 100 ns: 123456789 ns becomes 1234567.
    header.SetTriggerTimeStamp(m, t.nanosecond / 100);
    for (unsigned int p = 0; p < kPixelsPerMirror; ++p) {
      // Pixel numbers start at 1, hence the 1 added after the modulo.
      const unsigned int pixelNumber = 1 + (t.t3 * 13 + m * 29 + p * 23) % FdUtil::Fd::kNPixels;
      const FdUtil::Fd pixel(t.eye, m, pixelNumber);
      // A pixel the list refuses gets no pixel data and no trace either, which keeps the three
      // containers in step.
      if (!event.GetPixelList()->AddPixel(pixel)) {
        continue;
      }
      event.GetPixelData()->GetPixelData(m)->AddPixel(pixelNumber, 20.0f + static_cast<float>(p),
                                                      100.0f + 3.0f * static_cast<float>(p));
      TFADCRecord trace;
      trace.fStartBin = static_cast<UShort_t>(90 + p);
      for (unsigned int s = 0; s < kSamplesPerTrace; ++s) {
        // Sample values stay within 30 to 79.
        trace.fSamples.push_back(static_cast<UShort_t>(30 + (s * 7 + pixelNumber) % 50));
      }
      event.GetFADCData()->SetFADCData(pixel, trace);
    }
  }
  // Taken from the pixel list after the loop, so refused pixels do not count.
  event.GetTotals()->fCount = static_cast<Int_t>(event.GetPixelList()->GetNumPixels());
  event.GetTotals()->fTotal = 20.5f * static_cast<Float_t>(event.GetTotals()->fCount);
  return event;
}

// Mirror numbers here run from 1 to 6, so the digits need no separator: mirrors 3, 4 and 5 read as
// 345.
std::string MirrorDigits(const std::vector<unsigned int>& mirrors) {
  std::string digits;
  for (unsigned int m : mirrors) {
    digits += std::to_string(m);
  }
  return digits;
}

std::string RawDayDirectory(const ZaDavud::StorageLayout& layout, const CalendarDay& date,
                            unsigned int eye) {
  const std::string source = std::string("FD-") + SdEye::SiteName(eye);
  return layout.FdRawDayDirectory(date, source, false);
}
std::string FilteredDayDirectory(const ZaDavud::StorageLayout& layout, const CalendarDay& date) {
  return layout.FdFilteredDayDirectory(date, false);
}

// Replaces a file already at the path. On failure the error text is set and the caller gets false.
bool WriteEventFile(const std::string& path, const std::vector<TEyeEvent>& events,
                    std::string& error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + path + ": " + ec.message();
    return false;
  }
  TEyeEventFile file(path.c_str(), "RECREATE");
  for (const TEyeEvent& event : events) {
    if (!file.WriteEvent(&event)) {
      error = "cannot write " + path;
      return false;
    }
  }
  // Closing can fail too, so the file counts as written only after this check.
  if (!file.Close()) {
    error = "cannot complete " + path;
    return false;
  }
  return true;
}

} // namespace

std::string FdTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return (fs::path(TruthDirectory(outputDirectory, date)) / "fd_events.txt").string();
}

bool WriteFdFiles(const DayCatalogue& catalogue, const std::string& outputDirectory,
                  FdWriteSummary& summary, std::string& error,
                  const ZaDavud::StorageLayout& layout) {
  summary = FdWriteSummary();
  const CalendarDay& date = catalogue.date;
  // The split lies after midnight, hence on the day following catalogue.date. Run index 0 covers
  // noon to 03:30, index 1 the rest up to noon.
  const std::uint32_t split = MidnightGps(NextDay(date)) + kRunSplitSeconds;
  std::ostringstream truth;
  truth << "# eye-event files of the production day and their events\n"
        << "date " << FormatDay(date) << "\n";
  std::ostringstream eventLines;
  // The raw list visits the sources in byte order of their names ("FD-Arvel" <
  // "FD-Bruxen" < ... < "FD-Vorn"), which is eye order, so file indices follow.
  int fileIndex = 0;
  for (const auto& [eye, triggers] : TriggersOfTheDay(catalogue)) {
    for (unsigned int runIndex = 0; runIndex < 2; ++runIndex) {
      // Twice the day plus the index is at most 63, so runs of different eyes cannot collide: eye
      // 3 on day 15 has runs 3030 and 3031. The month is not part of the number.
      const UInt_t run = 1000 * eye + 2 * static_cast<UInt_t>(date.day) + runIndex;
      std::vector<TEyeEvent> events;
      // Held back until the run's files are written; a run without events adds no lines.
      std::ostringstream lines;
      UInt_t eventNo = 0;
      for (const Trigger& trigger : triggers) {
        // Passes over triggers of the other run before eventNo is raised, so numbers have no gaps
        // within a run.
        if ((trigger.eye.second >= split) != (runIndex == 1)) {
          continue;
        }
        const std::uint64_t hash = TriggerHash(catalogue, trigger.eye);
        // Maps the hash onto -4000 to 4000 ns, both ends included: 10000 % 8001 = 1999 gives
        // -2001.
        const Int_t jitter = static_cast<Int_t>(hash % (2 * kLaserJitterNs + 1)) - kLaserJitterNs;
        EventPlan plan{trigger, {kLaserMirror}, Delivery::Whole, ++eventNo, jitter};
        if (trigger.kind == Kind::Shower) {
          plan.mirrors = ShowerMirrors(hash);
          ++summary.showerEvents;
          if (hash % kDeliveryOneIn == 0) {
            plan.delivery = Delivery::Twice;
          } else if (hash % kDeliveryOneIn == 1 && plan.mirrors.size() > 1) {
            plan.delivery = Delivery::Piece;
          }
        } else {
          ++summary.laserEvents;
        }
        std::vector<std::vector<unsigned int>> written;
        switch (plan.delivery) {
        case Delivery::Whole:
          written = {plan.mirrors};
          break;
        case Delivery::Twice:
          written = {plan.mirrors, plan.mirrors};
          ++summary.twice;
          break;
        case Delivery::Piece:
          // The first mirror goes into one event and the remaining ones into a second.
          written = {{plan.mirrors.front()},
                     std::vector<unsigned int>(plan.mirrors.begin() + 1, plan.mirrors.end())};
          ++summary.pieces;
          break;
        }
        for (size_t copy = 0; copy < written.size(); ++copy) {
          events.push_back(MakeEvent(plan, run, written[copy]));
          // The first copy of a double delivery is listed as whole and only the repeat as twice.
          // Pieces are both listed as piece.
          const Delivery shown =
              plan.delivery == Delivery::Twice && copy == 0 ? Delivery::Whole : plan.delivery;
          // events.size() is read after the push, so it is the event's position in the file
          // counted from 1. It runs ahead of eventNo once a trigger has produced two events.
          lines << "event " << fileIndex << " " << events.size() << " " << eye << " " << run << " "
                << plan.eventNo << " " << trigger.eye.t3 << " " << trigger.eye.second << " "
                << trigger.eye.nanosecond << " " << KindName(trigger.kind) << " " << trigger.source
                << " " << DeliveryName(shown) << " " << MirrorDigits(written[copy]) << "\n";
        }
      }
      if (events.empty()) {
        // Leaves fileIndex unchanged, so indices in the truth count written files only.
        continue;
      }
      const std::string name =
          std::string(SdEye::SiteName(eye)) + "_run" + std::to_string(run) + ".root";
      const std::string rawPath = RawDayDirectory(layout, date, eye) + name;
      const std::string filteredPath = FilteredDayDirectory(layout, date) + name;
      if (!WriteEventFile(rawPath, events, error) || !WriteEventFile(filteredPath, events, error)) {
        return false;
      }
      summary.rawFiles.push_back({rawPath, eye, run, events.size()});
      summary.filteredFiles.push_back(filteredPath);
      truth << "file " << fileIndex << " " << rawPath << "\n";
      eventLines << lines.str();
      ++fileIndex;
    }
  }
  summary.truthPath = FdTruthPath(outputDirectory, date);
  // The file lines come first, then the event lines that refer to them by index. An earlier
  // failure returns before this point, so no truth is written for an incomplete set.
  return WriteTruthFile(summary.truthPath, truth.str() + eventLines.str(), error);
}

// Compares shots and tags as sets of eye, second and nanosecond, so a tag must match to the
// nanosecond and repeated tags count once.
LaserTagScore ScoreLaserTags(const DayCatalogue& truth, const std::vector<FdTag>& tags) {
  const std::uint32_t noon = date2gps(truth.date.year, truth.date.month, truth.date.day, 12, 0, 0);
  std::set<std::tuple<unsigned int, std::uint32_t, std::uint32_t>> shots;
  for (const LaserShot& shot : truth.laserShots) {
    const EyeTrigger& t = shot.trigger;
    if (t.second >= noon && t.second < noon + kSecondsPerDay) {
      shots.insert({t.eye, t.second, t.nanosecond});
    }
  }
  std::set<std::tuple<unsigned int, std::uint32_t, std::uint32_t>> tagged;
  for (const FdTag& tag : tags) {
    // Tags are not limited to the production day; one outside it ends up in wrong.
    tagged.insert({tag.eye, tag.second, tag.nanosecond});
  }
  LaserTagScore score;
  score.trueShots = shots.size();
  for (const auto& shot : shots) {
    score.found += tagged.count(shot);
  }
  // Since found counts the common elements of both sets, neither subtraction can go below zero.
  // With 10 shots, 12 tags and 9 in common, 1 is missed and 3 are wrong.
  score.missed = score.trueShots - score.found;
  score.wrong = tagged.size() - score.found;
  return score;
}

} // namespace ZaDavud::Simulation
