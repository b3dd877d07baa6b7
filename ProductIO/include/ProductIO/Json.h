// A small JSON value with a writer and a parser: enough for the day summaries, which
// the steps and the day runner write and read back (no JSON library is among the dependencies).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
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
  bool IsNull() const { return fKind == Kind::Null; }
  bool IsObject() const { return fKind == Kind::Object; }
  bool IsArray() const { return fKind == Kind::Array; }

  // Objects keep their members in insertion order; setting a key again replaces its
  // value in place.  Setting and finding a member take constant time on average.
  Value& Set(const std::string& key, Value value);
  Value& Append(Value value);

  // Member `key` of an object, or a null value.
  const Value& operator[](const std::string& key) const;
  const std::vector<Value>& Items() const { return fItems; }
  const std::vector<std::pair<std::string, Value>>& Members() const { return fMembers; }
  std::string AsString() const { return fKind == Kind::String ? fText : std::string(); }
  double AsNumber() const { return fKind == Kind::Number ? fNumber : 0; }
  bool AsBoolean() const { return fKind == Kind::Boolean && fBoolean; }
  // The number as an integer: false unless it is a number without a fraction from
  // `lowest` to `highest` (so that converting it is defined).
  bool AsInteger(long long lowest, long long highest, long long& integer) const;

  // Indented JSON text.
  std::string Dump(int indent = 0) const;

private:
  // Index of the member `key` in fMembers, or fMembers.size() when there is none.
  size_t FindMember(const std::string& key) const;

  Kind fKind = Kind::Null;
  bool fBoolean = false;
  double fNumber = 0;
  std::string fText;
  std::vector<Value> fItems;
  std::vector<std::pair<std::string, Value>> fMembers;
  // Key -> index into fMembers, kept once an object has more members than a short
  // scan finds quickly (empty until then).
  std::unordered_map<std::string, size_t> fIndex;
};

// Limits of the parser: the summaries nest a few levels deep, so anything deeper is
// damage, and refusing it keeps the recursive parser off the end of its stack.
struct ParseLimits {
  int maxDepth = 64; // arrays and objects nested in each other
};

// Parses a JSON text (RFC 8259; numbers must be finite doubles); false with `error`
// set ("malformed JSON at offset N: ...") when it is not well formed.
bool Parse(const std::string& text, Value& value, std::string& error,
           const ParseLimits& limits = {});

// Reads and parses the JSON file `path`; false with `error` naming the file when it
// cannot be read ("cannot read <path>") or is malformed ("<path>: malformed JSON ...").
bool ParseFile(const std::string& path, Value& value, std::string& error,
               const ParseLimits& limits = {});

} // namespace ProductIO::Json
