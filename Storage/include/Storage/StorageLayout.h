// StorageLayout: the one place that names the storage path of every input and
// product of the chain, and the files of a production day's directory.
//
// Paths are built from the fixed storage roots (the local tree under /Raid/, the
// computing-centre tree under /sps/zelmar/) and the local FD root
// "$OBRIX_FILE_ROOT".  A layout holds a storage prefix that is prepended, once, to
// every absolute path it forms; with an empty prefix the paths are exactly the
// documented ones.  Relative paths and paths given by callers are never changed.
// The library's builders use the layout of the environment
// (ZADAVUD_STORAGE_PREFIX); the simulator is given its prefix explicitly.
#pragma once

#include "DateUtils/CalendarDay.h"

#include <string>
#include <vector>

namespace ZaDavud {

// The storage prefix in force ("" when ZADAVUD_STORAGE_PREFIX is unset or empty).
// A relative value is taken against the current directory.
std::string StoragePrefix();

// True when `prefix` is a URL ("<scheme>://..."), which names no local tree.
bool IsUrlPrefix(const std::string& prefix);

// Settles ZADAVUD_STORAGE_PREFIX for this process and every process it starts: a
// relative prefix is replaced by its absolute form, so that steps running inside
// a day directory still write into the tree the user named.  Called once at
// start, before any change of directory.  False, with `error`, for a URL prefix.
bool SettleStoragePrefix(std::string& error);

// The local FD storage root, the value of the variable "$OBRIX_FILE_ROOT" (the dollar
// sign is part of its name); "" when unset.
std::string ObrixFileRoot();

// The value of the variable "$OBRIX_WRITE_DATA" (dollar sign included), read by
// the SD output selectors; "" when unset.
std::string ObrixWriteData();

// Prepends the environment's storage prefix to an absolute layout path.
std::string ApplyStoragePrefix(const std::string& layoutPath);

// The storage flags: `production` selects the production area "data/Prod/" of the
// local tree instead of its test area; `centre` the computing-centre tree.
struct StorageArea {
  bool production = false;
  bool centre = false;
};

// Which of the two tank-life products.
enum class TankLifeVariant { Plain, Shortened120 };

class StorageLayout {
public:
  using Day = DateUtils::CalendarDay;

  // A layout under `prefix` ("" for the documented paths), with `fdRoot` as the
  // value of "$OBRIX_FILE_ROOT".
  explicit StorageLayout(std::string prefix = "", std::string fdRoot = "");
  // ZADAVUD_STORAGE_PREFIX and "$OBRIX_FILE_ROOT" as they are now.
  static StorageLayout FromEnvironment();

  const std::string& Prefix() const { return fPrefix; }
  const std::string& FdRoot() const { return fFdRoot; }
  // The same layout without a prefix: the paths as the layout names them.
  StorageLayout Unprefixed() const { return StorageLayout("", fFdRoot); }
  // `path` with the prefix in front when it is absolute; otherwise unchanged.
  std::string Apply(const std::string& path) const;

  // --- SD monitoring inputs
  // /Raid/monit/Sd/Y/MM/t2_Y_MM_DD_00h00.dat (centre: /sps/zelmar/Quiray/Raid//monit/Sd/...)
  std::string T2File(const Day& day, bool centre) const;
  // /Raid/monit/Sd/Y/MM/mc_Y_MM_DD_*.root (centre: /sps/zelmar/Quiray/Raid//monit/Sd/...)
  std::string MonitoringFilePattern(const Day& day, bool centre) const;
  // The monitoring file of `hour`: the pattern with "*" = HHh00.
  std::string MonitoringFile(const Day& day, int hour, bool centre) const;

  // --- raw detector files
  // /Raid/data/Sd/Raw/YYYY/MM
  std::string SdRawDirectory(const Day& day) const;
  // /Raid/data/Sd/Raw/YYYY/MM/sd_raw_<source>_YYYY_MM_DD.root
  std::string SdRawFile(const Day& day, char source) const;
  // /Raid/data/Md/Raw/YYYY/MM
  std::string MdRawDirectory(const Day& day) const;
  // /Raid/data/Md/Raw/YYYY/MM/md_raw_<source>_YYYY_MM_DD.root
  std::string MdRawFile(const Day& day, char source) const;
  // /Raid/data/Rd/Raw/YYYY/MM
  std::string RadioRawDirectory(const Day& day) const;
  // /Raid/data/Rd/Raw/YYYY/MM/rd_raw_YYYY_MM_DD.root
  std::string RadioRawFile(const Day& day) const;
  // /Raid/data/Rd/Raw/YYYY/MM/combined_YYYY_MM_DD.root (combined events beside the radio file)
  std::string RadioCombinedFile(const Day& day) const;
  // <directory>/ZIRPStationPos.txt: the radio station file the radio merge reads
  static std::string RadioStationFile(const std::string& directory);

