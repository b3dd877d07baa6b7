/*
 * Publishes files so that a reader finds either the old product or the complete new one. A
 * ProductFile creates a hidden temporary beside the final path, takes its content through
 * WriteText, OpenStream, CopyFrom or a writer that uses the temporary's name, and Commit syncs it
 * to disk and renames it into place. fDone marks the end of that path, after which the destructor
 * leaves the files alone; before it, the destructor removes the temporary. ProductSet syncs all
 * its files before it renames the first, so a failed write publishes none of them.
 */
#include "ProductIO/ProductFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ProductIO {

namespace {

// Used both to name temporaries and to recognise old ones, so leftovers carrying a different mark
// would no longer be cleaned up.
const char kPartialMark[] = ".partial-";

// Twelve letters and digits from the kernel's random source: a temporary's name
// cannot be guessed in advance, so no link can be planted at it.
std::string RandomPart() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12] = {};
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) {
      // getrandom may deliver fewer bytes than asked or be interrupted; the loop then asks for the
      // rest.
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // Any other error would come back on every retry, so the remaining bytes are taken from the
      // standard library's source.
      std::random_device device;
      for (; filled < sizeof bytes; ++filled) {
        bytes[filled] = static_cast<unsigned char>(device());
      }
    }
  }
  std::string text;
  for (unsigned char byte : bytes) {
    // The minus one leaves out the terminating zero, so 36 characters remain: byte 40 gives 40 %
    // 36 = 4, the letter e.
    text.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  }
  return text;
}

// ".<name>.partial-<pid>.<random>" beside the final file.
std::string TemporaryNameFor(const std::string& finalPath) {
  const fs::path path(finalPath);
  // "out/a.json" in process 4711 gives "out/.a.json.partial-4711." and the random part. The same
  // directory keeps the rename within one file system, and RemoveStaleTemporaries reads the
  // process number back.
  const std::string hidden = "." + path.filename().string() + kPartialMark +
                             std::to_string(::getpid()) + "." + RandomPart();
  return (path.parent_path() / hidden).string();
}

// Creates a new temporary for `finalPath` (never an existing name, never through a
// link); its descriptor, or -1 with errno set.  `temporaryPath` is the last name
// tried.
int CreateTemporary(const std::string& finalPath, std::string& temporaryPath) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temporaryPath = TemporaryNameFor(finalPath);
    const int fd =
        ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; a missing directory, for one, would fail the
    // same way a hundred times.
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// write may take only part of the data, so the rest is offered again. A result of 0 counts as
// failure, or the loop might never end.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// fsync of a file or directory by name; errno kept on failure.
bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  // close may change errno, and Sync prints it after a failed fsync.
  const int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return synced;
}

