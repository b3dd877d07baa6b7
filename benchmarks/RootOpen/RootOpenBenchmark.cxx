// The open time of a local ROOT file: a plain TFile (what RecordFile::OpenRootFile
// does for a path) against TFile::Open, whose plug-in look-up is paid on a
// process's first open.  The first open is timed in fresh processes (this
// program started again for each one, ROOT's start-up done before the clock
// starts), alternating the two forms round by round; later opens are timed in
// this process, side by side.  Medians of the rounds and their ratio are printed.
// A timing program: command-line arguments (those `make bench` passes) are ignored.
#include "RecordFile/RootFileOpen.h"

#include <TFile.h>
#include <TROOT.h>
#include <TTree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kWarmOpens = 100;

enum class OpenForm { kPlain, kOpen, kOpenRootFile };
const char* const kFormNames[] = {"plain", "open", "library"};
const char* const kFormLabels[] = {"new TFile", "TFile::Open", "RecordFile::OpenRootFile"};

TFile* OpenWith(OpenForm form, const std::string& path) {
  switch (form) {
  case OpenForm::kPlain:
    return new TFile(path.c_str(), "READ");
  case OpenForm::kOpen:
    return TFile::Open(path.c_str(), "READ");
  case OpenForm::kOpenRootFile:
    return RecordFile::OpenRootFile(path, "READ");
  }
  return nullptr;
}

// Seconds taken by one open of the file (and its close), -1 when it failed.
double TimedOpen(OpenForm form, const std::string& path) {
  const auto start = Clock::now();
  std::unique_ptr<TFile> file(OpenWith(form, path));
  if (!file || file->IsZombie()) {
    return -1;
  }
  file.reset();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child: ROOT started, then the first open of the process timed.
int Child(const char* formName, const std::string& path) {
  for (int f = 0; f < 3; ++f) {
    if (std::strcmp(formName, kFormNames[f]) == 0) {
      ROOT::GetROOT();
      std::printf("%.9f\n", TimedOpen(static_cast<OpenForm>(f), path));
      return 0;
    }
  }
  return 2;
}

// The first-open time the program, started again as a child, reports.
double FirstOpenInChild(OpenForm form, const std::string& path) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const char* argv[] = {"bench_root_open", "--first-open", kFormNames[static_cast<int>(form)],
                          path.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::atof(text.c_str());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A small file of the kind the steps read: one tree of a few thousand entries.
bool WriteSample(const std::string& path) {
  TFile file(path.c_str(), "RECREATE");
  if (file.IsZombie()) {
    return false;
  }
  // Owned by the file, which deletes it on closing.
  auto* tree = new TTree("sample", "sample entries");
  Int_t value = 0;
  tree->Branch("value", &value);
  for (value = 0; value < 4000; ++value) {
    tree->Fill();
  }
  tree->Write();
  file.Close();
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--first-open") == 0) {
    return Child(argv[2], argv[3]);
  }
  char pattern[] = "/tmp/zadavud-bench-rootopen.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  const std::string path = scratch + "/sample.root";
  int failed = 0;
  if (!WriteSample(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    failed = 1;
  }

  const OpenForm forms[] = {OpenForm::kPlain, OpenForm::kOpen, OpenForm::kOpenRootFile};
  std::vector<double> first[3];
  std::vector<double> warm[3];
  for (int round = 0; round < kRounds && !failed; ++round) {
    for (int k = 0; k < 3; ++k) {
      const OpenForm form = forms[(k + round) % 3]; // each form leads in turn
      const double seconds = FirstOpenInChild(form, path);
      failed += seconds < 0;
      first[static_cast<int>(form)].push_back(seconds);
    }
  }
  for (int round = 0; round < kRounds && !failed; ++round) {
    for (int k = 0; k < 3; ++k) {
      const OpenForm form = forms[(k + round) % 3];
      double total = 0;
      for (int i = 0; i < kWarmOpens; ++i) {
        const double seconds = TimedOpen(form, path);
        failed += seconds < 0;
        total += seconds;
      }
      warm[static_cast<int>(form)].push_back(total / kWarmOpens);
    }
  }
  if (!failed) {
    std::printf("Opening a local ROOT file (medians of %d rounds, forms side by side):\n", kRounds);
    std::printf("  %-26s %14s %18s\n", "", "first open", "later opens");
    for (int f = 0; f < 3; ++f) {
      std::printf("  %-26s %11.2f ms %15.3f ms\n", kFormLabels[f], 1e3 * Median(first[f]),
                  1e3 * Median(warm[f]));
    }
    std::printf("  TFile::Open / new TFile: first open %.2fx, later opens %.2fx\n",
                Median(first[1]) / Median(first[0]), Median(warm[1]) / Median(warm[0]));
    std::printf("  TFile::Open / RecordFile::OpenRootFile: first open %.2fx, later opens %.2fx\n",
                Median(first[1]) / Median(first[2]), Median(warm[1]) / Median(warm[2]));
  } else {
    std::printf("  an open FAILED\n");
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return failed == 0 ? 0 : 1;
}
