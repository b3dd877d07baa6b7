#include "EyeEvent/ObrixEvent.h"

void ObrixEvent::SetSd(const IoSdEvent& sd) {
  fSd = sd;
  fHasSd = true;
}

void ObrixEvent::RemoveSd() {
  fSd = IoSdEvent();
  fHasSd = false;
}

void ObrixEvent::Clear(Option_t*) {
  RemoveSd();
  fEyes.clear();
}
