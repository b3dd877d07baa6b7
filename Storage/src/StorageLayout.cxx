/*
 * Forms storage paths as text from a day, the area flags and a few fixed roots. Directory methods
 * pass their result through Apply, which adds the prefix, and file methods append a name to such a
 * finished directory, so no path may go through Apply a second time. The static builders work on a
 * directory given by the caller and add no prefix. The free functions at the top read the prefix
 * and the FD root from the environment; SettleStoragePrefix has to run before any change of
 * directory, as a relative prefix is otherwise resolved anew at each call.
 */
#include "Storage/StorageLayout.h"

#include "ProductIO/ProductFile.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace ZaDavud {

namespace {

// The fixed roots and labels of the storage trees.
constexpr const char* kLocalRoot = "/Raid/";
// Ends in a slash, and the formats that use it add another, hence the "Raid//monit" of the
// documented paths. Trimming the constant would change the text of all those paths.
constexpr const char* kCentreRawRoot = "/sps/zelmar/Quiray/Raid/";
// The final slash is needed here: DaysRoot joins the version directly to it, while the other
// formats add a slash of their own.
constexpr const char* kCentreProductRoot = "/sps/zelmar/Prod/";
constexpr const char* kVersion = "v2r0";
// Used for the mirror copies of the tank-life and quality files; the products themselves go under
// kVersion.
constexpr const char* kMirrorVersion = "v1r0";
// Local areas: of the products, and of the tank-life files (their test area is
// named from the root, which doubles "/Raid" in the path).
constexpr const char* kProductionArea = "data/Prod/";
// Like the production area it has no leading slash, so it can follow "/Raid/" or, for the daily
// merged file, start a relative path.
constexpr const char* kTestArea = "backup/testprod/Prod/";
constexpr const char* kTankLifeTestArea = "/Raid/backup/testprod/SD";
// The day page, in every day directory.
constexpr const char* kDayPageName = "report.html";

// getenv returns a null pointer for an unset variable, from which no std::string may be built.
// Unset and empty variables both come out as "".
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The attribute lets the compiler check the arguments against a literal format. It needs this
// separate declaration, as GCC does not accept it on the definition. Formats put together at run
// time, as in TankLifeIn, get no such check.
std::string Fill(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats in two passes, the first to measure and the second to write, so no path is cut off at a
// fixed buffer size. For "%02dh00" and 3 the first pass returns 5, the buffer gets 6 characters,
// and "03h00" remains.
std::string Fill(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it works on a copy; reading args twice would
  // be undefined behaviour.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A negative length reports a formatting error and zero an empty result; both return an empty
  // string.
  if (length > 0) {
    // vsnprintf counts the closing null in the size it is given. Without the extra character the
    // last letter of the path would be lost; the resize after the call drops the null again.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}

// Tells only the two local areas apart, so callers deal with the centre tree before they ask. The
// tank-life files have a test area of their own and don't use this.
const char* ProductArea(const StorageArea& area) {
  return area.production ? kProductionArea : kTestArea;
}

// YYYY_MM_DD, the date part of the product names of a production day.
std::string DayName(const DateUtils::CalendarDay& day) {
  // Zero padding keeps the width fixed, so names of one kind sort by date: 2 June 2004 gives
  // 2004_06_02.
  return Fill("%04d_%02d_%02d", day.year, day.month, day.day);
}

// <directory>/YYYY/MM/<stem>_YYYY_MM_DD_12h00
std::string MonthlyStem(const std::string& directory, const char* stem,
                        const DateUtils::CalendarDay& day) {
  // For the directory "out", the stem "mdm" and 2 June 2004 this gives
  // out/2004/06/mdm_2004_06_02_12h00, to which the callers add their endings. The string from
  // DayName lives until the call ends, so its pointer stays valid.
  return Fill("%s/%04d/%02d/%s_%s_12h00", directory.c_str(), day.year, day.month, stem,
              DayName(day).c_str());
}

} // namespace

// Reads the environment at each call. A relative value therefore follows the current directory
// until SettleStoragePrefix has replaced it.
std::string StoragePrefix() {
  const std::string prefix = EnvironmentValue("ZADAVUD_STORAGE_PREFIX");
  // The test for empty has to come first, as front() needs at least one character. A URL is
  // returned as it stands, because it would otherwise be taken for a relative path.
  if (prefix.empty() || prefix.front() == '/' || IsUrlPrefix(prefix)) {
    return prefix;
  }
  return ProductIO::AbsolutePath(prefix);
}

bool IsUrlPrefix(const std::string& prefix) {
  // RFC 3986 scheme: a letter, then letters, digits, '+', '-' or '.'.
  const std::size_t separator = prefix.find("://");
  if (separator == std::string::npos || separator == 0 ||
      !std::isalpha(static_cast<unsigned char>(prefix[0]))) {
    return false;
  }
  for (std::size_t at = 1; at < separator; ++at) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    const unsigned char c = static_cast<unsigned char>(prefix[at]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// A URL is refused before the environment is touched, and error is written only when the result is
// false. As setenv may not run alongside getenv in another thread, this belongs before any threads
// are started.
bool SettleStoragePrefix(std::string& error) {
  const std::string given = EnvironmentValue("ZADAVUD_STORAGE_PREFIX");
  if (IsUrlPrefix(given)) {
    error = "ZADAVUD_STORAGE_PREFIX is a URL (" + given +
            "): the storage prefix must be a local directory";
    return false;
  }
  const std::string settled = StoragePrefix();
  // An empty or already absolute value equals its settled form and is left alone. The last
  // argument, 1, makes setenv overwrite the existing value; with 0 the relative one would remain.
  if (settled != given && ::setenv("ZADAVUD_STORAGE_PREFIX", settled.c_str(), 1) != 0) {
    error = "cannot set ZADAVUD_STORAGE_PREFIX to " + settled;
    return false;
  }
  return true;
}

std::string ObrixFileRoot() {
  // getenv expands nothing: the dollar sign is looked up as a character, so a variable named
  // without it is not found.
  return EnvironmentValue("$OBRIX_FILE_ROOT");
}

std::string ObrixWriteData() {
  return EnvironmentValue("$OBRIX_WRITE_DATA");
}

std::string ApplyStoragePrefix(const std::string& layoutPath) {
  // The temporary layout has no FD root, which makes no difference because Apply uses only the
  // prefix.
  return StorageLayout(StoragePrefix()).Apply(layoutPath);
}

StorageLayout::StorageLayout(std::string prefix, std::string fdRoot)
    : fPrefix(std::move(prefix)), fFdRoot(std::move(fdRoot)) {}

StorageLayout StorageLayout::FromEnvironment() {
  // Takes a snapshot: changes to the environment after this call don't reach the layout.
  return StorageLayout(StoragePrefix(), ObrixFileRoot());
}

// Applying it twice adds the prefix twice. With the prefix "/p", "/Raid/x" becomes "/p/Raid/x",
// and a second call would give "/p/p/Raid/x".
std::string StorageLayout::Apply(const std::string& path) const {
  if (path.empty() || path.front() != '/') {
    return path;
  }
  return fPrefix + path;
}

// ------------------------------------------------------ SD monitoring ----

std::string StorageLayout::T2File(const Day& day, bool centre) const {
  if (centre) {
    return Apply(Fill("%s/monit/Sd/%d/%02d/t2_%d_%02d_%02d_00h00.dat", kCentreRawRoot, day.year,
                      day.month, day.year, day.month, day.day));
  }
  return Apply(Fill("/Raid/monit/Sd/%d/%02d/t2_%d_%02d_%02d_00h00.dat", day.year, day.month,
                    day.year, day.month, day.day));
}

std::string StorageLayout::MonitoringFilePattern(const Day& day, bool centre) const {
  if (centre) {
    // The star stays in the text as a wildcard for the hour; MonitoringFile relies on its being
    // the last one in the path.
    return Apply(Fill("%s/monit/Sd/%d/%02d/mc_%d_%02d_%02d_*.root", kCentreRawRoot, day.year,
                      day.month, day.year, day.month, day.day));
  }
  return Apply(Fill("/Raid/monit/Sd/%d/%02d/mc_%d_%02d_%02d_*.root", day.year, day.month, day.year,
                    day.month, day.day));
}

std::string StorageLayout::MonitoringFile(const Day& day, int hour, bool centre) const {
  std::string path = MonitoringFilePattern(day, centre);
  // Searching from the end finds the star of the file name even if the prefix contains one too.
  // Hour 6 turns "mc_2004_06_02_*.root" into "mc_2004_06_02_06h00.root". A pattern without a star
  // would make replace throw.
  path.replace(path.rfind('*'), 1, Fill("%02dh00", hour));
  return path;
}

// ---------------------------------------------------------- raw files ----

std::string StorageLayout::SdRawDirectory(const Day& day) const {
  return Apply(Fill("/Raid/data/Sd/Raw/%04d/%02d", day.year, day.month));
}

std::string StorageLayout::SdRawFile(const Day& day, char source) const {
  // The directory already carries the prefix and ends without a slash, so the name brings its own
  // slash and is not passed to Apply.
  return SdRawDirectory(day) + Fill("/sd_raw_%c_%s.root", source, DayName(day).c_str());
}

std::string StorageLayout::MdRawDirectory(const Day& day) const {
  return Apply(Fill("/Raid/data/Md/Raw/%04d/%02d", day.year, day.month));
}

std::string StorageLayout::MdRawFile(const Day& day, char source) const {
  return MdRawDirectory(day) + Fill("/md_raw_%c_%s.root", source, DayName(day).c_str());
}

std::string StorageLayout::RadioRawDirectory(const Day& day) const {
  return Apply(Fill("/Raid/data/Rd/Raw/%04d/%02d", day.year, day.month));
}

std::string StorageLayout::RadioRawFile(const Day& day) const {
  return RadioRawDirectory(day) + "/rd_raw_" + DayName(day) + ".root";
}

std::string StorageLayout::RadioCombinedFile(const Day& day) const {
  return RadioRawDirectory(day) + "/combined_" + DayName(day) + ".root";
}

std::string StorageLayout::RadioStationFile(const std::string& directory) {
  return directory + "/ZIRPStationPos.txt";
}

// --------------------------------------------------------- eye events ----

std::string StorageLayout::FdRawSourceDirectory(bool centre) const {
  // The local path starts with the FD root, so the prefix is added only if that root is absolute
  // or empty. Prefix "/p" and root "/d" give /p/d/Raid/data/Fd/; a relative root gets no prefix.
  return centre ? Apply(Fill("%s/data/Fd/", kCentreRawRoot))
                : Apply(Fill("%s/Raid/data/Fd/", fFdRoot.c_str()));
}

std::string StorageLayout::FdRawDayDirectory(const Day& day, const std::string& source,
                                             bool centre) const {
  if (centre) {
    // %4d pads with spaces, not zeros; for a four-digit year it gives the same text as %04d. The
    // path ends in a slash, so a file name can be appended directly.
    return Apply(Fill("%s/data/Fd/%s/eyepc/%4d/%02d/%02d/data/", kCentreRawRoot, source.c_str(),
                      day.year, day.month, day.day));
  }
  return Apply(Fill("%s/Raid/data/Fd/%s/eyepc/%4d/%02d/%02d/data/", fFdRoot.c_str(), source.c_str(),
                    day.year, day.month, day.day));
}

std::string StorageLayout::FdFilteredDayDirectory(const Day& day, bool centre) const {
  if (centre) {
    // In the centre tree the filtered files lie under the product root, not the raw root, and
    // without the "data" level of the local path.
    return Apply(
        Fill("%s/nobackup/Fd/%4d/%02d/%02d/", kCentreProductRoot, day.year, day.month, day.day));
  }
  return Apply(Fill("%s/Raid/data/nobackup/Fd/%4d/%02d/%02d/", fFdRoot.c_str(), day.year, day.month,
                    day.day));
}

// ------------------------------------------------------------ weather ----

std::string StorageLayout::WeatherDirectory(const Day& day, bool centre) const {
  if (centre) {
    return Apply(Fill("%s/monit/Weather/%04d/%02d/", kCentreRawRoot, day.year, day.month));
  }
  return Apply(Fill("/Raid/monit/Weather/%04d/%02d/", day.year, day.month));
}

std::string StorageLayout::WeatherDailyFile(const Day& day, const std::string& station,
                                            bool centre) const {
  // WeatherDirectory ends in a slash and the name format adds another, so the path contains "06//"
  // for June; POSIX systems read this as a single slash.
  return WeatherDailyFileIn(WeatherDirectory(day, centre), station, day);
}

std::string StorageLayout::WeatherHourlyFile(const Day& day, int hour, const std::string& station,
                                             bool centre) const {
  return WeatherHourlyFileIn(WeatherDirectory(day, centre), station, day, hour);
}

std::string StorageLayout::WeatherDailyFileIn(const std::string& directory,
                                              const std::string& station, const Day& day) {
  return Fill("%s/%s_%d_%02d_%02d_00h00.dat", directory.c_str(), station.c_str(), day.year,
              day.month, day.day);
}

std::string StorageLayout::WeatherHourlyFileIn(const std::string& directory,
                                               const std::string& station, const Day& day,
                                               int hour) {
  // Up to 2 February 2004, 20h, the hourly files had no "00" minutes in their name.
  const bool early = day.year == 2004 && (day.month == 1 || (day.month == 2 && day.day == 1) ||
                                          (day.month == 2 && day.day == 2 && hour <= 20));
  // On 2 February 2004 hour 20 still gives "_2004_02_02_20h.dat", while hour 21 falls through to
  // "_2004_02_02_21h00.dat".
  if (early) {
    return Fill("%s/%s_%d_%02d_%02d_%02dh.dat", directory.c_str(), station.c_str(), 2004, day.month,
                day.day, hour);
  }
  return Fill("%s/%s_%d_%02d_%02d_%02dh00.dat", directory.c_str(), station.c_str(), day.year,
              day.month, day.day, hour);
}

// ---------------------------------------------------------- tank life ----

namespace {

std::string TankLifeIn(const StorageLayout& layout, const DateUtils::CalendarDay& day,
                       const StorageArea& area, const char* word) {
  // The word becomes part of the format string, so it must not contain a percent sign. The format
  // takes the year and month twice, once for the directories and once for the file name, and the
  // arguments below have to follow that order.
  const std::string format = std::string("%s/%s/Log/%.4d/%.2d/") + word + "%d_%02d_%02d.root";
  // The centre flag is tested first, here and in the other methods that take an area, so
  // production has no effect once centre is set.
  if (area.centre) {
    return layout.Apply(Fill(format.c_str(), kCentreProductRoot, kVersion, day.year, day.month,
                             day.year, day.month, day.day));
  }
  // Production gives /Raid/data/Prod//v2r0/Log/2004/06/ and the test area
  // /Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/.
  return layout.Apply(Fill((kLocalRoot + format).c_str(),
                           area.production ? kProductionArea : kTankLifeTestArea, kVersion,
                           day.year, day.month, day.year, day.month, day.day));
}

// Takes no area, as the mirror path is the same for production and test.
std::string TankLifeMirror(const StorageLayout& layout, const DateUtils::CalendarDay& day,
                           const char* word) {
  const std::string format = std::string("%s/%s/Log/%.4d/%.2d/") + word + "%d_%02d_%02d.root";
  return layout.Apply(Fill(format.c_str(), kCentreRawRoot, kMirrorVersion, day.year, day.month,
                           day.year, day.month, day.day));
}

} // namespace

std::string StorageLayout::TankLifeFile(const Day& day, const StorageArea& area,
                                        TankLifeVariant variant) const {
  return variant == TankLifeVariant::Shortened120 ? TankLife120File(day, area)
                                                  : TankLifeIn(*this, day, area, "TankLife_");
}

std::string StorageLayout::TankLife120File(const Day& day, const StorageArea& area) const {
  return TankLifeIn(*this, day, area, "TankLife120_");
}

std::string StorageLayout::TankLifeMirrorFile(const Day& day, TankLifeVariant variant) const {
  return variant == TankLifeVariant::Shortened120 ? TankLife120MirrorFile(day)
                                                  : TankLifeMirror(*this, day, "TankLife_");
}

std::string StorageLayout::TankLife120MirrorFile(const Day& day) const {
  return TankLifeMirror(*this, day, "TankLife120_");
}

// ------------------------------------------------------------ quality ----

std::string StorageLayout::QualityDirectory(const Day& day, const StorageArea& area) const {
  if (area.centre) {
    return Apply(Fill("%s/%s/Log/%.4d/%.2d", kCentreProductRoot, kVersion, day.year, day.month));
  }
  return Apply(Fill("/Raid/%s/%s/Log/%.4d/%.2d", ProductArea(area), kVersion, day.year, day.month));
}

std::string StorageLayout::QualityMirrorDirectory(const Day& day) const {
  // The mirror keeps "data/Prod" in its path, unlike that of the tank-life files, so the two kinds
  // of mirror copy lie in different directories.
  return Apply(
      Fill("%s/data/Prod/%s/Log/%.4d/%.2d", kCentreRawRoot, kMirrorVersion, day.year, day.month));
}

std::string StorageLayout::QualityFile(const Day& day, const StorageArea& area) const {
  return QualityFileIn(QualityDirectory(day, area), day);
}

std::string StorageLayout::RainingFile(const Day& day, const StorageArea& area) const {
  return RainingFileIn(QualityDirectory(day, area), day);
}

std::string StorageLayout::QualityFileIn(const std::string& directory, const Day& day) {
  return Fill("%s/qcn_%.4d_%.2d_%.2d.dat", directory.c_str(), day.year, day.month, day.day);
}

std::string StorageLayout::RainingFileIn(const std::string& directory, const Day& day) {
  return Fill("%s/raining_%.4d_%.2d_%.2d.dat", directory.c_str(), day.year, day.month, day.day);
}

// ---------------------------------------------------------- merged SD ----

std::string StorageLayout::SdmDailyDirectory(const Day& day, const StorageArea& area) const {
  // In the centre tree both directories are the same. Locally they differ: the daily one is
  // backup/testprod/Prod//2004/06, the other /Raid/backup/testprod/Prod//v2r0/Sdm/2004/06.
  if (area.centre) {
    return SdmDirectory(day, area);
  }
  // Relative to the working directory: Apply leaves it as it is.
  return Apply(Fill("%s/%.4d/%.2d", ProductArea(area), day.year, day.month));
}

std::string StorageLayout::SdmDirectory(const Day& day, const StorageArea& area) const {
  if (area.centre) {
    return Apply(Fill("%s/%s/Sdm/%.4d/%.2d", kCentreProductRoot, kVersion, day.year, day.month));
  }
  return Apply(Fill("/Raid/%s/%s/Sdm/%.4d/%.2d", ProductArea(area), kVersion, day.year, day.month));
}

std::string StorageLayout::SdmFile(const Day& day, const StorageArea& area) const {
  // Outside the centre tree the result is a relative path, so writer and reader have to use the
  // same working directory to meet at the same file.
  return SdmFileIn(SdmDailyDirectory(day, area), day);
}

std::string StorageLayout::SdmFileIn(const std::string& directory, const Day& day) {
  return Fill("%s/sdm_%.4d_%.2d_%.2d_12h00.root", directory.c_str(), day.year, day.month, day.day);
}

// ------------------------------------------------- day products ----

std::string StorageLayout::ExtraSdFile(const std::string& directory, const Day& day) {
  return directory + "/sdx_" + DayName(day) + "_12h00.root";
}

std::string StorageLayout::CombinedEventsFile(const std::string& directory, const Day& day) {
  // Unlike the merged files below, this name has no "12h00", and the file lies directly in the
  // directory without year and month levels.
  return directory + "/hybrid_" + DayName(day) + ".root";
}

std::string StorageLayout::MergedMdFile(const std::string& directory, const Day& day) {
  return MonthlyStem(directory, "mdm", day) + ".root";
}

std::string StorageLayout::MdMismatchReport(const std::string& directory, const Day& day) {
  return MonthlyStem(directory, "mdm", day) + "_mismatch.txt";
}

std::string StorageLayout::MergedRadioFile(const std::string& directory, const Day& day) {
  return MonthlyStem(directory, "rdm", day) + ".root";
}

std::vector<std::string> StorageLayout::RadioBookkeepingFiles(const std::string& directory,
                                                              const Day& day) {
  // The stem is the one MergedRadioFile uses, so the four text files end up beside the merged
  // file.
  const std::string stem = MonthlyStem(directory, "rdm", day);
  return {stem + "_rdts.txt", stem + "_sdts.txt", stem + "_notmatched.txt", stem + "_matched.txt"};
}

// ---------------------------------------------------- production days ----

std::string StorageLayout::DaysRoot(const StorageArea& area) const {
  if (area.centre) {
    // No slash stands between root and version because the constant supplies it; the result is
    // /sps/zelmar/Prod/v2r0/Days, without the doubled slash of the other product paths.
    return Apply(Fill("%s%s/Days", kCentreProductRoot, kVersion));
  }
  return Apply(Fill("/Raid/%s%s/Days", ProductArea(area), kVersion));
}

std::string StorageLayout::DayDirectory(const Day& day, const StorageArea& area) const {
  // The day page link repeats this YYYY/MM/DD form, so the two formats have to change together or
  // the links would miss the day directories.
  return DaysRoot(area) + Fill("/%04d/%02d/%02d", day.year, day.month, day.day);
}

std::string StorageLayout::DaySummaryFile(const Day& day, const StorageArea& area) const {
  return DayDirectory(day, area) + "/day.json";
}

std::string StorageLayout::DayLockFile(const Day& day, const StorageArea& area) const {
  return DayDirectory(day, area) + "/day.lock";
}

// The step name goes into the path unchecked, so it has to be a plain name: a slash in it would
// lead into a subdirectory. Summary, log and plot of a step differ only in their extension.
std::string StorageLayout::StepSummaryFile(const std::string& directory, const std::string& step) {
  return directory + "/" + step + ".json";
}

std::string StorageLayout::StepLogFile(const std::string& directory, const std::string& step) {
  return directory + "/" + step + ".log";
}

std::string StorageLayout::StepPlotFile(const std::string& directory, const std::string& step) {
  return directory + "/" + step + ".png";
}

std::string StorageLayout::StepScoreFileName(const std::string& step) {
  // Returns a bare file name; the caller chooses the directory.
  return step + ".score.json";
}

std::string StorageLayout::DayPageFile(const std::string& directory) {
  return directory + "/" + kDayPageName;
}

std::string StorageLayout::DayPageLink(const Day& day) {
  return Fill("%04d/%02d/%02d/%s", day.year, day.month, day.day, kDayPageName);
}

std::string StorageLayout::CampaignPageName(const Day& first, const Day& last) {
  // Both dates are written even when first and last are the same day, so a one-day campaign shows
  // its date twice.
  return "report_" + DateUtils::FormatDay(first) + "_" + DateUtils::FormatDay(last) + ".html";
}

// -------------------------------------------------------------- truth ----

std::string StorageLayout::TruthDirectory(const std::string& root, const Day& day) {
  // The path operator adds a separator only where one is needed, so "out" and "out/" give the same
  // result. The root is used as given, without the storage prefix.
  return (std::filesystem::path(root) / "truth" / DayName(day)).string();
}

std::string StorageLayout::StationTruthFile(const std::string& root, const Day& day) {
  return (std::filesystem::path(TruthDirectory(root, day)) / "stations.txt").string();
}

std::string StorageLayout::ShowerTruthFile(const std::string& root, const Day& day) {
  return (std::filesystem::path(TruthDirectory(root, day)) / "showers.txt").string();
}

} // namespace ZaDavud
