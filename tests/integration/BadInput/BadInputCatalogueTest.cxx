// The bad-input catalogue: every reader of the project's ROOT files meets the same
// damaged inputs (missing, empty, truncated at several points, another kind of
// file, a directory, no read permission) made from a valid file of its kind (the
// fuzz seed corpus), and must refuse each with a message naming the file on
// standard error, without crashing.  The daily product built from a damaged merged
// SD file must neither appear nor change.
#include "ZaDavudTest/TestHelpers.h"

#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/T2Tank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ZaDavudTest::CapturedOutput;
using ZaDavudTest::Contains;
using ZaDavudTest::ReadTextFile;
using ZaDavudTest::ScopedStoragePrefix;
using ZaDavudTest::WriteTextFile;

namespace {

std::string Seed(const std::string& name) {
  const char* source = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  return std::string(source ? source : ".") + "/fuzz/corpus/root_files/" + name;
}

// A reader of one kind of file: true when it read the file whole.
struct Reader {
  std::string name;
  std::string seed; // a valid file of the kind
  std::string otherKind; // a valid file of another kind
  std::function<bool(const std::string&)> read;
};

bool ReadTankLife(const std::string& path) {
  std::vector<T2Tank> records;
  return ZaDavud::ReadTankLifeFile(path, records) && !records.empty();
}

bool ReadSd(const std::string& path) {
  IoSd input(std::vector<std::string>{path});
  if (!input.IsOpen() || input.LastEvent() == 0) {
    return false;
  }
  for (int e = input.FirstEvent(); e < input.LastEvent(); e = input.NextEvent()) {
    IoSdEvent event;
    if (!input.Read(e, event)) {
      return false;
    }
  }
  return true;
}

bool ReadMonitoring(const std::string& path) {
  std::vector<TSDMonCal> records;
  return SdMonitoring::ReadSDMonCalFile(path, records) && !records.empty();
}

bool ReadEye(const std::string& path) {
  TEyeEventFile file(path.c_str());
  TEyeEvent* event = nullptr;
  long read = 0;
  while (file.IsOpen() && file.ReadEvent(&event)) {
    ++read;
  }
  delete event;
  return read > 0 && read == file.GetNEvents();
}

bool ReadObrix(const std::string& path) {
  ObrixFile file(path.c_str());
  ObrixEvent event;
  long read = 0;
  Int_t status = 0;
  while (file.IsOpen() && (status = file.ReadNext(event)) == 0) {
    ++read;
  }
  return read > 0 && status == 1;
}

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"tank-life", Seed("tank_life.root"), Seed("monitoring.root"), ReadTankLife},
      {"SD", Seed("sd.root"), Seed("tank_life.root"), ReadSd},
      {"monitoring", Seed("monitoring.root"), Seed("sd.root"), ReadMonitoring},
      {"eye-event", Seed("eye.root"), Seed("obrix.root"), ReadEye},
      {"combined-event", Seed("obrix.root"), Seed("eye.root"), ReadObrix},
  };
  return readers;
}

// One kind of damage: makes `path` from the reader's files.
struct Damage {
  std::string name;
  std::function<void(const Reader&, const std::string& path)> make;
};

void CopyPrefix(const std::string& from, const std::string& to, double fraction) {
  const std::string bytes = ReadTextFile(from);
  WriteTextFile(to, bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * fraction)));
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"missing", [](const Reader&, const std::string&) {}},
      {"empty", [](const Reader&, const std::string& p) { WriteTextFile(p, ""); }},
      {"header only", [](const Reader& r, const std::string& p) { CopyPrefix(r.seed, p, 0.02); }},
      {"truncated at a quarter", [](const Reader& r, const std::string& p) { CopyPrefix(r.seed, p, 0.25); }},
      {"truncated at a half", [](const Reader& r, const std::string& p) { CopyPrefix(r.seed, p, 0.5); }},
      {"truncated near the end", [](const Reader& r, const std::string& p) { CopyPrefix(r.seed, p, 0.95); }},
      {"another kind of file", [](const Reader& r, const std::string& p) { CopyPrefix(r.otherKind, p, 1.0); }},
      {"text instead of ROOT", [](const Reader&, const std::string& p) { WriteTextFile(p, "+ 1 2 3\n"); }},
      {"directory", [](const Reader&, const std::string& p) { fs::create_directories(p); }},
  };
  return damages;
}

TEST(BadInputCatalogue, EveryReaderRefusesEveryDamageWithAMessageNamingTheFile) {
  ScopedStoragePrefix prefix;
  for (const Reader& reader : Readers()) {
    ASSERT_TRUE(fs::exists(reader.seed)) << reader.seed;
    const std::string valid = prefix.Path() + "/valid-" + fs::path(reader.seed).filename().string();
    fs::copy_file(reader.seed, valid);
    EXPECT_TRUE(reader.read(valid)) << reader.name << " reader refuses its own valid file";
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(reader.name + " reader, " + damage.name);
      const std::string path = prefix.Path() + "/" + reader.name + "/" + damage.name + ".root";
      fs::create_directories(fs::path(path).parent_path());
      damage.make(reader, path);
      CapturedOutput output;
      const bool read = reader.read(path);
      const std::string err = output.Stderr();
      EXPECT_FALSE(read);
      EXPECT_TRUE(Contains(err, path)) << "standard error:\n" << err;
    }
  }
}

TEST(BadInputCatalogue, UnreadableFilesAreRefusedWithAMessage) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root: a file without read permission is still readable";
  }
  ScopedStoragePrefix prefix;
  for (const Reader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    const std::string path = prefix.Path() + "/unreadable-" + fs::path(reader.seed).filename().string();
    fs::copy_file(reader.seed, path);
    fs::permissions(path, fs::perms::none);
    CapturedOutput output;
    EXPECT_FALSE(reader.read(path));
    EXPECT_TRUE(Contains(output.Stderr(), path));
  }
}

// A damaged merged SD file: the day's new SD file with extra data neither appears
// nor, when it exists, changes.
TEST(BadInputCatalogue, DamagedMergedSdFileLeavesTheProductAlone) {
  ScopedStoragePrefix prefix;
  const Reader& sd = Readers()[1];
  for (const Damage& damage : Damages()) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(damage.name + (existing ? ", product present" : ", no product"));
      const std::string dir = prefix.Path() + "/" + damage.name + (existing ? "-present" : "-absent");
      fs::create_directories(dir);
      const std::string input = dir + "/sdm_2010_05_03_12h00.root";
      const std::string output = dir + "/out/sdm_extra_2010_05_03_12h00.root";
      fs::create_directories(dir + "/out");
      damage.make(sd, input);
      if (existing) {
        WriteTextFile(output, "the product of an earlier run");
      }
      ZaDavud::ExtraDataSummary summary;
      CapturedOutput captured;
      const bool done = ZaDavud::AddExtraDataToSdFile(input, output, false, false, summary);
      const std::string err = captured.Stderr();
      EXPECT_FALSE(done);
      EXPECT_TRUE(Contains(err, input)) << err;
      if (existing) {
        EXPECT_EQ(ReadTextFile(output), "the product of an earlier run");
      } else {
        EXPECT_FALSE(fs::exists(output));
      }
      // Nothing else (no temporary file) is left beside the product.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/out"), fs::directory_iterator()),
                existing ? 1 : 0);
    }
  }
}

} // namespace
