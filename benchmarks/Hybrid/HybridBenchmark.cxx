// The hybrid build of a day with its fast search against the plain scans of
// the whole SD list (the matchers' reference), and the fast build's growth.
//
// A day here is 20,000 merged-SD records and 200,000 FD triggers over 24 hours
// of the later rule (or the early rule, for the smaller early-data pair), one
// FD trigger in twenty near an SD record: half of them listed by it (direct),
// half only close in time (recovered).  The benchmark
//   - runs the plain scans once on the full day and the fast build on the same
//     lists (best of five), both printing into the same hashing sink, and stops
//     with an error unless both give the same records, fields and printed lines;
//     the same for an early-rule day of 1/10 the size;
//   - times the fast build from 1/10 to 10x the day;
//   - times the fast build side by side with pandas.merge_asof (direction
//     nearest, 2 s tolerance) on the same SD and FD times of the full day, in
//     rounds (pandas in a child process of the benchmark's own venv, made by
//     pandas_venv.sh), the build with the report off, with the report into a
//     discarding stream, and with the report through std::cout into /dev/null
//     (a flush per line, as in production);
// then prints the ratio at the full day, the ratios to pandas (median of the
// rounds; aim 2x or less) and the fast build's time per record along the
// series (flat when the time grows linearly).  Aim for the scans: 100x or more.
#include "ZaDavud/ZaDavud.h"
#include "ZaDavud/detail/HybridSearch.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ZaDavudBench/BenchmarkSupport.h"

extern char** environ;

using ZaDavud::detail::HybridSearch;

namespace {

constexpr int kDaySd = 20000;
constexpr int kDayFd = 200000;
constexpr std::uint32_t kLaterNoon = 800000000;
constexpr std::uint32_t kEarlyNoon = 760000000;
constexpr std::uint32_t kDaySeconds = 86400;

struct Day {
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::size_t Records() const { return sd.size() + fd.size(); }
};

Day MakeDay(double scale, std::uint32_t noon, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto below = [&random](std::uint32_t n) {
    return static_cast<std::uint32_t>(random() % n);
  };
  const char* const names[] = {"Merged", "Merged", "Merged",          "Merged",
                               "Hybrid", "Stereo", "FD Bruxen (0123)"};
  Day day;
  const int nSd = static_cast<int>(kDaySd * scale);
  const int nFd = static_cast<int>(kDayFd * scale);
  const std::uint32_t seconds = static_cast<std::uint32_t>(kDaySeconds * scale);
  day.sd.resize(static_cast<std::size_t>(nSd));
  for (SdmT3& sd : day.sd) {
    sd.fSecond = noon + below(seconds);
    sd.fMicroSecond = below(1000000);
    sd.fTriggerName = names[below(7)];
    if (sd.IsFd()) {
      sd.fEyes = {1 + below(4)};
      sd.fEyeT3Ids = {below(10000)};
    }
  }
  std::sort(day.sd.begin(), day.sd.end());
  day.fd.resize(static_cast<std::size_t>(nFd));
  for (FdT3& fd : day.fd) {
    fd.fEye = 1 + below(4);
    fd.fT3 = below(10000);
    fd.fEvt = below(100000);
    const SdmT3& partner = day.sd[below(static_cast<std::uint32_t>(nSd))];
    const std::uint32_t kind = below(40);
    if (kind == 0 && !partner.fEyes.empty()) {
      fd.fEye = partner.fEyes[0];
      fd.fT3 = partner.fEyeT3Ids[0];
    }
    if (kind <= 1) {
      const long long nanos = partner.fMicroSecond * 1000ll + 10000 + below(300000);
      fd.fSec = partner.fSecond + static_cast<std::uint32_t>(nanos / 1000000000);
      fd.fNano = static_cast<std::uint32_t>(nanos % 1000000000);
    } else {
      fd.fSec = noon + below(seconds);
      fd.fNano = below(1000000000);
    }
  }
  std::sort(day.fd.begin(), day.fd.end());
  return day;
}

// A stream buffer that drops what it is given (the build's report lines).
class Discard : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A stream buffer that keeps only a hash and the length of what it is given,
// so that the printed lines of two builds compare without storing them.
class Fingerprint : public std::streambuf {
public:
  bool operator==(const Fingerprint& other) const {
    return fHash == other.fHash && fLength == other.fLength;
  }

protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      Add(static_cast<char>(c));
    }
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    for (std::streamsize at = 0; at < n; ++at) {
      Add(text[at]);
    }
    return n;
  }

private:
  void Add(char c) {
    fHash = (fHash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    ++fLength;
  }
  std::uint64_t fHash = 14695981039346656037ull;
  std::uint64_t fLength = 0;
};

struct Result {
  std::vector<HdT3> hd;
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  Fingerprint printed;
  double seconds = 0;
};

