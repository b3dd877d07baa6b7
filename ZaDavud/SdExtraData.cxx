/*
 * Attaches a day's side data to SD events: tank-life flags, PMT quality and raining bits, and
 * weather values. An SdExtraData takes its day from the trigger record it is built with, the Load
 * methods read that day's files into its members, and AddToEvent then copies the matching values
 * into one event at a time, so loading has to come first. Input that cannot be opened does not
 * stop the run; it leaves defaults that read as not alive, nothing flagged or weather missing.
 * AddExtraDataToSdFile drives the whole sequence for one SD file and publishes the result only
 * when every event was written.
 */
#include "ZaDavud/SdExtraData.h"

#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavud/StoragePath.h"
#include "ZaDavud/ZaDavud.h"
#include "ProductIO/TextReader.h"

#include <TClass.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

using ProductIO::LineReader;
using ProductIO::NextToken;

namespace {

constexpr long kFirstStation = 0;
constexpr long kLastStation = 1999;
// Written into the weather fields of an event when there is no usable value.
constexpr float kMissing = -999.0f;

bool IsStationId(long id) {
  return id >= kFirstStation && id <= kLastStation;
}

// ---------------------------------------------------------------------------------
// Text input helpers

// White-space separated tokens of a text file, across its lines.  A token stays
// valid only until the next call.
class TokenStream {
public:
  explicit TokenStream(LineReader& reader) : fReader(reader) {}

  bool Next(std::string_view& token) {
    for (;;) {
      // fRest points into the reader's current line. When that line has no token left, the loop
      // fetches the next one, so blank lines are passed over and a pair of tokens may span two
      // lines.
      token = NextToken(fRest);
      if (!token.empty()) {
        return true;
      }
      if (!fReader.Next(fRest)) {
        return false;
      }
    }
  }

private:
  LineReader& fReader;
  std::string_view fRest;
};

// The next two tokens as decimal integers (station id and code of the quality and
// raining files); false when the input ends or a token is not an integer.
bool NextPair(TokenStream& tokens, long& first, long& second) {
  std::string_view token;
  // The chain stops at the first failure and the loading loops end with it, so nothing behind a
  // malformed token is read. The pairs read before it are kept.
  return tokens.Next(token) && ProductIO::ParseLong(token, first) && tokens.Next(token) &&
         ProductIO::ParseLong(token, second);
}

// `length` characters of `text` from `start` (fewer at the end); empty when `text`
// does not reach `start`.
std::string_view Field(std::string_view text, size_t start, size_t length) {
  // substr throws when the start lies beyond the end of the text, so the length is tested first.
  return start < text.size() ? text.substr(start, length) : std::string_view();
}

// The integer at the start of `text` (an optional minus sign and digits).
bool LeadingInt(std::string_view text, int& value) {
  // from_chars skips no leading blanks, accepts no plus sign and ignores what follows the number:
  // "05,12" gives 5. On failure the value is left unchanged.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc();
}

// The decimal number at the start of `text`.
bool LeadingFloat(std::string_view text, float& value) {
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc()) {
    return false;
  }
  value = static_cast<float>(parsed);
  return true;
}

// A whole token as a decimal number in single precision (NaN and infinities too).
bool WholeFloat(std::string_view token, float& value) {
  double parsed = 0;
  if (!ProductIO::ParseDouble(token, parsed)) {
    return false;
  }
  value = static_cast<float>(parsed);
  return true;
}

bool WholeInt(std::string_view token, int& value) {
  long parsed = 0;
  // long can be wider than int, so the range is checked before the narrowing cast.
  if (!ProductIO::ParseLong(token, parsed) || parsed < INT32_MIN || parsed > INT32_MAX) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

bool StartsWith(std::string_view text, std::string_view start) {
  // substr shortens the count to what the text holds, so a text shorter than the start compares
  // unequal.
  return text.substr(0, start.size()) == start;
}

// ---------------------------------------------------------------------------------
// Weather files

enum class WeatherFormat { DailyBlank, Logger };

struct WeatherStation {
  const char* prefix;
  WeatherFormat format;
};

// The position in this table is the station number that indexes the sample arrays and the event's
// weather fields. kClf and kArv below must follow any change of its order.
constexpr WeatherStation kWeatherStationFiles[SdExtraData::kWeatherStations] = {
    {"wclf", WeatherFormat::DailyBlank}, {"warv", WeatherFormat::DailyBlank},
    {"wcd", WeatherFormat::Logger},      {"wdv", WeatherFormat::Logger},
    {"wbrx", WeatherFormat::DailyBlank}, {"wbls", WeatherFormat::Logger}};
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
  // 900 s before noon is 11:45, and 87300 s is a full day of 86400 s plus 900 s, which is 12:15 of
  // the next day. Both ends are excluded.
  bool Contains(unsigned int gps) const { return gps > noon - 900 && gps < noon + 87300; }
};

