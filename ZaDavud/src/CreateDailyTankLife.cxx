#include "ZaDavud/CreateDailyTankLife.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "RecordFile/EntryRead.h"
#include "RecordFile/RootFileOpen.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavud/detail/T2Lines.h"
#include "detail/TankLifeVariants.h"

#include <TBufferIO.h>
#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ZaDavud {

using detail::PendingProduct;

namespace {

using detail::kT2Stations;
using detail::T2MessageLog;
using detail::T2Period;
using detail::T2PeriodCollector;
using detail::T2StationPeriods;

constexpr std::uint32_t kShortening = 120;

// How a run treats inputs that are there but cannot be read: the step functions
// fail, the wrappers go on as with a missing file (their documented results).
enum class ReadMode { Strict, Lenient };

void Fail(BuildFailure* failure, const std::string& message, bool malformed = false) {
  if (failure) {
    failure->malformedInput = malformed;
    failure->message = message;
  }
}

void Report(BuildFailure* failure, const std::string& message) {
  std::cerr << message << std::endl;
  Fail(failure, message);
}

// What is at a T2 path: nothing (the documented missing file), a regular file,
// or something that cannot be read as one.
enum class InputKind { Missing, Regular, Unusable };

InputKind InspectInput(const std::string& path, std::string& why) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) {
      return InputKind::Missing;
    }
    why = std::strerror(errno);
    return InputKind::Unusable;
  }
  if (!S_ISREG(status.st_mode)) {
    why = S_ISDIR(status.st_mode) ? "a directory, not a file" : "not a regular file";
    return InputKind::Unusable;
  }
  return InputKind::Regular;
}

// One reading of the day's two T2 files, serving both products of a run: the
// periods by station, and the messages of the reading (and its failure), which
// each product's run prints as its own reading of the files would have.
struct T2Reading {
  bool done = false;
  bool ok = false;
  BuildFailure failure;
  T2MessageLog log;
  std::uint32_t first = 0;
  T2StationPeriods periods;
};

// The text of one T2 file, read whole (the storage is left uninitialised: it is
// filled by the read).
struct FileText {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
  size_t size = 0;
  std::string_view View() const { return {data.get(), size}; }
};

// Reads the whole of an open file into `text`; false on a read error, with
// `text` holding what was read before it.
bool ReadWhole(int fd, FileText& text) {
  struct stat status {};
  const size_t hint = ::fstat(fd, &status) == 0 && status.st_size > 0
                          ? static_cast<size_t>(status.st_size) + 1
                          : size_t{1} << 16;
  if (text.capacity < hint) {
    text.data.reset(new char[hint]);
    text.capacity = hint;
  }
  text.size = 0;
  for (;;) {
    if (text.size == text.capacity) {
      std::unique_ptr<char[]> larger(new char[text.capacity * 2]);
      std::memcpy(larger.get(), text.data.get(), text.size);
      text.data = std::move(larger);
      text.capacity *= 2;
    }
    const ssize_t got = ::read(fd, text.data.get() + text.size, text.capacity - text.size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    text.size += static_cast<size_t>(got);
  }
}

// Reads the day's two T2 files, each in one piece, into `reading`; not ok when a
// line is malformed or (strict) an input is there but cannot be read.
void ReadT2Files(int year, int month, int day, bool centreStorage, ReadMode mode,
                 T2Reading& reading) {
  reading.done = true;
  reading.first = date2gps(year, month, day, 12, 0, 0);
  T2MessageLog& log = reading.log;
  T2PeriodCollector collector(reading.first, log);
  const auto fail = [&reading](const std::string& message, bool malformed) {
    reading.failure.malformedInput = malformed;
    reading.failure.message = message;
  };
  FileText buffer;
  for (int file = 0; file < 2; ++file) {
    const std::string t2Path =
        StorageLayout::FromEnvironment().T2File({year, month, day}, centreStorage);
    TankLifeNextDay(year, month, day);
    std::string why;
    const InputKind kind = InspectInput(t2Path, why);
    int fd = -1;
    if (kind == InputKind::Regular) {
      fd = ::open(t2Path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        why = std::strerror(errno);
      }
    }
    if (fd < 0 && kind != InputKind::Missing && mode == ReadMode::Strict) {
      std::string message = "cannot read the T2 file ";
      message.append(t2Path).append(": ").append(why).append(": nothing written");
      log.Err(message);
      fail(message, false);
      return;
    }
    if (fd < 0) {
      log.Out("In case you wouldn't know, the file " + t2Path + " is missing...");
      continue;
    }
    log.Out("file " + t2Path + " opened");
    collector.BeginFile(t2Path);
    const bool whole = ReadWhole(fd, buffer);
    ::close(fd);
    std::string_view text = buffer.View();
    if (!whole) {
      // The lines complete before the read error, as a line reader would give them.
      const size_t lastEnd = text.rfind('\n');
      text = lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd + 1);
    }
    long lines = 0;
    if (!detail::ReadT2Lines(text, collector, lines)) {
      fail("a line in file \"" + t2Path + "\" " + collector.Problem(), true);
      return;
    }
    if (!whole && mode == ReadMode::Strict) {
      const std::string message = "cannot read the T2 file " + t2Path + " after line " +
                                  std::to_string(lines) + ": nothing written";
      log.Err(message);
      fail(message, false);
      return;
    }
  }
  collector.GroupByStation(reading.periods);
  reading.ok = true;
}

