// What the day benchmarks share: programs run as children with their wall time and
// peak memory, simulated trees copied as fresh storage prefixes, the products of a
// step removed so that it runs again, and medians.
#pragma once

#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Production/DaySteps.h"
#include "Production/DaySummary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace DayBenchmark {

namespace fs = std::filesystem;

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long maxRssKb = 0; // the child's and that of its own children, the largest
};

// Runs `program arguments...` to its end, its output into `logPath`, with the
// environment of this process.
inline ChildRun Run(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& logPath, const std::string& directory = "") {
  ChildRun run;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Production::StartChild({program, arguments, directory, logPath}, error);
  if (pid < 0) {
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), error.c_str());
    return run;
  }
  run.status = Production::WaitChild(pid, &run.maxRssKb);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// A copy of the simulated tree `simulated` named `name` beside it, made the storage
// prefix of this process (and so of the children it starts).
inline std::string FreshTree(const std::string& simulated, const std::string& name) {
  const std::string tree = fs::path(simulated).parent_path().string() + "/" + name;
  std::error_code ec;
  fs::remove_all(tree, ec);
  fs::copy(simulated, tree, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s: %s\n", simulated.c_str(), ec.message().c_str());
  }
  ::setenv("ZADAVUD_STORAGE_PREFIX", tree.c_str(), 1);
  return tree;
}

// Removes the products of `step` on `day` under the current storage prefix.
inline void RemoveProducts(const Production::DayStep& step, const Production::Day& day) {
  const Production::DayContext context{
      day, {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory(day, {})};
  std::error_code ec;
  for (const std::string& product : step.products(context)) {
    fs::remove(product, ec);
  }
}

inline double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double MedianOf(const std::vector<long>& values) {
  return Median(std::vector<double>(values.begin(), values.end()));
}

} // namespace DayBenchmark
