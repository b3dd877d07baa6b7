// The JSON reader of the summaries: its nesting limit, objects of many members,
// strict numbers and strings, whole numbers in range, and reading a file.
#include "ProductIO/Json.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using ProductIO::Json::Parse;
using ProductIO::Json::ParseLimits;
using ProductIO::Json::Value;
using ZaDavudTest::Contains;

// Builds `depth` copies of `open`, then the number 1, then `depth` copies of `close`: depth 2 with
// "[" and "]" gives "[[1]]". The number in the middle keeps the text valid JSON at any depth, so a
// refusal can come only from the nesting.
std::string Nested(int depth, const char* open, const char* close) {
  std::string text;
  for (int k = 0; k < depth; ++k) {
    text += open;
  }
  text += "1";
  for (int k = 0; k < depth; ++k) {
    text += close;
  }
  return text;
}

TEST(JsonDepth, DeepNestingIsMalformedNotACrash) {
  // 30,000 levels: what a 180 KB damaged day.json held.
  for (const auto& [open, close] :
       {std::pair<const char*, const char*>{"[", "]"}, {"{\"a\":", "}"}}) {
    SCOPED_TRACE(open);
    Value value;
    std::string error;
    // No limits are passed here, so the default one must lie from 10 up to below 30,000 levels.
    // With the object pair a level takes 6 bytes, which makes the text 180,001 bytes long.
    EXPECT_FALSE(Parse(Nested(30000, open, close), value, error));
    EXPECT_TRUE(Contains(error, "malformed JSON at offset ")) << error;
    EXPECT_TRUE(Contains(error, "nested deeper than")) << error;
    // The summaries' own nesting is far within the limit.
    EXPECT_TRUE(Parse(Nested(10, open, close), value, error)) << error;
  }
}

TEST(JsonDepth, TheLimitCountsArraysAndObjectsAlike) {
  const ParseLimits three{3};
  Value value;
  std::string error;
  // The outer array, the object and the inner array make three levels; the number inside adds
  // none.
  EXPECT_TRUE(Parse("[{\"a\": [1]}]", value, error, three)) << error;
  // Counted from 0, the fourth opening bracket stands at offset 8, so the error must point at the
  // bracket that goes too deep and not at the start of the text.
  EXPECT_FALSE(Parse("[{\"a\": [[1]]}]", value, error, three));
  EXPECT_TRUE(Contains(error, "offset 8: nested deeper than 3 levels")) << error;
  // Closing an array gives its level back. The text holds five containers, but no more than three
  // are open at once.
  EXPECT_TRUE(Parse("[[1], [2], {\"b\": [3]}]", value, error, three)) << "siblings do not add up";
}

TEST(JsonObjects, ManyMembersKeepTheirOrderAndAreFound) {
  // Large enough that comparing each new key with those before it would take about 3.2 billion
  // comparisons, so a slow lookup shows as a slow test.
  const int members = 80000;
  std::string text = "{";
  for (int k = 0; k < members; ++k) {
    text += (k ? ", \"k" : "\"k") + std::to_string(k) + "\": " + std::to_string(k);
  }
  text += ", \"k7\": \"again\"}";
  Value value;
  std::string error;
  ASSERT_TRUE(Parse(text, value, error)) << error;
  // The text holds 80,001 entries, but the repeated "k7" must not add a member.
  ASSERT_EQ(value.Members().size(), static_cast<size_t>(members));
  // A step of 997 samples the whole range without visiting 7, whose value is now a string and
  // would fail the number check.
  for (int k = 0; k < members; k += 997) {
    EXPECT_EQ(value.Members()[k].first, "k" + std::to_string(k));
    EXPECT_EQ(value["k" + std::to_string(k)].AsNumber(), k);
  }
  // A key given again replaces its value where it stood.
  EXPECT_EQ(value.Members()[7].second.AsString(), "again");
  EXPECT_EQ(value["k7"].AsString(), "again");
  EXPECT_TRUE(value["absent"].IsNull());
}

