// SdStoreContext: the open stores of one user of the SD event store, the input
// that is current for it and the number of events it has read.
//
// Every IoSd belongs to one context, given when it is opened.  A step that opens its
// own inputs owns a context, so that nothing else (another step in the same
// process, a caller's own input) takes its input for the current one or counts its
// reads.  Code that gives no context uses the default one, which holds the
// process-wide behaviour: IoSd::CurrentInput(), IoSd::EventReads(), IoSd::CloseAll()
// and IoSdEvent(index, "") work on it, and its stores still open at normal process
// end are closed (writers published) before ROOT shuts down.
#pragma once

#include <vector>

class IoSd;

class SdStoreContext {
public:
  SdStoreContext() = default;
  // Closes the stores still open in this context (writers are published), as the
  // process end does for the default context.
  ~SdStoreContext();
  SdStoreContext(const SdStoreContext&) = delete;
  SdStoreContext& operator=(const SdStoreContext&) = delete;

  // The context of the code that names none.
  static SdStoreContext& Default();

  // The last store of this context opened for reading that is still open; nullptr
  // when none.
  IoSd* CurrentInput() const;
  // Number of events read from the inputs of this context so far.
  unsigned long EventReads() const { return fEventReads; }
  // Closes every open store of this context (writers are published).
  void CloseAll();

private:
  friend class IoSd;
  void Register(IoSd* store);
  void Unregister(IoSd* store);
  void CountRead() { ++fEventReads; }

  std::vector<IoSd*> fStores; // open stores, in opening order
  unsigned long fEventReads = 0;
};
