// The muon detector's event classes: md::Trigger, the time stamp and label of an
// MD trigger, and md::Event, one MD event with its counters, modules and entries.
// Persistent through ROOT: an MD file holds a TTree "MdEvents" with one branch
// "event" of md::Event objects, one per entry.
#pragma once

#include <TObject.h>

#include <cstdint>
#include <string>
#include <vector>

namespace md {

// A trigger of the muon detector: its GPS second, microsecond and text label.
class Trigger {
public:
  Trigger() = default;
  Trigger(unsigned int second, unsigned int microSecond, std::string label);
  virtual ~Trigger() = default;
  Trigger(const Trigger&) = default;
  Trigger& operator=(const Trigger&) = default;

  virtual unsigned int GetSecond() const { return fSecond; }
  virtual unsigned int GetMicroSecond() const { return fMicroSecond; }
  virtual const std::string& GetLabel() const { return fLabel; }
  virtual void SetSecond(unsigned int second) { fSecond = second; }
  virtual void SetMicroSecond(unsigned int microSecond) { fMicroSecond = microSecond; }
  virtual void SetLabel(const std::string& label) { fLabel = label; }

  // Equal when second, microsecond and label are equal.
  bool operator==(const Trigger& other) const {
    return fSecond == other.fSecond && fMicroSecond == other.fMicroSecond && fLabel == other.fLabel;
  }
  bool operator!=(const Trigger& other) const { return !(*this == other); }

private:
  unsigned int fSecond = 0;
  unsigned int fMicroSecond = 0;
  std::string fLabel;

  ClassDef(Trigger, 1)
};

// One channel of a module: its identifier and a 64-bit hit pattern.
struct Entry {
  unsigned int fId = 0;
  ULong64_t fPattern = 0;
};

inline bool operator==(const Entry& a, const Entry& b) {
  return a.fId == b.fId && a.fPattern == b.fPattern;
}
inline bool operator!=(const Entry& a, const Entry& b) {
  return !(a == b);
}

// One module of a counter, with its entries in order.
struct Module {
  unsigned int fId = 0;
  std::vector<Entry> fEntries;
};

inline bool operator==(const Module& a, const Module& b) {
  return a.fId == b.fId && a.fEntries == b.fEntries;
}
inline bool operator!=(const Module& a, const Module& b) {
  return !(a == b);
}

// One counter of the muon detector, with its modules in order.
struct Counter {
  unsigned int fId = 0;
  std::vector<Module> fModules;
};

inline bool operator==(const Counter& a, const Counter& b) {
  return a.fId == b.fId && a.fModules == b.fModules;
}
inline bool operator!=(const Counter& a, const Counter& b) {
  return !(a == b);
}

// The persistent values of an MD event (see Event).
//
// They are a base class of Event rather than its own members because of how ROOT
// splits an event branch: each member of the branch's class gets a branch of its
// own, so the trigger and the counters would be two groups ("fTrigger",
// "fCounters") beside the other values, and uproot (5.7.7) cannot read a group that
// holds two nested groups or one after other branches.  A base class's members
// (and its member objects') are unrolled into one level instead: the branch holds
// the single group "md::EventValues", whose only nested group, the counters
// ("fCounters.fId", "fCounters.fModules"), comes first, then "fTrigger.fSecond",
// "fTrigger.fMicroSecond", "fTrigger.fLabel" and the other values.
class EventValues {
public:
  EventValues() = default;
  virtual ~EventValues() = default;

protected:
  std::vector<Counter> fCounters;
  Trigger fTrigger;
  unsigned int fCycle = 0;
  unsigned int fId = 0;
  std::string fLabel;
  Long64_t fUtcTime = 0;

  ClassDef(EventValues, 1)
};

// One MD event: its trigger, acquisition cycle, identifier, label, UTC time and
// the counters that took part.  Version 1 held the values as its own members;
// files of that layout read as they are (ROOT maps the members by name).
class Event : public EventValues {
public:
  Event() = default;
  ~Event() override = default;

  Trigger& GetTrigger() { return fTrigger; }
  const Trigger& GetTrigger() const { return fTrigger; }
  unsigned int GetCycle() const { return fCycle; }
  unsigned int GetId() const { return fId; }
  const std::string& GetLabel() const { return fLabel; }
  Long64_t GetUtcTime() const { return fUtcTime; }
  const std::vector<Counter>& GetCounters() const { return fCounters; }
  std::vector<Counter>& GetCounters() { return fCounters; }

  void SetCycle(unsigned int cycle) { fCycle = cycle; }
  void SetId(unsigned int id) { fId = id; }
  void SetLabel(const std::string& label) { fLabel = label; }
  void SetUtcTime(Long64_t utcTime) { fUtcTime = utcTime; }

  // Equal when every persistent member is equal.
  bool operator==(const Event& other) const {
    return fTrigger == other.fTrigger && fCycle == other.fCycle && fId == other.fId &&
           fLabel == other.fLabel && fUtcTime == other.fUtcTime && fCounters == other.fCounters;
  }
  bool operator!=(const Event& other) const { return !(*this == other); }

  ClassDefOverride(Event, 2)
};

// Name of the tree and branch of MD event files.
inline constexpr const char* kEventTreeName = "MdEvents";
inline constexpr const char* kEventBranchName = "event";

// Writes the events as an MD file, published whole (RecordFile::WriteRecordTree):
// false, with a message naming the file on standard error and a file that was
// there before left as it was, when it cannot be written.
bool WriteEventFile(const std::string& path, const std::vector<Event>& events);

// Reads every event of an MD file in entry order; false, with a message naming the
// file on standard error, for a missing or damaged file, one without the tree, or
// a path that is not a regular file.  An entry that cannot be read is named (file
// and entry) and left out, the others are still read, and the result is false.
bool ReadEventFile(const std::string& path, std::vector<Event>& events);

} // namespace md
