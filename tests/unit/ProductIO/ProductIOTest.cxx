// Atomic product publication (single products and sets, stale temporaries, kill
// points) and the text reader.
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "ProductIO/TextReader.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sorted because a directory iterator gives its entries in no fixed order. Names starting with a
// dot are included, so a temporary left behind makes a comparison with the expected names fail.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProductFile, IsInvisibleUntilCommitted) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/TankLife_2004_06_02.root";
  {
    ProductIO::ProductFile product(target);
    // The temporary stands in the target's own folder, so that a rename stays within one file
    // system and can replace the target in one step.
    EXPECT_EQ(fs::path(product.TemporaryPath()).parent_path(), fs::path(scratch.Path()));
    EXPECT_EQ(fs::path(product.TemporaryPath()).filename().string().front(), '.');
    ZaDavudTest::WriteTextFile(product.TemporaryPath(), "complete");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(product.Commit());
  }
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "complete");
  // One entry means that the temporary is gone as well; counting after the block also covers what
  // the destructor does.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(ProductFile, AbandonedProductLeavesNothingAndKeepsTheOldOne) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/product.txt";
  ZaDavudTest::WriteTextFile(target, "old");
  {
    ProductIO::ProductFile product(target);
    ZaDavudTest::WriteTextFile(product.TemporaryPath(), "partial");
  } // destroyed without Commit: an interrupted run
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "old");
  // The destructor must remove the partial temporary, leaving the old product as the sole entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(ProductFile, FailedCommitIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  // Opening a product in a folder that does not exist must not throw; the failure shows in the
  // result of Commit.
  ProductIO::ProductFile product(scratch.Path() + "/missing-dir/product.txt");
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(product.Commit());
  EXPECT_NE(output.Stderr().find("missing-dir/product.txt"), std::string::npos);
}

TEST(ProductFile, AtomicCopyReplacesTheTarget) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string source = scratch.Path() + "/a";
  const std::string target = scratch.Path() + "/b";
  // The source does not exist yet, so the copy must report failure.
  EXPECT_FALSE(ProductIO::CopyFileAtomically(source, target));
  ZaDavudTest::WriteTextFile(source, "new");
  ZaDavudTest::WriteTextFile(target, "old");
  EXPECT_TRUE(ProductIO::CopyFileAtomically(source, target));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "new");
  // Here the source is fine but the target's folder is missing, which must also be a plain false.
  EXPECT_FALSE(ProductIO::CopyFileAtomically(source, scratch.Path() + "/no/such/dir/c"));
  EXPECT_FALSE(ProductIO::RegularFileExists(scratch.Path()));
}

TEST(TextReader, ReadsLinesOfAnyLengthAndEveryLineEnd) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/lines.txt";
  // Longer than the reader's 64 KiB block, so the line has to be put together from more than one
  // read.
  const std::string longLine(100000, 'x');
  ZaDavudTest::WriteTextFile(path, "first\r\n\n" + longLine + "\nlast without end");
  ProductIO::LineReader reader(path);
  ASSERT_TRUE(reader.IsOpen());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) {
    // Each line is copied out before the next call, so the list does not depend on how long the
    // reader keeps the bytes behind the view.
    lines.emplace_back(line);
  }
  // The "\r\n" is taken off whole, the empty line is kept, and the last line counts although
  // nothing ends it.
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", longLine, "last without end"}));
  EXPECT_EQ(reader.LineNumber(), 4);
  ProductIO::LineReader missing(scratch.Path() + "/none");
  EXPECT_FALSE(missing.IsOpen());
  // A reader that could not open gives no lines, so a read loop without a check of IsOpen simply
  // ends.
  EXPECT_FALSE(missing.Next(line));
}

TEST(TextReader, SplitsTokensOnWhiteSpace) {
  std::string_view rest = "  + 12\t 3  \v";
  std::vector<std::string> tokens;
  // NextToken cuts the token it returns off the front of `rest`. An empty token means that nothing
  // but white space was left, which is how the trailing vertical tab ends the loop.
  for (auto token = ProductIO::NextToken(rest); !token.empty();
       token = ProductIO::NextToken(rest)) {
    tokens.emplace_back(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"+", "12", "3"}));
}