  // --- eye-event files ("$OBRIX_FILE_ROOT" locally; centre raw root /sps/zelmar/Quiray/Raid/,
  // filtered root /sps/zelmar/Prod/).  Year right-aligned in four characters.
  // <root>/Raid/data/Fd/ (centre: /sps/zelmar/Quiray/Raid//data/Fd/)
  std::string FdRawSourceDirectory(bool centre) const;
  // <root>/Raid/data/Fd/<source>/eyepc/YYYY/MM/DD/data/ (centre: .../Raid//data/Fd/...)
  std::string FdRawDayDirectory(const Day& day, const std::string& source, bool centre) const;
  // <root>/Raid/data/nobackup/Fd/YYYY/MM/DD/ (centre: /sps/zelmar/Prod//nobackup/Fd/...)
  std::string FdFilteredDayDirectory(const Day& day, bool centre) const;

  // --- weather files
  // /Raid/monit/Weather/YYYY/MM/ (centre: /sps/zelmar/Quiray/Raid//monit/Weather/YYYY/MM/)
  std::string WeatherDirectory(const Day& day, bool centre) const;
  // <weather directory>/<station>_Y_MM_DD_00h00.dat
  std::string WeatherDailyFile(const Day& day, const std::string& station, bool centre) const;
  // <weather directory>/<station>_Y_MM_DD_HHh00.dat (early 2004: ..._HHh.dat)
  std::string WeatherHourlyFile(const Day& day, int hour, const std::string& station,
                                bool centre) const;
  // <directory>/<station>_Y_MM_DD_00h00.dat
  static std::string WeatherDailyFileIn(const std::string& directory, const std::string& station,
                                        const Day& day);
  // <directory>/<station>_Y_MM_DD_HHh00.dat; before 2004-02-02 21h: <station>_2004_MM_DD_HHh.dat
  static std::string WeatherHourlyFileIn(const std::string& directory, const std::string& station,
                                         const Day& day, int hour);

  // --- tank life (local: /Raid/<T>/v2r0/Log/YYYY/MM/ with T = data/Prod/ or
  // /Raid/backup/testprod/SD, giving doubled slashes; centre: /sps/zelmar/Prod//v2r0/Log/YYYY/MM/)
  // .../TankLife_Y_MM_DD.root (Shortened120: .../TankLife120_Y_MM_DD.root)
  std::string TankLifeFile(const Day& day, const StorageArea& area,
                           TankLifeVariant variant = TankLifeVariant::Plain) const;
  // .../TankLife120_Y_MM_DD.root
  std::string TankLife120File(const Day& day, const StorageArea& area) const;
  // /sps/zelmar/Quiray/Raid//v1r0/Log/YYYY/MM/TankLife_Y_MM_DD.root (mirror copy;
  // Shortened120: .../TankLife120_Y_MM_DD.root)
  std::string TankLifeMirrorFile(const Day& day,
                                 TankLifeVariant variant = TankLifeVariant::Plain) const;
  // /sps/zelmar/Quiray/Raid//v1r0/Log/YYYY/MM/TankLife120_Y_MM_DD.root (mirror copy)
  std::string TankLife120MirrorFile(const Day& day) const;

  // --- PMT quality
  // /Raid/<B>/v2r0/Log/YYYY/MM, B = data/Prod/ or backup/testprod/Prod/ (centre:
  // /sps/zelmar/Prod//v2r0/Log/YYYY/MM)
  std::string QualityDirectory(const Day& day, const StorageArea& area) const;
  // /sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/YYYY/MM (mirror copies)
  std::string QualityMirrorDirectory(const Day& day) const;
  // <quality directory>/qcn_YYYY_MM_DD.dat
  std::string QualityFile(const Day& day, const StorageArea& area) const;
  // <quality directory>/raining_YYYY_MM_DD.dat
  std::string RainingFile(const Day& day, const StorageArea& area) const;
  // <directory>/qcn_YYYY_MM_DD.dat
  static std::string QualityFileIn(const std::string& directory, const Day& day);
  // <directory>/raining_YYYY_MM_DD.dat
  static std::string RainingFileIn(const std::string& directory, const Day& day);

