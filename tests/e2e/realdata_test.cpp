// Real receiver data through the whole library: RINEX observations and broadcast navigation
// of permanent stations composed into 0x0C recordings (qelsim/rinexcompose.hpp), run frame by
// frame through the converter, the coordinate service and the solver in the GPS, GLONASS and
// combined settings, and scored at the real epochs against the stations' known coordinates,
// beside RTKLIB's single-point solutions of the same epochs with the same elevation mask.
//
// Two runs of the library's chain: on the frames alone, and with the host's GPS ionosphere
// coefficients from the navigation file's header for the epochs before the recording's own
// subframe 4 page 18 (qel solve --iono). Page 18 comes from all satellites at once every 12.5
// minutes, so a recording's first minutes carry no ionosphere parameters; RTKLIB takes them
// from the file's header from the first epoch, which is what the second run gives the library.
//
// Where the library and RTKLIB still differ, the models differ: the library has no
// single-frequency ionosphere model for GLONASS (RTKLIB scales Klobuchar to the GLONASS
// carrier), it forms the ionosphere-free GLONASS pseudorange when both standard-accuracy
// signals (L1 and L2 C/A) came, its least squares are unweighted, and the composer carries the
// ephemeris each satellite was broadcasting while RTKLIB picks the record nearest in toe. The
// figures asserted are the ones measured here, with a margin, so that a regression in any stage
// of the chain fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "rtklib_spp.hpp"
#include "support/data.hpp"
#include "support/error_stats.hpp"