TEST(TextReader, NumbersAreParsedWhole) {
  struct Case {
    const char* token;
    bool isLong;
    bool isUnsigned;
    bool isDouble;
  };
  // "-7" must be refused as unsigned, where C's strtoul would wrap it to a huge value.
  // 99999999999999999999 is about 1e20, beyond the 1.8e19 of 64 unsigned bits, yet it is still a
  // double. Unlike the JSON reader, ParseDouble accepts "nan".
  const Case cases[] = {
      {"42", true, true, true},
      {"-7", true, false, true},
      {"+5", true, true, true},
      {"1.5", false, false, true},
      {"-1.25e3", false, false, true},
      {"12x", false, false, false},
      {"", false, false, false},
      {"+", false, false, false},
      {"99999999999999999999", false, false, true},
      {"nan", false, false, true},
  };
  for (const Case& c : cases) {
    long asLong = 0;
    unsigned long asUnsigned = 0;
    double asDouble = 0;
    EXPECT_EQ(ProductIO::ParseLong(c.token, asLong), c.isLong) << c.token;
    EXPECT_EQ(ProductIO::ParseUnsignedLong(c.token, asUnsigned), c.isUnsigned) << c.token;
    EXPECT_EQ(ProductIO::ParseDouble(c.token, asDouble), c.isDouble) << c.token;
    // IsDouble has to agree with ParseDouble on each token, including the empty one.
    EXPECT_EQ(ProductIO::IsDouble(c.token), c.isDouble) << c.token;
  }
  for (const char* real : {"1.", ".5", "-.5", "-0", "3.25"}) {
    EXPECT_TRUE(ProductIO::IsDouble(real)) << real;
  }
  // A sign or point without digits, a second point and a sign in the middle: the number must use
  // up the whole token.
  for (const char* notReal : {"-", ".", "-.", "1.2.3", "1-2"}) {
    EXPECT_FALSE(ProductIO::IsDouble(notReal)) << notReal;
  }
  double value = 0;
  ASSERT_TRUE(ProductIO::ParseDouble("-1.25e3", value));
  // Exact comparison is right here, as -1250 has an exact double.
  EXPECT_EQ(value, -1250.0);
}

