// GPS ionosphere coefficients the host knows before the recording delivers its own (qel solve
// --iono, qeltool::IonosphereSeed): subframe 4 page 18 comes from every satellite at the same
// time once per 12.5 minutes, so without them a recording's first minutes go uncorrected.
//
// The seed is handed to the coordinate service only while no GPS entry of the list has an
// actual ionosphere table, and never written into the library's tables. On TLSE (page 18
// eleven minutes into the recording) the seeded GPS solutions of the first minutes come close
// to those after page 18, and from page 18 on the two runs agree.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "ionosphere_seed.hpp"
#include "pipeline.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "support/data.hpp"

namespace {

using e2e::runQel;
using e2e::ScratchDir;
using qeltest::sharedData;

constexpr double kAlpha[4] = {1.1e-8, 1.5e-8, -6.0e-8, -1.2e-7};
constexpr double kBeta[4] = {9.0e4, 1.0e5, -6.5e4, -5.2e5};

// A satellite list of n GPS entries whose ionosphere tables have the given actual flags.
struct List {
  std::vector<tblHdr_t> hdr;
  std::vector<tblIonGps_t> ion;
  std::vector<tblSatGps_t> gps;
  tblMeteo_t meteo{};
  lsttblSat_t lst{};
  explicit List(const std::vector<unsigned char>& actual) : hdr(actual.size()), ion(actual.size()), gps(actual.size()) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
      hdr[i].num = static_cast<unsigned char>(i + 1);
      ion[i].actual = actual[i];
      gps[i] = tblSatGps_t{&hdr[i], nullptr, nullptr, nullptr, nullptr, nullptr, &ion[i]};
    }
    lst.gps = gps.data();
    lst.numGps = static_cast<unsigned>(gps.size());
    lst.meteo = &meteo;
  }
};

TEST(IonosphereSeed, LendsItsTableOnlyWhileNoEntryHasOne) {
  struct Row {
    const char* name;
    std::vector<unsigned char> actual;
    bool seeded;
  };
  const Row rows[] = {
      {"no GPS entry", {}, false},
      {"none actual", {0, 0, 0}, true},
      {"flag 2 is not actual", {2}, true},
      {"the last has one", {0, 0, 1}, false},
      {"the first has one", {1, 0}, false},
  };
  qeltool::IonosphereSeed seed(kAlpha, kBeta);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    List l(r.actual);
    const lsttblSat_t* out = seed.apply(&l.lst);
    EXPECT_EQ(seed.used(), r.seeded);
    if (!r.seeded) {
      EXPECT_EQ(out, &l.lst);
      continue;
    }
    ASSERT_NE(out, &l.lst);
    ASSERT_EQ(out->numGps, l.lst.numGps);
    EXPECT_EQ(out->meteo, l.lst.meteo);
    EXPECT_EQ(out->glo, l.lst.glo);
    EXPECT_EQ(out->gps[0].ionGps->actual, 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out->gps[0].ionGps->alpha[k], kAlpha[k]);
      EXPECT_EQ(out->gps[0].ionGps->beta[k], kBeta[k]);
    }
    EXPECT_EQ(out->gps[0].hdr, l.gps[0].hdr);
    for (unsigned i = 1; i < out->numGps; ++i) EXPECT_EQ(out->gps[i].ionGps, l.gps[i].ionGps);
    // The host's list and the tables it points to are left as they were.
    EXPECT_EQ(l.lst.gps, l.gps.data());
    for (std::size_t i = 0; i < l.ion.size(); ++i) {
      EXPECT_EQ(l.gps[i].ionGps, &l.ion[i]);
      EXPECT_EQ(l.ion[i].actual, r.actual[i]);
    }
  }
  EXPECT_EQ(seed.apply(nullptr), nullptr);
}

