// The digest itself: what it is blind to (compression, basket layout, the file's
// creation, the run's prefix) and what it finds (one changed entry of a branch, one
// changed byte of a text file), with the place it names.
#include "ProductDigest.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TH1F.h>
#include <TNamed.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using ZaDavudTest::Contains;
using ZaDavudTest::DigestLine;
namespace fs = std::filesystem;

// Small ROOT and text files with known contents are digested and compared, so the expected lines,
// block ranges and exit codes can be written out by hand. WriteFixture makes the ROOT files,
// varying either their storage layout or a single entry. The first three tests call the digest
// functions in-process through Digest and CompareDigests. The last one runs the product_digest
// program on a directory and checks its exit status and output. Every test works in its own
// scratch directory, so they share no files and can run in any order.
constexpr int kEntries = 1000;

// How a fixture is stored, as opposed to what it holds: two files that differ only in these
// settings must digest alike.
struct Layout {
  int compression;
  int basketSize;
};

// A file with a tree of a leaf-list, a collection and an object branch, a tree in a
// subdirectory and a histogram; `changed` names the branch whose entry 500 gets
// another value.
void WriteFixture(const std::string& path, Layout layout, const std::string& changed = "") {
  // The file is declared before the trees and the histogram, so these are destroyed first, while
  // the directory they belong to still exists.
  TFile file(path.c_str(), "RECREATE", "", layout.compression);
  // A fatal assertion leaves only this function; the calling test carries on and fails later on
  // the missing file.
  ASSERT_FALSE(file.IsZombie()) << path;
  TTree tree("T", "the fixture's tree");
  int n = 0;
  std::vector<double> values;
  // The object branch is given the address of this pointer, so the object must live until the last
  // Fill and is deleted by hand at the end.
  auto* name = new TNamed();
  tree.Branch("n", &n, "n/I", layout.basketSize);
  tree.Branch("values", &values, layout.basketSize);
  tree.Branch("name", &name, layout.basketSize);
  for (int i = 0; i < kEntries; ++i) {
    const bool change = i == 500;
    n = change && changed == "n" ? -1 : i;
    // Lengths cycle from 0 to 6, so empty collections occur too. Entry 500 holds three values of
    // 250 (500 % 7 = 3), and a fourth, 1.0, when this branch is the changed one.
    values.assign(static_cast<std::size_t>(i % 7), 0.5 * i);
    if (change && changed == "values") {
      values.push_back(1.0);
    }
    name->SetName(("entry " + std::to_string(i)).c_str());
    name->SetTitle(change && changed == "name" ? "other" : "title");
    tree.Fill();
  }
  tree.Write();
  TDirectory* sub = file.mkdir("sub");
  // A new tree attaches to the current directory, so this must come before inner is constructed
  // for it to land in sub.
  sub->cd();
  TTree inner("inner", "a tree in a directory");
  inner.Branch("n", &n, "n/I", layout.basketSize);
  // The branch reads n itself, so the loop counter is also the stored value: entries 0 to 9.
  for (n = 0; n < 10; ++n) {
    inner.Fill();
  }
  inner.Write();
  // Back to the top directory, or the histogram would be written in sub and its key would no
  // longer be plain "h".
  file.cd();
  TH1F histogram("h", "a histogram", 10, 0, 10);
  histogram.Fill(3);
  histogram.Write();
  delete name;
}

// The name in the lines comes from the caller, not from the path, so that files stored under
// different names can be compared. A failed digest is reported without stopping the test, and
// whatever lines were collected are returned.
std::vector<DigestLine> Digest(const std::string& path, const std::string& relative,
                               const ZaDavudTest::DigestOptions& options = {}) {
  std::vector<DigestLine> lines;
  std::string error;
  EXPECT_TRUE(ZaDavudTest::DigestFile(path, relative, options, lines, error)) << error;
  return lines;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text + "\n";
  }
  return joined;
}

