// Uses the installed library: a tank-life record and a date conversion.
#include "DateUtils/DateUtils.h"
#include "ZaDavud/T2Tank.h"

#include <iostream>

int main() {
  const unsigned int noon = date2gps(2004, 6, 2, 12, 0, 0);
  T2Tank tank(17, noon);
  tank.AddPeriod(static_cast<Int_t>(noon + 100), static_cast<Int_t>(noon + 700));
  const bool ok = tank.IsAlive(static_cast<Int_t>(noon + 100)) == 1 && tank.TankLifeTime() == 600;
  std::cout << (ok ? "downstream ok" : "downstream wrong") << std::endl;
  return ok ? 0 : 1;
}
