// The real receiver data of tests/data (its README.md gives each file's origin and licence),
// unpacked into the build tree by cmake/TestData.cmake: QEL_SHARED_DATA is the tree's path
// (QEL_TEST_DATA_DIR at configure time). The data is part of the repository, so a missing
// file is a failure, never a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qeltest {

inline std::string sharedData(const std::string& rel) { return std::string(QEL_SHARED_DATA) + "/" + rel; }

inline bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace qeltest

// Fails the test (and returns from it) when the data file is missing.
#define QEL_REQUIRE_DATA(path)                                                                  \
    do {                                                                                        \
        if (!std::filesystem::exists(path))                                                     \
            FAIL() << "missing real data: " << (path) << " (tests/data, unpacked at configure)"; \
    } while (0)
