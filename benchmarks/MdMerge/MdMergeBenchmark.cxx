// MD duplicate marking and MD-SD matching on a synthetic day: time per record at
// growing list sizes (a flat time per record means linear growth), for
//   - PrepareForMerge on N MD records (about 30% duplicates within 120 us);
//   - MatchMdWithSd of N MD records against N/5 merged-SD records.
// Aim: neither grows quadratically with the list size.
#include "ZaDavud/MdTools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr unsigned int kFirstSecond = 770212813;

std::vector<MdT3> MdList(size_t n) {
  std::mt19937_64 random(42);
  std::vector<MdT3> list;
  list.reserve(n);
  const unsigned int span = static_cast<unsigned int>(std::max<size_t>(n / 2, 1));
  while (list.size() < n) {
    MdT3 record;
    record.SetSecond(kFirstSecond + static_cast<unsigned int>(random() % span));
    record.SetMicroSecond(static_cast<unsigned int>(random() % 1000000));
    list.push_back(record);
    if (random() % 10 < 3 && list.size() < n) { // a duplicate from another source
      record.SetMicroSecond(std::min(999999u, record.GetMicroSecond() + 40));
      list.push_back(record);
    }
  }
  std::sort(list.begin(), list.end(), [](const MdT3& a, const MdT3& b) {
    return a.GetSecond() != b.GetSecond() ? a.GetSecond() < b.GetSecond()
                                          : a.GetMicroSecond() < b.GetMicroSecond();
  });
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].fMergeEnd = static_cast<int>(i);
  }
  return list;
}

std::vector<SdmT3> SdList(const std::vector<MdT3>& md, size_t n) {
  std::vector<SdmT3> sd;
  sd.reserve(n);
  const size_t step = std::max<size_t>(md.size() / std::max<size_t>(n, 1), 1);
  for (size_t i = 0; i < md.size() && sd.size() < n; i += step) {
    SdmT3 record;
    record.fSecond = md[i].GetSecond();
    record.fMicroSecond = md[i].GetMicroSecond() + 30;
    sd.push_back(record);
  }
  return sd;
}

void PrepareForMergeScaling(benchmark::State& state) {
  const std::vector<MdT3> original = MdList(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MdT3> list = original;
    state.ResumeTiming();
    PrepareForMerge(list, 0);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void MatchScaling(benchmark::State& state) {
  const std::vector<MdT3> md = MdList(static_cast<size_t>(state.range(0)));
  const std::vector<SdmT3> sd = SdList(md, md.size() / 5);
  std::vector<MdmT3> list(md.size());
  for (size_t i = 0; i < md.size(); ++i) {
    static_cast<MdT3&>(list[i]) = md[i];
  }
  int matched = 0;
  for (auto _ : state) {
    matched = ZaDavud::MatchMdWithSd(list, sd, ZaDavud::kMdSdWindow);
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = matched;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(PrepareForMergeScaling)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MatchScaling)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
