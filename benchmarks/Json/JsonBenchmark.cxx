// The JSON reader on wide objects (a damaged day.json held 80,000 keys): the time per
// member of an object of 80,000 members against one of 8,000 (1 when parsing is
// linear in the members, 10 when quadratic; the wider object's memory alone makes it
// somewhat dearer), and against building the same object by scanning its members for
// each key, as objects were built before they kept an index.  Medians of kRounds
// rounds.  A timing program: command-line arguments are ignored.
#include "ProductIO/Json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr int kSmall = 8000;
constexpr int kWide = 80000;

std::string WideObject(int members) {
  std::string text = "{";
  for (int k = 0; k < members; ++k) {
    text += (k ? ", \"key " : "\"key ") + std::to_string(k) + "\": " + std::to_string(k);
  }
  return text + "}";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds to parse `text` (the members checked, so nothing is optimised away).
double TimedParse(const std::string& text, size_t members) {
  const auto start = Clock::now();
  ProductIO::Json::Value value;
  std::string error;
  if (!ProductIO::Json::Parse(text, value, error) || value.Members().size() != members) {
    std::fprintf(stderr, "bench_json: the object was not read: %s\n", error.c_str());
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to insert `members` keys into a vector, scanning it for each key first.
double TimedScannedInsertion(int members) {
  const auto start = Clock::now();
  std::vector<std::pair<std::string, double>> object;
  for (int k = 0; k < members; ++k) {
    const std::string key = "key " + std::to_string(k);
    const auto found = std::find_if(object.begin(), object.end(),
                                    [&key](const auto& member) { return member.first == key; });
    if (found == object.end()) {
      object.emplace_back(key, k);
    } else {
      found->second = k;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return object.size() == static_cast<size_t>(members) ? seconds : -1;
}

} // namespace

int main() {
  const std::string small = WideObject(kSmall);
  const std::string wide = WideObject(kWide);
  std::vector<double> smallSeconds, wideSeconds, scannedSeconds;
  for (int round = 0; round < kRounds; ++round) {
    smallSeconds.push_back(TimedParse(small, kSmall));
    wideSeconds.push_back(TimedParse(wide, kWide));
    scannedSeconds.push_back(TimedScannedInsertion(kWide));
  }
  const double smallPerMember = Median(smallSeconds) / kSmall;
  const double widePerMember = Median(wideSeconds) / kWide;
  std::printf("json: object of %d members parsed in %.2f ms (%.0f ns per member)\n", kWide,
              1e3 * Median(wideSeconds), 1e9 * widePerMember);
  std::printf("json: per member, %d members against %d: ratio %.2f (linear: 1, quadratic: 10)\n",
              kWide, kSmall, widePerMember / smallPerMember);
  std::printf("json: scanning the members for each key instead: %.0f ms, ratio %.1f to parsing\n",
              1e3 * Median(scannedSeconds), Median(scannedSeconds) / Median(wideSeconds));
  return 0;
}
