// Child processes without a shell: fork and exec of a program with its arguments,
// in a working directory, its standard output and error appended to a log file and
// its standard input closed.  Every day and every step of a day runs this way, since
// the library keeps per-process state.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Production {

struct ChildRequest {
  std::string program;                // a path, or a name looked up in PATH
  std::vector<std::string> arguments; // without the program name
  std::string workingDirectory;       // "" = the caller's
  std::string logPath;                // standard output and error; "" = the caller's
  bool dieWithParent = false;         // killed (SIGKILL) when the caller's process ends
};

// Starts the child; its process id, or -1 with `error` set.
pid_t StartChild(const ChildRequest& request, std::string& error);

// Waits for a child started by StartChild; its exit status, or 128 + the signal
// that ended it.
int WaitChild(pid_t pid);

// Waits for any child of this process; false when there is none.
bool WaitAnyChild(pid_t& pid, int& exitStatus);

// Runs a program to its end with its standard output captured (standard error is
// the caller's); false with `error` set when it cannot be started.
bool RunCapturingOutput(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitStatus, std::string& error);

// The running program (/proc/self/exe), to start further zadavud processes.
std::string CurrentExecutable();

} // namespace Production
