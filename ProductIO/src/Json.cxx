/*
 * Holds a JSON document as a tree of Value nodes, with a recursive-descent reader and an indenting
 * writer. Parse runs a Parser over the text; its one cursor, fPosition, moves forward while
 * ParseValue picks a branch by the next character, and arrays and objects call back into
 * ParseValue for what they contain. Dump walks the finished tree the other way and builds the text
 * from the leaves up. Object members stay in the order in which their keys were first set, and
 * lookups search them one after another.
 */
#include "ProductIO/Json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ProductIO::Json {

Value::Value(bool boolean) : fKind(Kind::Boolean), fBoolean(boolean) {}
Value::Value(double number) : fKind(Kind::Number), fNumber(number) {}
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

// Replaces the value of a known key in place, so a key occurs once and keeps its first position in
// the output.
Value& Value::Set(const std::string& key, Value value) {
  for (auto& member : fMembers) {
    if (member.first == key) {
      member.second = std::move(value);
      return member.second;
    }
  }
  fMembers.emplace_back(key, std::move(value));
  return fMembers.back().second;
}

Value& Value::Append(Value value) {
  fItems.push_back(std::move(value));
  return fItems.back();
}

// A missing key, or a value without members, gives a shared Null instead of failing, so lookups
// can be chained and then tested by kind. A caller cannot tell an absent key from an explicit null
// here.
const Value& Value::operator[](const std::string& key) const {
  static const Value null;
  for (const auto& member : fMembers) {
    if (member.first == key) {
      return member.second;
    }
  }
  return null;
}

namespace {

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

// JSON has no form for NaN or infinity, so they are written as null and read back as a Null value,
// not as a Number.
std::string Number(double number) {
  if (!std::isfinite(number)) {
    return "null";
  }
  char text[32];
  // Whole numbers below 1e15 are printed in full: 1234567 stays 1234567, where %.6g would give
  // 1.23457e+06. Other values keep six significant digits.
  if (number == std::floor(number) && std::fabs(number) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", number);
  } else {
    std::snprintf(text, sizeof text, "%.6g", number);
  }
  return text;
}

// Keeps only a reference to the text, which must outlive the parser. After a failure fPosition
// stays where parsing stopped, and the error message reports it.
class Parser {
public:
  explicit Parser(const std::string& text) : fText(text) {}

  bool ParseDocument(Value& value, std::string& error) {
    // Only white space may follow the value: "{} x" fails at offset 3, where the x stands.
    if (!ParseValue(value) || (SkipSpace(), fPosition != fText.size())) {
      error = "malformed JSON at offset " + std::to_string(fPosition);
      return false;
    }
    return true;
  }

private:
  void SkipSpace() {
    while (fPosition < fText.size() && std::isspace(static_cast<unsigned char>(fText[fPosition]))) {
      ++fPosition;
    }
  }

  // Skips white space first, and that skip stands even when the character does not match.
  bool Consume(char c) {
    SkipSpace();
    if (fPosition < fText.size() && fText[fPosition] == c) {
      ++fPosition;
      return true;
    }
    return false;
  }

  // Does not look at what follows the word. In "truex" the x is left over and refused by the
  // caller, which expects a comma, a closing bracket or the end.
  bool Literal(const char* word) {
    const std::string w(word);
    if (fText.compare(fPosition, w.size(), w) != 0) {
      return false;
    }
    fPosition += w.size();
    return true;
  }

  bool ParseValue(Value& value) {
    SkipSpace();
    if (fPosition >= fText.size()) {
      return false;
    }
    const char c = fText[fPosition];
    if (c == '{') {
      return ParseObject(value);
    }
    if (c == '[') {
      return ParseArray(value);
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
    return ParseNumber(value);
  }

  bool ParseNumber(Value& value) {
    const char* begin = fText.c_str() + fPosition;
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    // strtod takes the longest prefix that is a number, so "1.5," leaves the cursor on the comma.
    // When it takes nothing, the text holds no value that ParseValue knows.
    if (end == begin) {
      return false;
    }
    fPosition += end - begin;
    value = Value(number);
    return true;
  }

  // The cursor must be on the opening quote, which is skipped without a test. Returns false when
  // the text ends before the closing quote.
  bool ParseString(std::string& text) {
    ++fPosition; // the opening quote
    while (fPosition < fText.size()) {
      const char c = fText[fPosition++];
      if (c == '"') {
        return true;
      }
      if (c != '\\') {
        text += c;
        continue;
      }
      if (fPosition >= fText.size()) {
        return false;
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
      case 'u': {
        if (fPosition + 4 > fText.size()) {
          return false;
        }
        const long code = std::strtol(fText.substr(fPosition, 4).c_str(), nullptr, 16);
        fPosition += 4;
        text += code < 0x80 ? static_cast<char>(code) : '?';
        break;
      }
      // Covers the escaped quote, backslash and slash, which stand for themselves.
      default:
        text += e;
      }
    }
    return false;
  }

  bool ParseArray(Value& value) {
    ++fPosition;
    value = Value::Array();
    if (Consume(']')) {
      return true;
    }
    // A comma must be followed by another item: in "[1,]" ParseValue meets the bracket and fails.
    do {
      Value item;
      if (!ParseValue(item)) {
        return false;
      }
      value.Append(std::move(item));
    } while (Consume(','));
    return Consume(']');
  }

  bool ParseObject(Value& value) {
    ++fPosition;
    value = Value::Object();
    if (Consume('}')) {
      return true;
    }
    do {
      SkipSpace();
      std::string key;
      if (fPosition >= fText.size() || fText[fPosition] != '"' || !ParseString(key) ||
          !Consume(':')) {
        return false;
      }
      Value member;
      if (!ParseValue(member)) {
        return false;
      }
      // With a repeated key the last value wins, at the position of the first.
      value.Set(key, std::move(member));
    } while (Consume(','));
    return Consume('}');
  }

  const std::string& fText;
  size_t fPosition = 0;
};

} // namespace

// `indent` is that of the line on which the value starts. The opening bracket is not indented,
// since the caller has already written the indentation or the key before it; items go two columns
// deeper, and the closing bracket returns to `indent`.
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

// On failure `value` may hold what was read so far, such as an array with its first items, so use
// it only after true.
bool Parse(const std::string& text, Value& value, std::string& error) {
  return Parser(text).ParseDocument(value, error);
}

} // namespace ProductIO::Json