// In the daily blank-separated files v1, v2 and v7 are the first, second and seventh value
// columns; the logger files hold the same three in the order v7, v1, v2.
struct Sample {
  unsigned int gps;
  float v1, v2, v7;
};

// Appends a station's samples to the object's arrays, up to their capacity.
class SampleSink {
public:
  SampleSink(SdExtraData& data, int station) : fData(data), fStation(station) {}

  void Add(const Sample& sample) {
    // Samples beyond the capacity are dropped without a message, so the first kMaxSamples are the
    // ones kept.
    if (fCount >= SdExtraData::kMaxSamples) {
      return;
    }
    // A float holds GPS seconds between 2^29 and 2^30 only in steps of 64 s, so neighbouring
    // samples can end up with equal times. FillWeather rounds the event second the same way before
    // it compares.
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

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// GPS second of a record dated by year, day of year, hour and minute; false when the
// day of year is not one of the year's days (the date would land in another year).
bool GpsOfDayNumber(int year, int dayOfYear, int hour, int minute, unsigned int& gps) {
  // Day 366 is accepted for 2004 and refused for 2005.
  if (dayOfYear < 1 || dayOfYear > (IsLeapYear(year) ? 366 : 365)) {
    return false;
  }
  int month = 0, dayOfMonth = 0;
  daynumber2date(year, dayOfYear, month, dayOfMonth);
  gps = date2gps(year, month, dayOfMonth, hour, minute, 0);
  return true;
}

// The calendar date a weather file belongs to.
struct FileDate {
  int year, month, day;
};

// Daily blank-separated file: "status [year] doy hour minute v1 ... v7" per line.
// In the yearless layout the year is the file's, less one for the last days of the
// year found in a January file (365, and 366 of a leap year).
void ReadDailyBlank(LineReader& reader, bool yearless, const FileDate& date,
                    const WeatherWindow& window, SampleSink& sink) {
  // Time of the last sample accepted from this file. A record must be later than it, which drops
  // repeated and backward records; it starts again at 0 for the next file.
  unsigned int previous = 0;
  std::string_view line;
  while (reader.Next(line)) {
    if (line.size() <= 1) {
      continue;
    }
    std::string_view rest = line;
    const std::string_view status = NextToken(rest);
    int year = date.year;
    // The year token is consumed only in the layout that has one; otherwise the next token is
    // already the day of the year.
    if (!yearless && !WholeInt(NextToken(rest), year)) {
      continue;
    }
    int dayOfYear = 0, hour = 0, minute = 0;
    if (!WholeInt(NextToken(rest), dayOfYear) || !WholeInt(NextToken(rest), hour) ||
        !WholeInt(NextToken(rest), minute)) {
      continue;
    }
    float values[7];
    bool complete = true;
    for (float& value : values) {
      complete = complete && WholeFloat(NextToken(rest), value);
    }
    if (!complete) {
      continue;
    }
    // A January 2005 file with day 366 means 31 December 2004, so the year drops to 2004. If the
    // year before was no leap year, GpsOfDayNumber refuses day 366.
    if (yearless && date.month == 1 && (dayOfYear == 365 || dayOfYear == 366)) {
      --year;
    }
    unsigned int gps = 0;
    if (!GpsOfDayNumber(year, dayOfYear, hour, minute, gps)) {
      continue;
    }
    const float v1 = values[0], v2 = values[1], v7 = values[6];
    // A sample needs the status "0111", a v1 of at least -39, a v7 of at most 1500 and a time
    // inside the window and after the previous one. A rejected record does not move previous, so
    // it cannot block later ones.
    if (status != "0111" || v1 < -39.0f || v7 > 1500.0f || !window.Contains(gps) ||
        gps <= previous) {
      continue;
    }
    previous = gps;
    sink.Add({gps, v1, v2, v7});
  }
}

// One logger record from its two tokens: `"YYYY-MM-DD` and `hh:mm...,record,v7,v1,v2,...`.
struct LoggerRecord {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  int number = 0;
  float v7 = 0, v1 = 0, v2 = 0;
};

bool ParseLoggerRecord(std::string_view date, std::string_view time, LoggerRecord& record) {
  // The date token is an opening quote and ten characters, 11 in all, and the time token needs at
  // least "hh:mm". These lengths keep the substr calls below within the text.
  if (date.size() < 11 || time.size() < 5) {
    return false;
  }
  // The offsets count the opening quote: in "2006-03-07 the year starts at 1, the month at 6 and
  // the day at 9. For a time of 14:35 the hour starts at 0 and the minute at 3.
  if (!LeadingInt(date.substr(1, 4), record.year) || !LeadingInt(date.substr(6, 2), record.month) ||
      !LeadingInt(date.substr(9, 2), record.day) || !LeadingInt(time.substr(0, 2), record.hour) ||
      !LeadingInt(time.substr(3, 2), record.minute)) {
    return false;
  }
  const size_t comma = time.find(',');
  if (comma == std::string_view::npos) {
    return false;
  }
  std::string_view fields = time.substr(comma + 1);
  // Cuts the next comma-separated field off the front. Without another comma it returns the whole
  // remainder, and after that empty fields.
  auto nextField = [&fields]() {
    const size_t end = fields.find(',');
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    return field;
  };
  // The && operators evaluate from left to right, so the calls take the fields in file order;
  // reordering them would assign the wrong columns.
  return WholeInt(nextField(), record.number) && WholeFloat(nextField(), record.v7) &&
         WholeFloat(nextField(), record.v1) && WholeFloat(nextField(), record.v2);
}

// Comma-separated logger file: four header lines, then records of two tokens each.
void ReadLogger(LineReader& reader, const char* prefix, const FileDate& date,
                const WeatherWindow& window, SampleSink& sink) {
  std::cout << prefix << std::endl;
  std::string_view line;
  // The count is tested before the read, so the first line of data is not consumed once four
  // header lines are gone.
  for (int skipped = 0; skipped < kLoggerHeaderLines && reader.Next(line); ++skipped) {
  }
  std::cout << prefix << std::endl;

  TokenStream tokens(reader);
  float previousNumber = 0;
  unsigned int previousGps = 0;
  std::string_view token;
  while (tokens.Next(token)) {
    const std::string dateToken(token); // the next token may come from another line
    if (!tokens.Next(token)) {
      break;
    }
    LoggerRecord record;
    // Only records of the file's own day of the month are used. A pair that does not parse is
    // skipped, and reading goes on with the next two tokens.
    if (!ParseLoggerRecord(dateToken, token, record) || record.day != date.day) {
      continue;
    }
    const unsigned int gps =
        date2gps(record.year, record.month, record.day, record.hour, record.minute, 0);
    const float number = static_cast<float>(record.number);
    // Record numbers and times must both rise. Since previousNumber starts at 0, a number of 0 or
    // less is dropped, and after 415 and 416 a record numbered 1 is dropped too. A v7 below 200 is
    // refused.
    if (record.v7 < 200.0f || !window.Contains(gps) || !(number > previousNumber) ||
        gps <= previousGps) {
      continue;
    }
    previousNumber = number;
    previousGps = gps;
    sink.Add({gps, record.v1, record.v2, record.v7});
  }
}

// One record of an hourly "warv" file from its "01" and "09" lines.
bool ParseHourlyPair(std::string_view first, std::string_view second, Sample& sample) {
  // Tokens 0 to 7 come from the "01" line and 8 to 14 from the "09" line. A line with too few
  // tokens leaves empty ones, which reject the pair.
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
  // The fixed columns read below reach up to character 7 of these four tokens, so a shorter one is
  // refused before substr is called.
  if (tokens[0].size() < 7 || tokens[1].size() < 7 || tokens[2].size() < 7 ||
      tokens[3].size() < 7) {
    return false;
  }
  if (tokens[0].substr(3, 4) != "0111") { // "0000" and every other status
    return false;
  }
  int year = 0, dayOfYear = 0, hour = 0, minute = 0;
  // The values sit at fixed columns behind a leading part that is not read: if token 3 ends in
  // "1435" after three characters, the hour is 14 and the minute 35.
  if (!LeadingInt(tokens[1].substr(3, 4), year) || !LeadingInt(tokens[2].substr(4, 3), dayOfYear) ||
      !LeadingInt(tokens[3].substr(3, 2), hour) || !LeadingInt(tokens[3].substr(5, 2), minute) ||
      !LeadingFloat(Field(tokens[4], 2, 6), sample.v1) ||
      !LeadingFloat(Field(tokens[5], 3, 5), sample.v2) ||
      !LeadingFloat(Field(tokens[14], 3, 6), sample.v7)) {
    return false;
  }
  if (year == 2002) {
    year = 2006; // the station's clock wrote 2002 for 2006
  }
  return GpsOfDayNumber(year, dayOfYear, hour, minute, sample.gps);
}

// Hourly "warv" file: a record is a line beginning "01" followed by one beginning "09".
void ReadHourlyPairs(LineReader& reader, const WeatherWindow& window, SampleSink& sink) {
  std::string_view line;
  while (reader.Next(line)) {
    if (!StartsWith(line, "01")) {
      continue;
    }
    const std::string first(line); // the reader's buffer is reused for the next line
    if (!reader.Next(line)) {
      break;
    }
    Sample sample{};
    // Unlike the daily readers, this one does not compare a record's time with the one before, so
    // samples are stored in the order of the files and lines.
    if (StartsWith(line, "09") && ParseHourlyPair(first, line, sample) &&
        window.Contains(sample.gps)) {
      sink.Add(sample);
    }
  }
}

std::string WeatherDirectory(const FileDate& date, bool centreStorage) {
  if (centreStorage) {
    return ZaDavud::StoragePath("%s/monit/Weather/%04d/%02d/", "/sps/zelmar/Quiray/Raid/",
                                date.year, date.month);
  }
  return ZaDavud::StoragePath("/Raid/monit/Weather/%04d/%02d/", date.year, date.month);
}

std::string DailyWeatherPath(const std::string& directory, const char* prefix,
                             const FileDate& date) {
  return ZaDavud::FillTemplate("%s/%s_%d_%02d_%02d_00h00.dat", directory.c_str(), prefix, date.year,
                               date.month, date.day);
}

// Early 2004 (up to 2 February, 20h) the hourly files had no "00" minutes in their name.
bool EarlyHourlyName(const FileDate& date, int hour) {
  // On 2 February 2004 hour 20 still gives "warv_2004_02_02_20h.dat", while hour 21 gives
  // "warv_2004_02_02_21h00.dat".
  return date.year == 2004 && (date.month == 1 || (date.month == 2 && date.day == 1) ||
                               (date.month == 2 && date.day == 2 && hour <= 20));
}

std::string HourlyWeatherPath(const std::string& directory, const char* prefix,
                              const FileDate& date, int hour) {
  if (EarlyHourlyName(date, hour)) {
    return ZaDavud::FillTemplate("%s/%s_%d_%02d_%02d_%02dh.dat", directory.c_str(), prefix, 2004,
                                 date.month, date.day, hour);
  }
  return ZaDavud::FillTemplate("%s/%s_%d_%02d_%02d_%02dh00.dat", directory.c_str(), prefix,
                               date.year, date.month, date.day, hour);
}

FileDate DateOfGps(unsigned int gps) {
  FileDate date{};
  int hour = 0, minute = 0, second = 0;
  // GPS2Date takes the day first and the year third, while date2gps takes the year first.
  kNimbeUtil::GPS2Date(gps, date.day, date.month, date.year, hour, minute, second);
  return date;
}

// Reads one station's files of the date whose noon is `fileNoon`.
void ReadStationFiles(int station, unsigned int fileNoon, bool centreStorage,
                      const WeatherWindow& window, SampleSink& sink) {
  const WeatherStation& info = kWeatherStationFiles[station];
  const FileDate date = DateOfGps(fileNoon);
  const std::string directory = WeatherDirectory(date, centreStorage);

  // Up to this date the station has 24 hourly files instead of one daily file. A missing hour is
  // reported and skipped, so the other hours still contribute.
  if (station == kArv && fileNoon <= kLastHourlyArv) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      const std::string path = HourlyWeatherPath(directory, info.prefix, date, hour);
      std::cerr << path << std::endl;
      LineReader reader(path);
      if (!reader.IsOpen()) {
        std::cerr << "file not found " << path << std::endl;
        continue;
      }
      ReadHourlyPairs(reader, window, sink);
    }
    return;
  }

