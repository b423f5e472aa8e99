// `qel convert` beside RTKLib 2.4.3 b34, the outside world's reader of RINEX:
//  - its reader (readrnx, tracing at level 2, where it reports what it finds wrong in a file)
//    takes every converted file without a word, with every record;
//  - the ephemerides of a converted navigation file are the station's own records, as the
//    frames carried them: every parameter of each equal to its record of the station's file;
//  - rnx2rtkp's single-point positions from the converted files of a composed recording are
//    its positions from the station's own RINEX at every epoch of the station's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "qel_rtklib.h"
#include "solve_support.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

const char* const kEsbcObs = "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx";
const char* const kEsbcNav = "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx";

// One RINEX file as RTKLib's readrnx reads it, with what it traced at level 2 (its warnings
// and errors) on the way.
struct RtkFile {
  obs_t obs{};
  nav_t nav{};
  int status = 0;
  std::string trace;
  RtkFile(const ScratchDir& dir, const std::string& path) {
    const std::string tracePath = dir.path("readrnx.trace").string();
    traceopen(tracePath.c_str());
    tracelevel(2);
    status = readrnx(path.c_str(), 1, "", &obs, &nav, nullptr);
    traceclose();
    trace = std::filesystem::exists(tracePath) ? e2e::readFile(tracePath) : std::string();
    std::filesystem::remove(tracePath);
  }
  ~RtkFile() {
    freeobs(&obs);
    freenav(&nav, 0xFF);
  }
  RtkFile(const RtkFile&) = delete;
  RtkFile& operator=(const RtkFile&) = delete;
};

// Records after the header: the lines that start with the system's letter.
std::size_t recordLines(const std::string& text, char system) {
  std::size_t n = 0;
  bool header = true;
  for (const std::string& l : e2e::lines(text)) {
    if (header) {
      header = l.find("END OF HEADER") == std::string::npos;
      continue;
    }
    n += !l.empty() && l[0] == system ? 1 : 0;
  }
  return n;
}

// A recording to convert: the sample, or a station's RINEX composed with `qel compose`.
struct Source {
  const char* name;
  const char* observations;  // nullptr: the sample
  const char* navigation;
  std::vector<std::string> composeOptions;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// Writes NAME.x0c into the scratch directory and converts it to NAME.rnx and NAME.nav.
void convertSource(const ScratchDir& dir, const Source& s) {
  const std::string rec = std::string(s.name) + ".x0c";
  if (s.observations == nullptr) {
    solvetest::copySample(dir, rec);
  } else {
    std::vector<std::string> args = {"compose", "-q"};
    args.insert(args.end(), s.composeOptions.begin(), s.composeOptions.end());
    args.insert(args.end(), {"-o", rec, qeltest::sharedData(s.observations), qeltest::sharedData(s.navigation)});
    const Result r = runQel(dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const Result r = runQel(dir, {"convert", "-q", rec, "-o", std::string(s.name) + ".rnx", "--nav",
                                std::string(s.name) + ".nav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

class ConvertRtklibReader : public ::testing::TestWithParam<Source> {};

TEST_P(ConvertRtklibReader, ReadsEveryFileWithoutAWarning) {
  const Source& s = GetParam();
  if (s.observations != nullptr) {
    QEL_REQUIRE_DATA(qeltest::sharedData(s.observations));
    QEL_REQUIRE_DATA(qeltest::sharedData(s.navigation));
  }
  const ScratchDir dir;
  convertSource(dir, s);
  if (HasFatalFailure()) return;
  const std::string obsPath = dir.path(std::string(s.name) + ".rnx").string();
  const std::string navPath = dir.path(std::string(s.name) + ".nav").string();

  const RtkFile obs(dir, obsPath);
  EXPECT_EQ(obs.status, 1);
  EXPECT_EQ(obs.trace, "");
  const std::string obsText = e2e::readFile(obsPath);
  EXPECT_EQ(static_cast<std::size_t>(obs.obs.n), recordLines(obsText, 'G') + recordLines(obsText, 'R'));
  // The header's channels reach RTKLib's table (channel + 8; 0 for a slot not listed).
  std::size_t channels = 0;
  for (int slot = 1; slot <= 24; ++slot) channels += obs.nav.glo_fcn[slot - 1] != 0 ? 1 : 0;
  EXPECT_GT(channels, 0u);

  const RtkFile nav(dir, navPath);
  EXPECT_EQ(nav.status, 1);
  EXPECT_EQ(nav.trace, "");
  const std::string navText = e2e::readFile(navPath);
  EXPECT_EQ(static_cast<std::size_t>(nav.nav.n), recordLines(navText, 'G'));
  EXPECT_EQ(static_cast<std::size_t>(nav.nav.ng), recordLines(navText, 'R'));
  EXPECT_GT(nav.nav.n, 0);
  EXPECT_GT(nav.nav.ng, 0);
  // The ionosphere once a recording is long enough to hold page 18 (every 12.5 minutes).
  if (navText.find("GPSA") != std::string::npos) {
    EXPECT_NE(nav.nav.ion_gps[0], 0.0) << "GPSA";
    EXPECT_NE(nav.nav.ion_gps[4], 0.0) << "GPSB";
  }
}

const Source kSources[] = {
    {"sample", nullptr, nullptr, {}},
    {"esbc", kEsbcObs, kEsbcNav, {"--end", "2020-06-25T00:20:00"}},
    {"tlse", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx", {"--end", "2024-01-01T12:05:00"}},
    {"mosaic", "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx", "rinex/mosaicx5_2024176/mosaic_base_GR.nav", {}},
};

INSTANTIATE_TEST_SUITE_P(Convert, ConvertRtklibReader, ::testing::ValuesIn(kSources), e2e::CaseName());

// Whole seconds of an RTKLib time (navigation records are on whole seconds).
std::int64_t wholeSeconds(gtime_t t) { return static_cast<std::int64_t>(t.time) + std::llround(t.sec); }

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1e-300}); }

// The converted records of a composed ESBC hour are the station's: GPS by satellite, toe and
// IODE, GLONASS by satellite and tb, each parameter within 1e-11 of its value (what D19.12
// keeps, 12 digits, after the composer's encoding into the broadcast fields and the library's
// decoding, both exact for values the station's file took from the broadcast), or within
// 1e-20 of zero. The transmission and frame times are those of the composition, not compared.
TEST(ConvertRtklibEphemerides, AreTheStationsRecords) {
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcObs));
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcNav));
  const ScratchDir dir;
  const Source s = {"esbc", kEsbcObs, kEsbcNav, {"--mask", "0"}};
  convertSource(dir, s);
  if (HasFatalFailure()) return;
  const RtkFile conv(dir, dir.path("esbc.nav").string());
  const RtkFile station(dir, qeltest::sharedData(kEsbcNav));
  ASSERT_GT(conv.nav.n, 10);
  ASSERT_GT(conv.nav.ng, 10);
  const auto close = [](double a, double b) { return relativeGap(a, b) < 1e-11 || std::fabs(a - b) < 1e-20; };

