/*
 * Builds the catalogue of one simulated day and writes from it the detectors' raw files, the
 * weather files and the truth files. The catalogue lives in the summary and comes first, because
 * the writers read it; each writer leaves its list of files in a field of the same summary. The
 * first step that fails ends the run with its message. Counts and products are filled in at the
 * end, once all the writers have succeeded.
 */
#include "Simulation/SimulateDay.h"

#include "ProductIO/ProductFile.h"
#include "Simulation/GroundTruth.h"
#include "Storage/StorageLayout.h"

#include <cmath>
#include <filesystem>

namespace ZaDavud::Simulation {

namespace {

// Drops the products along with recording the error, so a failed run does not list files of a
// half-written day. Nothing is deleted from disk here. The false it returns lets a caller leave
// with one return statement.
bool Failed(SimulateSummary& summary, const std::string& error) {
  summary.Fail(error);
  summary.products.clear();
  return false;
}

} // namespace

// Whatever the caller left in the summary is lost at entry. After a false return it still holds
// the catalogue and the file lists filled in before the failure.
bool SimulateDay(const SimulateRequest& request, SimulateSummary& summary) {
  summary = SimulateSummary();
  summary.step = "simulate";
  summary.date = FormatDay(request.day);
  // The seed in use is recorded even when it is the default, and the catalogue and the monitoring
  // truth both take it from here.
  summary.seed = request.hasSeed ? request.seed : kDefaultSeed;
  const std::string out = ProductIO::AbsolutePath(request.outputPrefix);
  summary.outputPrefix = out;
  // Every storage path of the step goes under the output prefix.
  const StorageLayout layout(out, ObrixFileRoot());
  const auto stage = [&request](const char* text) {
    if (request.progress) {
      request.progress(text);
    }
  };

  std::error_code ec;
  // With an error code the call reports failure without throwing. A directory that already exists
  // is no error, so a run may write into an earlier output prefix.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    return Failed(summary, "cannot create " + out + ": " + ec.message());
  }

  stage("building the catalogue");
  if (!BuildDayCatalogue(request.day, summary.seed, summary.catalogue, request.scale)) {
    return Failed(summary, "cannot simulate " + FormatDay(request.day));
  }
  const DayCatalogue& catalogue = summary.catalogue;

  std::string error;
  stage("writing the T2 files");
  if (!WriteT2Files(catalogue, request.centre, summary.t2Files, error, layout)) {
    return Failed(summary, error);
  }

  stage("writing the raw SD files");
  if (!WriteSdRawFiles(catalogue, out, summary.sdRaw, error, layout)) {
    return Failed(summary, error);
  }
  summary.sdRawTruth = SdRawTruthPath(out, request.day);

  stage("writing the MD files");
  if (!WriteMdFiles(catalogue, out, summary.md, error, layout)) {
    return Failed(summary, error);
  }
  summary.mdTruth = MdTruthPath(out, request.day);

  stage("writing the SD monitoring files");
  // The station plan is made once and handed to both the file writer and the truth writer, so the
  // two describe the same stations.
  summary.monitoring =
      MonitoringTruth{request.day, summary.seed, PlanMonitoringStations(catalogue)};
  summary.monitoringTruth = MonitoringTruthPath(out, request.day);
  if (!WriteMonitoringFiles(catalogue, summary.monitoring.stations, request.centre,
                            summary.monitoringFiles, error, layout) ||
      !WriteMonitoringTruth(summary.monitoring, summary.monitoringTruth, error)) {
    return Failed(summary, error);
  }
  // Set after both the files and their truth are out. A later failure leaves it true, since
  // Failed() clears just the products.
  summary.monitoringWritten = true;

  if (!WriteWeatherFiles(catalogue, request.centre, summary.weather, error, layout)) {
    return Failed(summary, error);
  }
  summary.weatherWritten = true;

  stage("writing the eye-event files");
  if (!WriteFdFiles(catalogue, out, summary.fd, error, layout)) {
    return Failed(summary, error);
  }

  if (!WriteRadioFiles(catalogue, out, summary.radio, error, layout)) {
    return Failed(summary, error);
  }

  stage("writing the ground truth");
  if (!WriteStationTruth(catalogue, out, summary.stationTruth, error) ||
      !WriteShowerTruth(catalogue, out, summary.showerTruth, error)) {
    return Failed(summary, error);
  }

  // Events are summed over the raw files alone: two files of 3 and 5 events give 8, whatever the
  // filtered files hold.
  std::size_t rawEyeEvents = 0;
  for (const FdFileSummary& file : summary.fd.rawFiles) {
    rawEyeEvents += file.events;
  }
  // Counts are whole numbers: the activity factor in hundredths.
  summary.SetCount("scale percent", std::lround(catalogue.scale * 100));
  summary.SetCount("stations", static_cast<long long>(catalogue.stations.size()));
  summary.SetCount("air showers", static_cast<long long>(catalogue.showers.size()));
  summary.SetCount("laser shots", static_cast<long long>(catalogue.laserShots.size()));
  summary.SetCount("T2 files", static_cast<long long>(summary.t2Files.size()));
  summary.SetCount("raw SD files", static_cast<long long>(summary.sdRaw.files.size()));
  summary.SetCount("raw SD events", static_cast<long long>(summary.sdRaw.events.size()));
  summary.SetCount("MD files", static_cast<long long>(summary.md.files.size()));
  summary.SetCount("MD events", static_cast<long long>(summary.md.events.size()));
  summary.SetCount("monitoring files", static_cast<long long>(summary.monitoringFiles.size()));
  summary.SetCount("weather files", static_cast<long long>(summary.weather.paths.size()));
  summary.SetCount("raw eye-event files", static_cast<long long>(summary.fd.rawFiles.size()));
  summary.SetCount("raw eye events", static_cast<long long>(rawEyeEvents));
  summary.SetCount("filtered eye-event files",
                   static_cast<long long>(summary.fd.filteredFiles.size()));
  summary.SetCount("radio events", static_cast<long long>(summary.radio.events.size()));
  summary.SetCount("combined events", summary.radio.combinedEvents);

  summary.AddProduct("station truth", summary.stationTruth);
  summary.AddProduct("shower truth", summary.showerTruth);
  summary.AddProduct("SD raw truth", summary.sdRawTruth);
  summary.AddProduct("MD truth", summary.mdTruth);
  summary.AddProduct("SD monitoring truth", summary.monitoringTruth);
  summary.AddProduct("FD truth", summary.fd.truthPath);
  summary.AddProduct("radio truth", summary.radio.truthFile);
  summary.Succeed();
  return true;
}

} // namespace ZaDavud::Simulation