TEST(ProductDigest, SeesTheValuesNotTheFileLayout) {
  ZaDavudTest::ScratchDirectory scratch;
  WriteFixture(scratch.Path() + "/a.root", {101, 32000});
  WriteFixture(scratch.Path() + "/b.root", {505, 1000});
  // Setting 0 stores the baskets uncompressed.
  WriteFixture(scratch.Path() + "/c.root", {0, 64000});
  const auto a = Digest(scratch.Path() + "/a.root", "x.root");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(ZaDavudTest::FormatDigest(Digest(scratch.Path() + "/b.root", "x.root")),
            ZaDavudTest::FormatDigest(a));
  EXPECT_EQ(ZaDavudTest::FormatDigest(Digest(scratch.Path() + "/c.root", "x.root")),
            ZaDavudTest::FormatDigest(a));
  const std::string text = ZaDavudTest::FormatDigest(a);
  // The trailing spaces and colons close each kind, so a longer name or type cannot match by
  // accident. Blocks hold 64 entries: entry 500 is in block 500 / 64 = 7, which runs from 448 to
  // 511.
  for (const char* item : {"x.root root ", "x.root tree:T entries=1000:",
                           "x.root branch:T/n:Int_t ", "x.root branch:T/values:vector<double> ",
                           "x.root branch:T/name:TNamed ", "x.root entries:T/name:448-511 ",
                           "x.root tree:sub/inner entries=10:", "x.root object:h:TH1F "}) {
    EXPECT_TRUE(Contains(text, item)) << item << " in\n" << text;
  }
}

TEST(ProductDigest, FindsAChangedEntryByBranchAndEntryRange) {
  ZaDavudTest::ScratchDirectory scratch;
  WriteFixture(scratch.Path() + "/reference.root", {101, 32000});
  const auto reference = Digest(scratch.Path() + "/reference.root", "x.root");
  const std::vector<std::string> branches{"n", "values", "name"};
  // Each change keeps the tree at 1000 entries, even the longer collection, so the tree's own line
  // stays equal.
  for (const std::string& branch : branches) {
    const std::string path = scratch.Path() + "/" + branch + ".root";
    WriteFixture(path, {101, 32000}, branch);
    const auto differences = ZaDavudTest::CompareDigests(reference, Digest(path, "x.root"));
    const std::string text = Joined(differences);
    // The file, the branch and the block of entry 500, nothing else.
    EXPECT_EQ(differences.size(), 3u) << branch << ":\n" << text;
    EXPECT_TRUE(Contains(text, "x.root: root differs")) << text;
    EXPECT_TRUE(Contains(text, "x.root: branch:T/" + branch + ":")) << text;
    EXPECT_TRUE(Contains(text, "x.root: entries:T/" + branch + ":448-511 differs")) << text;
  }
}

TEST(ProductDigest, FindsAChangedTextByteByLineRangeAndReplacesThePrefix) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string first = scratch.Path() + "/first";
  const std::string second = scratch.Path() + "/second-run";
  std::string text;
  for (int i = 1; i <= kEntries; ++i) {
    text += "line " + std::to_string(i) + (i == 3 ? " of " + first + "/input.root" : "") + "\n";
  }
  ZaDavudTest::WriteTextFile(first + "/t.txt", text);
  std::string moved = text;
  moved.replace(moved.find(first), first.size(), second);
  ZaDavudTest::WriteTextFile(second + "/t.txt", moved);
  const auto reference = Digest(first + "/t.txt", "t.txt", {first, {}});
  // The same text written under another prefix digests alike.
  EXPECT_EQ(ZaDavudTest::FormatDigest(Digest(second + "/t.txt", "t.txt", {second, {}})),
            ZaDavudTest::FormatDigest(reference));
  // With the wrong prefix the path stays in the text and the digests differ, which shows that the
  // equality above comes from the replacement.
  EXPECT_NE(ZaDavudTest::FormatDigest(Digest(second + "/t.txt", "t.txt", {first, {}})),
            ZaDavudTest::FormatDigest(reference));

  // One byte of line 700.
  moved[moved.find("line 700") + 5] = '8';
  ZaDavudTest::WriteTextFile(second + "/t.txt", moved);
  const auto differences =
      ZaDavudTest::CompareDigests(reference, Digest(second + "/t.txt", "t.txt", {second, {}}));
  // Fatal, because the next checks index both elements; they also fix the order, block before
  // whole file.
  ASSERT_EQ(differences.size(), 2u) << Joined(differences);
  EXPECT_TRUE(Contains(differences[0], "t.txt: lines:641-704 differs")) << differences[0];
  EXPECT_TRUE(Contains(differences[1], "t.txt: text differs")) << differences[1];
}