TEST(ProductSet, PublishesAllOrNothing) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string a = scratch.Path() + "/a.txt";
  const std::string b = scratch.Path() + "/b.txt";
  ZaDavudTest::WriteTextFile(a, "old a");
  ZaDavudTest::WriteTextFile(b, "old b");
  {
    // One product never written: nothing is published, the old set stays.
    ProductIO::ProductSet set;
    ZaDavudTest::WriteTextFile(set.Add(a).TemporaryPath(), "new a");
    // Opening a product already makes its temporary, so Commit cannot take the mere presence of
    // that file as a sign that it was written.
    set.Add(b);
    ZaDavudTest::CapturedOutput output;
    // The finished a.txt was added first, so a set that checked and published one product at a
    // time would have replaced it before finding b.txt unwritten.
    EXPECT_FALSE(set.Commit());
    EXPECT_TRUE(ZaDavudTest::Contains(output.Stderr(), "b.txt"));
  }
  EXPECT_EQ(ZaDavudTest::ReadTextFile(a), "old a");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(b), "old b");
  // Both temporaries must be gone once the set is destroyed, the written one too.
  EXPECT_EQ(Names(scratch.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  {
    ProductIO::ProductSet set;
    ZaDavudTest::WriteTextFile(set.Add(a).TemporaryPath(), "new a");
    ZaDavudTest::WriteTextFile(set.Add(b).TemporaryPath(), "new b");
    // The final paths come back in the order of the Add calls.
    EXPECT_EQ(set.FinalPaths(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(set.Commit());
  }
  EXPECT_EQ(ZaDavudTest::ReadTextFile(a), "new a");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(b), "new b");
  EXPECT_EQ(Names(scratch.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Publishes a.txt and b.txt as one set in a child process with ZADAVUD_TEST_KILL_AT
// set; returns the signal that ended the child (0 when it exited).
int PublishPairInChild(const std::string& directory, const char* killAt) {
  // The child works on a copy of this process, so the variable set there does not reach the parent
  // or later tests. It leaves through _exit, which skips the test framework's cleanup and does not
  // flush output buffers inherited from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("ZADAVUD_TEST_KILL_AT", killAt, 1);
    ProductIO::ProductSet set;
    // The order matters to the kill cases: a.txt is added and written before b.txt is opened.
    for (const char* name : {"a.txt", "b.txt"}) {
      ZaDavudTest::WriteTextFile(set.Add(directory + "/" + name).TemporaryPath(), "new");
    }
    ::_exit(set.Commit() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status is not passed on: a child whose Commit failed gives 0 as well, so callers must
  // look at the files to learn what was published.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(ProductSet, KillPointsLeaveTheOldSetOrAWholeNewFile) {
  // Without kill points the child would run to its end and return 0 where SIGKILL is expected.
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "built without kill points (ZADAVUD_TEST_SEAMS)";
  }
  struct Case {
    const char* killAt;
    const char* a; // contents of a.txt and b.txt after the kill
    const char* b;
  };
  // At "opened:b.txt" the new a.txt is still a temporary, and at "written:a.txt" nothing has been
  // renamed. Between the two renames the set is mixed, new a.txt beside old b.txt, but each file
  // is whole. After the second rename both are new.
  const Case cases[] = {
      {"opened:b.txt", "old", "old"},
      {"written:a.txt", "old", "old"},
      {"published:a.txt", "new", "old"},
      {"published:b.txt", "new", "new"},
  };
  for (const Case& c : cases) {
    ZaDavudTest::ScratchDirectory scratch;
    ZaDavudTest::WriteTextFile(scratch.Path() + "/a.txt", "old");
    ZaDavudTest::WriteTextFile(scratch.Path() + "/b.txt", "old");
    // SIGKILL cannot be caught, so no destructor runs in the child and its temporaries may stay in
    // the folder for the rerun to find.
    EXPECT_EQ(PublishPairInChild(scratch.Path(), c.killAt), SIGKILL) << c.killAt;
    EXPECT_EQ(ZaDavudTest::ReadTextFile(scratch.Path() + "/a.txt"), c.a) << c.killAt;
    EXPECT_EQ(ZaDavudTest::ReadTextFile(scratch.Path() + "/b.txt"), c.b) << c.killAt;
    // The rerun publishes the whole set and clears the killed run's temporaries.
    EXPECT_EQ(PublishPairInChild(scratch.Path(), "none"), 0) << c.killAt;
    // The killed child was reaped by waitpid, so its process id counts as gone and the rerun may
    // remove its files.
    EXPECT_EQ(Names(scratch.Path()), (std::vector<std::string>{"a.txt", "b.txt"})) << c.killAt;
    EXPECT_EQ(ZaDavudTest::ReadTextFile(scratch.Path() + "/b.txt"), "new") << c.killAt;
  }
}

TEST(ProductFile, TemporariesOfGoneProcessesAreRemovedOnTheNextOpen) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/day.root";
  // A process that has ended: its pid is free (reaped) and not ours.
  const pid_t gone = ::fork();
  if (gone == 0) {
    ::_exit(0);
  }
  ::waitpid(gone, nullptr, 0);
  const std::string stale = scratch.Path() + "/.day.root.partial-" + std::to_string(gone);
  // Process 1 is running, so a temporary with its number may still be in use and must stay.
  const std::string alive = scratch.Path() + "/.day.root.partial-1"; // init runs
  // The process is gone, but the file belongs to another product. Opening day.root may clear only
  // temporaries of day.root.
  const std::string other = scratch.Path() + "/.other.root.partial-" + std::to_string(gone);
  // Names with their random part, as temporaries are made now.
  const std::string staleRandom =
      scratch.Path() + "/.day.root.partial-" + std::to_string(gone) + ".k3v9q0a7zz1m";
  const std::string aliveRandom = scratch.Path() + "/.day.root.partial-1.k3v9q0a7zz1m";
  for (const std::string& path : {stale, alive, other, staleRandom, aliveRandom}) {
    ZaDavudTest::WriteTextFile(path, "left by a killed run");
  }
  // The cleaning happens on opening; no Commit is needed for it.
  ProductIO::ProductFile product(target);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleRandom));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(aliveRandom));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(product.TemporaryPath())) << "its own temporary is kept";
}