// A bare file name has an empty parent, which cannot be opened; "." stands for it.
std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does, under
// another user. Zero and negative numbers address groups of processes, so they are ruled out.
bool ProcessRuns(long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

// A failed creation does not throw. Its reason is kept in fCreateError, and WriteText and Sync
// report it later.
ProductFile::ProductFile(std::string finalPath) : fFinalPath(std::move(finalPath)) {
  RemoveStaleTemporaries(fFinalPath);
  fFd = CreateTemporary(fFinalPath, fTemporaryPath);
  struct stat created {};
  if (fFd < 0) {
    fCreateError = std::strerror(errno);
  } else if (::fstat(fFd, &created) == 0) {
    // Dated at the epoch until a writer writes or truncates it (or ROOT makes it
    // anew): a product that no writer touched is not published as an empty file.
    const struct timeval epoch[2] = {};
    ::futimes(fFd, epoch);
    // Kept so that WrittenSinceCreated notices when a writer has put a new file in the temporary's
    // place.
    fCreatedInode = created.st_ino;
  }
  KillPoint("opened", fFinalPath);
}

ProductFile::~ProductFile() {
  CloseDescriptor();
  if (!fDone) {
    RemoveQuietly(fTemporaryPath);
  }
}

// Can be called repeatedly, as the descriptor becomes -1. From then on WriteText, OpenStream and
// CopyFrom fail.
void ProductFile::CloseDescriptor() {
  if (fFd >= 0) {
    ::close(fFd);
    fFd = -1;
  }
}

// Replaces whatever was written before: the file is emptied and the offset set back to 0 first.
bool ProductFile::WriteText(const std::string& bytes, std::string& error) {
  if (fFd < 0 || ::ftruncate(fFd, 0) != 0 || ::lseek(fFd, 0, SEEK_SET) != 0 ||
      !WriteAll(fFd, bytes.data(), bytes.size())) {
    error = "cannot write " + fTemporaryPath +
            (fCreateError.empty() ? std::string() : ": " + fCreateError);
    return false;
  }
  // Needed for an empty text, which writes no byte but is still a product to publish.
  fWritten = true;
  return true;
}

std::FILE* ProductFile::OpenStream() {
  // The stream gets a descriptor of its own, so closing it leaves fFd open. The caller must close
  // the stream before Commit, or bytes still in its buffer miss the published file.
  const int copy = fFd < 0 ? -1 : ::fcntl(fFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || ::ftruncate(copy, 0) != 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
    if (copy >= 0) {
      ::close(copy);
    }
    return nullptr;
  }
  // Unlike fopen, fdopen with "w" does not empty the file, hence the ftruncate above.
  std::FILE* stream = ::fdopen(copy, "w");
  if (!stream) {
    ::close(copy);
    return nullptr;
  }
  fWritten = true;
  return stream;
}

// After false the temporary may hold part of the source, so the product must be discarded, not
// committed. `error` should come in empty, because the message for a failed write is set only
// then.
bool ProductFile::CopyFrom(const std::string& source, std::string& error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  // The open descriptor is examined, not the name, so the file checked is the file read.
  if (in < 0 || ::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "cannot read " + source + (in < 0 ? ": " + std::string(std::strerror(errno)) : "");
    if (in >= 0) {
      ::close(in);
    }
    return false;
  }
  bool copied = fFd >= 0 && ::ftruncate(fFd, 0) == 0 && ::lseek(fFd, 0, SEEK_SET) == 0;
  char buffer[1 << 16];
  while (copied) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      // Zero bytes mean the end of the source and success; a negative count is a read error.
      copied = got == 0;
      if (!copied) {
        error = "cannot read " + source + ": " + std::strerror(errno);
      }
      break;
    }
    if (!WriteAll(fFd, buffer, static_cast<size_t>(got))) {
      copied = false;
    }
  }
  ::close(in);
  if (!copied && error.empty()) {
    error = "cannot write " + fTemporaryPath;
  }
  fWritten = fWritten || copied;
  return copied;
}

std::string ProductFile::FinalPathRefusal() const {
  const std::string kind = NotARegularFile(fFinalPath);
  return kind.empty() ? kind
                      : "the product " + fFinalPath + " is " + kind +
                            ", not a regular file: it is not replaced";
}

bool ProductFile::Sync() {
  // Ends writing through this object. The sync below opens the temporary again by name, because a
  // writer may have replaced the file behind the old descriptor.
  CloseDescriptor();
  const std::string refusal = FinalPathRefusal();
  if (!refusal.empty()) {
    std::cerr << refusal << std::endl;
    return false;
  }
  if (!WrittenSinceCreated()) {
    std::cerr << "could not write the product " << fFinalPath << ": its temporary "
              << fTemporaryPath << " was never written" << std::endl;
    return false;
  }
  // A link put in the temporary's place is not followed (O_NOFOLLOW) nor published.
  if (!NotARegularFile(fTemporaryPath).empty() ||
      !SyncPath(fTemporaryPath, O_RDONLY | O_NOFOLLOW)) {
    std::cerr << "could not write the product " << fFinalPath << " to disk (" << fTemporaryPath
              << "): "
              << (fCreateError.empty() ? std::strerror(errno) : "cannot create it: " + fCreateError)
              << std::endl;
    return false;
  }
  return true;
}

