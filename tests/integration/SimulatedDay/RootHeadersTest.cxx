// Every ROOT file of a simulated day, inputs and products alike, passes the header
// check every ROOT input goes through before ROOT opens it: the check refuses
// damaged files only, never what the chain itself writes.
#include "RecordFile/RootFileOpen.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool StartsAsRootFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "root";
}

TEST(SimulatedDay, EveryRootFilePassesTheHeaderCheck) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  const auto simulated = ZaDavudTest::RunProgram({ZADAVUD_TOOL, "simulate", "--date", "2004-06-02",
                                                  "--seed", "20040602", "--out", prefix.Path()},
                                                 prefix.Path());
  ASSERT_EQ(simulated.status, 0) << simulated.out << simulated.err;
  const auto day =
      ZaDavudTest::RunProgram({ZADAVUD_TOOL, "day", "--date", "2004-06-02"}, prefix.Path());
  ASSERT_EQ(day.status, 0) << day.out << day.err;

  long checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Path())) {
    if (!entry.is_regular_file() || !StartsAsRootFile(entry.path())) {
      continue;
    }
    EXPECT_EQ(RecordFile::RootFileHeaderFault(entry.path().string()), "") << entry.path();
    ++checked;
  }
  // The day's SD, eye, combined, MD, radio, monitoring and tank-life files at least.
  EXPECT_GE(checked, 7);
}

} // namespace
