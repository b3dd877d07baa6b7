/*
 * Attaches one day's side data to SD events: whether each tank was alive, which PMTs were bad or
 * raining, and weather-station values. WriteExtraDataSdFile drives it: it checks the input, builds
 * an SdExtraData for the file's day, runs the Load methods, then copies the events one by one
 * through AddToEvent into a temporary product. The Load methods must come before AddToEvent, which
 * works from the lists, arrays and trees they leave in the object. A missing input just leaves
 * data out, while one that exists but cannot be read raises a shared failure count, and a count
 * above zero stops the product. The text parsers in the detail namespace take lines from a
 * TextLines, so they do not depend on a file.
 */
#include "ZaDavud/SdExtraData.h"

#include "DateUtils/DateUtils.h"
#include "DateUtils/SdmName.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "ProductIO/TextReader.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavud/ZaDavud.h"
#include "ZaDavud/detail/ExtraDataText.h"
#include "detail/ExtraDayInputs.h"

#include <TClass.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using ProductIO::LineReader;
using ProductIO::NextToken;

namespace {

// Station ids double as entry numbers of the tank-life trees, so the upper limit also caps how
// many entries HoldTankLife keeps in memory: 1999 + 1 = 2000.
constexpr long kFirstStation = 0;
constexpr long kLastStation = 1999;
// Written to an event's weather fields when there is no value to give, so that a reader can tell
// it from a measured zero.
constexpr float kMissing = -999.0f;

bool IsStationId(long id) {
  return id >= kFirstStation && id <= kLastStation;
}

// ---------------------------------------------------------------------------------
// Text input helpers

using ZaDavud::detail::TextLines;
using ZaDavud::detail::WeatherSample;
using FileDate = ZaDavud::detail::WeatherFileDate;

// The lines of a file through its LineReader.
class FileLines final : public TextLines {
public:
  explicit FileLines(LineReader& reader) : fReader(reader) {}
  bool Next(std::string_view& line) override { return fReader.Next(line); }
  long LineNumber() const override { return fReader.LineNumber(); }

private:
  LineReader& fReader;
};

// White-space separated tokens of a text input, across its lines.  A token stays
// valid only until the next call.
class TokenStream {
public:
  explicit TokenStream(TextLines& lines) : fLines(lines) {}

  // Blank lines need no special case: they yield an empty token and the loop fetches the next
  // line. False means the lines have run out.
  bool Next(std::string_view& token) {
    for (;;) {
      token = NextToken(fRest);
      if (!token.empty()) {
        return true;
      }
      if (!fLines.Next(fRest)) {
        return false;
      }
    }
  }

private:
  TextLines& fLines;
  std::string_view fRest;
};

// `length` characters of `text` from `start` (fewer at the end); empty when `text`
// does not reach `start`.
std::string_view Field(std::string_view text, size_t start, size_t length) {
  return start < text.size() ? text.substr(start, length) : std::string_view();
}

// Calls `read` with `text` as a C string (the C library's number readers need one).
template <typename Read> bool WithCString(std::string_view text, Read&& read) {
  char small[64];
  if (text.size() < sizeof small) {
    if (!text.empty()) { // an empty view may hold no pointer at all
      std::memcpy(small, text.data(), text.size());
    }
    small[text.size()] = '\0';
    return read(static_cast<const char*>(small));
  }
  const std::string copy(text);
  return read(copy.c_str());
}

// The integer at the start of `text`, as the C library reads it (an optional sign,
// decimal digits, anything after them ignored); false when there is none or it
// does not fit an int.
bool LeadingInt(std::string_view text, int& value) {
  return WithCString(text, [&value](const char* c) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    // Base 10 is fixed so that zero-padded fields read as decimal: "08" gives 8 and "012" gives
    // 12, not an octal value.
    const long parsed = std::strtol(c, &end, 10);
    // `end == c` means no digits were found. The explicit int limits matter where long is 64 bits
    // wide, since 3000000000 then raises no ERANGE. On failure `value` keeps what it had.
    if (end == c || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
      return false;
    }
    value = static_cast<int>(parsed);
    return true;
  });
}

