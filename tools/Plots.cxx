/*
 * Draws plots on ROOT canvases and passes each finished canvas to SaveCanvasAsPng, which turns it
 * into PNG bytes and publishes them. A canvas keeps pointers to what is drawn on it, so
 * histograms, graphs, legends and lines must stay alive until that call returns. The plotting
 * functions switch ROOT to batch mode and set the statistics box in the global style, a setting
 * that carries over from one plot to the next unless it is set again. Their result is that of the
 * save, which also prints the error message.
 */
#include "Plots.h"

#include "ProductIO/ProductFile.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"

#include <TCanvas.h>
#include <TError.h>
#include <TGraph.h>
#include <TH1F.h>
#include <TImage.h>
#include <TLegend.h>
#include <TLine.h>
#include <TROOT.h>
#include <TStyle.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace ZaDavudTool {

bool SaveCanvasAsPng(TCanvas& canvas, const std::string& path) {
  std::error_code ec;
  // A bare file name has an empty parent and needs no directory. The error_code overload reports
  // failure without throwing, and a directory that already exists is not an error.
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      std::cerr << "could not save the plot " << path << ": cannot create " << parent.string()
                << ": " << ec.message() << std::endl;
      return false;
    }
  }
  // ROOT takes an image file's format from its name, which a temporary name does
  // not carry: the PNG is made in memory and published as the product's bytes.
  const int savedLevel = gErrorIgnoreLevel;
  // This level is global to ROOT. Raising it silences informational messages but lets warnings
  // through; it has to be put back before any return.
  gErrorIgnoreLevel = kWarning;
  // Paints what is still pending on the canvas, so that FromPad captures the finished picture.
  canvas.Update();
  std::unique_ptr<TImage> image(TImage::Create());
  char* png = nullptr;
  int size = 0;
  // Without an image object the buffer stays null and the size 0, which the test below turns into
  // a failure.
  if (image) {
    image->FromPad(&canvas);
    image->GetImageBuffer(&png, &size, TImage::kPng);
  }
  gErrorIgnoreLevel = savedLevel;
  std::string error;
  // The order of the tests matters: the string is built only from a non-null buffer of positive
  // size. The size is passed explicitly because PNG data contains zero bytes.
  const bool saved =
      png && size > 0 &&
      ProductIO::PublishText(path, std::string(png, static_cast<size_t>(size)), error);
  // GetImageBuffer leaves the buffer to the caller. The string has its own copy by now, and
  // freeing a null pointer does nothing.
  std::free(png);
  if (!saved) {
    // The error text is empty when no image was made, so the message then gives just the path.
    std::cerr << "could not save the plot " << path << (error.empty() ? "" : ": " + error)
              << std::endl;
  }
  return saved;
}

bool SaveAliveFractionPlot(const std::string& pngPath, const std::string& title,
                           std::uint32_t first, std::uint32_t length, int arraySize,
                           const std::vector<AliveCurve>& curves) {
  gROOT->SetBatch(true);
  const int savedLevel = gErrorIgnoreLevel;
  gErrorIgnoreLevel = kWarning; // no "Info in <TCanvas::Print>" line
  constexpr std::uint32_t kBin = 60;
  // Rounds up so that a partial last minute gets its own bin: 86400 s gives 1440 bins, 90 s gives
  // 2.
  const int bins = static_cast<int>((length + kBin - 1) / kBin);

  TCanvas canvas("zadavud_alive_fraction", title.c_str(), 1000, 600);
  canvas.SetGrid();
  gStyle->SetOptStat(0);
  TLegend legend(0.62, 0.15, 0.88, 0.32);
  std::vector<std::unique_ptr<TH1F>> histograms;
  double lowest = 1;
  for (const AliveCurve& curve : curves) {
    std::vector<double> alive(static_cast<size_t>(bins), 0.0);
    for (const T2Tank& record : curve.records) {
      for (const auto& period : ZaDavud::TankLifeAliveSeconds(record)) {
        const std::uint32_t begin = std::max(period.start, first) - first;
        const std::uint32_t end = std::min(period.end, first + length) - first;
        // Splits the period at minute boundaries and credits each bin with the seconds falling in
        // it. From 50 to 130, bin 0 gets 10 s, bin 1 gets 60 s and bin 2 gets 10 s.
        for (std::uint32_t t = begin; t < end;) {
          const std::uint32_t bin = t / kBin;
          const std::uint32_t next = std::min(end, (bin + 1) * kBin);
          alive[bin] += next - t;
          t = next;
        }
      }
    }
    // The running index keeps the ROOT names distinct. The axis is in hours, so 1440 bins of 60 s
    // end at 24.
    auto histogram = std::make_unique<TH1F>(("alive_" + std::to_string(histograms.size())).c_str(),
                                            (title + ";hours since 12:00 UTC;fraction of the "
                                                     "array alive")
                                                .c_str(),
                                            bins, 0.0, bins * kBin / 3600.0);
    // Detaches the histogram from ROOT's current directory, which would otherwise own it too and
    // could delete it a second time.
    histogram->SetDirectory(nullptr);
    for (int bin = 0; bin < bins; ++bin) {
      // The last bin may be shorter than a minute, and dividing by its real width keeps it
      // comparable with the others. For 10 stations and a full bin, 300 alive seconds give 300 /
      // 600 = 0.5. An array size of 0 gives 0 instead of a division by zero.
      const std::uint32_t width = std::min(kBin, length - bin * kBin);
      const double fraction = arraySize > 0 ? alive[bin] / (double(width) * arraySize) : 0.0;
      // ROOT numbers bins from 1; bin 0 collects the underflow.
      histogram->SetBinContent(bin + 1, fraction);
      lowest = std::min(lowest, fraction);
    }
    histogram->SetLineColor(static_cast<Color_t>(curve.colour));
    histogram->SetLineWidth(2);
    legend.AddEntry(histogram.get(), curve.label.c_str(), "l");
    histograms.push_back(std::move(histogram));
  }
  // Leaves a margin of 0.02 under the lowest point while keeping the floor between 0 and 0.9: a
  // lowest value of 0.97 gives 0.95, 1 gives 0.9 and 0.01 gives 0. It needs the minimum over all
  // curves, hence the separate drawing loop.
  const double floor = std::max(0.0, std::min(0.9, lowest - 0.02));
  for (size_t i = 0; i < histograms.size(); ++i) {
    histograms[i]->SetMinimum(floor);
    histograms[i]->SetMaximum(1.0);
    histograms[i]->Draw(i == 0 ? "hist" : "hist same");
  }
  legend.Draw();

  gErrorIgnoreLevel = savedLevel;
  return SaveCanvasAsPng(canvas, pngPath);
}

