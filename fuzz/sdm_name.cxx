// The date parse of merged-SD file names: SdmFileDate and the eye-event file lists
// built from a name (the storage prefix is an empty scratch directory, so the
// lists only exercise the name).
#include "FuzzSupport.h"

#include "ZaDavud/FdTools.h"
#include "ZaDavud/SdExtraData.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZaDavudFuzz::ScratchPrefix();
  const std::string name(reinterpret_cast<const char*>(data), size);
  int year = 0, month = 0, day = 0;
  ZaDavud::SdmFileDate(name, year, month, day);
  const std::string cName(name.c_str()); // up to the first NUL, as a C string
  std::vector<std::string> files;
  for (bool laser : {false, true}) {
    FdToolsBuildFdFileList(cName.c_str(), files, false, laser);
    FdToolsBuildFilteredFdFileList(cName.c_str(), files, true, laser);
  }
  return 0;
}
