/*
 * Turns a request to reprocess a range of days into a Slurm job array with one task per day, and
 * submits it. SubmitSlurmArray drives the rest: it checks the options, creates the output
 * directory, publishes the script through a temporary file, runs sbatch on it and takes the job id
 * from its output. SlurmArrayScript builds the text without checking the options, so
 * CheckSlurmOptions has to run first.
 */
#include "Production/Slurm.h"

#include "Production/ChildProcess.h"

#include "ProductIO/ProductFile.h"
#include "Storage/StorageLayout.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utility>

namespace Production {

namespace {

// A word for the script's shell: single-quoted, quotes inside escaped.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string DayName(const Day& day) {
  std::string name = FormatDay(day);
  for (char& c : name) {
    c = c == '-' ? '_' : c;
  }
  return name;
}

// Cuts only the end; text of nothing but whitespace gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as control characters
    // without this cast.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7f) {
      return true;
    }
  }
  return false;
}

} // namespace

// Returns the first fault, or an empty string. These values go unquoted into #SBATCH lines, where
// a newline would start a new script line.
std::string CheckSlurmOptions(const SlurmOptions& options) {
  const std::pair<const char*, const std::string*> fields[] = {{"--partition", &options.partition},
                                                               {"--account", &options.account},
                                                               {"--time", &options.time}};
  for (const auto& [name, value] : fields) {
    if (HasControlCharacter(*value)) {
      return std::string(name) + " holds a control character (a newline, a tab, ...), which "
                                 "cannot go into a job script";
    }
  }
  return "";
}

std::string SlurmDirectory(const StorageArea& storage) {
  return StorageLayout::FromEnvironment().DaysRoot(storage) + "/slurm";
}

std::string SlurmScriptPath(const ReprocessRequest& request) {
  return SlurmDirectory(request.storage) + "/reprocess_" + DayName(request.first) + "_to_" +
         DayName(request.last) + ".sh";
}

std::string SlurmArrayScript(const ReprocessRequest& request, const SlurmOptions& options) {
  const size_t days = DaysBetween(request.first, request.last).size();
  // Array bounds are inclusive: 3 days give 0-2, and maxRunning 2 makes it 0-2%2. No days gives
  // 0-0, as days - 1 would wrap around.
  std::string array = "0-" + std::to_string(days == 0 ? 0 : days - 1);
  if (options.maxRunning > 0) {
    array += "%" + std::to_string(options.maxRunning);
  }
  std::string script = "#!/bin/bash\n";
  script += "# zadavud reprocess: the production days " + FormatDay(request.first) + " to " +
            FormatDay(request.last) + ", one array task per day.\n";
  script += "#SBATCH --job-name=zadavud-" + DayName(request.first) + "\n";
  script += "#SBATCH --array=" + array + "\n";
  script += "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n";
  // Slurm puts the array's job id for %A and the task index for %a, so tasks do not share an
  // output file.
  script += "#SBATCH --output=" + SlurmDirectory(request.storage) + "/%A_%a.out\n";
  if (!options.partition.empty()) {
    script += "#SBATCH --partition=" + options.partition + "\n";
  }
  if (!options.account.empty()) {
    script += "#SBATCH --account=" + options.account + "\n";
  }
  if (!options.time.empty()) {
    script += "#SBATCH --time=" + options.time + "\n";
  }
  const std::string prefix = ZaDavud::StoragePrefix();
  if (!prefix.empty()) {
    script += "export ZADAVUD_STORAGE_PREFIX=" + Quoted(prefix) + "\n";
  }
  std::string command = "exec " + Quoted(request.executable);
  // The copy keeps the caller's request unchanged while the tasks' arguments are built without
  // simulation.
  ReprocessRequest withoutSimulation = request;
  withoutSimulation.simulate = false;
  for (const std::string& argument : DayArguments(request.first, withoutSimulation)) {
    command += " " + Quoted(argument);
  }
  script += "# The task's day: the first day plus the array index.\n";
  // Not passed through Quoted, because the shell must expand the index; :? stops the script when
  // the variable is unset or empty.
  script += command + " --day-offset \"${SLURM_ARRAY_TASK_ID:?not a Slurm array task}\"\n";
  return script;
}

bool SubmitSlurmArray(const ReprocessRequest& request, const SlurmOptions& options,
                      std::string& scriptPath, std::string& jobId, std::string& error) {
  scriptPath = SlurmScriptPath(request);
  error = CheckSlurmOptions(options);
  if (!error.empty()) {
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(SlurmDirectory(request.storage), ec);
  if (ec) {
    error = "cannot create " + SlurmDirectory(request.storage) + ": " + ec.message();
    return false;
  }
  ProductIO::ProductFile file(scriptPath);
  {
    std::ofstream out(file.TemporaryPath());
    out << SlurmArrayScript(request, options);
    // Closing flushes the buffer, so a late write error shows in the check below.
    out.close();
    if (!out) {
      error = "cannot write " + file.TemporaryPath();
      return false;
    }
  }
  ::chmod(file.TemporaryPath().c_str(), 0755);
  if (!file.Commit()) {
    error = "cannot publish " + scriptPath;
    return false;
  }
  std::string output;
  int status = 0;
  if (!RunCapturingOutput(options.sbatch, {"--parsable", scriptPath}, output, status, error)) {
    return false;
  }
  // The published script stays on disk when sbatch refuses it.
  if (status != 0) {
    error =
        options.sbatch + " refused " + scriptPath + " (exit status " + std::to_string(status) + ")";
    return false;
  }
  // With --parsable, output such as "1234;north" and a newline ends up as "1234".
  jobId = Trimmed(output);
  const size_t cluster = jobId.find(';'); // "<job>;<cluster>" on federated clusters
  if (cluster != std::string::npos) {
    jobId.erase(cluster);
  }
  return true;
}

} // namespace Production
