// ProductFile: publishes a daily product atomically.  The product is written under
// a hidden temporary name in its own directory and renamed into place only when it
// is complete, so an interrupted or failed run never leaves a partial product that a
// later run would take for a finished one.
#pragma once

#include <string>

namespace ZaDavud {

class ProductFile {
public:
  explicit ProductFile(std::string finalPath);
  ~ProductFile(); // removes the temporary file unless it was committed
  ProductFile(const ProductFile&) = delete;
  ProductFile& operator=(const ProductFile&) = delete;

  const std::string& FinalPath() const { return fFinalPath; }
  // Where the product is to be written; in the final path's directory.
  const std::string& TemporaryPath() const { return fTemporaryPath; }

  // Renames the temporary file into place.  On failure the temporary file is removed,
  // a message naming the path goes to standard error, and false is returned.
  bool Commit();
  // Removes the temporary file (the product is abandoned).
  void Discard();

private:
  std::string fFinalPath;
  std::string fTemporaryPath;
  bool fDone = false;
};

// Copies `source` to `target` through a temporary file in the target's directory,
// replacing an existing target.  False, with nothing changed, when it cannot.
bool CopyFileAtomically(const std::string& source, const std::string& target);

// True when a regular file (or a link to one) exists at `path`.
bool RegularFileExists(const std::string& path);

} // namespace ZaDavud
