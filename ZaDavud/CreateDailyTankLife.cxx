/*
 * The code turns the "+" and "-" lines of two daily T2 text files into a ROOT tree with one record
 * of periods for each of 2000 stations. BuildDailyTankLife sets a window starting at noon, stops
 * if the output exists, and feeds the day's file and then the next day's to one collector. The
 * collector pairs each "-" with the station's last "+" and clips the period to the window. The
 * records are then written to a temporary file that is committed only after a complete write. The
 * Shortened120 variant cuts 120 seconds from the end of each period, and ReadTankLifeFile loads
 * such a tree back.
 */
#include "ZaDavud/CreateDailyTankLife.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/StoragePath.h"
#include "ZaDavud/T2Tank.h"
#include "ProductIO/TextReader.h"

#include <TFile.h>
#include <TTree.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

namespace ZaDavud {

namespace {

// Sizes the start times, the period lists and the number of tree records. The warning in
// ValidStation spells out 0-1999 and must change with it.
constexpr int kStations = 2000;
constexpr std::uint32_t kDayLength = 86460; // one day and 60 seconds
// Seconds taken off the end of a period in the Shortened120 variant.
constexpr std::uint32_t kShortening = 120;

using ProductIO::NextToken;

// The words differ so that both variants can lie in the same directory.
const char* FileWord(TankLifeVariant variant) {
  return variant == TankLifeVariant::Plain ? "TankLife_" : "TankLife120_";
}

// GPS seconds, already clipped to the day window by EndPeriod as long as times within a file do
// not run backwards.
struct Period {
  std::uint32_t start;
  std::uint32_t end;
};

// Day window and the periods collected from the T2 files.
class TankLifeCollector {
public:
  TankLifeCollector(std::uint32_t first, TankLifeVariant variant)
      : fFirst(first), fLast(first + kDayLength), fVariant(variant), fPeriods(kStations) {}

  // Reads one T2 file.  Ends the process on a line that is not a T2 line.
  void ReadFile(const std::string& path, ProductIO::LineReader& reader);
  // The station must be within 0 to 1999; the reference lives as long as the collector.
  const std::vector<Period>& PeriodsOf(int station) const { return fPeriods[station]; }

private:
  void StartStations(std::string_view rest, std::uint32_t t, const std::string& path);
  void EndStations(std::string_view rest, std::uint32_t t, const std::string& path);
  void EndPeriod(long station, std::uint32_t t);
  bool ValidStation(long station, const std::string& path) const;

  std::uint32_t fFirst;
  std::uint32_t fLast;
  TankLifeVariant fVariant;
  // Time of the latest "+" per station; 0 means that none was seen in the current file.
  std::array<std::uint32_t, kStations> fStarts{};
  // Unlike the starts, these lists are kept from one file to the next.
  std::vector<std::vector<Period>> fPeriods;
};

// Also called for a bad time field, so the token sent to stderr shows which field was wrong.
[[noreturn]] void StopOnMalformedLine(const std::string& path, std::string_view token) {
  std::cout << "There was a problem: a line in file \"" << path
            << "\" does not start with either \"+\" or \"-\"" << std::endl;
  std::cerr << token << std::endl;
  // A malformed T2 file is a failed run: no tank-life file, non-zero status.
  std::exit(1);
}

void TankLifeCollector::ReadFile(const std::string& path, ProductIO::LineReader& reader) {
  // Starts do not carry over: a "-" is matched only with a "+" of the same file.
  fStarts.fill(0);
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view sign = NextToken(rest);
    if (sign.empty()) {
      continue; // blank line
    }
    if (sign != "+" && sign != "-") {
      StopOnMalformedLine(path, sign);
    }
    const std::string_view timeToken = NextToken(rest);
    unsigned long t = 0;
    // The range is tested before narrowing to 32 bits. Where unsigned long has 64 bits, 4294967296
    // would otherwise become 0, the mark for "no start".
    if (!ProductIO::ParseUnsignedLong(timeToken, t) || t > UINT32_MAX) {
      StopOnMalformedLine(path, timeToken);
    }
    if (sign == "+") {
      StartStations(rest, static_cast<std::uint32_t>(t), path);
    } else {
      EndStations(rest, static_cast<std::uint32_t>(t), path);
    }
  }
}

// A bad id costs only itself; the callers go on with the next one on the line.
bool TankLifeCollector::ValidStation(long station, const std::string& path) const {
  if (station >= 0 && station < kStations) {
    return true;
  }
  std::cerr << "station id " << station << " outside 0-1999 in file " << path << " skipped"
            << std::endl;
  return false;
}

// A repeated "+" replaces the earlier start: "+" at 100 and 200 followed by "-" at 300 gives the
// period 200 to 300. Stations set before an unreadable id keep their new start.
void TankLifeCollector::StartStations(std::string_view rest, std::uint32_t t,
                                      const std::string& path) {
  for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
    long station = 0;
    if (!ProductIO::ParseLong(token, station)) {
      std::cerr << "station id \"" << token << "\" in file " << path
                << " is not a number: rest of the line skipped" << std::endl;
      return;
    }
    if (ValidStation(station, path)) {
      fStarts[station] = t;
    }
  }
}

