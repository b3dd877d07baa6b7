/*
 * Gives the subcommands their common command-line options, progress lines and exit status. The
 * option helpers are called while a subcommand is being defined; they bind to variables of the
 * caller, which must still exist when the command line is parsed. Bad values are mostly refused at
 * that point, by validators that return an empty string to accept and a reason to refuse, or by
 * throwing a ValidationError. During the run a Progress object reports to the terminal, and
 * FinishStep comes last, turning the step's summary into a file and an exit status.
 */
#include "ToolSupport.h"

#include "ProductIO/ProductFile.h"
#include "Production/ProductionDay.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace ZaDavudTool {

// A constant at namespace scope is private to its source file unless declared extern, so the
// declaration in the header is what lets the subcommands link to it.
const char* const kStoragePrefixHelp =
    "Storage: every storage path (/Raid/..., /sps/zelmar/...) is prefixed with the value "
    "of the environment variable ZADAVUD_STORAGE_PREFIX when it is set and not empty; "
    "unset, the paths are the production ones.";

// The callback runs later, during parsing: it holds date by reference and copies name and the
// pointer given, which may be null.
CLI::Option* AddDayOption(CLI::App& app, const std::string& name, DateUtils::CalendarDay& date,
                          const std::string& help, bool* given) {
  return app
      .add_option_function<std::string>(
          name,
          [&date, given, name](const std::string& text) {
            // CheckDay does two jobs: it fills date and returns the reason for a refusal, empty
            // when the day is accepted.
            const std::string refusal = Production::CheckDay(text, date);
            if (!refusal.empty()) {
              throw CLI::ValidationError(name, refusal);
            }
            // Reached only after the check has passed, so a refused date never counts as given.
            if (given != nullptr) {
              *given = true;
            }
          },
          help)
      ->type_name("YYYY-MM-DD");
}

CLI::Option* AddDateOption(CLI::App& app, DateUtils::CalendarDay& date, const std::string& help) {
  return AddDayOption(app, "--date", date, help)->required();
}

// The defaults in the help text are captured during this call, so config must already hold them.
void AddLaserTagOptions(CLI::App& app, ZaDavud::LaserTagConfig& config) {
  app.add_option("--rate", config.rate, "Laser firing times per GPS second (0 to 1000000)")
      ->capture_default_str()
      ->check(
          [](const std::string& value) {
            // At most one firing time per microsecond; "nan", "inf" and the like refused.
            char* end = nullptr;
            // strtod stops at the first character it cannot use, and end shows where. "1e6" is
            // read whole and accepted as 1000000; "10x" stops before the x and is refused.
            const double rate = std::strtod(value.c_str(), &end);
            const bool number = !value.empty() && end == value.c_str() + value.size();
            // strtod reads "nan" and "inf" as complete numbers, so the test on end alone would let
            // them through to the range check.
            return number && std::isfinite(rate) && rate >= 0 && rate <= 1000000
                       ? std::string()
                       : "a number of firing times per second from 0 to 1000000: " + value;
          },
          "RATE");
  app.add_option("--offset", config.offset, "First firing time, microseconds into the second")
      ->capture_default_str();
  app.add_option("--tolerance", config.tolerance, "Half-width of the tag window, microseconds")
      ->capture_default_str();
  app.add_option("--clock", config.clockFrequency, "Clock frequency of the source, Hz")
      ->capture_default_str();
  app.add_option("--eye", config.eye, "Eye whose events may be tagged (0: every eye)")
      ->capture_default_str();
  app.add_option("--tag-mirror", config.mirror, "Mirror whose time is tested (0: every mirror)")
      ->capture_default_str();
}

bool CheckNamePrefix(const std::string& prefix, std::string& error) {
  if (prefix.empty() || prefix.find('/') != std::string::npos) {
    error = "a name prefix, not empty and without \"/\" (it may not leave its directory): \"" +
            prefix + "\"";
    return false;
  }
  return true;
}

// Does nothing for a subcommand without --prefix. Where there is one, call this after the option
// has been added, or it will not be found.
void CheckNamePrefixOption(CLI::App& app) {
  CLI::Option* option = app.get_option_no_throw("--prefix");
  if (option) {
    option->check(
        [](const std::string& value) {
          std::string error;
          return CheckNamePrefix(value, error) ? std::string() : error;
        },
        "NAME");
  }
}

// The terminal test is made once, on standard error, because that is where both kinds of progress
// line are written.
Progress::Progress(std::string command, int steps)
    : fCommand(std::move(command)), fSteps(steps), fTerminal(::isatty(STDERR_FILENO) == 1) {}

void Progress::Step(const std::string& text) {
  // Counted before printing, so the first step shows as 1.
  ++fDone;
  if (fTerminal) {
    std::cerr << "zadavud " << fCommand << " [" << fDone << "/" << fSteps << "] " << text
              << std::endl;
  }
}