// What may stand at a product's final path and must never be replaced: made in the
// scratch folder (`outside` is a regular file a link may point at).
struct PlantedNode {
  // Shown in the failure trace, and compared below to pick out the device that needs root.
  const char* kind;
  // Returns nothing because the ASSERT macros need a void function. A failed one leaves just this
  // function, not the test that called it. The functions capture nothing, so they convert to a
  // plain pointer.
  void (*make)(const std::string& path, const std::string& outside);
};

const PlantedNode kPlantedNodes[] = {
    {"directory", [](const std::string& path, const std::string&) { fs::create_directory(path); }},
    {"FIFO", [](const std::string& path,
                const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    // The numbers of the machine's null device, on a node of the test's own.
    {"character device",
     [](const std::string& path, const std::string&) {
       ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
     }},
    {"symbolic link to a file",
     [](const std::string& path, const std::string& outside) {
       fs::create_symlink(outside, path);
     }},
    {"dangling symbolic link",
     [](const std::string& path, const std::string& outside) {
       // The link's target does not exist, so a test that follows links would report the path as
       // free although the name is taken.
       fs::create_symlink(outside + ".missing", path);
     }},
};

// The ways a product is published; true when it was.
struct Publisher {
  const char* name;
  // `path` is where the planted node stands. `sibling` is the source for the copy and the other
  // product for the set; publishing text ignores it.
  bool (*publish)(const std::string& path, const std::string& sibling);
};

const Publisher kPublishers[] = {
    {"text through PublishText",
     [](const std::string& path, const std::string&) {
       // The error text is dropped because the test looks for the message on standard error, the
       // same for the three ways.
       std::string error;
       return ProductIO::PublishText(path, "new", error);
     }},
    {"copy through CopyFileAtomically",
     [](const std::string& path, const std::string& sibling) {
       return ProductIO::CopyFileAtomically(sibling, path);
     }},
    // The way ROOT writes a product: the temporary removed and made anew by name.
    {"set of two, written by name as ROOT does",
     [](const std::string& path, const std::string& sibling) {
       ProductIO::ProductSet set;
       // The sibling comes first and could be published by itself, so it would be replaced if the
       // set did not check `path` before publishing anything.
       for (const std::string& product : {sibling, path}) {
         const std::string temporary = set.Add(product).TemporaryPath();
         // After this the name leads to a new file, no longer the one the product made when it was
         // opened.
         fs::remove(temporary);
         ZaDavudTest::WriteTextFile(temporary, "new");
       }
       return set.Commit();
     }},
};

TEST(ProductFile, OnlyARegularFileIsEverReplaced) {
  for (const PlantedNode& node : kPlantedNodes) {
    if (std::string(node.kind) == "character device" && ::geteuid() != 0) {
      continue; // mknod needs root
    }
    // Five kinds of node and three ways of publishing give 15 combinations for root and 12 for
    // other users, each in its own scratch folder so that none sees another's files.
    for (const Publisher& publisher : kPublishers) {
      SCOPED_TRACE(std::string(node.kind) + ", " + publisher.name);
      ZaDavudTest::ScratchDirectory scratch;
      const std::string outside = scratch.Path() + "/outside.txt";
      const std::string sibling = scratch.Path() + "/sibling.txt";
      const std::string path = scratch.Path() + "/product.txt";
      ZaDavudTest::WriteTextFile(outside, "outside");
      ZaDavudTest::WriteTextFile(sibling, "old sibling");
      node.make(path, outside);
      // symlink_status does not follow links, so a link is recorded as a link and not as the file
      // behind it. The same call afterwards shows that the node was not replaced by a regular
      // file.
      const fs::file_type planted = fs::symlink_status(path).type();
      ZaDavudTest::CapturedOutput output;
      EXPECT_FALSE(publisher.publish(path, sibling));
      EXPECT_TRUE(ZaDavudTest::Contains(output.Stderr(), path)) << output.Stderr();
      EXPECT_EQ(fs::symlink_status(path).type(), planted);
      // For the link cases this shows that nothing was written through the link.
      EXPECT_EQ(ZaDavudTest::ReadTextFile(outside), "outside");
      EXPECT_EQ(ZaDavudTest::ReadTextFile(sibling), "old sibling") << "a set is all or nothing";
      // The publisher has returned and its products are destroyed, so a refused publication must
      // have cleared its temporaries by now.
      EXPECT_EQ(ZaDavudTest::PartialFiles(scratch.Path()), std::vector<std::string>{});
    }
  }
}

TEST(ProductFile, TemporariesAreNewUnguessableFilesAndNoLinkIsFollowed) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/day.json";
  const std::string outside = scratch.Path() + "/outside.txt";
  ZaDavudTest::WriteTextFile(outside, "outside");

  // A link planted at the name a temporary used to have (".<name>.partial-<pid>").
  const std::string oldName = scratch.Path() + "/.day.json.partial-" + std::to_string(::getpid());
  // The name carries this process's own number. As the process is running, the cleaning on opening
  // must not take the link for a leftover.
  fs::create_symlink(outside, oldName);
  std::string error;
  ASSERT_TRUE(ProductIO::PublishText(target, "published", error)) << error;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(outside), "outside");
  // Checked without following links, as a link at the target could also read back the right text.
  EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "published");
  EXPECT_TRUE(fs::is_symlink(oldName)) << "a running writer's name is left alone";

  // The temporary exists as soon as the product is opened: a new regular file of
  // its own, ".<name>.partial-<pid>." and twelve random letters or digits, never
  // the same twice.
  const std::string stem = ".day.json.partial-" + std::to_string(::getpid()) + ".";
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    ProductIO::ProductFile product(target);
    const std::string name = fs::path(product.TemporaryPath()).filename().string();
    // rfind with position 0 can match only at the start, so this tests that the name begins with
    // the stem.
    EXPECT_EQ(name.rfind(stem, 0), 0u) << name;
    EXPECT_EQ(name.size(), stem.size() + 12) << name;
    // Nothing has been written yet, so the file must come from opening the product.
    EXPECT_EQ(fs::symlink_status(product.TemporaryPath()).type(), fs::file_type::regular);
    // A count of one means that no other name leads to the same file.
    EXPECT_EQ(fs::hard_link_count(product.TemporaryPath()), 1u);
    names.push_back(name);
  }
  // Target and process are the same for both, so only the random part can make the names differ.
  EXPECT_NE(names[0], names[1]);

  // A link put in place of the temporary while it is written is neither written
  // through (the text goes to the file the temporary was made as) nor published.
  {
    ProductIO::ProductFile product(target);
    // The name is removed, but the file lives on while the product holds it open, so later writes
    // still have somewhere to go.
    fs::remove(product.TemporaryPath());
    fs::create_symlink(outside, product.TemporaryPath());
    std::FILE* stream = product.OpenStream();
    ASSERT_NE(stream, nullptr);
    std::fputs("through the stream", stream);
    // Closing the stream must leave the product's own descriptor open, since the next call writes
    // through it.
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_TRUE(ProductIO::WriteTemporaryText(product, "through the descriptor", error)) << error;
    ZaDavudTest::CapturedOutput output;
    // Commit has to look at what stands at the temporary's name now. Renaming it unchecked would
    // put the link at the target.
    EXPECT_FALSE(product.Commit());
    EXPECT_TRUE(ZaDavudTest::Contains(output.Stderr(), target)) << output.Stderr();
  }
  EXPECT_EQ(ZaDavudTest::ReadTextFile(outside), "outside");
  EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "published");
}