  const std::string path = DailyWeatherPath(directory, info.prefix, date);
  std::cerr << path << std::endl;
  LineReader reader(path);
  if (!reader.IsOpen()) {
    std::cout << "file not found " << path << std::endl;
    return;
  }
  if (info.format == WeatherFormat::Logger) {
    ReadLogger(reader, info.prefix, date, window, sink);
  } else {
    // The yearless layout applies to this one station and only up to its last date; the other
    // blank-separated files carry the year in each line.
    const bool yearless = station == kClf && fileNoon <= kLastYearlessClf;
    ReadDailyBlank(reader, yearless, date, window, sink);
  }
}

// ---------------------------------------------------------------------------------

// Bits of a quality-file code, in the order the entries are appended.
struct QualityBit {
  long mask;
  unsigned int pm;
  const char* kind;
};
// The low six bits of a code are used, three for "Full" and three for "Anode". Code 20 is 16 + 4,
// which appends PMT 2 "Anode" and then PMT 3 "Full". FillQuality compares these kind texts, so
// both places must spell them alike.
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

SdExtraData::~SdExtraData() {
  CloseTankLife(tankLifeFile, tankLifeTree);
  CloseTankLife(tankLife120File, tankLife120Tree);
}

void SdExtraData::CloseTankLife(TFile*& file, TTree*& tree) {
  if (tree) {
    // The branch points at a record inside this object, so it is detached while the tree still
    // exists. Deleting the file then destroys the tree. Both pointers end up null, so a second
    // call does nothing.
    tree->ResetBranchAddresses();
  }
  tree = nullptr; // owned by its file
  delete file;
  file = nullptr;
}

