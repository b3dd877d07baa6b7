#include "SdStore/IoSd.h"

#include "SdStore/IoSdEvent.h"

#include "ProductIO/ReadingFile.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"

#include <Compression.h>
#include <TBranchElement.h>
#include <TDirectory.h>
#include <TError.h>
#include <TFile.h>
#include <TTree.h>
#include <TVirtualStreamerInfo.h>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <filesystem>
#include <fnmatch.h>
#include <iostream>
#include <memory>
#include <new>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" void* __dso_handle;

namespace {

constexpr const char* kTreeName = "SdEvents";
constexpr const char* kBranchName = "event";
constexpr const char* kEventClass = "IoSdEvent";
constexpr int kBasketSize = 32000;
constexpr int kSplitLevel = 99;
// ZLIB at level 1.  ZSTD or LZ4 at level 1 would make writing about a third
// faster (deflate is about half of it), but a damaged basket then reads back as
// data without any error; ZLIB's checksum makes it a failed read.
const int kCompression = ROOT::CompressionSettings(ROOT::RCompressionSetting::EAlgorithm::kZLIB, 1);

// Moves `from` (just read by ROOT) into `to`: the collections change hands
// instead of being copied; the rest is copied, so that every member arrives.
// `from` is left with empty collections, which the next read fills anew.
void TakeEvent(IoSdEvent& from, IoSdEvent& to) {
  std::vector<IoSdStation> stations;
  std::vector<IoSdT3Trigger> triggers;
  std::vector<UInt_t> mergedIds;
  stations.swap(from.fStations);
  triggers.swap(from.fTriggers);
  mergedIds.swap(from.fMergedIds);
  to = from;
  to.fStations.swap(stations);
  to.fTriggers.swap(triggers);
  to.fMergedIds.swap(mergedIds);
}

// Publishes the files of the default context still open at normal process end.
// ROOT keeps per-thread state that the C++ run time destroys at exit, before any
// exit handler runs, in reverse order of creation.  So the publishing is
// registered as a thread-exit action of the writing thread, anew whenever a file
// gets its first event: ROOT's per-thread state for writing it exists by then and
// is destroyed only after the files are published.  The stores of other contexts
// are closed when their context ends.
void PublishAtThreadExit(void*) {
  SdStoreContext::Default().CloseAll();
}

void ArmExitPublisher(const SdStoreContext* context) {
  if (context == &SdStoreContext::Default()) {
    abi::__cxa_thread_atexit(PublishAtThreadExit, nullptr, &__dso_handle);
  }
}

// Silences ROOT's own messages while the store checks a file and reports
// problems in its own words.
class QuietRoot {
public:
  QuietRoot() : fSaved(gErrorIgnoreLevel) { gErrorIgnoreLevel = kFatal; }
  ~QuietRoot() { gErrorIgnoreLevel = fSaved; }

private:
  Int_t fSaved;
};

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

// The files a name stands for: itself, or the matches of a pattern in its last
// component, in alphabetical order.
std::vector<std::string> ExpandName(const std::string& name) {
  const fs::path path(name);
  const std::string pattern = path.filename().string();
  if (!HasWildcard(pattern)) {
    return {name};
  }
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::vector<std::string> matches;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (::fnmatch(pattern.c_str(), file.c_str(), FNM_PERIOD) == 0) {
      matches.push_back((path.has_parent_path() ? (directory / file) : fs::path(file)).string());
    }
  }
  std::sort(matches.begin(), matches.end());
  if (matches.empty()) {
    std::cerr << "IoSd: no SD event file matches " << name << std::endl;
  }
  return matches;
}

// The class held by the event branch of a tree, "" when it holds none.
std::string BranchClass(TTree& tree) {
  auto* branch = dynamic_cast<TBranchElement*>(tree.GetBranch(kBranchName));
  return branch ? branch->GetClassName() : "";
}

