// Runs the subcommand named on the command line among those registered
// (Command.h), after installing the crash handlers that name the file being read.
#pragma once

#include <string>

namespace ZaDavudTool {

// Parses `argv` (the program's description heads `--help`), runs the subcommand
// given and returns the exit status: the subcommand's, 0 for help, 2 for a refused
// command line.
int RunCommands(int argc, char** argv, const std::string& description);

} // namespace ZaDavudTool