  std::map<std::tuple<int, std::int64_t, int>, const eph_t*> gps;
  for (int i = 0; i < station.nav.n; ++i) {
    const eph_t& e = station.nav.eph[i];
    gps[{e.sat, wholeSeconds(e.toe), e.iode}] = &e;
  }
  for (int i = 0; i < conv.nav.n; ++i) {
    const eph_t& a = conv.nav.eph[i];
    char id[8];
    satno2id(a.sat, id);
    const std::string at = std::string(id) + " toe " + time_str(a.toe, 0);
    const auto it = gps.find({a.sat, wholeSeconds(a.toe), a.iode});
    ASSERT_NE(it, gps.end()) << at << ": no such record in the station's file";
    const eph_t& b = *it->second;
    EXPECT_EQ(a.iodc, b.iodc) << at;
    EXPECT_EQ(a.sva, b.sva) << at;
    EXPECT_EQ(a.svh, b.svh) << at;
    EXPECT_EQ(a.week, b.week) << at;
    EXPECT_EQ(a.code, b.code) << at;
    EXPECT_EQ(a.flag, b.flag) << at;
    EXPECT_EQ(a.fit, b.fit) << at;
    EXPECT_EQ(timediff(a.toc, b.toc), 0.0) << at;
    const double eph_t::*fields[] = {&eph_t::A,    &eph_t::e,   &eph_t::i0,  &eph_t::OMG0, &eph_t::omg,
                                     &eph_t::M0,   &eph_t::deln, &eph_t::OMGd, &eph_t::idot, &eph_t::crc,
                                     &eph_t::crs,  &eph_t::cuc, &eph_t::cus, &eph_t::cic,  &eph_t::cis,
                                     &eph_t::f0,   &eph_t::f1,  &eph_t::f2};
    for (const double eph_t::*f : fields) EXPECT_TRUE(close(a.*f, b.*f)) << at << ": " << a.*f << " beside " << b.*f;
    EXPECT_TRUE(close(a.tgd[0], b.tgd[0])) << at << " TGD";
  }

  std::map<std::pair<int, std::int64_t>, const geph_t*> glonass;
  for (int i = 0; i < station.nav.ng; ++i) {
    const geph_t& e = station.nav.geph[i];
    glonass[{e.sat, wholeSeconds(e.toe)}] = &e;
  }
  for (int i = 0; i < conv.nav.ng; ++i) {
    const geph_t& a = conv.nav.geph[i];
    char id[8];
    satno2id(a.sat, id);
    const std::string at = std::string(id) + " tb " + time_str(a.toe, 0);
    const auto it = glonass.find({a.sat, wholeSeconds(a.toe)});
    ASSERT_NE(it, glonass.end()) << at << ": no such record in the station's file";
    const geph_t& b = *it->second;
    EXPECT_EQ(a.frq, b.frq) << at;
    EXPECT_EQ(a.iode, b.iode) << at;
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(close(a.pos[k], b.pos[k])) << at << " pos " << k;
      EXPECT_TRUE(close(a.vel[k], b.vel[k])) << at << " vel " << k;
      EXPECT_TRUE(close(a.acc[k], b.acc[k])) << at << " acc " << k;
    }
    EXPECT_TRUE(close(a.taun, b.taun)) << at << " tau_n";
    EXPECT_TRUE(close(a.gamn, b.gamn)) << at << " gamma_n";
  }
}

