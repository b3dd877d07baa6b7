#include "Production/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Production {

namespace {

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
}

// The returned pointers point into `storage`, which must stay alive and unchanged until the exec.
// The closing null pointer is what execvp needs to find the end.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// The children a StopSignalForwarder passes SIGTERM and SIGINT on to (0: a free
// slot), and the signal that came; read by its handler.
std::atomic<int> gStopSignal{0};
std::unique_ptr<std::atomic<pid_t>[]> gStopChildren;
std::atomic<size_t> gStopChildCount{0};
constexpr int kStopSignals[] = {SIGTERM, SIGINT};

// Async-signal-safe: remembers the first signal and passes it on.
void OnStopSignal(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
  const size_t count = gStopChildCount.load();
  for (size_t i = 0; i < count; ++i) {
    const pid_t child = gStopChildren[i].load();
    if (child > 0) {
      ::kill(child, signal);
    }
  }
}

// A caught stop signal goes back to the default in a child (an ignored one stays
// ignored): a forked child would otherwise run its parent's handler.
void RestoreStopSignals() {
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnStopSignal) {
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      sigemptyset(&standard.sa_mask);
      ::sigaction(signal, &standard, nullptr);
    }
  }
}

// In the child after fork: only async-signal-safe calls.  False (the reason
// written to the standard error) when the working directory cannot be entered.
bool SetUpChild(const ChildRequest& request, int logFd, int outputFd, pid_t parent) {
  RestoreStopSignals();
  // A step of a killed day runner must not go on writing beside the next run.
  if (request.dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) {
    ::_exit(125);
  }
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
  }
  if (logFd >= 0) {
    ::dup2(logFd, STDOUT_FILENO);
    ::dup2(logFd, STDERR_FILENO);
  }
  if (outputFd >= 0) {
    ::dup2(outputFd, STDOUT_FILENO);
  }
  if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0) {
    const char message[] = "cannot enter the working directory\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    return false;
  }
  return true;
}

[[noreturn]] void ExecInChild(const ChildRequest& request, char* const* argv, int logFd,
                              int outputFd, pid_t parent) {
  if (!SetUpChild(request, logFd, outputFd, parent)) {
    ::_exit(126);
  }
  ::execvp(argv[0], argv);
  // Reached only when execvp fails, since on success it does not return.
  const char message[] = "cannot execute the program\n";
  (void)!::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(127);
}

// The body of a forked child: noexcept, so that an escaping exception calls
// std::terminate here instead of unwinding into the caller's code.
int RunBody(const std::function<int()>& body) noexcept {
  return body();
}

// What both kinds of child write to: the log, opened before the fork.
int OpenLog(const ChildRequest& request, std::string& error) {
  if (request.logPath.empty()) {
    return -1;
  }
  const int fd = ::open(request.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open the log " + request.logPath + ": " + std::strerror(errno);
  }
  return fd;
}

} // namespace

pid_t StartChild(const ChildRequest& request, std::string& error) {
  const int logFd = OpenLog(request, error);
  // OpenLog gives -1 both for no log wanted and for a failed open; the path tells them apart.
  if (logFd < 0 && !request.logPath.empty()) {
    return -1;
  }
  std::vector<std::string> storage;
  // Built before the fork, because allocating memory is not async-signal-safe in the child.
  std::vector<char*> argv = ArgumentVector(request.program, request.arguments, storage);
  // Taken before the fork: if the parent dies before the child has set its death signal, getppid()
  // no longer matches and the child exits.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecInChild(request, argv.data(), logFd, -1, parent);
  }
  if (logFd >= 0) {
    ::close(logFd);
  }
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
  }
  return pid;
}

pid_t StartForkedChild(const ChildRequest& request, const std::function<int()>& body,
                       std::string& error) {
  const int logFd = OpenLog(request, error);
  if (logFd < 0 && !request.logPath.empty()) {
    return -1;
  }
  // What is buffered belongs to the caller: written once, before the fork.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Nothing is exec'd here, so O_CLOEXEC never acts; an inherited flock descriptor would keep
    // the lock held after the runner's end.
    for (const int fd : request.closeInChild) {
      ::close(fd);
    }
    if (!SetUpChild(request, logFd, -1, parent)) {
      ::_exit(126);
    }
    if (logFd >= 0) {
      ::close(logFd);
    }
    const int status = RunBody(body);
    // _exit does not flush, so the body's buffered output must be written out here.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The caller's exit handlers and static objects are the caller's: not run here.
    ::_exit(status & 0xff);
  }
  if (logFd >= 0) {
    ::close(logFd);
  }
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
  }
  return pid;
}

int WaitChild(pid_t pid, long* maxRssKb, int* signal) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      return 255;
    }
  }
  if (maxRssKb) {
    *maxRssKb = usage.ru_maxrss;
  }
  if (signal) {
    *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return ExitStatusOf(status);
}

std::string SignalText(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
}

namespace {
struct sigaction gSavedStopActions[std::size(kStopSignals)];
} // namespace

StopSignalForwarder::StopSignalForwarder(size_t children) {
  gStopSignal = 0;
  gStopChildCount = 0;
  gStopChildren = std::make_unique<std::atomic<pid_t>[]>(children);
  for (size_t i = 0; i < children; ++i) {
    gStopChildren[i] = 0;
  }
  gStopChildCount = children;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], &action, &gSavedStopActions[i]);
  }
}

StopSignalForwarder::~StopSignalForwarder() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    ::sigaction(kStopSignals[i], &gSavedStopActions[i], nullptr);
  }
  gStopChildCount = 0;
  gStopChildren.reset();
}

bool StopSignalForwarder::Add(pid_t child) {
  for (size_t i = 0; i < gStopChildCount; ++i) {
    pid_t free = 0;
    if (gStopChildren[i].compare_exchange_strong(free, child)) {
      // A signal that came before the child was known is passed on now.
      if (const int signal = gStopSignal.load()) {
        ::kill(child, signal);
      }
      return true;
    }
  }
  return false;
}

void StopSignalForwarder::Remove(pid_t child) {
  for (size_t i = 0; i < gStopChildCount; ++i) {
    pid_t known = child;
    gStopChildren[i].compare_exchange_strong(known, 0);
  }
}

int StopSignalForwarder::StopSignal() const {
  return gStopSignal.load();
}

// Reaps whichever child ends first, so a later WaitChild on that pid would fail. False once no
// child is left.
bool WaitAnyChild(pid_t& pid, int& exitStatus) {
  int status = 0;
  do {
    pid = ::waitpid(-1, &status, 0);
  } while (pid < 0 && errno == EINTR);
  if (pid < 0) {
    return false;
  }
  exitStatus = ExitStatusOf(status);
  return true;
}

// Captures standard output only. A nonzero exit still returns true with `exitStatus` set, except
// 127, which is taken as a failed exec.
bool RunCapturingOutput(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitStatus, std::string& error) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(program, arguments, storage);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecInChild(ChildRequest{}, argv.data(), -1, pipeFds[1], ::getppid());
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    error = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return false;
  }
  output.clear();
  char buffer[4096];
  ssize_t n = 0;
  // End of file comes only when every write end is closed, hence the parent's own is closed first.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  // Waiting before the pipe is drained could deadlock with a child blocked on a full pipe.
  exitStatus = WaitChild(pid);
  if (exitStatus == 127) {
    error = "cannot execute " + program;
    return false;
  }
  return true;
}

std::string CurrentExecutable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

} // namespace Production
