// Runs the subcommand named on the command line among those registered
// (Command.h), after installing the crash handlers that name the file being read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ZaDavudTool {

// Parses `argv` (the program's description heads `--help`), runs the subcommand
// given and returns the exit status: the subcommand's, 0 for help, 2 for a refused
// command line.
int RunCommands(int argc, char** argv, const std::string& description);

// Parses `argv` as RunCommands does and stops before anything runs (no crash
// handler, no ROOT): -1 when the command line is accepted, with `subcommand` set to
// the one that would run; otherwise the exit status RunCommands gives (0 for help, 2
// for a refused command line), its text written to `out` or `err`.
int ParseCommandLine(int argc, char** argv, const std::string& description, std::ostream& out,
                     std::ostream& err, std::string& subcommand);

// Runs one subcommand with its arguments (`command`, the subcommand first) in this
// process as RunCommands runs it from the command line `program command...`, and
// returns its exit status: what a day runner's forked step runs.
int RunSubcommand(const std::string& program, const std::vector<std::string>& command);

// Starts ROOT and does once what every step would do first: the interpreter and the
// dictionaries of the persistent classes, a tree of each of them written to and read
// back from a file in memory.  A process that forks its steps calls it before the
// first fork, so that no step pays for it.  What fails here is left to the steps.
void WarmUpRoot();

// Test seam: a function that RunCommands calls with the subcommand's name just
// before running it.  Only the test build of the commands installs one.
using CrashPointHook = void (*)(const std::string& subcommand);
void SetCrashPointHook(CrashPointHook hook);

} // namespace ZaDavudTool
