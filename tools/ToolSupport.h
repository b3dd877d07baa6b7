// Small helpers shared by the subcommands: dates on the command line, the storage
// prefix, and a progress line on standard error shown only on a terminal.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/TimeTagger.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace ZaDavudTool {

// Adds the option `name` ("YYYY-MM-DD") that fills `date`, and sets `*given` when it
// is given; a date that is no calendar date, or one outside the supported days
// (1980-01-07 to 2105-12-31), is refused with the reason.
CLI::Option* AddDayOption(CLI::App& app, const std::string& name, DateUtils::CalendarDay& date,
                          const std::string& help, bool* given = nullptr);
// Adds a required "--date YYYY-MM-DD" option that fills `date`; a date that is no
// calendar date, or one outside the supported days (1980-01-07 to 2105-12-31), is
// refused with a message.
CLI::Option* AddDateOption(CLI::App& app, DateUtils::CalendarDay& date, const std::string& help);

// The storage flags of the daily products' builders: --production, --centre, --mirror.
void AddDailyProductFlags(CLI::App& app, bool& production, bool& centre, bool& mirror);

// A --prefix is the start of a file name in the step's output directory: refused
// (false, `error` set) when it is empty or holds a "/" (so "../x" cannot leave it).
bool CheckNamePrefix(const std::string& prefix, std::string& error);
// Puts that check on the subcommand's "--prefix" option, when it has one.
void CheckNamePrefixOption(CLI::App& app);

// The laser-tag options (--rate, --offset, --tolerance, --clock, --eye,
// --tag-mirror) over `config`, whose values are the defaults shown.
void AddLaserTagOptions(CLI::App& app, ZaDavud::LaserTagConfig& config);

// Why an output file named on the command line may not be written: it exists and is
// not a regular file (a directory, device, FIFO, socket or link: only a regular file
// is ever replaced); empty when it may.
std::string OutputFileRefusal(const std::string& path);
// Puts that check on an option naming an output file (--summary, --plot, --out): the
// command line is then refused (status 2) before anything is written.
CLI::Option* CheckOutputFileOption(CLI::Option* option);

// Adds "--summary FILE": the step's summary is left there as JSON (the day runner
// gives <day directory>/<step>.json).
CLI::Option* AddSummaryOption(CLI::App& app, std::string& path);
// Writes `summary` to `path` when it is not empty (atomically) and returns the
// step's exit status: summary.exitStatus, or 1 when the summary cannot be written
// (the reason on standard error, "zadavud <step>: ...").  A refused step (status 2)
// leaves no summary.
int FinishStep(const ProductIO::StepSummary& summary, const std::string& path);

// Absolute form of a path (the path itself when it cannot be made absolute).
using ProductIO::AbsolutePath;

// Progress lines on standard error, shown only when it is a terminal (so logs and
// pipes get the documented messages and the summary alone).
class Progress {
public:
  Progress(std::string command, int steps);
  // "zadavud <command> [i/n] <text>"
  void Step(const std::string& text);
  // "zadavud <command>: <done>/<total> <what>" on one line rewritten in place,
  // ended when done reaches total.
  void Count(int done, int total, const std::string& what);

private:
  std::string fCommand;
  int fSteps;
  int fDone = 0;
  bool fTerminal;
};

// "written", "already there" or "FAILED", for the summaries of daily products.
const char* ProductStatusText(ZaDavud::ProductStatus status);

// --scale F of the simulation (simulate, day/reprocess --simulate): the activity
// factor, a number in (0, 64]; kept as given, for the simulation's command line.
CLI::Option* AddScaleOption(CLI::App& app, std::string& scale);

// --seed N of the simulation: decimal digits below 2^64, checked as the command line
// is read (no sign, no wrap-around), so that a seed the simulation would misread
// stops the command before anything runs.
CLI::Option* AddSeedOption(CLI::App& app, std::uint64_t& seed, const std::string& help);

// Help text on the storage prefix, for the subcommands' descriptions.
extern const char* const kStoragePrefixHelp;

} // namespace ZaDavudTool
