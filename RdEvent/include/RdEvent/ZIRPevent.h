// The radio array's event classes: ZIRPevent, one radio event with its time,
// trigger flags and stations; zirprootiostation::Station, one station's record;
// zirprootioadc::ADC, one channel's trace; RadioFileIO, the reader class stored in
// radio files.
//
// Radio file layout (ROOT): TTree "ZIRPIOTree" with one branch "ZIRPIO" of
// RadioFileIO objects, entry k holding the k-th radio event in file order.
//
// The split layout is shaped for uproot (5.7.7), which assembles a group of
// sub-branches only from the branches read since the last group it assembled: it
// cannot read a group holding a nested group after other branches, or two nested
// groups.  So "ZIRPIO" holds the single group "fEvent" (RadioFileIO is no TObject),
// and "fEvent" holds the single group of its TObject part, first, beside the event's
// values; the stations are one branch "fEvent.fStations" (not split), as they are
// "fRd.fStations" in combined events.  Files of version 1 (a TObject part in
// RadioFileIO, the stations split into "fStations.fId" and "fStations.fADCs") read
// as they are: ROOT maps the members by name.
#pragma once

#include <TObject.h>

#include <string>
#include <utility>
#include <vector>

namespace zirprootioadc {

// One ADC channel of a radio station: its number and its samples.
class ADC {
public:
  ADC() = default;
  ADC(int channel, std::vector<short> samples) : fChannel(channel), fSamples(std::move(samples)) {}
  virtual ~ADC() = default;
  int GetChannel() const { return fChannel; }
  const std::vector<short>& GetSamples() const { return fSamples; }
  bool operator==(const ADC& other) const {
    return fChannel == other.fChannel && fSamples == other.fSamples;
  }
  bool operator!=(const ADC& other) const { return !(*this == other); }

private:
  int fChannel = 0;
  std::vector<short> fSamples;

  ClassDef(ADC, 1)
};

} // namespace zirprootioadc

namespace zirprootiostation {

// One radio station taking part in an event, with its ADC channels.
class Station {
public:
  Station() = default;
  explicit Station(int id) : fId(id) {}
  virtual ~Station() = default;
  int GetId() const { return fId; }
  const std::vector<zirprootioadc::ADC>& GetADCs() const { return fADCs; }
  void AddADC(const zirprootioadc::ADC& adc) { fADCs.push_back(adc); }
  bool operator==(const Station& other) const { return fId == other.fId && fADCs == other.fADCs; }
  bool operator!=(const Station& other) const { return !(*this == other); }

private:
  int fId = 0;
  std::vector<zirprootioadc::ADC> fADCs;

  ClassDef(Station, 1)
};

} // namespace zirprootiostation

// One radio event.  Copies are deep: a copy owns all of the event's value.
class ZIRPevent : public TObject {
public:
  ZIRPevent() = default;
  ~ZIRPevent() override = default;
  ZIRPevent(const ZIRPevent&) = default;
  ZIRPevent& operator=(const ZIRPevent&) = default;

  UInt_t getZirpEventSeconds() const { return fSeconds; }
  Int_t getZirpEventNanoSeconds() const { return fNanoSeconds; }
  Int_t getZirpEventEventId() const { return fEventId; }
  Int_t getZirpEventEventType() const { return fEventType; }
  Int_t getZirpEventLsCount() const { return fLsCount; }
  Short_t getZirpEventStatus() const { return fStatus; }
  // Station i (0-based); null when there is no such station.
  zirprootiostation::Station* getZirpEventStation(int i);
  const std::vector<Int_t>& getZirpEventWords() const { return fWords; }

  UInt_t getZirpEventTriggerIsSelf() const { return fIsSelf; }
  UInt_t getZirpEventTriggerIsScintillator() const { return fIsScintillator; }
  UInt_t getZirpEventTriggerIsCalibration() const { return fIsCalibration; }
  UInt_t getZirpEventTriggerIsSD() const { return fIsSD; }
  UInt_t getZirpEventTriggerIsPeriodic() const { return fIsPeriodic; }
  UInt_t getZirpEventTriggerIsGUI() const { return fIsGUI; }
  UInt_t getZirpEventTriggerIsFD() const { return fIsFD; }
  UInt_t getZirpEventTriggerIsVORN() const { return fIsVORN; }
  UInt_t getZirpEventTriggerIsZIRPlet() const { return fIsZIRPlet; }
  UInt_t getZirpEventTriggerIsAirplane() const { return fIsAirplane; }
  UInt_t getZirpEventTriggerIsPassThrough() const { return fIsPassThrough; }

  void setZirpEventEventType(int type) { fEventType = type; }
  void setZirpEventLsCount(int count) { fLsCount = count; }
  void setZirpEventStatus(short status) { fStatus = status; }
  void setZirpEventStationRadioMerging(zirprootiostation::Station station);

