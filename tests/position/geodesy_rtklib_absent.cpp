// Stands in for the RTKLib differential tests of the geodesy and the Klobuchar model when the
// build found no RTKLib (tools/rtklib/fetch-rtklib-header.sh installs it): skipped on a
// developer's machine, a failure in CI, where the check must run.
#include <gtest/gtest.h>

#include "support/data.hpp"

TEST(GeodesyAgainstRtklib, RtklibAvailable) {
  if (qeltest::inCi()) FAIL() << "RTKLib not found: run tools/rtklib/fetch-rtklib-header.sh";
  GTEST_SKIP() << "RTKLib not found: run tools/rtklib/fetch-rtklib-header.sh";
}
