/*
 * For one day, the code turns monitoring ROOT files into two text tables, one of quality codes and
 * one of raining codes, with a line per station that has something to report. The date becomes a
 * UTC start; the files of that date and the next are chained, accepted rows are collected per
 * station, and each station is then judged from its statistics. Both tables go to temporary files
 * first and are renamed only once both have closed without error. A day whose two tables exist is
 * left alone. The same collection step also serves a function that returns the statistics without
 * writing.
 */
#include "ZaDavud/BuildQualityTable.h"

#include "DateUtils/DateUtils.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/StoragePath.h"
#include "ZaDavud/detail/QualityStatistics.h"

#include <TChain.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <vector>

namespace ZaDavud {

namespace {

using detail::kQualityStations;
using detail::StationAccumulator;

constexpr long kDaySeconds = 86400;

// Month lengths of the quality builder: February has 29 days in every year
// divisible by 4.
int QualityDaysInMonth(int year, int month) {
  switch (month) {
  case 1:
  case 3:
  case 5:
  case 7:
  case 8:
  case 10:
  case 12:
    return 31;
  case 4:
  case 6:
  case 9:
  case 11:
    return 30;
  default:
    // This case takes February and also every number outside 1 to 12. 2023 gives 28, 2024 gives
    // 29.
    return year % 4 == 0 ? 29 : 28;
  }
}

struct Date {
  int year;
  int month;
  int day;
};

void PrintDayLine(const char* what, const Date& date, long utc, const char* end) {
  std::cout << what << date.day << "-" << date.month << "-" << date.year << " UTC= " << utc << end;
}

// The second line shows the end of the day window: with utc 1000000 it prints 1086400 beside the
// next date.
void PrintDayLines(const char* what, const Date& date, long utc, const Date& next) {
  PrintDayLine(what, date, utc, " \n");
  PrintDayLine(what, next, utc + kDaySeconds, "\n");
}

// One text product under construction: written into its temporary file.
class TextProduct {
public:
  // A failed open leaves fFile null, so IsOpen must be checked before WriteLine or Close, which
  // use the handle directly.
  explicit TextProduct(const std::string& path)
      : fProduct(path), fFile(std::fopen(fProduct.TemporaryPath().c_str(), "w")) {}
  // Covers the paths that leave without Close, such as when only one of the two products could be
  // opened.
  ~TextProduct() {
    if (fFile) {
      std::fclose(fFile);
    }
  }
  // A copy would share the FILE handle and both objects would close it.
  TextProduct(const TextProduct&) = delete;
  TextProduct& operator=(const TextProduct&) = delete;