TEST(ProductFile, SameFileComparesTheFileNotItsSpelling) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/in.root";
  ZaDavudTest::WriteTextFile(path, "x");
  // The folder has to exist, or the path through "sub/.." below would not resolve.
  fs::create_directories(scratch.Path() + "/sub");
  fs::create_symlink(path, scratch.Path() + "/link.root");
  fs::create_hard_link(path, scratch.Path() + "/hard.root");
  EXPECT_TRUE(ProductIO::SameFile(path, scratch.Path() + "/sub/../in.root"));
  EXPECT_TRUE(ProductIO::SameFile(path, scratch.Path() + "/link.root"));
  EXPECT_TRUE(ProductIO::SameFile(path, scratch.Path() + "/hard.root"));
  // A missing file is simply not the same file; the call gives false and does not throw.
  EXPECT_FALSE(ProductIO::SameFile(path, scratch.Path() + "/missing.root"));
  // The contents are equal on purpose: the comparison must go by the file's identity, not by its
  // bytes.
  ZaDavudTest::WriteTextFile(scratch.Path() + "/other.root", "x");
  EXPECT_FALSE(ProductIO::SameFile(path, scratch.Path() + "/other.root"));
}

TEST(TextReader, OnlyRegularFilesOpenAndReadErrorsAreNotAnEnd) {
  ZaDavudTest::ScratchDirectory scratch;
  ProductIO::LineReader directory(scratch.Path());
  EXPECT_FALSE(directory.IsOpen());
  const std::string path = scratch.Path() + "/lines.txt";
  ZaDavudTest::WriteTextFile(path, "a\nb\n");
  ProductIO::LineReader reader(path);
  std::string_view line;
  while (reader.Next(line)) {
  }
  // Next returns false both at the end and after a read error, so a caller has to ask Failed after
  // the loop to tell the two apart.
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.LineNumber(), 2);
}

