// The quality-table builder with products of the caller's published in its set,
// for the quality step's plot.
#pragma once

#include "ProductIO/ProductFile.h"
#include "ZaDavud/BuildQualityTable.h"

#include <functional>

namespace ZaDavud::detail {

// Adds the caller's products to the builder's set before it is published; false,
// with `failure` told why, publishes nothing.
using MoreProducts = std::function<bool(ProductIO::ProductSet& products, BuildFailure* failure)>;

// BuildDailyQualityTable, publishing what `moreProducts` adds with the day's
// products (also when both were already on the disk).
ProductStatus BuildQualityProducts(int year, int month, int day, bool production,
                                   bool centreStorage, bool mirrorCopy, BuildFailure* failure,
                                   const MoreProducts& moreProducts);

} // namespace ZaDavud::detail
