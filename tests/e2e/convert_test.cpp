// `qel convert` end to end: exit statuses and messages for bad arguments and broken input,
// standard input beside a file, and the observations it writes beside the RINEX twin the
// composer writes of the same frames from its own fields (`qel compose --rinex`): the same
// epochs, satellites and values by RINEX code, the GLONASS channels, and the first fix as
// the approximate position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "harness.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"
#include "solve_support.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

// The sample's frames with the last one cut short, as a recording.
std::vector<std::uint8_t> truncatedSample() {
  qelsim::RecordingWriter w;
  const auto& frames = solvetest::sampleFrames();
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) w.appendBytes(frames[i]);
  w.appendBytes(std::vector<std::uint8_t>(frames.back().begin(), frames.back().begin() + 40));
  return w.bytes();
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // after "convert"; the scratch directory holds sample.x0c and cut.x0c
  int exitCode;
  std::string message;  // part of standard error
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ConvertExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ConvertExit, StatusAndMessage) {
  const ExitCase& c = GetParam();
  const ScratchDir dir;
  solvetest::copySample(dir);
  dir.write("cut.x0c", truncatedSample());
  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = runQel(dir, args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  if (c.exitCode == 2) {
    EXPECT_NE(r.err.find("Try 'qel convert --help'."), std::string::npos) << r.err;
  }
  // Nothing is left behind by a failed run.
  EXPECT_FALSE(std::filesystem::exists(dir.path("o.rnx")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("n.rnx")));
}

// The navigation file is written first; when the observation file then cannot be, neither stays.
TEST(Convert, NoNavigationFileWithoutObservations) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result r = runQel(dir, {"convert", "sample.x0c", "-o", "no/o.rnx", "--nav", "n.rnx"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path("n.rnx")));
}

const ExitCase kExitCases[] = {
    {"NoRecording", {"-o", "o.rnx"}, 2, "convert: no recording given"},
    {"TwoRecordings", {"sample.x0c", "cut.x0c", "-o", "o.rnx"}, 2, "one recording only ('cut.x0c' too)"},
    {"NoOutput", {"sample.x0c"}, 2, "no observation file (-o OBS.rnx)"},
    {"OutputStdout", {"sample.x0c", "-o", "-"}, 2, "no observation file (-o OBS.rnx)"},
    {"UnknownOption", {"sample.x0c", "-o", "o.rnx", "--rinex", "x"}, 2, "unknown option '--rinex'"},
    {"NavWithoutFile", {"sample.x0c", "-o", "o.rnx", "--nav"}, 2, "option '--nav' needs an argument"},
    {"NavEmpty", {"sample.x0c", "-o", "o.rnx", "--nav="}, 2, "--nav: no file named"},
    {"NavIsOutput", {"sample.x0c", "-o", "o.rnx", "--nav", "o.rnx"}, 2, "--nav and -o name the same file"},
    {"OutputIsInput", {"sample.x0c", "-o", "sample.x0c"}, 2, "sample.x0c: output would overwrite the input"},
    {"NavIsInput", {"sample.x0c", "-o", "o.rnx", "--nav", "sample.x0c"}, 2, "output would overwrite the input"},
    {"BadLeap", {"sample.x0c", "-o", "o.rnx", "--leap", "-1"}, 2, "--leap '-1': expected whole seconds 0..255"},
    {"QuietTakesNoValue", {"sample.x0c", "-o", "o.rnx", "--quiet=1"}, 2, "option '--quiet' takes no argument"},
    {"Missing", {"missing.x0c", "-o", "o.rnx"}, 1, "missing.x0c: cannot open"},
    {"Truncated", {"cut.x0c", "-o", "o.rnx", "--nav", "n.rnx"}, 1, "cut.x0c: frame 899 at byte "},
    {"OutputNotWritable", {"sample.x0c", "-o", "no/o.rnx"}, 1, "no/o.rnx: cannot create"},
    {"NavNotWritable", {"sample.x0c", "-o", "o.rnx", "--nav", "no/n.rnx"}, 1, "no/n.rnx: cannot create"},
};

INSTANTIATE_TEST_SUITE_P(Convert, ConvertExit, ::testing::ValuesIn(kExitCases), e2e::CaseName());

// The sample read from standard input gives the files a path gives (but for the creation
// date); the summary names the input, -q leaves it out.
TEST(Convert, StandardInputAsAFile) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result fromFile = runQel(dir, {"convert", "sample.x0c", "-o", "a.rnx", "--nav", "a.nav"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "");
  EXPECT_NE(fromFile.err.find("qel convert: sample.x0c: 900 frames, 900 epochs"), std::string::npos) << fromFile.err;
  const Result fromStdin = runQel(dir, {"convert", "-q", "-", "-o", "b.rnx", "--nav", "b.nav"},
                                  dir.path("sample.x0c").string());
  ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  EXPECT_EQ(fromStdin.err, "");
  const auto withoutDate = [&](const char* name) {
    std::string out;
    for (const std::string& l : e2e::lines(e2e::readFile(dir.path(name)))) {
      if (l.find("PGM / RUN BY / DATE") != std::string::npos || l.find("COMMENT") != std::string::npos ||
          l.find("MARKER NAME") != std::string::npos)
        continue;
      out += l + "\n";
    }
    return out;
  };
  EXPECT_EQ(withoutDate("a.rnx"), withoutDate("b.rnx"));
  EXPECT_EQ(withoutDate("a.nav"), withoutDate("b.nav"));
  const qelsim::RinexNavigation nav = qelsim::readRinexNavigation(dir.path("a.nav").string());
  EXPECT_FALSE(nav.gps.empty());
  EXPECT_FALSE(nav.glonass.empty());
  EXPECT_TRUE(nav.klobuchar.has_value());
  EXPECT_TRUE(nav.gpsUtc.has_value());
}

