// SdExtraData: attaches one UTC day's auxiliary data to that day's SD events: the
// weather of the six weather stations, the PMT quality and raining tables of the
// quality builder, and the two tank-life files.
//
// Use: build it from one trigger record of the day, call each loader once, then
// AddToEvent for every event of the day.  A loader not called leaves its data empty,
// which AddToEvent writes as missing (-999 weather, sound PMTs, stations not alive).
//
// Weather stations, in the index order of every per-station array here and of the
// event's weather block:
//   0 "wclf"  daily, blank-separated (no year column up to 30 January 2007)
//   1 "warv"  hourly pairs of lines up to 19 January 2007, then daily blank-separated
//   2 "wcd"   daily logger file (comma-separated, four header lines)
//   3 "wdv"   daily logger file
//   4 "wbrx"  daily, blank-separated
//   5 "wbls"  daily logger file
// Samples are kept from 11:45 of the day to 12:15 of the next day (GPS seconds).
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/StepSummary.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/T2Tank.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class IoSdEvent;
class SdT3;
class TFile;
class TTree;

namespace ProductIO {
class ProductSet;
} // namespace ProductIO

class SdExtraData {
public:
  static constexpr int kWeatherStations = 6;
  static constexpr int kMaxSamples = 300;

  // Takes the UTC date of the record's fUtcTime and prints it ("2010 5 3").
  explicit SdExtraData(SdT3& t3);
  // Closes the tank-life files.
  ~SdExtraData();
  SdExtraData(const SdExtraData&) = delete;
  SdExtraData& operator=(const SdExtraData&) = delete;

  // Opens the day's TankLife_ and TankLife120_ files and reads their records of
  // stations 0-1999 once, in entry order (entry i = station i).  A file that cannot be read,
  // or has no tree "T2TankEvent", is reported on standard error by name; its stations
  // then read as not alive.
  void LoadT2(bool production, bool centreStorage);
  // Reads the day's quality file; the number of bad-PMT entries held.
  int LoadBadPms(bool production, bool centreStorage);
  // Reads the day's raining file; the number of raining-PMT entries held.
  int LoadRainingPms(bool production, bool centreStorage);
  // Reads the six weather stations' files of the day and of the next day.
  // `production` is not used.
  void LoadWeather(bool production, bool centreStorage);
  // Writes the weather block, a quality record for every usable station and both
  // tank-alive flags of every station into `event`.  A tank-life record whose
  // fSize exceeds its period vectors is reported (file and station id, once) and
  // its station reads as not alive.
  void AddToEvent(IoSdEvent* event);

  // Inputs that exist but could not be read whole, each reported on standard
  // error by file (and line or entry): not a regular file, a read error, a quality
  // or raining file whose reading stopped on something unreadable, a damaged
  // tank-life file or entry.  The loaders go on as described above; a step that
  // writes products fails when this is not 0.  Missing files are not counted.
  long ReadFailures() const { return fReadFailures; }

  // The UTC day handled.
  int year = 0;
  int month = 0;
  int day = 0;

  // Bad PMTs, one entry per fault, in file order: kind "Full" or "Anode", station id,
  // PMT number 1-3.
  std::vector<std::string> badPmKind;
  std::vector<unsigned int> badPmStation;
  std::vector<unsigned int> badPmNumber;
  // Raining PMTs, one entry per PMT, in file order: station id, PMT number 1-3.
  std::vector<unsigned int> rainingStation;
  std::vector<unsigned int> rainingPmNumber;

  // The two tank-life trees and files (nullptr when not loaded or unreadable) and the
  // records their entries are read into (the stations' records are held in memory
  // once loaded; the trees stay open for entries past 1999 and those that did not
  // read).
  TTree* tankLifeTree = nullptr;
  TTree* tankLife120Tree = nullptr;
  TFile* tankLifeFile = nullptr;
  TFile* tankLife120File = nullptr;
  T2Tank tankLife120Record;
  T2Tank tankLifeRecord;

  // Weather samples per station: values 7, 1, 2 and the sample's GPS second; unused
  // slots 0.
  float sampleV7[kWeatherStations][kMaxSamples] = {};
  float sampleV1[kWeatherStations][kMaxSamples] = {};
  float sampleV2[kWeatherStations][kMaxSamples] = {};
  float sampleTime[kWeatherStations][kMaxSamples] = {};
  // Per station: means of the stored samples, and 1 when more than 150 were stored.
  float meanV7[kWeatherStations] = {};
  float meanV1[kWeatherStations] = {};
  float meanV2[kWeatherStations] = {};
  int weatherValid[kWeatherStations] = {};

private:
  // What is known of one loaded tank-life file: its path, the stations already
  // reported for it (an inconsistent record or an unreadable entry is named once),
  // and its entries 0-1999 read once when loaded (entry i = station i; `held[i]`
  // false for an entry that did not read, which is read from the tree again when
  // its station is asked for, and reported then).
  struct TankLifeSource {
    std::string path;
    std::vector<bool> reported;
    bool entryFailureReported = false;
    std::vector<T2Tank> records;
    std::vector<bool> held;
  };
  // Opens one tank-life file and binds its tree to `record`; false when unreadable.
  bool OpenTankLife(const std::string& path, TFile*& file, TTree*& tree, T2Tank*& address);
  // Reads the entries 0-1999 of an opened tree into `source` (through `record`,
  // the record its branch is bound to).
  static void HoldTankLife(TTree* tree, const T2Tank& record, TankLifeSource& source);
  // 1 when station `id` was alive at GPS second `second` by `tree`, else 0.
  int TankAlive(TTree* tree, T2Tank& record, TankLifeSource& source, unsigned int id,
                unsigned int second);
  // The same from the station's record: 0 for a record that is not consistent
  // (reported once per station).
  static int Alive(T2Tank& record, TankLifeSource& source, unsigned int id, unsigned int second);
  void CloseTankLife(TFile*& file, TTree*& tree);
  // Counts an input that exists but cannot be read, with its message.
  void ReadFailure(const std::string& message);
  // For an input that did not open: a read failure unless it is simply missing.
  void CheckUnopened(const char* what, const std::string& path);
  void FillWeather(IoSdEvent& event) const;
  void FillQuality(IoSdEvent& event) const;
  void FillTankLife(IoSdEvent& event);

