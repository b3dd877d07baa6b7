/*
 * Turns a day's monitoring files into two text tables, one of quality codes and one of raining
 * codes, with one "station code" line per flagged station. BuildQuality drives the run: it checks
 * the day, deals with mirror copies and tables already on disk, opens the temporaries, lists the
 * files of the day and the next one, fills one accumulator per station, judges the stations and
 * publishes the set. A single ProductSet carries the tables, strict-mode mirror copies and a
 * caller's further products, so its streams must be closed before Commit. ReadMode decides whether
 * unreadable input stops the run or is skipped.
 */
#include "ZaDavud/BuildQualityTable.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "ProductIO/TextReader.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/detail/QualityStatistics.h"
#include "detail/QualityProducts.h"

#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace ZaDavud {

namespace {

using detail::kQualityStations;
using detail::StationAccumulator;

constexpr long kDaySeconds = detail::kQualityDaySeconds;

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
    // February lands here, and so does any month number not listed above. 2024 % 4 is 0 and gives
    // 29, 2023 % 4 is 3 and gives 28; 2100 gives 29 as well, unlike the Gregorian calendar.
    return year % 4 == 0 ? 29 : 28;
  }
}

using DateUtils::CalendarDay;

void PrintDayLine(const char* what, const CalendarDay& date, long utc, const char* end) {
  std::cout << what << date.day << "-" << date.month << "-" << date.year << " UTC= " << utc << end;
}

// Prints the two ends of the day's window. The second number is computed here from utc, so next
// must be the date of that same second or the line contradicts itself.
void PrintDayLines(const char* what, const CalendarDay& date, long utc, const CalendarDay& next) {
  PrintDayLine(what, date, utc, " \n");
  PrintDayLine(what, next, utc + kDaySeconds, "\n");
}

// How a run treats monitoring inputs that cannot be read: the step function
// fails, the wrapper skips them (its documented results).
enum class ReadMode { Strict, Lenient };

// Prints the message in every case and fills failure when the caller passed one. Clearing
// malformedInput keeps these failures apart from a day outside its month, the one case for which
// the wrapper ends the process.
void Report(BuildFailure* failure, const std::string& message) {
  std::cerr << message << std::endl;
  if (failure) {
    failure->malformedInput = false;
    failure->message = message;
  }
}

// One text product under construction: written into its temporary file, which
// the step's product set publishes.
class TextProduct {
public:
  // fFile is opened through fProduct, so the two members must stay declared in this order. Opening
  // may fail without an exception: IsOpen has to be asked before the first WriteLine.
  explicit TextProduct(ProductIO::ProductFile& product)
      : fProduct(product), fFile(fProduct.OpenStream()) {}
  // Closes the stream on the early returns, where Close was not reached. After Close the pointer
  // is null and nothing is left to do here.
  ~TextProduct() {
    if (fFile) {
      std::fclose(fFile);
    }
  }
  // A copy would hold the same FILE pointer, and the two destructors would close it twice.
  TextProduct(const TextProduct&) = delete;
  TextProduct& operator=(const TextProduct&) = delete;

  bool IsOpen() const { return fFile != nullptr; }
  const std::string& Path() const { return fProduct.FinalPath(); }
  // The result of fprintf is not looked at here; a failed write leaves the stream's error flag
  // set, which Close reads.
  void WriteLine(int station, int code) { std::fprintf(fFile, "%d %d\n", station, code); }
  // Closes the temporary file; false when anything written was lost.
  bool Close() {
    // The flag must be read before fclose, since the stream may not be touched afterwards. fclose
    // needs its own check because it flushes the last buffered lines and can fail even when every
    // earlier write succeeded.
    const bool failed = std::ferror(fFile) != 0;
    const bool closed = std::fclose(fFile) == 0;
    fFile = nullptr;
    return closed && !failed;
  }

private:
  // Held by reference: the product set that owns it must outlive this object.
  ProductIO::ProductFile& fProduct;
  std::FILE* fFile;
};

