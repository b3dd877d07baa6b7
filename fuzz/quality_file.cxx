// Quality and raining files, parsed in memory by the pair reader both loaders run
// on their files.  The pairs must be exactly those a C++ stream reads from the same
// bytes, two ints at a time until a pair cannot be read completely.
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/detail/ExtraDataText.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZaDavud::detail::BufferLines lines(text);
  std::vector<ZaDavud::detail::CodePair> pairs;
  const ZaDavud::detail::PairReading reading = ZaDavud::detail::ReadCodePairs(lines, pairs);

  // The stream reads one int at a time; a pair is two of them.
  std::istringstream stream(text);
  std::vector<int> values;
  std::streamoff before = 0;
  for (int value = 0;;) {
    before = stream.tellg();
    if (!(stream >> value)) {
      break;
    }
    values.push_back(value);
  }
  if (pairs.size() != values.size() / 2) {
    std::abort();
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].id != values[2 * i] || pairs[i].code != values[2 * i + 1]) {
      std::abort();
    }
  }
  // Complete only when the input ends, after white space, on a whole pair.
  const bool trailing =
      text.find_first_not_of(" \t\n\v\f\r", static_cast<size_t>(before)) != std::string::npos;
  if (reading.complete != (!trailing && values.size() % 2 == 0)) {
    std::abort();
  }
  return 0;
}
