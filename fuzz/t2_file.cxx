// T2 files: the day's first T2 file holds the input, the tank-life builder reads it
// and writes its product, which is removed again.  A line the builder cannot take
// ("+" or "-" and a time) ends the process by design; such lines are left out of
// the file here, through the library's own line and number reading (that stop is
// covered by the bad-input catalogue test).
#include "FuzzSupport.h"

#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"
#include "ProductIO/TextReader.h"

#include <climits>
#include <cstdint>
#include <string>

using namespace ZaDavud;

namespace {
constexpr int kYear = 2010, kMonth = 5, kDay = 3;

bool StopsTheBuilder(std::string_view line) {
  std::string_view rest = line;
  const std::string_view sign = ProductIO::NextToken(rest);
  if (sign.empty()) {
    return false;
  }
  if (sign != "+" && sign != "-") {
    return true;
  }
  unsigned long t = 0;
  return !ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), t) || t > UINT32_MAX;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& scratch = ZaDavudFuzz::ScratchPrefix();
  const std::string raw = scratch + "/raw-input";
  ZaDavudFuzz::WriteBytes(raw, data, size);
  std::string kept;
  {
    ProductIO::LineReader reader(raw);
    std::string_view line;
    while (reader.IsOpen() && reader.Next(line)) {
      if (!StopsTheBuilder(line)) {
        kept.append(line);
        kept.push_back('\n');
      }
    }
  }
  const std::string t2 = T2FilePath(kYear, kMonth, kDay, false);
  ZaDavudFuzz::WriteBytes(t2, reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size());
  for (TankLifeVariant variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
    BuildDailyTankLife(kYear, kMonth, kDay, false, false, false, variant);
    const std::string product = TankLifePath(kYear, kMonth, kDay, false, false, variant);
    std::vector<T2Tank> records;
    ReadTankLifeFile(product, records);
    ZaDavudFuzz::RemoveFile(product);
  }
  return 0;
}
