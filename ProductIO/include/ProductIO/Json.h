// A small JSON value with a writer and a parser: enough for the day summaries, which
// the steps and the day runner write and read back (no JSON library is among the dependencies).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ProductIO::Json {

class Value {
public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  Value() = default;
  Value(bool boolean);
  Value(double number);
  Value(int number) : Value(static_cast<double>(number)) {}
  Value(long number) : Value(static_cast<double>(number)) {}
  Value(const char* text);
  Value(std::string text);
  static Value Array();
  static Value Object();

  Kind GetKind() const { return fKind; }
  bool IsObject() const { return fKind == Kind::Object; }
  bool IsArray() const { return fKind == Kind::Array; }

  // Objects keep their members in insertion order.
  Value& Set(const std::string& key, Value value);
  Value& Append(Value value);

  // Member `key` of an object, or a null value.
  const Value& operator[](const std::string& key) const;
  const std::vector<Value>& Items() const { return fItems; }
  const std::vector<std::pair<std::string, Value>>& Members() const { return fMembers; }
  std::string AsString() const { return fKind == Kind::String ? fText : std::string(); }
  double AsNumber() const { return fKind == Kind::Number ? fNumber : 0; }
  bool AsBoolean() const { return fKind == Kind::Boolean && fBoolean; }

  // Indented JSON text.
  std::string Dump(int indent = 0) const;

private:
  Kind fKind = Kind::Null;
  bool fBoolean = false;
  double fNumber = 0;
  std::string fText;
  std::vector<Value> fItems;
  std::vector<std::pair<std::string, Value>> fMembers;
};

// Parses a JSON text; false with `error` set when it is not well formed.
bool Parse(const std::string& text, Value& value, std::string& error);

} // namespace ProductIO::Json
