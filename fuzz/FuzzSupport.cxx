/*
 * Gives the fuzz targets a private storage directory and keeps a copy of the input being run. Both
 * live in function-local statics, set up on first use and torn down by their destructors at normal
 * exit, which an abort or fatal signal skips. The wrapped entry point stores each input before
 * handing it to the target. The storage prefix variable is set only by the first ScratchPrefix
 * call, so that must precede code relying on it.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The mapped file of the input being run (see KeepInput).
class KeptInput {
public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;
  KeptInput() {
    const char* directory = std::getenv("ZADAVUD_FUZZ_INPUTS");
    if (!directory || !*directory) {
      return;
    }
    fPath = std::string(directory) + "/input." + std::to_string(::getpid());
    const int descriptor =
        ::open(fPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
      return;
    }
    // The file was just truncated to nothing, and touching a mapped page wholly past its end
    // raises SIGBUS, so it gets its full length before mapping.
    if (::ftruncate(descriptor, sizeof(std::uint64_t) + kCapacity) == 0) {
      void* mapped = ::mmap(nullptr, sizeof(std::uint64_t) + kCapacity, PROT_READ | PROT_WRITE,
                            MAP_SHARED, descriptor, 0);
      if (mapped != MAP_FAILED) {
        fMapped = static_cast<unsigned char*>(mapped);
      }
    }
    ::close(descriptor);
  }
  ~KeptInput() {
    if (fMapped) {
      ::munmap(fMapped, sizeof(std::uint64_t) + kCapacity);
    }
    if (!fPath.empty()) {
      ::unlink(fPath.c_str());
    }
  }
  void Keep(const std::uint8_t* data, std::size_t size) {
    if (!fMapped) {
      return;
    }
    // The full size is recorded even when the bytes are cut: a 3 MiB input stores 3145728, then
    // its first 1048576 bytes. A shorter input leaves an earlier one's tail behind it, so the size
    // marks the end.
    const std::uint64_t held = size;
    std::memcpy(fMapped, &held, sizeof held);
    if (size > 0) {
      std::memcpy(fMapped + sizeof held, data, size < kCapacity ? size : kCapacity);
    }
  }

private:
  std::string fPath;
  unsigned char* fMapped = nullptr;
};

} // namespace

void KeepInput(const std::uint8_t* data, std::size_t size) {
  static KeptInput kept;
  kept.Keep(data, size);
}

const std::string& ScratchPrefix() {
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
  // An empty input skips fwrite and leaves an empty file. Buffered bytes may fail only at fclose,
  // which is called first below so the file is closed even after a short write.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

} // namespace ZaDavudFuzz

// Every target's entry point, reached through the linker's --wrap: the input is
// kept before the target runs on it.
extern "C" int __real_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int __wrap_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZaDavudFuzz::KeepInput(data, size);
  return __real_LLVMFuzzerTestOneInput(data, size);
}
