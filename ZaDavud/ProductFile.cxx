/*
 * Has a product written under a temporary name and moved to its final name by one rename, with the
 * process id in that name so that two running processes do not share it. Commit and Discard both
 * mark the object done, after which the destructor leaves the disk alone; CopyFileAtomically puts
 * a plain copy through the same steps.
 */
#include "ZaDavud/ProductFile.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ZaDavud {

namespace {

// ".<name>.partial-<pid>" beside the final file: hidden, and outside every
// "<prefix>*.root" style name filter.
std::string TemporaryNameFor(const std::string& finalPath) {
  const fs::path path(finalPath);
  const std::string hidden =
      "." + path.filename().string() + ".partial-" + std::to_string(::getpid());
  return (path.parent_path() / hidden).string();
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

} // namespace

// The temporary name is derived from fFinalPath, not from the moved-from argument; this works
// because fFinalPath is declared, and so initialised, first.
ProductFile::ProductFile(std::string finalPath)
    : fFinalPath(std::move(finalPath)), fTemporaryPath(TemporaryNameFor(fFinalPath)) {}

ProductFile::~ProductFile() {
  if (!fDone) {
    RemoveQuietly(fTemporaryPath);
  }
}

bool ProductFile::Commit() {
  // Set before the rename is tried, because both outcomes settle the temporary file here: it is
  // moved, or removed after the message.
  fDone = true;
  std::error_code error;
  fs::rename(fTemporaryPath, fFinalPath, error);
  if (error) {
    std::cerr << "could not move the finished product " << fTemporaryPath << " to " << fFinalPath
              << ": " << error.message() << std::endl;
    RemoveQuietly(fTemporaryPath);
    return false;
  }
  return true;
}

void ProductFile::Discard() {
  fDone = true;
  RemoveQuietly(fTemporaryPath);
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

} // namespace ZaDavud
