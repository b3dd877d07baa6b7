/*
 * Writes the simulated day's station and shower truth as line-based text and reads it back into a
 * DayCatalogue. The first token of a line selects its parser, and lists carry their length in
 * front, so the writers and parsers here must change together. Readers collect into local objects
 * and hand them over only when the whole file has been accepted. The station truth has to be read
 * first: it replaces the whole catalogue and supplies the date that ReadShowerTruth checks
 * against. Both writers end in WriteTruthFile, which puts the finished text in place through a
 * temporary file.
 */
#include "Simulation/GroundTruth.h"

#include "ProductIO/ProductFile.h"
#include "ProductIO/TextReader.h"
#include "Storage/StorageLayout.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace ZaDavud::Simulation {

namespace fs = std::filesystem;
using ProductIO::NextToken;

std::string TruthDirectory(const std::string& outputDirectory, const CalendarDay& date) {
  return ZaDavud::StorageLayout::TruthDirectory(outputDirectory, date);
}

std::string StationTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return ZaDavud::StorageLayout::StationTruthFile(outputDirectory, date);
}

// Sets path before writing, so the caller knows the intended file even on failure.
bool WriteStationTruth(const DayCatalogue& catalogue, const std::string& outputDirectory,
                       std::string& path, std::string& error) {
  path = StationTruthPath(outputDirectory, catalogue.date);
  std::ostringstream text;
  text << "# zadavud simulate: ground truth of the station alive periods\n"
          "# station ID BEHAVIOUR N then N half-open periods [START, END) in GPS s\n"
       << "date " << FormatDay(catalogue.date) << "\nseed " << catalogue.seed << "\nwindow "
       << catalogue.windowBegin << ' ' << catalogue.midnight << ' ' << catalogue.windowEnd << '\n';
  for (const StationActivity& station : catalogue.stations) {
    text << "station " << station.id << ' ' << BehaviourName(station.behaviour) << ' '
         << station.periods.size();
    for (const AlivePeriod& period : station.periods) {
      text << ' ' << period.start << ' ' << period.end;
    }
    text << '\n';
  }
  return WriteTruthFile(path, text.str(), error);
}

namespace {

// Parses what follows the station keyword. The tests run left to right and NextToken consumes its
// token, so their order is the column order. On failure the station may be partly filled.
bool ParseStation(std::string_view rest, StationActivity& station) {
  long id = 0;
  unsigned long count = 0;
  // Ids are valid from 0 to kArraySize - 1.
  if (!ProductIO::ParseLong(NextToken(rest), id) || id < 0 || id >= kArraySize ||
      !ParseBehaviour(NextToken(rest), station.behaviour) ||
      !ProductIO::ParseUnsignedLong(NextToken(rest), count)) {
    return false;
  }
  station.id = static_cast<int>(id);
  for (unsigned long i = 0; i < count; ++i) {
    AlivePeriod period;
    if (!ProductIO::ParseUnsigned32(NextToken(rest), period.start) ||
        !ProductIO::ParseUnsigned32(NextToken(rest), period.end)) {
      return false;
    }
    station.periods.push_back(period);
  }
  // A token left over means that the count and the list disagree, so the line is rejected. With
  // count 2, four numbers must follow and nothing else.
  return NextToken(rest).empty();
}

} // namespace

