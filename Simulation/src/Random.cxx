/*
 * Turns the stream's raw 64-bit draws into uniform, bounded integer, exponential and log-uniform
 * values, and mixes two numbers into one seed.
 */
#include "Simulation/Random.h"

#include <cmath>

namespace ZaDavud::Simulation {

std::uint64_t MixSeed(std::uint64_t a, std::uint64_t b) {
  std::uint64_t z = a + 0x9E3779B97F4A7C15ULL * (b + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double RandomStream::Uniform() {
  // Keeps the top 53 bits, the precision of a double, so the result lies in [0, 1).
  return static_cast<double>(Bits() >> 11) * 0x1.0p-53;
}

// n must not be zero, since it is used as a divisor.
std::uint64_t RandomStream::Below(std::uint64_t n) {
  // Reject the top partial block of the 2^64 values, then reduce.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::uint64_t value = Bits();
  while (value >= limit) {
    value = Bits();
  }
  return value % n;
}

std::int64_t RandomStream::Between(std::int64_t low, std::int64_t high) {
  // Both ends are included: Between(2, 5) has a span of 4.
  const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1;
  if (span == 0) { // the whole 64-bit range
    return static_cast<std::int64_t>(Bits());
  }
  return low + static_cast<std::int64_t>(Below(span));
}

double RandomStream::Exponential(double mean) {
  // Uniform never returns 1, so the logarithm stays finite.
  return -mean * std::log1p(-Uniform());
}

double RandomStream::LogUniform(double low, double high) {
  return low * std::exp(Uniform() * std::log(high / low));
}

} // namespace ZaDavud::Simulation
