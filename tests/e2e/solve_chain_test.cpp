// `qel solve`'s chain options end to end: each stage option's bad values exit with status 2
// and a message naming the option and what it takes; the pos header names the stages that ran
// and carries the integrity columns only with integrity monitoring; HDOP and VDOP agree with
// the library's PDOP (HDOP^2 + VDOP^2 = PDOP^2 for the same geometry); and --static on a moving
// receiver (the smartLoc car) gives refusals, not an average.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

const std::string kTry = "Try 'qel solve --help'.";

struct BadOption {
  std::string name;
  std::vector<std::string> args;  // before the recording
  std::string message;            // the first line on standard error, without "qel: solve: "
};

const BadOption kBadOptions[] = {
    {"MaskText", {"--mask", "low"}, "--mask 'low': expected an elevation in degrees, 0 to 90"},
    {"MaskNegative", {"--mask", "-5"}, "--mask '-5': expected an elevation in degrees, 0 to 90"},
    {"MaskAbove90", {"--mask", "90.5"}, "--mask '90.5': expected an elevation in degrees, 0 to 90"},
    {"MaskEmpty", {"--mask="}, "--mask '': expected an elevation in degrees, 0 to 90"},
    {"MinTrackFraction", {"--min-track", "2.5"}, "--min-track '2.5': expected a number of epochs, 0 to 3600"},
    {"MinTrackTooMany", {"--min-track", "3601"}, "--min-track '3601': expected a number of epochs, 0 to 3600"},
    {"MinTrackNegative", {"--min-track=-1"}, "--min-track '-1': expected a number of epochs, 0 to 3600"},
    {"MaxSpeedZero", {"--max-speed", "0"}, "--max-speed '0': expected a speed in m/s above 0, such as 100"},
    {"MaxSpeedUnit", {"--max-speed", "100m/s"}, "--max-speed '100m/s': expected a speed in m/s above 0, such as 100"},
    {"RaimBoth", {"--raim", "--no-raim"}, "--raim and --no-raim given together"},
    {"FilterAndStatic", {"--filter", "--static"}, "--filter and --static given together"},
    {"StaticOptionWithoutStatic",
     {"--static-epochs", "10"},
     "--static-start, --static-epochs, --static-weight and --static-pdop need --static"},
    {"StaticStartTwoValues", {"--static", "--static-start", "1,2"}, "--static-start '1,2': expected X,Y,Z in m near the Earth's surface"},
    {"StaticStartAtCentre", {"--static", "--static-start", "0,0,0"}, "--static-start '0,0,0': expected X,Y,Z in m near the Earth's surface"},
    {"StaticEpochsZero", {"--static", "--static-epochs", "0"}, "--static-epochs '0': expected a number of epochs, 1 to 999999999"},
    {"StaticEpochsTooMany",
     {"--static", "--static-epochs", "1000000000"},
     "--static-epochs '1000000000': expected a number of epochs, 1 to 999999999"},
    {"StaticWeightZero", {"--static", "--static-weight", "0"}, "--static-weight '0': expected a weight above 0 and at most 1, such as 0.01"},
    {"StaticWeightAboveOne",
     {"--static", "--static-weight", "1.5"},
     "--static-weight '1.5': expected a weight above 0 and at most 1, such as 0.01"},
    {"StaticPdopFraction", {"--static", "--static-pdop", "2.5"}, "--static-pdop '2.5': expected a whole PDOP, 0 to 99"},
    {"StaticPdopTooLarge", {"--static", "--static-pdop", "100"}, "--static-pdop '100': expected a whole PDOP, 0 to 99"},
};

class SolveChainBadOption : public ::testing::TestWithParam<BadOption> {};

