// Fixtures shared by the test programs: a scratch storage prefix, captured
// standard streams, and small input files written on the fly.
#pragma once

#include "ProductIO/StepSummary.h"

#include <string>
#include <vector>

namespace ZaDavudTest {

// A fresh temporary directory, removed with everything in it at destruction.
class ScratchDirectory {
public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
};

// A small file system (tmpfs of `bytes`) mounted at a fresh directory, for disk-full
// tests; unmounted and removed at destruction.  Mounted() is false where the test
// may not mount (not root, no mount namespace): such tests skip with a message.
class SmallFilesystem {
public:
  explicit SmallFilesystem(long bytes);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool Mounted() const { return fMounted; }
  const std::string& Path() const { return fDirectory.Path(); }
  // Fills the file system with a filler file until at most `room` bytes are left;
  // Unfill() removes the filler again.
  void FillLeaving(long room);
  void Unfill();

private:
  ScratchDirectory fDirectory;
  bool fMounted = false;
};

// Points ZADAVUD_STORAGE_PREFIX at a scratch directory for its lifetime and
// unsets "$OBRIX_FILE_ROOT"; restores both afterwards.
class ScopedStoragePrefix {
public:
  ScopedStoragePrefix();
  ~ScopedStoragePrefix();
  const std::string& Path() const { return fDirectory.Path(); }
  // The prefixed location of an absolute storage path, e.g. "/Raid/monit/...".
  std::string Under(const std::string& storagePath) const { return Path() + storagePath; }

private:
  ScratchDirectory fDirectory;
  std::string fSavedPrefix;
  bool fHadPrefix = false;
  std::string fSavedObrixRoot;
  bool fHadObrixRoot = false;
};

// Writes `text` to `path`, creating the parent directories.
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);

// The step summary that `--summary` left at `path`; a gtest failure naming the
// reason when it cannot be read (an empty summary is returned then).
ProductIO::StepSummary ReadStepSummaryFile(const std::string& path);
// A path as the step summaries give it (lexically normal: "//" and "." folded).
std::string NormalPath(const std::string& path);

// Starts capturing standard output and standard error (C and C++ streams alike).
class CapturedOutput {
public:
  CapturedOutput();
  ~CapturedOutput();
  // Stops capturing (once) and returns what was written.
  const std::string& Stdout();
  const std::string& Stderr();

private:
  void Stop();
  bool fStopped = false;
  std::string fOut;
  std::string fErr;
  std::string fOutFile;
  std::string fErrFile;
  int fSavedOut = -1;
  int fSavedErr = -1;
};

// What a program run by RunProgram did.
struct ProgramResult {
  int status = -1; // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `argv[0]` with the arguments (no shell), standard input closed, standard output
// and error captured.  In the child ZADAVUD_STORAGE_PREFIX is `prefix` (unset when
// empty) and "$OBRIX_FILE_ROOT" is unset.
// `environment` holds further "NAME=VALUE" settings for the child.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& prefix = "",
                         const std::vector<std::string>& environment = {});

// How a program is run beyond its arguments.
struct RunOptions {
  std::string prefix;                   // ZADAVUD_STORAGE_PREFIX in the child; unset when empty
  std::vector<std::string> environment; // further "NAME=VALUE" settings for the child
  std::string workingDirectory;         // the child's working directory; the test's when empty
};
ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// Runs the build's zadavud command with `arguments` (the step first), as RunProgram
// runs a program; a failure naming the reason when the build has no zadavud command.
ProgramResult RunZadavud(const std::vector<std::string>& arguments, const std::string& prefix = "",
                         const std::vector<std::string>& environment = {});
ProgramResult RunZadavud(const std::vector<std::string>& arguments, const RunOptions& options);

// Every product temporary (".<name>.partial-<pid>") below `root`, at any depth.
std::vector<std::string> PartialFiles(const std::string& root);

// True when the build has the products' kill points (ZADAVUD_TEST_KILL_AT); tests
// that use them skip themselves otherwise.
bool KillPointsBuilt();

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace ZaDavudTest
