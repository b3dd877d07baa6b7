/*
 * Writes eye events to a ROOT tree, or reads them back in order, with one entry per event and one
 * branch for each of its five parts. The constructor fixes the direction. A read takes the next
 * entry number, points the branches at the caller's objects and loads them; a write points them at
 * the caller's event and fills the tree. The first failure sets fFailed, after which IsOpen is
 * false and further reads and writes are refused. Close completes the file and reports whether
 * everything succeeded.
 */
#include "EyeEvent/TEyeEventFile.h"

#include "RootFileAccess.h"

#include <TBranch.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TTree.h>

#include <string>

using EyeEventDetail::Retarget;

namespace {

constexpr const char* kWho = "TEyeEventFile";
constexpr const char* kTreeName = "EyeEvents";
constexpr Int_t kBasketSize = 32000;
// Each part split into its members, so that readers without our classes (uproot,
// plain ROOT) read them member by member and a header-only read stays cheap.
constexpr Int_t kSplit = 99;

} // namespace

TEyeEventFile::TEyeEventFile(const char* name, const char* mode, const char* title,
                             Int_t compression)
    : fName(name ? name : "") {
  switch (EyeEventDetail::ParseOpenMode(mode)) {
  case EyeEventDetail::OpenMode::kRead:
    OpenForReading();
    break;
  case EyeEventDetail::OpenMode::kWrite:
    fWriting = true;
    OpenForWriting(title, compression);
    break;
  case EyeEventDetail::OpenMode::kUnknown:
    // A null mode is parsed as reading, so mode is not null in this case and can be made into a
    // string.
    Fail("cannot open " + fName + " in mode \"" + std::string(mode) + "\"");
    break;
  }
}

TEyeEventFile::~TEyeEventFile() {
  // Harmless after an explicit Close, which leaves fFile null.
  Close();
}

void TEyeEventFile::Fail(const std::string& what) {
  EyeEventDetail::Complain(kWho, what);
  fFailed = true;
}

void TEyeEventFile::OpenForReading() {
  fFile = EyeEventDetail::OpenTreeForReading(kWho, fName, kTreeName, fTree);
  if (!fFile) {
    fFailed = true;
  } else if (!AttachReadBranches()) {
    // Without a tree GetNEvents gives 0. The file itself stays open until Close deletes it.
    fTree = nullptr;
  }
}

bool TEyeEventFile::AttachReadBranches() {
  struct Wanted {
    const char* name;
    TBranch** branch;
  };
  // The names must match those in CreateWriteBranches, or files written here could not be read
  // back.
  const Wanted wanted[] = {{"header", &fHeaderBranch},
                           {"pixelList", &fPixelListBranch},
                           {"pixelData", &fPixelDataBranch},
                           {"fadcData", &fFADCDataBranch},
                           {"totals", &fTotalsBranch}};
  for (const Wanted& item : wanted) {
    *item.branch = fTree->GetBranch(item.name);
    if (!*item.branch) {
      Fail(fName + ": the tree \"" + std::string(kTreeName) + "\" has no branch \"" + item.name +
           "\"");
      return false;
    }
  }
  return true;
}

void TEyeEventFile::OpenForWriting(const char* title, Int_t compression) {
  fFile = EyeEventDetail::CreateFile(kWho, fName, title, compression);
  if (!fFile) {
    fFailed = true;
    return;
  }
  // A new tree attaches itself to the current directory, so the file is made current while it is
  // created; the caller's directory comes back on return.
  TDirectory::TContext keepDirectory(fFile);
  fTree = new TTree(kTreeName, "eye events");
}

Bool_t TEyeEventFile::IsOpen() const {
  return fFile != nullptr && fTree != nullptr && !fFailed;
}

Long64_t TEyeEventFile::GetNEvents() const {
  return fTree ? fTree->GetEntries() : 0;
}

Long64_t TEyeEventFile::GetBytesRead() const {
  return fFile ? fFile->GetBytesRead() : 0;
}

bool TEyeEventFile::NextEntry(Long64_t& entry) {
  if (fWriting || !IsOpen() || fNextEntry >= fTree->GetEntries()) {
    return false;
  }
  // Both read methods share this counter and it moves before the read: ReadEventHeader followed by
  // ReadEvent gives the header of entry 0 and then the event of entry 1.
  entry = fNextEntry++;
  return true;
}

bool TEyeEventFile::ReadBranch(TBranch* branch, Long64_t entry) {
  if (EyeEventDetail::ReadEntry(kWho, fName, branch, entry)) {
    return true;
  }
  fFailed = true;
  return false;
}

Bool_t TEyeEventFile::ReadEventHeader(TEyeEventHeader** header) {
  Long64_t entry = 0;
  // The null check comes first, so a call without a destination does not use up an entry.
  if (!header || !NextEntry(entry)) {
    return false;
  }
  // Allocated only once there is an entry to read; the object belongs to the caller, who can pass
  // it again for the next entry.
  if (!*header) {
    *header = new TEyeEventHeader;
  }
  Retarget(fHeaderBranch, fHeader, *header);
  return ReadBranch(fHeaderBranch, entry);
}

