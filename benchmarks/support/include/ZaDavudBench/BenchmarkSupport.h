// Pieces shared by the benchmark programs: a console reporter that keeps each
// benchmark's time, so a program can print ratios at the end, and a guard that
// silences the libraries' messages while a benchmark runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZaDavudBench {

// The console report, keeping each benchmark's real time per iteration by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        fTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> fTimes;
};

// Sends standard output and error to /dev/null while alive (the libraries' messages).
class Silence {
public:
  Silence() {
    std::fflush(stdout);
    std::cout.flush();
    fOut = ::dup(1);
    fErr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~Silence() {
    std::fflush(stdout);
    std::cout.flush();
    std::cerr.flush();
    ::dup2(fOut, 1);
    ::dup2(fErr, 2);
    ::close(fOut);
    ::close(fErr);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

private:
  int fOut;
  int fErr;
};

} // namespace ZaDavudBench