// One rnx2rtkp solution line: "yyyy/mm/dd hh:mm:ss.sss x y z Q ns ...".
struct Fix {
  double xyz[3] = {};
  int q = 0, ns = 0;
};

std::map<std::string, Fix> readPositions(const std::string& text) {
  std::map<std::string, Fix> out;
  for (const std::string& l : e2e::lines(text)) {
    if (l.empty() || l[0] == '%') continue;
    std::istringstream in(l);
    std::string date, time;
    Fix f;
    in >> date >> time >> f.xyz[0] >> f.xyz[1] >> f.xyz[2] >> f.q >> f.ns;
    if (in) out[date + " " + time] = f;
  }
  return out;
}

struct Setting {
  const char* name;
  const char* config;  // of the shared data folder's RTKLib references
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class ConvertRnx2rtkp : public ::testing::TestWithParam<Setting> {};

// ESBC's first hour (30-s epochs) composed into a 1 Hz recording and converted; rnx2rtkp
// (single point, 15 degree mask, broadcast ionosphere, Saastamoinen) on the converted files
// and on the station's files, at each of the station's epochs: the same satellites and
// positions within 3 cm (measured: 0.1 mm at most, the converted pseudoranges being the
// station's to the millimetre, and the navigation records the same).
//
// The recording is composed without an elevation mask: rnx2rtkp takes the record of toe
// nearest to an epoch among all a file holds, the station's file holds every record the
// station received, and a satellite that rises must have been in the frames long enough to
// deliver the record before the one it sends when it passes 15 degrees. The station's first
// epoch, 00:00:00, is left out of both runs: there the GLONASS records of tb 23:45 and 00:15
// are equally near, the station's file holds both, the recording (from 00:00:00) only the one
// the satellites were sending, and rnx2rtkp takes the first it finds.
TEST_P(ConvertRnx2rtkp, SamePositionsAsFromTheStationsRinex) {
  const std::string program = solvetest::findInPath("rnx2rtkp");
  QEL_SOLVE_REQUIRE_TOOL(program, "rnx2rtkp", "rtklib");
  const std::string obs = qeltest::sharedData(kEsbcObs), nav = qeltest::sharedData(kEsbcNav);
  const std::string config = qeltest::sharedData(std::string("rtklib_ref/") + GetParam().config);
  QEL_REQUIRE_DATA(obs);
  QEL_REQUIRE_DATA(nav);
  QEL_REQUIRE_DATA(config);
  const ScratchDir dir;
  convertSource(dir, {"esbc", kEsbcObs, kEsbcNav, {"--mask", "0"}});
  if (HasFatalFailure()) return;
  const auto solve = [&](const std::string& out, const std::string& o, const std::string& n) {
    const Result r = e2e::run(program, dir, {"-k", config, "-ts", "2020/06/25", "00:00:30", "-o", out, o, n});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readPositions(e2e::readFile(dir.path(out)));
  };
  const std::map<std::string, Fix> station = solve("station.pos", obs, nav);
  const std::map<std::string, Fix> converted = solve("converted.pos", "esbc.rnx", "esbc.nav");
  ASSERT_EQ(station.size(), 119u);  // 00:00:30 .. 00:59:30
  double worst = 0.0, sumSquares = 0.0;
  for (const auto& [epoch, a] : station) {
    const auto it = converted.find(epoch);
    ASSERT_NE(it, converted.end()) << epoch;
    const Fix& b = it->second;
    EXPECT_EQ(b.q, a.q) << epoch;
    EXPECT_EQ(b.ns, a.ns) << epoch;
    const double d = std::hypot(a.xyz[0] - b.xyz[0], a.xyz[1] - b.xyz[1], a.xyz[2] - b.xyz[2]);
    EXPECT_LT(d, 0.03) << epoch;
    worst = std::max(worst, d);
    sumSquares += d * d;
  }
  const double rms = std::sqrt(sumSquares / static_cast<double>(station.size()));
  std::printf("%s: %zu epochs, 3D difference max %.4f m, RMS %.4f m\n", GetParam().name, station.size(), worst, rms);
  RecordProperty("max_m", std::to_string(worst));
  RecordProperty("rms_m", std::to_string(rms));
}

const Setting kSettings[] = {
    {"GPS", "spp_sys1.conf"},
    {"GPSGLONASS", "spp_sys5.conf"},
};

INSTANTIATE_TEST_SUITE_P(RealData, ConvertRnx2rtkp, ::testing::ValuesIn(kSettings), e2e::CaseName());

}  // namespace
