/*
 * Checks a tank record that keeps its periods of life as offsets from an origin time, in two
 * parallel lists of starts and ends. Several tests build a record through TankWith, which feeds
 * absolute times to AddPeriod, and compare lookups, the summed life time and its printed line with
 * tables of cases. Others set the fields by hand so that count and lists disagree, or send records
 * through a ROOT file and back.
 */
#include "ZaDavud/T2Tank.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UInt_t kOrigin = 771854400; // a production day's noon

struct Lookup {
  int offset;
  Int_t alive;
};

struct LookupCase {
  const char* name;
  std::vector<std::pair<int, int>> periods; // relative to the origin, in stored order
  std::vector<Lookup> lookups;
};

T2Tank TankWith(const std::vector<std::pair<int, int>>& periods) {
  T2Tank tank(7, kOrigin);
  for (const auto& [in, out] : periods) {
    // A negative offset is converted to unsigned before the addition and the sum wraps to the
    // right time: offset -500 gives 771853900, which fits Int_t.
    tank.AddPeriod(static_cast<Int_t>(kOrigin + in), static_cast<Int_t>(kOrigin + out));
  }
  return tank;
}

TEST(T2Tank, IsAliveTreatsPeriodsAsHalfOpen) {
  const LookupCase cases[] = {
      {"no periods", {}, {{-5, 0}, {0, 0}, {1000, 0}}},
      {"one period", {{1000, 2000}}, {{999, 0}, {1000, 1}, {1999, 1}, {2000, 0}}},
      {"two periods", {{0, 100}, {200, 300}}, {{150, 0}, {200, 1}, {299, 1}, {300, 0}, {0, 1}}},
      {"before the origin", {{-500, -100}}, {{-501, 0}, {-500, 1}, {-101, 1}, {-100, 0}}},
      {"out of order", {{500, 600}, {100, 200}}, {{150, 0}, {550, 1}}},
      {"empty period", {{100, 100}, {300, 400}}, {{100, 0}, {350, 1}}},
      {"reversed period", {{300, 200}}, {{250, 0}, {300, 0}}},
  };
  // The start belongs to a period and the end does not: 1000 to 2000 covers 1999 but not 2000.
  // Periods have to be stored in ascending order to be found: with 500 to 600 ahead of 100 to 200,
  // offset 150 gives 0.
  for (const LookupCase& c : cases) {
    T2Tank tank = TankWith(c.periods);
    for (const Lookup& lookup : c.lookups) {
      EXPECT_EQ(tank.IsAlive(static_cast<Int_t>(kOrigin + lookup.offset)), lookup.alive)
          << c.name << " at offset " << lookup.offset;
    }
  }
}

TEST(T2Tank, AddPeriodStoresOffsetsFromTheOrigin) {
  T2Tank tank = TankWith({{-3600, -60}, {0, 86460}});
  EXPECT_EQ(tank.fSize, 2);
  EXPECT_EQ(tank.fId, 7);
  EXPECT_EQ(tank.fTime0, kOrigin);
  EXPECT_EQ(tank.fTimeIn, (std::vector<Int_t>{-3600, 0}));
  EXPECT_EQ(tank.fTimeOut, (std::vector<Int_t>{-60, 86460}));
}

TEST(T2Tank, DefaultRecordIsEmpty) {
  T2Tank tank;
  EXPECT_EQ(tank.fSize, 0);
  EXPECT_EQ(tank.fId, 0);
  EXPECT_EQ(tank.fTime0, 0u);
  EXPECT_TRUE(tank.fTimeIn.empty());
  EXPECT_EQ(tank.IsAlive(0), 0);
}

TEST(T2Tank, TankLifeTimeSumsAndPrints) {
  struct Case {
    std::vector<std::pair<int, int>> periods;
    Int_t total;
    const char* printed;
  };
  const Case cases[] = {
      {{}, 0, "0 0\n"},
      {{{0, 100}, {200, 300}}, 200, "2 200\n"},
      {{{100, 100}}, 0, "1 0\n"},
      {{{300, 200}, {0, 50}}, -50, "2 -50\n"},
  };
  // The sum takes end minus start without clipping, so the reversed period 300 to 200 adds -100
  // and, with 50 from the other, gives -50. The printed count includes empty and reversed periods.
  for (const Case& c : cases) {
    T2Tank tank = TankWith(c.periods);
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(tank.TankLifeTime(), c.total);
    EXPECT_EQ(output.Stdout(), c.printed);
  }
}