// A "-" line holds groups of four tokens, a station followed by three numbers. Only the station is
// used: "7 3 1.5 2.5 9 1 0.5 0.5" ends the periods of stations 7 and 9.
void TankLifeCollector::EndStations(std::string_view rest, std::uint32_t t,
                                    const std::string& path) {
  for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
    const std::string_view counts = NextToken(rest);
    const std::string_view first = NextToken(rest);
    const std::string_view second = NextToken(rest);
    // Testing the last token is enough, since a line that runs out earlier leaves it empty too.
    if (second.empty()) {
      std::cerr << "incomplete station group \"" << token << "\" at the end of a \"-\" line in file "
                << path << " skipped" << std::endl;
      return;
    }
    long station = 0;
    unsigned long unusedCount = 0;
    // The three other numbers are parsed only to check the grouping. Nothing marks where a group
    // begins, so after a bad one the rest of the line cannot be realigned and is dropped; periods
    // ended earlier on the line stay.
    if (!ProductIO::ParseLong(token, station) || !ProductIO::ParseUnsignedLong(counts, unusedCount) ||
        !ProductIO::IsDouble(first) || !ProductIO::IsDouble(second)) {
      std::cerr << "malformed station group starting with \"" << token << "\" in file " << path
                << ": rest of the line skipped" << std::endl;
      return;
    }
    if (ValidStation(station, path)) {
      EndPeriod(station, t);
    }
  }
}

// Clips one period to the window. With fFirst 1000, fLast is 87460: start 500 and t 1500 give 1000
// to 1500, start 87000 and t 90000 give 87000 to 87460, and start 90000 gives nothing.
void TankLifeCollector::EndPeriod(long station, std::uint32_t t) {
  const std::uint32_t start = fStarts[station];
  if (start == 0) {
    if (fVariant == TankLifeVariant::Plain) {
      std::cout << " serious problem in t2 file" << station << std::endl;
    } else {
      std::cout << "serious problem in T2 file " << station << std::endl;
    }
    return;
  }
  // The start stays recorded: a second "-" without a "+" gives a second period.
  const std::uint32_t end = t <= fLast ? t : fLast;
  if (start > fLast) {
    return;
  }
  // A period begun before the window is kept from fFirst on. One that ends at or before fFirst is
  // dropped, as nothing of it lies inside.
  if (start >= fFirst) {
    fPeriods[station].push_back({start, end});
  } else if (end > fFirst) {
    fPeriods[station].push_back({fFirst, end});
  }
}

