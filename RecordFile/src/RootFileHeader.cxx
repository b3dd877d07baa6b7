// The bounds check of a local ROOT file's header, made before ROOT reads the file:
// ROOT trusts the header's offsets and lengths, and a damaged one sends it reading
// (or allocating) far outside the file.
#include "RecordFile/RootFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace RecordFile {

namespace {

// The header's fields, whose offsets depend on its form: the small form (32-bit
// seeks) and the large one (version 1000000 and above, 64-bit seeks).
struct FileHeader {
  std::int64_t version = 0;
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t seekFree = 0;
  std::int64_t nbytesFree = 0;
  std::int64_t nbytesName = 0;
  std::int64_t units = 0;
  std::int64_t seekInfo = 0;
  std::int64_t nbytesInfo = 0;
};

// The top directory's record, at begin + nbytesName.
struct DirectoryRecord {
  std::int64_t nbytesKeys = 0;
  std::int64_t seekKeys = 0;
};

// The header's bytes read so far (ROOT writes them big-endian).
class Bytes {
public:
  Bytes(const unsigned char* data, std::size_t size) : fData(data), fSize(size) {}
  // The big-endian signed integer of `width` bytes at `offset`; false past the end.
  bool Read(std::size_t offset, std::size_t width, std::int64_t& value) const {
    if (offset + width > fSize) {
      return false;
    }
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < width; ++k) {
      bits = bits << 8 | fData[offset + k];
    }
    if (width < 8 && (bits >> (8 * width - 1)) != 0) {
      bits |= ~std::uint64_t{0} << (8 * width); // sign extension
    }
    value = static_cast<std::int64_t>(bits);
    return true;
  }

private:
  const unsigned char* fData;
  std::size_t fSize;
};

constexpr std::int64_t kLargeFileVersion = 1000000;
constexpr std::int64_t kLargeDirectoryVersion = 1000;
// The small header's length, the largest header ROOT writes (large form) and the
// largest top directory record.
constexpr std::int64_t kSmallHeaderBytes = 45;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kDirectoryBytes = 46;

bool ReadHeader(const Bytes& bytes, FileHeader& header) {
  if (!bytes.Read(4, 4, header.version) || !bytes.Read(8, 4, header.begin)) {
    return false;
  }
  const bool large = header.version >= kLargeFileVersion;
  const std::size_t seek = large ? 8 : 4;
  std::size_t at = 12;
  bool read = bytes.Read(at, seek, header.end);
  at += seek;
  read = read && bytes.Read(at, seek, header.seekFree);
  at += seek;
  read = read && bytes.Read(at, 4, header.nbytesFree);
  at += 8; // and the number of free segments
  read = read && bytes.Read(at, 4, header.nbytesName);
  at += 4;
  read = read && bytes.Read(at, 1, header.units);
  header.units &= 0xff;
  at += 1 + 4; // and the compression setting
  read = read && bytes.Read(at, seek, header.seekInfo);
  at += seek;
  return read && bytes.Read(at, 4, header.nbytesInfo);
}

bool ReadDirectory(const Bytes& bytes, DirectoryRecord& directory) {
  std::int64_t version = 0;
  if (!bytes.Read(0, 2, version) || !bytes.Read(10, 4, directory.nbytesKeys)) {
    return false;
  }
  const std::size_t seek = version > kLargeDirectoryVersion ? 8 : 4;
  // After the version, the two dates, the key and name lengths, the directory's own
  // seek and its parent's.
  return bytes.Read(18 + 2 * seek, seek, directory.seekKeys);
}

// Reads up to `size` bytes at `offset`; the number read, -1 on an error.
long ReadAt(int descriptor, unsigned char* data, std::size_t size, std::int64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(descriptor, data + done, size - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

// The first fault of a segment [seek, seek + length) that must lie in the file's
// records, between the header's begin and end; empty when it does.
std::string SegmentFault(const char* what, std::int64_t seek, std::int64_t length,
                         const FileHeader& header) {
  if (seek < header.begin || seek >= header.end) {
    return std::string(what) + " starts at " + std::to_string(seek) + ", outside the records (" +
           std::to_string(header.begin) + " to " + std::to_string(header.end) + ")";
  }
  if (length <= 0 || length > header.end - seek) {
    return std::string(what) + " of " + std::to_string(length) + " bytes at " +
           std::to_string(seek) + " does not end within the records (end " +
           std::to_string(header.end) + ")";
  }
  return {};
}

std::string HeaderFault(const FileHeader& header, std::int64_t fileSize) {
  if (header.begin < kSmallHeaderBytes || header.begin >= fileSize) {
    return "its first record at " + std::to_string(header.begin) + " lies outside the file of " +
           std::to_string(fileSize) + " bytes";
  }
  if (header.end <= header.begin || header.end > fileSize) {
    return "its end " + std::to_string(header.end) + " lies outside the file of " +
           std::to_string(fileSize) + " bytes";
  }
  if (header.units != 4 && header.units != 8) {
    return "its seek width " + std::to_string(header.units) + " is neither 4 nor 8";
  }
  if (header.nbytesName <= 0 || header.nbytesName >= header.end - header.begin) {
    return "its top directory's name record of " + std::to_string(header.nbytesName) +
           " bytes does not fit in the records";
  }
  std::string fault;
  if (header.seekFree != 0 || header.nbytesFree != 0) {
    fault = SegmentFault("the free segments record", header.seekFree, header.nbytesFree, header);
  }
  if (fault.empty() && (header.seekInfo != 0 || header.nbytesInfo != 0)) {
    fault = SegmentFault("the streamer record", header.seekInfo, header.nbytesInfo, header);
  }
  return fault;
}

} // namespace

std::string RootFileHeaderFault(const std::string& path) {
  // Non-blocking, so that a FIFO is refused rather than waited on.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return std::strerror(errno);
  }
  std::string fault;
  struct stat status {};
  unsigned char head[kHeaderBytes] = {};
  unsigned char top[kDirectoryBytes] = {};
  FileHeader header;
  DirectoryRecord directory;
  long got = 0;
  const bool statFailed = ::fstat(descriptor, &status) != 0;
  if (!statFailed && !S_ISREG(status.st_mode)) {
    fault = "not a regular file";
  } else if (statFailed || (got = ReadAt(descriptor, head, sizeof head, 0)) < 0) {
    fault = std::strerror(errno);
  } else if (got < 4 || std::memcmp(head, "root", 4) != 0) {
    fault = "it does not start with \"root\"";
  } else if (!ReadHeader(Bytes(head, static_cast<std::size_t>(got)), header)) {
    fault = "its header is cut short (" + std::to_string(got) + " bytes)";
  } else {
    fault = HeaderFault(header, status.st_size);
  }
  if (fault.empty()) {
    const std::int64_t at = header.begin + header.nbytesName;
    got = ReadAt(descriptor, top, sizeof top, at);
    if (got < 0) {
      fault = std::strerror(errno);
    } else if (!ReadDirectory(Bytes(top, static_cast<std::size_t>(got)), directory)) {
      fault = "its top directory record at " + std::to_string(at) + " is cut short";
    } else if (directory.seekKeys != 0 || directory.nbytesKeys != 0) {
      fault = SegmentFault("the list of keys", directory.seekKeys, directory.nbytesKeys, header);
    }
  }
  ::close(descriptor);
  return fault;
}

} // namespace RecordFile