  void setZirpEventTriggerIsSelf(unsigned flag) { fIsSelf = flag; }
  void setZirpEventTriggerIsScintillator(unsigned flag) { fIsScintillator = flag; }
  void setZirpEventTriggerIsCalibration(unsigned flag) { fIsCalibration = flag; }
  void setZirpEventTriggerIsSD(unsigned flag) { fIsSD = flag; }
  void setZirpEventTriggerIsGUI(unsigned flag) { fIsGUI = flag; }
  void setZirpEventTriggerIsFD(unsigned flag) { fIsFD = flag; }
  void setZirpEventTriggerIsVORN(unsigned flag) { fIsVORN = flag; }
  void setZirpEventTriggerIsPeriodic(unsigned flag) { fIsPeriodic = flag; }
  void setZirpEventTriggerIsZIRPlet(unsigned flag) { fIsZIRPlet = flag; }
  void setZirpEventTriggerIsAirplane(unsigned flag) { fIsAirplane = flag; }
  void setZirpEventTriggerIsPassThrough(unsigned flag) { fIsPassThrough = flag; }
  void setZirpEventTriggerIsZevb(unsigned flag) { fIsZevb = flag; }

  // Filled by the acquisition when it writes an event.
  void setZirpEventSeconds(UInt_t seconds) { fSeconds = seconds; }
  void setZirpEventNanoSeconds(Int_t nanoSeconds) { fNanoSeconds = nanoSeconds; }
  void setZirpEventEventId(Int_t id) { fEventId = id; }
  void setZirpEventWords(std::vector<Int_t> words) { fWords = std::move(words); }

  // Equal when every persistent member is equal (the TObject part, which holds no
  // event data, is not compared).
  bool operator==(const ZIRPevent& other) const {
    return fSeconds == other.fSeconds && fNanoSeconds == other.fNanoSeconds &&
           fEventId == other.fEventId && fEventType == other.fEventType &&
           fLsCount == other.fLsCount && fRunNumber == other.fRunNumber &&
           fDaqVersion == other.fDaqVersion && fTimeQuality == other.fTimeQuality &&
           fTriggerWord == other.fTriggerWord && fReserved == other.fReserved &&
           fIsSelf == other.fIsSelf && fIsScintillator == other.fIsScintillator &&
           fIsCalibration == other.fIsCalibration && fIsSD == other.fIsSD &&
           fIsPeriodic == other.fIsPeriodic && fIsGUI == other.fIsGUI && fIsFD == other.fIsFD &&
           fIsVORN == other.fIsVORN && fIsZIRPlet == other.fIsZIRPlet &&
           fIsAirplane == other.fIsAirplane && fIsPassThrough == other.fIsPassThrough &&
           fIsZevb == other.fIsZevb && fStatus == other.fStatus && fWords == other.fWords &&
           fStations == other.fStations;
  }
  bool operator!=(const ZIRPevent& other) const { return !(*this == other); }

private:
  // Twenty-two 32-bit fields, one 16-bit field, a list of words and the stations.
  UInt_t fSeconds = 0;
  Int_t fNanoSeconds = 0;
  Int_t fEventId = 0;
  Int_t fEventType = 0;
  Int_t fLsCount = 0;
  Int_t fRunNumber = 0;
  Int_t fDaqVersion = 0;
  Int_t fTimeQuality = 0;
  Int_t fTriggerWord = 0;
  Int_t fReserved = 0;
  UInt_t fIsSelf = 0;
  UInt_t fIsScintillator = 0;
  UInt_t fIsCalibration = 0;
  UInt_t fIsSD = 0;
  UInt_t fIsPeriodic = 0;
  UInt_t fIsGUI = 0;
  UInt_t fIsFD = 0;
  UInt_t fIsVORN = 0;
  UInt_t fIsZIRPlet = 0;
  UInt_t fIsAirplane = 0;
  UInt_t fIsPassThrough = 0;
  UInt_t fIsZevb = 0;
  Short_t fStatus = 0;
  std::vector<Int_t> fWords;
  // Not split: a split collection would be a second group beside the TObject part.
  std::vector<zirprootiostation::Station> fStations; //||

  ClassDefOverride(ZIRPevent, 2)
};

// The object stored per entry of a radio file; holds the entry's event.  No TObject:
// its part would be a second group in the branch beside the event.
class RadioFileIO {
public:
  // Name of the tree and branch of radio files.
  static constexpr const char* kTreeName = "ZIRPIOTree";
  static constexpr const char* kBranchName = "ZIRPIO";

  RadioFileIO() = default;
  explicit RadioFileIO(const ZIRPevent& event) : fEvent(event) {}
  virtual ~RadioFileIO() = default;

  // The event of the entry read last; owned by the reader, valid until the next read.
  ZIRPevent* getZirpRadioFileEvent() { return &fEvent; }

  // Writes the events as a radio file, published whole (RecordFile::WriteRecordTree);
  // false, with a message naming the file on standard error and a file that was
  // there before left as it was, when it cannot be written.
  static bool WriteRadioFile(const std::string& path, const std::vector<ZIRPevent>& events);
  // Appends every event of a radio file in entry order; false, with a message naming
  // the file (and entry) on standard error and nothing appended, for a missing,
  // damaged or treeless file or an entry that cannot be read.
  static bool ReadRadioFile(const std::string& path, std::vector<ZIRPevent>& events);

private:
  ZIRPevent fEvent;

  ClassDef(RadioFileIO, 2)
};
