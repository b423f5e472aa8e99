// Stands in for the real-data comparison with RTKLIB when the build found no RTKLIB
// (tools/rtklib/fetch-rtklib-header.sh installs it): skipped on a developer's machine, a
// failure in CI, where the comparison must run.
#include <gtest/gtest.h>

#include "support/data.hpp"

TEST(RealData, RtklibAvailable) {
  if (qeltest::inCi()) FAIL() << "RTKLib not found: run tools/rtklib/fetch-rtklib-header.sh";
  GTEST_SKIP() << "RTKLib not found: run tools/rtklib/fetch-rtklib-header.sh";
}
