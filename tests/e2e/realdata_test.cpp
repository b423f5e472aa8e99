// Real receiver data through the whole library: RINEX observations and broadcast navigation
// of permanent stations composed into 0x0C recordings (qelsim/rinexcompose.hpp), run frame by
// frame through the converter, the coordinate service and the solver in the GPS, GLONASS and
// combined settings, and scored at the real epochs against the stations' known coordinates,
// beside RTKLIB's single-point solutions of the same epochs with the same elevation mask.
//
// Where the two differ, the models differ: the library corrects GPS with the broadcast
// Klobuchar model but has no single-frequency ionosphere model for GLONASS (RTKLIB scales
// Klobuchar to the GLONASS carrier), and it forms the ionosphere-free GLONASS pseudorange when
// both standard-accuracy signals (L1 and L2 C/A) came. RTKLIB also weights by elevation and
// drops epochs its residual test refuses. The figures asserted are the ones measured here,
// with a margin, so that a regression in any stage of the chain fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "rtklib_spp.hpp"
#include "support/data.hpp"

namespace {

using qeltest::sharedData;

// Error statistics of a set of 3D errors, m.
struct Score {
  std::size_t n = 0;
  double mean = 0.0, rms = 0.0, p95 = 0.0;
};

Score scoreOf(std::vector<double> errors) {
  Score s;
  s.n = errors.size();
  if (errors.empty()) return s;
  double sum = 0.0, sq = 0.0;
  for (double e : errors) sum += e, sq += e * e;
  s.mean = sum / static_cast<double>(s.n);
  s.rms = std::sqrt(sq / static_cast<double>(s.n));
  std::sort(errors.begin(), errors.end());
  s.p95 = errors[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(s.n))) - 1];
  return s;
}

double distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// One setting of the library beside one RTKLIB run.
struct Pairing {
  const char* name;
  int setting;     // the library's: 1 GPS, 0 GLONASS, 10 both
  int rtkSystems;  // RTKLIB's navsys
};
constexpr Pairing kPairings[] = {
    {"GPS", 1, SYS_GPS},
    {"GLONASS", 0, SYS_GLO},
    {"GPS+GLONASS", 10, SYS_GPS | SYS_GLO},
};

// What the library reached on a data set when these tests were written (mean 3D error of the
// real epochs both solved, per setting, m; and the GPS speed RMS, m/s); asserted within
// kRegressionMargin.
struct Expected {
  double mean[3];  // GPS, GLONASS, GPS+GLONASS
};

struct DataSet {
  const char* name;
  const char* observations;
  std::vector<const char*> navigation;
  double reference[3];  // antenna, ITRF / WGS-84, m (data/README.md)
  bool l1Only;          // leave out L2 (so GLONASS goes without the ionosphere-free pair)
  bool scored;          // static station with a known position: accuracy asserted
  Expected expected;
};

// Test names and failure messages show the data set by name.
void PrintTo(const DataSet& d, std::ostream* os) { *os << d.name; }

constexpr double kMask = 15.0;              // degrees: the mask of RTKLIB's reference runs
constexpr double kGpsRatioTarget = 1.25;    // our GPS mean error at most this times RTKLIB's
constexpr double kStaticSpeedRms = 0.1;     // m/s, GLONASS and combined solutions
// GPS satellite velocities are those of the unperturbed ellipse (the rates of the harmonic
// corrections and of the node are left out), which is worth 0.1-0.2 m/s per satellite; the
// static receiver's GPS velocity RMS stays within this.
constexpr double kStaticSpeedRmsGps = 0.16;
constexpr double kRegressionMargin = 1.10;  // measured figures may grow by 10 % (+ 5 cm)
// The steady-state comparison needs steady epochs over a span long enough to average the
// slowly varying errors (multipath, ionosphere model error): at least this many seconds.
constexpr std::int64_t kMinSteadySpan = 600;

// Our solution of one epoch and setting.
struct Ours {
  double ecef[3];
  bool steady;  // every GPS satellite of the list carried its broadcast ionosphere
};

// Scores of one setting. RTKLIB runs twice: with the broadcast ionosphere (its standard
// single-point setting) and without any, which is the library's model for GPS satellites
// whose ionosphere parameters have not come yet and for GLONASS L1. "matched" takes, epoch by
// epoch, the RTKLIB run whose ionosphere model is the library's for GPS.
struct SettingScores {
  Score ours, theirs;                // all epochs both solved
  Score oursSteady, theirsSteady;    // the epochs with every GPS satellite corrected
  Score theirsNoIono, theirsMatched; // on the epochs of `ours`
  std::size_t fixes = 0;
  double speedRms = 0.0;
  std::int64_t steadySpan = 0;  // s, from the first steady epoch to the last
};