Bool_t TEyeEventFile::ReadEvent(TEyeEvent** event) {
  Long64_t entry = 0;
  if (!event || !NextEntry(entry)) {
    return false;
  }
  if (!*event) {
    *event = new TEyeEvent;
  }
  TEyeEvent& target = **event;
  Retarget(fHeaderBranch, fHeader, target.GetEventHeader());
  Retarget(fPixelListBranch, fPixelList, target.GetPixelList());
  Retarget(fPixelDataBranch, fPixelData, target.GetPixelData());
  Retarget(fFADCDataBranch, fFADCData, target.GetFADCData());
  Retarget(fTotalsBranch, fTotals, target.GetTotals());
  // Stops at the first branch that fails, so after a false result the event may hold a mix of new
  // and earlier parts.
  return ReadBranch(fHeaderBranch, entry) && ReadBranch(fPixelListBranch, entry) &&
         ReadBranch(fPixelDataBranch, entry) && ReadBranch(fFADCDataBranch, entry) &&
         ReadBranch(fTotalsBranch, entry);
}

void TEyeEventFile::CreateWriteBranches(TEyeEvent& first) {
  // ROOT keeps the addresses of these member pointers, not of the objects, so they must be set
  // before the branches are made; later events only need the pointers changed.
  fHeader = first.GetEventHeader();
  fPixelList = first.GetPixelList();
  fPixelData = first.GetPixelData();
  fFADCData = first.GetFADCData();
  fTotals = first.GetTotals();
  fHeaderBranch = fTree->Branch("header", &fHeader, kBasketSize, kSplit);
  fPixelListBranch = fTree->Branch("pixelList", &fPixelList, kBasketSize, kSplit);
  fPixelDataBranch = fTree->Branch("pixelData", &fPixelData, kBasketSize, kSplit);
  fFADCDataBranch = fTree->Branch("fadcData", &fFADCData, kBasketSize, kSplit);
  fTotalsBranch = fTree->Branch("totals", &fTotals, kBasketSize, kSplit);
}

Bool_t TEyeEventFile::WriteEvent(const TEyeEvent* event) {
  if (!fWriting || !IsOpen() || !event) {
    return false;
  }
  // ROOT only reads through these addresses while filling.
  TEyeEvent& source = const_cast<TEyeEvent&>(*event);
  // The branches are created with the first event written; fHeaderBranch stands for all five, as
  // they are made together.
  if (!fHeaderBranch) {
    CreateWriteBranches(source);
  } else {
    Retarget(fHeaderBranch, fHeader, source.GetEventHeader());
    Retarget(fPixelListBranch, fPixelList, source.GetPixelList());
    Retarget(fPixelDataBranch, fPixelData, source.GetPixelData());
    Retarget(fFADCDataBranch, fFADCData, source.GetFADCData());
    Retarget(fTotalsBranch, fTotals, source.GetTotals());
  }
  TDirectory::TContext keepDirectory(fFile);
  // A full basket goes to disk while filling: a write error shows on the file.
  if (fTree->Fill() <= 0 || fFile->TestBit(TFile::kWriteError)) {
    Fail("cannot write event " + std::to_string(fTree->GetEntries()) + " to " + fName);
    return false;
  }
  return true;
}

Bool_t TEyeEventFile::Close() {
  // Nothing is open, either after an earlier Close or because opening failed; only the second
  // makes this false when no other error occurred.
  if (!fFile) {
    return !fFailed;
  }
  bool written = true;
  // A file without events still carries the complete, empty layout.
  TEyeEvent empty;
  if (fWriting && fTree) {
    if (!fHeaderBranch) {
      // The branches now point into the local event, which is therefore declared outside this
      // block and outlives the file object.
      CreateWriteBranches(empty);
    }
    // Limited to this block so that the previous directory is restored before the file is closed
    // and deleted.
    TDirectory::TContext keepDirectory(fFile);
    written = fTree->Write() > 0 && !fFile->TestBit(TFile::kWriteError);
  }
  fFile->Close();
  // Closing writes the file's directory and header: checked as well.
  if (fWriting && (!written || fFile->TestBit(TFile::kWriteError))) {
    written = false;
    Fail("cannot complete eye-event file " + fName);
  }
  // The tree and its branches belong to the file and go with it, so their pointers are only reset,
  // not deleted.
  delete fFile;
  fFile = nullptr;
  fTree = nullptr;
  fHeaderBranch = fPixelListBranch = fPixelDataBranch = fFADCDataBranch = fTotalsBranch = nullptr;
  // An earlier failed read or write also makes the result false, even when closing itself went
  // well.
  return written && !fFailed;
}
