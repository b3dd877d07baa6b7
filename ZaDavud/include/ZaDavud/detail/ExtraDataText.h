// The text parsers of SdExtraData's readers, over any source of lines: the
// loaders run them on files, the fuzz targets on memory buffers, so both see the
// same rules.
#pragma once

#include "DateUtils/CalendarDay.h"

#include <string>
#include <string_view>
#include <vector>

namespace ZaDavud::detail {

// The lines of a text input, without their line ends.
class TextLines {
public:
  virtual ~TextLines() = default;
  // The next line; false at the end of the input (or on a read error).
  virtual bool Next(std::string_view& line) = 0;
  // Number of the line last returned, from 1.
  virtual long LineNumber() const = 0;
};

// The lines of a memory buffer, split as ProductIO::LineReader splits a file
// (at '\n', trailing '\r' and '\n' removed, a last line without its end kept).
class BufferLines final : public TextLines {
public:
  explicit BufferLines(std::string_view text) : fRest(text) {}
  bool Next(std::string_view& line) override;
  long LineNumber() const override { return fLineNumber; }

private:
  std::string_view fRest;
  long fLineNumber = 0;
};

// One stored weather sample: its GPS second and values 1, 2 and 7.
struct WeatherSample {
  unsigned int gps;
  float v1, v2, v7;
};

// The calendar date of a weather file (from its name).
using WeatherFileDate = DateUtils::CalendarDay;

// The samples of one weather file of the day whose noon (GPS second) is `noon`, in
// file order, appended to `samples` (the caller keeps the first 300 of a station).
// Numbers are read as the C library reads "the number at the start of" a field: a
// leading sign is accepted, characters after the number are ignored.
void ReadDailyBlankWeather(TextLines& lines, bool yearless, const WeatherFileDate& file,
                           unsigned int noon, std::vector<WeatherSample>& samples);
// `echoPrefix`, when not null, is written on its own line to standard output when
// the reading starts and after the four header lines.
void ReadLoggerWeather(TextLines& lines, const char* echoPrefix, const WeatherFileDate& file,
                       unsigned int noon, std::vector<WeatherSample>& samples);
void ReadHourlyWeather(TextLines& lines, unsigned int noon, std::vector<WeatherSample>& samples);

// A station id and code of a quality or raining file.
struct CodePair {
  int id, code;
};

// How the reading of the pairs ended.
struct PairReading {
  bool complete = true; // the input ended after a whole pair
  long line = 0;        // where the reading stopped, when not complete
  std::string at;       // what could not be read there (empty: the input ended mid-pair)
};

// The pairs of decimal integers of a quality or raining file, read as a C++ stream
// reads integers (white space, line ends included, skipped; an optional sign;
// digits up to the first other character), until a pair cannot be read completely:
// "17 9x" gives (17, 9) and stops at "x".
PairReading ReadCodePairs(TextLines& lines, std::vector<CodePair>& pairs);

} // namespace ZaDavud::detail