struct Outcome {
  SettingScores s[3];
  std::size_t realEpochs = 0, frames = 0;
};

Outcome run(const DataSet& d) {
  qelsim::RinexComposeOptions o;
  o.observationFile = sharedData(d.observations);
  for (const char* n : d.navigation) o.navigationFiles.push_back(sharedData(n));
  o.elevationMask = kMask;
  if (d.scored) o.position = qelsim::Vec3{d.reference[0], d.reference[1], d.reference[2]};
  o.l1Only = d.l1Only;
  const qelsim::ComposedRecording rec = qelsim::composeFromRinex(o);

  const int settings[3] = {kPairings[0].setting, kPairings[1].setting, kPairings[2].setting};
  qeltool::Pipeline pipe(settings, rec.leapSeconds, false);
  std::map<std::int64_t, Ours> ours[3];
  std::vector<double> speeds[3];
  Outcome out;
  const std::vector<std::uint8_t>& bytes = rec.recording.bytes();
  qeltool::FrameReader reader(bytes);
  while (auto f = reader.next()) {
    const std::size_t k = out.frames++;
    const bool real = k < rec.epochs.size() && rec.epochs[k].real;
    if (!pipe.process(f->bytes) || !real) continue;
    ++out.realEpochs;
    for (std::size_t s = 0; s < 3; ++s) {
      const qeltool::SolutionEpoch& e = pipe.epoch(s);
      if (!e.fix) continue;
      ++out.s[s].fixes;
      Ours v{{e.ecef[0], e.ecef[1], e.ecef[2]}, e.gpsWithoutIonosphere == 0};
      ours[s][e.gpsSeconds] = v;
      if (e.velocity) speeds[s].push_back(std::hypot(e.velocityEcef[0], e.velocityEcef[1], e.velocityEcef[2]));
    }
  }
  EXPECT_FALSE(reader.problem().has_value()) << d.name;
  EXPECT_EQ(out.frames, rec.epochs.size()) << d.name;

  if (!d.scored) {
    std::printf("%s: %zu frames, %zu real epochs; fixes GPS %zu, GLONASS %zu, GPS+GLONASS %zu\n", d.name, out.frames,
                out.realEpochs, out.s[0].fixes, out.s[1].fixes, out.s[2].fixes);
    return out;
  }
  qeltest::rtk::RinexSet set(o.observationFile, o.navigationFiles);
  for (std::size_t s = 0; s < 3; ++s) {
    SettingScores& sc = out.s[s];
    const auto brdc = qeltest::rtk::singlePoint(set, kPairings[s].rtkSystems, kMask, true);
    const auto none = qeltest::rtk::singlePoint(set, kPairings[s].rtkSystems, kMask, false);
    std::vector<double> a, b, as, bs, bn, bm;
    std::int64_t firstSteady = -1, lastSteady = -1;
    for (const auto& [t, v] : ours[s]) {
      const auto it = brdc.find(t);
      const auto jt = none.find(t);
      if (it == brdc.end() || jt == none.end()) continue;
      const double mine = distance(v.ecef, d.reference);
      const double theirs = distance(it->second.ecef, d.reference);
      const double theirsNone = distance(jt->second.ecef, d.reference);
      a.push_back(mine);
      b.push_back(theirs);
      bn.push_back(theirsNone);
      bm.push_back(v.steady ? theirs : theirsNone);
      if (v.steady) {
        as.push_back(mine), bs.push_back(theirs);
        if (firstSteady < 0) firstSteady = t;
        lastSteady = t;
      }
    }
    sc.steadySpan = firstSteady < 0 ? 0 : lastSteady - firstSteady;
    sc.ours = scoreOf(a);
    sc.theirs = scoreOf(b);
    sc.oursSteady = scoreOf(as);
    sc.theirsSteady = scoreOf(bs);
    sc.theirsNoIono = scoreOf(bn);
    sc.theirsMatched = scoreOf(bm);
    double sq = 0.0;
    for (double v : speeds[s]) sq += v * v;
    sc.speedRms = speeds[s].empty() ? 0.0 : std::sqrt(sq / static_cast<double>(speeds[s].size()));
  }
  std::printf("%s: %zu frames, %zu real epochs (%s)\n", d.name, out.frames, out.realEpochs, rec.description.c_str());
  std::printf("  3D error, m: ours | RTKLIB broadcast ionosphere | RTKLIB no ionosphere | RTKLIB matched"
              " | steady epochs: ours, RTKLIB\n");
  std::printf("  %-12s %5s %7s %7s %7s | %7s %7s %7s | %7s | %7s | %5s %7s %7s | %9s\n", "setting", "n", "mean",
              "rms", "p95", "mean", "rms", "p95", "mean", "mean", "n", "mean", "mean", "speed rms");
  for (std::size_t s = 0; s < 3; ++s) {
    const SettingScores& sc = out.s[s];
    std::printf("  %-12s %5zu %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f | %7.3f | %7.3f | %5zu %7.3f %7.3f | %9.4f\n",
                kPairings[s].name, sc.ours.n, sc.ours.mean, sc.ours.rms, sc.ours.p95, sc.theirs.mean, sc.theirs.rms,
                sc.theirs.p95, sc.theirsNoIono.mean, sc.theirsMatched.mean, sc.oursSteady.n, sc.oursSteady.mean,
                sc.theirsSteady.mean, sc.speedRms);
  }
  return out;
}