bool ProductFile::WrittenSinceCreated() const {
  struct stat status {};
  if (fWritten || !fCreateError.empty() || ::lstat(fTemporaryPath.c_str(), &status) != 0) {
    return true; // a missing or foreign temporary is reported by the sync
  }
  // Another inode or a modification time other than the epoch shows that somebody wrote by name,
  // without going through this class.
  return status.st_ino != fCreatedInode || status.st_mtim.tv_sec != 0 ||
         status.st_mtim.tv_nsec != 0;
}

bool ProductFile::Rename() {
  // Set before anything can fail: whether the rename succeeds or not, this function deals with the
  // temporary itself.
  fDone = true;
  // Checked again just before the rename: only a regular file is ever replaced.
  const std::string refusal = FinalPathRefusal();
  std::error_code error;
  if (refusal.empty()) {
    // Replaces an existing product in one step; there is no moment without a file at the final
    // path.
    fs::rename(fTemporaryPath, fFinalPath, error);
  }
  if (!refusal.empty() || error) {
    if (refusal.empty()) {
      std::cerr << "could not move the finished product " << fTemporaryPath << " to " << fFinalPath
                << ": " << error.message() << std::endl;
    } else {
      std::cerr << refusal << std::endl;
    }
    RemoveQuietly(fTemporaryPath);
    return false;
  }
  // The rename itself survives a power loss only once the directory is synced.
  SyncPath(DirectoryOf(fFinalPath), O_RDONLY | O_DIRECTORY);
  KillPoint("published", fFinalPath);
  // True even if the directory could not be synced, since the new file already stands at its final
  // path.
  return true;
}

bool ProductFile::Commit() {
  // Commit works once: after an earlier Commit or Discard there is no temporary left to publish.
  if (fDone) {
    return false;
  }
  if (!Sync()) {
    Discard();
    return false;
  }
  KillPoint("written", fFinalPath);
  return Rename();
}

void ProductFile::Discard() {
  fDone = true;
  CloseDescriptor();
  RemoveQuietly(fTemporaryPath);
}

ProductFile& ProductSet::Add(std::string finalPath) {
  fFiles.push_back(std::make_unique<ProductFile>(std::move(finalPath)));
  // The object lives on the heap, so this reference stays valid when more files are added.
  return *fFiles.back();
}

// `file` must not be null. One that is already committed or discarded makes the set's Commit fail.
ProductFile& ProductSet::Adopt(std::unique_ptr<ProductFile> file) {
  fFiles.push_back(std::move(file));
  return *fFiles.back();
}

// After false the target still belongs to the set, so the caller has to discard the whole set.
bool ProductSet::AddCopy(const std::string& source, const std::string& target, std::string& error) {
  return Add(target).CopyFrom(source, error);
}

// With three files, a failed sync of the second publishes none. A failed rename of the second
// leaves the first published and discards the third, and the result is false. An empty set
// succeeds.
bool ProductSet::Commit() {
  for (const auto& file : fFiles) {
    if (file->Done() || !file->Sync()) {
      Discard();
      return false;
    }
  }
  for (const auto& file : fFiles) {
    KillPoint("written", file->FinalPath());
  }
  bool published = true;
  for (const auto& file : fFiles) {
    if (!published) {
      file->Discard();
    } else if (!file->Rename()) {
      published = false;
    }
  }
  return published;
}

void ProductSet::Discard() {
  for (const auto& file : fFiles) {
    // Files already renamed are done and stay published; only pending temporaries go.
    if (!file->Done()) {
      file->Discard();
    }
  }
}

std::vector<std::string> ProductSet::FinalPaths() const {
  std::vector<std::string> paths;
  for (const auto& file : fFiles) {
    paths.push_back(file->FinalPath());
  }
  return paths;
}

bool CopyFileAtomically(const std::string& source, const std::string& target) {
  // Asked first, so that an unusable source does not even create a temporary beside the target.
  if (!RegularFileExists(source)) {
    return false;
  }
  ProductFile copy(target);
  std::string error;
  if (!copy.CopyFrom(source, error)) {
    copy.Discard();
    return false;
  }
  return copy.Commit();
}

