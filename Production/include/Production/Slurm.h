// The Slurm engine of the reprocessing: one job array, one array task per day, the
// day computed by `zadavud day` from the first day and the task index, throttled to
// K running tasks with "%K".  The script is written into <days root>/slurm/ and
// submitted with sbatch; the tasks' own output goes beside it.
#pragma once

#include "Production/Reprocess.h"

#include <string>

namespace Production {

struct SlurmOptions {
  std::string partition; // "" = the cluster's default
  std::string account;
  std::string time;   // the time limit of one day, Slurm's format ("2:00:00")
  int maxRunning = 0; // tasks at once; 0 = no throttle
  std::string sbatch = "sbatch";
};

// Where the job-array script of the request is written, and the tasks' output.
std::string SlurmDirectory(const StorageArea& storage);
std::string SlurmScriptPath(const ReprocessRequest& request);

// Why the options cannot go into a job script ("" when they can): a partition,
// account or time limit with a control character (a newline would start a command
// line of its own in the script) is refused.
std::string CheckSlurmOptions(const SlurmOptions& options);

// The text of the job-array script.  ZADAVUD_STORAGE_PREFIX, when set, is exported
// in it, so every task reads and writes the same tree as the submitter.
std::string SlurmArrayScript(const ReprocessRequest& request, const SlurmOptions& options);

// Writes the script atomically and submits it; `jobId` is sbatch's job id.  False
// with `error` set when the options are refused (CheckSlurmOptions), the script
// cannot be written or sbatch refuses it.
bool SubmitSlurmArray(const ReprocessRequest& request, const SlurmOptions& options,
                      std::string& scriptPath, std::string& jobId, std::string& error);

} // namespace Production
