#include "ProductIO/ProductFile.h"

#include <fstream>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ProductIO {

namespace {

const char kPartialMark[] = ".partial-";

std::string TemporaryNameFor(const std::string& finalPath) {
  const fs::path path(finalPath);
  const std::string hidden =
      "." + path.filename().string() + kPartialMark + std::to_string(::getpid());
  return (path.parent_path() / hidden).string();
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// fsync of a file or directory by name; errno kept on failure.
bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return synced;
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool ProcessRuns(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

ProductFile::ProductFile(std::string finalPath)
    : fFinalPath(std::move(finalPath)), fTemporaryPath(TemporaryNameFor(fFinalPath)) {
  RemoveStaleTemporaries(fFinalPath);
  KillPoint("opened", fFinalPath);
}

ProductFile::~ProductFile() {
  if (!fDone) {
    RemoveQuietly(fTemporaryPath);
  }
}

bool ProductFile::Sync() {
  if (!SyncPath(fTemporaryPath, O_RDONLY)) {
    std::cerr << "could not write the product " << fFinalPath << " to disk (" << fTemporaryPath
              << "): " << std::strerror(errno) << std::endl;
    return false;
  }
  return true;
}

bool ProductFile::Rename() {
  fDone = true;
  std::error_code error;
  fs::rename(fTemporaryPath, fFinalPath, error);
  if (error) {
    std::cerr << "could not move the finished product " << fTemporaryPath << " to " << fFinalPath
              << ": " << error.message() << std::endl;
    RemoveQuietly(fTemporaryPath);
    return false;
  }
  // The rename itself survives a power loss only once the directory is synced.
  SyncPath(DirectoryOf(fFinalPath), O_RDONLY | O_DIRECTORY);
  KillPoint("published", fFinalPath);
  return true;
}

bool ProductFile::Commit() {
  if (fDone) {
    return false;
  }
  if (!Sync()) {
    Discard();
    return false;
  }
  KillPoint("written", fFinalPath);
  return Rename();
}

void ProductFile::Discard() {
  fDone = true;
  RemoveQuietly(fTemporaryPath);
}

ProductFile& ProductSet::Add(std::string finalPath) {
  fFiles.push_back(std::make_unique<ProductFile>(std::move(finalPath)));
  return *fFiles.back();
}

bool ProductSet::AddCopy(const std::string& source, const std::string& target, std::string& error) {
  ProductFile& copy = Add(target);
  std::error_code failure;
  fs::copy_file(source, copy.TemporaryPath(), fs::copy_options::overwrite_existing, failure);
  if (failure) {
    error = failure.message();
    return false;
  }
  return true;
}

bool ProductSet::Commit() {
  for (const auto& file : fFiles) {
    if (file->Done() || !file->Sync()) {
      Discard();
      return false;
    }
  }
  for (const auto& file : fFiles) {
    KillPoint("written", file->FinalPath());
  }
  bool published = true;
  for (const auto& file : fFiles) {
    if (!published) {
      file->Discard();
    } else if (!file->Rename()) {
      published = false;
    }
  }
  return published;
}

void ProductSet::Discard() {
  for (const auto& file : fFiles) {
    if (!file->Done()) {
      file->Discard();
    }
  }
}

std::vector<std::string> ProductSet::FinalPaths() const {
  std::vector<std::string> paths;
  for (const auto& file : fFiles) {
    paths.push_back(file->FinalPath());
  }
  return paths;
}

bool CopyFileAtomically(const std::string& source, const std::string& target) {
  if (!RegularFileExists(source)) {
    return false;
  }
  ProductFile copy(target);
  std::error_code error;
  fs::copy_file(source, copy.TemporaryPath(), fs::copy_options::overwrite_existing, error);
  if (error) {
    copy.Discard();
    return false;
  }
  return copy.Commit();
}

bool RegularFileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

void RemoveStaleTemporaries(const std::string& finalPath) {
  const fs::path path(finalPath);
  const std::string stem = "." + path.filename().string() + kPartialMark;
  std::error_code error;
  fs::directory_iterator entries(DirectoryOf(finalPath), error);
  std::vector<fs::path> stale;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    // ".<name>.partial-<pid>", or a name derived from it by a writer that publishes
    // through a temporary of its own (".<temporary>.partial-<pid>").
    const std::string name = entries->path().filename().string();
    const size_t at = name.compare(0, stem.size(), stem) == 0 ? 0 : 1;
    if (name.size() <= at + stem.size() || name.compare(at, stem.size(), stem) != 0 ||
        (at == 1 && name[0] != '.')) {
      continue;
    }
    const char* digits = name.c_str() + at + stem.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end != digits && pid != ::getpid() && !ProcessRuns(pid)) {
      stale.push_back(entries->path());
    }
  }
  for (const fs::path& file : stale) {
    RemoveQuietly(file.string());
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool FindOutputAmongInputs(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& inputs, std::string& output,
                           std::string& input) {
  for (const std::string& candidate : outputs) {
    for (const std::string& source : inputs) {
      if (SameFile(candidate, source)) {
        output = candidate;
        input = source;
        return true;
      }
    }
  }
  return false;
}

namespace {
KillPointHook gKillPointHook = nullptr; // set once, before any product, by test programs
} // namespace

void SetKillPointHook(KillPointHook hook) {
  gKillPointHook = hook;
}

void KillPoint(const char* point, const std::string& path) {
  if (gKillPointHook) {
    gKillPointHook(point, path);
  }
}

bool WriteTemporaryText(ProductFile& file, const std::string& text, std::string& error) {
  std::ofstream out(file.TemporaryPath(), std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    error = "cannot write " + file.TemporaryPath();
    return false;
  }
  return true;
}

bool PublishText(const std::string& path, const std::string& text, std::string& error) {
  ProductFile file(path);
  if (!WriteTemporaryText(file, text, error)) {
    return false;
  }
  if (!file.Commit()) {
    error = "cannot publish " + path;
    return false;
  }
  return true;
}

} // namespace ProductIO