// The buffers of a tree's baskets keep a table of the objects streamed into the
// current entry, cleared at every Fill.  ROOT's default table (503 slots for
// objects and as many for classes) makes clearing it most of the cost of writing
// 2000 small records, while a T2Tank entry maps one object.  The table's size
// only decides how soon it grows, never what is written.  Set for the baskets
// made while it lives, the previous default restored at the end.
class ScopedBasketMapSize {
public:
  explicit ScopedBasketMapSize(Int_t size) : fPrevious(TBufferIO::GetGlobalWriteParam()) {
    TBufferIO::SetGlobalWriteParam(size);
  }
  ~ScopedBasketMapSize() { TBufferIO::SetGlobalWriteParam(fPrevious); }
  ScopedBasketMapSize(const ScopedBasketMapSize&) = delete;
  ScopedBasketMapSize& operator=(const ScopedBasketMapSize&) = delete;

private:
  Int_t fPrevious;
};

constexpr Int_t kBasketMapSize = 17;

// Writes the 2000 records into the product's temporary file, one record object
// refilled for every station.
bool WriteTankLifeFile(const std::string& path, const T2Reading& reading, TankLifeVariant variant) {
  // A local product: the file is made directly, without the URL plug-in lookup.
  auto file = std::make_unique<TFile>(path.c_str(), "recreate", "", 1);
  if (!file || file->IsZombie()) {
    return false;
  }
  auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects"); // owned by the file
  T2Tank record;
  T2Tank* address = &record;
  std::optional<ScopedBasketMapSize> mapSize(std::in_place, kBasketMapSize);
  tree->Branch("T2Tank", &address, 16000, 0);
  const T2StationPeriods& grouped = reading.periods;
  for (int station = 0; station < kT2Stations; ++station) {
    record.fId = station;
    record.fTime0 = reading.first;
    record.fSize = 0;
    record.fTimeIn.clear();
    record.fTimeOut.clear();
    for (std::uint32_t i = grouped.offsets[station]; i < grouped.offsets[station + 1]; ++i) {
      const T2Period& period = grouped.periods[i];
      if (variant == TankLifeVariant::Plain) {
        record.AddPeriod(static_cast<Int_t>(period.start), static_cast<Int_t>(period.end));
      } else if (period.start < period.end - kShortening) {
        record.AddPeriod(static_cast<Int_t>(period.start),
                         static_cast<Int_t>(period.end - kShortening));
      }
    }
    tree->Fill();
  }
  mapSize.reset(); // the tree's header and the file's records are written with the default
  const bool written = tree->Write() > 0;
  file->Close();
  return written && !file->TestBit(TFile::kWriteError);
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The output that is one of the inputs, if any (compared by device and inode).
bool RefuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs,
                         BuildFailure* failure) {
  std::string same, input;
  if (!ProductIO::FindOutputAmongInputs({output}, inputs, same, input)) {
    return false;
  }
  Report(failure,
         "the output " + same + " is the same file as the input " + input + ": nothing written");
  return true;
}

