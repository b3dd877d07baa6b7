// Building both tank-life variants of a day into one product set, shared by the
// product builder and the tank-life step.
#pragma once

#include "ZaDavud/CreateDailyTankLife.h"

#include "ProductIO/ProductFile.h"

#include <functional>
#include <string>
#include <vector>

namespace ZaDavud::detail {

// One product of a run: its path and, once built, its place in the product set.
struct PendingProduct {
  std::string path;
  bool built = false;
  std::string mirror;    // the mirror copy made in the set, if any
  std::string temporary; // where it was built, until the set is published
};

// Adds the caller's products to the set of both variants before it is published
// (`pending` tells where each variant can be read); false, with `failure` told
// why, publishes nothing.
using MoreTankLifeProducts =
    std::function<bool(ProductIO::ProductSet& products, const std::vector<PendingProduct>& pending,
                       BuildFailure* failure)>;

// Builds the plain and the 120 s products of the day and publishes both together,
// only when both were built; `pending` tells each product's path and mirror copy.
TankLifeStepResult BuildBothVariants(int year, int month, int day, bool production,
                                     bool centreStorage, bool mirrorCopy,
                                     std::vector<PendingProduct>& pending,
                                     const MoreTankLifeProducts& moreProducts = {});

} // namespace ZaDavud::detail