// The decimal number at the start of `text`, as the C library reads it (sign,
// exponent, NaN and infinities included, anything after the number ignored), in
// single precision.
bool LeadingFloat(std::string_view text, float& value) {
  return WithCString(text, [&value](const char* c) {
    char* end = nullptr;
    // No range test follows, so NaN and infinity count as successful reads. Callers that must keep
    // them out do so in how they write their comparisons.
    const double parsed = std::strtod(c, &end);
    if (end == c) {
      return false;
    }
    value = static_cast<float>(parsed);
    return true;
  });
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// ---------------------------------------------------------------------------------
// Weather files

enum class WeatherFormat { DailyBlank, Logger };

// The prefix becomes part of the file name, and the format picks the parser in ReadStationFiles.
struct WeatherStation {
  const char* prefix;
  WeatherFormat format;
};

// The position in this table is the station index used throughout: in the sample arrays, the
// means, weatherValid and the event's weather fields. Reordering the rows would change which
// station those slots belong to.
constexpr WeatherStation kWeatherStationFiles[SdExtraData::kWeatherStations] = {
    {"wclf", WeatherFormat::DailyBlank}, {"warv", WeatherFormat::DailyBlank},
    {"wcd", WeatherFormat::Logger},      {"wdv", WeatherFormat::Logger},
    {"wbrx", WeatherFormat::DailyBlank}, {"wbls", WeatherFormat::Logger}};
// These two indexes must stay in step with the rows "wclf" and "warv" above, because
// ReadStationFiles uses them to pick the older layouts.
constexpr int kClf = 0;
constexpr int kArv = 1;

// Last GPS second of a file date (taken at its noon) with hourly "warv" files, and
// with the yearless "wclf" layout.
constexpr unsigned int kLastHourlyArv = 853286399;
constexpr unsigned int kLastYearlessClf = 854236799;

constexpr int kHoursPerDay = 24;
constexpr int kLoggerHeaderLines = 4;

// Samples are kept strictly between 11:45 of the day and 12:15 of the next day.
struct WeatherWindow {
  unsigned int noon;
  // The limits are 900 s before noon and 86400 + 900 = 87300 s after it. The quarter hour on each
  // side gives events close to either noon a sample to interpolate from.
  bool Contains(unsigned int gps) const { return gps > noon - 900 && gps < noon + 87300; }
};

// Appends a station's samples to the object's arrays, up to their capacity.
class SampleSink {
public:
  SampleSink(SdExtraData& data, int station) : fData(data), fStation(station) {}

  void Add(const WeatherSample& sample) {
    // Samples past the capacity are dropped without a message, so the earliest ones are those
    // kept.
    if (fCount >= SdExtraData::kMaxSamples) {
      return;
    }
    // The GPS second is stored in single precision; FillWeather converts the event's second the
    // same way before comparing, so both are rounded alike.
    fData.sampleTime[fStation][fCount] = static_cast<float>(sample.gps);
    fData.sampleV1[fStation][fCount] = sample.v1;
    fData.sampleV2[fStation][fCount] = sample.v2;
    fData.sampleV7[fStation][fCount] = sample.v7;
    ++fCount;
  }
  int Count() const { return fCount; }

private:
  SdExtraData& fData;
  int fStation;
  int fCount = 0;
};

// Gregorian rule: 2008 and 2000 are leap years, 2007 and 1900 are not.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// GPS second of a record dated by year, day of year, hour and minute; false when the
// day of year is not one of the year's days (the date would land in another year).
bool GpsOfDayNumber(int year, int dayOfYear, int hour, int minute, unsigned int& gps) {
  // Day 366 is accepted for 2008 and refused for 2007. On a refusal `gps` is left untouched, so
  // callers must drop the record.
  if (dayOfYear < 1 || dayOfYear > (IsLeapYear(year) ? 366 : 365)) {
    return false;
  }
  int month = 0, dayOfMonth = 0;
  daynumber2date(year, dayOfYear, month, dayOfMonth);
  gps = date2gps(year, month, dayOfMonth, hour, minute, 0);
  return true;
}

// One logger record from its two tokens: `"YYYY-MM-DD` and `hh:mm...,record,v7,v1,v2,...`.
struct LoggerRecord {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  int number = 0;
  float v7 = 0, v1 = 0, v2 = 0;
};

// Given `"2006-05-17` and `13:45:00",812,870.2,11.5,40`, this reads 2006, 5, 17, 13 and 45 by
// position, then 812 as the number, 870.2 as v7, 11.5 as v1 and 40 as v2. The record may be half
// filled when the result is false.
bool ParseLoggerRecord(std::string_view date, std::string_view time, LoggerRecord& record) {
  // Eleven characters are the opening quote and ten of date, five are "hh:mm". The fixed positions
  // used below depend on these lengths.
  if (date.size() < 11 || time.size() < 5) {
    return false;
  }
  if (!LeadingInt(date.substr(1, 4), record.year) || !LeadingInt(date.substr(6, 2), record.month) ||
      !LeadingInt(date.substr(9, 2), record.day) || !LeadingInt(time.substr(0, 2), record.hour) ||
      !LeadingInt(time.substr(3, 2), record.minute)) {
    return false;
  }
  // Whatever stands between the minutes and the first comma, such as seconds or a closing quote,
  // is skipped.
  const size_t comma = time.find(',');
  if (comma == std::string_view::npos) {
    return false;
  }
  std::string_view fields = time.substr(comma + 1);
  // Cuts the next comma-separated field off the front of `fields`. Once the fields run out it
  // returns an empty view, which fails the number reading, so a short record is refused.
  auto nextField = [&fields]() {
    const size_t end = fields.find(',');
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    return field;
  };
  // The && chain runs from left to right, and that order ties each field to its variable: v7 comes
  // before v1 and v2 in the file.
  return LeadingInt(nextField(), record.number) && LeadingFloat(nextField(), record.v7) &&
         LeadingFloat(nextField(), record.v1) && LeadingFloat(nextField(), record.v2);
}

// One record of an hourly "warv" file from its "01" and "09" lines.
bool ParseHourlyPair(std::string_view first, std::string_view second, WeatherSample& sample) {
  std::string_view tokens[15];
  for (int i = 0; i < 8; ++i) {
    tokens[i] = NextToken(first);
  }
  for (int i = 8; i < 15; ++i) {
    tokens[i] = NextToken(second);
  }
  for (const std::string_view& token : tokens) {
    if (token.empty()) {
      return false;
    }
  }
  // The first four tokens are cut with plain substr at offsets up to 5, which would throw on a
  // token shorter than the offset. The value tokens further down go through Field, which accepts
  // short ones.
  if (tokens[0].size() < 7 || tokens[1].size() < 7 || tokens[2].size() < 7 ||
      tokens[3].size() < 7) {
    return false;
  }
  if (tokens[0].substr(3, 4) != "0111") { // "0000" and every other status
    return false;
  }
  int year = 0, dayOfYear = 0, hour = 0, minute = 0;
  if (!LeadingInt(tokens[1].substr(3, 4), year) || !LeadingInt(tokens[2].substr(4, 3), dayOfYear) ||
      !LeadingInt(tokens[3].substr(3, 2), hour) || !LeadingInt(tokens[3].substr(5, 2), minute) ||
      !LeadingFloat(Field(tokens[4], 2, 6), sample.v1) ||
      !LeadingFloat(Field(tokens[5], 3, 5), sample.v2) ||
      !LeadingFloat(Field(tokens[14], 3, 6), sample.v7)) {
    return false;
  }
  // Corrected before the day number is turned into a date. Both years have 365 days, so the same
  // day numbers stay valid.
  if (year == 2002) {
    year = 2006; // the station's clock wrote 2002 for 2006
  }
  return GpsOfDayNumber(year, dayOfYear, hour, minute, sample.gps);
}

DateUtils::CalendarDay DayOf(const FileDate& date) {
  return {date.year, date.month, date.day};
}

std::string WeatherDirectory(const FileDate& date, bool centreStorage) {
  return ZaDavud::StorageLayout::FromEnvironment().WeatherDirectory(DayOf(date), centreStorage);
}

std::string DailyWeatherPath(const std::string& directory, const char* prefix,
                             const FileDate& date) {
  return ZaDavud::StorageLayout::WeatherDailyFileIn(directory, prefix, DayOf(date));
}

std::string HourlyWeatherPath(const std::string& directory, const char* prefix,
                              const FileDate& date, int hour) {
  return ZaDavud::StorageLayout::WeatherHourlyFileIn(directory, prefix, DayOf(date), hour);
}

FileDate DateOfGps(unsigned int gps) {
  FileDate date{};
  int hour = 0, minute = 0, second = 0;
  // GPS2Date takes day, month and year in that order, the reverse of the FileDate fields.
  kNimbeUtil::GPS2Date(gps, date.day, date.month, date.year, hour, minute, second);
  return date;
}

// Why an input that did not open cannot be used; empty when it is simply missing
// (no such file, or a path component that is not a directory).
std::string WhyNotOpened(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Absence is tested before the general error case, since a missing path may also come with an
  // error code and must not be reported as a failure.
  if (status.type() == fs::file_type::not_found ||
      error == std::make_error_code(std::errc::no_such_file_or_directory) ||
      error == std::make_error_code(std::errc::not_a_directory)) {
    return "";
  }
  if (error) {
    return error.message();
  }
  if (status.type() != fs::file_type::regular) {
    return "not a regular file";
  }
  return "it cannot be opened";
}

// The message of an input that exists and cannot be used; empty when it is missing.
std::string UnopenedMessage(const char* what, const std::string& path) {
  const std::string why = WhyNotOpened(path);
  return why.empty() ? why : std::string("cannot read the ") + what + " " + path + ": " + why;
}

std::string ReadErrorMessage(const char* what, const std::string& path, long line) {
  return std::string("cannot read the ") + what + " " + path + ": read error after line " +
         std::to_string(line);
}

// Reads one station's files of the date whose noon is `fileNoon`; the messages of
// inputs that exist and cannot be read whole go to `failures`.
void ReadStationFiles(int station, unsigned int fileNoon, bool centreStorage,
                      const WeatherWindow& window, SampleSink& sink,
                      std::vector<std::string>& failures) {
  const WeatherStation& info = kWeatherStationFiles[station];
  const FileDate date = DateOfGps(fileNoon);
  const std::string directory = WeatherDirectory(date, centreStorage);
  std::vector<WeatherSample> samples;
  auto checkUnopened = [&failures](const std::string& path) {
    const std::string message = UnopenedMessage("weather file", path);
    if (!message.empty()) {
      failures.push_back(message);
    }
  };
  // Closes the work on one file: reports a read error, moves the samples to the sink and empties
  // the vector. Samples read before an error are still passed on, but the recorded failure later
  // stops the product.
  auto finish = [&](LineReader& reader, const std::string& path) {
    if (reader.Failed()) {
      failures.push_back(ReadErrorMessage("weather file", path, reader.LineNumber()));
    }
    for (const WeatherSample& sample : samples) {
      sink.Add(sample);
    }
    // The vector is shared by the hourly files, so without this the samples of hour 0 would be
    // added again with hour 1.
    samples.clear();
  };

  // The older "warv" layout has one file per hour. An hour that is missing is skipped and the
  // others are still read.
  if (station == kArv && fileNoon <= kLastHourlyArv) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      const std::string path = HourlyWeatherPath(directory, info.prefix, date, hour);
      std::cerr << path << std::endl;
      ProductIO::ReadingFile guard(path);
      LineReader reader(path);
      if (!reader.IsOpen()) {
        std::cerr << "file not found " << path << std::endl;
        checkUnopened(path);
        continue;
      }
      FileLines lines(reader);
      ZaDavud::detail::ReadHourlyWeather(lines, window.noon, samples);
      finish(reader, path);
    }
    return;
  }

  const std::string path = DailyWeatherPath(directory, info.prefix, date);
  std::cerr << path << std::endl;
  ProductIO::ReadingFile guard(path);
  LineReader reader(path);
  if (!reader.IsOpen()) {
    std::cout << "file not found " << path << std::endl;
    checkUnopened(path);
    return;
  }
  FileLines lines(reader);
  if (info.format == WeatherFormat::Logger) {
    ZaDavud::detail::ReadLoggerWeather(lines, info.prefix, date, window.noon, samples);
  } else {
    // Only "wclf" files up to the limit lack the year; the parser then needs the file's own date
    // to supply it.
    const bool yearless = station == kClf && fileNoon <= kLastYearlessClf;
    ZaDavud::detail::ReadDailyBlankWeather(lines, yearless, date, window.noon, samples);
  }
  finish(reader, path);
}

