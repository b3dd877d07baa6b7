// Plots of the `zadavud` steps, drawn with ROOT in batch mode and saved as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class T2Tank;
class TCanvas;

namespace ZaDavudTool {

// Saves the canvas as a PNG at `path`, whatever its name (a product's temporary
// name included), published atomically; false, with a message naming the path,
// when the image cannot be made or written.
bool SaveCanvasAsPng(TCanvas& canvas, const std::string& path);

struct AliveCurve {
  std::string label;           // legend text
  std::vector<T2Tank> records; // a tank-life product
  int colour = 1;              // ROOT colour index
};

// The fraction of the array alive over the production day [first, first + length),
// one curve per product, in one-minute bins; `arraySize` stations make the array.
// False, with a message on standard error, when the PNG cannot be saved.
bool SaveAliveFractionPlot(const std::string& pngPath, const std::string& title,
                           std::uint32_t first, std::uint32_t length, int arraySize,
                           const std::vector<AliveCurve>& curves);

// A histogram of `values` with `bins` bins over [low, high), titled
// "title;xTitle;yTitle", saved as PNG.  False, with a message on standard error,
// when the PNG cannot be saved.
bool SaveHistogramPlot(const std::string& pngPath, const std::string& titles,
                       const std::vector<double>& values, int bins, double low, double high);

// One set of points of a per-station plot.
struct StationSeries {
  std::string label;                  // legend text
  std::vector<double> station, value; // x: station id, y: the value
  int colour = 1;                     // ROOT colour index
  int marker = 20;                    // ROOT marker style
};

// Per-station values as markers, titled "title;xTitle;yTitle", on a logarithmic
// value axis, with a horizontal line at `threshold` (its legend text
// `thresholdLabel`), saved as PNG.  False, with a message on standard error, when
// the PNG cannot be saved.
bool SaveStationValuesPlot(const std::string& pngPath, const std::string& titles,
                           const std::vector<StationSeries>& series, double threshold,
                           const std::string& thresholdLabel);

} // namespace ZaDavudTool
