// ReadingFile: names the input file that the process is reading at the moment, so
// that a crash inside a file library (a signal in ROOT's file code on a damaged
// file) can still name the file in the process's last words.
#pragma once

#include <string>

namespace ProductIO {

// Marks `path` as the file being read for the guard's lifetime (guards nest; the
// innermost wins and the outer one is restored).
class ReadingFile {
public:
  explicit ReadingFile(const std::string& path);
  ~ReadingFile();
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;

private:
  const char* fPrevious;
};

// The file being read now, or nullptr; safe to call from a signal handler.
const char* FileBeingRead();

} // namespace ProductIO