  // Addresses the trees' branch is bound to (pointing at the two records).
  T2Tank* fTankLifeAddress = nullptr;
  T2Tank* fTankLife120Address = nullptr;
  TankLifeSource fTankLifeSource;
  TankLifeSource fTankLife120Source;
  long fReadFailures = 0;
};

namespace ZaDavud {

// The weather files as SdExtraData reads them (storage prefix applied): a station's
// file prefix ("wclf" ... "wbls", by index), its daily file and its hourly files of a
// calendar date, and the two layouts that depend on the date (given by the GPS
// second of its noon): hourly "warv" files, and "wclf" files without a year column.
const char* WeatherStationPrefix(int station);
std::string WeatherHourlyFilePath(int station, int year, int month, int day, int hour,
                                  bool centreStorage);
bool WeatherHourlyArvFiles(unsigned int fileNoon);
bool WeatherYearlessClfFiles(unsigned int fileNoon);

// What AddExtraDataToSdFile did; AttachExtraDataDay fills the step's part as well
// (the StepSummary: step "extra", counts, products, status).
struct ExtraDataSummary : ProductIO::StepSummary {
  int year = 0, month = 0, day = 0; // the day handled
  long events = 0;
  long stations = 0;        // stations walked (at most fNStations per event)
  long qualityRecords = 0;  // stations given a quality record (fError 0)
  long flaggedStations = 0; // of them, with a bad or raining PMT
  long alive = 0;           // stations alive by the TankLife_ file
  long alive120 = 0;        // and by the TankLife120_ file
  int badPms = 0;           // bad-PMT entries of the day
  int rainingPms = 0;       // raining-PMT entries of the day
  int validWeatherStations = 0;
  // Per written event with stations: the fraction of its stations alive by the
  // TankLife120_ file.
  std::vector<double> aliveFraction120;
  // AttachExtraDataDay refused the request before writing anything (summary.error
  // tells why).
  bool refused = false;
};

// The date of a daily merged SD file's name (DateUtils::ReadSdmNameDate on its file
// name); false when the name holds no supported day.
bool SdmFileDate(const std::string& path, int& year, int& month, int& day);

// Attaches the auxiliary data of a daily merged SD file's day to all its events:
// one SdExtraData is built from the first event (dated at the day's noon when that
// event falls after midnight, as the whole file belongs to one noon-to-noon day),
// each loader runs once, and every event is written with its data to the new SD
// file `outPath` (published only when complete).  False, with a message on standard
// error naming the file, when the input cannot be read or has no events, when its
// first event is not of the day in its name, or when the output cannot be written.
// Also false when `outPath` is the same file as one of the step's inputs, or when
// an input of the day exists but cannot be read whole (SdExtraData::ReadFailures).
bool AddExtraDataToSdFile(const std::string& sdmPath, const std::string& outPath, bool production,
                          bool centreStorage, ExtraDataSummary& summary);

// AddExtraDataToSdFile without the publishing: the new SD file is added to
// `products`, complete but unpublished, for a caller that publishes it together
// with its own products (ProductSet::Commit) once its status is known.  On failure
// nothing is left in `products` to publish (they are discarded).
bool WriteExtraDataSdFile(const std::string& sdmPath, const std::string& outPath, bool production,
                          bool centreStorage, ProductIO::ProductSet& products,
                          ExtraDataSummary& summary);

// What one extra run takes.
struct ExtraRequest {
  std::string sdmFile;          // the daily merged SD file (its name gives the day)
  std::string outFile;          // the new SD file (its directory is created)
  ZaDavud::StorageArea storage; // the production area (local tree), the computing-centre tree
  // With a plot path, `drawPlot` draws the plot into the temporary file it is given,
  // from the summary of the written events; the plot and the SD file are then
  // published together, only when both are complete.
  std::string plotPath;
  std::function<bool(const ExtraDataSummary&, const std::string& temporaryPath)> drawPlot;
};

// The extra step: refuses an output that is the input and makes the output's
// directory (a refusal sets `refused` and writes nothing), then
// WriteExtraDataSdFile, the plot, and the publication of both.  Fills `summary`
// (step "extra", the date of the day; counts "events written" and the others of
// ExtraDataSummary; products "extra SD" and "plot").  False, with summary.error set,
// on any failure; nothing is published then.
bool AttachExtraDataDay(const ExtraRequest& request, ExtraDataSummary& summary);

} // namespace ZaDavud
