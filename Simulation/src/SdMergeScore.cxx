/*
 * Judges a merged SD file against the raw truth by event id. Raw copies are grouped by source,
 * each merged event is traced back to the groups its ids belong to, and each group is then counted
 * as found, missed or wrong, or as a single if it has one copy. The result is handed over only at
 * the end, so a failed read leaves the caller's score unchanged.
 */
#include "Simulation/SdMergeScore.h"

#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"

#include <algorithm>
#include <map>
#include <set>

namespace ZaDavud::Simulation {

namespace {

using Key = std::pair<int, int>; // (kind, index) of a shower or laser shot

struct Copies {
  // Points into the truth passed by the caller, which has to outlive the groups.
  std::vector<const SdRawEvent*> events;
  std::set<int> mergedEvents; // indices of the merged events holding them
};

double Microseconds(const SdRawEvent& event) {
  return static_cast<double>(event.second) * 1e6 + event.microSecond;
}

} // namespace

bool ScoreSdMergeFile(const std::string& mergedPath, const SdRawDay& truth, const CalendarDay& date,
                      SdMergeScore& score, std::string& error) {
  const std::uint32_t noon = date2gps(date.year, date.month, date.day, 12, 0, 0);
  std::map<std::uint32_t, Key> keyOfId;
  std::map<Key, Copies> groups;
  for (const SdRawEvent& event : truth.events) {
    // Only events with a source and inside the noon-to-noon day are known; any other id in the
    // merged file makes its event count as wrong.
    if (event.index >= 0 && noon <= event.second && event.second < noon + 86400) {
      const Key key{static_cast<int>(event.kind), event.index};
      keyOfId[event.eventId] = key;
      groups[key].events.push_back(&event);
    }
  }

  IoSd merged(mergedPath.c_str(), "r");
  if (!merged.IsOpen() || merged.Files().empty()) {
    error = "cannot read the merged SD file " + mergedPath;
    return false;
  }
  SdMergeScore result;
  std::vector<bool> mixed;
  std::set<std::uint32_t> seenIds;
  for (int e = merged.FirstEvent(); e < merged.LastEvent(); e = merged.NextEvent()) {
    IoSdEvent event;
    if (!merged.Read(e, event)) {
      error = "cannot read event " + std::to_string(e) + " of the merged SD file " + mergedPath;
      return false;
    }
    std::vector<std::uint32_t> ids = {event.fEventId};
    ids.insert(ids.end(), event.fMergedIds.begin(), event.fMergedIds.end());
    std::set<Key> keys;
    bool unknown = false;
    for (std::uint32_t id : ids) {
      seenIds.insert(id);
      const auto found = keyOfId.find(id);
      if (found == keyOfId.end()) {
        unknown = true;
        continue;
      }
      keys.insert(found->second);
      // The counter is raised only after this loop, so here it is the index of the current event,
      // matching its place in mixed.
      groups[found->second].mergedEvents.insert(result.mergedEvents);
    }
    mixed.push_back(unknown || keys.size() > 1);
    result.wrongEvents += mixed.back();
    ++result.mergedEvents;
  }
  for (auto& [key, copies] : groups) {
    (void)key;
    bool mixedIn = false;
    for (int index : copies.mergedEvents) {
      mixedIn = mixedIn || mixed[index];
    }
    int lost = 0;
    for (const SdRawEvent* event : copies.events) {
      lost += seenIds.count(event->eventId) == 0;
    }
    result.lostCopies += lost;
    // Whole means that all copies ended up in one merged event with nothing foreign in it.
    const bool whole = copies.mergedEvents.size() == 1 && lost == 0 && !mixedIn;
    if (copies.events.size() == 1) {
      ++result.truthSingles;
      result.singlesFound += whole;
      continue;
    }
    ++result.truthGroups;
    // Mixing outranks loss: a group that is both mixed and incomplete counts as wrong, not missed.
    if (mixedIn) {
      ++result.wrong;
    } else if (whole) {
      ++result.found;
      std::vector<double> times;
      for (const SdRawEvent* event : copies.events) {
        times.push_back(Microseconds(*event));
      }
      std::sort(times.begin(), times.end());
      // Copies at 100, 103 and 110 microseconds give 3 and 10.
      for (size_t k = 1; k < times.size(); ++k) {
        result.duplicateTimeDifferences.push_back(times[k] - times[0]);
      }
    } else {
      ++result.missed;
    }
  }
  score = std::move(result);
  return true;
}

} // namespace ZaDavud::Simulation
