/*
 * Selects one of six member arrays by number, and builds an event by having the currently open SD
 * input fill it in place.
 */
#include "SdStore/IoSdEvent.h"

#include "SdStore/IoSd.h"

#include <iostream>

Float_t* IoSdMeteo::Array(int k) {
  switch (k) {
  case 1:
    return fValue7;
  case 2:
    return fValue1;
  case 3:
    return fValue2;
  case 4:
    return fMeanValue7;
  case 5:
    return fMeanValue1;
  case 6:
    return fMeanValue2;
  default:
    // Any k outside 1 to 6 gives null, so check before indexing.
    return nullptr;
  }
}

IoSdEvent::IoSdEvent(int index, const char* /*opt*/) {
  IoSd* input = IoSd::CurrentInput();
  if (!input) {
    std::cerr << "IoSdEvent: no SD event file is open for reading; event " << index << " left empty"
              << std::endl;
    return;
  }
  input->Read(index, *this);
}