  bool IsOpen() const { return fFile != nullptr; }
  const std::string& Path() const { return fProduct.FinalPath(); }
  // The result of the write is not looked at here; an error stays set in the stream until Close
  // reads it.
  void WriteLine(int station, int code) { std::fprintf(fFile, "%d %d\n", station, code); }
  // Closes the temporary file; false when anything written was lost.
  bool Close() {
    // The error flag must be read before fclose, after which the stream may not be touched. Both
    // results count, because buffered text is flushed in fclose and a full disk may show only
    // there.
    const bool failed = std::ferror(fFile) != 0;
    const bool closed = std::fclose(fFile) == 0;
    // Cleared even when fclose failed, so that the destructor does not close the handle a second
    // time.
    fFile = nullptr;
    return closed && !failed;
  }
  bool Commit() { return fProduct.Commit(); }
  void Discard() { fProduct.Discard(); }

private:
  // Must stay declared before fFile: members are initialised in this order, and opening fFile asks
  // fProduct for its temporary path.
  ProductIO::ProductFile fProduct;
  std::FILE* fFile;
};

// Reads the monitoring records of both patterns, in file order, and collects the
// statistics of each station from the records of [utc, utc + 86400]; `report`
// prints the patterns and the number of records.
std::vector<StationAccumulator> CollectStations(const std::string& firstPattern,
                                                const std::string& secondPattern, long utc,
                                                bool report = true) {
  TChain chain(SdMonitoring::kTreeName);
  chain.Add(firstPattern.c_str());
  chain.Add(secondPattern.c_str());
  if (report) {
    std::cout << firstPattern << "\n" << secondPattern << "\n" << std::endl;
  }
  // Switched off before the loop so that these members are not read from disk. MakeQualityRow
  // therefore cannot use them unless they are enabled here.
  chain.SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
  chain.SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
  // Starting from null makes ROOT allocate the object at the first read and reuse it afterwards;
  // it is deleted below.
  TSDMonCal* record = nullptr;
  chain.SetBranchAddress(SdMonitoring::kBranchName, &record);

  // When neither pattern matches a file this is 0, and the caller gets accumulators without rows.
  const Long64_t entries = chain.GetEntries();
  if (report) {
    std::cout << entries << " entries in monitoring file" << std::endl;
  }
  std::vector<StationAccumulator> stations(kQualityStations);
  Long64_t unreadable = 0;
  detail::QualityRow row;
  for (Long64_t entry = 0; entry < entries; ++entry) {
    // GetEntry gives 0 for an entry that does not exist and a negative value for a read error.
    // Such entries are counted and the loop goes on.
    if (chain.GetEntry(entry) <= 0 || !record) {
      ++unreadable;
      continue;
    }
    if (detail::MakeQualityRow(*record, utc, row)) {
      // The station number is used directly as index, so an accepted row must have a tid from 0 to
      // kQualityStations - 1.
      stations[row.tid].Add(row);
    }
  }
  if (unreadable > 0) {
    std::cerr << unreadable << " monitoring records of " << firstPattern << " and " << secondPattern
              << " could not be read and were skipped" << std::endl;
  }
  // The chain holds the address of the local pointer, so it is detached before the record is
  // deleted.
  chain.ResetBranchAddresses();
  delete record;
  return stations;
}

// Stations are written in rising number. One without rows and one whose code is 0 both get no
// line, so a missing line does not tell the two apart. With quality code 0 and raining code 3, a
// station appears in the raining table only.
void WriteStationLines(const std::vector<StationAccumulator>& stations, TextProduct& quality,
                       TextProduct& raining) {
  for (int station = 0; station < kQualityStations; ++station) {
    if (stations[station].Rows() == 0) {
      continue;
    }
    const detail::StationFlags flags = detail::JudgeStation(stations[station].Statistics());
    if (flags.QualityCode() != 0) {
      quality.WriteLine(station, flags.QualityCode());
    }
    if (flags.RainingCode() != 0) {
      raining.WriteLine(station, flags.RainingCode());
    }
  }
}

// Closes both temporary files and renames them into place; on any failure both
// are abandoned and the products already in place stay as they were.
bool PublishProducts(TextProduct& quality, TextProduct& raining) {
  // Both closes run before either result is tested; joining them with && would skip the second
  // after a failure of the first.
  const bool qualityClosed = quality.Close();
  const bool rainingClosed = raining.Close();
  if (!qualityClosed || !rainingClosed) {
    quality.Discard();
    raining.Discard();
    std::cerr << "could not write the quality table " << quality.Path() << " and " << raining.Path()
              << ": nothing changed" << std::endl;
    return false;
  }
  return quality.Commit() && raining.Commit();
}

} // namespace

// With centreStorage set, the production flag has no effect. Year 2010 and month 3 end the path in
// 2010/03.
std::string QualityTableDirectory(int year, int month, bool production, bool centreStorage) {
  if (centreStorage) {
    return StoragePath("%s/%s/Log/%.4d/%.2d", "/sps/zelmar/Prod/", "v2r0", year, month);
  }
  return StoragePath("/Raid/%s/%s/Log/%.4d/%.2d",
                     production ? "data/Prod/" : "backup/testprod/Prod/", "v2r0", year, month);
}

// Differs from the table directory in its root and in the v1r0 part; the file names inside are the
// same.
std::string QualityMirrorDirectory(int year, int month) {
  return StoragePath("%s/data/Prod/%s/Log/%.4d/%.2d", "/sps/zelmar/Quiray/Raid/", "v1r0", year,
                     month);
}

// 5 March 2010 gives qcn_2010_03_05.dat.
std::string QualityFilePath(const std::string& directory, int year, int month, int day) {
  return FillTemplate("%s/qcn_%.4d_%.2d_%.2d.dat", directory.c_str(), year, month, day);
}

std::string RainingFilePath(const std::string& directory, int year, int month, int day) {
  return FillTemplate("%s/raining_%.4d_%.2d_%.2d.dat", directory.c_str(), year, month, day);
}

std::string QualityFilePath(int year, int month, int day, bool production, bool centreStorage) {
  return QualityFilePath(QualityTableDirectory(year, month, production, centreStorage), year, month,
                         day);
}

std::string RainingFilePath(int year, int month, int day, bool production, bool centreStorage) {
  return RainingFilePath(QualityTableDirectory(year, month, production, centreStorage), year, month,
                         day);
}

// The star is left for TChain::Add to expand, so a day may be spread over several files. Directory
// and name both follow the given date, so the day after a month's end is looked up in the next
// month's directory.
std::string MonitoringFilePattern(int year, int month, int day, bool centreStorage) {
  if (centreStorage) {
    return StoragePath("%s/monit/Sd/%d/%02d/mc_%d_%02d_%02d_*.root", "/sps/zelmar/Quiray/Raid/",
                       year, month, year, month, day);
  }
  return StoragePath("/Raid/monit/Sd/%d/%02d/mc_%d_%02d_%02d_*.root", year, month, year, month,
                     day);
}

ProductStatus BuildDailyQualityTable(int year, int month, int day, bool production,
                                     bool centreStorage, bool mirrorCopy) {
  // An impossible day such as 31 April ends the whole process before anything is created. Only the
  // upper limit is tested.
  if (day > QualityDaysInMonth(year, month)) {
    std::exit(-1);
  }
  const Date date{year, month, day};
  // Date2UTC takes day, month, year, the reverse of the order used by the functions here.
  const long utc = kNimbeUtil::Date2UTC(day, month, year);
  Date next{};
  kNimbeUtil::UTC2Date(utc + kDaySeconds, next.day, next.month, next.year);
  PrintDayLines(" Checking Quality Table for ", date, utc, next);

  const std::string directory = QualityTableDirectory(year, month, production, centreStorage);
  std::cout << " Creating the output directory " << directory << std::endl;
  // The error_code form does not throw. A failure is not acted on at once; its text is added to
  // the message if the tables cannot be opened.
  std::error_code error;
  std::filesystem::create_directories(directory, error);

  const std::string qualityPath = QualityFilePath(directory, year, month, day);
  const std::string rainingPath = RainingFilePath(directory, year, month, day);
  // Runs before the existence tests, so a table that the copy puts in place counts as already
  // built.
  if (mirrorCopy) {
    const std::string mirror = QualityMirrorDirectory(year, month);
    ProductIO::CopyFileAtomically(qualityPath, QualityFilePath(mirror, year, month, day));
    ProductIO::CopyFileAtomically(rainingPath, RainingFilePath(mirror, year, month, day));
  }
  const bool qualityExists = ProductIO::RegularFileExists(qualityPath);
  const bool rainingExists = ProductIO::RegularFileExists(rainingPath);
  std::cerr << qualityExists << " " << rainingExists << "\n"
            << qualityPath << " " << rainingPath << std::endl;
  // Both tables must be present to stop here. With just one of them the day is computed again and
  // both are written.
  if (qualityExists && rainingExists) {
    std::cout << qualityPath << " " << rainingPath << " files already on the disk" << std::endl;
    return ProductStatus::AlreadyExists;
  }

  PrintDayLines(" Building Quality Table for ", date, utc, next);
  TextProduct quality(qualityPath);
  TextProduct raining(rainingPath);
  // One failed open is enough to give up; the destructor closes the other file on return.
  if (!quality.IsOpen() || !raining.IsOpen()) {
    std::cerr << "could not create the quality table " << qualityPath << " and " << rainingPath
              << (error ? " (output directory: " + error.message() + ")" : std::string())
              << std::endl;
    return ProductStatus::Failed;
  }

  // The window reaches up to the start of the next date, so the files of both dates are searched,
  // and utc decides which records count.
  const std::vector<StationAccumulator> stations =
      CollectStations(MonitoringFilePattern(year, month, day, centreStorage),
                      MonitoringFilePattern(next.year, next.month, next.day, centreStorage), utc);
  WriteStationLines(stations, quality, raining);
  return PublishProducts(quality, raining) ? ProductStatus::Written : ProductStatus::Failed;
}

// Uses the same files and window as the tables but prints no patterns or record count. Stations
// without rows have no key in the map. The day is not checked against the month length.
std::map<int, detail::StationStatistics> DailyQualityStatistics(int year, int month, int day,
                                                                bool centreStorage) {
  const long utc = kNimbeUtil::Date2UTC(day, month, year);
  Date next{};
  kNimbeUtil::UTC2Date(utc + kDaySeconds, next.day, next.month, next.year);
  const std::vector<StationAccumulator> stations = CollectStations(
      MonitoringFilePattern(year, month, day, centreStorage),
      MonitoringFilePattern(next.year, next.month, next.day, centreStorage), utc, false);
  std::map<int, detail::StationStatistics> statistics;
  for (int station = 0; station < kQualityStations; ++station) {
    if (stations[station].Rows() > 0) {
      statistics[station] = stations[station].Statistics();
    }
  }
  return statistics;
}

} // namespace ZaDavud

// Drops the returned status, so callers learn of a failure only from the printed messages.
void BuildQualityTable(int year, int month, int day, bool production, bool centreStorage,
                       bool mirrorCopy) {
  ZaDavud::BuildDailyQualityTable(year, month, day, production, centreStorage, mirrorCopy);
}