// ---------------------------------------------------------------------------------

// Bits of a quality-file code, in the order the entries are appended.
struct QualityBit {
  long mask;
  unsigned int pm;
  const char* kind;
};
constexpr QualityBit kQualityBits[] = {{1, 1, "Full"},   {8, 1, "Anode"}, {2, 2, "Full"},
                                       {16, 2, "Anode"}, {4, 3, "Full"},  {32, 3, "Anode"}};

void ReportOutsideStation(long id, const std::string& path) {
  std::cerr << "station id " << id << " outside 0-1999 in " << path << ", skipped" << std::endl;
}

} // namespace

// ---------------------------------------------------------------------------------

SdExtraData::SdExtraData(SdT3& t3) {
  const std::time_t utc = static_cast<std::time_t>(t3.fUtcTime);
  std::tm broken{};
  gmtime_r(&utc, &broken);
  year = broken.tm_year + 1900;
  month = broken.tm_mon + 1;
  day = broken.tm_mday;
  std::cout << year << " " << month << " " << day << std::endl;
}

// The trees are bound to record members of this object, so they are unbound and their files closed
// before the members go away.
SdExtraData::~SdExtraData() {
  CloseTankLife(tankLifeFile, tankLifeTree);
  CloseTankLife(tankLife120File, tankLife120Tree);
}

// Also serves as cleanup for a half-opened file, because either pointer may be null. Both are null
// afterwards, and a null tree is what makes TankAlive answer 0.
void SdExtraData::CloseTankLife(TFile*& file, TTree*& tree) {
  // Unbinding comes before the delete so that the tree no longer points at the record when its
  // file destroys it.
  if (tree) {
    tree->ResetBranchAddresses();
  }
  tree = nullptr; // owned by its file
  delete file;
  file = nullptr;
}

// The count is the object's memory of trouble: WriteExtraDataSdFile looks at it after loading and
// again after writing. Nothing here sets it back to zero.
void SdExtraData::ReadFailure(const std::string& message) {
  std::cerr << message << std::endl;
  ++fReadFailures;
}

void SdExtraData::CheckUnopened(const char* what, const std::string& path) {
  const std::string message = UnopenedMessage(what, path);
  if (!message.empty()) {
    ReadFailure(message);
  }
}

// True leaves `tree` bound to the record behind `address`; the failures after opening close
// everything again and leave both pointers null. A missing file gives a message but no counted
// failure, so its stations merely read as not alive.
bool SdExtraData::OpenTankLife(const std::string& path, TFile*& file, TTree*& tree,
                               T2Tank*& address) {
  // Opening a ROOT file changes the current directory; this restores the caller's on every way
  // out.
  TDirectory::TContext keepCurrentDirectory;
  ProductIO::ReadingFile guard(path);
  const std::string why = WhyNotOpened(path);
  std::error_code error;
  const bool regular = fs::is_regular_file(path, error);
  if (!regular) {
    std::cerr << "cannot open the tank-life file " << path << "; its stations read as not alive"
              << std::endl;
    if (!why.empty()) {
      ReadFailure("cannot read the tank-life file " + path + ": " + why);
    }
    return false;
  }
  try {
    file = RecordFile::OpenRootFile(path, "READ");
    // kRecovered marks a file that ROOT had to rebuild because it was not closed properly. Such a
    // file may lack entries, so it is refused like a zombie.
    if (!file || file->IsZombie() || file->TestBit(TFile::kRecovered)) {
      std::cerr << "cannot open the tank-life file " << path << "; its stations read as not alive"
                << std::endl;
      ReadFailure("the tank-life file " + path + " is not a readable ROOT file");
      CloseTankLife(file, tree);
      return false;
    }
    file->GetObject("T2TankEvent", tree);
    // Checked before binding, since a tree of the right name without this branch cannot supply the
    // records.
    if (!tree || !tree->GetBranch("T2Tank")) {
      ReadFailure("the file " + path +
                  " holds no tank-life tree \"T2TankEvent\"; its stations read as not alive");
      CloseTankLife(file, tree);
      return false;
    }
    tree->Print("");
    std::cout << std::flush;
    // Passing the class makes ROOT compare it with the branch's type, and a negative result means
    // that they do not match. ROOT keeps the address of the pointer itself, which is why LoadT2
    // passes members and not locals.
    if (tree->SetBranchAddress("T2Tank", &address, TClass::GetClass("T2Tank"), kOther_t, true) <
        0) {
      ReadFailure("the tank-life tree of " + path +
                  " does not hold T2Tank records; its stations read as not alive");
      CloseTankLife(file, tree);
      return false;
    }
    // Reads one entry as a trial, so a file whose records cannot be decoded fails here, before the
    // output is begun. An empty tree passes.
    if (tree->GetEntries() > 0) {
      const RecordFile::EntryRead read = RecordFile::ReadEntry(*tree, 0, path);
      if (!read.Ok()) {
        ReadFailure(read.threw ? "the tank-life file " + path + " is not a readable ROOT file" +
                                     read.ThrownNote() + "; its stations read as not alive"
                               : "cannot read entry 0 of the tank-life file " + path +
                                     "; its stations read as not alive");
        CloseTankLife(file, tree);
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& caught) {
    ReadFailure("the tank-life file " + path + " is not a readable ROOT file (" + caught.what() +
                "); its stations read as not alive");
    CloseTankLife(file, tree);
    return false;
  }
  return true;
}

// Can be called again: open files are closed first, and fresh TankLifeSource objects drop held
// records and the flags for what was already reported. The results of OpenTankLife are not needed,
// since a null tree tells HoldTankLife and TankAlive the same.
void SdExtraData::LoadT2(bool production, bool centreStorage) {
  using ZaDavud::TankLifeVariant;
  CloseTankLife(tankLifeFile, tankLifeTree);
  CloseTankLife(tankLife120File, tankLife120Tree);
  // Must be set before the trees are opened, because the trees read through these pointers into
  // the two record members.
  fTankLifeAddress = &tankLifeRecord;
  fTankLife120Address = &tankLife120Record;
  fTankLifeSource = TankLifeSource();
  fTankLifeSource.path = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
      {year, month, day}, {production, centreStorage}, TankLifeVariant::Plain);
  fTankLife120Source = TankLifeSource();
  fTankLife120Source.path = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
      {year, month, day}, {production, centreStorage}, TankLifeVariant::Shortened120);
  OpenTankLife(fTankLifeSource.path, tankLifeFile, tankLifeTree, fTankLifeAddress);
  OpenTankLife(fTankLife120Source.path, tankLife120File, tankLife120Tree, fTankLife120Address);
  HoldTankLife(tankLifeTree, tankLifeRecord, fTankLifeSource);
  HoldTankLife(tankLife120Tree, tankLife120Record, fTankLife120Source);
}

