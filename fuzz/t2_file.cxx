// T2 files: the input is the text of a T2 file, parsed in memory by the tank-life
// builder's own line parser (no file written per input), once per product
// variant, into the stations' periods of a production day; the periods are then
// turned into the T2Tank records the builder would write, and looked up.  A line
// that is no T2 line ends the parse with a failure, as it fails the builder's run.
// Each text is also read without the shortcut for lines of the usual form, and
// both readings must agree.
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavud/detail/T2Lines.h"

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace ZaDavud;

namespace {

constexpr std::uint32_t kNoon = 956923215; // 2010-05-03 12:00:00 in GPS seconds

// Messages are formatted but dropped: printing them would dominate the run.
class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullBuffer buffer;
  static std::ostream discard(&buffer);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (TankLifeVariant variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
    detail::T2PeriodCollector collector(kNoon, variant, discard, discard);
    const bool parsed = detail::ReadT2Text(text, "t2_2010_05_03_00h00.dat", collector);
    // The shortcut for lines of the usual form reads as the general reading.
    detail::T2PeriodCollector general(kNoon, variant, discard, discard);
    general.SetShortcut(false);
    if (detail::ReadT2Text(text, "t2_2010_05_03_00h00.dat", general) != parsed ||
        general.Collected().size() != collector.Collected().size()) {
      __builtin_trap();
    }
    for (size_t i = 0; i < general.Collected().size(); ++i) {
      const detail::StationPeriod &a = general.Collected()[i], &b = collector.Collected()[i];
      if (a.station != b.station || a.period.start != b.period.start ||
          a.period.end != b.period.end) {
        __builtin_trap();
      }
    }
    if (!parsed) {
      continue;
    }
    // The records of the stations with periods, filled in collection order.
    std::vector<T2Tank> records;
    std::unordered_map<int, size_t> index;
    for (const detail::StationPeriod& each : collector.Collected()) {
      const auto [it, added] = index.emplace(each.station, records.size());
      if (added) {
        records.emplace_back(each.station, kNoon);
      }
      records[it->second].AddPeriod(static_cast<Int_t>(each.period.start),
                                    static_cast<Int_t>(each.period.end));
    }
    for (T2Tank& record : records) {
      record.IsAlive(static_cast<Int_t>(kNoon + record.fTimeIn.front()));
      if (!record.IsConsistent()) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
