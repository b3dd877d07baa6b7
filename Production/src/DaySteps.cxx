#include "Production/DaySteps.h"

#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavud/StoragePath.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace Production {

namespace {

using Arguments = std::vector<std::string>;

std::string DayName(const Day& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d_%02d_%02d", day.year, day.month, day.day);
  return text;
}

std::string MonthPart(const Day& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d", day.year, day.month);
  return text;
}

// The date and storage flags every dated step takes.
Arguments DatedArguments(const char* subcommand, const DayContext& context) {
  Arguments arguments{subcommand, "--date", FormatDay(context.day)};
  if (context.storage.production) {
    arguments.push_back("--production");
  }
  if (context.storage.centre) {
    arguments.push_back("--centre");
  }
  return arguments;
}

// Input files <directory>/YYYY/MM/<stem>*_YYYY_MM_DD.root of the day and the next, in
// name order.  A day without any file contributes its pattern, so the step reports
// the missing input in its own words.
Arguments DayInputs(const char* directory, const char* stem, const Day& first) {
  Arguments files;
  for (const Day& day : {first, AddDays(first, 1)}) {
    const std::string folder = ZaDavud::StoragePath("%s/%s", directory, MonthPart(day).c_str());
    const std::string suffix = "_" + DayName(day) + ".root";
    Arguments found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::filesystem::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      if (name.rfind(stem, 0) == 0 && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(entry.path().string());
      }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      // The step is then given the pattern (or what was listed) and reports the gap.
      std::cerr << "zadavud day: cannot list " << folder << ": " << ec.message() << std::endl;
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) {
      std::string pattern = folder;
      pattern.append("/").append(stem).append("*").append(suffix);
      found.push_back(pattern);
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string InDayDirectory(const DayContext& context, const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : context.directory + "/" + path;
}

std::string MergedMdPath(const DayContext& context, const char* suffix) {
  return context.directory + "/" + MonthPart(context.day) + "/mdm_" + DayName(context.day) +
         "_12h00" + suffix;
}

std::vector<DayStep> BuildDaySteps() {
  std::vector<DayStep> steps;
  steps.push_back({"tank-life",
                   "the tank-life files TankLife_ and TankLife120_ from the T2 files",
                   {},
                   [](const DayContext& c) { return DatedArguments("tank-life", c); },
                   [](const DayContext& c) {
                     const Day& d = c.day;
                     return Arguments{
                         ZaDavud::TankLifePath(d.year, d.month, d.day, c.storage.production,
                                               c.storage.centre, ZaDavud::TankLifeVariant::Plain),
                         ZaDavud::TankLifePath(d.year, d.month, d.day, c.storage.production,
                                               c.storage.centre,
                                               ZaDavud::TankLifeVariant::Shortened120)};
                   },
                   ""});
  steps.push_back({"quality",
                   "the PMT quality and raining files from the monitoring files",
                   {},
                   [](const DayContext& c) { return DatedArguments("quality", c); },
                   [](const DayContext& c) {
                     const Day& d = c.day;
                     return Arguments{
                         ZaDavud::QualityFilePath(d.year, d.month, d.day, c.storage.production,
                                                  c.storage.centre),
                         ZaDavud::RainingFilePath(d.year, d.month, d.day, c.storage.production,
                                                  c.storage.centre)};
                   },
                   ""});
  steps.push_back({"sd-merge",
                   "the daily merged SD file from the raw SD files",
                   {},
                   [](const DayContext& c) {
                     Arguments arguments = DatedArguments("sd-merge", c);
                     const Arguments inputs = DayInputs("/Raid/data/Sd/Raw", "sd_raw_", c.day);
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
         Arguments arguments{"md-merge", "--date", FormatDay(c.day), "--sdm", MergedSdPath(c)};
         const Arguments inputs = DayInputs("/Raid/data/Md/Raw", "md_raw_", c.day);
         arguments.insert(arguments.end(), inputs.begin(), inputs.end());
         return arguments;
       },
       [](const DayContext& c) {
         return Arguments{MergedMdPath(c, ".root"), MergedMdPath(c, "_mismatch.txt")};
       },
       "--overwrite"});
  const auto hybridPath = [](const DayContext& c) {
    return c.directory + "/hybrid_" + DayName(c.day) + ".root";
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
                     const std::string folder =
                         ZaDavud::StoragePath("/Raid/data/Rd/Raw/%s", MonthPart(c.day).c_str());
                     return Arguments{"rd-merge",
                                      "--date",
                                      FormatDay(c.day),
                                      "--radio",
                                      folder + "/rd_raw_" + DayName(c.day) + ".root",
                                      "--combined",
                                      hybridPath(c)};
                   },
                   [](const DayContext& c) {
                     // The merged file and the bookkeeping files written beside it (without --rrm).
                     const std::string stem =
                         c.directory + "/" + MonthPart(c.day) + "/rdm_" + DayName(c.day) + "_12h00";
                     return Arguments{stem + ".root", stem + "_rdts.txt", stem + "_sdts.txt",
                                      stem + "_notmatched.txt", stem + "_matched.txt"};
                   },
                   "--overwrite"});
  return steps;
}

// A file of the simulated day's ground truth: <storage prefix>/truth/YYYY_MM_DD/<file>,
// where `zadavud simulate --out <storage prefix>` leaves it.
std::string TruthFilePath(const DayContext& context, const std::string& file) {
  char day[16];
  std::snprintf(day, sizeof day, "%04d_%02d_%02d", context.day.year, context.day.month,
                context.day.day);
  return (std::filesystem::path(ZaDavud::StoragePrefix()) / "truth" / day / file).string();
}

} // namespace

std::string MergedSdPath(const DayContext& context) {
  const Day& d = context.day;
  return InDayDirectory(context,
                        SdToolsDailyOutputPath(true, context.storage.production,
                                               context.storage.centre, d.year, d.month, d.day));
}

std::string ExtraSdPath(const DayContext& context) {
  return context.directory + "/sdx_" + DayName(context.day) + "_12h00.root";
}

const std::vector<DayStep>& DaySteps() {
  static const std::vector<DayStep> steps = BuildDaySteps();
  return steps;
}

const DayStep& SimulateStep() {
  static const DayStep step{
      "simulate",
      "the simulated inputs of the day and their ground truth (zadavud simulate)",
      {},
      [](const DayContext& c) {
        return Arguments{"simulate", "--date", FormatDay(c.day), "--out", ZaDavud::StoragePrefix()};
      },
      [](const DayContext& c) {
        return Arguments{TruthFilePath(c, "stations.txt"), TruthFilePath(c, "showers.txt")};
      },
      ""};
  return step;
}

const DayStep* FindDayStep(const std::string& name) {
  for (const DayStep& step : DaySteps()) {
    if (step.name == name) {
      return &step;
    }
  }
  return nullptr;
}

bool ParseStepList(const std::string& list, std::vector<std::string>& names, std::string& error) {
  std::vector<std::string> parsed;
  std::stringstream stream(list);
  std::string name;
  while (std::getline(stream, name, ',')) {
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
