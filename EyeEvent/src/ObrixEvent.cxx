/*
 * Keeps each optional part in step with its presence flag; removing a part also resets its data to
 * a default-constructed event.
 */
#include "EyeEvent/ObrixEvent.h"

void ObrixEvent::SetSd(const IoSdEvent& sd) {
  fSd = sd;
  fHasSd = true;
}

void ObrixEvent::RemoveSd() {
  fSd = IoSdEvent();
  fHasSd = false;
}

void ObrixEvent::SetRd(const ZIRPevent& rd) {
  fRd = rd;
  fHasRd = true;
}

void ObrixEvent::RemoveRd() {
  fRd = ZIRPevent();
  fHasRd = false;
}

void ObrixEvent::Clear(Option_t*) {
  RemoveSd();
  fEyes.clear();
  RemoveRd();
}