// Entry n is the record of station n. Copies go to `records`, and `held` marks which of them are
// valid; TankAlive then answers from memory where it can.
void SdExtraData::HoldTankLife(TTree* tree, const T2Tank& record, TankLifeSource& source) {
  source.records.clear();
  source.held.clear();
  if (!tree) {
    return;
  }
  // One pass in entry order: the events ask for their stations in no order, and a
  // read per station would decompress another basket nearly every time.
  const auto entries =
      static_cast<size_t>(std::min<Long64_t>(tree->GetEntries(), kLastStation + 1));
  source.records.resize(entries);
  source.held.assign(entries, false);
  // ROOT names a basket that does not read here; ours come when its station is asked
  // for (it is read again, and reported, then).
  for (size_t entry = 0; entry < entries; ++entry) {
    if (RecordFile::ReadEntry(*tree, static_cast<Long64_t>(entry), source.path).Ok()) {
      // A copy is needed because the next ReadEntry overwrites `record`, the object the branch is
      // bound to.
      source.records[entry] = record;
      source.held[entry] = true;
    }
  }
}

namespace {

// Why the reading of a quality or raining file did not end with the file; "" when
// it did.
std::string PairReadingError(const char* what, const std::string& path,
                             const ProductIO::LineReader& reader,
                             const ZaDavud::detail::PairReading& reading) {
  if (reader.Failed()) {
    return ReadErrorMessage(what, path, reader.LineNumber());
  }
  if (!reading.complete && !reading.at.empty()) {
    return std::string("cannot read the ") + what + " " + path + " at line " +
           std::to_string(reading.line) + ": \"" + reading.at +
           "\" is not a decimal integer; reading stopped there";
  }
  if (!reading.complete) {
    return std::string("cannot read the ") + what + " " + path + " at line " +
           std::to_string(reading.line) +
           ": the file ends inside a station id and code pair; reading stopped there";
  }
  return "";
}

} // namespace

// Turns each station id and code into one entry per set bit, spread over three parallel lists. The
// pair "102 9" gives PMT 1 "Full" and PMT 1 "Anode" for station 102, as 9 = 1 + 8. The return
// value counts held entries, not stations.
int SdExtraData::LoadBadPms(bool production, bool centreStorage) {
  const std::string path = ZaDavud::StorageLayout::FromEnvironment().QualityFile(
      {year, month, day}, {production, centreStorage});
  ProductIO::ReadingFile guard(path);
  LineReader reader(path);
  if (!reader.IsOpen()) {
    std::cout << path << " is not on the disk" << std::endl;
    CheckUnopened("quality file", path);
    return 0;
  }
  std::cout << path << std::endl;
  FileLines lines(reader);
  std::vector<ZaDavud::detail::CodePair> pairs;
  const ZaDavud::detail::PairReading reading = ZaDavud::detail::ReadCodePairs(lines, pairs);
  // Pairs read before a stop are kept, and they go in file order. FillQuality relies on that order
  // being ascending by station.
  for (const ZaDavud::detail::CodePair& pair : pairs) {
    std::cerr << pair.id << " " << pair.code << std::endl;
    if (!IsStationId(pair.id)) {
      ReportOutsideStation(pair.id, path);
      continue;
    }
    for (const QualityBit& bit : kQualityBits) {
      if (pair.code & bit.mask) {
        badPmNumber.push_back(bit.pm);
        badPmKind.push_back(bit.kind);
        badPmStation.push_back(static_cast<unsigned int>(pair.id));
      }
    }
  }
  if (const std::string error = PairReadingError("quality file", path, reader, reading);
      !error.empty()) {
    ReadFailure(error);
  }
  const int held = static_cast<int>(badPmStation.size());
  std::cout << held << " bad PMTs that day " << std::endl;
  return held;
}

// Bit pm - 1 of the code marks PMT pm as raining, so code 5 = 1 + 4 adds PMTs 1 and 3. As with the
// quality file, a missing file gives 0 and no failure.
int SdExtraData::LoadRainingPms(bool production, bool centreStorage) {
  const std::string path = ZaDavud::StorageLayout::FromEnvironment().RainingFile(
      {year, month, day}, {production, centreStorage});
  ProductIO::ReadingFile guard(path);
  LineReader reader(path);
  if (!reader.IsOpen()) {
    CheckUnopened("raining file", path);
    return 0;
  }
  FileLines lines(reader);
  std::vector<ZaDavud::detail::CodePair> pairs;
  const ZaDavud::detail::PairReading reading = ZaDavud::detail::ReadCodePairs(lines, pairs);
  for (const ZaDavud::detail::CodePair& pair : pairs) {
    if (!IsStationId(pair.id)) {
      ReportOutsideStation(pair.id, path);
      continue;
    }
    for (unsigned int pm = 1; pm <= 3; ++pm) {
      if (pair.code & (1 << (pm - 1))) {
        rainingStation.push_back(static_cast<unsigned int>(pair.id));
        rainingPmNumber.push_back(pm);
      }
    }
  }
  if (const std::string error = PairReadingError("raining file", path, reader, reading);
      !error.empty()) {
    ReadFailure(error);
  }
  const int held = static_cast<int>(rainingStation.size());
  std::cout << held << " raining PMTs that day" << std::endl;
  return held;
}