class RealData : public ::testing::TestWithParam<DataSet> {};

TEST_P(RealData, PositionsBesideRtklib) {
  const DataSet& d = GetParam();
  QEL_REQUIRE_DATA(sharedData(d.observations));
  const Outcome out = run(d);
  ASSERT_GT(out.realEpochs, 0u);
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(kPairings[s].name);
    const SettingScores& sc = out.s[s];
    if (!d.scored) continue;
    // Most real epochs solve once the navigation data is in (ephemerides take up to 30 s).
    EXPECT_GT(sc.fixes, out.realEpochs * 7 / 10);
    ASSERT_GT(sc.ours.n, 0u) << "no epoch solved by both";
    EXPECT_LT(sc.ours.mean, d.expected.mean[s] * kRegressionMargin + 0.05);
    EXPECT_LT(sc.speedRms, s == 0 ? kStaticSpeedRmsGps : kStaticSpeedRms);
  }
  if (!d.scored) return;
  // GPS: beside RTKLIB with the same ionosphere model epoch by epoch, and beside its standard
  // setting once every satellite carries its broadcast ionosphere.
  const SettingScores& gps = out.s[0];
  EXPECT_LE(gps.ours.mean, kGpsRatioTarget * gps.theirsMatched.mean);
  if (gps.steadySpan >= kMinSteadySpan) {
    EXPECT_LE(gps.oursSteady.mean, kGpsRatioTarget * gps.theirsSteady.mean);
  }
}

const DataSet kDataSets[] = {
    {"TLSE_1Hz_15min",
     "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
     {4627852.3986, 119640.3423, 4372994.4588},
     false,
     true,
     {{5.551, 2.682, 2.983}}},
    {"TLSE_1Hz_15min_L1",
     "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
     {4627852.3986, 119640.3423, 4372994.4588},
     true,
     true,
     {{5.551, 4.223, 4.629}}},
    {"ESBC_30s_1h",
     "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
     {3582104.9284, 532590.1229, 5232755.3090},
     false,
     true,
     {{2.992, 2.482, 2.240}}},
    {"mosaic_1Hz_2min",
     "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
     {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
     {-3817681.1213, 3562839.4311, 3650159.1593},
     false,
     true,
     {{9.659, 9.161, 8.952}}},
    {"mosaic_1Hz_2min_L1",
     "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
     {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
     {-3817681.1213, 3562839.4311, 3650159.1593},
     true,
     true,
     {{9.659, 15.604, 10.504}}},
    {"ESBC_300s_day",
     "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_300s.rnx",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
     {3582104.9284, 532590.1229, 5232755.3090},
     false,
     true,
     {{1.702, 4.059, 1.921}}},
    // The car in Berlin: every epoch handled, accuracy not scored (urban multipath).
    {"smartLoc_Berlin",
     "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs",
     {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"},
     {0, 0, 0},
     false,
     false,
     {{0, 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Stations, RealData, ::testing::ValuesIn(kDataSets),
                         [](const ::testing::TestParamInfo<DataSet>& i) { return std::string(i.param.name); });

}  // namespace