  // --- merged SD
  // Directory of the daily merged file: locally <B>/YYYY/MM, relative to the working
  // directory (B as for quality); centre /sps/zelmar/Prod//v2r0/Sdm/YYYY/MM
  std::string SdmDailyDirectory(const Day& day, const StorageArea& area) const;
  // Directory of the merged files written as the events come: /Raid/<B>/v2r0/Sdm/YYYY/MM
  // (centre: /sps/zelmar/Prod//v2r0/Sdm/YYYY/MM)
  std::string SdmDirectory(const Day& day, const StorageArea& area) const;
  // <daily directory>/sdm_YYYY_MM_DD_12h00.root
  std::string SdmFile(const Day& day, const StorageArea& area) const;
  // <directory>/sdm_YYYY_MM_DD_12h00.root
  static std::string SdmFileIn(const std::string& directory, const Day& day);

  // --- products of a production day, in its directory
  // <directory>/sdx_YYYY_MM_DD_12h00.root (SD events with extra data)
  static std::string ExtraSdFile(const std::string& directory, const Day& day);
  // <directory>/hybrid_YYYY_MM_DD.root (combined events)
  static std::string CombinedEventsFile(const std::string& directory, const Day& day);
  // <directory>/YYYY/MM/mdm_YYYY_MM_DD_12h00.root
  static std::string MergedMdFile(const std::string& directory, const Day& day);
  // <directory>/YYYY/MM/mdm_YYYY_MM_DD_12h00_mismatch.txt
  static std::string MdMismatchReport(const std::string& directory, const Day& day);
  // <directory>/YYYY/MM/rdm_YYYY_MM_DD_12h00.root
  static std::string MergedRadioFile(const std::string& directory, const Day& day);
  // <directory>/YYYY/MM/rdm_YYYY_MM_DD_12h00_<rdts|sdts|notmatched|matched>.txt, in that order
  static std::vector<std::string> RadioBookkeepingFiles(const std::string& directory,
                                                        const Day& day);

  // --- production days
  // /Raid/backup/testprod/Prod/v2r0/Days (production: /Raid/data/Prod/v2r0/Days;
  // centre: /sps/zelmar/Prod/v2r0/Days)
  std::string DaysRoot(const StorageArea& area) const;
  // <days root>/YYYY/MM/DD
  std::string DayDirectory(const Day& day, const StorageArea& area) const;
  // <day directory>/day.json
  std::string DaySummaryFile(const Day& day, const StorageArea& area) const;
  // <day directory>/day.lock
  std::string DayLockFile(const Day& day, const StorageArea& area) const;
  // <directory>/<step>.json
  static std::string StepSummaryFile(const std::string& directory, const std::string& step);
  // <directory>/<step>.log
  static std::string StepLogFile(const std::string& directory, const std::string& step);
  // <directory>/<step>.png (the plot a step of the day draws)
  static std::string StepPlotFile(const std::string& directory, const std::string& step);
  // <step>.score.json (the score of a step against the simulator's truth)
  static std::string StepScoreFileName(const std::string& step);
  // <directory>/report.html (the day page)
  static std::string DayPageFile(const std::string& directory);
  // YYYY/MM/DD/report.html: the day page relative to the days root
  static std::string DayPageLink(const Day& day);
  // report_<first>_<last>.html (dates YYYY-MM-DD): the campaign page in the days root
  static std::string CampaignPageName(const Day& first, const Day& last);

  // --- the simulator's ground truth
  // <root>/truth/YYYY_MM_DD
  static std::string TruthDirectory(const std::string& root, const Day& day);
  // <root>/truth/YYYY_MM_DD/stations.txt (station alive periods)
  static std::string StationTruthFile(const std::string& root, const Day& day);
  // <root>/truth/YYYY_MM_DD/showers.txt (air showers and laser shots)
  static std::string ShowerTruthFile(const std::string& root, const Day& day);

private:
  std::string fPrefix;
  std::string fFdRoot;
};

} // namespace ZaDavud