// Loads two file days per station, because the window runs from noon to noon and so crosses into
// the next calendar day. A station with enough samples gets means and is marked valid; the others
// stay at 0.
void SdExtraData::LoadWeather(bool /*production*/, bool centreStorage) {
  // The two-dimensional arrays are cleared as one run of stations x samples values. Zero times
  // after the last sample matter: they end the intervals that FillWeather can match.
  std::fill(&sampleV7[0][0], &sampleV7[0][0] + std::ptrdiff_t{kWeatherStations} * kMaxSamples,
            0.0f);
  std::fill(&sampleV1[0][0], &sampleV1[0][0] + std::ptrdiff_t{kWeatherStations} * kMaxSamples,
            0.0f);
  std::fill(&sampleV2[0][0], &sampleV2[0][0] + std::ptrdiff_t{kWeatherStations} * kMaxSamples,
            0.0f);
  std::fill(&sampleTime[0][0], &sampleTime[0][0] + std::ptrdiff_t{kWeatherStations} * kMaxSamples,
            0.0f);
  std::fill(std::begin(meanV7), std::end(meanV7), 0.0f);
  std::fill(std::begin(meanV1), std::end(meanV1), 0.0f);
  std::fill(std::begin(meanV2), std::end(meanV2), 0.0f);
  std::fill(std::begin(weatherValid), std::end(weatherValid), 0);

  const unsigned int noon = date2gps(year, month, day, 12, 0, 0);
  std::cout << year << " " << month << " " << day << std::endl;
  std::cout << noon << std::endl;
  // Made from the loaded day's noon and used for both file days, so the second call does not shift
  // the accepted range.
  const WeatherWindow window{noon};

  for (int station = 0; station < kWeatherStations; ++station) {
    SampleSink sink(*this, station);
    std::vector<std::string> failures;
    ReadStationFiles(station, noon, centreStorage, window, sink, failures);
    ReadStationFiles(station, noon + 86400, centreStorage, window, sink, failures);
    for (const std::string& failure : failures) {
      ReadFailure(failure);
    }

    const int n = sink.Count();
    const char* prefix = kWeatherStationFiles[station].prefix;
    std::cout << n << "  number of entries for   " << prefix << std::endl;
    if (n > 0) {
      std::cout << "weather station found  " << prefix << " ok" << std::endl;
    }
    // At least 151 samples are required. With fewer the station stays invalid, and FillWeather
    // writes the missing value even for times that the samples would cover.
    if (n > 150) {
      float sum7 = 0, sum1 = 0, sum2 = 0;
      for (int i = 0; i < n; ++i) {
        sum7 += sampleV7[station][i];
        sum1 += sampleV1[station][i];
        sum2 += sampleV2[station][i];
      }
      meanV7[station] = sum7 / static_cast<float>(n);
      meanV1[station] = sum1 / static_cast<float>(n);
      meanV2[station] = sum2 / static_cast<float>(n);
      weatherValid[station] = 1;
    }
  }
}

// ---------------------------------------------------------------------------------

namespace {

// Stations of an event: the first fNStations of its list, never more than it holds.
size_t StationCount(const IoSdEvent& event) {
  return std::min<size_t>(event.fTrigger.fNStations, event.fStations.size());
}

} // namespace

// For a valid station this looks for the two neighbouring samples around the event's second and
// interpolates between them. Without such a pair the values stay at -999 but the day's means are
// still given.
void SdExtraData::FillWeather(IoSdEvent& event) const {
  IoSdMeteo& meteo = event.fMeteo;
  const float t = static_cast<float>(event.fTrigger.fSecond);
  for (int w = 0; w < kWeatherStations; ++w) {
    meteo.fValue7[w] = meteo.fValue1[w] = meteo.fValue2[w] = kMissing;
    if (!weatherValid[w]) {
      meteo.fMeanValue7[w] = meteo.fMeanValue1[w] = meteo.fMeanValue2[w] = kMissing;
      continue;
    }
    const float* times = sampleTime[w];
    for (int j = 0; j + 1 < kMaxSamples; ++j) {
      // The strict right-hand test makes the two times differ, so the division below cannot be by
      // zero. After the last sample the next time is 0, which no event second is below, so nothing
      // is extrapolated. The left sample also needs a positive value 7.
      if (times[j] <= t && t < times[j + 1] && sampleV7[w][j] > 0) {
        const float u = t - times[j];
        const float d = times[j + 1] - times[j];
        // Linear in time: with 10 at the left, 14 at the right, 640 s between them and the event
        // 160 s in, the result is (14 - 10) x 160 / 640 + 10 = 11.
        auto interpolate = [&](const float* x) { return (x[j + 1] - x[j]) * u / d + x[j]; };
        meteo.fValue1[w] = interpolate(sampleV1[w]);
        meteo.fValue7[w] = interpolate(sampleV7[w]);
        meteo.fValue2[w] = interpolate(sampleV2[w]);
        break;
      }
    }
    meteo.fMeanValue7[w] = meanV7[w];
    meteo.fMeanValue1[w] = meanV1[w];
    meteo.fMeanValue2[w] = meanV2[w];
  }
  event.fWeatherFilled = true;
}

// Starts from "all good" and clears a bit for each entry of the two lists that names the station.
// Stations with an error get no quality record here.
void SdExtraData::FillQuality(IoSdEvent& event) const {
  const size_t stations = StationCount(event);
  for (size_t i = 0; i < stations; ++i) {
    IoSdStation& station = event.fStations[i];
    if (station.fError != 0) {
      continue;
    }
    auto* quality = new IoSdPMQuality();
    // 7 = 1 + 2 + 4 has one bit for each of the three PMTs, set when the PMT is good. An entry for
    // PMT 2 clears bit 1 << 1 = 2 and leaves 5.
    quality->fFullOk = 7;
    quality->fAnodeOk = 7;
    quality->fNotRaining = 7;
    const unsigned int id = station.fStationId;
    // Both lists are in ascending station order: a later station ends the walk.
    for (size_t k = 0; k < badPmStation.size() && badPmStation[k] <= id; ++k) {
      if (badPmStation[k] != id) {
        continue;
      }
      const unsigned int bit = 1u << (badPmNumber[k] - 1);
      if (badPmKind[k] == "Full") {
        quality->fFullOk &= ~bit;
      } else if (badPmKind[k] == "Anode") {
        quality->fAnodeOk &= ~bit;
      }
    }
    for (size_t k = 0; k < rainingStation.size() && rainingStation[k] <= id; ++k) {
      if (rainingStation[k] == id) {
        quality->fNotRaining &= ~(1u << (rainingPmNumber[k] - 1));
      }
    }
    station.SetPMQuality(quality);
  }
  event.fPMQualityFilled = true;
}

// Returns 1 or 0 and never fails outright: no tree, an id past the last entry or an unreadable
// entry all give 0. The record comes from memory when HoldTankLife could read it, otherwise it is
// read again here.
int SdExtraData::TankAlive(TTree* tree, T2Tank& record, TankLifeSource& source, unsigned int id,
                           unsigned int second) {
  if (!tree || id >= static_cast<unsigned long long>(tree->GetEntries())) {
    return 0;
  }
  // The bound on `held` covers ids past the 2000 entries kept in memory; those are read from the
  // tree.
  if (id < source.held.size() && source.held[id]) {
    return Alive(source.records[id], source, id, second);
  }
  const RecordFile::EntryRead read = RecordFile::ReadEntry(*tree, id, source.path);
  if (read.threw && !source.entryFailureReported) {
    std::cerr << "the tank-life file " << source.path << " is not a readable ROOT file"
              << read.ThrownNote() << std::endl;
  }
  if (!read.Ok()) {
    // Each failed read is counted, but only the first one per source is printed, so a damaged file
    // does not flood the log. Because this happens while events are filled, the count has to be
    // looked at again after writing.
    ++fReadFailures;
    if (!source.entryFailureReported) {
      source.entryFailureReported = true;
      std::cerr << "cannot read entry " << id << " (station " << id << ") of the tank-life file "
                << source.path << "; the station reads as not alive" << std::endl;
    }
    return 0;
  }
  return Alive(record, source, id, second);
}

