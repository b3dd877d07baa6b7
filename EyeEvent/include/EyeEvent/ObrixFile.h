// ObrixFile: reads and writes combined event files, the ROOT files that hold
// one ObrixEvent per entry.
//
// Layout: one TTree "ObrixEvents", one entry per event in writing order, with
// the unsplit object branch "event" of class ObrixEvent.
//
// Bad input (missing file, not a ROOT file, truncated file, no event tree, an
// entry that cannot be read, a standard exception thrown by ROOT on a damaged
// file) gives one message on standard error naming the file; reading then
// reports the failure (-1), never the end of the events.
#pragma once

#include "EyeEvent/ObrixEvent.h"

#include <Rtypes.h>

#include <string>

class TBranch;
class TFile;
class TTree;

class ObrixFile {
public:
  // mode "" or "READ" opens an existing file for reading; "RECREATE" (or "NEW",
  // "CREATE") creates a file for writing.
  explicit ObrixFile(const char* name, const char* mode = "READ", const char* title = "",
                     Int_t compression = 1);
  // Closes the file (a file being written is completed first).
  ~ObrixFile();
  ObrixFile(const ObrixFile&) = delete;
  ObrixFile& operator=(const ObrixFile&) = delete;

  Bool_t IsOpen() const;
  // True when the file could not be opened or a read or write failed.
  Bool_t Failed() const { return fFailed; }
  const std::string& GetName() const { return fName; }
  // Number of events in the file (reading) or written so far.
  Long64_t GetNEvents() const;

  // Reads the next event into `event`: 0 when an event was read; 1 when none is
  // left (or the file is open for writing), -1 when the entry cannot be read
  // (with a message) and for every call after that, or when the file could not
  // be opened.  Without an event read, `event` is unchanged except after -1,
  // where its content is undefined.
  Int_t ReadNext(ObrixEvent& event);

  // Appends an event to a file open for writing.  With `full` true the eye
  // events are written whole; with false only their headers and totals (pixel
  // lists, pixel and FADC data left out).  The SD and radio parts are written
  // whole either way.  The event itself is not changed.
  // False when the file is not open for writing or the event cannot be written.
  Bool_t Write(ObrixEvent& event, Bool_t full);

  // Completes and closes the file; true when everything was written.
  Bool_t Close();

private:
  bool Fill(ObrixEvent& event);
  void Fail(const std::string& what);

  std::string fName;
  bool fWriting = false;
  bool fFailed = false;
  TFile* fFile = nullptr;
  TTree* fTree = nullptr;
  TBranch* fBranch = nullptr;
  Long64_t fNextEntry = 0;
  // Branch address: ROOT keeps the address of this pointer.
  ObrixEvent* fEvent = nullptr;
};
