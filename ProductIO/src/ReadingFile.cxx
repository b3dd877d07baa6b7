#include "ProductIO/ReadingFile.h"

#include <atomic>
#include <cstring>

namespace ProductIO {

namespace {

// Nested guards keep their names in a small ring of fixed buffers, so that a
// signal handler reads a stable C string without allocating.
constexpr int kDepth = 16;
constexpr size_t kLength = 4096;
char gNames[kDepth][kLength];
int gDepth = 0;
std::atomic<const char*> gCurrent{nullptr};

} // namespace

ReadingFile::ReadingFile(const std::string& path) : fPrevious(gCurrent.load()) {
  char* slot = gNames[gDepth % kDepth];
  ++gDepth;
  // Only the name's bytes are copied (not a padded slot): readers mark every entry.
  const size_t length = path.size() < kLength - 1 ? path.size() : kLength - 1;
  std::memcpy(slot, path.data(), length);
  slot[length] = '\0';
  gCurrent.store(slot);
}

ReadingFile::~ReadingFile() {
  --gDepth;
  gCurrent.store(fPrevious);
}

const char* FileBeingRead() {
  return gCurrent.load();
}

} // namespace ProductIO