// A file read in blocks splits as the same text in memory does, also where a line,
// or the "\r\n" ending one, straddles the reader's blocks (64 KiB).
TEST(TextReader, FilesSplitAsTheSameTextInMemory) {
  ZaDavudTest::ScratchDirectory scratch;
  const size_t block = size_t{64} * 1024;
  // One byte short of a block: a "\r" after it is the last byte of the first block and its "\n"
  // the first byte of the second, while a "\n" after it ends the first block exactly. The line of
  // 196,608 characters starts at offset 5 and crosses three block ends.
  const std::string filler(block - 1, 'f');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"only line ends", "\n\r\n\n"},
      {"last line without end", "a\nb"},
      {"carriage return before the block end", filler + "\r\nnext\n"},
      {"line end right at the block end", filler + "\nnext"},
      {"line over two blocks", "head\n" + std::string(3 * block, 'x') + "\r\ntail\r\n"},
      {"lone carriage returns kept inside", "a\rb\r\r\n\r"},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.Path() + "/text";
    ZaDavudTest::WriteTextFile(path, c.text);
    std::vector<std::string> expected;
    std::string_view rest = c.text;
    std::string_view line;
    // SplitLine serves as the reference, so this test proves that the two agree. What the lines
    // should be is spelled out in the tests with literal expectations.
    while (ProductIO::SplitLine(rest, line)) {
      expected.emplace_back(line);
    }
    ProductIO::LineReader reader(path);
    std::vector<std::string> lines;
    while (reader.Next(line)) {
      lines.emplace_back(line);
    }
    EXPECT_FALSE(reader.Failed()) << c.name;
    EXPECT_EQ(lines, expected) << c.name;
    EXPECT_EQ(reader.LineNumber(), static_cast<long>(expected.size())) << c.name;
  }
}

TEST(SplitLine, TakesOnlyWholeLinesFromAnUnfinishedText) {
  std::string_view text = "one\r\ntwo";
  std::string_view line;
  // The last argument says whether the text is complete. With false, a rest without a line end is
  // held back, since more of the line may still follow.
  ASSERT_TRUE(ProductIO::SplitLine(text, line, false));
  EXPECT_EQ(line, "one");
  EXPECT_FALSE(ProductIO::SplitLine(text, line, false));
  // A refused call leaves the rest in place, so the caller can append more text and try again.
  EXPECT_EQ(text, "two");
  // By default the text counts as complete, and the unfinished rest becomes the last line.
  ASSERT_TRUE(ProductIO::SplitLine(text, line));
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(ProductIO::SplitLine(text, line));
}