// Writes the 2000 records into the product's temporary file.
bool WriteTankLifeFile(const std::string& path, const TankLifeCollector& collector,
                       std::uint32_t first, TankLifeVariant variant) {
  // A local product: the file is made directly, without the URL plug-in lookup.
  auto file = std::make_unique<TFile>(path.c_str(), "recreate", "", 1);
  // The constructor reports a failed open by making the object a zombie, not through a null
  // pointer.
  if (!file || file->IsZombie()) {
    return false;
  }
  // The newly opened file is ROOT's current directory, so the tree attaches to it and is deleted
  // when the file closes.
  auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects"); // owned by the file
  T2Tank record;
  T2Tank* address = &record;
  // Split level 0 stores the whole object in one branch. The branch keeps reading through address,
  // so record is assigned in place below and must outlive the last Fill.
  tree->Branch("T2Tank", &address, 16000, 0);
  for (int station = 0; station < kStations; ++station) {
    // Stations without periods get a record too, so entry n of the tree is station n.
    record = T2Tank(station, first);
    for (const Period& period : collector.PeriodsOf(station)) {
      if (variant == TankLifeVariant::Plain) {
        record.AddPeriod(static_cast<Int_t>(period.start), static_cast<Int_t>(period.end));
      } else if (period.start < period.end - kShortening) {
        record.AddPeriod(static_cast<Int_t>(period.start),
                         static_cast<Int_t>(period.end - kShortening));
      }
    }
    tree->Fill();
  }
  const bool written = tree->Write() > 0;
  // Closing writes the remaining file structures, so the error bit is tested only afterwards. The
  // tree must not be used from here on.
  file->Close();
  return written && !file->TestBit(TFile::kWriteError);
}

} // namespace

std::string TankLifePath(int year, int month, int day, bool production, bool centreStorage,
                         TankLifeVariant variant) {
  const std::string word = FileWord(variant);
  // The variant word becomes part of the format; it must hold no percent sign, or the arguments
  // after it would shift. For Plain, 5 March 2010 gives TankLife_2010_03_05.root.
  const std::string format = "%s/%s/Log/%.4d/%.2d/" + word + "%d_%02d_%02d.root";
  if (centreStorage) {
    return StoragePath(format.c_str(), "/sps/zelmar/Prod/", "v2r0", year, month, year, month,
                       day);
  }
  // The joined string is a temporary that lives until the end of this statement, long enough for
  // the call.
  return StoragePath(("/Raid/" + format).c_str(),
                     production ? "data/Prod/" : "/Raid/backup/testprod/SD", "v2r0", year, month,
                     year, month, day);
}

std::string TankLifeMirrorPath(int year, int month, int day, TankLifeVariant variant) {
  const std::string format =
      std::string("%s/%s/Log/%.4d/%.2d/") + FileWord(variant) + "%d_%02d_%02d.root";
  return StoragePath(format.c_str(), "/sps/zelmar/Quiray/Raid/", "v1r0", year, month, year, month,
                     day);
}

std::string T2FilePath(int year, int month, int day, bool centreStorage) {
  if (centreStorage) {
    return StoragePath("%s/monit/Sd/%d/%02d/t2_%d_%02d_%02d_00h00.dat",
                       "/sps/zelmar/Quiray/Raid/", year, month, year, month, day);
  }
  return StoragePath("/Raid/monit/Sd/%d/%02d/t2_%d_%02d_%02d_00h00.dat", year, month, year, month,
                     day);
}

// Changes the date in place: 31 December 2010 becomes 1 January 2011. It needs a valid date,
// because the month turns only when the day equals the last one.
void TankLifeNextDay(int& year, int& month, int& day) {
  int daysInMonth = 31;
  if (month == 4 || month == 6 || month == 9 || month == 11) {
    daysInMonth = 30;
  } else if (month == 2) {
    daysInMonth = year % 4 == 0 ? 29 : 28;
  }
  if (day == daysInMonth) {
    day = 1;
    if (++month == 13) {
      month = 1;
      ++year;
    }
  } else {
    ++day;
  }
}