// The program as the day's test runs it: excluded files, a changed, a missing and a new
// file, a damaged ROOT file.
TEST(ProductDigest, ProgramComparesWithAReferenceAndFailsOnADamagedFile) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string run = scratch.Path() + "/run";
  ZaDavudTest::WriteTextFile(run + "/a/kept.txt", "kept\n");
  ZaDavudTest::WriteTextFile(run + "/a/changed.txt", "before\n");
  ZaDavudTest::WriteTextFile(run + "/a/gone.txt", "gone\n");
  // ROOT files begin with the same four letters "root", so this one must still be recognised as
  // text.
  ZaDavudTest::WriteTextFile(run + "/a/rootish.txt", "root of the tree\n");
  ZaDavudTest::WriteTextFile(run + "/step.log", "took 1.2 s\n");
  fs::create_directories(run + "/b");
  WriteFixture(run + "/b/x.root", {101, 32000});
  const std::vector<std::string> program{PRODUCT_DIGEST, "--exclude", "*.log"};

  auto digest = program;
  digest.push_back(run);
  const auto made = ZaDavudTest::RunProgram(digest);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(Contains(made.out, "step.log"));
  EXPECT_TRUE(Contains(made.out, "a/rootish.txt text ")) << made.out;
  EXPECT_TRUE(Contains(made.out, "b/x.root branch:T/values:vector<double> ")) << made.out;
  // Kept outside the run directory, or the reference would turn up as a new file in the
  // comparison.
  const std::string reference = scratch.Path() + "/reference.digest";
  ZaDavudTest::WriteTextFile(reference, "# a comment\n" + made.out);

  auto compare = program;
  compare.insert(compare.end(), {"--compare", reference, run});
  // The excluded log gets other contents, and the comparison must still find nothing.
  ZaDavudTest::WriteTextFile(run + "/step.log", "took 3.4 s\n");
  const auto same = ZaDavudTest::RunProgram(compare);
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");

  ZaDavudTest::WriteTextFile(run + "/a/changed.txt", "after\n");
  fs::remove(run + "/a/gone.txt");
  ZaDavudTest::WriteTextFile(run + "/a/new.txt", "new\n");
  const auto differ = ZaDavudTest::RunProgram(compare);
  EXPECT_EQ(differ.status, 1);
  EXPECT_TRUE(Contains(differ.out, "a/changed.txt: text differs (was ")) << differ.out;
  // One string for both lines, so it also checks that they are adjacent, in this order, and follow
  // an earlier line.
  EXPECT_TRUE(Contains(differ.out, "\nmissing file a/gone.txt\nnew file a/new.txt\n"))
      << differ.out;
  EXPECT_FALSE(Contains(differ.out, "kept.txt")) << differ.out;

  // A ROOT file cut short, in the middle or by its last bytes (ROOT then recovers the
  // tree and would read it): an error naming the file, no digest.
  const std::string damaged = run + "/b/x.root";
  const auto size = fs::file_size(damaged);
  for (const auto cut : {size / 2, size - 50}) {
    // Written anew for each cut: shortening the file already halved to size - 50 would lengthen it
    // instead.
    WriteFixture(damaged, {101, 32000});
    fs::resize_file(damaged, cut);
    const auto failed = ZaDavudTest::RunProgram(digest);
    EXPECT_EQ(failed.status, 1) << "cut at " << cut << " of " << size;
    // The intact files under a/ come earlier in path order, yet none of their lines may be printed
    // when a later file fails.
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(Contains(failed.err, "product_digest: b/x.root: not a readable ROOT file"))
        << failed.err;
  }
}

} // namespace
