// The one guarded entry read under every reader: a read is good only when ROOT
// reads bytes, ROOT's standard exceptions become failed reads naming the file and
// the entry, running out of memory is never taken for a damaged file, and the file
// is marked for crash reports while ROOT reads it.
#include "RecordFile/EntryRead.h"

#include "ProductIO/ReadingFile.h"

#include <TBranch.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// A tree whose entry reads do what the case asks (ROOT's reads are virtual).
class ScriptedTree : public TTree {
public:
  explicit ScriptedTree(std::function<Int_t()> read)
      : TTree("scripted", "scripted"), fRead(std::move(read)) {
    SetDirectory(nullptr);
  }
  Int_t GetEntry(Long64_t /*entry*/, Int_t /*getall*/) override {
    fFileDuringRead = ProductIO::FileBeingRead() ? ProductIO::FileBeingRead() : "";
    return fRead();
  }
  std::string fFileDuringRead;

private:
  std::function<Int_t()> fRead;
};

class ScriptedBranch : public TBranch {
public:
  explicit ScriptedBranch(std::function<Int_t()> read) : fRead(std::move(read)) {}
  Int_t GetEntry(Long64_t /*entry*/, Int_t /*getall*/) override { return fRead(); }

private:
  std::function<Int_t()> fRead;
};

struct ReadCase {
  const char* name;
  std::function<Int_t()> read;
  bool ok;
  bool threw;
  const char* error; // Error() for entry 7 of "day.root"
};

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class EntryReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(EntryReadCases, TreeAndBranchReadsAgree) {
  const ReadCase& c = GetParam();
  ScriptedTree tree(c.read);
  ScriptedBranch branch(c.read);
  for (const RecordFile::EntryRead& read :
       {RecordFile::ReadEntry(tree, 7, "day.root"), RecordFile::ReadEntry(branch, 7, "day.root")}) {
    EXPECT_EQ(read.Ok(), c.ok);
    EXPECT_EQ(read.threw, c.threw);
    EXPECT_EQ(read.entry, 7);
    EXPECT_EQ(read.file, "day.root");
    if (!c.ok) {
      EXPECT_EQ(read.Error(), c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, EntryReadCases,
    ::testing::Values(
        ReadCase{"bytes", [] { return 120; }, true, false, ""},
        // ROOT's 0 for an entry the tree counts, and its -1 for an I/O error.
        ReadCase{"zero_bytes", [] { return 0; }, false, false, "cannot read entry 7 of day.root"},
        ReadCase{"io_error", [] { return -1; }, false, false, "cannot read entry 7 of day.root"},
        ReadCase{"length_error",
                 []() -> Int_t { throw std::length_error("basket size out of range"); }, false,
                 true, "cannot read entry 7 of day.root (basket size out of range)"}),
    [](const ::testing::TestParamInfo<ReadCase>& read) { return std::string(read.param.name); });

TEST(EntryRead, RunningOutOfMemoryIsNotAFailedRead) {
  ScriptedTree tree([]() -> Int_t { throw std::bad_alloc(); });
  ScriptedBranch branch([]() -> Int_t { throw std::bad_alloc(); });
  EXPECT_THROW(RecordFile::ReadEntry(tree, 0, "day.root"), std::bad_alloc);
  EXPECT_THROW(RecordFile::ReadEntry(branch, 0, "day.root"), std::bad_alloc);
  EXPECT_EQ(ProductIO::FileBeingRead(), nullptr);
}

TEST(EntryRead, TheFileIsMarkedOnlyWhileRootReadsIt) {
  ScriptedTree tree([] { return 1; });
  ASSERT_EQ(ProductIO::FileBeingRead(), nullptr);
  EXPECT_TRUE(RecordFile::ReadEntry(tree, 0, "monitoring/mc_2024_06_02.root").Ok());
  EXPECT_EQ(tree.fFileDuringRead, "monitoring/mc_2024_06_02.root");
  EXPECT_EQ(ProductIO::FileBeingRead(), nullptr);
}

TEST(EntryRead, TheThrownNoteIsEmptyUnlessRootThrew) {
  ScriptedTree quiet([] { return 0; });
  ScriptedTree throwing([]() -> Int_t { throw std::runtime_error("streamer mismatch"); });
  EXPECT_EQ(RecordFile::ReadEntry(quiet, 2, "a.root").ThrownNote(), "");
  EXPECT_EQ(RecordFile::ReadEntry(throwing, 2, "a.root").ThrownNote(), " (streamer mismatch)");
}

} // namespace
