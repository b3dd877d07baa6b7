// Builds a tank-life file under the storage prefix given as argument, from a T2
// file with one known period, for the read-back test in another process.
#include "DateUtils/DateUtils.h"
#include "ZaDavud/CreateDailyTankLife.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_tank_life_fixture PREFIX" << std::endl;
    return 2;
  }
  namespace fs = std::filesystem;
  fs::remove_all(argv[1]);
  ::setenv("ZADAVUD_STORAGE_PREFIX", argv[1], 1);
  const unsigned int noon = date2gps(2004, 6, 2, 12, 0, 0);
  const std::string t2 = ZaDavud::StorageLayout::FromEnvironment().T2File({2004, 6, 2}, false);
  fs::create_directories(fs::path(t2).parent_path());
  std::ofstream(t2) << "+ " << noon + 100 << " 17 42\n- " << noon + 700 << " 42 1 0.5 0.5\n";
  const auto variant = ZaDavud::TankLifeVariant::Plain;
  const std::string output =
      ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({2004, 6, 2}, {true, false}, variant);
  fs::create_directories(fs::path(output).parent_path());
  const auto status = ZaDavud::BuildDailyTankLife(2004, 6, 2, true, false, false, variant);
  if (status != ZaDavud::ProductStatus::Written) {
    return 1;
  }
  std::ofstream(std::string(argv[1]) + "/product-path.txt") << output;
  return 0;
}