// Opens an SD event file for reading: its file and event tree, or false (with
// a message naming it) when it cannot serve as input.
bool OpenStoreFile(const std::string& path, std::unique_ptr<TFile>& file, TTree*& tree) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!RecordFile::IsRootUrl(path) && !fs::is_regular_file(status)) {
    std::cerr << "IoSd: cannot open " << path << ": "
              << (status.type() == fs::file_type::not_found ? std::string("no such file")
                  : error                                   ? error.message()
                                                            : std::string("not a regular file"))
              << std::endl;
    return false;
  }
  ProductIO::ReadingFile reading(path);
  QuietRoot quiet;
  TDirectory::TContext keepDirectory;
  try {
    file.reset(RecordFile::OpenRootFile(path, "READ"));
    if (!file || file->IsZombie()) {
      std::cerr << "IoSd: " << path << " is not a ROOT file; left out of the input" << std::endl;
      return false;
    }
    if (file->TestBit(TFile::kRecovered)) {
      std::cerr << "IoSd: " << path << " is truncated (it was not closed properly); left out of "
                << "the input" << std::endl;
      return false;
    }
    tree = file->Get<TTree>(kTreeName);
    if (!tree || !tree->GetBranch(kBranchName)) {
      std::cerr << "IoSd: " << path << " is not an SD event file (no tree " << kTreeName
                << "); left out of the input" << std::endl;
      return false;
    }
    const std::string held = BranchClass(*tree);
    if (held != kEventClass) {
      std::cerr << "IoSd: " << path << " is not an SD event file (its branch " << kBranchName
                << " holds " << (held.empty() ? std::string("no class") : held) << ", not "
                << kEventClass << "); left out of the input" << std::endl;
      return false;
    }
  } catch (const std::bad_alloc&) {
    file.reset();
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& failure) {
    std::cerr << "IoSd: " << path << " is not a readable ROOT file (" << failure.what()
              << "); left out of the input" << std::endl;
    file.reset();
    return false;
  }
  return true;
}

} // namespace

IoSd::IoSd(const char* name, const char* mode, SdStoreContext& context)
    : fContext(&context), fName(name ? name : "") {
  const std::string modeText = mode ? mode : "";
  if (modeText == "w") {
    OpenForWriting();
  } else if (modeText == "r") {
    OpenForReading({fName});
  } else {
    std::cerr << "IoSd: unknown mode \"" << modeText << "\" for " << fName
              << " (\"r\" reads, \"w\" writes); not opened" << std::endl;
  }
}

IoSd::IoSd(const std::vector<std::string>& names, SdStoreContext& context) : fContext(&context) {
  for (const std::string& name : names) {
    fName += (fName.empty() ? "" : " ") + name;
  }
  OpenForReading(names);
}

IoSd::~IoSd() {
  if (fFinished) {
    Abandon();
  } else {
    Close();
  }
}

void IoSd::OpenForReading(const std::vector<std::string>& names) {
  fBuffer = new IoSdEvent();
  for (const std::string& name : names) {
    for (const std::string& path : ExpandName(name)) {
      AddInputFile(path);
    }
  }
  fOpen = true;
  fContext->Register(this);
}

void IoSd::AddInputFile(const std::string& path) {
  std::unique_ptr<TFile> file;
  TTree* tree = nullptr;
  if (!OpenStoreFile(path, file, tree)) {
    fLeftOut.push_back(path);
    return;
  }
  tree->SetBranchAddress(kBranchName, &fBuffer);
  fInputFiles.push_back(file.release());
  fInputTrees.push_back(tree);
  fFiles.push_back(path);
  fFailedReads.push_back(0);
  fFirstEntries.push_back(fEntries);
  fEntries += tree->GetEntries();
}

