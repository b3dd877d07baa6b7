// The steps of a production day, in dependency order.  A step is one entry of the
// table: its name, the zadavud subcommand with its arguments for a day, the steps
// whose products it needs, and every one of its products (ROOT files, reports and
// bookkeeping alike).  A step whose products all exist is skipped (the builders never
// overwrite), so a day can always be run again; a step with only some of them is run
// again.
//
// Inputs are read where `zadavud simulate` (and the observatory's archive) puts
// them under the storage prefix: T2 and monitoring files under /Raid/monit/Sd/,
// raw SD files /Raid/data/Sd/Raw/YYYY/MM/sd_raw_*_YYYY_MM_DD.root and MD files
// /Raid/data/Md/Raw/YYYY/MM/md_raw_*_YYYY_MM_DD.root of the day and the next.
#pragma once

#include "Production/ProductionDay.h"

#include <functional>
#include <string>
#include <vector>

namespace Production {

// What a step is run for.
struct DayContext {
  Day day;
  StorageArea storage;
  std::string directory; // the day directory, working directory of every step
};

struct DayStep {
  std::string name;
  std::string description;
  std::vector<std::string> needs; // names of earlier steps
  // The subcommand and its arguments (without the program name).
  std::function<std::vector<std::string>(const DayContext&)> arguments;
  // Absolute paths of the step's products.
  std::function<std::vector<std::string>(const DayContext&)> products;
  // The subcommand's option that replaces its whole product set at once (keeping
  // the old set until the new one is complete), given when only some products
  // exist; "" when the step has none (it then keeps the products that exist).
  std::string replaceFlag;
};

// The chain of a production day: tank-life, quality, sd-merge, extra, md-merge,
// hybrid and rd-merge (radio, on the day's combined-event file under
// /Raid/data/Rd/Raw/YYYY/MM/ beside the radio file).
const std::vector<DayStep>& DaySteps();

// `zadavud simulate` of the day into the storage prefix: the optional first step
// of a simulated day (its products are the day's ground truth files).
const DayStep& SimulateStep();
// The scoring of a simulated day after its chain (zadavud score --day): every step's
// summary scored against the truth under the storage prefix; it has no products of
// its own to skip on, so it always runs.
const DayStep& ScoreStep();

// The step called `name` in DaySteps(), or nullptr.
const DayStep* FindDayStep(const std::string& name);

// Splits a comma-separated list of step names, checking each; false with `error`
// set when a name is unknown or the list is empty.
bool ParseStepList(const std::string& list, std::vector<std::string>& names, std::string& error);

// The day's daily merged SD file and the auxiliary-data SD file written from it.
std::string MergedSdPath(const DayContext& context);
std::string ExtraSdPath(const DayContext& context);

} // namespace Production
