// Daily SD monitoring files: ROOT files named "mc_Y_MM_DD_*.root", each holding a
// TTree "SDMonCal" with one split branch "SDMonCalBranch" of TSDMonCal records,
// one entry per station and monitoring interval, in acquisition order.
#pragma once

#include "SdMonitoring/TSDMonCal.h"

#include <string>
#include <vector>

namespace SdMonitoring {

inline constexpr const char* kTreeName = "SDMonCal";
inline constexpr const char* kBranchName = "SDMonCalBranch";
// The sub-branches of the two bulky blocks, which summary readers switch off.
inline constexpr const char* kRawMonitoringMembers = "fRawMonitoring.fListOfMembers";
inline constexpr const char* kCalibrationMembers = "fCalibration.fListOfMembers";

// Writes the records, in order, as a monitoring file (split branch, split level 99,
// compression 1), published whole (RecordFile::WriteRecordTree); false, with a
// message naming the file on standard error and a file that was there before left
// as it was, when it cannot be written.
bool WriteSDMonCalFile(const std::string& path, const std::vector<TSDMonCal>& records);

// Appends every record of a monitoring file, in entry order; false, with a message
// naming the file (and entry) on standard error and nothing appended, for a
// missing, non-regular or damaged file (also one on which ROOT throws), one
// without the tree, or an entry that cannot be read.
bool ReadSDMonCalFile(const std::string& path, std::vector<TSDMonCal>& records);

} // namespace SdMonitoring
