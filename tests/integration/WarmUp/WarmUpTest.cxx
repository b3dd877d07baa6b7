// After WarmUpRoot, a step forked from the runner opens and reads a ROOT file of a
// persistent class (opened as the readers open a local path) without any first-use
// look-up: no plug-in macro run by the
// interpreter, no header parsing, no library autoloading.  ROOT's debug output
// (gDebug) names each of them.
#include "Dispatch.h"

#include "RecordFile/RootFileOpen.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TROOT.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(WarmUp, LeavesTheFirstReadOfATreeNothingToLookUp) {
  // The file is written by another process, so that this one, like a step forked
  // from the runner, has made no use of ROOT but the warm-up before reading.
  const ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/tanks.root";
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TFile out(path.c_str(), "RECREATE");
    TTree tree("tanks", "one station");
    auto* tank = new T2Tank(17, 772718413);
    tree.Branch("tank", &tank);
    tree.Fill();
    ::_exit(out.Write() > 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot write " << path;

  ZaDavudTool::WarmUpRoot();
  std::string output;
  int id = -1;
  {
    ZaDavudTest::CapturedOutput captured;
    gDebug = 1;
    {
      // As the readers open a local input.
      std::unique_ptr<TFile> in(RecordFile::OpenRootFile(path, "READ"));
      if (in && !in->IsZombie()) {
        if (auto* tree = in->Get<TTree>("tanks")) {
          T2Tank* tank = nullptr;
          tree->SetBranchAddress("tank", &tank);
          if (tree->GetEntry(0) > 0 && tank) {
            id = tank->fId;
          }
          tree->ResetBranchAddresses();
          delete tank;
        }
      }
    }
    gDebug = 0;
    output = captured.Stdout() + captured.Stderr();
  }
  EXPECT_EQ(id, 17) << output;
  for (const char* lookUp : {"LoadHandlerMacros", "Header Parsing", "AutoLoad"}) {
    EXPECT_EQ(output.find(lookUp), std::string::npos) << lookUp << " in:\n" << output;
  }
}

} // namespace