// A record read from a damaged or foreign file may claim more periods than its
// lists hold: only the periods both lists hold are used.
TEST(T2Tank, InconsistentRecordsUseThePeriodsTheListsHold) {
  struct Case {
    const char* name;
    int size;
    std::vector<Int_t> in, out;
    bool consistent;
    Int_t aliveAt150, total;
  };
  const Case cases[] = {
      {"consistent", 2, {0, 200}, {100, 300}, true, 0, 200},
      {"size beyond both lists", 1000000, {100}, {200}, false, 1, 100},
      {"fewer ends than starts", 2, {0, 100}, {50}, false, 0, 50},
      {"fewer starts than ends", 2, {100}, {200, 300}, false, 1, 100},
      {"size below the lists", 1, {0, 100}, {50, 200}, false, 0, 50},
      {"negative size", -1, {100}, {200}, false, 0, 0},
  };
  // The usable periods number the smallest of fSize and the two list lengths, and none for a
  // negative size. With starts 0 and 100 but the single end 50, only 0 to 50 counts, so 150 is not
  // alive and the total is 50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T2Tank tank(3, kOrigin);
    tank.fSize = c.size;
    tank.fTimeIn = c.in;
    tank.fTimeOut = c.out;
    EXPECT_EQ(tank.IsConsistent(), c.consistent);
    EXPECT_EQ(tank.IsAlive(static_cast<Int_t>(kOrigin + 150)), c.aliveAt150);
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(tank.TankLifeTime(), c.total);
    // The printed count is fSize as stored, not the number of periods used.
    EXPECT_EQ(output.Stdout(), std::to_string(c.size) + " " + std::to_string(c.total) + "\n");
  }
  EXPECT_TRUE(T2Tank().IsConsistent());
}

TEST(T2Tank, ClassIsRegisteredWithRoot) {
  EXPECT_STREQ(T2Tank::Class_Name(), "T2Tank");
  EXPECT_EQ(T2Tank::Class_Version(), 1);
  TClass* cl = T2Tank::Class();
  ASSERT_NE(cl, nullptr);
  EXPECT_TRUE(cl->IsLoaded());
  const char* members[] = {"fSize", "fTime0", "fId", "fTimeIn", "fTimeOut"};
  for (const char* member : members) {
    EXPECT_NE(cl->GetDataMember(member), nullptr) << member;
  }
}

TEST(T2Tank, RoundTripThroughARootFile) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/tanks.root";
  {
    // The tree is declared after the file and so is destroyed before it; the file never closes
    // while a tree on the stack still belongs to it.
    TFile file(path.c_str(), "recreate", "", 1);
    TTree tree("T2TankEvent", "tree for T2Tank objects");
    T2Tank record;
    T2Tank* address = &record;
    tree.Branch("T2Tank", &address, 16000, 0);
    for (int id = 0; id < 3; ++id) {
      // Assigned in place so the branch keeps reading the same object; this also drops the periods
      // of the previous entry.
      record = T2Tank(id, kOrigin);
      for (int p = 0; p < id; ++p) {
        record.AddPeriod(static_cast<Int_t>(kOrigin + 100 * p),
                         static_cast<Int_t>(kOrigin + 100 * p + 50));
      }
      tree.Fill();
    }
    tree.Write();
  }
  TFile file(path.c_str(), "READ");
  ASSERT_FALSE(file.IsZombie());
  TTree* tree = nullptr;
  file.GetObject("T2TankEvent", tree);
  ASSERT_NE(tree, nullptr);
  // A null pointer makes ROOT allocate the record while reading; the test frees it at the end,
  // after the tree has let go of its address.
  T2Tank* record = nullptr;
  tree->SetBranchAddress("T2Tank", &record);
  ASSERT_EQ(tree->GetEntries(), 3);
  for (int id = 2; id >= 0; --id) { // by entry, in any order
    ASSERT_GT(tree->GetEntry(id), 0);
    EXPECT_EQ(record->fId, id);
    EXPECT_EQ(record->fTime0, kOrigin);
    EXPECT_EQ(record->fSize, id);
    // Only entry 2 has the period 100 to 150; entry 1 ends at 50 and entry 0 has none.
    EXPECT_EQ(record->IsAlive(static_cast<Int_t>(kOrigin + 125)), id == 2 ? 1 : 0);
  }
  tree->ResetBranchAddresses();
  delete record;
}

} // namespace
