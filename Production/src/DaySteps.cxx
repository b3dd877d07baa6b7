/*
 * Defines the processing steps of one production day as a table of entries. An entry holds a name,
 * a description, the steps it needs, one function that builds the command arguments, one that
 * lists the product paths, and a flag string. Both functions work out their paths from the
 * DayContext when they are called, so one table serves all days and storage areas. Lookup by name
 * and the step-list parser search this same table. The simulate and score steps are separate
 * objects outside it, so a step list that names either of them is refused as unknown.
 */
#include "Production/DaySteps.h"

#include "Storage/StorageLayout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace Production {

namespace {

using Arguments = std::vector<std::string>;

// The date and storage flags every dated step takes.
Arguments DatedArguments(const char* subcommand, const DayContext& context) {
  // The subcommand must stay first; callers may append further arguments, such as input files,
  // after the flags.
  Arguments arguments{subcommand, "--date", FormatDay(context.day)};
  if (context.storage.production) {
    arguments.push_back("--production");
  }
  if (context.storage.centre) {
    arguments.push_back("--centre");
  }
  return arguments;
}

// The raw file of a detector's source on a day (SdRawFile, MdRawFile).
using RawFile = std::string (ZaDavud::StorageLayout::*)(const Day&, char) const;

// The raw files of the day and the next (the layout's file of any source, "*"), in
// name order.  A day without any file contributes its pattern, so the step reports
// the missing input in its own words.
Arguments DayInputs(RawFile rawFile, const Day& first) {
  const ZaDavud::StorageLayout layout = ZaDavud::StorageLayout::FromEnvironment();
  Arguments files;
  for (const Day& day : {first, AddDays(first, 1)}) {
    // The detector source is given as a star, so the layout returns a pattern rather than the name
    // of one file.
    const std::string pattern = (layout.*rawFile)(day, '*');
    // Splits the pattern around its star: "/raw/a_*.root" gives the folder "/raw", the stem "a_"
    // and the suffix ".root". This needs a slash in the pattern and the star after it.
    const std::size_t slash = pattern.rfind('/');
    const std::size_t star = pattern.rfind('*');
    const std::string folder = pattern.substr(0, slash);
    const std::string stem = pattern.substr(slash + 1, star - slash - 1);
    const std::string suffix = pattern.substr(star + 1);
    Arguments found;
    std::error_code ec;
    // The error_code forms keep a listing failure from throwing. The loop ends at the first error,
    // and the names found until then are kept.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::filesystem::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      // rfind with position 0 tests for a prefix only. The size test must come before the compare,
      // or the subtraction would wrap for a name shorter than the suffix.
      if (name.rfind(stem, 0) == 0 && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(entry.path().string());
      }
    }
    // A folder that does not exist counts as a day without files and is passed over quietly; other
    // listing errors are printed.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // The step is then given the pattern (or what was listed) and reports the gap.
      std::cerr << "zadavud day: cannot list " << folder << ": " << ec.message() << std::endl;
    }
    // Directory order is unspecified, so the names are sorted. The sort covers one day at a time,
    // which keeps the first day's files ahead of the next day's whatever their names are.
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      found.push_back(pattern);
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string InDayDirectory(const DayContext& context, const std::string& path) {
  // An absolute path is kept and another one is placed in the day directory: "m.root" with the
  // directory "/d/x" gives "/d/x/m.root". The empty test comes first because front() on an empty
  // string is undefined.
  return !path.empty() && path.front() == '/' ? path : context.directory + "/" + path;
}

std::vector<DayStep> BuildDaySteps() {
  // Each step is added after the steps it needs, so running the table from top to bottom meets
  // every dependency. Keep this order when adding one.
  std::vector<DayStep> steps;
  steps.push_back({"tank-life",
                   "the tank-life files TankLife_ and TankLife120_ from the T2 files",
                   {},
                   [](const DayContext& c) { return DatedArguments("tank-life", c); },
                   [](const DayContext& c) {
                     const StorageLayout layout = StorageLayout::FromEnvironment();
                     return Arguments{layout.TankLifeFile(c.day, c.storage),
                                      layout.TankLife120File(c.day, c.storage)};
                   },
                   ""});
  steps.push_back({"quality",
                   "the PMT quality and raining files from the monitoring files",
                   {},
                   [](const DayContext& c) { return DatedArguments("quality", c); },
                   [](const DayContext& c) {
                     const StorageLayout layout = StorageLayout::FromEnvironment();
                     return Arguments{layout.QualityFile(c.day, c.storage),
                                      layout.RainingFile(c.day, c.storage)};
                   },
                   ""});
  steps.push_back({"sd-merge",
                   "the daily merged SD file from the raw SD files",
                   {},
                   [](const DayContext& c) {
                     Arguments arguments = DatedArguments("sd-merge", c);
                     const Arguments inputs = DayInputs(&ZaDavud::StorageLayout::SdRawFile, c.day);
                     // The raw files follow the flags. DayInputs gives at least one entry per day,
                     // a real file or the pattern, so at least two inputs are always appended.
                     arguments.insert(arguments.end(), inputs.begin(), inputs.end());
                     return arguments;
                   },
                   [](const DayContext& c) { return Arguments{MergedSdPath(c)}; },
                   ""});
  steps.push_back(
      {"extra",
       "weather, PMT quality and tank life attached to the merged SD events",
       {"tank-life", "quality", "sd-merge"},
       [](const DayContext& c) {
         // This step is given its day through the two file paths and not through --date, so it
         // cannot use DatedArguments and adds the storage flags itself.
         Arguments arguments{"extra", "--sdm", MergedSdPath(c), "--out", ExtraSdPath(c)};
         if (c.storage.production) {
           arguments.push_back("--production");
         }
         if (c.storage.centre) {
           arguments.push_back("--centre");
         }
         return arguments;
       },
       [](const DayContext& c) { return Arguments{ExtraSdPath(c)}; },
       ""});
  steps.push_back(
      {"md-merge",
       "the merged MD file and the MD-SD mismatch report",
       {"sd-merge"},
       [](const DayContext& c) {
         // No storage flags are passed here; the storage area only enters through the path of the
         // merged SD file.
         Arguments arguments{"md-merge", "--date", FormatDay(c.day), "--sdm", MergedSdPath(c)};
         const Arguments inputs = DayInputs(&ZaDavud::StorageLayout::MdRawFile, c.day);
         arguments.insert(arguments.end(), inputs.begin(), inputs.end());
         return arguments;
       },
       [](const DayContext& c) {
         return Arguments{ZaDavud::StorageLayout::MergedMdFile(c.directory, c.day),
                          ZaDavud::StorageLayout::MdMismatchReport(c.directory, c.day)};
       },
       "--overwrite"});
  // One function gives both the hybrid step's output and the --combined input of rd-merge, so the
  // two cannot drift apart. The lambdas capture it by value because they outlive this function.
  const auto hybridPath = [](const DayContext& c) {
    return ZaDavud::StorageLayout::CombinedEventsFile(c.directory, c.day);
  };
  steps.push_back({"hybrid",
                   "the hybrid day: combined events of the merged SD file and the eye events",
                   {"sd-merge"},
                   [hybridPath](const DayContext& c) {
                     return Arguments{"hybrid", "--sdm", MergedSdPath(c), "--out", hybridPath(c)};
                   },
                   [hybridPath](const DayContext& c) { return Arguments{hybridPath(c)}; },
                   ""});
  // The radio merge reads the day's combined events: the hybrid step's output.
  steps.push_back({"rd-merge",
                   "the merged radio file with its bookkeeping files",
                   {"hybrid"},
                   [hybridPath](const DayContext& c) {
                     // The radio input is a single path taken from the layout. It is not searched
                     // for on disk here, unlike the SD and MD raw files.
                     return Arguments{"rd-merge",
                                      "--date",
                                      FormatDay(c.day),
                                      "--radio",
                                      ZaDavud::StorageLayout::FromEnvironment().RadioRawFile(c.day),
                                      "--combined",
                                      hybridPath(c)};
                   },
                   [](const DayContext& c) {
                     // The merged file and the bookkeeping files written beside it (without --rrm).
                     Arguments products{
                         ZaDavud::StorageLayout::MergedRadioFile(c.directory, c.day)};
                     for (const std::string& path :
                          ZaDavud::StorageLayout::RadioBookkeepingFiles(c.directory, c.day)) {
                       products.push_back(path);
                     }
                     return products;
                   },
                   "--overwrite"});
  return steps;
}

} // namespace