// Demands a date and a window line, while seed and station lines may be absent. The catalogue
// stays untouched on failure.
bool ReadStationTruth(const std::string& path, DayCatalogue& catalogue, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot open the truth file " + path;
    return false;
  }
  DayCatalogue read;
  bool haveDate = false;
  bool haveWindow = false;
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view key = NextToken(rest);
    bool ok = true;
    // The empty test must come first, since front() may not be called on an empty view.
    if (key.empty() || key.front() == '#') {
      continue;
    }
    if (key == "date") {
      // Sets both flags at once; a bad date ends the read through ok.
      ok = haveDate = ParseDay(NextToken(rest), read.date);
    } else if (key == "seed") {
      unsigned long long seed = 0;
      // strtoull needs a terminated string, which a view into the line does not promise, hence the
      // copy.
      const std::string token(NextToken(rest));
      char* end = nullptr;
      seed = std::strtoull(token.c_str(), &end, 10);
      // Accepts the token only if the number reaches its very end, so 12x is refused.
      ok = !token.empty() && end && *end == '\0';
      read.seed = seed;
    } else if (key == "window") {
      // The three times stand in the order in which WriteStationTruth prints them: begin,
      // midnight, end.
      ok = haveWindow = ProductIO::ParseUnsigned32(NextToken(rest), read.windowBegin) &&
                        ProductIO::ParseUnsigned32(NextToken(rest), read.midnight) &&
                        ProductIO::ParseUnsigned32(NextToken(rest), read.windowEnd);
    } else if (key == "station") {
      StationActivity station;
      // Ids must rise strictly from line to line, which also rules out a station listed twice.
      ok = ParseStation(rest, station) &&
           (read.stations.empty() || read.stations.back().id < station.id);
      // Added even when the line is bad; that does no harm, as the local catalogue is then
      // dropped.
      read.stations.push_back(std::move(station));
    } else {
      ok = false;
    }
    if (!ok) {
      error =
          "malformed line " + std::to_string(reader.LineNumber()) + " in the truth file " + path;
      return false;
    }
  }
  if (!haveDate || !haveWindow) {
    error = "the truth file " + path + " has no date or window line";
    return false;
  }
  // Replaces the whole catalogue, so showers and laser shots it held before are gone.
  catalogue = std::move(read);
  return true;
}

// Shared by the truth writers of the simulation. The text goes to the temporary path first and
// reaches its final name only in Commit, so a failed write does not leave a half-written file
// under that name.
bool WriteTruthFile(const std::string& path, const std::string& text, std::string& error) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + path + ": " + ec.message();
    return false;
  }
  ProductIO::ProductFile file(path);
  std::FILE* out = std::fopen(file.TemporaryPath().c_str(), "w");
  if (!out) {
    error = "cannot create " + file.TemporaryPath();
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fclose stands first so that the file is closed even after a short write. Its result matters
  // because buffered text may reach the disk only then.
  if (std::fclose(out) != 0 || !written) {
    error = "cannot write " + file.TemporaryPath();
    return false;
  }
  if (!file.Commit()) {
    error = "cannot rename the truth file into place at " + path;
    return false;
  }
  return true;
}

std::string ShowerTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return ZaDavud::StorageLayout::ShowerTruthFile(outputDirectory, date);
}

namespace {

// Starts with a blank, so it can follow a count or a keyword directly. ParseEyeTrigger expects the
// same four fields.
void AppendEyeTrigger(std::string& text, const EyeTrigger& trigger) {
  text += " " + std::to_string(trigger.eye) + " " + std::to_string(trigger.t3) + " " +
          std::to_string(trigger.second) + " " + std::to_string(trigger.nanosecond);
}

// Takes rest by reference and moves it past four tokens, so that ParseShower can call it
// repeatedly along one line.
bool ParseEyeTrigger(std::string_view& rest, EyeTrigger& trigger) {
  std::uint32_t eye = 0;
  std::uint32_t t3 = 0;
  if (!ProductIO::ParseUnsigned32(NextToken(rest), eye) ||
      !ProductIO::ParseUnsigned32(NextToken(rest), t3) ||
      !ProductIO::ParseUnsigned32(NextToken(rest), trigger.second) ||
      !ProductIO::ParseUnsigned32(NextToken(rest), trigger.nanosecond) || eye < kFirstEye ||
      eye > kLastEye) {
    return false;
  }
  trigger.eye = eye;
  trigger.t3 = t3;
  return true;
}

// Reads two counted lists from one line. "100 5000 2 17 18 0" is a shower at second 100 with
// stations 17 and 18 and no eye.
bool ParseShower(std::string_view rest, AirShower& shower) {
  unsigned long stations = 0;
  unsigned long eyes = 0;
  // The count is limited before the loop uses it.
  if (!ProductIO::ParseUnsigned32(NextToken(rest), shower.second) ||
      !ProductIO::ParseUnsigned32(NextToken(rest), shower.nanosecond) ||
      !ProductIO::ParseUnsignedLong(NextToken(rest), stations) || stations > kArraySize) {
    return false;
  }
  for (unsigned long i = 0; i < stations; ++i) {
    long id = 0;
    if (!ProductIO::ParseLong(NextToken(rest), id) || id < 0 || id >= kArraySize) {
      return false;
    }
    shower.stations.push_back(static_cast<int>(id));
  }
  if (!ProductIO::ParseUnsignedLong(NextToken(rest), eyes) || eyes > kLastEye) {
    return false;
  }
  for (unsigned long i = 0; i < eyes; ++i) {
    EyeTrigger trigger;
    if (!ParseEyeTrigger(rest, trigger)) {
      return false;
    }
    shower.eyes.push_back(trigger);
  }
  // Extra tokens after the last eye trigger make the line invalid.
  return NextToken(rest).empty();
}

} // namespace