bool SdExtraData::OpenTankLife(const std::string& path, TFile*& file, TTree*& tree,
                               T2Tank*& address) {
  // Opening a file makes it ROOT's current directory; this guard restores the previous one on
  // every return.
  TDirectory::TContext keepCurrentDirectory;
  file = TFile::Open(path.c_str(), "READ");
  if (!file || file->IsZombie()) {
    std::cerr << "cannot open the tank-life file " << path << "; its stations read as not alive"
              << std::endl;
    delete file;
    file = nullptr;
    return false;
  }
  // GetObject leaves tree null when the file has no object of that name and type. The tree belongs
  // to the file, so CloseTankLife is enough to release both on the error paths.
  file->GetObject("T2TankEvent", tree);
  if (!tree || !tree->GetBranch("T2Tank")) {
    std::cerr << "the file " << path
              << " holds no tank-life tree \"T2TankEvent\"; its stations read as not alive"
              << std::endl;
    CloseTankLife(file, tree);
    return false;
  }
  tree->Print("");
  std::cout << std::flush;
  // ROOT keeps the address of the pointer itself, not a copy, so the pointer passed in has to live
  // as long as the tree; LoadT2 passes members for this reason. A negative result means that the
  // branch type does not match.
  if (tree->SetBranchAddress("T2Tank", &address, TClass::GetClass("T2Tank"), kOther_t, true) < 0) {
    std::cerr << "the tank-life tree of " << path
              << " does not hold T2Tank records; its stations read as not alive" << std::endl;
    CloseTankLife(file, tree);
    return false;
  }
  tree->GetEntry(0);
  return true;
}

