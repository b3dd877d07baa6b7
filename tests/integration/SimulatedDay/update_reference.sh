#!/usr/bin/env bash
# Makes simulated_day.digest (beside this script) anew, for an intended change of the
# simulated day's products:
#   tests/integration/SimulatedDay/update_reference.sh [BUILD_DIR]   (default: build)
# Builds zadavud, product_digest and test_simulated_day in BUILD_DIR (configured before,
# e.g. by `make build`), then runs the test with ZADAVUD_UPDATE_SIMULATED_DAY=1: it
# simulates the day into a scratch prefix, runs `zadavud day` there and writes the
# digest of the products with its header instead of comparing.  Review `git diff` of
# the digest (it names every file, tree, branch and entry range that changed) and say
# in the commit why the products changed.
set -euo pipefail

BUILD_DIR=${1:-build}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  echo "$0: $BUILD_DIR is not a configured build directory" >&2
  exit 2
fi
cmake --build "$BUILD_DIR" --target zadavud product_digest test_simulated_day -j "${JOBS:-4}"
# The commit the products are made with, named in the digest's header.
COMMIT=$(git -C "$(dirname "$0")" describe --always --dirty 2> /dev/null || true)
ZADAVUD_UPDATE_SIMULATED_DAY=1 ZADAVUD_REFERENCE_COMMIT="$COMMIT" "$BUILD_DIR/bin/test_simulated_day" \
  --gtest_filter=SimulatedDay.ProductsEqualThoseOfTheReference
