#include "MdEvent/MdEvent.h"

#include "RecordFile/RecordTreeFile.h"

#include <utility>

ClassImp(md::Trigger);
ClassImp(md::EventValues);
ClassImp(md::Event);

namespace md {

Trigger::Trigger(unsigned int second, unsigned int microSecond, std::string label)
    : fSecond(second), fMicroSecond(microSecond), fLabel(std::move(label)) {}

namespace {

// MD event files: tree "MdEvents", branch "event" (split level 99, default basket
// size and compression); an unreadable entry is named and the others still read.
RecordFile::RecordTree EventTree() {
  RecordFile::RecordTree tree{kEventTreeName, "MD events",     kEventBranchName,
                              "MD file",      "MD event tree", "MD event branch"};
  tree.readPastBadEntries = true;
  return tree;
}

} // namespace

bool WriteEventFile(const std::string& path, const std::vector<Event>& events) {
  return RecordFile::WriteRecordTree(path, EventTree(), events);
}

bool ReadEventFile(const std::string& path, std::vector<Event>& events) {
  return RecordFile::ReadRecordTree(path, EventTree(), events);
}

} // namespace md