void SdExtraData::LoadT2(bool production, bool centreStorage) {
  using ZaDavud::TankLifeVariant;
  // Files from an earlier call are closed first, so loading again does not leak them. The address
  // pointers are set to the member records before the trees are attached, which makes ROOT read
  // into those records.
  CloseTankLife(tankLifeFile, tankLifeTree);
  CloseTankLife(tankLife120File, tankLife120Tree);
  fTankLifeAddress = &tankLifeRecord;
  fTankLife120Address = &tankLife120Record;
  // The two files are independent: if one cannot be opened its tree stays null, TankAlive then
  // answers 0 for it, and the other is still used.
  OpenTankLife(
      ZaDavud::TankLifePath(year, month, day, production, centreStorage, TankLifeVariant::Plain),
      tankLifeFile, tankLifeTree, fTankLifeAddress);
  OpenTankLife(ZaDavud::TankLifePath(year, month, day, production, centreStorage,
                                     TankLifeVariant::Shortened120),
               tankLife120File, tankLife120Tree, fTankLife120Address);
}

int SdExtraData::LoadBadPms(bool production, bool centreStorage) {
  const std::string path = ZaDavud::QualityFilePath(year, month, day, production, centreStorage);
  LineReader reader(path);
  if (!reader.IsOpen()) {
    std::cout << path << " is not on the disk" << std::endl;
    return 0;
  }
  std::cout << path << std::endl;
  TokenStream tokens(reader);
  long id = 0, code = 0;
  while (NextPair(tokens, id, code)) {
    std::cerr << id << " " << code << std::endl;
    if (!IsStationId(id)) {
      ReportOutsideStation(id, path);
      continue;
    }
    // One entry goes into each of the three lists, so equal indices describe the same fault. The
    // lists keep the file's order and are not sorted, and FillQuality depends on rising station
    // ids in them.
    for (const QualityBit& bit : kQualityBits) {
      if (code & bit.mask) {
        badPmNumber.push_back(bit.pm);
        badPmKind.push_back(bit.kind);
        badPmStation.push_back(static_cast<unsigned int>(id));
      }
    }
  }
  // The lists are not cleared before reading, so the result is the total held, not what this call
  // added.
  const int held = static_cast<int>(badPmStation.size());
  std::cout << held << " bad PMTs that day " << std::endl;
  return held;
}