ProductStatus BuildDailyTankLife(int year, int month, int day, bool production,
                                 bool centreStorage, bool mirrorCopy, TankLifeVariant variant) {
  // Noon of the given date; the window ends 86460 seconds later, one minute past the next noon.
  const std::uint32_t first = date2gps(year, month, day, 12, 0, 0);
  std::cerr << "first and last GPS " << first << " " << first + kDayLength << std::endl;

  const std::string outputPath =
      TankLifePath(year, month, day, production, centreStorage, variant);
  // Done before the existence test, so a file the copy puts at the output path ends the run as
  // AlreadyExists.
  if (mirrorCopy) {
    ProductIO::CopyFileAtomically(outputPath, TankLifeMirrorPath(year, month, day, variant));
  }
  if (ProductIO::RegularFileExists(outputPath)) {
    std::cout << outputPath << " already exist" << std::endl;
    return ProductStatus::AlreadyExists;
  }
  std::cout << outputPath << " will be created" << std::endl;

  TankLifeCollector collector(first, variant);
  int fileYear = year, fileMonth = month, fileDay = day;
  // A window from noon to noon touches two dates, hence two files, read in date order. The loop
  // advances its own copies of the date. A missing file is only announced: with both missing, the
  // output still gets 2000 records, all without periods.
  for (int file = 0; file < 2; ++file) {
    const std::string t2Path = T2FilePath(fileYear, fileMonth, fileDay, centreStorage);
    ProductIO::LineReader reader(t2Path);
    if (!reader.IsOpen()) {
      std::cout << "In case you wouldn't know, the file " << t2Path << " is missing..."
                << std::endl;
    } else {
      std::cout << "file " << t2Path << " opened" << std::endl;
      collector.ReadFile(t2Path, reader);
    }
    TankLifeNextDay(fileYear, fileMonth, fileDay);
  }

  ProductIO::ProductFile product(outputPath);
  if (!WriteTankLifeFile(product.TemporaryPath(), collector, first, variant)) {
    product.Discard();
    std::cerr << "could not write the tank-life file " << outputPath << std::endl;
    return ProductStatus::Failed;
  }
  if (!product.Commit()) {
    return ProductStatus::Failed;
  }
  std::cout << "file written " << outputPath << std::endl;
  return ProductStatus::Written;
}

// Appends to records without clearing them. After a failure partway, the entries read so far
// remain in the vector, so the caller must heed the result.
bool ReadTankLifeFile(const std::string& path, std::vector<T2Tank>& records) {
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
  if (!file || file->IsZombie()) {
    std::cerr << "cannot open the tank-life file " << path << std::endl;
    return false;
  }
  TTree* tree = nullptr;
  file->GetObject("T2TankEvent", tree);
  if (!tree || !tree->GetBranch("T2Tank")) {
    std::cerr << "the file " << path << " holds no tank-life tree \"T2TankEvent\"" << std::endl;
    return false;
  }
  // ROOT allocates the object at the first read and reuses it, so each entry is copied out. Both
  // ways out of the loop detach the pointer and then delete it.
  T2Tank* record = nullptr;
  tree->SetBranchAddress("T2Tank", &record);
  const Long64_t entries = tree->GetEntries();
  records.reserve(records.size() + static_cast<size_t>(entries));
  for (Long64_t entry = 0; entry < entries; ++entry) {
    if (tree->GetEntry(entry) <= 0 || !record) {
      std::cerr << "cannot read entry " << entry << " of the tank-life file " << path << std::endl;
      tree->ResetBranchAddresses();
      delete record;
      return false;
    }
    records.push_back(*record);
  }
  tree->ResetBranchAddresses();
  delete record;
  return true;
}

} // namespace ZaDavud

// The status is dropped here and in the 120 variant below; success or failure shows only in the
// messages.
void CreateDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                         bool mirrorCopy) {
  ZaDavud::BuildDailyTankLife(year, month, day, production, centreStorage, mirrorCopy,
                              ZaDavud::TankLifeVariant::Plain);
}

void CreateDailyTankLife120(int year, int month, int day, bool production, bool centreStorage,
                            bool mirrorCopy) {
  ZaDavud::BuildDailyTankLife(year, month, day, production, centreStorage, mirrorCopy,
                              ZaDavud::TankLifeVariant::Shortened120);
}
