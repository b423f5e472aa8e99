// The shared real-data folder beside the repository: tests that read it
// skip when it is absent, except in CI, where it must be there.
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

// Skips the test when the file is missing (fails in CI).
#define QEL_REQUIRE_DATA(path)                                                   \
    do {                                                                         \
        if (!std::filesystem::exists(path)) {                                    \
            if (::qeltest::inCi()) FAIL() << "missing real data: " << (path);    \
            GTEST_SKIP() << "real data not found: " << (path);                   \
        }                                                                        \
    } while (0)