std::string MergedSdPath(const DayContext& context) {
  // sd-merge writes to this path, and extra, md-merge and hybrid read from it. They must all go
  // through this function, since the layout's name may be absolute or relative to the day
  // directory.
  return InDayDirectory(
      context, ZaDavud::StorageLayout::FromEnvironment().SdmFile(context.day, context.storage));
}

std::string ExtraSdPath(const DayContext& context) {
  return ZaDavud::StorageLayout::ExtraSdFile(context.directory, context.day);
}

const std::vector<DayStep>& DaySteps() {
  // Built on the first call and kept until the program ends, so the references and pointers handed
  // out to callers stay valid.
  static const std::vector<DayStep> steps = BuildDaySteps();
  return steps;
}

const DayStep& SimulateStep() {
  static const DayStep step{
      "simulate",
      "the simulated inputs of the day and their ground truth (zadavud simulate)",
      {},
      [](const DayContext& c) {
        // The output goes under the storage prefix and not into the day directory. The products
        // below are built from the same prefix.
        return Arguments{"simulate", "--date", FormatDay(c.day), "--out", ZaDavud::StoragePrefix()};
      },
      [](const DayContext& c) {
        const std::string out = ZaDavud::StoragePrefix();
        return Arguments{ZaDavud::StorageLayout::StationTruthFile(out, c.day),
                         ZaDavud::StorageLayout::ShowerTruthFile(out, c.day)};
      },
      ""};
  return step;
}