namespace {

using qeltest::distance;
using qeltest::Score;
using qeltest::scoreOf;
using qeltest::sharedData;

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

// What the library reached on a data set when these tests were written: mean 3D error of the
// real epochs both solved, per setting, m, on the frames alone and with the navigation file's
// ionosphere coefficients; asserted within kRegressionMargin.
struct Expected {
  double frames[3];  // GPS, GLONASS, GPS+GLONASS
  double seeded[3];
};

struct DataSet {
  const char* name;
  const char* observations;
  std::vector<const char*> navigation;
  double reference[3];  // antenna, ITRF / WGS-84, m (tests/data/README.md)
  bool l1Only;          // leave out L2 (so GLONASS goes without the ionosphere-free pair)
  bool scored;          // static station with a known position: accuracy asserted
  Expected expected;
};

// Test names and failure messages show the data set by name.
void PrintTo(const DataSet& d, std::ostream* os) { *os << d.name; }

constexpr double kMask = 15.0;              // degrees: the mask of RTKLIB's reference runs
constexpr double kMatchedRatioTarget = 1.25;  // frames alone, beside RTKLIB with the same model
// GPS with the file's ionosphere coefficients, beside RTKLIB's single point with the same
// ionosphere and the ephemerides the satellites were sending.
constexpr double kGpsRatioTarget = 1.10;
constexpr double kStaticSpeedRms = 0.1;     // m/s, GLONASS and combined solutions
// GPS satellite velocities are those of the unperturbed ellipse (the rates of the harmonic
// corrections and of the node are left out), which is worth 0.1-0.2 m/s per satellite; the
// static receiver's GPS velocity RMS stays within this.
constexpr double kStaticSpeedRmsGps = 0.16;
constexpr double kRegressionMargin = 1.10;  // measured figures may grow by 10 % (+ 5 cm)

// Our solution of one epoch and setting.
struct Ours {
  double ecef[3];
  bool ionosphere;  // GPS ranges carried the broadcast ionosphere correction
};

// Scores of one setting. RTKLIB runs twice: with the broadcast ionosphere (its standard single
// point) and without any, which is the library's model for GPS while no satellite has delivered
// page 18, and for GLONASS L1. "matched" takes, epoch by epoch, the RTKLIB run whose GPS
// ionosphere model is that of the library's frames-only run.
struct SettingScores {
  Score frames, seeded, theirs;      // the epochs all solved
  Score theirsBroadcast;             // RTKLIB with the records the satellites were sending
  Score theirsNoIono, theirsMatched;  // on the same epochs
  std::size_t fixes = 0, seededFixes = 0;
  std::size_t withoutIonosphere = 0;  // of the scored epochs, frames alone: GPS uncorrected
  double speedRms = 0.0;
};

struct Outcome {
  SettingScores s[3];
  std::size_t realEpochs = 0, frames = 0;
};

qelsim::ComposedRecording composeDataSet(const DataSet& d, std::optional<std::uint8_t> keyExtension = std::nullopt) {
  qelsim::RinexComposeOptions o;
  o.observationFile = sharedData(d.observations);
  for (const char* n : d.navigation) o.navigationFiles.push_back(sharedData(n));
  o.elevationMask = kMask;
  if (d.scored) o.position = qelsim::Vec3{d.reference[0], d.reference[1], d.reference[2]};
  o.l1Only = d.l1Only;
  o.gpsKeyExtension = keyExtension;
  return qelsim::composeFromRinex(o);
}

// The real epochs' solutions of the three settings, keyed by GPS second.
struct Solved {
  std::map<std::int64_t, Ours> epochs[3];
  std::vector<double> speeds[3];
  std::size_t realEpochs = 0, frames = 0;
};

Solved solve(const DataSet& d, const qelsim::ComposedRecording& rec, const qelsim::KlobucharParameters* seed) {
  const int settings[3] = {kPairings[0].setting, kPairings[1].setting, kPairings[2].setting};
  qeltool::Pipeline pipe(settings, rec.leapSeconds, false);
  if (seed != nullptr) {
    double alpha[4], beta[4];
    for (int k = 0; k < 4; ++k) alpha[k] = seed->alpha[k], beta[k] = seed->beta[k];
    pipe.seedIonosphere(alpha, beta);
  }
  Solved out;
  qeltool::FrameReader reader(rec.recording.bytes());
  while (auto f = reader.next()) {
    const std::size_t k = out.frames++;
    const bool real = k < rec.epochs.size() && rec.epochs[k].real;
    if (!pipe.process(f->bytes) || !real) continue;
    ++out.realEpochs;
    for (std::size_t s = 0; s < 3; ++s) {
      const qeltool::SolutionEpoch& e = pipe.epoch(s);
      if (!e.fix) continue;
      out.epochs[s][e.gpsSeconds] = Ours{{e.ecef[0], e.ecef[1], e.ecef[2]}, e.gpsWithoutIonosphere == 0};
      if (e.velocity) out.speeds[s].push_back(std::hypot(e.velocityEcef[0], e.velocityEcef[1], e.velocityEcef[2]));
    }
  }
  EXPECT_FALSE(reader.problem().has_value()) << d.name;
  EXPECT_EQ(out.frames, rec.epochs.size()) << d.name;
  return out;
}

Outcome run(const DataSet& d) {
  const qelsim::ComposedRecording rec = composeDataSet(d);
  std::vector<std::string> navFiles;
  for (const char* n : d.navigation) navFiles.push_back(sharedData(n));
  const qelsim::RinexNavigation nav = qelsim::readRinexNavigation(navFiles);
  const Solved plain = solve(d, rec, nullptr);
  const Solved seeded = solve(d, rec, nav.klobuchar ? &*nav.klobuchar : nullptr);

  Outcome out;
  out.frames = plain.frames;
  out.realEpochs = plain.realEpochs;
  for (std::size_t s = 0; s < 3; ++s) {
    out.s[s].fixes = plain.epochs[s].size();
    out.s[s].seededFixes = seeded.epochs[s].size();
  }
  if (!d.scored) {
    std::printf("%s: %zu frames, %zu real epochs; fixes GPS %zu, GLONASS %zu, GPS+GLONASS %zu\n", d.name, out.frames,
                out.realEpochs, out.s[0].fixes, out.s[1].fixes, out.s[2].fixes);
    return out;
  }
  qeltest::rtk::RinexSet set(sharedData(d.observations), navFiles);
  for (std::size_t s = 0; s < 3; ++s) {
    SettingScores& sc = out.s[s];
    const auto brdc = qeltest::rtk::singlePoint(set, kPairings[s].rtkSystems, kMask, true);
    const auto none = qeltest::rtk::singlePoint(set, kPairings[s].rtkSystems, kMask, false);
    const auto sent = qeltest::rtk::singlePoint(set, kPairings[s].rtkSystems, kMask, true, true);
    std::vector<double> a, b, c, bn, bm, bb;
    for (const auto& [t, v] : plain.epochs[s]) {
      const auto st = seeded.epochs[s].find(t);
      const auto it = brdc.find(t);
      const auto jt = none.find(t);
      const auto kt = sent.find(t);
      if (st == seeded.epochs[s].end() || it == brdc.end() || jt == none.end() || kt == sent.end()) continue;
      bb.push_back(distance(kt->second.ecef, d.reference));
      const double theirs = distance(it->second.ecef, d.reference);
      const double theirsNone = distance(jt->second.ecef, d.reference);
      a.push_back(distance(v.ecef, d.reference));
      c.push_back(distance(st->second.ecef, d.reference));
      b.push_back(theirs);
      bn.push_back(theirsNone);
      bm.push_back(v.ionosphere ? theirs : theirsNone);
      sc.withoutIonosphere += v.ionosphere ? 0 : 1;
    }
    sc.frames = scoreOf(a);
    sc.seeded = scoreOf(c);
    sc.theirs = scoreOf(b);
    sc.theirsBroadcast = scoreOf(bb);
    sc.theirsNoIono = scoreOf(bn);
    sc.theirsMatched = scoreOf(bm);
    double sq = 0.0;
    for (double v : plain.speeds[s]) sq += v * v;
    sc.speedRms = plain.speeds[s].empty() ? 0.0 : std::sqrt(sq / static_cast<double>(plain.speeds[s].size()));
  }
  std::printf("%s: %zu frames, %zu real epochs (%s)\n", d.name, out.frames, out.realEpochs, rec.description.c_str());
  std::printf("  3D error, m: ours, frames alone | ours, file's GPS ionosphere until page 18 | RTKLIB broadcast"
              " ionosphere | the same, records as sent | RTKLIB no ionosphere | RTKLIB matched to frames alone |"
              " ratios of ours with the file's ionosphere to RTKLIB, RTKLIB as sent\n");
  std::printf("  %-12s %4s %5s %6s %6s %6s | %6s %6s %6s | %6s %6s %6s | %6s %6s %6s | %6s | %6s | %5s %5s | %6s\n",
              "setting", "n", "noion", "mean", "rms", "p95", "mean", "rms", "p95", "mean", "rms", "p95", "mean", "rms",
              "p95", "mean", "mean", "ratio", "sent", "v rms");
  for (std::size_t s = 0; s < 3; ++s) {
    const SettingScores& sc = out.s[s];
    const auto ratio = [](const Score& a, const Score& b) { return b.mean > 0.0 ? a.mean / b.mean : 0.0; };
    char noion[16] = "-";
    if (kPairings[s].setting != 0) std::snprintf(noion, sizeof noion, "%zu", sc.withoutIonosphere);
    std::printf("  %-12s %4zu %5s %6.3f %6.3f %6.3f | %6.3f %6.3f %6.3f | %6.3f %6.3f %6.3f | %6.3f %6.3f %6.3f |"
                " %6.3f | %6.3f | %5.2f %5.2f | %6.4f\n",
                kPairings[s].name, sc.frames.n, noion, sc.frames.mean, sc.frames.rms, sc.frames.p95, sc.seeded.mean,
                sc.seeded.rms, sc.seeded.p95, sc.theirs.mean, sc.theirs.rms, sc.theirs.p95, sc.theirsBroadcast.mean,
                sc.theirsBroadcast.rms, sc.theirsBroadcast.p95, sc.theirsNoIono.mean, sc.theirsMatched.mean,
                ratio(sc.seeded, sc.theirs), ratio(sc.seeded, sc.theirsBroadcast), sc.speedRms);
  }
  return out;
}

class RealData : public ::testing::TestWithParam<DataSet> {};

TEST_P(RealData, PositionsBesideRtklib) {
  const DataSet& d = GetParam();
  QEL_REQUIRE_DATA(sharedData(d.observations));
  const Outcome out = run(d);
  ASSERT_GT(out.realEpochs, 0u);
  if (!d.scored) return;
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(kPairings[s].name);
    const SettingScores& sc = out.s[s];
    // Most real epochs solve once the navigation data is in (ephemerides take up to 30 s).
    EXPECT_GT(sc.fixes, out.realEpochs * 7 / 10);
    EXPECT_EQ(sc.seededFixes, sc.fixes);
    ASSERT_GT(sc.frames.n, 0u) << "no epoch solved by all";
    EXPECT_LT(sc.frames.mean, d.expected.frames[s] * kRegressionMargin + 0.05);
    EXPECT_LT(sc.seeded.mean, d.expected.seeded[s] * kRegressionMargin + 0.05);
    EXPECT_LT(sc.speedRms, s == 0 ? kStaticSpeedRmsGps : kStaticSpeedRms);
  }
  // GPS: the frames alone beside RTKLIB with the same ionosphere model epoch by epoch, and with
  // the file's coefficients beside RTKLIB with the same ionosphere and ephemerides. (RTKLIB's
  // own choice from the whole file takes, after a cut-over, the set whose toe lies nearest:
  // on TLSE's window the one the satellites stopped sending at 12:00:18, while the receiver had
  // the new sets two hours before their toe; the table shows both.)
  const SettingScores& gps = out.s[0];
  EXPECT_LE(gps.frames.mean, kMatchedRatioTarget * gps.theirsMatched.mean);
  EXPECT_LE(gps.seeded.mean, kGpsRatioTarget * gps.theirsBroadcast.mean);
}

