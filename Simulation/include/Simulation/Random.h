// Reproducible random numbers for the simulation.
//
// Every draw comes from a std::mt19937_64, whose output sequence the C++ standard
// fixes, through the small helpers below (no std:: distribution, whose results
// differ between standard libraries).  So a catalogue built from a seed is the same
// on every machine and compiler.
//
// Each part of the catalogue draws from its own stream, seeded by mixing the
// catalogue's seed with the date and a fixed label (StreamLabel): adding a new part
// (showers, lasers, radio noise) never changes what the existing parts draw.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace ZaDavud::Simulation {

// Labels of the independent streams of a day's catalogue.  Values are fixed for
// good: changing one changes every simulated day.  New parts take new values.
enum class StreamLabel : std::uint64_t {
  ArraySelection = 1,  // which station ids belong to the array
  StationActivity = 2, // alive periods, one sub-stream per station id
  T2Values = 3,        // the unused values of the T2 "-" groups
  // Reserved for later parts of the catalogue:
  AirShowers = 10,
  LaserShots = 11,
  RadioNoise = 12,
  SdAcquisition = 13,    // what the two SD acquisition sources make of the triggers
  MdAcquisition = 14,    // what the two MD acquisition sources record of the showers
  SdMonitoring = 15,     // the stations' monitoring records: PMT conditions, levels, noise
  StationCharacter = 16, // each station's behaviour and rhythm over a whole campaign
};

// SplitMix64 finaliser of (a, b): a well-mixed 64-bit seed from two numbers.
std::uint64_t MixSeed(std::uint64_t a, std::uint64_t b);

class RandomStream {
public:
  explicit RandomStream(std::uint64_t seed) : fEngine(seed) {}

  // The engine's next raw 64 bits.
  std::uint64_t Bits() { return fEngine(); }
  // Uniform in [0, 1), 53 random bits.
  double Uniform();
  // Uniform integer in [0, n) (n > 0), without modulo bias.
  std::uint64_t Below(std::uint64_t n);
  // Uniform integer in [low, high] (low <= high).
  std::int64_t Between(std::int64_t low, std::int64_t high);
  // True with probability p.
  bool Chance(double p) { return Uniform() < p; }
  // Exponential with the given mean.
  double Exponential(double mean);
  // Log-uniform in [low, high) (0 < low < high).
  double LogUniform(double low, double high);

  // Fisher-Yates shuffle of the first `count` places: afterwards they hold a uniform
  // random selection, in random order, of the vector's elements.
  template <typename T> void PartialShuffle(std::vector<T>& values, size_t count) {
    for (size_t i = 0; i < count && i + 1 < values.size(); ++i) {
      const size_t j = i + static_cast<size_t>(Below(values.size() - i));
      std::swap(values[i], values[j]);
    }
  }

private:
  std::mt19937_64 fEngine;
};

} // namespace ZaDavud::Simulation
