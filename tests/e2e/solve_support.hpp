// What the end-to-end tests of `qel solve` share: the embedded sample recording (written at
// build time by sim/make_sample, the same bytes on every run and compiler), recordings
// composed with `qel compose` from the real stations of tests/data, and the
// external tools the tests run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "qelsim/recording.hpp"
#include "support/data.hpp"

namespace solvetest {

// The sample recording: 15 minutes at 1 Hz from 2023-06-14 10:05:00 UTC, a static receiver
// near 48 N 11 E, 550 m (sim/make_sample.cpp; the truth file beside it has the exact point).
inline const char* const kSamplePath = QEL_SAMPLE_PATH;
inline const char* const kSampleRefLlh = "48,11,550";

// Copies the sample into the scratch directory, so that messages and headers name it by the
// relative, machine-independent name given.
inline void copySample(const e2e::ScratchDir& dir, const std::string& name = "sample.x0c") {
  std::filesystem::copy_file(kSamplePath, dir.path(name), std::filesystem::copy_options::overwrite_existing);
}

// The sample's frames, each exactly its length field long, split by the composer's reader.
inline const std::vector<std::vector<std::uint8_t>>& sampleFrames() {
  static const std::vector<std::vector<std::uint8_t>> frames = qelsim::RecordingReader::fromFile(kSamplePath).all();
  return frames;
}

// n bytes of a fixed pseudo-random sequence, for damage that must look like nothing.
inline std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> b(n);
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(gen() & 0xFF);
  return b;
}

// A real station of tests/data: its RINEX files, its known antenna position
// (tests/data/README.md) and a window of a few minutes to solve, UTC.
struct Station {
  const char* name;  // also the recording's file name, NAME.x0c
  const char* observations;
  std::vector<const char*> navigation;
  const char* reference;  // X,Y,Z, m, WGS-84
  const char* start;
  const char* end;
};

inline void PrintTo(const Station& s, std::ostream* os) { *os << s.name; }

inline const std::vector<Station>& stations() {
  static const std::vector<Station> s = {
      // TLSE: IGS SINEX antenna reference point (the marker plus 1.053 m up).
      {"tlse",
       "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
       {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
       "4627852.3986,119640.3423,4372994.4588",
       "2024-01-01T12:05:00",
       "2024-01-01T12:08:00"},
      // mosaic-X5, Nagoya: base_position.txt; two minutes of data from 08:19:42 UTC.
      {"mosaic",
       "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
       {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
       "-3817681.1213,3562839.4311,3650159.1593",
       "2024-06-24T08:20:30",
       "2024-06-24T08:21:30"},
      // ESBC: day-long static solution (ITRF); observations every 30 s, seconds between them
      // moved with their Doppler by the composer.
      {"esbc",
       "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
       {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
       "3582104.9284,532590.1229,5232755.3090",
       "2020-06-25T00:10:00",
       "2020-06-25T00:13:00"},
  };
  return s;
}

// Composes NAME.x0c in the scratch directory with `qel compose --mask 15` (the mask of the
// RTKLIB reference runs); the whole observation file, so that the window has the ephemerides
// the frames before it brought.
inline void composeStation(const e2e::ScratchDir& dir, const Station& s) {
  std::vector<std::string> args = {"compose", "-q", "--mask", "15", qeltest::sharedData(s.observations)};
  for (const char* n : s.navigation) args.push_back(qeltest::sharedData(n));
  args.push_back("-o");
  args.push_back(std::string(s.name) + ".x0c");
  const e2e::Result r = e2e::runQel(dir, args);
  ASSERT_EQ(r.exitCode, 0) << "qel compose " << s.name << ": " << r.err;
}

// The executable's path when PATH has it, else "".
inline std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = (d.empty() ? "." : d) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace solvetest

// Skips the test when the tool is missing; fails in CI, where the ./dev setup installs it.
#define QEL_SOLVE_REQUIRE_TOOL(path, name, package)                                                          \
  do {                                                                                                       \
    if ((path).empty()) {                                                                                    \
      if (::qeltest::inCi()) FAIL() << "missing tool " << (name) << " (Debian package " << (package) << ")"; \
      GTEST_SKIP() << (name) << " not found (Debian package " << (package) << ")";                           \
    }                                                                                                        \
  } while (0)