// "*" of a file-name pattern matches any text.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Matches the text before the first star literally, then tries the rest of the pattern at every
  // later position by recursion. For "a*c" and "abc", "a" is removed, "bc" fails against "c", and
  // after skipping one character "c" matches. A pattern without a star must equal the whole name.
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    return name == pattern;
  }
  const std::string_view head = pattern.substr(0, star);
  // A name shorter than head yields a shorter piece and fails the comparison, so remove_prefix
  // below never takes more than there is.
  if (name.substr(0, head.size()) != head) {
    return false;
  }
  name.remove_prefix(head.size());
  std::string_view tail = pattern.substr(star + 1);
  // skip may reach name.size(), which leaves an empty rest; that is how a star at the end of a
  // pattern matches, its tail being empty too.
  for (size_t skip = 0; skip <= name.size(); ++skip) {
    if (MatchesPattern(name.substr(skip), tail)) {
      return true;
    }
  }
  return false;
}

// The files that match a monitoring pattern ("*" in the file name only), in
// alphabetical order as a chain over the pattern takes them.  Strict: false, with
// a message naming the path, for a directory that cannot be listed or a match that
// is no regular file; lenient: those are left out.
bool ListMonitoringFiles(const std::string& pattern, ReadMode mode, std::vector<std::string>& files,
                         BuildFailure* failure) {
  namespace fs = std::filesystem;
  // Only the last path component is matched as a pattern; a star in the directory part would be
  // taken literally.
  const fs::path path(pattern);
  const std::string directory = path.parent_path().string();
  const std::string namePattern = path.filename().string();
  std::vector<std::string> matches;
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) {
    // A missing directory counts as a day without files in both modes. Any other error, such as
    // missing permission, passes as empty in lenient mode only.
    if (error == std::errc::no_such_file_or_directory || mode == ReadMode::Lenient) {
      return true; // no monitoring file that day
    }
    Report(failure, "cannot list the monitoring directory " + directory + ": " + error.message() +
                        ": nothing written");
    return false;
  }
  // increment reports trouble through error instead of throwing, so the loop condition tests error
  // first. In lenient mode the names gathered before the error are still used.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (MatchesPattern(name, namePattern)) {
      matches.push_back(entries->path().string());
    }
  }
  if (error && mode == ReadMode::Strict) {
    Report(failure, "cannot list the monitoring directory " + directory + ": " + error.message() +
                        ": nothing written");
    return false;
  }
  // Directory iteration has no defined order. Sorting fixes the order in which records reach the
  // accumulators.
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    std::error_code statusError;
    // Links are followed: a link to a regular file is accepted, while a dangling link is refused
    // in strict mode and dropped in lenient mode.
    if (fs::is_regular_file(match, statusError)) {
      // Appends without clearing, so a second call for the next day's pattern places its files
      // after those of the first day.
      files.push_back(match);
    } else if (mode == ReadMode::Strict) {
      Report(failure, "the monitoring input " + match + " is not a regular file: nothing written");
      return false;
    }
  }
  return true;
}

// A monitoring file opened for reading, with its tree.
struct MonitoringInput {
  std::string path;
  std::unique_ptr<TFile> file;
  // Belongs to file and dies with it. Moving a MonitoringInput moves the ownership but not the
  // TFile object itself, so this pointer stays valid.
  TTree* tree = nullptr;
};

// Opens a monitoring file and finds its tree; false, with a message naming the
// file, when it is no readable monitoring file.
bool OpenMonitoringFile(MonitoringInput& input) {
  ProductIO::ReadingFile guard(input.path);
  try {
    input.file.reset(RecordFile::OpenRootFile(input.path, "READ"));
    if (!input.file || input.file->IsZombie()) {
      std::cerr << "the monitoring file " << input.path << " is not a readable ROOT file"
                << std::endl;
      return false;
    }
    // GetObject leaves the pointer null when the name is absent or holds another class, so one
    // test covers both. The branch is checked here too, before ReadMonitoringFile attaches to it.
    input.file->GetObject(SdMonitoring::kTreeName, input.tree);
    if (!input.tree || !input.tree->GetBranch(SdMonitoring::kBranchName)) {
      std::cerr << "the monitoring file " << input.path << " holds no tree \""
                << SdMonitoring::kTreeName << "\" with a branch \"" << SdMonitoring::kBranchName
                << "\"" << std::endl;
      input.tree = nullptr;
      return false;
    }
  } catch (const std::bad_alloc&) {
    input.tree = nullptr;
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& exception) {
    std::cerr << "the monitoring file " << input.path << " is not a readable ROOT file ("
              << exception.what() << ")" << std::endl;
    input.tree = nullptr;
    return false;
  }
  return true;
}

