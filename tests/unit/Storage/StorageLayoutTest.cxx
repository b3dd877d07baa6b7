// The storage layout: every path of one day, in each storage area, with and without
// a prefix; the library's path builders give the layout's paths.
#include "Storage/StorageLayout.h"

#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdExtraData.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using ZaDavud::StorageArea;
using ZaDavud::StorageLayout;

// The day written out in the expected strings below. Its one-digit month and day make the zero
// padding visible: 6 and 2 must appear as "06" and "02".
const DateUtils::CalendarDay kDay{2004, 6, 2};
// The two flags are given by position, production first and centre second; with neither set, the
// paths are those of the local test area.
const StorageArea kLocal{false, false};
const StorageArea kProduction{true, false};
const StorageArea kCentre{false, true};

// One line of the table: a label for failure messages, a call that asks the layout for a path, and
// the literal answer expected in each of the three areas.
struct LayoutRow {
  const char* name;
  // The layout is an argument and not captured, so one row can be run against a layout with a
  // prefix and one without. The area is passed in as well; calls whose path does not depend on it
  // leave it unused.
  std::function<std::string(const StorageLayout&, const StorageArea&)> path;
  // The documented path (no prefix) in the local test area, with --production and
  // with --centre.
  const char* local;
  const char* production;
  const char* centre;
};

