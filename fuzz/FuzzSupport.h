// Shared by the fuzz targets: one scratch storage prefix per fuzzing process (so
// every storage path the library forms lands in it), writing an input's bytes to
// a file there, and keeping the input being run where it outlives a crash.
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

// When ZADAVUD_FUZZ_INPUTS names a directory, the input being run is kept in its
// file "input.<pid>" (its size as 8 bytes, then its first bytes, up to 1 MiB),
// through a shared mapping that outlives a crash; the file is removed when the
// process ends normally.  So a crash report named by the process id is paired
// with its own input.  Every target's inputs pass through it (the targets are
// linked with --wrap=LLVMFuzzerTestOneInput).
void KeepInput(const std::uint8_t* data, std::size_t size);

} // namespace ZaDavudFuzz