// The build of `day` with the given search, `runs` times; keeps the last
// result and the shortest time.
Result BuildTimed(const Day& day, HybridSearch search, int runs) {
  Result result;
  for (int run = 0; run < runs; ++run) {
    const double best = result.seconds;
    result = Result();
    result.sd = day.sd;
    result.fd = day.fd;
    std::streambuf* const saved = std::cout.rdbuf(&result.printed);
    const auto start = std::chrono::steady_clock::now();
    ZaDavud::detail::BuildHybridList(result.sd, result.fd, result.hd, true, search);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.rdbuf(saved);
    result.seconds = run == 0 ? seconds : std::min(best, seconds);
  }
  return result;
}

bool SameRecords(const Result& a, const Result& b) {
  if (a.hd.size() != b.hd.size() || !(a.printed == b.printed)) {
    return false;
  }
  for (std::size_t h = 0; h < a.hd.size(); ++h) {
    if (a.hd[h].fSdIndex != b.hd[h].fSdIndex || a.hd[h].fFdIndices != b.hd[h].fFdIndices ||
        a.hd[h].fTimeDiffs != b.hd[h].fTimeDiffs) {
      return false;
    }
  }
  for (std::size_t k = 0; k < a.sd.size(); ++k) {
    if (a.sd[k].fHybridIndex != b.sd[k].fHybridIndex || a.sd[k].fMatched != b.sd[k].fMatched) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.fd.size(); ++i) {
    if (a.fd[i].fHybridIndex != b.fd[i].fHybridIndex) {
      return false;
    }
  }
  return true;
}