int SdExtraData::LoadRainingPms(bool production, bool centreStorage) {
  const std::string path = ZaDavud::RainingFilePath(year, month, day, production, centreStorage);
  LineReader reader(path);
  if (!reader.IsOpen()) {
    return 0;
  }
  TokenStream tokens(reader);
  long id = 0, code = 0;
  while (NextPair(tokens, id, code)) {
    if (!IsStationId(id)) {
      ReportOutsideStation(id, path);
      continue;
    }
    for (unsigned int pm = 1; pm <= 3; ++pm) {
      // Bit 0 is PMT 1, bit 1 is PMT 2 and bit 2 is PMT 3: code 5 adds PMTs 1 and 3.
      if (code & (1L << (pm - 1))) {
        rainingStation.push_back(static_cast<unsigned int>(id));
        rainingPmNumber.push_back(pm);
      }
    }
  }
  const int held = static_cast<int>(rainingStation.size());
  std::cout << held << " raining PMTs that day" << std::endl;
  return held;
}

void SdExtraData::LoadWeather(bool /*production*/, bool centreStorage) {
  // The zeros matter later: the slot behind the last sample keeps time 0, so FillWeather finds no
  // interval that starts at the last sample.
  std::fill(&sampleV7[0][0], &sampleV7[0][0] + kWeatherStations * kMaxSamples, 0.0f);
  std::fill(&sampleV1[0][0], &sampleV1[0][0] + kWeatherStations * kMaxSamples, 0.0f);
  std::fill(&sampleV2[0][0], &sampleV2[0][0] + kWeatherStations * kMaxSamples, 0.0f);
  std::fill(&sampleTime[0][0], &sampleTime[0][0] + kWeatherStations * kMaxSamples, 0.0f);
  std::fill(std::begin(meanV7), std::end(meanV7), 0.0f);
  std::fill(std::begin(meanV1), std::end(meanV1), 0.0f);
  std::fill(std::begin(meanV2), std::end(meanV2), 0.0f);
  std::fill(std::begin(weatherValid), std::end(weatherValid), 0);

  const unsigned int noon = date2gps(year, month, day, 12, 0, 0);
  std::cout << year << " " << month << " " << day << std::endl;
  std::cout << noon << std::endl;
  const WeatherWindow window{noon};

  for (int station = 0; station < kWeatherStations; ++station) {
    SampleSink sink(*this, station);
    ReadStationFiles(station, noon, centreStorage, window, sink);
    // The window runs past midnight to 12:15 of the next day, so the next day's files are needed
    // too. They go into the same sink after the first day's, which keeps the samples in day order.
    ReadStationFiles(station, noon + 86400, centreStorage, window, sink);

    const int n = sink.Count();
    const char* prefix = kWeatherStationFiles[station].prefix;
    std::cout << n << "  number of entries for   " << prefix << std::endl;
    if (n > 0) {
      std::cout << "weather station found  " << prefix << " ok" << std::endl;
    }
    // A station counts as valid from 151 samples on. With fewer, its means and its flag stay 0 and
    // FillWeather reports it as missing, even though samples were stored.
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
  // The smaller of the two counts bounds the index, so a trigger count larger than the station
  // list cannot lead past its end.
  return std::min<size_t>(event.fTrigger.fNStations, event.fStations.size());
}

} // namespace