void IoSd::OpenForWriting() {
  fWriting = true;
  fProduct = std::make_unique<ProductIO::ProductFile>(fName);
  const std::string& temporary = fProduct->TemporaryPath();
  // Collections of classes streamed object-wise: uproot does not read ROOT's
  // member-wise form.
  TVirtualStreamerInfo::SetStreamMemberWise(kFALSE);
  TDirectory::TContext keepDirectory;
  {
    QuietRoot quiet;
    fFile = RecordFile::OpenRootFile(temporary, "RECREATE", "", kCompression);
  }
  if (!fFile || fFile->IsZombie()) {
    std::cerr << "IoSd: cannot create " << fName << " (through " << temporary << ")" << std::endl;
    delete fFile;
    fFile = nullptr;
    fProduct->Discard();
    return;
  }
  fTree = new TTree(kTreeName, "SD events");
  fTree->SetDirectory(fFile);
  fBuffer = new IoSdEvent();
  fTree->Branch(kBranchName, &fBuffer, kBasketSize, kSplitLevel);
  // An empty tree in the file from the start (Close() overwrites it); the
  // publishing at process end is armed for a file that gets no event.
  fTree->Write();
  fOpen = true;
  fContext->Register(this);
  ArmExitPublisher(fContext);
}

int IoSd::FirstEvent() {
  fCursor = 0;
  return fCursor;
}

int IoSd::NextEvent() {
  return ++fCursor;
}

int IoSd::LastEvent() const {
  return fOpen ? static_cast<int>(fEntries) : 0;
}

size_t IoSd::FileOfEntry(long long index) const {
  const auto after = std::upper_bound(fFirstEntries.begin(), fFirstEntries.end(), index);
  return static_cast<size_t>(after - fFirstEntries.begin()) - 1;
}

bool IoSd::Read(int index, IoSdEvent& event) {
  event = IoSdEvent();
  if (!fOpen || fWriting) {
    std::cerr << "IoSd: " << fName << " is not open for reading; event " << index << " left empty"
              << std::endl;
    return false;
  }
  if (index < 0 || index >= fEntries) {
    std::cerr << "IoSd: event index " << index << " is outside the input " << fName << " ("
              << fEntries << " events); event left empty" << std::endl;
    return false;
  }
  fContext->CountRead();
  TDirectory::TContext keepDirectory;
  const size_t file = FileOfEntry(index);
  const long long entry = index - fFirstEntries[file];
  RecordFile::EntryRead read;
  {
    QuietRoot quiet;
    read = RecordFile::ReadEntry(*fInputTrees[file], entry, fFiles[file]);
  }
  if (!read.Ok()) {
    ++fFailedReads[file];
    ++fFailedReadTotal;
    *fBuffer = IoSdEvent();
    std::cerr << "IoSd: cannot read event " << index << " (entry " << entry << ") from "
              << fFiles[file] << read.ThrownNote() << "; event left empty" << std::endl;
    return false;
  }
  TakeEvent(*fBuffer, event);
  return true;
}

std::vector<std::pair<std::string, int>> IoSd::FailedReadsByFile() const {
  std::vector<std::pair<std::string, int>> failed;
  for (size_t i = 0; i < fFiles.size(); ++i) {
    if (fFailedReads[i] > 0) {
      failed.emplace_back(fFiles[i], fFailedReads[i]);
    }
  }
  return failed;
}

bool IoSd::Write(const IoSdEvent& event) {
  if (!fOpen || !fWriting) {
    std::cerr << "IoSd: " << fName << " is not open for writing; event " << event.fEventId
              << " not written" << std::endl;
    return false;
  }
  *fBuffer = event;
  return FillBuffer();
}

bool IoSd::Write(IoSdEvent&& event) {
  if (!fOpen || !fWriting) {
    std::cerr << "IoSd: " << fName << " is not open for writing; event " << event.fEventId
              << " not written" << std::endl;
    return false;
  }
  TakeEvent(event, *fBuffer);
  return FillBuffer();
}

bool IoSd::FillBuffer() {
  const IoSdEvent& event = *fBuffer;
  TDirectory::TContext keepDirectory(fFile);
  if (fTree->Fill() <= 0) {
    std::cerr << "IoSd: cannot write event " << event.fEventId << " to " << fName << std::endl;
    return false;
  }
  ++fEntries;
  if (fEntries == 1) {
    ArmExitPublisher(fContext);
  }
  return true;
}