// The fast build of a day `scale` times the full one, timed without copying.
void FastBuild(benchmark::State& state, double scale, std::uint32_t noon) {
  const Day day = MakeDay(scale, noon, 1);
  Discard discard;
  std::streambuf* const saved = std::cout.rdbuf(&discard);
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::vector<HdT3> hd;
  for (auto _ : state) {
    state.PauseTiming();
    sd = day.sd;
    fd = day.fd;
    std::vector<HdT3>().swap(hd);
    state.ResumeTiming();
    ZaDavudBuildHybridList(sd, fd, hd, true);
    benchmark::DoNotOptimize(hd.data());
  }
  std::cout.rdbuf(saved);
  state.counters["records"] = static_cast<double>(day.Records());
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(day.Records()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const double kScales[] = {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0};

class RecordingReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        fTimes[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e-3; // ms -> s
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> fTimes;
};

std::string FastName(const char* rule, double scale) {
  char name[64];
  std::snprintf(name, sizeof name, "Fast%s/x%g", rule, scale);
  return name;
}

// One plain-scan build and one fast build of the same day; false unless equal.
bool CompareOnce(const char* label, double scale, std::uint32_t noon) {
  const Day day = MakeDay(scale, noon, 1);
  const Result fast = BuildTimed(day, HybridSearch::Fast, 5);
  const Result scan = BuildTimed(day, HybridSearch::Scan, 1);
  const bool same = SameRecords(scan, fast);
  std::printf("%s day (%zu SD records, %zu FD triggers, %zu hybrid records): scans %.3f s, "
              "fast %.4f s, %.0fx faster, output %s\n",
              label, day.sd.size(), day.fd.size(), fast.hd.size(), scan.seconds, fast.seconds,
              scan.seconds / fast.seconds, same ? "identical" : "DIFFERENT");
  std::fflush(stdout);
  return same;
}

// ---------------------------------------------------------------------------
// Side by side with pandas.merge_asof
// ---------------------------------------------------------------------------

constexpr int kPandasRounds = 7;
constexpr int kRunsPerRound = 3;

std::filesystem::path BenchVenvPython() {
  if (const char* venv = std::getenv("ZADAVUD_BENCH_VENV")) {
    return std::filesystem::path(venv) / "bin" / "python";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/root") / ".cache/zadavud/bench-venv/bin/python";
}

bool WriteNanos(const std::filesystem::path& path, const std::vector<std::int64_t>& nanos) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(nanos.data()),
            static_cast<std::streamsize>(nanos.size() * sizeof(std::int64_t)));
  return static_cast<bool>(out.flush());
}

// Runs the pandas side once: `runs` timed merges; their seconds, or none on failure.
std::vector<double> PandasRound(const std::filesystem::path& dir, int runs, long& matched) {
  const std::string python = BenchVenvPython().string();
  const std::string script = HYBRID_PANDAS_SCRIPT;
  const std::string sd = (dir / "sd.bin").string();
  const std::string fd = (dir / "fd.bin").string();
  const std::string out = (dir / "pandas.txt").string();
  const std::string count = std::to_string(runs);
  const char* argv[] = {python.c_str(), script.c_str(), sd.c_str(), fd.c_str(),
                        count.c_str(),  out.c_str(),    nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, python.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0) {
    return {};
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  std::vector<double> seconds;
  std::ifstream in(out);
  std::string word;
  while (in >> word) {
    if (word == "matched") {
      in >> matched;
    } else {
      seconds.push_back(std::atof(word.c_str()));
    }
  }
  return seconds;
}

enum class Report { Off, Discarded, DevNull };

// The shortest of `runs` fast builds of `day` with the report as given.
double FastSeconds(const Day& day, Report report, int runs) {
  double best = 1e30;
  Discard discard;
  for (int run = 0; run < runs; ++run) {
    std::vector<SdmT3> sd = day.sd;
    std::vector<FdT3> fd = day.fd;
    std::vector<HdT3> hd;
    std::streambuf* const saved = std::cout.rdbuf();
    if (report == Report::Discarded) {
      std::cout.rdbuf(&discard);
    }
    double seconds = 0;
    {
      // Standard output goes to /dev/null for every form; only the DevNull
      // form writes there (through std::cout, flushing each line).
      ZaDavudBench::Silence silence;
      const auto start = std::chrono::steady_clock::now();
      ZaDavudBuildHybridList(sd, fd, hd, report != Report::Off);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::cout.rdbuf(saved);
    best = std::min(best, seconds);
  }
  return best;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The fast build against pandas.merge_asof on the full later-rule day, in
// rounds; prints the median ratios.  False when pandas could not run.
bool CompareWithPandas() {
  const Day day = MakeDay(1.0, kLaterNoon, 1);
  std::vector<std::int64_t> sdNanos;
  std::vector<std::int64_t> fdNanos;
  for (const SdmT3& sd : day.sd) {
    sdNanos.push_back(sd.fSecond * 1000000000ll + sd.fMicroSecond * 1000ll);
  }
  for (const FdT3& fd : day.fd) {
    fdNanos.push_back(fd.fSec * 1000000000ll + fd.fNano);
  }
  char pattern[] = "/tmp/bench_hybrid.XXXXXX";
  if (!mkdtemp(pattern)) {
    return false;
  }
  const std::filesystem::path dir = pattern;
  bool ok = WriteNanos(dir / "sd.bin", sdNanos) && WriteNanos(dir / "fd.bin", fdNanos);
  std::vector<double> pandas, off, discarded, devNull;
  long matched = 0;
  for (int round = 0; ok && round < kPandasRounds; ++round) {
    const std::vector<double> merges = PandasRound(dir, kRunsPerRound, matched);
    if (merges.empty()) {
      ok = false;
      break;
    }
    pandas.push_back(*std::min_element(merges.begin(), merges.end()));
    off.push_back(FastSeconds(day, Report::Off, kRunsPerRound));
    discarded.push_back(FastSeconds(day, Report::Discarded, kRunsPerRound));
    devNull.push_back(FastSeconds(day, Report::DevNull, kRunsPerRound));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!ok) {
    std::printf("pandas side by side: pandas could not run (%s; make it with "
                "benchmarks/Hybrid/pandas_venv.sh)\n",
                BenchVenvPython().c_str());
    return false;
  }
  std::vector<double> offRatio, discardedRatio, devNullRatio;
  for (std::size_t r = 0; r < pandas.size(); ++r) {
    offRatio.push_back(off[r] / pandas[r]);
    discardedRatio.push_back(discarded[r] / pandas[r]);
    devNullRatio.push_back(devNull[r] / pandas[r]);
  }
  std::printf("fast build vs pandas.merge_asof (nearest, 2 s tolerance), %zu SD x %zu FD times, "
              "%d rounds, medians (pandas matched %ld FD times):\n",
              day.sd.size(), day.fd.size(), kPandasRounds, matched);
  std::printf("  pandas.merge_asof             %8.2f ms\n", Median(pandas) * 1e3);
  std::printf("  fast build, report off        %8.2f ms  %5.2fx pandas (aim <= 2x)\n",
              Median(off) * 1e3, Median(offRatio));
  std::printf("  fast build, report discarded  %8.2f ms  %5.2fx pandas (aim <= 2x)\n",
              Median(discarded) * 1e3, Median(discardedRatio));
  std::printf("  fast build, report /dev/null  %8.2f ms  %5.2fx pandas\n", Median(devNull) * 1e3,
              Median(devNullRatio));
  std::fflush(stdout);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (double scale : kScales) {
    benchmark::RegisterBenchmark(FastName("Later", scale).c_str(), FastBuild, scale, kLaterNoon)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3);
  }
  benchmark::RegisterBenchmark(FastName("Early", 1.0).c_str(), FastBuild, 1.0, kEarlyNoon)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.3);

  // Equality first: the benchmark is void if the answers differ.
  const bool later = CompareOnce("later-rule", 1.0, kLaterNoon);
  const bool early = CompareOnce("early-rule 1/10", 0.1, kEarlyNoon);
  if (!later || !early) {
    std::fprintf(stderr, "the fast build differs from the plain scans\n");
    return 1;
  }

  CompareWithPandas();

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("fast build, time per record along the series (linear growth keeps it flat):\n");
  for (double scale : kScales) {
    const auto it = reporter.fTimes.find(FastName("Later", scale));
    if (it != reporter.fTimes.end()) {
      const double records = (kDaySd + kDayFd) * scale;
      std::printf("  x%-4g %9.0f records  %9.4f s  %6.1f ns/record\n", scale, records, it->second,
                  it->second / records * 1e9);
    }
  }
  return 0;
}
