/*
 * Reads a file line by line through one growing buffer, and converts whole tokens to numbers. Next
 * cuts lines from the unread bytes between fBegin and fEnd and calls Refill when they hold no
 * complete line. Refill moves or reallocates those bytes, so a view into the buffer has to be used
 * or copied before the following Next. The parsers leave their output untouched when they return
 * false.
 */
#include "ProductIO/TextReader.h"

#include "ProductIO/ProductFile.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ProductIO {

// A path that is no regular file is not opened, and Next then returns false at once, as it does at
// the end of a file.
LineReader::LineReader(const std::string& path) {
  if (RegularFileExists(path)) {
    fFile = std::fopen(path.c_str(), "r");
  }
}

LineReader::~LineReader() {
  if (fFile) {
    std::fclose(fFile);
  }
  std::free(fBuffer);
}

bool LineReader::Next(std::string_view& line) {
  if (!fFile) {
    return false;
  }
  for (;;) {
    std::string_view rest(fBuffer + fBegin, fEnd - fBegin);
    if (SplitLine(rest, line, fAtEnd)) {
      // `rest` still ends at fEnd, so its size gives the new start: fEnd 100 with 40 bytes left
      // sets fBegin to 60.
      fBegin = fEnd - rest.size();
      ++fLineNumber;
      return true;
    }
    // At the end of the file Refill returns true once with fAtEnd set, so SplitLine gets another
    // look at the remaining bytes before the loop gives up.
    if (fAtEnd || !Refill()) {
      return false;
    }
  }
}

bool LineReader::Refill() {
  constexpr size_t kBlock = size_t{64} * 1024;
  // The unread rest (a line not yet complete) moves to the front; a line longer
  // than the buffer doubles it.
  if (fBegin > 0) {
    std::memmove(fBuffer, fBuffer + fBegin, fEnd - fBegin);
    fEnd -= fBegin;
    fBegin = 0;
  }
  // Keeps at least 32768 bytes free for fread, so a read of 0 means end or error, not a full
  // buffer. With 40000 of 65536 bytes used, 25536 are free and the capacity becomes 131072.
  if (fCapacity - fEnd < kBlock / 2) {
    const size_t capacity = fCapacity == 0 ? kBlock : 2 * fCapacity;
    char* grown = static_cast<char*>(std::realloc(fBuffer, capacity));
    // A failed realloc leaves the old block in fBuffer, which the destructor still frees.
    if (!grown) {
      throw std::bad_alloc();
    }
    fBuffer = grown;
    fCapacity = capacity;
  }
  const size_t read = std::fread(fBuffer + fEnd, 1, fCapacity - fEnd, fFile);
  fEnd += read;
  if (read == 0) {
    if (std::ferror(fFile) != 0) {
      fFailed = true;
      return false;
    }
    fAtEnd = true;
  }
  return true;
}

namespace {

// Plain decimal digits that cannot overflow 64 bits (up to 18), the common case,
// without the general parser.  False when the token needs the general parser.
bool ParseShortDigits(const char* first, const char* last, unsigned long& value) {
  const long digits = last - first;
  if (digits <= 0 || digits > 18) {
    return false;
  }
  unsigned long result = 0;
  for (; first != last; ++first) {
    // A character below '0' wraps to a large unsigned value, so the single comparison refuses both
    // sides of the digit range.
    const unsigned digit = static_cast<unsigned>(*first - '0');
    if (digit > 9) {
      return false;
    }
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

template <typename T> bool ParseWhole(std::string_view token, T& value) {
  if (token.empty()) {
    return false;
  }
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (*first == '+' && token.size() > 1) {
    ++first; // a leading plus sign, as the C library accepts it
  }
  T parsed{};
  const auto result = std::from_chars(first, last, parsed);
  // The whole token has to be used up: "12x" stops at the x and is refused.
  if (result.ec != std::errc() || result.ptr != last) {
    return false;
  }
  value = parsed;
  return true;
}
} // namespace

bool ParseLong(std::string_view token, long& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  const bool negative = !token.empty() && *first == '-';
  unsigned long magnitude = 0;
  // "-42" gives magnitude 42, negated below. A lone "-", a leading plus or 19 digits fail here and
  // go to ParseWhole.
  if (ParseShortDigits(first + (negative ? 1 : 0), last, magnitude)) {
    value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    return true;
  }
  return ParseWhole(token, value);
}

bool ParseUnsignedLong(std::string_view token, unsigned long& value) {
  if (!token.empty() && token.front() == '-') {
    return false;
  }
  if (ParseShortDigits(token.data(), token.data() + token.size(), value)) {
    return true;
  }
  return ParseWhole(token, value);
}

bool ParseUnsigned32(std::string_view token, std::uint32_t& value) {
  unsigned long parsed = 0;
  // Parsed in the wider type first, so 4294967295 passes and 4294967296 is refused instead of
  // wrapping to 0.
  if (!ParseUnsignedLong(token, parsed) || parsed > UINT32_MAX) {
    return false;
  }
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool IsDouble(std::string_view token) {
  // Fast check of the plain form [-]digits[.digits]; anything else goes to the parser.
  const char* p = token.data();
  const char* const end = p + token.size();
  if (p != end && *p == '-') {
    ++p;
  }
  const char* digitsStart = p;
  while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
    ++p;
  }
  bool anyDigit = p != digitsStart;
  if (p != end && *p == '.') {
    const char* fraction = ++p;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
      ++p;
    }
    anyDigit = anyDigit || p != fraction;
  }
  // "5." and "-.5" pass here; "." has no digit, and "1e5" stops at the e, so both go to
  // ParseDouble.
  if (p == end && anyDigit) {
    return true;
  }
  double ignored = 0;
  return ParseDouble(token, ignored);
}

bool ParseDouble(std::string_view token, double& value) {
  return ParseWhole(token, value);
}

} // namespace ProductIO