// Prepares one variant's product (and mirror copy) in `products`: Written means
// built into its temporary file, to be published with the set.
ProductStatus PrepareVariant(int year, int month, int day, bool production, bool centreStorage,
                             bool mirrorCopy, TankLifeVariant variant, ReadMode mode,
                             T2Reading& reading, ProductIO::ProductSet& products,
                             PendingProduct& pending, BuildFailure* failure) {
  const std::uint32_t first = date2gps(year, month, day, 12, 0, 0);
  std::cerr << "first and last GPS " << first << " " << first + detail::kTankLifeDayLength
            << std::endl;

  const std::string outputPath = StorageLayout::FromEnvironment().TankLifeFile(
      {year, month, day}, {production, centreStorage}, variant);
  pending.path = outputPath;
  std::vector<std::string> inputs;
  int fileYear = year, fileMonth = month, fileDay = day;
  for (int file = 0; file < 2; ++file) {
    inputs.push_back(
        StorageLayout::FromEnvironment().T2File({fileYear, fileMonth, fileDay}, centreStorage));
    TankLifeNextDay(fileYear, fileMonth, fileDay);
  }
  if (mirrorCopy) {
    const std::string mirrorPath =
        StorageLayout::FromEnvironment().TankLifeMirrorFile({year, month, day}, variant);
    if (mode == ReadMode::Lenient) {
      ProductIO::CopyFileAtomically(outputPath, mirrorPath);
    } else if (ProductIO::RegularFileExists(outputPath) &&
               IsDirectory(std::filesystem::path(mirrorPath).parent_path().string())) {
      // The copy is a product of the step: published with the others.
      inputs.push_back(outputPath);
      if (RefuseInputAsOutput(mirrorPath, inputs, failure)) {
        return ProductStatus::Failed;
      }
      std::string error;
      if (!products.AddCopy(outputPath, mirrorPath, error)) {
        Report(failure, "could not copy " + outputPath + " to its mirror " + mirrorPath + ": " +
                            error + ": nothing written");
        return ProductStatus::Failed;
      }
      pending.mirror = mirrorPath;
    }
  }
  // Temporaries of a killed run are removed even when nothing is rebuilt.
  ProductIO::RemoveStaleTemporaries(outputPath);
  if (mirrorCopy) {
    ProductIO::RemoveStaleTemporaries(
        StorageLayout::FromEnvironment().TankLifeMirrorFile({year, month, day}, variant));
  }
  if (ProductIO::RegularFileExists(outputPath)) {
    std::cout << outputPath << " already exist" << std::endl;
    return ProductStatus::AlreadyExists;
  }
  std::cout << outputPath << " will be created" << std::endl;

  if (!reading.done) {
    ReadT2Files(year, month, day, centreStorage, mode, reading);
  }
  reading.log.Print(variant, std::cout, std::cerr);
  if (!reading.ok) {
    Fail(failure, reading.failure.message, reading.failure.malformedInput);
    return ProductStatus::Failed;
  }
  ProductIO::ProductFile& product = products.Add(outputPath);
  bool written = false;
  {
    ProductIO::ReadingFile guard(product.TemporaryPath());
    try {
      written = WriteTankLifeFile(product.TemporaryPath(), reading, variant);
    } catch (const std::bad_alloc&) {
      throw; // memory ran out: not a fault of the file
    } catch (const std::exception& exception) {
      std::cerr << "ROOT failed writing " << product.TemporaryPath() << ": " << exception.what()
                << std::endl;
    }
  }
  if (!written) {
    Report(failure, "could not write the tank-life file " + outputPath);
    return ProductStatus::Failed;
  }
  pending.built = true;
  pending.temporary = product.TemporaryPath();
  return ProductStatus::Written;
}

