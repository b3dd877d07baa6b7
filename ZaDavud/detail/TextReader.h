// Line and token reading for the library's text inputs: lines of any length,
// white-space separated tokens, and strict number parsing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ZaDavud::detail {

// Reads a text file line by line; a line may have any length.
class LineReader {
public:
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool IsOpen() const { return fFile != nullptr; }
  // Next line without its line end; false at the end of the file.
  bool Next(std::string_view& line);
  // Number of the line last returned, from 1.
  long LineNumber() const { return fLineNumber; }

private:
  std::FILE* fFile = nullptr;
  char* fBuffer = nullptr;
  size_t fCapacity = 0;
  long fLineNumber = 0;
};

// Splits off the next white-space separated token of `rest`; empty at the end.
std::string_view NextToken(std::string_view& rest);

// Whole-token number parsing: false unless all of `token` is a number of the type.
bool ParseLong(std::string_view token, long& value);
bool ParseUnsignedLong(std::string_view token, unsigned long& value);
bool ParseDouble(std::string_view token, double& value);

} // namespace ZaDavud::detail
