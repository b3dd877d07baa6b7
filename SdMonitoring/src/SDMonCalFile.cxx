#include "SdMonitoring/SDMonCalFile.h"

#include "RecordFile/RecordTreeFile.h"

namespace SdMonitoring {

namespace {

// Monitoring files: tree "SDMonCal", split branch "SDMonCalBranch" (basket size
// 32000, split level 99, compression 1); the records of a file are taken whole
// or not at all.
RecordFile::RecordTree MonitoringTree() {
  RecordFile::RecordTree tree{kTreeName,         "SD monitoring and calibration",
                              kBranchName,       "monitoring file",
                              "monitoring tree", "monitoring branch"};
  tree.basketSize = 32000;
  tree.splitLevel = 99;
  tree.compression = 1;
  return tree;
}

} // namespace

bool WriteSDMonCalFile(const std::string& path, const std::vector<TSDMonCal>& records) {
  return RecordFile::WriteRecordTree(path, MonitoringTree(), records);
}

bool ReadSDMonCalFile(const std::string& path, std::vector<TSDMonCal>& records) {
  return RecordFile::ReadRecordTree(path, MonitoringTree(), records);
}

} // namespace SdMonitoring