bool IoSd::Close() {
  if (fFinished) {
    fFinished = false;
    if (!fProduct->Commit()) {
      std::cerr << "IoSd: cannot publish " << fName << std::endl;
      return false;
    }
    return true;
  }
  if (!fOpen) {
    return true;
  }
  if (fWriting) {
    return Finish() && Close();
  }
  fOpen = false;
  fContext->Unregister(this);
  CloseReader();
  delete fBuffer;
  fBuffer = nullptr;
  return true;
}

bool IoSd::Finish() {
  if (!fOpen || !fWriting) {
    return true;
  }
  fOpen = false;
  fContext->Unregister(this);
  const bool finished = FinishWriter();
  delete fBuffer;
  fBuffer = nullptr;
  fFinished = finished;
  return finished;
}

std::unique_ptr<ProductIO::ProductFile> IoSd::TakeFinished() {
  if (!fFinished) {
    return nullptr;
  }
  fFinished = false;
  return std::move(fProduct);
}

void IoSd::Abandon() {
  if (fOpen && fWriting) {
    fOpen = false;
    fContext->Unregister(this);
    {
      TDirectory::TContext keepDirectory(fFile);
      QuietRoot quiet;
      fFile->Close();
    }
    delete fFile; // also deletes the tree it held
    fFile = nullptr;
    fTree = nullptr;
    delete fBuffer;
    fBuffer = nullptr;
    fProduct->Discard();
    return;
  }
  if (fFinished) {
    fFinished = false;
    fProduct->Discard();
    return;
  }
  Close();
}

bool IoSd::FinishWriter() {
  bool written = true;
  {
    TDirectory::TContext keepDirectory(fFile);
    written = fTree->Write("", TObject::kOverwrite) > 0 || fEntries == 0;
    fFile->Close();
    written = written && !fFile->TestBit(TFile::kWriteError);
  }
  delete fFile; // also deletes the tree it held
  fFile = nullptr;
  fTree = nullptr;
  if (!written) {
    std::cerr << "IoSd: writing " << fName << " failed; the file is not published" << std::endl;
    fProduct->Discard();
    return false;
  }
  if (!fProduct->Sync()) {
    fProduct->Discard();
    return false;
  }
  return true;
}

void IoSd::CloseReader() {
  TDirectory::TContext keepDirectory;
  for (TTree* tree : fInputTrees) {
    tree->ResetBranchAddresses();
  }
  for (TFile* file : fInputFiles) {
    delete file; // also deletes its tree
  }
  fInputTrees.clear();
  fInputFiles.clear();
}

IoSd* IoSd::CurrentInput() {
  return SdStoreContext::Default().CurrentInput();
}

unsigned long IoSd::EventReads() {
  return SdStoreContext::Default().EventReads();
}

void IoSd::CloseAll() {
  SdStoreContext::Default().CloseAll();
}

// ------------------------------------------------------------- contexts ----

SdStoreContext::~SdStoreContext() {
  CloseAll();
}

SdStoreContext& SdStoreContext::Default() {
  // Never destroyed: its stores are closed at thread exit (PublishAtThreadExit),
  // while ROOT is still there, not by a static destructor.
  static SdStoreContext* const context = new SdStoreContext();
  return *context;
}

IoSd* SdStoreContext::CurrentInput() const {
  for (auto it = fStores.rbegin(); it != fStores.rend(); ++it) {
    if (!(*it)->IsWriting()) {
      return *it;
    }
  }
  return nullptr;
}

void SdStoreContext::CloseAll() {
  while (!fStores.empty()) {
    fStores.back()->Close();
  }
}

void SdStoreContext::Register(IoSd* store) {
  fStores.push_back(store);
}

void SdStoreContext::Unregister(IoSd* store) {
  fStores.erase(std::remove(fStores.begin(), fStores.end(), store), fStores.end());
}
