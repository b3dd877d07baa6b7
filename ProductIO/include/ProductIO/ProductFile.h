// ProductFile and ProductSet: the one way a step publishes its products.  A product
// is written under a hidden temporary name in its own directory, synced to disk, and
// renamed into place only when the step has succeeded, so an interrupted or failed
// run never leaves a partial product that a later run would take for a finished one,
// and an existing product stays as it was until its replacement is complete.
//
// Temporary names are ".<name>.partial-<pid>.<random>" beside the final file:
// hidden, outside every "<prefix>*.root" style name filter, and not guessable.  The
// temporary is created when the ProductFile is made, exclusively and never through a
// link (O_EXCL | O_NOFOLLOW); writers that open it by name (ROOT) find it there.
// Temporaries of the same product left by a process that no longer runs (a killed
// run) are removed when the product is next opened.
//
// Only a regular file is ever replaced: a final path that is a directory, a device,
// a FIFO, a socket or a symbolic link is refused when the product is committed (a
// message naming it on standard error), and nothing is published.
//
// Kill points, for the tests: a product passes each point of its life through
// KillPoint: "opened" (temporary name handed out), "written" (all of the set's
// temporaries complete, nothing renamed yet) and "published" (just after its
// rename).  They do nothing unless a program installs a hook; only the programs
// built for the tests do (ZADAVUD_TEST_KILL_AT="<point>:<file name>" kills them
// there with SIGKILL).  The programs users install have none.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ProductIO {

class ProductFile {
public:
  explicit ProductFile(std::string finalPath);
  ~ProductFile(); // removes the temporary file unless it was committed
  ProductFile(const ProductFile&) = delete;
  ProductFile& operator=(const ProductFile&) = delete;

  const std::string& FinalPath() const { return fFinalPath; }
  // Where the product is to be written; in the final path's directory.
  const std::string& TemporaryPath() const { return fTemporaryPath; }
  // Writes `bytes` as the whole temporary, through the descriptor it was created
  // with; false with `error` set.
  bool WriteText(const std::string& bytes, std::string& error);
  // A stdio stream writing the whole temporary through the descriptor it was created
  // with (the caller closes it), or nullptr when it cannot be had.
  std::FILE* OpenStream();
  // Copies the regular file `source` as the whole temporary; false with `error` set.
  bool CopyFrom(const std::string& source, std::string& error);
  // Why the final path may not be replaced ("the product P is a FIFO, ..."), or
  // empty when it is missing or a regular file.
  std::string FinalPathRefusal() const;

  // Syncs the temporary file to disk; false with a message naming it when it is
  // missing, never written or cannot be synced, or when the final path may not be
  // replaced (FinalPathRefusal).
  bool Sync();
  // Syncs the temporary file, renames it into place and syncs the directory.  On
  // failure the temporary file is removed, a message naming the path goes to
  // standard error, and false is returned.
  bool Commit();
  // Removes the temporary file (the product is abandoned).
  void Discard();
  bool Done() const { return fDone; }

private:
  friend class ProductSet;
  bool Rename(); // the rename and directory sync of Commit
  void CloseDescriptor();
  bool WrittenSinceCreated() const; // a writer wrote, truncated or remade the temporary
  std::string fFinalPath;
  std::string fTemporaryPath;
  int fFd = -1;             // the temporary as created, until it is synced
  std::string fCreateError; // why the temporary could not be created, if it could not
  unsigned long fCreatedInode = 0;
  bool fWritten = false; // through WriteText or CopyFrom
  bool fDone = false;
};

// The products of one step, published together: Commit syncs every temporary
// first and renames them only when all are complete; on any failure none is
// renamed and all temporaries are removed.
// Writes the bytes of `text` (a text, or any content such as a PNG image) as the
// product `path` (its directory must exist) through a ProductFile: all or nothing.
// False with `error` set.
bool PublishText(const std::string& path, const std::string& text, std::string& error);

// Writes the bytes of `text` into `file`'s temporary (for products published later
// with others, through a ProductSet); false with `error` set.
bool WriteTemporaryText(ProductFile& file, const std::string& text, std::string& error);

class ProductSet {
public:
  ProductSet() = default;
  ProductSet(const ProductSet&) = delete;
  ProductSet& operator=(const ProductSet&) = delete;

  // Adds a product; write it at the returned file's TemporaryPath().
  ProductFile& Add(std::string finalPath);
  // Adds a product written elsewhere (a writer's completed, unpublished file).
  ProductFile& Adopt(std::unique_ptr<ProductFile> file);
  // Adds a copy of the file `source` as the product `target` (a mirror copy); false,
  // with `error` set to the reason, when it cannot be copied.
  bool AddCopy(const std::string& source, const std::string& target, std::string& error);
  bool Commit();
  void Discard();
  std::vector<std::string> FinalPaths() const;
  bool Empty() const { return fFiles.empty(); }

private:
  std::vector<std::unique_ptr<ProductFile>> fFiles;
};

// Copies `source` to `target` through a temporary file in the target's directory,
// replacing an existing target (a regular file only).  False, with nothing changed, when it cannot.
bool CopyFileAtomically(const std::string& source, const std::string& target);

// What `path` is when it exists and is not a regular file ("a directory", "a FIFO",
// "a character device", "a symbolic link", ...; a link is not followed); empty when
// it is a regular file or does not exist.
std::string NotARegularFile(const std::string& path);

// What the file system reports at `path`, links followed: nothing (also when it
// cannot report the status), a regular file, or something else.
enum class PathKind { kNothing, kRegularFile, kOther };
PathKind KindOfPath(const std::string& path);

// True when a regular file (or a link to one) exists at `path`.
inline bool RegularFileExists(const std::string& path) {
  return KindOfPath(path) == PathKind::kRegularFile;
}

// Removes the temporaries of `finalPath` whose writing process no longer runs, and
// the temporaries a writer made of those (".<temporary>.partial-<pid>").
void RemoveStaleTemporaries(const std::string& finalPath);

// True when `a` and `b` name the same existing file (same device and inode),
// whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);

// The absolute, lexically normal form of `path` (the path itself when it cannot be
// made absolute): how products and outputs are named in summaries and messages.
std::string AbsolutePath(const std::string& path);

// The first output that is the same file as one of the inputs: true with `output`
// and `input` set to the pair, false when no output is an input.
bool FindOutputAmongInputs(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& inputs, std::string& output,
                           std::string& input);

// A kill point (see above): calls the installed hook, if any, with the point's
// name and the product's final path.
void KillPoint(const char* point, const std::string& path);
using KillPointHook = void (*)(const char* point, const std::string& path);
// Installs the hook that KillPoint calls (nullptr: none).  For test programs.
void SetKillPointHook(KillPointHook hook);

} // namespace ProductIO