// Paths that do not depend on the area repeat the local one.
const std::vector<LayoutRow>& Rows() {
  using L = const StorageLayout&;
  using A = const StorageArea&;
  // Built on the first call and shared afterwards. The answers are typed out as literals, not
  // assembled from parts, so that a change in the layout shows up here. They are compared as text:
  // a double slash such as the one in "/Raid/data/Prod//v2r0" names the same directory as a single
  // one but is part of the expected string and must not be tidied. Rows that take an output
  // directory get it through Apply("/out"), which puts the prefix in front, and then hand it to a
  // static builder.
  static const std::vector<LayoutRow> rows = {
      {"T2 file", [](L l, A a) { return l.T2File(kDay, a.centre); },
       "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat",
       "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat",
       "/sps/zelmar/Quiray/Raid//monit/Sd/2004/06/t2_2004_06_02_00h00.dat"},
      {"monitoring files", [](L l, A a) { return l.MonitoringFilePattern(kDay, a.centre); },
       "/Raid/monit/Sd/2004/06/mc_2004_06_02_*.root", "/Raid/monit/Sd/2004/06/mc_2004_06_02_*.root",
       "/sps/zelmar/Quiray/Raid//monit/Sd/2004/06/mc_2004_06_02_*.root"},
      {"monitoring file 18h", [](L l, A a) { return l.MonitoringFile(kDay, 18, a.centre); },
       "/Raid/monit/Sd/2004/06/mc_2004_06_02_18h00.root",
       "/Raid/monit/Sd/2004/06/mc_2004_06_02_18h00.root",
       "/sps/zelmar/Quiray/Raid//monit/Sd/2004/06/mc_2004_06_02_18h00.root"},
      {"raw SD directory", [](L l, A) { return l.SdRawDirectory(kDay); },
       "/Raid/data/Sd/Raw/2004/06", "/Raid/data/Sd/Raw/2004/06", "/Raid/data/Sd/Raw/2004/06"},
      {"raw SD file", [](L l, A) { return l.SdRawFile(kDay, 'B'); },
       "/Raid/data/Sd/Raw/2004/06/sd_raw_B_2004_06_02.root",
       "/Raid/data/Sd/Raw/2004/06/sd_raw_B_2004_06_02.root",
       "/Raid/data/Sd/Raw/2004/06/sd_raw_B_2004_06_02.root"},
      {"raw MD directory", [](L l, A) { return l.MdRawDirectory(kDay); },
       "/Raid/data/Md/Raw/2004/06", "/Raid/data/Md/Raw/2004/06", "/Raid/data/Md/Raw/2004/06"},
      {"raw MD file", [](L l, A) { return l.MdRawFile(kDay, '2'); },
       "/Raid/data/Md/Raw/2004/06/md_raw_2_2004_06_02.root",
       "/Raid/data/Md/Raw/2004/06/md_raw_2_2004_06_02.root",
       "/Raid/data/Md/Raw/2004/06/md_raw_2_2004_06_02.root"},
      {"radio file", [](L l, A) { return l.RadioRawFile(kDay); },
       "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root",
       "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root",
       "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root"},
      {"combined file beside the radio file", [](L l, A) { return l.RadioCombinedFile(kDay); },
       "/Raid/data/Rd/Raw/2004/06/combined_2004_06_02.root",
       "/Raid/data/Rd/Raw/2004/06/combined_2004_06_02.root",
       "/Raid/data/Rd/Raw/2004/06/combined_2004_06_02.root"},
      {"radio station file",
       [](L l, A) { return StorageLayout::RadioStationFile(l.Apply("/out")); },
       "/out/ZIRPStationPos.txt", "/out/ZIRPStationPos.txt", "/out/ZIRPStationPos.txt"},
      {"eye-event raw sources", [](L l, A a) { return l.FdRawSourceDirectory(a.centre); },
       "/Raid/data/Fd/", "/Raid/data/Fd/", "/sps/zelmar/Quiray/Raid//data/Fd/"},
      {"eye-event raw day",
       [](L l, A a) { return l.FdRawDayDirectory(kDay, "FD-Arvel", a.centre); },
       "/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/",
       "/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/",
       "/sps/zelmar/Quiray/Raid//data/Fd/FD-Arvel/eyepc/2004/06/02/data/"},
      {"eye-event filtered day", [](L l, A a) { return l.FdFilteredDayDirectory(kDay, a.centre); },
       "/Raid/data/nobackup/Fd/2004/06/02/", "/Raid/data/nobackup/Fd/2004/06/02/",
       "/sps/zelmar/Prod//nobackup/Fd/2004/06/02/"},
      {"weather directory", [](L l, A a) { return l.WeatherDirectory(kDay, a.centre); },
       "/Raid/monit/Weather/2004/06/", "/Raid/monit/Weather/2004/06/",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/06/"},
      {"weather daily file", [](L l, A a) { return l.WeatherDailyFile(kDay, "wclf", a.centre); },
       "/Raid/monit/Weather/2004/06//wclf_2004_06_02_00h00.dat",
       "/Raid/monit/Weather/2004/06//wclf_2004_06_02_00h00.dat",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/06//wclf_2004_06_02_00h00.dat"},
      {"weather hourly file",
       [](L l, A a) { return l.WeatherHourlyFile(kDay, 7, "warv", a.centre); },
       "/Raid/monit/Weather/2004/06//warv_2004_06_02_07h00.dat",
       "/Raid/monit/Weather/2004/06//warv_2004_06_02_07h00.dat",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/06//warv_2004_06_02_07h00.dat"},
      {"weather hourly file, early 2004",
       [](L l, A a) {
         // Hour 20 of 2 February 2004 is still expected under the short name, "_20h.dat", without
         // minutes. Together with the next row it pins the change of naming to the hour.
         return l.WeatherHourlyFile({2004, 2, 2}, 20, "warv", a.centre);
       },
       "/Raid/monit/Weather/2004/02//warv_2004_02_02_20h.dat",
       "/Raid/monit/Weather/2004/02//warv_2004_02_02_20h.dat",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/02//warv_2004_02_02_20h.dat"},
      {"weather hourly file, after the early names",
       [](L l, A a) {
         // One hour later on the same day the name has its minutes, "_21h00.dat". The date alone
         // therefore cannot select the form; the hour has to be compared too.
         return l.WeatherHourlyFile({2004, 2, 2}, 21, "warv", a.centre);
       },
       "/Raid/monit/Weather/2004/02//warv_2004_02_02_21h00.dat",
       "/Raid/monit/Weather/2004/02//warv_2004_02_02_21h00.dat",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/02//warv_2004_02_02_21h00.dat"},
      {"tank life", [](L l, A a) { return l.TankLifeFile(kDay, a); },
       "/Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/TankLife_2004_06_02.root",
       "/Raid/data/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root",
       "/sps/zelmar/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root"},
      {"tank life 120", [](L l, A a) { return l.TankLife120File(kDay, a); },
       "/Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/TankLife120_2004_06_02.root",
       "/Raid/data/Prod//v2r0/Log/2004/06/TankLife120_2004_06_02.root",
       "/sps/zelmar/Prod//v2r0/Log/2004/06/TankLife120_2004_06_02.root"},
      {"tank life mirror", [](L l, A) { return l.TankLifeMirrorFile(kDay); },
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife_2004_06_02.root",
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife_2004_06_02.root",
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife_2004_06_02.root"},
      {"tank life 120 mirror", [](L l, A) { return l.TankLife120MirrorFile(kDay); },
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife120_2004_06_02.root",
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife120_2004_06_02.root",
       "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife120_2004_06_02.root"},
      {"quality directory", [](L l, A a) { return l.QualityDirectory(kDay, a); },
       "/Raid/backup/testprod/Prod//v2r0/Log/2004/06", "/Raid/data/Prod//v2r0/Log/2004/06",
       "/sps/zelmar/Prod//v2r0/Log/2004/06"},
      {"quality mirror directory", [](L l, A) { return l.QualityMirrorDirectory(kDay); },
       "/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06",
       "/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06",
       "/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06"},
      {"quality", [](L l, A a) { return l.QualityFile(kDay, a); },
       "/Raid/backup/testprod/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat",
       "/Raid/data/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat",
       "/sps/zelmar/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat"},
      {"raining", [](L l, A a) { return l.RainingFile(kDay, a); },
       "/Raid/backup/testprod/Prod//v2r0/Log/2004/06/raining_2004_06_02.dat",
       "/Raid/data/Prod//v2r0/Log/2004/06/raining_2004_06_02.dat",
       "/sps/zelmar/Prod//v2r0/Log/2004/06/raining_2004_06_02.dat"},
      {"sdm directory", [](L l, A a) { return l.SdmDirectory(kDay, a); },
       "/Raid/backup/testprod/Prod//v2r0/Sdm/2004/06", "/Raid/data/Prod//v2r0/Sdm/2004/06",
       "/sps/zelmar/Prod//v2r0/Sdm/2004/06"},
      {"sdm daily directory (local: relative)",
       [](L l, A a) { return l.SdmDailyDirectory(kDay, a); }, "backup/testprod/Prod//2004/06",
       "data/Prod//2004/06", "/sps/zelmar/Prod//v2r0/Sdm/2004/06"},
      {"sdm file", [](L l, A a) { return l.SdmFile(kDay, a); },
       "backup/testprod/Prod//2004/06/sdm_2004_06_02_12h00.root",
       "data/Prod//2004/06/sdm_2004_06_02_12h00.root",
       "/sps/zelmar/Prod//v2r0/Sdm/2004/06/sdm_2004_06_02_12h00.root"},
      {"sdm file as the events come",
       [](L l, A a) { return StorageLayout::SdmFileIn(l.SdmDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod//v2r0/Sdm/2004/06/sdm_2004_06_02_12h00.root",
       "/Raid/data/Prod//v2r0/Sdm/2004/06/sdm_2004_06_02_12h00.root",
       "/sps/zelmar/Prod//v2r0/Sdm/2004/06/sdm_2004_06_02_12h00.root"},
      {"weather daily file of the first station",
       [](L l, A a) {
         // Takes the station name from its index instead of a literal. Index 0 has to give "wclf",
         // so the expected paths equal those of the "weather daily file" row.
         return l.WeatherDailyFile(kDay, ZaDavud::WeatherStationPrefix(0), a.centre);
       },
       "/Raid/monit/Weather/2004/06//wclf_2004_06_02_00h00.dat",
       "/Raid/monit/Weather/2004/06//wclf_2004_06_02_00h00.dat",
       "/sps/zelmar/Quiray/Raid//monit/Weather/2004/06//wclf_2004_06_02_00h00.dat"},
      {"days root", [](L l, A a) { return l.DaysRoot(a); }, "/Raid/backup/testprod/Prod/v2r0/Days",
       "/Raid/data/Prod/v2r0/Days", "/sps/zelmar/Prod/v2r0/Days"},
      {"day directory", [](L l, A a) { return l.DayDirectory(kDay, a); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02", "/Raid/data/Prod/v2r0/Days/2004/06/02",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02"},
      {"day summary", [](L l, A a) { return l.DaySummaryFile(kDay, a); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/day.json",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/day.json",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/day.json"},
      {"day lock", [](L l, A a) { return l.DayLockFile(kDay, a); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/day.lock",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/day.lock",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/day.lock"},
      {"step summary",
       [](L l, A a) { return StorageLayout::StepSummaryFile(l.DayDirectory(kDay, a), "quality"); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/quality.json",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/quality.json",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/quality.json"},
      {"step log",
       [](L l, A a) { return StorageLayout::StepLogFile(l.DayDirectory(kDay, a), "md-merge"); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/md-merge.log",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/md-merge.log",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/md-merge.log"},
      {"sdx", [](L l, A a) { return StorageLayout::ExtraSdFile(l.DayDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/sdx_2004_06_02_12h00.root",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/sdx_2004_06_02_12h00.root",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/sdx_2004_06_02_12h00.root"},
      {"combined events",
       [](L l, A a) { return StorageLayout::CombinedEventsFile(l.DayDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/hybrid_2004_06_02.root",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/hybrid_2004_06_02.root",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/hybrid_2004_06_02.root"},
      {"mdm", [](L l, A a) { return StorageLayout::MergedMdFile(l.DayDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00.root",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00.root",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00.root"},
      {"mdm report",
       [](L l, A a) { return StorageLayout::MdMismatchReport(l.DayDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00_mismatch.txt",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00_mismatch.txt",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/2004/06/mdm_2004_06_02_12h00_mismatch.txt"},
      {"rdm",
       [](L l, A a) { return StorageLayout::MergedRadioFile(l.DayDirectory(kDay, a), kDay); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/2004/06/rdm_2004_06_02_12h00.root",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/2004/06/rdm_2004_06_02_12h00.root",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/2004/06/rdm_2004_06_02_12h00.root"},
      {"rdm bookkeeping",
       [](L l, A a) {
         // The builder returns several files while a row holds one string, so the names are
         // joined, each followed by a space. This also fixes their order: rdts, sdts, notmatched,
         // matched. The trailing space in the expected strings comes from the last one.
         std::string joined;
         for (const std::string& path :
              StorageLayout::RadioBookkeepingFiles(l.DayDirectory(kDay, a), kDay)) {
           // Keeps what follows the last slash. Full paths would not work here, because Under()
           // puts the prefix at the front of the whole string once, and the second and later paths
           // would then lack it in the expectation.
           joined += path.substr(path.rfind('/') + 1) + " ";
         }
         // The directory goes first so that the string starts with a slash and the prefix test
         // treats it like any other absolute path.
         return l.DayDirectory(kDay, a) + " " + joined;
       },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02 rdm_2004_06_02_12h00_rdts.txt "
       "rdm_2004_06_02_12h00_sdts.txt rdm_2004_06_02_12h00_notmatched.txt "
       "rdm_2004_06_02_12h00_matched.txt ",
       "/Raid/data/Prod/v2r0/Days/2004/06/02 rdm_2004_06_02_12h00_rdts.txt "
       "rdm_2004_06_02_12h00_sdts.txt rdm_2004_06_02_12h00_notmatched.txt "
       "rdm_2004_06_02_12h00_matched.txt ",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02 rdm_2004_06_02_12h00_rdts.txt "
       "rdm_2004_06_02_12h00_sdts.txt rdm_2004_06_02_12h00_notmatched.txt "
       "rdm_2004_06_02_12h00_matched.txt "},
      {"step plot",
       [](L l, A a) { return StorageLayout::StepPlotFile(l.DayDirectory(kDay, a), "sd-merge"); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/sd-merge.png",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/sd-merge.png",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/sd-merge.png"},
      {"day page", [](L l, A a) { return StorageLayout::DayPageFile(l.DayDirectory(kDay, a)); },
       "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/report.html",
       "/Raid/data/Prod/v2r0/Days/2004/06/02/report.html",
       "/sps/zelmar/Prod/v2r0/Days/2004/06/02/report.html"},
      {"step score (a name)", [](L, A) { return StorageLayout::StepScoreFileName("hybrid"); },
       "hybrid.score.json", "hybrid.score.json", "hybrid.score.json"},
      {"day page from the days root", [](L, A) { return StorageLayout::DayPageLink(kDay); },
       "2004/06/02/report.html", "2004/06/02/report.html", "2004/06/02/report.html"},
      {"campaign page (a name)",
       [](L, A) {
         // The range runs from 30 May to 2 June, across a month boundary. The dates in this name
         // are joined with hyphens, unlike the underscores of the data files, and the result is a
         // bare name, so it is the same with and without a prefix.
         return StorageLayout::CampaignPageName({2004, 5, 30}, kDay);
       },
       "report_2004-05-30_2004-06-02.html", "report_2004-05-30_2004-06-02.html",
       "report_2004-05-30_2004-06-02.html"},
      {"ground truth", [](L l, A) { return StorageLayout::TruthDirectory(l.Apply("/out"), kDay); },
       "/out/truth/2004_06_02", "/out/truth/2004_06_02", "/out/truth/2004_06_02"},
      {"station truth",
       [](L l, A) { return StorageLayout::StationTruthFile(l.Apply("/out"), kDay); },
       "/out/truth/2004_06_02/stations.txt", "/out/truth/2004_06_02/stations.txt",
       "/out/truth/2004_06_02/stations.txt"},
      {"shower truth", [](L l, A) { return StorageLayout::ShowerTruthFile(l.Apply("/out"), kDay); },
       "/out/truth/2004_06_02/showers.txt", "/out/truth/2004_06_02/showers.txt",
       "/out/truth/2004_06_02/showers.txt"},
  };
  // The reference stays valid for the rest of the run because the vector is static; the table is
  // read and not changed.
  return rows;
}

// The documented path as it lies under `prefix`: absolute paths go below it.
std::string Under(const std::string& prefix, const std::string& path) {
  // With the prefix "/tmp/zadavud-layout", "/Raid/data/Fd/" becomes
  // "/tmp/zadavud-layout/Raid/data/Fd/", while the relative "data/Prod//2004/06" stays as it is.
  // The test for emptiness comes first because front() must not be called on an empty string.
  return !path.empty() && path.front() == '/' ? prefix + path : path;
}

// Runs the whole table twice, so each documented path is checked as written and again below a
// prefix. A new path builder is covered by adding a row; the loop itself needs no change.
TEST(StorageLayout, EveryPathOfOneDayInEachAreaWithAndWithoutPrefix) {
  for (const std::string prefix : {"", "/tmp/zadavud-layout"}) {
    // An empty prefix must leave the paths exactly as documented, which makes the first pass a
    // check of the literals themselves.
    const StorageLayout layout(prefix);
    for (const LayoutRow& row : Rows()) {
      // All rows fail on the same three lines below, so the trace adds the label and the prefix
      // that tell which one it was.
      SCOPED_TRACE(std::string(row.name) + ", prefix \"" + prefix + "\"");
      // The expected side goes through Under() because some answers are relative in one area and
      // absolute in another: the daily sdm directory is "backup/testprod/Prod//2004/06" locally
      // but "/sps/zelmar/Prod//v2r0/Sdm/2004/06" at the centre, and only the latter moves below
      // the prefix.
      EXPECT_EQ(row.path(layout, kLocal), Under(prefix, row.local));
      EXPECT_EQ(row.path(layout, kProduction), Under(prefix, row.production));
      EXPECT_EQ(row.path(layout, kCentre), Under(prefix, row.centre));
    }
  }
}

TEST(StorageLayout, LocalEyeEventDirectoriesLieUnderTheFdRoot) {
  // The second argument is the FD root. The expected paths show the order of the parts: the prefix
  // "/p", then the root "/obrix", then the documented path.
  const StorageLayout layout("/p", "/obrix");
  EXPECT_EQ(layout.FdRawSourceDirectory(false), "/p/obrix/Raid/data/Fd/");
  // A different eye from the one in the table, so the name has to come from the argument.
  EXPECT_EQ(layout.FdRawDayDirectory(kDay, "FD-Vorn", false),
            "/p/obrix/Raid/data/Fd/FD-Vorn/eyepc/2004/06/02/data/");
  // The filtered files follow the root as well, although their tree, "nobackup/Fd", is separate
  // from that of the raw files.
  EXPECT_EQ(layout.FdFilteredDayDirectory(kDay, false),
            "/p/obrix/Raid/data/nobackup/Fd/2004/06/02/");
  // The centre tree does not use it; a relative root stays below the working directory.
  EXPECT_EQ(layout.FdRawSourceDirectory(true), "/p/sps/zelmar/Quiray/Raid//data/Fd/");
  // The root "fd" has no leading slash, so the result does not either, and "/p" is not put in
  // front. This is the rule the relative rows of the table follow.
  EXPECT_EQ(StorageLayout("/p", "fd").FdRawSourceDirectory(false), "fd/Raid/data/Fd/");
}

TEST(StorageLayout, FromEnvironmentReadsThePrefixAndTheFdRoot) {
  ZaDavudTest::ScopedStoragePrefix scope;
  ::setenv("$OBRIX_FILE_ROOT", "/obrix", 1);
  // The environment is read when this is called, so the variable has to be set beforehand.
  const StorageLayout layout = StorageLayout::FromEnvironment();
  // The prefix and the root are kept apart in the layout; neither is folded into the other.
  EXPECT_EQ(layout.Prefix(), scope.Path());
  EXPECT_EQ(layout.FdRoot(), "/obrix");
  ::unsetenv("ZADAVUD_STORAGE_PREFIX");
  // Needs a new layout, since the one above was made while the prefix was still set. Without the
  // variable the path comes out as documented, with nothing in front; the T2 files are no
  // eye-event files, so the FD root does not appear in their path.
  EXPECT_EQ(StorageLayout::FromEnvironment().T2File(kDay, false),
            "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat");
}

// A relative prefix becomes absolute once, in the environment too, so that a step
// running in another directory (and every child) still names the same tree; a
// URL names no local tree and is refused, the environment left as it was.
TEST(StorageLayout, SettlingThePrefixMakesItAbsoluteAndRefusesUrls) {
  ZaDavudTest::ScopedStoragePrefix scope;
  // The settled form of a relative prefix depends on where the test is started, so the expected
  // values are put together at run time.
  const std::string here = std::filesystem::current_path().string();
  // One prefix to try. `given` is a C string because setenv takes one, whereas `settled` is a
  // std::string because some values are built from the working directory.
  struct Row {
    const char* given;
    bool accepted;
    std::string settled; // the environment's value afterwards
  };
  // Accepted rows end as absolute paths without "." or ".." segments: "./rel/../storage" settles
  // to the working directory plus "/storage". The refused rows have "://" after a scheme, and the
  // last shows that a plus sign in the scheme does not hide it. For these the settled value
  // repeats the given one, because a refusal must not touch the variable.
  const std::vector<Row> rows{
      {"/data/storage", true, "/data/storage"},
      {"rel/storage", true, here + "/rel/storage"},
      {"./rel/../storage", true, here + "/storage"},
      {"host:rel", true, here + "/host:rel"}, // a colon alone is a file name
      {"root://eos.example//store", false, "root://eos.example//store"},
      {"https://example.org/x", false, "https://example.org/x"},
      {"xroot+tls://h/x", false, "xroot+tls://h/x"},
  };
  for (const Row& row : rows) {
    ::setenv("ZADAVUD_STORAGE_PREFIX", row.given, 1);
    // Declared anew for each row, so that a message from an earlier refusal cannot satisfy the
    // search for this one.
    std::string error;
    // This call has to come before the reads below, since it is what rewrites the variable; they
    // check what it left behind.
    EXPECT_EQ(ZaDavud::SettleStoragePrefix(error), row.accepted) << row.given;
    // The right side is a std::string, so the contents are compared and not the pointers.
    EXPECT_EQ(std::getenv("ZADAVUD_STORAGE_PREFIX"), row.settled) << row.given;
    if (row.accepted) {
      // After a success three readers must agree: the variable itself, StoragePrefix() and a
      // layout made from the environment.
      EXPECT_EQ(ZaDavud::StoragePrefix(), row.settled) << row.given;
      // Apply puts the settled prefix straight in front of an absolute path, so "/data/storage"
      // and "/Raid/x" give "/data/storage/Raid/x".
      EXPECT_EQ(StorageLayout::FromEnvironment().Apply("/Raid/x"), row.settled + "/Raid/x");
    } else {
      // Only the telling part of the message is required, which leaves the wording around it free.
      EXPECT_NE(error.find("is a URL"), std::string::npos) << error;
    }
  }
  ::unsetenv("ZADAVUD_STORAGE_PREFIX");
  std::string error;
  // Having no prefix at all is a valid setting, so the call succeeds.
  EXPECT_TRUE(ZaDavud::SettleStoragePrefix(error));
  // The variable must still be absent, not present with an empty value; getenv returns a null
  // pointer only when it is not set.
  EXPECT_EQ(std::getenv("ZADAVUD_STORAGE_PREFIX"), nullptr);
}

// The library's remaining path builders, and the variant forms, give the layout's paths.
TEST(StorageLayout, TheLibraryBuildersGiveTheLayoutPaths) {
  ZaDavudTest::ScopedStoragePrefix scope;
  const StorageLayout layout = StorageLayout::FromEnvironment();
  // Each area is tried because the tank-life path differs in all three, so a variant form that
  // dropped one of the flags would show up.
  for (const StorageArea& area : {kLocal, kProduction, kCentre}) {
    // Names the area by its two flags, as the expectations in the loop would otherwise fail
    // without saying which pass it was.
    SCOPED_TRACE(std::string("production ") + (area.production ? "1" : "0") + ", centre " +
                 (area.centre ? "1" : "0"));
    // The table test ties the two-argument form to literal paths, so equality with it is enough to
    // tie the variant form to the same paths.
    EXPECT_EQ(layout.TankLifeFile(kDay, area, ZaDavud::TankLifeVariant::Plain),
              layout.TankLifeFile(kDay, area));
    // The shortened variant must lead to the "TankLife120_" file and not to the plain one; mixing
    // them up would make one product overwrite the other.
    EXPECT_EQ(layout.TankLifeFile(kDay, area, ZaDavud::TankLifeVariant::Shortened120),
              layout.TankLife120File(kDay, area));
  }
  // The mirror path takes no area and is the same in all three, so one check outside the loop is
  // enough.
  EXPECT_EQ(layout.TankLifeMirrorFile(kDay, ZaDavud::TankLifeVariant::Shortened120),
            layout.TankLife120MirrorFile(kDay));
}

} // namespace