TEST(JsonObjects, SetReplacesInPlaceBelowAndAboveTheIndexedSize) {
  // One size on each side of the size at which an object starts to index its members; both must
  // behave alike.
  for (const int size : {3, 40}) {
    SCOPED_TRACE(size);
    Value object = Value::Object();
    for (int k = 0; k < size; ++k) {
      object.Set("m" + std::to_string(k), k);
    }
    object.Set("m1", "one");
    ASSERT_EQ(object.Members().size(), static_cast<size_t>(size));
    EXPECT_EQ(object.Members()[1].second.AsString(), "one");
    EXPECT_EQ(object["m1"].AsString(), "one");
    EXPECT_EQ(object["m" + std::to_string(size - 1)].AsNumber(), size - 1);
    // Whatever the object keeps for finding members must refer to the copy's own members after
    // copying.
    const Value copy = object; // a copy finds its members too
    EXPECT_EQ(copy["m2"].AsNumber(), 2);
  }
}

TEST(JsonNumbers, OnlyJsonNumbersWithinTheRangeOfADoubleAreRead) {
  // The parser must accept white space around the number, either case of the exponent letter and
  // an explicit plus in the exponent.
  const std::pair<const char*, double> valid[] = {
      {"0", 0},      {"-0", 0},      {"12", 12},           {"1.5", 1.5},
      {"1e3", 1000}, {"1E+3", 1000}, {"-2.5e-3", -0.0025}, {"1e300", 1e300},
      {"0.000", 0},  {"  7  ", 7}};
  for (const auto& [text, number] : valid) {
    Value value;
    std::string error;
    ASSERT_TRUE(Parse(text, value, error)) << text << ": " << error;
    EXPECT_EQ(value.GetKind(), Value::Kind::Number) << text;
    EXPECT_DOUBLE_EQ(value.AsNumber(), number) << text;
  }
  // Covers leading zeros, a leading plus, a point or exponent without digits, names and
  // hexadecimal that C's strtod would take, values beyond about 1.8e308, text after the number,
  // and trailing commas.
  for (const char* text : {"01",    "+1",     ".5",  "1.",   "1e",         "1e+",       "-",
                           "--1",   "nan",    "NaN", "-nan", "inf",        "-Infinity", "0x10",
                           "1e400", "-1e400", "1 2", "[1,]", "{\"a\":1,}", "[01]"}) {
    Value value;
    std::string error;
    EXPECT_FALSE(Parse(text, value, error)) << text;
    EXPECT_TRUE(Contains(error, "malformed JSON")) << text << ": " << error;
  }
}

TEST(JsonNumbers, WholeNumbersAreTakenOnlyWithinTheirRange) {
  struct Case {
    const char* text;
    // Both bounds are inclusive: 0 and 10 are taken from the range 0 to 10, while -1 and 11 are
    // not.
    long long lowest, highest;
    bool taken;
    long long integer;
  };
  // The lowest long long is written as -9223372036854775807LL - 1 because 9223372036854775808
  // alone does not fit a long long literal.
  const Case cases[] = {
      {"5", 0, 10, true, 5},
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"2.5", 0, 10, false, 0},
      {"1e10", 0, 2147483647, false, 0},
      {"1e300", -9223372036854775807LL - 1, 9223372036854775807LL, false, 0},
      {"-1e300", -9223372036854775807LL - 1, 9223372036854775807LL, false, 0},
      // 2^63 is beyond long long; -2^63 is its lowest value.
      {"9223372036854775808", -9223372036854775807LL - 1, 9223372036854775807LL, false, 0},
      {"-9223372036854775808", -9223372036854775807LL - 1, 9223372036854775807LL, true,
       -9223372036854775807LL - 1},
      {"\"5\"", 0, 10, false, 0},
      {"null", 0, 10, false, 0},
      {"true", 0, 10, false, 0},
  };
  for (const Case& c : cases) {
    Value value;
    std::string error;
    ASSERT_TRUE(Parse(c.text, value, error)) << c.text << ": " << error;
    // A value that no case expects, so the check below shows that a refused conversion leaves the
    // caller's variable as it was.
    long long integer = 42;
    EXPECT_EQ(value.AsInteger(c.lowest, c.highest, integer), c.taken) << c.text;
    EXPECT_EQ(integer, c.taken ? c.integer : 42) << c.text;
  }
}