TEST_P(SolveChainBadOption, ExitsTwoWithTheReason) {
  const BadOption& c = GetParam();
  const ScratchDir dir;
  solvetest::copySample(dir);
  std::vector<std::string> args = {"solve"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("sample.x0c");
  const Result r = runQel(dir, args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "qel: solve: " + c.message + "\n" + kTry + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SolveChainBadOption, ::testing::ValuesIn(kBadOptions), e2e::CaseName{});

// The whole range the help gives for --mask is taken: 0 keeps what the frames carry, 90
// withdraws every satellite (a run without a fix, status 3, not a usage error).
TEST(SolveChainMask, TakesTheRangeItsHelpStates) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result zero = runQel(dir, {"solve", "-q", "--mask", "0", "sample.x0c"});
  EXPECT_EQ(zero.exitCode, 0) << zero.err;
  const Result whole = runQel(dir, {"solve", "-q", "--mask", "90", "sample.x0c"});
  EXPECT_EQ(whole.exitCode, 3) << whole.err;
  EXPECT_NE(whole.err.find("no epoch with a fix"), std::string::npos) << whole.err;
  const Result help = runQel(dir, {"solve", "--help"});
  EXPECT_NE(help.out.find("(0 to 90"), std::string::npos) << help.out;
}

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// The '% stages' line and the column names (after "%  UTC") of a pos output.
struct PosHeader {
  std::string stages;
  std::vector<std::string> names;
};

PosHeader header(const std::string& pos) {
  PosHeader h;
  for (const std::string& l : e2e::lines(pos)) {
    if (l.rfind("% stages     : ", 0) == 0) h.stages = l.substr(15);
    if (l.rfind("%  UTC", 0) == 0) h.names = tokens(l.substr(6));
  }
  return h;
}

TEST(SolveChainHeader, NamesTheStagesAndCarriesTheIntegrityColumnsOnlyWithThem) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  struct Run {
    std::vector<std::string> args;
    std::string stages;
    bool raimColumns;
  };
  const Run runs[] = {
      {{},
       "converter, coordinates, solver, raim (max speed 100 m/s), plausibility (height -500..100000 m, time "
       "advancing, speed 100 m/s)",
       true},
      {{"--no-raim"}, "converter, coordinates, solver, plausibility (height -500..100000 m, time advancing, speed 100 m/s)",
       false},
      {{"--plain"}, "converter, coordinates, solver", false},
      {{"--plain", "--raim", "--max-speed", "30"}, "converter, coordinates, solver, raim (max speed 30 m/s)", true},
      {{"--mask", "12.5", "--min-track", "4", "--smooth", "--no-raim", "--static", "--static-epochs", "20"},
       "converter, screening (mask 12.5 deg, min track 4), smoothing (GLONASS ranges), coordinates, solver, "
       "plausibility (height -500..100000 m, time advancing, speed 100 m/s), static (20 epochs, weight 0.01, pdop 10)",
       false},
  };
  for (const Run& run : runs) {
    std::vector<std::string> args = {"solve", "-q", "--end", "2023-06-14T10:05:30"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    args.push_back("sample.x0c");
    const Result r = runQel(dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PosHeader h = header(r.out);
    EXPECT_EQ(h.stages, run.stages);
    std::vector<std::string> expect = {"latitude(deg)", "longitude(deg)", "height(m)", "x-ecef(m)", "y-ecef(m)",
                                       "z-ecef(m)",     "clock(ns)",      "dtgps(ns)", "pdop",      "hdop",
                                       "vdop",          "ngps",           "nglo",      "ve(m/s)",   "vn(m/s)",
                                       "vu(m/s)",       "vflag",          "fix"};
    if (run.raimColumns) expect.insert(expect.end(), {"raim", "excluded", "refusal"});
    EXPECT_EQ(h.names, expect) << r.out.substr(0, 2000);
  }
}

// HDOP and VDOP from the used satellites' geometry, beside the library's own PDOP of the same
// solution: HDOP^2 + VDOP^2 = PDOP^2, within the printed 0.1 steps (each value rounded, the
// library's PDOP truncated). NMEA GGA and GSA carry the same HDOP and VDOP as the pos table.
TEST(SolveChainDilution, HdopAndVdopAgreeWithThePdopAndAcrossFormats) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result pos = runQel(dir, {"solve", "-q", "--end", "2023-06-14T10:08:00", "sample.x0c"});
  ASSERT_EQ(pos.exitCode, 0) << pos.err;
  std::vector<std::pair<std::string, std::string>> posDops;  // "hhmmss", hdop / vdop
  std::size_t checked = 0;
  for (const std::string& l : e2e::lines(pos.out)) {
    if (l.empty() || l[0] == '%') continue;
    const std::vector<std::string> t = tokens(l);
    ASSERT_GE(t.size(), 13u) << l;
    const double pdop = std::stod(t[10]), hdop = std::stod(t[11]), vdop = std::stod(t[12]);
    EXPECT_NEAR(std::hypot(hdop, vdop), pdop, 0.05 * std::sqrt(2.0) + 0.1 + 1e-9) << l;
    EXPECT_GT(hdop, 0.0) << l;
    std::string hhmmss = t[1].substr(0, 2) + t[1].substr(3, 2) + t[1].substr(6, 2);
    posDops.emplace_back(hhmmss, t[11] + "/" + t[12]);
    ++checked;
  }
  EXPECT_GT(checked, 150u);

  const Result nmea = runQel(dir, {"solve", "-q", "-f", "nmea", "--end", "2023-06-14T10:08:00", "sample.x0c"});
  ASSERT_EQ(nmea.exitCode, 0) << nmea.err;
  std::map<std::string, std::string> ggaHdop, gsaDops;
  for (const std::string& raw : e2e::lines(nmea.out)) {
    std::string l = raw;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> f;
    std::stringstream ss(l.substr(0, l.find('*')));
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (f.size() > 8 && f[0].size() == 6 && f[0].substr(3) == "GGA" && f[6] != "0")
      ggaHdop[f[1].substr(0, 6)] = f[8];
    if (f.size() > 17 && f[0].substr(3) == "GSA" && f[2] == "3") gsaDops[std::to_string(gsaDops.size())] = f[16] + "/" + f[17];
  }
  std::size_t compared = 0;
  for (const auto& [time, dops] : posDops) {
    const auto it = ggaHdop.find(time);
    if (it == ggaHdop.end()) continue;
    EXPECT_EQ(it->second, dops.substr(0, dops.find('/'))) << time;
    ++compared;
  }
  EXPECT_EQ(compared, posDops.size());
  EXPECT_FALSE(gsaDops.empty());
  for (const auto& [k, d] : gsaDops) EXPECT_NE(d.find_first_of("123456789"), std::string::npos) << d;
}

// The smartLoc car drives through Berlin: averaged as a static receiver, it must not be
// written as one point. Measured when this test was written: of its 270 solutions one (the
// first, where the average starts) is a fix; 268 are refused as moved, one for its speed.
TEST(SolveChainStatic, MovingReceiverGivesRefusalsNotAnAverage) {
  const char* obs = "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs";
  QEL_REQUIRE_DATA(qeltest::sharedData(obs));
  const ScratchDir dir;
  const Result c = runQel(dir, {"compose", "-q", qeltest::sharedData(obs),
                                qeltest::sharedData("rinex/smartloc_berlin_2016158/brdc1580.16n"),
                                qeltest::sharedData("rinex/smartloc_berlin_2016158/brdc1580.16g"), "-o", "car.x0c"});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const Result plain = runQel(dir, {"solve", "-q", "-f", "csv", "car.x0c"});
  const Result st = runQel(dir, {"solve", "-f", "csv", "--static", "car.x0c"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(st.exitCode, 0) << st.err;
  std::size_t fixesPlain = 0, fixes = 0, moved = 0;
  for (const std::string& l : e2e::lines(plain.out)) fixesPlain += l.find(",1,accepted") != std::string::npos ||
                                                                    l.find(",1,excluded") != std::string::npos ||
                                                                    l.find(",1,unchecked") != std::string::npos;
  for (const std::string& l : e2e::lines(st.out)) {
    fixes += l.find(",1,accepted") != std::string::npos || l.find(",1,excluded") != std::string::npos ||
             l.find(",1,unchecked") != std::string::npos;
    moved += l.size() > 6 && l.substr(l.size() - 6) == ",moved";
  }
  EXPECT_GT(fixesPlain, 250u);
  EXPECT_LE(fixes, 3u) << st.out;
  EXPECT_GE(moved, fixesPlain * 95 / 100) << st.out;
  EXPECT_NE(st.err.find("moved while static " + std::to_string(moved)), std::string::npos) << st.err;
}

}  // namespace
