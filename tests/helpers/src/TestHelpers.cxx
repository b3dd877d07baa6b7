/*
 * Gives tests a controlled surrounding: scratch folders, environment variables, captured output, a
 * small tmpfs and child programs. The scoped classes change state in their constructors and put it
 * back in their destructors, so a test that leaves early still cleans up. RunProgram forks, sets
 * up the child's environment and descriptors, and collects its exit status and output from files
 * in a scratch folder. The RunZadavud overloads put the build's command in front of the arguments
 * and go the same way.
 */
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The build's zadavud command, given by the build when it has one.
#ifndef ZADAVUD_TOOL
#define ZADAVUD_TOOL ""
#endif

namespace ZaDavudTest {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "zadavud-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the path is stored only after the call.
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot create a scratch directory");
  }
  fPath = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(fPath, ignored);
}

namespace {
void Save(const char* name, std::string& value, bool& had) {
  const char* current = std::getenv(name);
  // Tells an unset variable from an empty one, so that Restore can unset it again. The text is
  // copied because a later setenv may invalidate the pointer.
  had = current != nullptr;
  if (had) {
    value = current;
  }
}
void Restore(const char* name, const std::string& value, bool had) {
  if (had) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}
} // namespace

ScopedStoragePrefix::ScopedStoragePrefix() {
  // Both values are saved before either variable is changed.
  Save("ZADAVUD_STORAGE_PREFIX", fSavedPrefix, fHadPrefix);
  Save("$OBRIX_FILE_ROOT", fSavedObrixRoot, fHadObrixRoot);
  ::setenv("ZADAVUD_STORAGE_PREFIX", fDirectory.Path().c_str(), 1);
  ::unsetenv("$OBRIX_FILE_ROOT");
}

ScopedStoragePrefix::~ScopedStoragePrefix() {
  Restore("ZADAVUD_STORAGE_PREFIX", fSavedPrefix, fHadPrefix);
  Restore("$OBRIX_FILE_ROOT", fSavedObrixRoot, fHadObrixRoot);
}

void WriteTextFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {
// Returns a duplicate of the original descriptor. The caller owns it and needs it to undo the
// redirection, then closes it.
int Redirect(int fd, const std::string& file) {
  const int saved = ::dup(fd);
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(target, fd);
  ::close(target);
  return saved;
}
} // namespace

CapturedOutput::CapturedOutput() {
  // Text still buffered from before the capture must leave now, or it would land in the capture
  // files.
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  std::cerr.flush();
  // Process id and object address keep apart captures that are alive at the same time.
  const std::string base = (fs::temp_directory_path() / "zadavud-capture-").string() +
                           std::to_string(::getpid()) + "-" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(this));
  fOutFile = base + ".out";
  fErrFile = base + ".err";
  fSavedOut = Redirect(STDOUT_FILENO, fOutFile);
  fSavedErr = Redirect(STDERR_FILENO, fErrFile);
}

CapturedOutput::~CapturedOutput() {
  Stop();
}

// Ends the capture of both streams at once, so the first call of Stdout() or Stderr() also stops
// the other. Later calls, the destructor's included, return early and keep the texts already read.
void CapturedOutput::Stop() {
  if (fStopped) {
    return;
  }
  fStopped = true;
  // Flushed while the descriptors still point at the files; after the dup2 calls this text would
  // go to the original output.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(fSavedOut, STDOUT_FILENO);
  ::dup2(fSavedErr, STDERR_FILENO);
  ::close(fSavedOut);
  ::close(fSavedErr);
  fOut = ReadTextFile(fOutFile);
  fErr = ReadTextFile(fErrFile);
  std::remove(fOutFile.c_str());
  std::remove(fErrFile.c_str());
}

const std::string& CapturedOutput::Stdout() {
  Stop();
  return fOut;
}

const std::string& CapturedOutput::Stderr() {
  Stop();
  return fErr;
}

SmallFilesystem::SmallFilesystem(long bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  // Mounting needs privileges; on failure fMounted stays false and the folder remains an ordinary
  // one.
  fMounted = ::mount("tmpfs", fDirectory.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
  if (fMounted) {
    ::umount2(fDirectory.Path().c_str(), MNT_DETACH);
  }
}

// A root that cannot be read gives an empty list, and an error on the way ends the walk with the
// files found so far. The order is the directory's own, not sorted.
std::vector<std::string> PartialFiles(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().find(".partial-") != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// Needs the size-limited mount, since the loop ends only when a write or flush fails. With 40960
// bytes written and a room of 10000, the filler is cut to 30960; a room larger than what was
// written empties it.
void SmallFilesystem::FillLeaving(long room) {
  const std::string filler = Path() + "/filler";
  std::FILE* file = std::fopen(filler.c_str(), "w");
  if (!file) {
    return;
  }
  const std::string block(4096, 'x');
  long written = 0;
  // The flush makes a full filesystem show at this block rather than at a later one.
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
         std::fflush(file) == 0) {
    written += static_cast<long>(block.size());
  }
  std::fclose(file);
  std::error_code ignored;
  fs::resize_file(filler, static_cast<std::uintmax_t>(std::max(0L, written - room)), ignored);
}

void SmallFilesystem::Unfill() {
  std::error_code ignored;
  fs::remove(Path() + "/filler", ignored);
}

bool KillPointsBuilt() {
#ifdef ZADAVUD_TEST_SEAMS
  return true;
#else
  return false;
#endif
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& prefix,
                         const std::vector<std::string>& environment) {
  return RunProgram(argv, RunOptions{prefix, environment, ""});
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::string& prefix = options.prefix;
  ScratchDirectory capture;
  const std::string outFile = capture.Path() + "/out";
  const std::string errFile = capture.Path() + "/err";
  // execv takes pointers to writable characters, hence the copy. It must not change size once the
  // pointers are taken.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (prefix.empty()) {
      ::unsetenv("ZADAVUD_STORAGE_PREFIX");
    } else {
      ::setenv("ZADAVUD_STORAGE_PREFIX", prefix.c_str(), 1);
    }
    ::unsetenv("$OBRIX_FILE_ROOT");
    // Applied after the prefix, so a setting can override it. The first '=' splits: "A=b=c" sets A
    // to "b=c"; a setting without one is skipped.
    for (const std::string& setting : options.environment) {
      const size_t equals = setting.find('=');
      if (equals != std::string::npos) {
        ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A program that reads standard input meets its end at once instead of waiting.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // A failed chdir or execv ends with 127, which looks the same as a program exiting with 127.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramResult result;
  // A signal gives 128 plus its number: SIGABRT, 6, becomes 134.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadTextFile(outFile);
  result.err = ReadTextFile(errFile);
  return result;
}

ProgramResult RunZadavud(const std::vector<std::string>& arguments, const std::string& prefix,
                         const std::vector<std::string>& environment) {
  return RunZadavud(arguments, RunOptions{prefix, environment, ""});
}

ProgramResult RunZadavud(const std::vector<std::string>& arguments, const RunOptions& options) {
  const std::string tool = ZADAVUD_TOOL;
  if (tool.empty()) {
    // Marks the test failed but lets it go on, with a default result.
    ADD_FAILURE() << "this build has no zadavud command";
    return {};
  }
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, options);
}

ProductIO::StepSummary ReadStepSummaryFile(const std::string& path) {
  ProductIO::StepSummary summary;
  std::string error;
  EXPECT_TRUE(ProductIO::ReadStepSummary(path, summary, error)) << error;
  return summary;
}

// Works on the text alone: "a/./b/../c" gives "a/c", with no links followed.
std::string NormalPath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

} // namespace ZaDavudTest
