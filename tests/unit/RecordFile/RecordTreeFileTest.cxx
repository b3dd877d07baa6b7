// Files of records in one tree, as the MD, monitoring and radio layers write and
// read them: the layout each layer's files keep, publication that never damages
// the file it replaces, and the reports of inputs that cannot be read.
#include "RecordFile/RecordTreeFile.h"

#include "MdEvent/MdEvent.h"
#include "RdEvent/ZIRPevent.h"
#include "SdMonitoring/SDMonCalFile.h"

#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBasket.h>
#include <TBranch.h>
#include <TClass.h>
#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

md::Event MdEvent(unsigned int k) {
  md::Event event;
  event.GetTrigger() = md::Trigger(770212900 + k, (k * 7919u) % 1000000u, "MD");
  event.SetCycle((k * 7919u) % 100003u);
  event.SetId(k);
  event.GetCounters().resize(1);
  event.GetCounters()[0].fModules.resize(1);
  event.GetCounters()[0].fModules[0].fEntries = {{k, ~0ull ^ k}};
  return event;
}

TSDMonCal MonitoringRecord(unsigned int k) {
  TSDMonCal record;
  record.fStationId = static_cast<Int_t>((k * 7919u) % 100003u);
  record.fFirstTimeStamp = 1086134400u + k;
  record.fVem[1] = 0.5f * static_cast<float>(k);
  record.fRawMonitoring.fListOfMembers = {1.0f, static_cast<float>(k)};
  return record;
}

ZIRPevent RadioEvent(unsigned int k) {
  ZIRPevent event;
  event.setZirpEventEventId(static_cast<Int_t>(k));
  event.setZirpEventSeconds(770212900u + k);
  event.setZirpEventTriggerIsSD(1);
  zirprootiostation::Station station(static_cast<int>(k % 7));
  station.AddADC(zirprootioadc::ADC(1, {1, 2, static_cast<short>(k)}));
  event.setZirpEventStationRadioMerging(station);
  return event;
}

// One layer's record files: its writer and reader over `count` made-up records,
// the layout its files have always had, and the words its messages use.
struct Layer {
  std::string name;
  std::function<bool(const std::string&, unsigned int count)> write;
  // Reads the file; the number of records appended, or -1 when the read fails.
  std::function<long(const std::string&)> read;
  std::function<bool(const std::string&, unsigned int count)> readsBack;
  const char* treeName;
  const char* treeTitle;
  const char* branchName;
  const char* className;
  // The record class's version (each is at 2: its layout changed so that uproot
  // reads the record branch whole).
  Version_t classVersion;
  Int_t basketSize;
  Int_t splitLevel;
  Int_t compression;
  std::string file; // as messages name a file of the layer
};

template <class Record>
std::vector<Record> Records(Record (*make)(unsigned int), unsigned int count) {
  std::vector<Record> records;
  for (unsigned int k = 0; k < count; ++k) {
    records.push_back(make(k));
  }
  return records;
}

template <class Record>
long ReadWith(bool (*read)(const std::string&, std::vector<Record>&), const std::string& path) {
  std::vector<Record> records;
  return read(path, records) ? static_cast<long>(records.size()) : -1L;
}

template <class Record>
bool ReadsBackWith(bool (*read)(const std::string&, std::vector<Record>&),
                   Record (*make)(unsigned int), const std::string& path, unsigned int count) {
  std::vector<Record> records;
  return read(path, records) && records == Records(make, count);
}

const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"MD",
       [](const std::string& path, unsigned int count) {
         return md::WriteEventFile(path, Records(MdEvent, count));
       },
       [](const std::string& path) { return ReadWith(md::ReadEventFile, path); },
       [](const std::string& path, unsigned int count) {
         return ReadsBackWith(md::ReadEventFile, MdEvent, path, count);
       },
       "MdEvents", "MD events", "event", "md::Event", 2, 32000, 99, 101, "MD file"},
      {"monitoring",
       [](const std::string& path, unsigned int count) {
         return SdMonitoring::WriteSDMonCalFile(path, Records(MonitoringRecord, count));
       },
       [](const std::string& path) { return ReadWith(SdMonitoring::ReadSDMonCalFile, path); },
       [](const std::string& path, unsigned int count) {
         return ReadsBackWith(SdMonitoring::ReadSDMonCalFile, MonitoringRecord, path, count);
       },
       "SDMonCal", "SD monitoring and calibration", "SDMonCalBranch", "TSDMonCal", 2, 32000, 99, 1,
       "monitoring file"},
      {"radio",
       [](const std::string& path, unsigned int count) {
         return RadioFileIO::WriteRadioFile(path, Records(RadioEvent, count));
       },
       [](const std::string& path) { return ReadWith(RadioFileIO::ReadRadioFile, path); },
       [](const std::string& path, unsigned int count) {
         return ReadsBackWith(RadioFileIO::ReadRadioFile, RadioEvent, path, count);
       },
       "ZIRPIOTree", "radio events", "ZIRPIO", "RadioFileIO", 2, 32000, 99, 101, "radio file"},
  };
  return layers;
}

