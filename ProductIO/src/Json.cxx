/*
 * Keeps JSON values as trees, builds them from text and writes them back as indented text.
 * ParseFile gathers a file's lines into one string for Parse, which hands it to a Parser;
 * ParseValue looks at the next character and descends through ParseArray and ParseObject, which
 * call it again for what they hold. The Parser's functions share one read position and one fault
 * text, so a false return travels straight up to ParseDocument, which turns it into the message.
 * After a failed parse the caller's value may be half filled. Dump goes the other way, recursing
 * over items and members in their stored order.
 */
#include "ProductIO/Json.h"

#include "ProductIO/TextReader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ProductIO::Json {

Value::Value(bool boolean) : fKind(Kind::Boolean), fBoolean(boolean) {}
Value::Value(double number) : fKind(Kind::Number), fNumber(number) {}
// Without this overload a string literal would become a Boolean, because C++ prefers the built-in
// conversion from pointer to bool over the one to std::string. `text` must not be null.
Value::Value(const char* text) : fKind(Kind::String), fText(text) {}
Value::Value(std::string text) : fKind(Kind::String), fText(std::move(text)) {}

Value Value::Array() {
  Value value;
  value.fKind = Kind::Array;
  return value;
}

Value Value::Object() {
  Value value;
  value.fKind = Kind::Object;
  return value;
}

namespace {

// Objects up to this size are searched by a scan; larger ones keep an index.
constexpr size_t kScannedMembers = 16;

} // namespace

// Returns the member's position, or fMembers.size() when the key is absent, so callers compare
// with the size. An empty index means the object is still small enough to scan.
size_t Value::FindMember(const std::string& key) const {
  if (fIndex.empty()) {
    for (size_t i = 0; i < fMembers.size(); ++i) {
      if (fMembers[i].first == key) {
        return i;
      }
    }
    return fMembers.size();
  }
  const auto found = fIndex.find(key);
  return found == fIndex.end() ? fMembers.size() : found->second;
}

// Replacing a value keeps the member's place, so the written order is that of first insertion. For
// a new key, `at` is the old size, which is exactly the position the member gets.
Value& Value::Set(const std::string& key, Value value) {
  const size_t at = FindMember(key);
  if (at < fMembers.size()) {
    fMembers[at].second = std::move(value);
    return fMembers[at].second;
  }
  fMembers.emplace_back(key, std::move(value));
  if (!fIndex.empty()) {
    fIndex.emplace(key, at);
  } else if (fMembers.size() > kScannedMembers) {
    // The 17th member brings the index into being, and it has to take in the 16 earlier ones as
    // well: from now on FindMember trusts the index alone.
    fIndex.reserve(fMembers.size() * 2);
    for (size_t i = 0; i < fMembers.size(); ++i) {
      fIndex.emplace(fMembers[i].first, i);
    }
  }
  return fMembers.back().second;
}

Value& Value::Append(Value value) {
  fItems.push_back(std::move(value));
  return fItems.back();
}

// A missing key gives a shared null, so lookups can be chained without checks. A member that is
// present but null looks the same as an absent one.
const Value& Value::operator[](const std::string& key) const {
  static const Value null;
  const size_t at = FindMember(key);
  return at < fMembers.size() ? fMembers[at].second : null;
}

bool Value::AsInteger(long long lowest, long long highest, long long& integer) const {
  // 2^63: the first double beyond the range of long long.
  constexpr double kBeyondLongLong = 9223372036854775808.0;
  // The range is tested before the cast, since casting a double outside long long is undefined.
  // -2^63 is itself a long long and passes; 2^63 is not and fails. 3.0 is accepted, 3.5 is
  // refused, and `integer` is left alone on failure.
  if (fKind != Kind::Number || !std::isfinite(fNumber) || fNumber != std::floor(fNumber) ||
      fNumber < -kBeyondLongLong || fNumber >= kBeyondLongLong) {
    return false;
  }
  const auto whole = static_cast<long long>(fNumber);
  if (whole < lowest || whole > highest) {
    return false;
  }
  integer = whole;
  return true;
}

