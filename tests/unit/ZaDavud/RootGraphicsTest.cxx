// The demo's plots depend on ROOT drawing into PNG files in batch mode.
#include "ZaDavudTest/TestHelpers.h"

#include <TCanvas.h>
#include <TH1F.h>
#include <TROOT.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RootGraphics, HistogramOnACanvasIsSavedAsPng) {
  gROOT->SetBatch(true);
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/histogram.png";
  TH1F histogram("alive", "stations alive;hour;stations", 24, 0, 24);
  for (int hour = 0; hour < 24; ++hour) {
    histogram.Fill(hour + 0.5, 1500 + 10 * hour);
  }
  TCanvas canvas("canvas", "canvas", 640, 480);
  histogram.Draw("hist");
  {
    ZaDavudTest::CapturedOutput quiet; // ROOT announces the file it wrote
    canvas.SaveAs(path.c_str());
  }
  const std::string png = ZaDavudTest::ReadTextFile(path);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

} // namespace