bool SaveHistogramPlot(const std::string& pngPath, const std::string& titles,
                       const std::vector<double>& values, int bins, double low, double high) {
  gROOT->SetBatch(true);
  TCanvas canvas("zadavud_histogram", titles.c_str(), 1000, 600);
  canvas.SetGrid();
  // Shows the entries, mean and standard deviation without the histogram's name.
  gStyle->SetOptStat(1110);
  TH1F histogram("zadavud_values", titles.c_str(), bins, low, high);
  histogram.SetDirectory(nullptr);
  for (double value : values) {
    // Values outside [low, high) go to the underflow or overflow bin: they are not drawn but still
    // count as entries.
    histogram.Fill(value);
  }
  histogram.SetLineWidth(2);
  histogram.SetLineColor(4);
  histogram.Draw("hist");
  return SaveCanvasAsPng(canvas, pngPath);
}

bool SaveStationValuesPlot(const std::string& pngPath, const std::string& titles,
                           const std::vector<StationSeries>& series, double threshold,
                           const std::string& thresholdLabel) {
  gROOT->SetBatch(true);
  TCanvas canvas("zadavud_station_values", titles.c_str(), 1200, 600);
  canvas.SetGrid();
  canvas.SetLogy();
  gStyle->SetOptStat(0);
  // Starting the range at the threshold keeps its line inside the frame even when the points lie
  // far from it. Starting the last station at 1 gives the axis a width when there are no points.
  double lowest = threshold, highest = threshold, last = 1;
  for (const StationSeries& each : series) {
    for (size_t i = 0; i < each.value.size(); ++i) {
      // A logarithmic axis needs positive limits, so values of 0 or less do not affect the range,
      // though their stations still extend the x axis.
      if (each.value[i] > 0) {
        lowest = std::min(lowest, each.value[i]);
        highest = std::max(highest, each.value[i]);
      }
      last = std::max(last, each.station[i]);
    }
  }
  // The frame: the station axis and the value range, with room for the legend.
  TH1F frame("zadavud_station_frame", titles.c_str(), 100, 0.0, last + 1);
  frame.SetDirectory(nullptr);
  // On a logarithmic axis margins are factors: values from 2 to 50 give a frame from 1 to 200.
  frame.SetMinimum(lowest / 2);
  frame.SetMaximum(highest * 4);
  frame.Draw("axis");
  TLegend legend(0.70, 0.72, 0.89, 0.89);
  std::vector<std::unique_ptr<TGraph>> graphs;
  for (const StationSeries& each : series) {
    // Values of 0 cannot be shown on the logarithmic axis: drawn at the bottom.
    std::vector<double> shown(each.value);
    for (double& value : shown) {
      value = std::max(value, lowest / 2);
    }
    // TGraph copies both arrays, so the local vector may go away. It reads as many stations as
    // values, so the two vectors of a series must be equally long.
    auto graph =
        std::make_unique<TGraph>(static_cast<int>(shown.size()), each.station.data(), shown.data());
    graph->SetMarkerColor(static_cast<Color_t>(each.colour));
    graph->SetMarkerStyle(static_cast<Style_t>(each.marker));
    graph->SetMarkerSize(0.5);
    // A series without points is not drawn but keeps its legend entry.
    if (!shown.empty()) {
      graph->Draw("P same");
    }
    legend.AddEntry(graph.get(), each.label.c_str(), "p");
    graphs.push_back(std::move(graph));
  }
  TLine line(0.0, threshold, last + 1, threshold);
  line.SetLineColor(2);
  line.SetLineWidth(2);
  line.SetLineStyle(2);
  line.Draw();
  legend.AddEntry(&line, thresholdLabel.c_str(), "l");
  legend.Draw();
  return SaveCanvasAsPng(canvas, pngPath);
}

} // namespace ZaDavudTool