TEST(JsonNumbers, WholeNumbersAreWrittenDigitForDigit) {
  // 1000000000000001 needs 16 digits, so printing with 15 would lose the final 1. Near 1e17
  // neighbouring doubles lie 16 apart, so 1e17 + 16 is exact and needs 18 digits.
  const std::pair<double, const char*> cases[] = {{1000000000000001.0, "1000000000000001"},
                                                  {9007199254740992.0, "9007199254740992"},
                                                  {-42, "-42"},
                                                  {0.25, "0.25"},
                                                  {1e300, "1e+300"},
                                                  {1e17 + 16, "100000000000000016"}};
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(Value(number).Dump(), text);
    Value back;
    std::string error;
    ASSERT_TRUE(Parse(Value(number).Dump(), back, error)) << error;
    EXPECT_EQ(back.AsNumber(), number);
  }
}

TEST(JsonStrings, EscapesAreDecodedAndBrokenOnesRefused) {
  const std::pair<const char*, std::string> valid[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\n\t\r\b\f")", "\n\t\r\b\f"},
      {R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000x")", std::string("\0x", 2)},
  };
  for (const auto& [text, decoded] : valid) {
    Value value;
    std::string error;
    ASSERT_TRUE(Parse(text, value, error)) << text << ": " << error;
    EXPECT_EQ(value.AsString(), decoded) << text;
    // What is written is read back the same.
    Value back;
    ASSERT_TRUE(Parse(value.Dump(), back, error)) << error;
    EXPECT_EQ(back.AsString(), decoded) << text;
  }
  // Bad or missing hex digits, a high surrogate without a low one after it, a low one alone, an
  // unknown escape, and texts that end inside the string or right after a backslash.
  for (const char* text : {R"("\uZZZZ")", R"("\u12")", R"("\ud800")", R"("\ud800\u0041")",
                           R"("\ude00")", R"("\x")", R"("open)", R"("\)"}) {
    Value value;
    std::string error;
    EXPECT_FALSE(Parse(text, value, error)) << text;
    EXPECT_TRUE(Contains(error, "malformed JSON")) << text << ": " << error;
  }
}

TEST(JsonFiles, ErrorsNameTheFile) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string good = scratch.Path() + "/good.json";
  const std::string bad = scratch.Path() + "/bad.json";
  const std::string directory = scratch.Path() + "/a-directory.json";
  ZaDavudTest::WriteTextFile(good, "{\"a\": [1, 2]}\n");
  // A hundred arrays that are never closed: malformed whether the reader stops at its depth limit
  // or at the end of the text, so the check looks only at the start of the message.
  ZaDavudTest::WriteTextFile(bad, "{\"a\": " + std::string(100, '[') + "\n");
  std::filesystem::create_directory(directory);
  Value value;
  std::string error;
  ASSERT_TRUE(ProductIO::Json::ParseFile(good, value, error)) << error;
  EXPECT_EQ(value["a"].Items().size(), 2u);
  EXPECT_FALSE(ProductIO::Json::ParseFile(bad, value, error));
  EXPECT_TRUE(Contains(error, bad + ": malformed JSON at offset ")) << error;
  // A folder must give the same message as a missing file, although on Linux a folder can be
  // opened and fails only when it is read.
  for (const std::string& unreadable : {scratch.Path() + "/absent.json", directory}) {
    EXPECT_FALSE(ProductIO::Json::ParseFile(unreadable, value, error));
    EXPECT_EQ(error, "cannot read " + unreadable);
  }
}

} // namespace