int SdExtraData::Alive(T2Tank& record, TankLifeSource& source, unsigned int id,
                       unsigned int second) {
  // A damaged or foreign record may claim more periods than it holds.
  if (!record.IsConsistent()) {
    // The list grows to the highest station reported so far, and each entry's flag keeps its
    // message to one print for the source.
    if (source.reported.size() <= id) {
      source.reported.resize(id + 1, false);
    }
    if (!source.reported[id]) {
      source.reported[id] = true;
      std::cerr << "inconsistent tank-life record of station " << record.fId << " (entry " << id
                << ") in " << source.path << ": " << record.fSize << " periods but "
                << record.fTimeIn.size() << " starts and " << record.fTimeOut.size()
                << " ends; the station reads as not alive" << std::endl;
    }
    return 0;
  }
  // A record without periods is not asked at all, and any answer of IsAlive other than 1 counts as
  // not alive.
  return record.fSize > 0 && record.IsAlive(static_cast<Int_t>(second)) == 1 ? 1 : 0;
}

// Not const, unlike the other two Fill methods: reading an entry may overwrite the bound record
// and raise the failure count. Both flags are judged at the second of the event's trigger.
void SdExtraData::FillTankLife(IoSdEvent& event) {
  const unsigned int second = event.fTrigger.fSecond;
  const size_t stations = StationCount(event);
  for (size_t i = 0; i < stations; ++i) {
    IoSdStation& station = event.fStations[i];
    station.fTankAlive =
        TankAlive(tankLifeTree, tankLifeRecord, fTankLifeSource, station.fStationId, second);
    station.fTankAlive120 = TankAlive(tankLife120Tree, tankLife120Record, fTankLife120Source,
                                      station.fStationId, second);
  }
}

// The three parts write different fields of the event and do not depend on each other. A null
// event is ignored.
void SdExtraData::AddToEvent(IoSdEvent* event) {
  if (!event) {
    return;
  }
  FillWeather(*event);
  FillQuality(*event);
  FillTankLife(*event);
}

// ---------------------------------------------------------------------------------