// What "exists" means for the readers (a regular file), for the existence test
// of the naming operations (anything with a status) and for a link: one answer.
TEST(KindOfPath, TellsNothingRegularFilesAndOtherKindsApart) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string& dir = scratch.Path();
  ZaDavudTest::WriteTextFile(dir + "/file", "x");
  fs::create_directory(dir + "/directory");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir + "/file", dir + "/link-to-file");
  fs::create_symlink(dir + "/gone", dir + "/dangling-link");
  using ProductIO::PathKind;
  // A link has the kind of what it leads to, so a dangling one is nothing although its name is
  // taken. A missing folder and a path below a regular file fail with different system errors, yet
  // both must mean nothing is there.
  const struct {
    const char* name;
    PathKind kind;
  } cases[] = {
      {"/file", PathKind::kRegularFile},      {"/link-to-file", PathKind::kRegularFile},
      {"/directory", PathKind::kOther},       {"/fifo", PathKind::kOther},
      {"/dangling-link", PathKind::kNothing}, {"/missing", PathKind::kNothing},
      {"/missing/file", PathKind::kNothing},  {"/file/below-a-file", PathKind::kNothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProductIO::KindOfPath(dir + c.name), c.kind) << c.name;
    EXPECT_EQ(ProductIO::RegularFileExists(dir + c.name), c.kind == PathKind::kRegularFile)
        << c.name;
  }
}

} // namespace

// ---- step summaries ----------------------------------------------------------

TEST(StepSummary, JsonRoundTripKeepsEveryFieldInOrder) {
  ProductIO::StepSummary summary;
  summary.step = "md-merge";
  summary.date = "2004-06-02";
  summary.Succeed();
  summary.SetCount("MD events read", 2000);
  summary.SetCount("matched", 1682);
  summary.SetCount("mismatched", 82);
  summary.SetCount("matched", 1683); // a count set again keeps its place
  summary.AddProduct("merged MD", "/d/2004/06/mdm_2004_06_02_12h00.root");
  summary.AddProduct("mismatch report", "/d/2004/06/mdm_2004_06_02_12h00_mismatch.txt");
  ProductIO::StepSummary back;
  std::string error;
  ASSERT_TRUE(ProductIO::StepSummaryFromJson(ProductIO::StepSummaryToJson(summary), back, error))
      << error;
  // Compares the summaries as a whole, so a field lost on the way through JSON shows here if the
  // comparison covers it.
  EXPECT_EQ(back, summary);
  // "matched" was set second and again last: it keeps index 1 and takes the later value.
  EXPECT_EQ(back.counts[1], (std::pair<std::string, long long>("matched", 1683)));
  // The second argument is what Count returns for a name that was not set.
  EXPECT_EQ(back.Count("absent", -7), -7);
}

TEST(StepSummary, FailedStepKeepsItsErrorAndPublishesNothing) {
  ProductIO::StepSummary summary;
  summary.step = "quality";
  // Added before the failure on purpose: Fail must drop products that are already listed.
  summary.AddProduct("quality", "/d/qcn.dat");
  summary.Fail("cannot read /d/mc_1.root", 1);
  EXPECT_TRUE(summary.products.empty());
  ProductIO::StepSummary back;
  std::string error;
  ASSERT_TRUE(ProductIO::StepSummaryFromJson(ProductIO::StepSummaryToJson(summary), back, error));
  EXPECT_FALSE(back.ok);
  EXPECT_EQ(back.exitStatus, 1);
  EXPECT_EQ(back.error, "cannot read /d/mc_1.root");
}

