// IoSd: an SD event file of the store, open either for reading (one input made
// of one or more files) or for writing (a new file published when closed).
//
// Files are ROOT files holding one tree "SdEvents" with one branch "event" of
// class IoSdEvent, one entry per event in writing order (split, so that the
// members can be drawn in ROOT, e.g. SdEvents->Draw("fTrigger.fSecond")).
//
// Opening modes of IoSd(name, mode):
//   "r"  opens `name` for reading.  `name` is a file path or a pattern whose
//        last path component holds the wildcards '*', '?' or '[...]'
//        ("raw/sd_2004_05_02_*.root"); the files matching a pattern are taken
//        in alphabetical order.  The list constructor opens several names (each
//        a path or a pattern) as one input, in the order given.  Event indices
//        run across all files of an input (0 ... LastEvent() - 1), as in a
//        chain of the files' trees; every file stays open, so that reading in
//        time order, which alternates between the files of several sources,
//        does not reopen a file at each switch.  An input
//        opened for reading becomes the current input of its context
//        (SdStoreContext); IoSdEvent(index, "") reads the default context's.  A file that is
//        missing, is not an SD event file, or is truncated is reported on standard error by name
//        and left out of the input (LeftOut() lists them); so is a file whose tree "SdEvents" has
//        an "event" branch of another class, and one on which ROOT fails while opening it.
//   "w"  creates the file `name` for writing; the directory must exist.  The
//        events go to a hidden temporary file beside it
//        (".<file>.partial-<pid>"), which is renamed to `name` when the store
//        is closed (Close(), destruction, or at the latest at normal process
//        end, before ROOT shuts down), replacing an existing file of that name.
//        A run that dies midway thus never leaves a partial file under `name`.
//        A step that must decide first finishes the file (Finish()) and then
//        publishes it (Close()) or abandons it (Abandon()); a finished or
//        abandoned file is not published at process end.
//   Any other mode is refused with a message; the store is then not open.
#pragma once

#include "ProductIO/ProductFile.h"
#include "SdStore/SdStoreContext.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IoSdEvent;
class TFile;
class TTree;

class IoSd {
public:
  // A store of `context`, which must outlive its use (the context closes the
  // stores still open when it ends).
  IoSd(const char* name, const char* mode, SdStoreContext& context = SdStoreContext::Default());
  // Opens the files (paths or patterns) as one input for reading.
  explicit IoSd(const std::vector<std::string>& names,
                SdStoreContext& context = SdStoreContext::Default());
  // Closes the store (Close()); a finished, unpublished file is discarded.
  ~IoSd();
  IoSd(const IoSd&) = delete;
  IoSd& operator=(const IoSd&) = delete;

  bool IsOpen() const { return fOpen; }
  bool IsWriting() const { return fWriting; }
  // The name given at opening.
  const std::string& Name() const { return fName; }
  // The files of an input, in index order (empty for a store open for writing).
  const std::vector<std::string>& Files() const { return fFiles; }

  // Walking an input: for (e = FirstEvent(); e < LastEvent(); e = NextEvent()).
  // LastEvent() is the number of events of the input (written so far, for a
  // store open for writing; 0 when not open).
  int FirstEvent();
  int NextEvent();
  int LastEvent() const;

  // The files of the input that could not be opened (missing, not a ROOT file,
  // truncated, not an SD event file), in the order given.
  const std::vector<std::string>& LeftOut() const { return fLeftOut; }

  // Reads event `index` of this input into `event`.  On failure a message naming
  // the file and the entry goes to standard error, `event` is left empty and false
  // returned; a failed read of an entry of the input is counted for its file.
  bool Read(int index, IoSdEvent& event);
  // Failed reads of entries of this input: total, and (file, count) in file order.
  int FailedReads() const { return fFailedReadTotal; }
  std::vector<std::pair<std::string, int>> FailedReadsByFile() const;
  // Appends a copy of `event` to a store open for writing.  False, with a
  // message naming the file, when the store is not open for writing or the
  // event cannot be written.
  bool Write(const IoSdEvent& event);
  // The same, taking the event's collections instead of copying them; `event` is
  // left valid but unspecified.
  bool Write(IoSdEvent&& event);
  // Closes the store; for a store open for writing, writes the tree and
  // publishes the file under its name.  False, with a message naming the file,
  // when publishing failed (the temporary file is then removed).  A second call
  // does nothing and returns true.
  bool Close();
  // For a store open for writing: writes the tree, closes and syncs the file
  // without publishing it; Close() then publishes it, Abandon() or destruction
  // discards it.  False, with a message naming the file, when the file cannot
  // be completed (its temporary is then removed).  Nothing to do otherwise.
  bool Finish();
  // Closes the store without publishing anything: a file being written is
  // discarded (an existing file under its name stays as it was).
  void Abandon();
  // True between a successful Finish() and Close() or Abandon().
  bool IsFinished() const { return fFinished; }
  // Hands a finished file over unpublished, to be published with other products
  // (a ProductSet adopts it); the store then has nothing left to publish.  nullptr
  // when the store is not finished.
  std::unique_ptr<ProductIO::ProductFile> TakeFinished();

  // The last store of the default context opened for reading that is still open;
  // nullptr when none.
  static IoSd* CurrentInput();
  // Number of events read from the inputs of the default context so far.
  static unsigned long EventReads();
  // Closes every open store of the default context (writers are published).  Runs
  // by itself at normal process end.
  static void CloseAll();

private:
  void OpenForReading(const std::vector<std::string>& names);
  void OpenForWriting();
  void AddInputFile(const std::string& path);
  bool FillBuffer();
  bool FinishWriter();
  void CloseReader();
  size_t FileOfEntry(long long index) const;

  SdStoreContext* fContext;
  std::string fName;
  std::unique_ptr<ProductIO::ProductFile> fProduct; // the file being written
  std::vector<std::string> fFiles;
  std::vector<std::string> fLeftOut;
  std::vector<int> fFailedReads; // per file of fFiles
  int fFailedReadTotal = 0;
  std::vector<long long> fFirstEntries;
  long long fEntries = 0;
  int fCursor = 0;
  bool fOpen = false;
  bool fWriting = false;
  bool fFinished = false;
  std::vector<TFile*> fInputFiles;
  std::vector<TTree*> fInputTrees;
  TFile* fFile = nullptr;
  TTree* fTree = nullptr;
  IoSdEvent* fBuffer = nullptr;
};
