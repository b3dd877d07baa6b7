#include "EyeEvent/ObrixFile.h"

#include "RootFileAccess.h"

#include <TBranch.h>
#include <TDirectory.h>
#include <TFile.h>
#include <TTree.h>

namespace {

constexpr const char* kWho = "ObrixFile";
constexpr const char* kTreeName = "ObrixEvents";
constexpr const char* kBranchName = "event";
constexpr Int_t kBasketSize = 64000;
// Split into the SD, eye and radio parts and their members, so that readers
// without our classes (uproot, plain ROOT) read it; the eye headers are
// sub-branches of their own.
constexpr Int_t kSplit = 99;

// The eye event without its pixel and FADC data.
TEyeEvent HeaderOnly(const TEyeEvent& eye) {
  TEyeEvent slim;
  *slim.GetEventHeader() = *eye.GetEventHeader();
  *slim.GetTotals() = *eye.GetTotals();
  slim.GetPixelList()->SetMirrorOffset(eye.GetPixelList()->GetMirrorOffset());
  return slim;
}

} // namespace

ObrixFile::ObrixFile(const char* name, const char* mode, const char* title, Int_t compression)
    : fName(name ? name : "") {
  switch (EyeEventDetail::ParseOpenMode(mode)) {
  case EyeEventDetail::OpenMode::kRead:
    fFile = EyeEventDetail::OpenTreeForReading(kWho, fName, kTreeName, fTree);
    if (!fFile) {
      fFailed = true;
    } else if (!(fBranch = fTree->GetBranch(kBranchName))) {
      Fail(fName + ": the tree \"" + kTreeName + "\" has no branch \"" + kBranchName + "\"");
    }
    break;
  case EyeEventDetail::OpenMode::kWrite:
    fWriting = true;
    fFile = EyeEventDetail::CreateFile(kWho, fName, title, compression);
    if (!fFile) {
      fFailed = true;
    } else {
      TDirectory::TContext keepDirectory(fFile);
      fTree = new TTree(kTreeName, "combined events");
    }
    break;
  case EyeEventDetail::OpenMode::kUnknown:
    Fail("cannot open " + fName + " in mode \"" + std::string(mode) + "\"");
    break;
  }
}

ObrixFile::~ObrixFile() {
  Close();
}

void ObrixFile::Fail(const std::string& what) {
  EyeEventDetail::Complain(kWho, what);
  fFailed = true;
}

Bool_t ObrixFile::IsOpen() const {
  return fFile != nullptr && fTree != nullptr && !fFailed && (fWriting || fBranch != nullptr);
}

Long64_t ObrixFile::GetNEvents() const {
  return fTree ? fTree->GetEntries() : 0;
}

Int_t ObrixFile::ReadNext(ObrixEvent& event) {
  if (!fWriting && fFailed) {
    // A file that could not be opened or read is never taken for one at its end.
    return -1;
  }
  if (fWriting || !IsOpen() || fNextEntry >= fTree->GetEntries()) {
    return 1;
  }
  const Long64_t entry = fNextEntry++;
  EyeEventDetail::Retarget(fBranch, fEvent, &event);
  if (!EyeEventDetail::ReadEntry(kWho, fName, fBranch, entry)) {
    fFailed = true;
    return -1;
  }
  return 0;
}

bool ObrixFile::Fill(ObrixEvent& event) {
  if (!fBranch) {
    fEvent = &event;
    fBranch = fTree->Branch(kBranchName, &fEvent, kBasketSize, kSplit);
  } else {
    EyeEventDetail::Retarget(fBranch, fEvent, &event);
  }
  TDirectory::TContext keepDirectory(fFile);
  // A full basket goes to disk while filling: a write error (a full disk) shows
  // on the file, not in Fill's result.
  if (fTree->Fill() <= 0 || fFile->TestBit(TFile::kWriteError)) {
    Fail("cannot write event " + std::to_string(fTree->GetEntries()) + " to " + fName);
    return false;
  }
  return true;
}

Bool_t ObrixFile::Write(ObrixEvent& event, Bool_t full) {
  if (!fWriting || !IsOpen()) {
    return false;
  }
  if (full) {
    return Fill(event);
  }
  ObrixEvent slim;
  if (event.HasSd()) {
    slim.SetSd(event.Sd());
  }
  for (const TEyeEvent& eye : event.Eyes()) {
    slim.AddEye(HeaderOnly(eye));
  }
  if (event.HasRd()) {
    slim.SetRd(event.Rd());
  }
  return Fill(slim);
}

Bool_t ObrixFile::Close() {
  if (!fFile) {
    return !fFailed;
  }
  bool written = true;
  // A file without events still carries its branch.
  ObrixEvent empty;
  if (fWriting && fTree) {
    if (!fBranch) {
      fEvent = &empty;
      fBranch = fTree->Branch(kBranchName, &fEvent, kBasketSize, kSplit);
    }
    TDirectory::TContext keepDirectory(fFile);
    written = fTree->Write() > 0 && !fFile->TestBit(TFile::kWriteError);
  }
  fFile->Close();
  // Closing writes the file's directory and header: checked as well.
  if (fWriting && (!written || fFile->TestBit(TFile::kWriteError))) {
    written = false;
    Fail("cannot complete " + fName);
  }
  delete fFile;
  fFile = nullptr;
  fTree = nullptr;
  fBranch = nullptr;
  return written && !fFailed;
}
