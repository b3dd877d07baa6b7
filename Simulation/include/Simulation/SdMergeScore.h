// Scores a daily merged SD file against the truth of the raw SD events of its
// simulated day: which raw events are copies of one shower or laser shot.
//
// The raw events the merge of a day should see are the copies of showers and laser
// shots whose T3 second s lies in the day, G <= s < G + 86400 with G its noon; each
// shower or laser shot with at least two such copies is a duplicate group.  A merged
// event holds the raw events whose identifiers it carries (its own and fMergedIds).
//   found    a group whose copies make up exactly one merged event;
//   missed   a group whose copies are spread over several merged events holding
//            nothing else (or partly absent);
//   wrong    a group with a copy in a merged event that also holds copies of
//            another shower or laser shot (or unknown events).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Simulation/SdRawWriter.h"

#include <string>
#include <vector>

namespace ZaDavud::Simulation {

struct SdMergeScore {
  int truthGroups = 0; // duplicate groups of the day
  int found = 0;
  int missed = 0;
  int wrong = 0;
  int truthSingles = 0; // showers and laser shots of the day with one copy
  int singlesFound = 0; // written as a merged event of their own
  int wrongEvents = 0;  // merged events mixing copies of different showers or shots
  int lostCopies = 0;   // copies of the day in no merged event
  int mergedEvents = 0; // events of the merged file
  // For the groups found: T3 time of every later copy minus that of the group's
  // earliest copy, in microseconds.
  std::vector<double> duplicateTimeDifferences;
};

// Reads the merged file and scores it against the raw truth of `date`.  False, with
// `error` set, when the file cannot be read.
bool ScoreSdMergeFile(const std::string& mergedPath, const SdRawDay& truth, const CalendarDay& date,
                      SdMergeScore& score, std::string& error);

} // namespace ZaDavud::Simulation
