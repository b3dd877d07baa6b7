// Line and token reading for the library's text inputs: lines of any length,
// white-space separated tokens, and strict number parsing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ProductIO {

// Reads a text file line by line; a line may have any length.  Only a regular file
// (or a link to one) opens; after Next returned false, Failed() tells a read error
// from the end of the file.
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
  // True when reading stopped on an error rather than at the end of the file.
  bool Failed() const { return fFailed; }

private:
  // Reads more of the file behind the unread rest; false on a read error.
  bool Refill();

  std::FILE* fFile = nullptr;
  // The file's bytes read so far and not yet split: [fBegin, fEnd) of fBuffer.
  char* fBuffer = nullptr;
  size_t fCapacity = 0;
  size_t fBegin = 0;
  size_t fEnd = 0;
  bool fAtEnd = false;
  long fLineNumber = 0;
  bool fFailed = false;
};

// Splits the next line off `text`: up to its '\n', trailing '\r's removed, and
// when `text` is all there is (`whole`) a last line without its end.  False, with
// `text` as it was, when there is no such line.  The one rule for lines, of files
// (LineReader) and of memory buffers alike.
inline bool SplitLine(std::string_view& text, std::string_view& line, bool whole = true) {
  const size_t end = text.find('\n');
  if (text.empty() || (end == std::string_view::npos && !whole)) {
    return false;
  }
  line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return true;
}

inline bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Splits off the next white-space separated token of `rest`; empty at the end.
inline std::string_view NextToken(std::string_view& rest) {
  const char* begin = rest.data();
  const char* const end = begin + rest.size();
  while (begin != end && IsSpace(*begin)) {
    ++begin;
  }
  const char* last = begin;
  while (last != end && !IsSpace(*last)) {
    ++last;
  }
  rest = std::string_view(last, static_cast<size_t>(end - last));
  return std::string_view(begin, static_cast<size_t>(last - begin));
}

// Whole-token number parsing: false unless all of `token` is a number of the type.
bool ParseLong(std::string_view token, long& value);
bool ParseUnsignedLong(std::string_view token, unsigned long& value);
bool ParseDouble(std::string_view token, double& value);
// An unsigned number that fits 32 bits.
bool ParseUnsigned32(std::string_view token, std::uint32_t& value);
// True when `token` is a real number as ParseDouble reads it (the value is not needed).
bool IsDouble(std::string_view token);

} // namespace ProductIO