// Publishes the set; prints the "file written" line of every product built.
bool PublishProducts(ProductIO::ProductSet& products, const std::vector<PendingProduct>& pending,
                     BuildFailure* failure) {
  if (!products.Empty() && !products.Commit()) {
    Fail(failure, "could not publish the tank-life products");
    return false;
  }
  for (const PendingProduct& product : pending) {
    if (product.built) {
      std::cout << "file written " << product.path << std::endl;
    }
  }
  return true;
}

ProductStatus BuildOneVariant(int year, int month, int day, bool production, bool centreStorage,
                              bool mirrorCopy, TankLifeVariant variant, ReadMode mode,
                              BuildFailure* failure) {
  ProductIO::ProductSet products;
  PendingProduct pending;
  T2Reading reading;
  const ProductStatus status =
      PrepareVariant(year, month, day, production, centreStorage, mirrorCopy, variant, mode,
                     reading, products, pending, failure);
  if (status == ProductStatus::Failed) {
    products.Discard();
    return status;
  }
  return PublishProducts(products, {pending}, failure) ? status : ProductStatus::Failed;
}

} // namespace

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

ProductStatus BuildDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                                 bool mirrorCopy, TankLifeVariant variant, BuildFailure* failure) {
  return BuildOneVariant(year, month, day, production, centreStorage, mirrorCopy, variant,
                         ReadMode::Strict, failure);
}

namespace detail {

TankLifeStepResult BuildBothVariants(int year, int month, int day, bool production,
                                     bool centreStorage, bool mirrorCopy,
                                     std::vector<PendingProduct>& pending,
                                     const MoreTankLifeProducts& moreProducts) {
  TankLifeStepResult result;
  ProductIO::ProductSet products;
  pending.assign(2, PendingProduct());
  T2Reading reading; // one reading of the T2 files for both products
  result.plain = PrepareVariant(year, month, day, production, centreStorage, mirrorCopy,
                                TankLifeVariant::Plain, ReadMode::Strict, reading, products,
                                pending[0], &result.failure);
  if (result.plain != ProductStatus::Failed) {
    result.shortened = PrepareVariant(year, month, day, production, centreStorage, mirrorCopy,
                                      TankLifeVariant::Shortened120, ReadMode::Strict, reading,
                                      products, pending[1], &result.failure);
  }
  if (!result.Ok()) {
    products.Discard();
    if (result.plain == ProductStatus::Written) {
      result.plain = ProductStatus::Failed; // built but not published
    }
    return result;
  }
  if (moreProducts && !moreProducts(products, pending, &result.failure)) {
    products.Discard();
    for (ProductStatus* status : {&result.plain, &result.shortened}) {
      if (*status == ProductStatus::Written) {
        *status = ProductStatus::Failed; // built but not published
      }
    }
    return result;
  }
  if (!PublishProducts(products, pending, &result.failure)) {
    result.plain = result.shortened = ProductStatus::Failed;
  }
  return result;
}

} // namespace detail

TankLifeStepResult BuildDailyTankLifeProducts(int year, int month, int day, bool production,
                                              bool centreStorage, bool mirrorCopy) {
  std::vector<PendingProduct> pending;
  return detail::BuildBothVariants(year, month, day, production, centreStorage, mirrorCopy,
                                   pending);
}

std::uint32_t TankLifeWindowFirst(const DateUtils::CalendarDay& day) {
  return date2gps(day.year, day.month, day.day, 12, 0, 0);
}