// The files keep the tree, branch, class version, split level, basket size and
// compression that readers elsewhere (and older files) have.
TEST(RecordTreeFile, LayersKeepTheirFileLayout) {
  ZaDavudTest::ScratchDirectory scratch;
  for (const Layer& layer : Layers()) {
    SCOPED_TRACE(layer.name);
    const std::string path = scratch.Path() + "/" + layer.name + ".root";
    ASSERT_TRUE(layer.write(path, 3));
    EXPECT_TRUE(layer.readsBack(path, 3));
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    ASSERT_TRUE(file && !file->IsZombie());
    EXPECT_EQ(file->GetCompressionSettings(), layer.compression);
    TTree* tree = nullptr;
    file->GetObject(layer.treeName, tree);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetTitle(), layer.treeTitle);
    EXPECT_EQ(tree->GetEntries(), 3);
    ASSERT_EQ(tree->GetListOfBranches()->GetEntries(), 1);
    TBranch* branch = tree->GetBranch(layer.branchName);
    ASSERT_NE(branch, nullptr);
    EXPECT_STREQ(branch->GetClassName(), layer.className);
    EXPECT_EQ(branch->GetSplitLevel(), layer.splitLevel);
    EXPECT_EQ(branch->GetBasketSize(), layer.basketSize);
    EXPECT_EQ(TClass::GetClass(layer.className)->GetClassVersion(), layer.classVersion);
  }
}

// A write that fails (here: the disk is full) publishes nothing: the file it was
// to replace stays whole and no temporary is left beside it.
TEST(RecordTreeFile, AFailedWriteKeepsTheFileItReplaces) {
  for (const Layer& layer : Layers()) {
    SCOPED_TRACE(layer.name);
    ZaDavudTest::SmallFilesystem small(1L << 20);
    if (!small.Mounted()) {
      GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    }
    const std::string path = small.Path() + "/records.root";
    ASSERT_TRUE(layer.write(path, 5));
    small.FillLeaving(8 * 1024);
    {
      ZaDavudTest::CapturedOutput output;
      EXPECT_FALSE(layer.write(path, 20000));
      EXPECT_TRUE(Contains(output.Stderr(), "the " + layer.file + " " + path)) << output.Stderr();
    }
    small.Unfill();
    EXPECT_TRUE(layer.readsBack(path, 5)) << "the old file is whole";
    EXPECT_EQ(ZaDavudTest::PartialFiles(small.Path()), std::vector<std::string>{});
  }
}

// ROOT would wait forever on a FIFO and read a directory as a damaged file: both
// are refused by name before ROOT opens them.
TEST(RecordTreeFile, NonRegularInputsAreRefusedByName) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string fifo = scratch.Path() + "/fifo.root";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = scratch.Path() + "/directory.root";
  fs::create_directory(directory);
  for (const Layer& layer : Layers()) {
    for (const std::string& path : {fifo, directory}) {
      SCOPED_TRACE(layer.name + " " + path);
      ZaDavudTest::CapturedOutput output;
      EXPECT_EQ(layer.read(path), -1);
      EXPECT_TRUE(
          Contains(output.Stderr(), "the " + layer.file + " " + path + " is not a regular file"))
          << output.Stderr();
    }
  }
}

// ROOT would throw std::length_error while opening this damaged file (its end and
// streamer record lie past its size): the header check refuses it before ROOT
// reads it, and every reader names the file.
TEST(RecordTreeFile, AFileOnWhichRootThrowsIsAFailedReadNamingTheFile) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  const std::string path =
      std::string(sourceDir) + "/tests/integration/BadInput/files/root-throws-length-error.root";
  for (const Layer& layer : Layers()) {
    SCOPED_TRACE(layer.name);
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(layer.read(path), -1);
    EXPECT_TRUE(Contains(output.Stderr(), path + " is not a ROOT file or is damaged: "))
        << output.Stderr();
    EXPECT_TRUE(Contains(output.Stderr(), "cannot open the " + layer.file + " " + path))
        << output.Stderr();
  }
}

// An entry that cannot be read is named with its file.  MD readers go on and keep
// the other events (the merge reports how many were lost); monitoring records
// of a file are taken whole or not at all.
TEST(RecordTreeFile, AnUnreadableEntryIsNamedAndTheLayersPolicyHolds) {
  ZaDavudTest::ScratchDirectory scratch;
  const unsigned int count = 20000; // more than one basket of the damaged branch
  const std::string md = scratch.Path() + "/md.root";
  ASSERT_TRUE(md::WriteEventFile(md, Records(MdEvent, count)));
  const long long mdEntry = ZaDavudTest::DamageTreeBasket(md, "MdEvents", "fCycle", 1);
  ASSERT_GT(mdEntry, 0);
  const std::string monitoring = scratch.Path() + "/mc.root";
  ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(monitoring, Records(MonitoringRecord, count)));
  const long long monitoringEntry =
      ZaDavudTest::DamageTreeBasket(monitoring, "SDMonCal", "fStationId", 1);
  ASSERT_GT(monitoringEntry, 0);

  {
    std::vector<md::Event> events;
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(md::ReadEventFile(md, events));
    const std::string errors = output.Stderr();
    EXPECT_TRUE(
        Contains(errors, "cannot read entry " + std::to_string(mdEntry) + " of the MD file " + md))
        << errors;
    EXPECT_TRUE(Contains(errors, " entries of the MD file " + md + " cannot be read")) << errors;
    ASSERT_GE(events.size(), static_cast<size_t>(mdEntry));
    EXPECT_LT(events.size(), count);
    EXPECT_EQ(events.front(), MdEvent(0));
    EXPECT_EQ(events.back(), MdEvent(count - 1)) << "events after the damage are still read";
  }
  {
    std::vector<TSDMonCal> records = {MonitoringRecord(7)};
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(SdMonitoring::ReadSDMonCalFile(monitoring, records));
    EXPECT_TRUE(Contains(output.Stderr(), "cannot read entry " + std::to_string(monitoringEntry) +
                                              " of the monitoring file " + monitoring))
        << output.Stderr();
    EXPECT_EQ(records, std::vector<TSDMonCal>{MonitoringRecord(7)}) << "nothing appended";
  }
}

} // namespace