// A window of a station's RINEX composed into a recording with its twin.
struct Window {
  const char* name;
  const char* observations;
  const char* navigation;
  const char* start;  // GPS time, as --start takes it
  const char* end;
  const char* reference;  // the antenna, X,Y,Z in m (tests/e2e/solve_support.hpp)
};

void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

class ConvertBesideTwin : public ::testing::TestWithParam<Window> {};

// The value F14.3 writes, up to the last bit of two decodings of one field.
constexpr double kF143 = 0.001 + 1e-7;

TEST_P(ConvertBesideTwin, SameEpochsSatellitesAndValues) {
  const Window& w = GetParam();
  const std::string obs = qeltest::sharedData(w.observations), nav = qeltest::sharedData(w.navigation);
  QEL_REQUIRE_DATA(obs);
  QEL_REQUIRE_DATA(nav);
  const ScratchDir dir;
  const Result composed = runQel(dir, {"compose", "-q", "--start", w.start, "--end", w.end, "-o", "w.x0c", "--rinex",
                                       "twin.rnx", obs, nav});
  ASSERT_EQ(composed.exitCode, 0) << composed.err;
  const Result converted = runQel(dir, {"convert", "-q", "w.x0c", "-o", "conv.rnx"});
  ASSERT_EQ(converted.exitCode, 0) << converted.err;

  const qelsim::RinexObservations twin = qelsim::readRinexObservations(dir.path("twin.rnx").string());
  const qelsim::RinexObservations conv = qelsim::readRinexObservations(dir.path("conv.rnx").string());
  EXPECT_EQ(conv.version, 3.04);
  EXPECT_EQ(conv.markerName, "w");
  // The twin lists every slot the composition could carry, the conversion those it carried.
  for (const auto& [slot, channel] : conv.glonassChannels) EXPECT_EQ(twin.glonassChannels.at(slot), channel) << slot;
  EXPECT_EQ(conv.interval, std::optional<double>(1.0));
  ASSERT_TRUE(conv.firstObservation.has_value());
  EXPECT_EQ(conv.firstObservation->seconds, twin.epochs.front().time.seconds);
  double ref[3];
  ASSERT_TRUE(qeltool::parseTriple(w.reference, ref));
  const qelsim::Vec3& p = conv.approximatePosition;
  EXPECT_LT(std::hypot(p.x - ref[0], p.y - ref[1], p.z - ref[2]), 30.0) << "the first fix";

  ASSERT_EQ(conv.epochs.size(), twin.epochs.size());
  std::size_t values = 0;
  for (std::size_t k = 0; k < twin.epochs.size(); ++k) {
    const qelsim::RinexEpoch& a = twin.epochs[k];
    const qelsim::RinexEpoch& b = conv.epochs[k];
    SCOPED_TRACE("epoch " + std::to_string(a.time.seconds));
    ASSERT_EQ(b.time.seconds, a.time.seconds);
    // The twin lists the frame's blocks in their order, the conversion GPS then GLONASS by number.
    std::map<std::pair<char, int>, const qelsim::RinexSatelliteObservations*> bySat;
    for (const auto& s : b.satellites) bySat[{s.system, s.number}] = &s;
    ASSERT_EQ(bySat.size(), a.satellites.size());
    for (const qelsim::RinexSatelliteObservations& s : a.satellites) {
      if (s.system == 'R') {
        EXPECT_EQ(conv.glonassChannels.count(s.number), 1u) << "R" << s.number;
      }
      const auto it = bySat.find({s.system, s.number});
      ASSERT_NE(it, bySat.end()) << s.system << s.number;
      const std::vector<std::string>& twinTypes = twin.types.at(s.system);
      for (std::size_t i = 0; i < s.values.size(); ++i) {
        const int j = conv.typeIndex(s.system, twinTypes[i]);
        if (!s.values[i]) {
          if (j >= 0) {
            EXPECT_FALSE(it->second->values[static_cast<std::size_t>(j)].has_value()) << twinTypes[i];
          }
          continue;
        }
        ASSERT_GE(j, 0) << s.system << " " << twinTypes[i] << " not written";
        const std::optional<double>& v = it->second->values[static_cast<std::size_t>(j)];
        ASSERT_TRUE(v.has_value()) << s.system << s.number << " " << twinTypes[i];
        EXPECT_NEAR(*v, *s.values[i], kF143) << s.system << s.number << " " << twinTypes[i];
        ++values;
      }
    }
  }
  EXPECT_GT(values, 1000u);
}

const Window kWindows[] = {
    {"TLSE", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx", "2024-01-01T12:02:00", "2024-01-01T12:04:59",
     "4627852.3986,119640.3423,4372994.4588"},
    {"mosaic", "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx", "rinex/mosaicx5_2024176/mosaic_base_GR.nav",
     "2024-06-24T08:20:00", "2024-06-24T08:21:59", "-3817681.1213,3562839.4311,3650159.1593"},
};

INSTANTIATE_TEST_SUITE_P(RealData, ConvertBesideTwin, ::testing::ValuesIn(kWindows), e2e::CaseName());

}  // namespace