void SdExtraData::FillWeather(IoSdEvent& event) const {
  IoSdMeteo& meteo = event.fMeteo;
  const float t = static_cast<float>(event.fTrigger.fSecond);
  for (int w = 0; w < kWeatherStations; ++w) {
    // The momentary values start as missing and stay so when no pair of samples encloses the
    // event; the daily means are still filled in for a valid station.
    meteo.fValue7[w] = meteo.fValue1[w] = meteo.fValue2[w] = kMissing;
    if (!weatherValid[w]) {
      meteo.fMeanValue7[w] = meteo.fMeanValue1[w] = meteo.fMeanValue2[w] = kMissing;
      continue;
    }
    const float* times = sampleTime[w];
    for (int j = 0; j + 1 < kMaxSamples; ++j) {
      // The strict upper bound means that two samples with equal stored times never match, so d is
      // above 0 in the division below. Only the earlier sample has to have a positive v7.
      if (times[j] <= t && t < times[j + 1] && sampleV7[w][j] > 0) {
        const float u = t - times[j];
        const float d = times[j + 1] - times[j];
        // Linear interpolation: for samples 10 and 16 taken 600 s apart and an event 200 s after
        // the first, it gives 6 * 200 / 600 + 10 = 12.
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

void SdExtraData::FillQuality(IoSdEvent& event) const {
  const size_t stations = StationCount(event);
  for (size_t i = 0; i < stations; ++i) {
    IoSdStation& station = event.fStations[i];
    // Stations with an error code get no quality record at all, so readers have to expect a
    // missing one.
    if (station.fError != 0) {
      continue;
    }
    auto* quality = new IoSdPMQuality();
    // 7 sets the bits of PMTs 1 to 3, meaning all good; the lists below only clear bits.
    quality->fFullOk = 7;
    quality->fAnodeOk = 7;
    quality->fNotRaining = 7;
    const unsigned int id = station.fStationId;
    // Both lists are in ascending station order: a later station ends the walk.
    for (size_t k = 0; k < badPmStation.size() && badPmStation[k] <= id; ++k) {
      if (badPmStation[k] != id) {
        continue;
      }
      // PMT 2 has bit value 2, so clearing it turns 7 into 5. Repeated entries for the same PMT
      // change nothing more.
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

int SdExtraData::TankAlive(TTree* tree, T2Tank& record, unsigned int id, unsigned int second) {
  // The station id is the entry number in the tree, so an id beyond the last entry has no record
  // and counts as not alive. The record passed in must be the one the tree's branch is attached
  // to.
  if (!tree || id >= static_cast<unsigned long long>(tree->GetEntries())) {
    return 0;
  }
  // GetEntry returns the number of bytes read, 0 for a missing entry and a negative value on a
  // read error. Stopping here keeps the previous station's record from being used.
  if (tree->GetEntry(id) <= 0) {
    return 0;
  }
  // The result is exactly 0 or 1, and CountStations relies on that when it adds the flags up.
  return record.fSize > 0 && record.IsAlive(static_cast<Int_t>(second)) == 1 ? 1 : 0;
}

// Each look-up overwrites the shared member record, so this method is not const and the answer
// must be taken before the next station is read.
void SdExtraData::FillTankLife(IoSdEvent& event) {
  const unsigned int second = event.fTrigger.fSecond;
  const size_t stations = StationCount(event);
  for (size_t i = 0; i < stations; ++i) {
    IoSdStation& station = event.fStations[i];
    station.fTankAlive = TankAlive(tankLifeTree, tankLifeRecord, station.fStationId, second);
    station.fTankAlive120 =
        TankAlive(tankLife120Tree, tankLife120Record, station.fStationId, second);
  }
}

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

const char* WeatherStationPrefix(int station) {
  // The range test keeps the index inside the station table; other numbers give an empty prefix.
  return station >= 0 && station < SdExtraData::kWeatherStations
             ? kWeatherStationFiles[station].prefix
             : "";
}

std::string WeatherDailyFilePath(int station, int year, int month, int day, bool centreStorage) {
  const FileDate date{year, month, day};
  return DailyWeatherPath(WeatherDirectory(date, centreStorage), WeatherStationPrefix(station),
                          date);
}

std::string WeatherHourlyFilePath(int station, int year, int month, int day, int hour,
                                  bool centreStorage) {
  const FileDate date{year, month, day};
  return HourlyWeatherPath(WeatherDirectory(date, centreStorage), WeatherStationPrefix(station),
                           date, hour);
}

bool WeatherHourlyArvFiles(unsigned int fileNoon) {
  // Uses the same limit as ReadStationFiles, so the answer matches the files that are actually
  // read.
  return fileNoon <= kLastHourlyArv;
}
bool WeatherYearlessClfFiles(unsigned int fileNoon) {
  return fileNoon <= kLastYearlessClf;
}

bool SdmFileDate(const std::string& path, int& year, int& month, int& day) {
  // Only the file name is searched, so a directory containing "sdm_" has no influence, and rfind
  // takes the last occurrence in the name.
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t at = name.rfind("sdm_");
  if (at == std::string::npos) {
    return false;
  }
  int y = 0, m = 0, d = 0;
  // The widths limit the numbers to four and two digits, so "sdm_2006_03_07_12h00.root" gives
  // 2006, 3 and 7. The month is checked before DaysInMonth is called with it, and the outputs are
  // written only once the date is valid.
  if (std::sscanf(name.c_str() + at + 4, "%4d_%2d_%2d", &y, &m, &d) != 3 || m < 1 || m > 12 ||
      d < 1 || d > DateUtils::DaysInMonth(y, m)) {
    return false;
  }
  year = y;
  month = m;
  day = d;
  return true;
}

namespace {

// Expects an event that has been through AddToEvent, as it reads the flags set there. Stations
// without a quality record count in the total but not among the quality records.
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

// Every event of `input` with the day's data attached, into a new SD file at `path`.
bool WriteWithExtraData(IoSd& input, SdExtraData& extra, const std::string& path,
                        ExtraDataSummary& summary) {
  IoSd output(path.c_str(), "w");
  if (!output.IsOpen()) {
    return false;
  }
  for (int index = input.FirstEvent(); index < input.LastEvent(); index = input.NextEvent()) {
    // A new event for each pass, so nothing attached to the previous one carries over.
    IoSdEvent event;
    if (!input.Read(index, event)) {
      return false;
    }
    extra.AddToEvent(&event);
    CountStations(event, summary);
    if (!output.Write(event)) {
      return false;
    }
    ++summary.events;
  }
  // The result of Close decides as well, so a file that cannot be completed is not taken as
  // written.
  return output.Close();
}

} // namespace

bool AddExtraDataToSdFile(const std::string& sdmPath, const std::string& outPath, bool production,
                          bool centreStorage, ExtraDataSummary& summary) {
  summary = ExtraDataSummary();
  int year = 0, month = 0, day = 0;
  if (!SdmFileDate(sdmPath, year, month, day)) {
    std::cerr << "no sdm_YYYY_MM_DD date in the name of " << sdmPath << std::endl;
    return false;
  }
  IoSd input(sdmPath.c_str(), "r");
  if (!input.IsOpen() || input.LastEvent() == 0) {
    std::cerr << "no SD events to read in " << sdmPath << std::endl;
    return false;
  }
  IoSdEvent first;
  if (!input.Read(input.FirstEvent(), first)) {
    return false;
  }
  SdT3 record(first, 0);
  // An event without its calendar time is dated by its GPS second.
  const Long64_t utc = record.fUtcTime != 0
                           ? record.fUtcTime
                           : FdUtil::TimeConvert::GetUnixTimeFromGPSTime(record.fSecond);
  int eventYear = 0, eventMonth = 0, eventDay = 0;
  SdToolsDayOf(utc, eventYear, eventMonth, eventDay);
  // A file whose first event belongs to another day than its name is refused, because the side
  // data are chosen by that day and would not fit the events.
  if (eventYear != year || eventMonth != month || eventDay != day) {
    std::cerr << "the first event of " << sdmPath << " belongs to the SD day " << eventYear << "-"
              << eventMonth << "-" << eventDay << ", not to the day of its name" << std::endl;
    return false;
  }
  // The extra data are those of the file's day, also when its first event came
  // after midnight.
  record.fUtcTime = kNimbeUtil::Date2UTC(day, month, year) + 12 * 3600;

  // The constructor reads fUtcTime, so the noon of the file's day has to be in the record before
  // this line.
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

  ProductIO::ProductFile product(outPath);
  // The output is closed inside this call, before Commit renames it. Any failure discards the
  // temporary file, and outPath is not touched.
  if (!WriteWithExtraData(input, extra, product.TemporaryPath(), summary)) {
    product.Discard();
    std::cerr << "could not write " << outPath << "; nothing was published" << std::endl;
    return false;
  }
  return product.Commit();
}

} // namespace ZaDavud