const DataSet kDataSets[] = {
    {"TLSE_1Hz_15min",
     "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
     {4627852.3986, 119640.3423, 4372994.4588},
     false,
     true,
     {{5.009, 2.682, 2.276}, {3.624, 2.682, 2.056}}},
    {"TLSE_1Hz_15min_L1",
     "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
     {4627852.3986, 119640.3423, 4372994.4588},
     true,
     true,
     {{5.009, 4.223, 4.096}, {3.624, 4.223, 1.268}}},
    {"ESBC_30s_1h",
     "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
     {3582104.9284, 532590.1229, 5232755.3090},
     false,
     true,
     {{2.992, 2.482, 2.240}, {2.612, 2.482, 1.947}}},
    {"mosaic_1Hz_2min",
     "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
     {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
     {-3817681.1213, 3562839.4311, 3650159.1593},
     false,
     true,
     {{9.659, 9.161, 8.952}, {4.362, 9.161, 2.683}}},
    {"mosaic_1Hz_2min_L1",
     "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
     {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
     {-3817681.1213, 3562839.4311, 3650159.1593},
     true,
     true,
     {{9.659, 15.604, 10.504}, {4.362, 15.604, 3.387}}},
    {"ESBC_300s_day",
     "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_300s.rnx",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
     {3582104.9284, 532590.1229, 5232755.3090},
     false,
     true,
     {{1.499, 4.059, 1.783}, {1.486, 4.059, 1.773}}},
    // The car in Berlin: every epoch handled, accuracy not scored (urban multipath).
    {"smartLoc_Berlin",
     "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs",
     {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"},
     {0, 0, 0},
     false,
     false,
     {{0, 0, 0}, {0, 0, 0}}},
};

// TLSE tracks GPS PRN 15 and GLONASS slot 15 (channel 0) throughout: GPS blocks written without
// the identification sub-block, as such receivers write them, and with it must give the same
// solutions, epoch for epoch.
TEST(RealDataKeys, GpsBlocksWithAndWithoutSubBlock10SolveAlike) {
  const DataSet& d = kDataSets[0];
  QEL_REQUIRE_DATA(sharedData(d.observations));
  const Solved without = solve(d, composeDataSet(d), nullptr);
  const Solved with = solve(d, composeDataSet(d, std::uint8_t{1}), nullptr);
  for (std::size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(kPairings[s].name);
    ASSERT_EQ(without.epochs[s].size(), with.epochs[s].size());
    ASSERT_GT(without.epochs[s].size(), 800u);
    for (const auto& [t, v] : without.epochs[s]) {
      const auto it = with.epochs[s].find(t);
      ASSERT_NE(it, with.epochs[s].end()) << t;
      for (int k = 0; k < 3; ++k) ASSERT_EQ(v.ecef[k], it->second.ecef[k]) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, RealData, ::testing::ValuesIn(kDataSets),
                         [](const ::testing::TestParamInfo<DataSet>& i) { return std::string(i.param.name); });

}  // namespace
