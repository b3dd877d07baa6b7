// The passes of the SD merge shared by the trigger-list and merged-list functions
// and the sd-merge step: keeping listed events for the writing, listing a whole
// input or one SD day, and writing a marked list.
#pragma once

#include "ProductIO/ProductFile.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/SdTools.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ZaDavud::detail {

// Listed events kept from the listing pass for the writing pass, by event index, up
// to a number of them; the writing reads the others again.
class KeptEvents {
public:
  explicit KeptEvents(int room) : fRoom(room) {}
  void Start(std::size_t events) {
    fEvents.clear();
    fEvents.resize(events);
  }
  // Keeps the event at `index` (taken from `event`) while there is room.
  void Keep(int index, std::unique_ptr<IoSdEvent>& event) {
    if (fRoom > 0 && index >= 0 && static_cast<std::size_t>(index) < fEvents.size()) {
      fEvents[static_cast<std::size_t>(index)] = std::move(event);
      --fRoom;
    }
  }
  // The kept event at `index`, nullptr when it was not kept or is released.
  IoSdEvent* Find(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < fEvents.size()
               ? fEvents[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  void Release(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < fEvents.size()) {
      fEvents[static_cast<std::size_t>(index)].reset();
    }
  }

private:
  std::vector<std::unique_ptr<IoSdEvent>> fEvents;
  int fRoom = 0;
};

// |a - b| in microseconds with the offsets oa, ob added to the two times.
double CorrectedDifference(const SdT3& a, const SdT3& b, double oa, double ob);

// SdToolsBuildSdT3List keeping, with `offsets`, the offset of every listed event (by
// event index) and, with `kept`, the listed events as far as there is room.
int BuildWholeList(IoSd& in, std::vector<SdT3>& out, SdT3ListSkips& skips,
                   std::vector<double>* offsets, KeptEvents* kept = nullptr);
// SdToolsBuildDailySdT3List keeping offsets and events the same way.
int BuildDailyList(int year, int month, int day, IoSd& in, std::vector<SdT3>& out,
                   SdT3ListSkips& skips, std::vector<double>* offsets, KeptEvents* kept = nullptr);

// SdToolsWriteMergedList reading back from `input` (nullptr: there is none) the
// events that are not in `kept`.  `beforePublish`, when given, is called once the
// merge succeeded, before anything is published, with the set the merged files are
// published with: products it adds are published with them, all or none; false
// publishes nothing.
bool WriteMergedList(IoSd* input, std::vector<SdT3>& list, const SdMergeOptions& options,
                     SdMergeSummary& summary, const std::function<void(int, int)>& progress,
                     KeptEvents* kept = nullptr,
                     const std::function<bool(ProductIO::ProductSet&)>& beforePublish = {});

} // namespace ZaDavud::detail