std::uint32_t TankLifeWindowLast(const DateUtils::CalendarDay& day) {
  return TankLifeWindowFirst(day) + detail::kTankLifeDayLength;
}

std::vector<TankLifePeriod> TankLifeAliveSeconds(const T2Tank& record) {
  std::vector<TankLifePeriod> periods;
  const size_t n = std::min({static_cast<size_t>(std::max(record.fSize, 0)), record.fTimeIn.size(),
                             record.fTimeOut.size()});
  for (size_t i = 0; i < n; ++i) {
    // Offsets from fTime0, 32-bit wrap-around as in T2Tank.
    const TankLifePeriod period{record.fTime0 + static_cast<std::uint32_t>(record.fTimeIn[i]),
                                record.fTime0 + static_cast<std::uint32_t>(record.fTimeOut[i])};
    if (period.start < period.end) {
      periods.push_back(period);
    }
  }
  std::sort(periods.begin(), periods.end(),
            [](const TankLifePeriod& a, const TankLifePeriod& b) { return a.start < b.start; });
  std::vector<TankLifePeriod> joined;
  for (const TankLifePeriod& period : periods) {
    if (!joined.empty() && period.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, period.end);
    } else {
      joined.push_back(period);
    }
  }
  return joined;
}

bool ReadTankLifeFile(const std::string& path, std::vector<T2Tank>& records) {
  ProductIO::ReadingFile guard(path);
  try {
    std::unique_ptr<TFile> file(RecordFile::OpenRootFile(path, "READ"));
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
    T2Tank* record = nullptr;
    tree->SetBranchAddress("T2Tank", &record);
    const Long64_t entries = tree->GetEntries();
    records.reserve(records.size() + static_cast<size_t>(entries));
    for (Long64_t entry = 0; entry < entries; ++entry) {
      const RecordFile::EntryRead read = RecordFile::ReadEntry(*tree, entry, path);
      if (read.threw) {
        std::cerr << "the tank-life file " << path << " is not a readable ROOT file"
                  << read.ThrownNote() << std::endl;
      } else if (!read.Ok() || !record) {
        std::cerr << "cannot read entry " << entry << " of the tank-life file " << path
                  << std::endl;
      }
      if (!read.Ok() || !record) {
        tree->ResetBranchAddresses();
        delete record;
        return false;
      }
      records.push_back(*record);
      T2Tank& kept = records.back();
      if (!kept.IsConsistent()) {
        std::cerr << "the tank-life file " << path << " holds an inconsistent record for station "
                  << kept.fId << " (entry " << entry << ": " << kept.fSize << " periods, "
                  << kept.fTimeIn.size() << " starts, " << kept.fTimeOut.size()
                  << " ends): station taken as not alive" << std::endl;
        kept = T2Tank(kept.fId, kept.fTime0);
      }
    }
    tree->ResetBranchAddresses();
    delete record;
    return true;
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& exception) {
    std::cerr << "the tank-life file " << path << " is not a readable ROOT file ("
              << exception.what() << ")" << std::endl;
    return false;
  }
}

} // namespace ZaDavud

void CreateDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                         bool mirrorCopy) {
  ZaDavud::BuildFailure failure;
  ZaDavud::BuildOneVariant(year, month, day, production, centreStorage, mirrorCopy,
                           ZaDavud::TankLifeVariant::Plain, ZaDavud::ReadMode::Lenient, &failure);
  if (failure.malformedInput) {
    std::exit(1); // no tank-life file, non-zero status
  }
}

void CreateDailyTankLife120(int year, int month, int day, bool production, bool centreStorage,
                            bool mirrorCopy) {
  ZaDavud::BuildFailure failure;
  ZaDavud::BuildOneVariant(year, month, day, production, centreStorage, mirrorCopy,
                           ZaDavud::TankLifeVariant::Shortened120, ZaDavud::ReadMode::Lenient,
                           &failure);
  if (failure.malformedInput) {
    std::exit(1); // no tank-life file, non-zero status
  }
}