namespace ZaDavud {

// The range test makes an index outside the table give an empty prefix instead of reading past the
// array.
const char* WeatherStationPrefix(int station) {
  return station >= 0 && station < SdExtraData::kWeatherStations
             ? kWeatherStationFiles[station].prefix
             : "";
}

std::string WeatherHourlyFilePath(int station, int year, int month, int day, int hour,
                                  bool centreStorage) {
  const FileDate date{year, month, day};
  return HourlyWeatherPath(WeatherDirectory(date, centreStorage), WeatherStationPrefix(station),
                           date, hour);
}

bool WeatherHourlyArvFiles(unsigned int fileNoon) {
  return fileNoon <= kLastHourlyArv;
}
bool WeatherYearlessClfFiles(unsigned int fileNoon) {
  return fileNoon <= kLastYearlessClf;
}

// The date comes from the file name alone, without opening the file. When it returns false the
// three outputs are unchanged.
bool SdmFileDate(const std::string& path, int& year, int& month, int& day) {
  const DateUtils::SdmNameDate date = DateUtils::ReadSdmNameDate(DateUtils::FileNameOf(path));
  if (!date.IsDay()) {
    return false;
  }
  year = date.day.year;
  month = date.day.month;
  day = date.day.day;
  return true;
}

namespace {

// Must run after AddToEvent, whose flags it sums: fTankAlive and fTankAlive120 are 0 or 1, so the
// sums are counts. A station with several bad PMTs adds one to the flagged stations, and one
// without a quality record is not looked at.
void CountStations(const IoSdEvent& event, ExtraDataSummary& summary) {
  const size_t stations = StationCount(event);
  summary.stations += static_cast<long>(stations);
  for (size_t i = 0; i < stations; ++i) {
    const IoSdStation& station = event.fStations[i];
    summary.alive += station.fTankAlive;
    summary.alive120 += station.fTankAlive120;
    if (const IoSdPMQuality* quality = station.fPMQuality) {
      ++summary.qualityRecords;
      if (quality->fFullOk != 7 || quality->fAnodeOk != 7 || quality->fNotRaining != 7) {
        ++summary.flaggedStations;
      }
    }
  }
}

// How writing the new SD file ended.
enum class WriteEnd { Done, InputFailed, OutputFailed };

// Every event of `input` with the day's data attached, into a new SD file at `path`.
WriteEnd WriteWithExtraData(IoSd& input, const std::string& inputPath, SdExtraData& extra,
                            const std::string& path, ExtraDataSummary& summary) {
  IoSd output(path.c_str(), "w");
  if (!output.IsOpen()) {
    return WriteEnd::OutputFailed;
  }
  for (int index = input.FirstEvent(); index < input.LastEvent(); index = input.NextEvent()) {
    IoSdEvent event;
    bool read = false;
    {
      ProductIO::ReadingFile guard(inputPath);
      read = input.Read(index, event);
    }
    if (!read) {
      std::cerr << "cannot read event " << index << " of " << inputPath << std::endl;
      return WriteEnd::InputFailed;
    }
    extra.AddToEvent(&event);
    CountStations(event, summary);
    // An event without stations adds no fraction, which avoids a division by zero and means the
    // list can be shorter than the event count. Three alive out of four give 0.75. This must
    // precede the write, which moves the event's contents away.
    if (!event.fStations.empty()) {
      int alive = 0;
      for (const IoSdStation& station : event.fStations) {
        alive += station.fTankAlive120 ? 1 : 0;
      }
      summary.aliveFraction120.push_back(static_cast<double>(alive) /
                                         static_cast<double>(event.fStations.size()));
    }
    // The writer takes the event's collections: the event is not used afterwards.
    if (!output.Write(std::move(event))) {
      return WriteEnd::OutputFailed;
    }
    ++summary.events;
  }
  // The file counts as written only if closing it succeeds as well.
  return output.Close() ? WriteEnd::Done : WriteEnd::OutputFailed;
}

} // namespace

namespace detail {

// Names input paths that belong to the day, so that WriteExtraDataSdFile can refuse an output that
// would overwrite one. Paths are listed whether or not the files exist.
std::vector<std::string> DayInputs(int year, int month, int day, bool production,
                                   bool centreStorage) {
  const StorageLayout layout = StorageLayout::FromEnvironment();
  const StorageLayout::Day productionDay{year, month, day};
  const StorageArea area{production, centreStorage};
  std::vector<std::string> inputs = {
      layout.TankLifeFile(productionDay, area), layout.TankLife120File(productionDay, area),
      layout.QualityFile(productionDay, area), layout.RainingFile(productionDay, area)};
  const unsigned int noon = date2gps(year, month, day, 12, 0, 0);
  // The same two file days that LoadWeather reads: the day itself and the one after it.
  for (unsigned int fileNoon : {noon, noon + 86400}) {
    const FileDate date = DateOfGps(fileNoon);
    for (int station = 0; station < SdExtraData::kWeatherStations; ++station) {
      inputs.push_back(
          layout.WeatherDailyFile(DayOf(date), WeatherStationPrefix(station), centreStorage));
    }
  }
  return inputs;
}

} // namespace detail

namespace {

// Lets each refusal be a single return statement that also drops the products prepared so far.
bool Refuse(ProductIO::ProductSet& products) {
  products.Discard();
  return false;
}

} // namespace

// On success the product is complete but still under its temporary path; the caller has to commit
// `products`. Refusals discard them and return false, with the reason on the error stream. Cheap
// checks of names and dates come first, the day's data next, and the output is begun last.
bool WriteExtraDataSdFile(const std::string& sdmPath, const std::string& outPath, bool production,
                          bool centreStorage, ProductIO::ProductSet& products,
                          ExtraDataSummary& summary) {
  summary = ExtraDataSummary();
  int year = 0, month = 0, day = 0;
  if (!SdmFileDate(sdmPath, year, month, day)) {
    std::cerr << "no sdm_YYYY_MM_DD date in the name of " << sdmPath << std::endl;
    return Refuse(products);
  }
  std::vector<std::string> inputs = detail::DayInputs(year, month, day, production, centreStorage);
  // The SD file joins the list because writing over it while reading from it would destroy the
  // events still to be copied.
  inputs.insert(inputs.begin(), sdmPath);
  for (const std::string& input : inputs) {
    if (ProductIO::SameFile(input, outPath)) {
      std::cerr << "the output " << outPath << " is the same file as the input " << input
                << "; nothing was written" << std::endl;
      return Refuse(products);
    }
  }
  std::error_code error;
  // A path that does not exist passes this test and is refused when it is opened below, with the
  // message about having no events.
  if (fs::exists(sdmPath, error) && !fs::is_regular_file(sdmPath, error)) {
    std::cerr << "cannot read the merged SD file " << sdmPath << ": not a regular file"
              << std::endl;
    return Refuse(products);
  }

  std::unique_ptr<IoSd> input;
  IoSdEvent first;
  try {
    ProductIO::ReadingFile guard(sdmPath);
    input = std::make_unique<IoSd>(sdmPath.c_str(), "r");
    if (!input->IsOpen() || input->LastEvent() == 0) {
      std::cerr << "no SD events to read in " << sdmPath << std::endl;
      return Refuse(products);
    }
    // This event only serves to check the day; the copying loop reads it again from the start.
    if (!input->Read(input->FirstEvent(), first)) {
      std::cerr << "cannot read event 0 of " << sdmPath << std::endl;
      return Refuse(products);
    }
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& caught) {
    std::cerr << sdmPath << " is not a readable ROOT file (" << caught.what() << ")" << std::endl;
    return Refuse(products);
  }
  // Building an SdT3 from the first event gives the form that the SdExtraData constructor takes,
  // so the same object serves for the day check and then for loading.
  SdT3 record(first, 0);
  // An event without its calendar time is dated by its GPS second.
  const Long64_t utc = record.fUtcTime != 0
                           ? record.fUtcTime
                           : FdUtil::TimeConvert::GetUnixTimeFromGPSTime(record.fSecond);
  int eventYear = 0, eventMonth = 0, eventDay = 0;
  SdToolsDayOf(utc, eventYear, eventMonth, eventDay);
  // Guards against a misnamed file, which would otherwise get the side data of another day.
  if (eventYear != year || eventMonth != month || eventDay != day) {
    std::cerr << "the first event of " << sdmPath << " belongs to the SD day " << eventYear << "-"
              << eventMonth << "-" << eventDay << ", not to the day of its name" << std::endl;
    return Refuse(products);
  }
  // The extra data are those of the file's day, also when its first event came
  // after midnight.
  record.fUtcTime = kNimbeUtil::Date2UTC(day, month, year) + 12L * 3600;

  // The constructor takes its date from the time just set, noon of the named day: 12 x 3600 =
  // 43200 s after midnight, well inside that day in UTC.
  SdExtraData extra(record);
  extra.LoadT2(production, centreStorage);
  summary.badPms = extra.LoadBadPms(production, centreStorage);
  summary.rainingPms = extra.LoadRainingPms(production, centreStorage);
  extra.LoadWeather(production, centreStorage);
  summary.year = extra.year;
  summary.month = extra.month;
  summary.day = extra.day;
  for (int w = 0; w < SdExtraData::kWeatherStations; ++w) {
    summary.validWeatherStations += extra.weatherValid[w];
  }
  // Tested before the product is added, so unreadable side data never start an output. Missing
  // files do not count here.
  if (extra.ReadFailures() > 0) {
    std::cerr << "the day's data for " << sdmPath << " could not all be read; " << outPath
              << " was not written" << std::endl;
    return Refuse(products);
  }

  ProductIO::ProductFile& product = products.Add(outPath);
  // Starts as a failure so that an exception caught below, which sets nothing, ends in the branch
  // that refuses the product.
  WriteEnd end = WriteEnd::OutputFailed;
  try {
    end = WriteWithExtraData(*input, sdmPath, extra, product.TemporaryPath(), summary);
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& caught) {
    std::cerr << "could not write " << outPath << " from " << sdmPath << " (" << caught.what()
              << ")" << std::endl;
  }
  // Tank-life entries that HoldTankLife could not read are counted only when an event asks for the
  // station, so failures can appear during the writing even though the first test passed.
  if (end == WriteEnd::Done && extra.ReadFailures() > 0) {
    std::cerr << "the tank-life data for " << sdmPath << " could not all be read; " << outPath
              << " was not published" << std::endl;
    return Refuse(products);
  }
  if (end == WriteEnd::InputFailed) {
    std::cerr << "could not read " << sdmPath << " whole; nothing was published" << std::endl;
    return Refuse(products);
  }
  if (end != WriteEnd::Done) {
    std::cerr << "could not write " << outPath << "; nothing was published" << std::endl;
    return Refuse(products);
  }
  return true;
}

// The && means that Commit runs only after a complete write, so the output appears under its final
// name only then.
bool AddExtraDataToSdFile(const std::string& sdmPath, const std::string& outPath, bool production,
                          bool centreStorage, ExtraDataSummary& summary) {
  ProductIO::ProductSet products;
  return WriteExtraDataSdFile(sdmPath, outPath, production, centreStorage, products, summary) &&
         products.Commit();
}

} // namespace ZaDavud

// ---------------------------------------------------------------------------------

