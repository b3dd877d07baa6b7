/*
 * Makes a temporary directory once per process, on the first request for its path, and writes or
 * removes files by full path.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ZaDavudFuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string pattern = (ec ? std::string("/tmp") : base.string()) + "/zadavud-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("zadavud fuzz: cannot make a scratch directory");
      std::abort();
    }
    path = pattern;
    setenv("ZADAVUD_STORAGE_PREFIX", path.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

} // namespace

const std::string& ScratchPrefix() {
  // Built on the first call; std::abort skips the destructor and leaves the directory behind.
  static Scratch scratch;
  return scratch.path;
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    return false;
  }
  // Size 0 may come with null data, so fwrite is skipped and the empty file counts as written.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose comes first so that a short write still releases the file; a failed final flush also
  // gives false.
  return std::fclose(file) == 0 && written;
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

} // namespace ZaDavudFuzz
