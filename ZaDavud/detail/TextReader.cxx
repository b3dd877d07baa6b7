/*
 * Turns text input into lines, tokens and numbers. LineReader hands out views into one buffer that
 * it reuses, so a line must be used or copied before the next call to Next. NextToken eats such a
 * view from the front, and the Parse functions accept a token only if the conversion consumes it
 * to its end.
 */
#include "ZaDavud/detail/TextReader.h"

#include <charconv>
#include <cstdlib>

namespace ZaDavud::detail {

LineReader::LineReader(const std::string& path) : fFile(std::fopen(path.c_str(), "r")) {}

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
  // getline allocates and grows the buffer itself and updates the capacity, which is why the
  // destructor releases it with free.
  const ssize_t length = ::getline(&fBuffer, &fCapacity, fFile);
  if (length < 0) {
    return false;
  }
  size_t size = static_cast<size_t>(length);
  while (size > 0 && (fBuffer[size - 1] == '\n' || fBuffer[size - 1] == '\r')) {
    --size;
  }
  line = std::string_view(fBuffer, size);
  ++fLineNumber;
  return true;
}

namespace {
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename T> bool ParseWhole(std::string_view token, T& value) {
  if (token.empty()) {
    return false;
  }
  const char* first = token.data();
  const char* last = token.data() + token.size();
  // from_chars refuses a leading plus sign. A lone "+" is kept and fails below.
  if (*first == '+' && token.size() > 1) {
    ++first; // a leading plus sign, as the C library accepts it
  }
  T parsed{};
  const auto result = std::from_chars(first, last, parsed);
  if (result.ec != std::errc() || result.ptr != last) {
    return false;
  }
  // Written only on success, so a failed parse leaves the caller's value as it was.
  value = parsed;
  return true;
}
} // namespace

std::string_view NextToken(std::string_view& rest) {
  size_t begin = 0;
  while (begin < rest.size() && IsSpace(rest[begin])) {
    ++begin;
  }
  size_t end = begin;
  while (end < rest.size() && !IsSpace(rest[end])) {
    ++end;
  }
  const std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

bool ParseLong(std::string_view token, long& value) { return ParseWhole(token, value); }

bool ParseUnsignedLong(std::string_view token, unsigned long& value) {
  if (!token.empty() && token.front() == '-') {
    return false;
  }
  return ParseWhole(token, value);
}

bool ParseDouble(std::string_view token, double& value) { return ParseWhole(token, value); }

} // namespace ZaDavud::detail
