#include "Production/DayRunner.h"

#include "ProductIO/StepSummary.h"

#include "Production/ChildProcess.h"

#include "ProductIO/ProductFile.h"
#include "Storage/StorageLayout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Production {

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last non-empty line of a log, to say why a step failed.
std::string LastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      last = line;
    }
  }
  return last;
}

// The last words of a step that died by a signal: the line its crash handler wrote
// (it starts with kCrashLineStart).
std::string CrashLine(const std::string& text) {
  const std::string mark = kCrashLineStart;
  const size_t at = text.rfind(mark);
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) {
    return "";
  }
  const size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The peak resident memory of this process alone (its children have their own).
long OwnPeakMemoryKb() {
  struct rusage usage {};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

bool AnyExists(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (ProductIO::RegularFileExists(path)) {
      return true;
    }
  }
  return false;
}

bool AllExist(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!ProductIO::RegularFileExists(path)) {
      return false;
    }
  }
  return !paths.empty();
}

std::string Missing(const std::vector<std::string>& paths) {
  std::string missing;
  for (const std::string& path : paths) {
    if (!ProductIO::RegularFileExists(path)) {
      missing += (missing.empty() ? "" : ", ") + path;
    }
  }
  return missing;
}

std::string HostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

std::string SlurmJob() {
  const char* array = std::getenv("SLURM_ARRAY_JOB_ID");
  const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
  if (array && task) {
    return std::string(array) + "_" + task;
  }
  const char* job = std::getenv("SLURM_JOB_ID");
  return job ? job : "";
}

bool Selected(const DayRequest& request, const std::string& name) {
  if (request.steps.empty()) {
    return true;
  }
  for (const std::string& selected : request.steps) {
    if (selected == name) {
      return true;
    }
  }
  return false;
}

// The exclusive lock of a day directory, held for the whole run and released when
// the process ends (so a killed runner leaves the day free).  The lock file holds
// "<host> <pid>" of the holder.
class DayLock {
public:
  ~DayLock() {
    if (fFd >= 0) {
      ::close(fFd);
    }
  }

