// Shared by the fuzz targets: one scratch storage prefix per fuzzing process (so
// every storage path the library forms lands in it), and writing an input's bytes
// to a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZaDavudFuzz {

// The process's scratch directory, made on first use; ZADAVUD_STORAGE_PREFIX
// points at it from then on.  Removed when the process ends normally.
const std::string& ScratchPrefix();

// Writes `size` bytes to `path`, making its directories; false when it cannot.
bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// Removes a file if present.
void RemoveFile(const std::string& path);

} // namespace ZaDavudFuzz
