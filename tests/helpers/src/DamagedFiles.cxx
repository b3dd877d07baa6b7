/*
 * Damages files in place or in a copy, at a fraction of their size or at a byte offset. Cutting
 * shortens the file; both fraction and offset overwrites end in OverwriteBytes, which keeps its
 * length.
 */
#include "ZaDavudTest/DamagedFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ZaDavudTest {

namespace {

std::uintmax_t BytesAt(std::uintmax_t size, double fraction) {
  // Rounds down: 0.25 of 10 bytes is 2.
  return static_cast<std::uintmax_t>(static_cast<double>(size) * fraction);
}

} // namespace

void CutFile(const std::string& path, double fraction) {
  fs::resize_file(path, BytesAt(fs::file_size(path), fraction));
}

void CopyCut(const std::string& from, const std::string& to, double fraction) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  CutFile(to, fraction);
}

void OverwriteBytes(const std::string& path, std::uintmax_t offset, const std::string& bytes) {
  const std::uintmax_t size = fs::file_size(path);
  if (offset >= size) {
    return;
  }
  // Clips the bytes at the end of the file: 8 bytes at offset 96 of a 100-byte file write only 4.
  const auto count =
      static_cast<std::streamsize>(std::min<std::uintmax_t>(bytes.size(), size - offset));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), count);
  if (!file) {
    throw std::runtime_error("cannot overwrite bytes of " + path);
  }
}

void OverwriteAtFraction(const std::string& path, double fraction, std::size_t count) {
  const std::uintmax_t at = BytesAt(fs::file_size(path), fraction);
  std::string garbage(count, '\0');
  for (std::size_t k = 0; k < count; ++k) {
    // Depends only on position, so equal sizes and fractions get equal garbage.
    garbage[k] = static_cast<char>(0xA5 ^ ((at + k) * 37));
  }
  OverwriteBytes(path, at, garbage);
}

void PointClassRecordBeyondAnySize(const std::string& path) {
  OverwriteBytes(path, 41, "\xff\xff\xff\x7f");
}

} // namespace ZaDavudTest
