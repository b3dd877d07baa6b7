// TEyeEventFile: reads and writes eye-event files, the ROOT files that hold one
// run's (or one day's) events of an eye.
//
// Layout: one TTree "EyeEvents", one entry per event, in writing order, with
// the unsplit object branches
//   "header"    TEyeEventHeader
//   "pixelList" TEyePixelList
//   "pixelData" TEyePixelData
//   "fadcData"  TEyeFADCData
//   "totals"    TEyeTotals
// ReadEventHeader reads only the "header" branch, so listing the headers of a
// file does not read pixel or FADC data.
//
// Bad input (missing file, not a ROOT file, truncated file, no event tree, an
// entry that cannot be read, a standard exception thrown by ROOT on a damaged
// file) gives one message on standard error naming the file; the reads then
// return false and Failed() tells that from the end of the events.
#pragma once

#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventHeader.h"

#include <Rtypes.h>

#include <string>

class TFile;
class TTree;
class TBranch;

class TEyeEventFile {
public:
  // mode "" or "READ" opens an existing file for reading; "RECREATE" (or "NEW",
  // "CREATE") creates a file for writing.  The title and the compression level
  // are those of the ROOT file written.
  TEyeEventFile(const char* name, const char* mode = "", const char* title = "",
                Int_t compression = 1);
  // Closes the file (a file being written is completed first).
  ~TEyeEventFile();
  TEyeEventFile(const TEyeEventFile&) = delete;
  TEyeEventFile& operator=(const TEyeEventFile&) = delete;

  // True while the file can be read (or written, in writing mode).
  Bool_t IsOpen() const;
  // True when the file could not be opened or a read or write failed (a read
  // that returned false at the end of the events leaves it false).
  Bool_t Failed() const { return fFailed; }
  const std::string& GetName() const { return fName; }
  // Number of events in the file (reading) or written so far.
  Long64_t GetNEvents() const;
  // Bytes read from disk so far.
  Long64_t GetBytesRead() const;

  // Fills the next event's header, or the next whole event; false when no event
  // is left or it cannot be read.  A null *header (*event) is replaced by a new
  // object that the caller owns.  Both reads advance the same position.
  Bool_t ReadEventHeader(TEyeEventHeader** header);
  Bool_t ReadEvent(TEyeEvent** event);

  // Appends an event (writing mode); false when the file is not open for writing.
  Bool_t WriteEvent(const TEyeEvent* event);
  // Completes and closes the file; true when everything was written.
  Bool_t Close();

private:
  void OpenForReading();
  void OpenForWriting(const char* title, Int_t compression);
  bool AttachReadBranches();
  void CreateWriteBranches(TEyeEvent& first);
  bool NextEntry(Long64_t& entry);
  bool ReadBranch(TBranch* branch, Long64_t entry);
  void Fail(const std::string& what);

  std::string fName;
  bool fWriting = false;
  bool fFailed = false;
  TFile* fFile = nullptr;
  TTree* fTree = nullptr;
  Long64_t fNextEntry = 0;
  TBranch* fHeaderBranch = nullptr;
  TBranch* fPixelListBranch = nullptr;
  TBranch* fPixelDataBranch = nullptr;
  TBranch* fFADCDataBranch = nullptr;
  TBranch* fTotalsBranch = nullptr;
  // Branch addresses: ROOT keeps the addresses of these pointers.
  TEyeEventHeader* fHeader = nullptr;
  TEyePixelList* fPixelList = nullptr;
  TEyePixelData* fPixelData = nullptr;
  TEyeFADCData* fFADCData = nullptr;
  TEyeTotals* fTotals = nullptr;
};