void Progress::Count(int done, int total, const std::string& what) {
  if (fTerminal) {
    // The carriage return overwrites the previous count. The line is closed only when done equals
    // total, so a caller that stops earlier leaves the cursor on it.
    std::cerr << "\rzadavud " << fCommand << ": " << done << "/" << total << " " << what
              << (done == total ? "\n" : "") << std::flush;
  }
}

const char* ProductStatusText(ZaDavud::ProductStatus status) {
  switch (status) {
  case ZaDavud::ProductStatus::Written:
    return "written";
  case ZaDavud::ProductStatus::AlreadyExists:
    return "already there";
  case ZaDavud::ProductStatus::Failed:
    return "FAILED";
  }
  // Reached only by a value outside the cases above. Without a default label the compiler can warn
  // when a new status is not handled.
  return "?";
}

// The three flags are all bool references, so arguments passed in the wrong order still compile;
// keep to production, centre, mirror.
void AddDailyProductFlags(CLI::App& app, bool& production, bool& centre, bool& mirror) {
  app.add_flag("--production", production,
               "Local tree: the production area data/Prod/ instead of the test area");
  app.add_flag("--centre", centre,
               "Read and write the computing-centre tree (/sps/zelmar/...) instead of the "
               "local tree (/Raid/...); that tree is a production area (/sps/zelmar/Prod/), "
               "so --production adds nothing to it");
  app.add_flag("--mirror", mirror,
               "Copy already existing products to the v1r0 mirror location first");
}

std::string OutputFileRefusal(const std::string& path) {
  const std::string kind = ProductIO::NotARegularFile(path);
  return kind.empty()
             ? kind
             : "the output " + path + " is " + kind + ", not a regular file: it is not replaced";
}

CLI::Option* CheckOutputFileOption(CLI::Option* option) {
  // The empty description keeps the check from adding text to the option's help.
  return option->check(CLI::Validator(OutputFileRefusal, ""));
}

CLI::Option* AddSeedOption(CLI::App& app, std::uint64_t& seed, const std::string& help) {
  return app
      .add_option_function<std::string>(
          "--seed",
          [&seed](const std::string& text) {
            const char* end = text.data() + text.size();
            // from_chars skips no blanks, takes no plus sign and reports overflow:
            // 18446744073709551615 is accepted, one more is an error. For "12x" it stops at the x,
            // which the comparison of stop with end catches.
            const auto [stop, error] = std::from_chars(text.data(), end, seed);
            if (text.empty() || text[0] == '-' || error != std::errc() || stop != end) {
              throw CLI::ValidationError("--seed",
                                         "not a seed (decimal digits, below 2^64): " + text);
            }
          },
          help)
      ->type_name("N");
}

// The text is only checked as a number and stays as typed in scale.
CLI::Option* AddScaleOption(CLI::App& app, std::string& scale) {
  return app
      .add_option("--scale", scale,
                  "Activity factor F of the simulation: showers, laser shots, noise, MD and "
                  "radio events F times as frequent as on an ordinary day, the array "
                  "unchanged (default 1, at most 64)")
      ->type_name("F")
      ->check(CLI::Validator(
          [](std::string& text) {
            size_t used = 0;
            double value = 0;
            try {
              value = std::stod(text, &used);
            } catch (...) {
              // stod throws for text that is no number or is out of range. For an empty text the
              // length test then holds (0 equals 0), and it is the value, still 0, that causes the
              // refusal.
              used = 0;
            }
            // "2x" is refused because only 1 of its 2 characters was used. "nan" fails the
            // comparison with 0, and "inf" the one with 64.
            return used == text.size() && value > 0 && value <= 64
                       ? std::string()
                       : "the activity factor must be a number in (0, 64]: " + text;
          },
          "F"));
}

CLI::Option* AddSummaryOption(CLI::App& app, std::string& path) {
  return CheckOutputFileOption(
      app.add_option("--summary", path,
                     "Leave the step's summary (counts, products, status, error) as JSON in "
                     "this file")
          ->type_name("FILE.json"));
}

int FinishStep(const ProductIO::StepSummary& summary, const std::string& path) {
  // A refused command line (status 2) writes nothing, not even its summary.
  if (path.empty() || summary.exitStatus == 2) {
    return summary.exitStatus;
  }
  std::string error;
  if (!ProductIO::WriteStepSummary(summary, path, error)) {
    std::cerr << "zadavud " << summary.step << ": " << error << std::endl;
    // A step that succeeded now ends with 1, while one that had already failed keeps its own
    // status.
    return summary.exitStatus == 0 ? 1 : summary.exitStatus;
  }
  return summary.exitStatus;
}

} // namespace ZaDavudTool