// TLSE's GPS solutions with and without the navigation file's coefficients.
TEST(IonosphereSeed, TlseFirstMinutesCorrectedAndLaterEpochsUnchanged) {
  const std::string obs = sharedData("rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx");
  const std::string nav = sharedData("rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx");
  QEL_REQUIRE_DATA(obs);
  const double ref[3] = {4627852.3986, 119640.3423, 4372994.4588};
  qelsim::RinexComposeOptions o;
  o.observationFile = obs;
  o.navigationFiles = {nav};
  o.elevationMask = 15.0;
  o.position = qelsim::Vec3{ref[0], ref[1], ref[2]};
  const qelsim::ComposedRecording rec = qelsim::composeFromRinex(o);
  const std::optional<qelsim::KlobucharParameters> k = qelsim::readRinexNavigation(nav).klobuchar;
  ASSERT_TRUE(k.has_value());
  double alpha[4], beta[4];
  for (int i = 0; i < 4; ++i) alpha[i] = k->alpha[i], beta[i] = k->beta[i];

  const int settings[1] = {qeltool::kSysGps};
  qeltool::Pipeline plain(settings, rec.leapSeconds, false), seeded(settings, rec.leapSeconds, false);
  seeded.seedIonosphere(alpha, beta);
  qeltool::FrameReader reader(rec.recording.bytes());
  double before[2] = {}, after[2] = {};  // sums of 3D errors: plain, seeded
  std::size_t nBefore = 0, nAfter = 0, nSeeded = 0;
  double largestChangeAfter = 0.0;
  while (auto f = reader.next()) {
    const bool a = plain.process(f->bytes), b = seeded.process(f->bytes);
    ASSERT_EQ(a, b);
    if (!a) continue;
    const qeltool::SolutionEpoch& p = plain.epoch(0);
    const qeltool::SolutionEpoch& s = seeded.epoch(0);
    ASSERT_EQ(p.fix, s.fix);
    if (!p.fix) continue;
    const double ep = std::hypot(p.ecef[0] - ref[0], p.ecef[1] - ref[1], p.ecef[2] - ref[2]);
    const double es = std::hypot(s.ecef[0] - ref[0], s.ecef[1] - ref[1], s.ecef[2] - ref[2]);
    EXPECT_EQ(s.gpsWithoutIonosphere, 0);
    if (p.gpsWithoutIonosphere > 0) {
      // Before the recording's own page 18: the seed corrects every GPS range.
      EXPECT_TRUE(s.ionosphereSeeded);
      int gpsListed = 0;
      for (const qeltool::TrackedSatellite& t : p.satellites) gpsListed += t.system == qeltool::kSysGps ? 1 : 0;
      EXPECT_EQ(p.gpsWithoutIonosphere, gpsListed);
      before[0] += ep, before[1] += es, ++nBefore;
      nSeeded += s.ionosphereSeeded ? 1 : 0;
    } else {
      EXPECT_FALSE(s.ionosphereSeeded);
      after[0] += ep, after[1] += es, ++nAfter;
      largestChangeAfter = std::max(largestChangeAfter, std::hypot(p.ecef[0] - s.ecef[0], p.ecef[1] - s.ecef[1],
                                                                   p.ecef[2] - s.ecef[2]));
    }
  }
  ASSERT_GT(nBefore, 500u);  // page 18 at 12:11:06
  ASSERT_GT(nAfter, 200u);
  EXPECT_EQ(nSeeded, nBefore);
  const double plainBefore = before[0] / static_cast<double>(nBefore);
  const double seededBefore = before[1] / static_cast<double>(nBefore);
  const double seededAfter = after[1] / static_cast<double>(nAfter);
  std::printf("TLSE GPS mean 3D error, m: first minutes %.2f without, %.2f with the coefficients; after page 18 %.2f\n",
              plainBefore, seededBefore, seededAfter);
  EXPECT_GT(plainBefore, 5.0);
  EXPECT_LT(seededBefore, 4.5);
  EXPECT_LT(std::fabs(seededBefore - seededAfter), 1.0);
  // From page 18 on, the frames' own coefficients (the same values) correct both runs; the
  // runs differ only through the reference point the corrections start from.
  EXPECT_LT(largestChangeAfter, 0.01);
}

TEST(IonosphereSeed, SolveRefusesAFileWithoutCoefficientsAndAnEmptyName) {
  ScratchDir dir;
  dir.write("rec.x0c", std::string());
  dir.write("bare.rnx",
            "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
            "                                                            END OF HEADER\n");
  struct Row {
    const char* file;
    const char* message;
  };
  const Row rows[] = {
      {"bare.rnx", "qel: solve: --iono: bare.rnx: no GPS ionosphere coefficients"},
      {"missing.rnx", "qel: solve: --iono: missing.rnx:"},
      {"rec.x0c", "qel: solve: --iono: rec.x0c"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const e2e::Result res = runQel(dir, {"solve", "--iono", r.file, "rec.x0c"});
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
  }
  // An empty name is a bad argument, not a file to open.
  const e2e::Result empty = runQel(dir, {"solve", "--iono", "", "rec.x0c"});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_NE(empty.err.find("--iono: no navigation file named"), std::string::npos) << empty.err;
}

}  // namespace