  // False with `error` set when the lock cannot be taken: `holder` is then the
  // holder's "pid N on host H" when another run holds it.
  bool Acquire(const std::string& path, bool wait, std::string& holder, std::string& error) {
    // A link planted at the lock's name is never followed, and nothing but a plain
    // file of its own is ever truncated (a hard link may name a file elsewhere).
    fFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fFd < 0) {
      error = "cannot open the day's lock " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat status {};
    if (::fstat(fFd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
      error = "cannot use the day's lock " + path + ": not a regular file of its own";
      ::close(fFd);
      fFd = -1;
      return false;
    }
    int result;
    while ((result = ::flock(fFd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (result != 0) {
      const int cause = errno;
      if (cause == EWOULDBLOCK) {
        holder = Holder();
        error = "another run holds " + path;
      } else {
        error = "cannot lock " + path + ": " + std::strerror(cause);
      }
      ::close(fFd);
      fFd = -1;
      return false;
    }
    const std::string text = HostName() + " " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fFd, 0) != 0 ||
        ::pwrite(fFd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      std::cerr << "zadavud day: cannot write the holder into " << path << ": "
                << std::strerror(errno) << std::endl;
    }
    return true;
  }

  int Descriptor() const { return fFd; }

private:
  std::string Holder() const {
    char text[512] = {};
    const ssize_t size = ::pread(fFd, text, sizeof text - 1, 0);
    std::istringstream fields(std::string(text, size > 0 ? static_cast<size_t>(size) : 0));
    std::string host;
    long pid = 0;
    if (fields >> host >> pid) {
      return "pid " + std::to_string(pid) + " on host " + host;
    }
    return "a process that has not named itself yet";
  }

  int fFd = -1;
};

class DayRun {
public:
  DayRun(const DayRequest& request, const std::function<void(const StepReport&)>& onStep)
      : fRequest(request), fOnStep(onStep) {
    fContext.day = request.day;
    fContext.storage = request.storage;
    fContext.directory =
        StorageLayout::FromEnvironment().DayDirectory(request.day, request.storage);
    fSummaryPath = StorageLayout::FromEnvironment().DaySummaryFile(request.day, request.storage);
    fReport.day = request.day;
    fReport.directory = fContext.directory;
    fReport.host = HostName();
    fReport.pid = static_cast<long>(::getpid());
    fReport.slurmJob = SlurmJob();
    fReport.started = UtcTimestamp();
  }

  DayReport Run() {
    const Clock::time_point start = Clock::now();
    std::vector<const DayStep*> steps;
    if (fRequest.simulate) {
      steps.push_back(&SimulateStep());
    }
    for (const DayStep& step : DaySteps()) {
      steps.push_back(&step);
    }
    if (fRequest.score) {
      steps.push_back(&ScoreStep());
    }
    for (const DayStep* step : steps) {
      StepReport report;
      report.name = step->name;
      const bool companion = step == &SimulateStep() || step == &ScoreStep();
      report.state =
          companion || Selected(fRequest, step->name) ? StepState::Pending : StepState::NotSelected;
      fReport.steps.push_back(report);
    }

    std::error_code ec;
    std::filesystem::create_directories(fContext.directory, ec);
    if (ec) {
      return Abandon("cannot create the day directory " + fContext.directory + ": " + ec.message());
    }
    const std::string lockPath =
        StorageLayout::FromEnvironment().DayLockFile(fRequest.day, fRequest.storage);
    std::string holder, error;
    if (!fLock.Acquire(lockPath, fRequest.wait, holder, error)) {
      if (holder.empty()) {
        return Abandon(error);
      }
      fReport.refusal = "day " + FormatDay(fRequest.day) + " is being run by " + holder +
                        " (lock " + lockPath + "); not run";
      fReport.state = DayState::Failed;
      return fReport;
    }
    NoteInterruptedRun();
    // No step runs unless the disk says the day runs: a summary that cannot be
    // written would leave an older run's state there.
    if (!Publish(error)) {
      return Abandon("the day's state cannot be recorded (" + error + "); no step was run");
    }
    // SIGTERM or SIGINT ends the running step, and the day is recorded as interrupted.
    StopSignalForwarder stop(1);
    fStop = &stop;
    for (size_t i = 0; i < steps.size() && !stop.StopSignal(); ++i) {
      RunStep(*steps[i], fReport.steps[i]);
      if (fOnStep) {
        fOnStep(fReport.steps[i]);
      }
      if (!Publish(error)) {
        std::cerr << "zadavud day: " << error << std::endl;
      }
    }
    fReport.state = stop.StopSignal()          ? DayState::Interrupted
                    : fReport.Errors().empty() ? DayState::Done
                                               : DayState::Failed;
    fReport.finished = UtcTimestamp();
    fReport.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fReport.maxRssKb = OwnPeakMemoryKb();
    if (!Publish(error)) {
      fReport.summaryError = error;
    }
    fStop = nullptr;
    return fReport;
  }

private:
  // A summary left "running" by a runner that is gone: said once, then replaced.
  void NoteInterruptedRun() {
    DayReport previous;
    std::string error;
    if (ProductIO::RegularFileExists(fSummaryPath) &&
        ReadDayReport(fSummaryPath, previous, error) &&
        (previous.state == DayState::Interrupted ||
         (previous.state == DayState::Running &&
          !(previous.host == fReport.host && previous.pid == fReport.pid)))) {
      std::cerr << "zadavud day: the run of " << FormatDay(previous.day) << " by pid "
                << previous.pid << " on host " << previous.host << " (started " << previous.started
                << ") was interrupted; running the day again" << std::endl;
    }
  }

  DayReport Abandon(const std::string& error) {
    for (StepReport& step : fReport.steps) {
      if (step.state == StepState::Pending) {
        step.state = StepState::Blocked;
        step.error = error;
      }
    }
    fReport.state = DayState::Failed;
    fReport.finished = UtcTimestamp();
    return fReport;
  }

  bool Publish(std::string& error) { return WriteDayReport(fReport, fSummaryPath, error); }

  std::string Interruption() const {
    return "interrupted: the day's runner was stopped by " + SignalText(fStop->StopSignal());
  }

  const StepReport* ReportOf(const std::string& name) const {
    for (const StepReport& step : fReport.steps) {
      if (step.name == name) {
        return &step;
      }
    }
    return nullptr;
  }

  // Why `step` cannot run, or "".
  std::string BlockingNeed(const DayStep& step) const {
    for (const std::string& need : step.needs) {
      const StepReport* report = ReportOf(need);
      const DayStep* needed = FindDayStep(need);
      if (!report || !needed) {
        continue;
      }
      if (report->state == StepState::Failed || report->state == StepState::Blocked) {
        return "needs " + need + ", which " + StepStateName(report->state);
      }
      if (report->state == StepState::NotSelected && !AllExist(needed->products(fContext))) {
        return "needs " + need + ", which was not selected and whose products are missing";
      }
    }
    return "";
  }

  void RunStep(const DayStep& step, StepReport& report) {
    if (report.state == StepState::NotSelected) {
      return;
    }
    report.products = step.products(fContext);
    report.log = StorageLayout::StepLogFile(fContext.directory, step.name);
    report.summary = StorageLayout::StepSummaryFile(fContext.directory, step.name);
    const std::string blocking = BlockingNeed(step);
    if (!blocking.empty()) {
      report.state = StepState::Blocked;
      report.error = blocking;
      return;
    }
    if (AllExist(report.products)) {
      report.state = StepState::Skipped;
      return;
    }
    // Some products there, some not: run again; a builder that can replace its
    // products as one set is told to, the others keep what is there.
    const bool partial = AnyExists(report.products);
    report.command = CommandFor(step, report.summary, partial);
    std::error_code ec;
    std::filesystem::remove(report.log, ec);
    std::filesystem::remove(report.summary, ec);
    std::string error;
    ChildRequest child{fRequest.executable, report.command, fContext.directory, report.log};
    child.dieWithParent = true;
    // The simulation is the companion program's: always a program of its own.
    const bool forked =
        fRequest.launcher && step.name != SimulateStep().name && step.name != ScoreStep().name;
    if (forked) {
      // Not a step's copy of the day's lock: the day is free once the runner is gone.
      child.closeInChild.push_back(fLock.Descriptor());
      if (fRequest.warmUp && !fWarm) {
        fRequest.warmUp();
        fWarm = true;
      }
    }
    if (fStop && fStop->StopSignal()) {
      return; // stopped during the warm-up: not started
    }
    report.state = StepState::Running;
    if (!Publish(error)) {
      std::cerr << "zadavud day: " << error << std::endl;
    }
    error.clear();
    // The step's clock starts after the runner's one warm-up, which is the day's cost
    // (in the day's seconds), not the first forked step's.
    const Clock::time_point start = Clock::now();
    const pid_t pid = forked ? StartForkedChild(
                                   child, [&] { return fRequest.launcher(report.command); }, error)
                             : StartChild(child, error);
    if (pid < 0) {
      report.state = StepState::Failed;
      report.error = error;
      return;
    }
    if (fStop) {
      fStop->Add(pid);
    }
    int signal = 0;
    report.exitStatus = WaitChild(pid, &report.maxRssKb, &signal);
    if (fStop) {
      fStop->Remove(pid);
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string log = ReadText(report.log);
    // Counts and the step's own error come from the summary it left; a step killed by a
    // signal leaves none, and the signal (or the crash line of its log) tells what
    // happened.
    ProductIO::StepSummary summary;
    std::string summaryError;
    const bool hasSummary = TakeSummary(report, summary, summaryError);
    Judge(report, partial, signal, log, hasSummary ? &summary : nullptr, summaryError);
  }

  // The step's command line: the table's arguments and the runner's options.
  std::vector<std::string> CommandFor(const DayStep& step, const std::string& summaryPath,
                                      bool partial) const {
    std::vector<std::string> command = step.arguments(fContext);
    if (fRequest.plots && step.name != SimulateStep().name) {
      command.push_back("--plot");
      command.push_back(StorageLayout::StepPlotFile(fContext.directory, step.name));
    }
    if (!fRequest.seed.empty() && step.name == SimulateStep().name) {
      command.push_back("--seed");
      command.push_back(fRequest.seed);
    }
    if (!fRequest.scale.empty() && step.name == SimulateStep().name) {
      command.push_back("--scale");
      command.push_back(fRequest.scale);
    }
    command.push_back("--summary");
    command.push_back(summaryPath);
    if (partial && !step.replaceFlag.empty()) {
      command.push_back(step.replaceFlag);
    }
    return command;
  }

  // Reads the summary the step left: its counts and what it published beyond the
  // table's products (its plot) go into `report`; false when there is none.
  bool TakeSummary(StepReport& report, ProductIO::StepSummary& summary,
                   std::string& summaryError) const {
    const bool hasSummary = ProductIO::ReadStepSummary(report.summary, summary, summaryError);
    if (hasSummary) {
      report.counts.assign(summary.counts.begin(), summary.counts.end());
      // What the step published beyond the table's products (its plot): a path the
      // table spells differently ("a//b") is the same product.
      for (const ProductIO::StepProduct& product : summary.products) {
        const auto same = [&product](const std::string& known) {
          return std::filesystem::path(known).lexically_normal() ==
                 std::filesystem::path(product.path).lexically_normal();
        };
        if (std::none_of(report.products.begin(), report.products.end(), same)) {
          report.products.push_back(product.path);
        }
      }
    }
    return hasSummary;
  }

  // The step's state and error from how it ended: its exit status, the signal that
  // ended it, the crash line of its log, its summary (null when it left none) and
  // whether its products are all there.
  void Judge(StepReport& report, bool partial, int signal, const std::string& log,
             const ProductIO::StepSummary* summary, const std::string& summaryError) const {
    const bool hasSummary = summary != nullptr;
    std::string crash = report.exitStatus > 128 ? CrashLine(log) : "";
    if (!crash.empty() && crash.find(" while reading ") == std::string::npos) {
      // No file marked: the C++ runtime's words before an abort say more.
      const std::string before = LastLine(log.substr(0, log.rfind(crash)));
      if (before.rfind("terminate called", 0) == 0) {
        crash += " after: " + before;
      }
    }
    if (report.exitStatus != 0) {
      report.state = StepState::Failed;
      // A signal that ended the step is why it failed, not whatever it logged last
      // (unless it crashed and said what it was reading).
      const std::string why = !crash.empty()                 ? crash
                              : fStop && fStop->StopSignal() ? Interruption()
                              : signal > 0                   ? "killed by " + SignalText(signal)
                              : hasSummary && !summary->error.empty() ? summary->error
                                                                      : LastLine(log);
      report.error = "exit status " + std::to_string(report.exitStatus) + ": " + why;
      if (partial) {
        report.error += " (the products were incomplete before the run, missing " +
                        Missing(report.products) + ")";
      }
    } else if (!AllExist(report.products)) {
      report.state = StepState::Failed;
      report.error = partial ? "the product set is still incomplete, missing " +
                                   Missing(report.products) +
                                   " (the step keeps the products that were there: remove them "
                                   "to rebuild the set)"
                             : "finished without its products: " + Missing(report.products);
    } else if (!hasSummary) {
      report.state = StepState::Failed;
      report.error = "finished without its summary: " + summaryError;
    } else {
      report.state = StepState::Done;
    }
  }

  const DayRequest& fRequest;
  const std::function<void(const StepReport&)>& fOnStep;
  DayContext fContext;
  std::string fSummaryPath;
  DayReport fReport;
  DayLock fLock;
  bool fWarm = false;
  StopSignalForwarder* fStop = nullptr; // while the steps run
};

} // namespace

DayReport RunDay(const DayRequest& request, const std::function<void(const StepReport&)>& onStep) {
  return DayRun(request, onStep).Run();
}

bool DayLockHeld(const std::string& lockPath) {
  // Never through a planted link, and never waiting on a FIFO planted there.
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd); // also releases the probe's lock when it got one
  return held;
}

bool DayRunnerGone(const DayReport& report, const std::string& lockPath) {
  if (report.state != DayState::Running || report.pid <= 0 || report.host != HostName()) {
    return false;
  }
  if (::kill(static_cast<pid_t>(report.pid), 0) != 0 && errno == ESRCH) {
    return true;
  }
  // The pid runs: the runner itself (which holds the lock) or a reused pid.
  return !DayLockHeld(lockPath);
}

} // namespace Production