const DayStep& ScoreStep() {
  static const DayStep step{
      "score",
      "the day's steps scored against the simulated truth (zadavud score --day)",
      {},
      [](const DayContext& c) {
        // The truth is looked for under the storage prefix, which is also where the simulate step
        // is told to write it.
        Arguments arguments{"score", "--day", FormatDay(c.day), "--truth",
                            ZaDavud::StoragePrefix()};
        if (c.storage.production) {
          arguments.push_back("--production");
        }
        if (c.storage.centre) {
          arguments.push_back("--centre");
        }
        return arguments;
      },
      [](const DayContext&) { return Arguments{}; },
      ""};
  return step;
}

// The match is exact and case-sensitive. The pointer leads into the static table and must not be
// freed; an unknown name gives a null pointer.
const DayStep* FindDayStep(const std::string& name) {
  for (const DayStep& step : DaySteps()) {
    if (step.name == name) {
      return &step;
    }
  }
  return nullptr;
}

// Splits the list at commas and checks each name against the table. Order and repeated names are
// kept as given, and on failure `names` is left untouched. Spaces are part of a name, so "quality,
// extra" fails on " extra".
bool ParseStepList(const std::string& list, std::vector<std::string>& names, std::string& error) {
  std::vector<std::string> parsed;
  std::stringstream stream(list);
  std::string name;
  while (std::getline(stream, name, ',')) {
    // Empty pieces are passed over: "quality,,extra" gives two names, while "" or "," gives none
    // and is refused below.
    if (name.empty()) {
      continue;
    }
    if (!FindDayStep(name)) {
      error = "unknown step \"" + name + "\"";
      return false;
    }
    parsed.push_back(name);
  }
  if (parsed.empty()) {
    error = "no step given";
    return false;
  }
  names = parsed;
  return true;
}

} // namespace Production