namespace {

// Escapes what JSON forbids inside a string. Bytes from 0x80 up pass unchanged, so UTF-8 text
// stays as it is.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  return out + "\"";
}

std::string Number(double number) {
  // JSON has no notation for infinity or NaN, so these are written as null and read back as null,
  // not as a number.
  if (!std::isfinite(number)) {
    return "null";
  }
  // Whole numbers up to 2^53 are exact in a double: written digit for digit; larger
  // ones with the digits that read back as the same double.
  constexpr double kExactIntegers = 9007199254740992.0;
  char text[32];
  if (number == std::floor(number) && std::fabs(number) <= kExactIntegers) {
    std::snprintf(text, sizeof text, "%.0f", number);
  } else if (number == std::floor(number)) {
    // to_chars writes no terminator, hence the one byte held back for it.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, number);
    *written.ptr = '\0';
  } else {
    // Fractions keep six significant digits: 1234567.5 is written as 1.23457e+06, so they need not
    // read back as the same double.
    std::snprintf(text, sizeof text, "%.6g", number);
  }
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigit(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The lead byte tells the length, and each further byte carries six bits. 0xe9 gives 0xc3 (0xc0 |
// 3) and 0xa9 (0x80 | 0x29).
void AppendUtf8(std::string& text, unsigned long code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xc0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xe0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    text += static_cast<char>(0xf0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// A recursive-descent parser whose nesting is bounded by ParseLimits::maxDepth; the
// first fault stops it with its offset and what was wrong.
class Parser {
public:
  Parser(const std::string& text, const ParseLimits& limits) : fText(text), fLimits(limits) {}

  bool ParseDocument(Value& value, std::string& error) {
    if (!ParseValue(value, 0)) {
      error = Malformed();
      return false;
    }
    // White space may follow the value, but a second value or stray text makes the whole document
    // malformed.
    SkipSpace();
    if (fPosition != fText.size()) {
      Fail("text after the value");
      error = Malformed();
      return false;
    }
    return true;
  }

private:
  std::string Malformed() const {
    return "malformed JSON at offset " + std::to_string(fPosition) + ": " + fWhy;
  }

  // Always returns false, so a caller can report and leave in one statement. Only the first reason
  // is kept.
  bool Fail(const std::string& why) {
    if (fWhy.empty()) {
      fWhy = why;
    }
    return false;
  }

  bool AtEnd() const { return fPosition >= fText.size(); }

  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(fText[fPosition]))) {
      ++fPosition;
    }
  }

  // Skips white space before looking, and that stays skipped even when the character is another
  // one.
  bool Consume(char c) {
    SkipSpace();
    if (!AtEnd() && fText[fPosition] == c) {
      ++fPosition;
      return true;
    }
    return false;
  }

  // Checks only the word itself: in "truex" the x stays unread and fails in whoever reads on.
  bool Literal(const char* word) {
    const std::string w(word);
    if (fText.compare(fPosition, w.size(), w) != 0) {
      return false;
    }
    fPosition += w.size();
    return true;
  }

  bool ParseValue(Value& value, int depth) {
    SkipSpace();
    if (AtEnd()) {
      return Fail("a value expected, the text ended");
    }
    const char c = fText[fPosition];
    if (c == '{' || c == '[') {
      // `depth` counts the containers already open around this value. With maxDepth 1, [1] passes,
      // while the inner bracket of [[1]] arrives with depth 1 and is refused. The bound keeps deep
      // input from exhausting the stack.
      if (depth >= fLimits.maxDepth) {
        return Fail("nested deeper than " + std::to_string(fLimits.maxDepth) + " levels");
      }
      return c == '{' ? ParseObject(value, depth + 1) : ParseArray(value, depth + 1);
    }
    if (c == '"') {
      std::string text;
      if (!ParseString(text)) {
        return false;
      }
      value = Value(std::move(text));
      return true;
    }
    if (Literal("true")) {
      value = Value(true);
      return true;
    }
    if (Literal("false")) {
      value = Value(false);
      return true;
    }
    if (Literal("null")) {
      value = Value();
      return true;
    }
    // Whatever is none of the above must be a number; other text ends there as "not a value".
    return ParseNumber(value);
  }

  size_t Digits(size_t at) const {
    while (at < fText.size() && IsDigit(fText[at])) {
      ++at;
    }
    return at;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, within the range of a double.
  bool ParseNumber(Value& value) {
    // Works on a local position, so a fault is reported at the number's first character.
    size_t at = fPosition;
    if (at < fText.size() && fText[at] == '-') {
      ++at;
    }
    if (at >= fText.size() || !IsDigit(fText[at])) {
      return Fail("not a value");
    }
    // A leading zero stands alone: "01" is read as 0, and the 1 left behind is refused by the
    // caller.
    at = fText[at] == '0' ? at + 1 : Digits(at);
    if (at < fText.size() && fText[at] == '.') {
      const size_t fraction = Digits(at + 1);
      if (fraction == at + 1) {
        return Fail("a number without digits after its point");
      }
      at = fraction;
    }
    if (at < fText.size() && (fText[at] == 'e' || fText[at] == 'E')) {
      ++at;
      if (at < fText.size() && (fText[at] == '+' || fText[at] == '-')) {
        ++at;
      }
      const size_t exponent = Digits(at);
      if (exponent == at) {
        return Fail("a number without digits in its exponent");
      }
      at = exponent;
    }
    // strtod gets only the characters checked above, because by itself it would also take forms
    // such as "inf" or hexadecimal.
    const std::string digits = fText.substr(fPosition, at - fPosition);
    const double number = std::strtod(digits.c_str(), nullptr);
    // 1e999 overflows to infinity and is refused here; a tiny number such as 1e-999 stays finite
    // and is accepted.
    if (!std::isfinite(number)) {
      return Fail("a number beyond the range of a double");
    }
    fPosition = at;
    value = Value(number);
    return true;
  }

  bool ParseHex4(unsigned long& code) {
    // Checked once for all four digits, so the loop can index without a test of its own.
    if (fPosition + 4 > fText.size()) {
      return Fail("a \\u escape cut short");
    }
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexDigit(fText[fPosition++]);
      if (digit < 0) {
        return Fail("a \\u escape with a character that is no hexadecimal digit");
      }
      // "00e9" runs through 0, 0, 14 and ends at 14 * 16 + 9 = 233, which is 0xe9.
      code = code * 16 + static_cast<unsigned long>(digit);
    }
    return true;
  }

  // A \u escape (after the "\u"): a character, or a surrogate pair, as UTF-8.
  bool ParseUnicodeEscape(std::string& text) {
    unsigned long code = 0;
    if (!ParseHex4(code)) {
      return false;
    }
    // A low surrogate has meaning only behind a high one, which would have consumed it below.
    if (code >= 0xdc00 && code <= 0xdfff) {
      return Fail("a \\u escape of a lone low surrogate");
    }
    if (code >= 0xd800 && code <= 0xdbff) {
      unsigned long low = 0;
      if (fText.compare(fPosition, 2, "\\u") != 0) {
        return Fail("a \\u escape of a high surrogate without its low one");
      }
      fPosition += 2;
      if (!ParseHex4(low)) {
        return false;
      }
      if (low < 0xdc00 || low > 0xdfff) {
        return Fail("a \\u escape of a high surrogate without its low one");
      }
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    AppendUtf8(text, code);
    return true;
  }

  // Must be called with the position on the opening quote. Appends to `text`, and leaves the
  // position behind the closing quote.
  bool ParseString(std::string& text) {
    ++fPosition; // the opening quote
    while (!AtEnd()) {
      const char c = fText[fPosition++];
      if (c == '"') {
        return true;
      }
      if (c != '\\') {
        text += c;
        continue;
      }
      // A backslash as the last byte has nothing to escape and is reported as an unclosed string.
      if (AtEnd()) {
        break;
      }
      const char e = fText[fPosition++];
      switch (e) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case '"':
      case '\\':
      case '/':
        text += e;
        break;
      case 'u':
        if (!ParseUnicodeEscape(text)) {
          return false;
        }
        break;
      default:
        return Fail("an unknown escape in a string");
      }
    }
    return Fail("a string without its closing quote");
  }

  bool ParseArray(Value& value, int depth) {
    ++fPosition;
    value = Value::Array();
    // The empty array is settled first, because the loop demands a value each time round. That
    // also refuses [1,], where the bracket after the comma is "not a value".
    if (Consume(']')) {
      return true;
    }
    do {
      Value item;
      if (!ParseValue(item, depth)) {
        return false;
      }
      value.Append(std::move(item));
    } while (Consume(','));
    return Consume(']') || Fail("an array without its closing bracket");
  }

  bool ParseObject(Value& value, int depth) {
    ++fPosition;
    value = Value::Object();
    if (Consume('}')) {
      return true;
    }
    do {
      // ParseString does not skip white space, so the position must already be on the quote.
      SkipSpace();
      std::string key;
      if (AtEnd() || fText[fPosition] != '"') {
        return Fail("a member without a quoted name");
      }
      if (!ParseString(key)) {
        return false;
      }
      if (!Consume(':')) {
        return Fail("a member name without its colon");
      }
      Value member;
      if (!ParseValue(member, depth)) {
        return false;
      }
      // A repeated name overwrites: {"a":1,"b":2,"a":3} gives a = 3, still ahead of b.
      value.Set(key, std::move(member));
    } while (Consume(','));
    return Consume('}') || Fail("an object without its closing brace");
  }

  const std::string& fText;
  const ParseLimits& fLimits;
  size_t fPosition = 0;
  std::string fWhy; // the first fault met
};

} // namespace

// `indent` is the indentation of the line on which the value starts. The opening bracket follows
// on that line, contents go two spaces deeper, and the closing bracket returns to `indent`.
std::string Value::Dump(int indent) const {
  const std::string inner(indent + 2, ' ');
  const std::string outer(indent, ' ');
  switch (fKind) {
  case Kind::Null:
    return "null";
  case Kind::Boolean:
    return fBoolean ? "true" : "false";
  case Kind::Number:
    return Number(fNumber);
  case Kind::String:
    return Quote(fText);
  case Kind::Array: {
    if (fItems.empty()) {
      return "[]";
    }
    std::string out = "[\n";
    for (size_t i = 0; i < fItems.size(); ++i) {
      out += inner + fItems[i].Dump(indent + 2) + (i + 1 < fItems.size() ? ",\n" : "\n");
    }
    return out + outer + "]";
  }
  case Kind::Object: {
    if (fMembers.empty()) {
      return "{}";
    }
    std::string out = "{\n";
    for (size_t i = 0; i < fMembers.size(); ++i) {
      out += inner + Quote(fMembers[i].first) + ": " + fMembers[i].second.Dump(indent + 2) +
             (i + 1 < fMembers.size() ? ",\n" : "\n");
    }
    return out + outer + "}";
  }
  }
  return "null";
}

bool Parse(const std::string& text, Value& value, std::string& error, const ParseLimits& limits) {
  return Parser(text, limits).ParseDocument(value, error);
}

bool ParseFile(const std::string& path, Value& value, std::string& error,
               const ParseLimits& limits) {
  LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read " + path;
    return false;
  }
  std::string text;
  std::string_view line;
  while (reader.Next(line)) {
    // The reader strips line ends, so each is put back as a single '\n'. Offsets in messages count
    // in this joined text, which is shorter than a file with "\r\n" ends.
    text.append(line);
    text += '\n';
  }
  // Next returns false for a read error too; without this test the part read so far would be
  // parsed as if it were the file.
  if (reader.Failed()) {
    error = "cannot read " + path;
    return false;
  }
  if (!Parse(text, value, error, limits)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

} // namespace ProductIO::Json