namespace ZaDavud::detail {

// The views returned point into the text being split, so that text must stay alive while they are
// used. The line number rises only when a line was delivered.
bool BufferLines::Next(std::string_view& line) {
  if (!ProductIO::SplitLine(fRest, line)) {
    return false;
  }
  ++fLineNumber;
  return true;
}

// Daily blank-separated file: "status [year] doy hour minute v1 ... v7" per line.
// In the yearless layout the year is the file's, less one for the last days of the
// year found in a January file (365, and 366 of a leap year).
void ReadDailyBlankWeather(TextLines& lines, bool yearless, const WeatherFileDate& file,
                           unsigned int noon, std::vector<WeatherSample>& samples) {
  const WeatherWindow window{noon};
  unsigned int previous = 0;
  std::string_view line;
  while (lines.Next(line)) {
    // Skips empty lines and those with a lone character before any field is parsed.
    if (line.size() <= 1) {
      continue;
    }
    std::string_view rest = line;
    const std::string_view status = NextToken(rest);
    int year = file.year;
    // With the year in the file it is the second token. In the yearless layout the test
    // short-circuits, no token is consumed, and the next one is the day of year.
    if (!yearless && !LeadingInt(NextToken(rest), year)) {
      continue;
    }
    int dayOfYear = 0, hour = 0, minute = 0;
    if (!LeadingInt(NextToken(rest), dayOfYear) || !LeadingInt(NextToken(rest), hour) ||
        !LeadingInt(NextToken(rest), minute)) {
      continue;
    }
    float values[7];
    bool complete = true;
    for (float& value : values) {
      // Once one value fails, && stops further reading and the rest of the array stays unset; the
      // line is then skipped, so those values are not used.
      complete = complete && LeadingFloat(NextToken(rest), value);
    }
    if (!complete) {
      continue;
    }
    // A January 2007 file holding day 365 means the end of 2006. Day 366 also becomes 2006 here,
    // and GpsOfDayNumber then refuses it because that year has 365 days.
    if (yearless && file.month == 1 && (dayOfYear == 365 || dayOfYear == 366)) {
      --year;
    }
    unsigned int gps = 0;
    if (!GpsOfDayNumber(year, dayOfYear, hour, minute, gps)) {
      continue;
    }
    const float v1 = values[0], v2 = values[1], v7 = values[6];
    // Undefined values pass both value tests in this format.
    if (status != "0111" || v1 < -39.0f || v7 > 1500.0f || !window.Contains(gps) ||
        gps <= previous) {
      continue;
    }
    previous = gps;
    samples.push_back({gps, v1, v2, v7});
  }
}

// Comma-separated logger file: four header lines, then records of two tokens each.
void ReadLoggerWeather(TextLines& lines, const char* echoPrefix, const WeatherFileDate& file,
                       unsigned int noon, std::vector<WeatherSample>& samples) {
  const WeatherWindow window{noon};
  if (echoPrefix) {
    std::cout << echoPrefix << std::endl;
  }
  std::string_view line;
  // The loop has no body because the test itself reads the lines. It ends early when the input has
  // fewer than four, and the token loop then finds nothing.
  for (int skipped = 0; skipped < kLoggerHeaderLines && lines.Next(line); ++skipped) {
  }
  if (echoPrefix) {
    std::cout << echoPrefix << std::endl;
  }

  TokenStream tokens(lines);
  float previousNumber = 0;
  unsigned int previousGps = 0;
  std::string_view token;
  while (tokens.Next(token)) {
    const std::string dateToken(token); // the next token may come from another line
    if (!tokens.Next(token)) {
      break;
    }
    LoggerRecord record;
    // Only records whose day of the month equals the file's are kept, even if the time window
    // would accept a neighbouring day.
    if (!ParseLoggerRecord(dateToken, token, record) || record.day != file.day) {
      continue;
    }
    const unsigned int gps =
        date2gps(record.year, record.month, record.day, record.hour, record.minute, 0);
    const float number = static_cast<float>(record.number);
    // Written as "at least 200" so that an undefined value 7 is not stored.
    if (!(record.v7 >= 200.0f) || !window.Contains(gps) || !(number > previousNumber) ||
        gps <= previousGps) {
      continue;
    }
    previousNumber = number;
    previousGps = gps;
    samples.push_back({gps, record.v1, record.v2, record.v7});
  }
}

// Hourly "warv" file: a record is a line beginning "01" followed by one beginning "09".
void ReadHourlyWeather(TextLines& lines, unsigned int noon, std::vector<WeatherSample>& samples) {
  const WeatherWindow window{noon};
  std::string_view line;
  std::string first;
  while (lines.Next(line)) {
    if (!StartsWith(line, "01")) {
      continue;
    }
    first.assign(line); // the reader's buffer is reused for the next line
    if (!lines.Next(line)) {
      break;
    }
    WeatherSample sample{};
    // The line after an "01" line is used up as its partner whatever it begins with. The checks
    // run in this order because `sample.gps` has a value only after the pair has parsed.
    if (StartsWith(line, "09") && ParseHourlyPair(first, line, sample) &&
        window.Contains(sample.gps)) {
      samples.push_back(sample);
    }
  }
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an int at the start of `rest` as a stream does; false, with `rest` left at
// the unreadable text, when there is none or it does not fit.
bool StreamInt(std::string_view& rest, int& value) {
  size_t at = 0;
  const bool negative = !rest.empty() && rest[0] == '-';
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    at = 1;
  }
  const size_t digits = at;
  long long magnitude = 0;
  bool fits = true;
  for (; at < rest.size() && IsDigit(rest[at]); ++at) {
    magnitude = magnitude * 10 + (rest[at] - '0');
    // One more than INT_MAX is let through because -2147483648 is a valid int; the final test
    // refuses it for a positive number. After the clamp, another digit gives at most about 21
    // thousand million, far inside long long.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      fits = false;
      magnitude = static_cast<long long>(INT_MAX) + 1; // keeps the loop from overflowing
    }
  }
  // `at == digits` covers empty text and a sign without digits.
  if (at == digits || !fits || (!negative && magnitude > INT_MAX)) {
    return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  rest.remove_prefix(at);
  return true;
}

} // namespace

// Reads integers separated by blanks or line ends and joins them two by two, so a pair may span
// lines. "102 9" then "103" gives one pair and an incomplete reading, as 103 has no code. Pairs
// finished before a stop stay in `pairs`.
PairReading ReadCodePairs(TextLines& lines, std::vector<CodePair>& pairs) {
  PairReading reading;
  std::string_view rest;
  int values[2] = {0, 0};
  // How many numbers of the current pair are in hand, 0 or 1; it is also the index where the next
  // one goes.
  int held = 0;
  for (;;) {
    size_t blanks = 0;
    while (blanks < rest.size() && ProductIO::IsSpace(rest[blanks])) {
      ++blanks;
    }
    rest.remove_prefix(blanks);
    if (rest.empty()) {
      if (lines.Next(rest)) {
        continue;
      }
      // The end of the input is a proper end only between pairs. Here `at` is left empty, which is
      // how PairReadingError tells this case from an unreadable number.
      if (held != 0) {
        reading.complete = false;
        reading.line = lines.LineNumber();
      }
      return reading;
    }
    if (!StreamInt(rest, values[held])) {
      reading.complete = false;
      reading.line = lines.LineNumber();
      // Taking the token from a copy keeps `rest` as it was. Blanks were already skipped, so the
      // quoted token is not empty.
      std::string_view unreadable = rest;
      reading.at = std::string(NextToken(unreadable));
      return reading;
    }
    if (++held == 2) {
      pairs.push_back({values[0], values[1]});
      held = 0;
    }
  }
}

} // namespace ZaDavud::detail