// Reads the records of one monitoring file into the stations' statistics; the
// number of records that could not be read is returned in `unreadable`, the
// first of them in `firstUnreadable`.
bool ReadMonitoringFile(MonitoringInput& input, long utc, std::vector<StationAccumulator>& stations,
                        Long64_t& unreadable, Long64_t& firstUnreadable) {
  ProductIO::ReadingFile guard(input.path);
  // Starting from null makes ROOT allocate the record on reading, and this function has to delete
  // it. Once the entry loop has begun, every exit first resets the branch addresses, because the
  // tree keeps a pointer to this local variable.
  TSDMonCal* record = nullptr;
  try {
    // Switches off the member branches that are not needed, before the first entry is read, so
    // that their data is not loaded for each record.
    input.tree->SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
    input.tree->SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
    if (input.tree->SetBranchAddress(SdMonitoring::kBranchName, &record) < 0) {
      std::cerr << "the monitoring branch of " << input.path << " cannot be read" << std::endl;
      return false;
    }
    detail::QualityRow row;
    const Long64_t entries = input.tree->GetEntries();
    for (Long64_t entry = 0; entry < entries; ++entry) {
      const RecordFile::EntryRead read = RecordFile::ReadEntry(*input.tree, entry, input.path);
      // An exception gives up the whole file, whereas an entry that merely fails to read is
      // counted below and the loop goes on. Rows added before the exception stay in the
      // statistics, which matters in lenient mode because the run continues with them.
      if (read.threw) {
        std::cerr << "the monitoring file " << input.path << " is not a readable ROOT file"
                  << read.ThrownNote() << std::endl;
        input.tree->ResetBranchAddresses();
        delete record;
        return false;
      }
      if (!read.Ok() || !record) {
        // The count is tested before it grows, so the first bad entry alone is remembered: with
        // entries 7 and 9 unreadable, unreadable ends at 2 and firstUnreadable at 7.
        if (unreadable++ == 0) {
          firstUnreadable = entry;
        }
        continue;
      }
      // MakeQualityRow both selects the record for the window starting at utc and fills row, which
      // is reused between entries. The row's tid is used directly as an index, so accepted rows
      // must have ids below kQualityStations.
      if (detail::MakeQualityRow(*record, utc, row)) {
        stations[row.tid].Add(row);
      }
    }
  } catch (const std::bad_alloc&) {
    input.tree->ResetBranchAddresses();
    delete record;
    throw; // memory ran out: the file is not to blame
  } catch (const std::exception& exception) {
    std::cerr << "the monitoring file " << input.path << " is not a readable ROOT file ("
              << exception.what() << ")" << std::endl;
    input.tree->ResetBranchAddresses();
    delete record;
    return false;
  }
  input.tree->ResetBranchAddresses();
  delete record;
  return true;
}

// Reads the monitoring records of the listed files, in order, and collects the
// statistics of each station from the records of [utc, utc + 86400]; `report`
// prints the patterns and the number of records.  Strict: false at a file that
// cannot be read or holds records that cannot be read, with a message naming
// the file (and entry); lenient: such files and records are skipped.
bool CollectStations(const std::string& firstPattern, const std::string& secondPattern,
                     const std::vector<std::string>& files, long utc, ReadMode mode, bool report,
                     std::vector<StationAccumulator>& stations, BuildFailure* failure) {
  if (report) {
    std::cout << firstPattern << "\n" << secondPattern << "\n" << std::endl;
  }
  // All files are opened before any record is read, so the total can be printed first and a strict
  // run stops at a bad file early. The price is that they are all open at the same time.
  std::vector<MonitoringInput> inputs;
  Long64_t entries = 0;
  for (const std::string& path : files) {
    MonitoringInput input;
    input.path = path;
    if (!OpenMonitoringFile(input)) {
      if (mode == ReadMode::Strict) {
        Report(failure, "cannot read the monitoring file " + path + ": nothing written");
        return false;
      }
      continue;
    }
    entries += input.tree->GetEntries();
    inputs.push_back(std::move(input));
  }
  if (report) {
    std::cout << entries << " entries in monitoring file" << std::endl;
  }
  // Gives every station a fresh accumulator, dropping whatever the vector held; ReadMonitoringFile
  // indexes it by station id and needs the full size.
  stations.assign(kQualityStations, StationAccumulator());
  Long64_t skipped = 0;
  for (MonitoringInput& input : inputs) {
    Long64_t unreadable = 0, first = 0;
    const bool read = ReadMonitoringFile(input, utc, stations, unreadable, first);
    // In strict mode a single unreadable record is enough to fail the run. In lenient mode the
    // result of the read is ignored and the records counted as unreadable are added up for one
    // closing message.
    if (mode == ReadMode::Strict && (!read || unreadable > 0)) {
      Report(failure, read ? "cannot read " + std::to_string(unreadable) +
                                 " monitoring records of the file " + input.path +
                                 " (the first at entry " + std::to_string(first) +
                                 "): nothing written"
                           : "cannot read the monitoring file " + input.path + ": nothing written");
      return false;
    }
    skipped += unreadable;
  }
  if (skipped > 0) {
    std::cerr << skipped << " monitoring records of " << firstPattern << " and " << secondPattern
              << " could not be read and were skipped" << std::endl;
  }
  return true;
}

