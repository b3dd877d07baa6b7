// Makers of damaged input files (cut short, overwritten, with a header that makes
// ROOT throw), as bad disks, broken transfers and careless writers leave them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZaDavudTest {

// Keeps the first `fraction` of the bytes of the file at `path` (rounded down).
void CutFile(const std::string& path, double fraction);
// Copies the file `from` to `to` (replacing a file there) and cuts the copy to
// `fraction` of its bytes.
void CopyCut(const std::string& from, const std::string& to, double fraction);

// Overwrites the bytes of the file at `path` from `offset` on with `bytes`; the
// file keeps its size (bytes past its end are dropped).
void OverwriteBytes(const std::string& path, std::uintmax_t offset, const std::string& bytes);
// Overwrites `count` bytes from `fraction` of the file's length with garbage that
// differs byte by byte (byte i of the file becomes 0xA5 ^ 37 i).
void OverwriteAtFraction(const std::string& path, double fraction, std::size_t count);

// Points the ROOT file header's class-record length beyond any size: ROOT throws a
// std::length_error while opening the file.
void PointClassRecordBeyondAnySize(const std::string& path);

} // namespace ZaDavudTest
