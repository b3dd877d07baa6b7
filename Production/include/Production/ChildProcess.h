// Child processes without a shell: fork and exec of a program with its arguments,
// in a working directory, its standard output and error appended to a log file and
// its standard input closed.  Every day and every step of a day runs in its own
// process, since the library keeps per-process state; a step can also run in a
// plain fork of the caller (StartForkedChild), which then keeps what the caller has
// already loaded and set up (ROOT, the dictionaries) instead of starting anew.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Production {

// How a zadavud program's crash handler starts its last line ("zadavud: crashed (signal
// N) while reading FILE"), and how the day runner finds that line in a step's log.
inline constexpr char kCrashLineStart[] = "zadavud: crashed (signal ";

struct ChildRequest {
  std::string program;                // a path, or a name looked up in PATH
  std::vector<std::string> arguments; // without the program name
  std::string workingDirectory;       // "" = the caller's
  std::string logPath;                // standard output and error; "" = the caller's
  bool dieWithParent = false;         // killed (SIGKILL) when the caller's process ends
  std::vector<int> closeInChild = {}; // a forked child's copies of these, closed first (an
                                      // executed child loses those marked close-on-exec)
};

// Starts the child; its process id, or -1 with `error` set.
pid_t StartChild(const ChildRequest& request, std::string& error);

// Starts a fork of this process (no exec) set up as StartChild sets up its child
// (`request.program` and `request.arguments` unused), which runs `body` and ends
// with the status it returns, without the exit handlers of the caller's process (the
// caller's buffers are flushed before the fork).  An exception escaping `body` ends
// the child through std::terminate, as it would end a program of its own.  Its
// process id, or -1 with `error` set.
pid_t StartForkedChild(const ChildRequest& request, const std::function<int()>& body,
                       std::string& error);

// Waits for a child started by StartChild or StartForkedChild; its exit status, or
// 128 + the signal that ended it.  With `maxRssKb`, also the most memory the child
// had resident at once (kB; that of its own children included); with `signal`, the
// signal that ended it (0 when it exited).
int WaitChild(pid_t pid, long* maxRssKb = nullptr, int* signal = nullptr);

// "signal 9 (SIGKILL)": a signal's number and name.
std::string SignalText(int signal);

// For its lifetime, SIGTERM and SIGINT do not end this process: the first such signal
// is remembered (StopSignal()) and passed on to every child it is told of, so that a
// caller can end its children, wait for them and record why it stops.  Children
// started meanwhile get the default handling of both signals back.  One at a time;
// the previous handling is restored at its end.
class StopSignalForwarder {
public:
  // `children`: the most children told of at once.
  explicit StopSignalForwarder(size_t children);
  ~StopSignalForwarder();
  StopSignalForwarder(const StopSignalForwarder&) = delete;
  StopSignalForwarder& operator=(const StopSignalForwarder&) = delete;

  // A child to pass the signal on to (at once when one came already); false when
  // `children` are told of already.
  bool Add(pid_t child);
  void Remove(pid_t child);
  // The signal that came, 0 when none did.
  int StopSignal() const;
};

// Waits for any child of this process; false when there is none.
bool WaitAnyChild(pid_t& pid, int& exitStatus);

// Runs a program to its end with its standard output captured (standard error is
// the caller's); false with `error` set when it cannot be started.
bool RunCapturingOutput(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitStatus, std::string& error);

// The running program (/proc/self/exe), to start further zadavud processes.
std::string CurrentExecutable();

} // namespace Production