void WriteStationLines(const std::vector<StationAccumulator>& stations, TextProduct& quality,
                       TextProduct& raining) {
  // Goes by ascending station id, so the tables come out sorted. A station without rows and a
  // station whose code is 0 are both left out, and the tables alone do not tell these cases apart.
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

// The output that is one of the inputs, if any (compared by device and inode).
bool RefuseInputAsOutput(const std::vector<std::string>& outputs,
                         const std::vector<std::string>& inputs, BuildFailure* failure) {
  // The result reads the opposite way to the other helpers: true means refused, and the caller
  // must stop.
  std::string output, input;
  if (!ProductIO::FindOutputAmongInputs(outputs, inputs, output, input)) {
    return false;
  }
  Report(failure,
         "the output " + output + " is the same file as the input " + input + ": nothing written");
  return true;
}

bool IsDirectory(const std::string& path) {
  // With an error code the query does not throw; a path that is missing or cannot be examined
  // counts as no directory.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Copies an existing product into the product set, to its mirror location.
bool AddMirrorCopy(const std::string& source, const std::string& target,
                   ProductIO::ProductSet& products, BuildFailure* failure) {
  // Must come before AddCopy: if the mirror location leads back to the product itself, publishing
  // the copy would replace its own source.
  if (RefuseInputAsOutput({target}, {source}, failure)) {
    return false;
  }
  std::string error;
  if (!products.AddCopy(source, target, error)) {
    Report(failure, "could not copy " + source + " to its mirror " + target + ": " + error +
                        ": nothing written");
    return false;
  }
  return true;
}

ProductStatus BuildQuality(int year, int month, int day, bool production, bool centreStorage,
                           bool mirrorCopy, ReadMode mode, BuildFailure* failure,
                           const detail::MoreProducts& moreProducts = {}) {
  // The one failure marked as malformed input, and the one that prints nothing. Day 30 of February
  // 2024 is above 29 and stops here, before any directory is created.
  if (day > QualityDaysInMonth(year, month)) {
    if (failure) {
      failure->malformedInput = true;
      failure->message = "day " + std::to_string(day) + " is beyond the end of month " +
                         std::to_string(month) + " of " + std::to_string(year);
    }
    return ProductStatus::Failed;
  }
  const CalendarDay date{year, month, day};
  const long utc = kNimbeUtil::Date2UTC(day, month, year);
  CalendarDay next;
  // The next date comes from converting the following day's second back to a date, which handles
  // the ends of months and years.
  kNimbeUtil::UTC2Date(utc + kDaySeconds, next.day, next.month, next.year);
  PrintDayLines(" Checking Quality Table for ", date, utc, next);

  // The day is fixed at 1, so all days of a month ask for the same directory; the file names below
  // carry the actual day.
  const std::string directory = StorageLayout::FromEnvironment().QualityDirectory(
      {year, month, 1}, {production, centreStorage});
  std::cout << " Creating the output directory " << directory << std::endl;
  std::error_code error;
  // A failure here does not end the run at once. The error is kept and added to the message if the
  // temporaries cannot be opened.
  std::filesystem::create_directories(directory, error);

  const std::string qualityPath = StorageLayout::QualityFileIn(directory, {year, month, day});
  const std::string rainingPath = StorageLayout::RainingFileIn(directory, {year, month, day});
  ProductIO::ProductSet products;
  // Collects each path this run may write, both for the removal of stale temporaries and for the
  // check that none of them is a monitoring input.
  std::vector<std::string> outputs{qualityPath, rainingPath};
  if (mirrorCopy) {
    const std::string mirror =
        StorageLayout::FromEnvironment().QualityMirrorDirectory({year, month, 1});
    const std::string qualityMirror = StorageLayout::QualityFileIn(mirror, {year, month, day});
    const std::string rainingMirror = StorageLayout::RainingFileIn(mirror, {year, month, day});
    outputs.push_back(qualityMirror);
    outputs.push_back(rainingMirror);
    // Mirror copies are taken from tables that exist before this build; those built further down
    // are not copied in the same run. Lenient mode copies at once and ignores the result, strict
    // mode queues the copies for Commit and goes without them when the mirror directory does not
    // exist.
    if (mode == ReadMode::Lenient) {
      ProductIO::CopyFileAtomically(qualityPath, qualityMirror);
      ProductIO::CopyFileAtomically(rainingPath, rainingMirror);
    } else if (IsDirectory(mirror)) {
      // The copies are products of the step: published with the others.
      for (const auto& [source, target] :
           {std::pair{qualityPath, qualityMirror}, std::pair{rainingPath, rainingMirror}}) {
        if (ProductIO::RegularFileExists(source) &&
            !AddMirrorCopy(source, target, products, failure)) {
          products.Discard();
          return ProductStatus::Failed;
        }
      }
    }
  }
  // Temporaries of a killed run are removed even when nothing is rebuilt.
  for (const std::string& output : outputs) {
    ProductIO::RemoveStaleTemporaries(output);
  }
  const bool qualityExists = ProductIO::RegularFileExists(qualityPath);
  const bool rainingExists = ProductIO::RegularFileExists(rainingPath);
  std::cerr << qualityExists << " " << rainingExists << "\n"
            << qualityPath << " " << rainingPath << std::endl;
  // Both tables must be there to skip the build; if one is missing, both are built again from the
  // same statistics.
  if (qualityExists && rainingExists) {
    std::cout << qualityPath << " " << rainingPath << " files already on the disk" << std::endl;
    // The caller's products get their turn even when the tables are already there, so the set may
    // hold those, mirror copies or nothing; an empty set is not committed.
    if (moreProducts && !moreProducts(products, failure)) {
      products.Discard();
      return ProductStatus::Failed;
    }
    if (!products.Empty() && !products.Commit()) {
      Report(failure,
             "could not publish the mirror copies of " + qualityPath + " and " + rainingPath);
      return ProductStatus::Failed;
    }
    return ProductStatus::AlreadyExists;
  }

  PrintDayLines(" Building Quality Table for ", date, utc, next);
  // The temporaries are opened before the monitoring files are listed, so an output that cannot be
  // created ends the run before the long reading starts.
  TextProduct quality(products.Add(qualityPath));
  TextProduct raining(products.Add(rainingPath));
  if (!quality.IsOpen() || !raining.IsOpen()) {
    Report(failure, "could not create the quality table " + qualityPath + " and " + rainingPath +
                        (error ? " (output directory: " + error.message() + ")" : std::string()));
    products.Discard();
    return ProductStatus::Failed;
  }

  const std::string firstPattern =
      StorageLayout::FromEnvironment().MonitoringFilePattern({year, month, day}, centreStorage);
  const std::string secondPattern = StorageLayout::FromEnvironment().MonitoringFilePattern(
      {next.year, next.month, next.day}, centreStorage);
  std::vector<std::string> files;
  std::vector<StationAccumulator> stations;
  // The order counts: both days must be listed before the outputs are compared with the inputs,
  // and that comparison must precede the reading. The first step that fails ends the chain, having
  // already filled failure where needed.
  if (!ListMonitoringFiles(firstPattern, mode, files, failure) ||
      !ListMonitoringFiles(secondPattern, mode, files, failure) ||
      RefuseInputAsOutput(outputs, files, failure) ||
      !CollectStations(firstPattern, secondPattern, files, utc, mode, true, stations, failure)) {
    products.Discard();
    return ProductStatus::Failed;
  }
  WriteStationLines(stations, quality, raining);
  // Both streams are closed before either result is tested, so one failure does not leave the
  // other open. This has to precede Commit, or lines still buffered would be missing from the
  // published files.
  const bool qualityClosed = quality.Close();
  const bool rainingClosed = raining.Close();
  if (!qualityClosed || !rainingClosed) {
    products.Discard();
    Report(failure, "could not write the quality table " + qualityPath + " and " + rainingPath +
                        ": nothing changed");
    return ProductStatus::Failed;
  }
  // Runs once the two tables are complete in their temporaries. A refusal discards the whole set,
  // so the tables are not published without the caller's products.
  if (moreProducts && !moreProducts(products, failure)) {
    products.Discard();
    return ProductStatus::Failed;
  }
  if (!products.Commit()) {
    if (failure) {
      failure->message =
          "could not publish the quality table " + qualityPath + " and " + rainingPath;
    }
    return ProductStatus::Failed;
  }
  return ProductStatus::Written;
}

} // namespace

ProductStatus BuildDailyQualityTable(int year, int month, int day, bool production,
                                     bool centreStorage, bool mirrorCopy, BuildFailure* failure) {
  return BuildQuality(year, month, day, production, centreStorage, mirrorCopy, ReadMode::Strict,
                      failure);
}

ProductStatus detail::BuildQualityProducts(int year, int month, int day, bool production,
                                           bool centreStorage, bool mirrorCopy,
                                           BuildFailure* failure,
                                           const MoreProducts& moreProducts) {
  return BuildQuality(year, month, day, production, centreStorage, mirrorCopy, ReadMode::Strict,
                      failure, moreProducts);
}

// Applies the same selection as the builder and throws the row away, so the answer cannot drift
// from what the table counts.
bool QualityUsesRecord(const TSDMonCal& record, long utc) {
  detail::QualityRow row;
  return detail::MakeQualityRow(record, utc, row);
}

float MonitoringTotRate(const TSDMonCal& record) {
  return detail::TotRate(record);
}

// Follows the builder's path in lenient mode but writes no product and prints no patterns or entry
// total. The results of the helpers can be ignored because in this mode they skip what they cannot
// read and return true. Stations without an accepted record have no entry in the map.
std::map<int, StationStatistics> DailyQualityStatistics(int year, int month, int day,
                                                        bool centreStorage) {
  const long utc = kNimbeUtil::Date2UTC(day, month, year);
  CalendarDay next;
  kNimbeUtil::UTC2Date(utc + kDaySeconds, next.day, next.month, next.year);
  const std::string firstPattern =
      StorageLayout::FromEnvironment().MonitoringFilePattern({year, month, day}, centreStorage);
  const std::string secondPattern = StorageLayout::FromEnvironment().MonitoringFilePattern(
      {next.year, next.month, next.day}, centreStorage);
  std::vector<std::string> files;
  ListMonitoringFiles(firstPattern, ReadMode::Lenient, files, nullptr);
  ListMonitoringFiles(secondPattern, ReadMode::Lenient, files, nullptr);
  std::vector<StationAccumulator> stations;
  CollectStations(firstPattern, secondPattern, files, utc, ReadMode::Lenient, false, stations,
                  nullptr);
  std::map<int, StationStatistics> statistics;
  for (int station = 0; station < static_cast<int>(stations.size()); ++station) {
    if (stations[station].Rows() > 0) {
      statistics[station] = stations[station].Statistics();
    }
  }
  return statistics;
}

} // namespace ZaDavud

// Lenient entry point that drops the status: apart from a day beyond its month, a failed build
// returns to the caller like a successful one.
void BuildQualityTable(int year, int month, int day, bool production, bool centreStorage,
                       bool mirrorCopy) {
  ZaDavud::BuildFailure failure;
  ZaDavud::BuildQuality(year, month, day, production, centreStorage, mirrorCopy,
                        ZaDavud::ReadMode::Lenient, &failure);
  if (failure.malformedInput) {
    std::exit(-1); // a day beyond the month's length, silently
  }
}