TEST(StepSummary, TextsThatAreNoSummaryAreRefused) {
  // In turn: no text, an array at the top, missing fields, an unknown status, a count given as a
  // string, and a product with nothing but its role.
  const char* const texts[] = {
      "",
      "[]",
      "{\"step\": \"x\"}",
      "{\"step\": \"x\", \"status\": \"maybe\", \"exit_status\": 0, \"counts\": {}, "
      "\"products\": []}",
      "{\"step\": \"x\", \"status\": \"done\", \"exit_status\": 0, \"counts\": {\"n\": \"7\"}, "
      "\"products\": []}",
      "{\"step\": \"x\", \"status\": \"done\", \"exit_status\": 0, \"counts\": {}, "
      "\"products\": [{\"role\": \"r\"}]}",
  };
  for (const char* text : texts) {
    ProductIO::StepSummary summary;
    // A mark that shows whether a refused text changed the caller's summary; it must be filled
    // only once the whole text has been accepted.
    summary.step = "untouched";
    std::string error;
    EXPECT_FALSE(ProductIO::StepSummaryFromJson(text, summary, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(summary.step, "untouched") << text;
  }
}

// Every number read from a step summary is checked before it is converted: a value
// beyond its type (or a fraction) makes the summary unreadable, never a wrong count.
TEST(StepSummary, NumbersThatAreNotWholeOrOutOfRangeAreRefused) {
  // Both values go in as bare text, without quotes, so that "nan" or "1e300" reaches the parser as
  // a number would.
  const auto text = [](const std::string& exitStatus, const std::string& count) {
    return "{\"step\": \"x\", \"status\": \"done\", \"exit_status\": " + exitStatus +
           ", \"counts\": {\"n\": " + count + "}, \"products\": []}";
  };
  struct Case {
    std::string exitStatus, count;
    bool read;
    const char* named; // what the error names
  };
  // Exit statuses run from 0 to 255, while counts may be negative. The message shows the number as
  // the JSON writer prints it, so 1e10 appears as 10000000000. The count 9223372036854775808 is
  // one more than a long long holds.
  const Case cases[] = {
      {"0", "0", true, ""},
      {"255", "-3", true, ""},
      {"2", "9007199254740992", true, ""},
      {"256", "0", false, "exit_status 256"},
      {"-1", "0", false, "exit_status -1"},
      {"1e10", "0", false, "exit_status 10000000000"},
      {"1e300", "0", false, "exit_status 1e+300"},
      {"1.5", "0", false, "exit_status 1.5"},
      {"0", "2.5", false, "count \"n\" is 2.5"},
      {"0", "1e300", false, "count \"n\" is 1e+300"},
      {"0", "-1e19", false, "count \"n\""},
      {"0", "9223372036854775808", false, "count \"n\""},
      {"0", "nan", false, "malformed JSON"},
      {"nan", "0", false, "malformed JSON"},
  };
  for (const Case& c : cases) {
    const std::string json = text(c.exitStatus, c.count);
    ProductIO::StepSummary summary;
    std::string error;
    EXPECT_EQ(ProductIO::StepSummaryFromJson(json, summary, error), c.read)
        << json << ": " << error;
    if (c.read) {
      // std::stoi would throw on a text such as "1e300" turned out of range, so the conversion is
      // made only for cases expected to be read.
      EXPECT_EQ(summary.exitStatus, std::stoi(c.exitStatus)) << json;
      EXPECT_EQ(summary.Count("n"), std::stoll(c.count)) << json;
    } else {
      EXPECT_NE(error.find(c.named), std::string::npos) << json << ": " << error;
    }
  }
}

TEST(StepSummary, WrittenAtomicallyAndReadBack) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/tank-life.json";
  ProductIO::StepSummary summary;
  summary.step = "tank-life";
  summary.Succeed();
  summary.SetCount("stations alive", 1558);
  std::string error;
  ASSERT_TRUE(ProductIO::WriteStepSummary(summary, path, error)) << error;
  ProductIO::StepSummary back;
  ASSERT_TRUE(ProductIO::ReadStepSummary(path, back, error)) << error;
  EXPECT_EQ(back, summary);
  // `error` was left empty by the successful calls or is overwritten here; either way it must now
  // name the missing file.
  EXPECT_FALSE(ProductIO::ReadStepSummary(scratch.Path() + "/absent.json", back, error));
  EXPECT_NE(error.find("absent.json"), std::string::npos);
}