bool WriteShowerTruth(const DayCatalogue& catalogue, const std::string& outputDirectory,
                      std::string& path, std::string& error) {
  path = ShowerTruthPath(outputDirectory, catalogue.date);
  std::string text = "# zadavud simulate: ground truth of the air showers and laser shots\n"
                     "# shower SECOND NANO K STATIONS... M (EYE T3 SECOND NANO)...\n"
                     "# laser EYE T3 SECOND NANO\n";
  text += "date " + FormatDay(catalogue.date) + "\nseed " + std::to_string(catalogue.seed) + "\n";
  for (const AirShower& shower : catalogue.showers) {
    text += "shower " + std::to_string(shower.second) + " " + std::to_string(shower.nanosecond) +
            " " + std::to_string(shower.stations.size());
    for (int id : shower.stations) {
      text += " " + std::to_string(id);
    }
    text += " " + std::to_string(shower.eyes.size());
    for (const EyeTrigger& trigger : shower.eyes) {
      AppendEyeTrigger(text, trigger);
    }
    text += "\n";
  }
  for (const LaserShot& shot : catalogue.laserShots) {
    text += "laser";
    AppendEyeTrigger(text, shot.trigger);
    text += "\n";
  }
  return WriteTruthFile(path, text, error);
}

// Adds showers and laser shots to a catalogue whose date is already set. Lines are kept in file
// order, which other code relies on: the event truth refers to showers by position, and the MD
// simulation searches them by time.
bool ReadShowerTruth(const std::string& path, DayCatalogue& catalogue, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot open the truth file " + path;
    return false;
  }
  std::vector<AirShower> showers;
  std::vector<LaserShot> laserShots;
  bool haveDate = false;
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view key = NextToken(rest);
    bool ok = true;
    // The seed is passed over here, so the one in the catalogue stays.
    if (key.empty() || key.front() == '#' || key == "seed") {
      continue;
    }
    if (key == "date") {
      CalendarDay date;
      // A valid date of another day also fails, and is reported as a malformed line.
      ok = haveDate = ParseDay(NextToken(rest), date) && date == catalogue.date;
    } else if (key == "shower") {
      AirShower shower;
      ok = ParseShower(rest, shower);
      showers.push_back(std::move(shower));
    } else if (key == "laser") {
      LaserShot shot;
      ok = ParseEyeTrigger(rest, shot.trigger) && NextToken(rest).empty();
      laserShots.push_back(shot);
    } else {
      ok = false;
    }
    if (!ok) {
      error =
          "malformed line " + std::to_string(reader.LineNumber()) + " in the truth file " + path;
      return false;
    }
  }
  if (!haveDate) {
    error = "the truth file " + path + " has no date line of " + FormatDay(catalogue.date);
    return false;
  }
  // Reached only after the last line was accepted, so both lists change together or not at all.
  catalogue.showers = std::move(showers);
  catalogue.laserShots = std::move(laserShots);
  return true;
}

} // namespace ZaDavud::Simulation