std::string NotARegularFile(const std::string& path) {
  struct stat status {};
  // lstat looks at a link itself, so even a link to a regular file is named. A path that does not
  // exist gives "", as nothing there could be replaced wrongly.
  if (::lstat(path.c_str(), &status) != 0) {
    return "";
  }
  switch (status.st_mode & S_IFMT) {
  case S_IFREG:
    return "";
  case S_IFLNK:
    return "a symbolic link";
  case S_IFDIR:
    return "a directory";
  case S_IFCHR:
    return "a character device";
  case S_IFBLK:
    return "a block device";
  case S_IFIFO:
    return "a FIFO";
  case S_IFSOCK:
    return "a socket";
  default:
    return "not a regular file";
  }
}

PathKind KindOfPath(const std::string& path) {
  struct stat status {};
  // stat follows links, unlike NotARegularFile: a link to a regular file counts as one, and a
  // dangling link as nothing.
  if (::stat(path.c_str(), &status) != 0) {
    return PathKind::kNothing;
  }
  return S_ISREG(status.st_mode) ? PathKind::kRegularFile : PathKind::kOther;
}

void RemoveStaleTemporaries(const std::string& finalPath) {
  const fs::path path(finalPath);
  const std::string stem = "." + path.filename().string() + kPartialMark;
  std::error_code error;
  fs::directory_iterator entries(DirectoryOf(finalPath), error);
  // Collected first and removed after the loop, so the directory does not change while it is being
  // listed.
  std::vector<fs::path> stale;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    // ".<name>.partial-<pid>", or a name derived from it by a writer that publishes
    // through a temporary of its own (".<temporary>.partial-<pid>").
    const std::string name = entries->path().filename().string();
    // For "a.json" the stem is ".a.json.partial-". It starts at 0 in ".a.json.partial-4711.x" and
    // at 1 in "..a.json.partial-4711.x.partial-4711"; in both the number read is 4711.
    const size_t at = name.compare(0, stem.size(), stem) == 0 ? 0 : 1;
    if (name.size() <= at + stem.size() || name.compare(at, stem.size(), stem) != 0 ||
        (at == 1 && name[0] != '.')) {
      continue;
    }
    const char* digits = name.c_str() + at + stem.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    // Skips names without a number, this process's own temporaries, which may be in use for the
    // same product, and those of processes still running.
    if (end != digits && pid != ::getpid() && !ProcessRuns(pid)) {
      stale.push_back(entries->path());
    }
  }
  for (const fs::path& file : stale) {
    RemoveQuietly(file.string());
  }
}

// Device and inode identify a file whatever its spelling, and through links. A path that does not
// exist matches nothing, so a new output is never taken for an input.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Stops at the first match in the order of `outputs`; without one, `output` and `input` keep their
// values.
bool FindOutputAmongInputs(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& inputs, std::string& output,
                           std::string& input) {
  for (const std::string& candidate : outputs) {
    for (const std::string& source : inputs) {
      if (SameFile(candidate, source)) {
        output = candidate;
        input = source;
        return true;
      }
    }
  }
  return false;
}

namespace {
KillPointHook gKillPointHook = nullptr; // set once, before any product, by test programs
} // namespace

// The pointer's null is a constant initial value, in place before any constructor runs, so a hook
// set before main is not wiped out later.
void SetKillPointHook(KillPointHook hook) {
  gKillPointHook = hook;
}

void KillPoint(const char* point, const std::string& path) {
  if (gKillPointHook) {
    gKillPointHook(point, path);
  }
}

bool WriteTemporaryText(ProductFile& file, const std::string& text, std::string& error) {
  return file.WriteText(text, error);
}

bool PublishText(const std::string& path, const std::string& text, std::string& error) {
  ProductFile file(path);
  if (!WriteTemporaryText(file, text, error)) {
    // The destructor of `file` removes the temporary on this way out.
    return false;
  }
  if (!file.Commit()) {
    // The detailed reason has already gone to the error stream from Sync or Rename.
    error = "cannot publish " + path;
    return false;
  }
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // Works on the text of the path: "a/../b" becomes "b" under the current directory, links are not
  // resolved and the file need not exist. If the current directory cannot be found, the path comes
  // back unchanged.
  return error ? path : absolute.lexically_normal().string();
}

} // namespace ProductIO
