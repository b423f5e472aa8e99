// The RINEX reader on the real files of tests/data/rinex. Every expected value below was read
// by eye from the file named in its row (header lines and the first epoch or record).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <ostream>
#include <string>

#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/time.hpp"
#include "support/data.hpp"
#include "support/rinex_fixture.hpp"

namespace {

using namespace qelsim;

struct ObsRow {
  const char* file;
  double version;
  const char* marker;
  Vec3 approx;             // APPROX POSITION XYZ
  std::size_t gpsTypes, gloTypes;
  const char* gloL2;       // the GLONASS type at index 4 (the first L2 code)
  std::size_t channels;    // GLONASS SLOT / FRQ # entries
  int slot, channel;       // one of them
  std::size_t epochs;
  CalendarTime first;      // first epoch, whole seconds
  double firstFraction;
  std::size_t firstSatellites;
  char sys;
  int number;              // a satellite of the first epoch
  double c1c, d1c, s1c;    // its C1C, D1C, S1C
};

const ObsRow kObs[] = {
    // TLSE00FRA_R_20240011200_15M_01S_GR.rnx: "G10  23679950.453   124438938.4301 888.875 40.800"
    {"rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx", 3.04, "TLSE",
     {4627852.5264, 119640.5140, 4372994.8358}, 12, 12, "C2P", 9, 15, 0, 900,
     {2024, 1, 1, 12, 0, 0}, 0.0, 19, 'G', 10, 23679950.453, 888.875, 40.800},
    // ESBC00DNK_GR_20200625_0000_1h_30s.rnx: "R10 -7" in the slot list; "G02  25847357.745 (no L1C)
    // -3123.088 22.000"
    {"rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx", 3.04, "ESBC00DNK",
     {3582105.2910, 532589.7313, 5232754.8054}, 8, 8, "C2P", 23, 10, -7, 120,
     {2020, 6, 25, 0, 0, 0}, 0.0, 22, 'G', 2, 25847357.745, -3123.088, 22.000},
    // mosaic_base_GR_1Hz_2min.rnx: "R02 -4"; "G05  20437584.735 ... 39.609 47.031"
    {"rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx", 3.04, "SEPT",
     {-3817680.7270, 3562839.5216, 3650159.2407}, 8, 8, "C2C", 9, 2, -4, 120,
     {2024, 6, 24, 8, 20, 0}, 0.0, 21, 'G', 5, 20437584.735, 39.609, 47.031},
    // smartLoc_Berlin_Potsdamer_Platz_GR.obs: no position, "  0" slots, first epoch 41.7 s;
    // "R20  19784632.158   105797330.9781 2212.847 40.000"
    {"rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs", 3.04,
     "BERLIN_POTSDAMER_PLATZ", {0.0, 0.0, 0.0}, 4, 4, nullptr, 0, 0, 0, 1375,
     {2016, 6, 6, 11, 10, 41}, 0.7, 18, 'R', 20, 19784632.158, 2212.847, 40.000},
};

void PrintTo(const ObsRow& r, std::ostream* os) { *os << r.marker; }

class RinexObservationFiles : public ::testing::TestWithParam<ObsRow> {};

TEST_P(RinexObservationFiles, HeaderAndFirstEpoch) {
  const ObsRow& row = GetParam();
  const std::string path = qeltest::sharedData(row.file);
  QEL_REQUIRE_DATA(path);
  const RinexObservations obs = readRinexObservations(path);
  EXPECT_DOUBLE_EQ(obs.version, row.version);
  EXPECT_EQ(obs.markerName, row.marker);
  EXPECT_DOUBLE_EQ(obs.approximatePosition.x, row.approx.x);
  EXPECT_DOUBLE_EQ(obs.approximatePosition.y, row.approx.y);
  EXPECT_DOUBLE_EQ(obs.approximatePosition.z, row.approx.z);
  ASSERT_EQ(obs.types.at('G').size(), row.gpsTypes);
  ASSERT_EQ(obs.types.at('R').size(), row.gloTypes);
  EXPECT_EQ(obs.types.at('G')[0], "C1C");
  if (row.gloL2 != nullptr) {
    EXPECT_EQ(obs.types.at('R')[4], row.gloL2);
  }
  EXPECT_EQ(obs.glonassChannels.size(), row.channels);
  if (row.channels > 0) {
    EXPECT_EQ(obs.glonassChannels.at(row.slot), row.channel);
  }
  EXPECT_EQ(obs.timeSystem, "GPS");
  ASSERT_EQ(obs.epochs.size(), row.epochs);
  const RinexEpoch& ep = obs.epochs.front();
  EXPECT_EQ(ep.time.seconds, secondsSinceGpsEpochDate(row.first));
  EXPECT_NEAR(ep.time.fraction, row.firstFraction, 1e-9);
  ASSERT_TRUE(obs.firstObservation.has_value());
  EXPECT_EQ(obs.firstObservation->seconds, ep.time.seconds);
  EXPECT_EQ(ep.flag, 0);
  EXPECT_EQ(ep.satellites.size(), row.firstSatellites);
  const RinexSatelliteObservations* sat = nullptr;
  for (const auto& s : ep.satellites)
    if (s.system == row.sys && s.number == row.number) sat = &s;
  ASSERT_NE(sat, nullptr);
  const auto value = [&](const char* type) { return sat->values.at(static_cast<std::size_t>(obs.typeIndex(row.sys, type))); };
  EXPECT_DOUBLE_EQ(value("C1C").value(), row.c1c);
  EXPECT_DOUBLE_EQ(value("D1C").value(), row.d1c);
  EXPECT_DOUBLE_EQ(value("S1C").value(), row.s1c);
  if (row.number == 2 && row.sys == 'G') {
    EXPECT_FALSE(value("L1C").has_value());  // blank in ESBC
  }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, RinexObservationFiles, ::testing::ValuesIn(kObs));

TEST(RinexNavigationFiles, Rinex3HeaderAndRecords) {
  // ESBC00DNK_R_20201770000_01D_GR.rnx (RINEX 3.05): GPSA 4.6566e-09 ..., GPUT 9.3132257462E-10
  // 2.664535259E-15 589824 2111, LEAP SECONDS 18; first G01 record toc 2020-06-25 04:00:00,
  // af0 1.604342833161e-05, IODE 58, sqrtA 5.153707128525e+03, toe 3.6e5, week 2111, ttr 356106;
  // first R01 record 2020-06-24 23:15:00 UTC, -tau_n 6.355904042721e-05, X 1.090894238281e+04 km,
  // channel 1 (a five-line 3.05 record).
  const std::string path = qeltest::sharedData("rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx");
  QEL_REQUIRE_DATA(path);
  const RinexNavigation nav = readRinexNavigation(path);
  ASSERT_TRUE(nav.klobuchar.has_value());
  EXPECT_DOUBLE_EQ(nav.klobuchar->alpha[0], 4.6566e-09);
  EXPECT_DOUBLE_EQ(nav.klobuchar->beta[3], -5.2429e+05);
  ASSERT_TRUE(nav.gpsUtc.has_value());
  EXPECT_DOUBLE_EQ(nav.gpsUtc->a0, 9.3132257462e-10);
  EXPECT_DOUBLE_EQ(nav.gpsUtc->a1, 2.664535259e-15);
  EXPECT_EQ(nav.gpsUtc->tot, 589824u);
  EXPECT_EQ(nav.gpsUtc->wnt, 2111);
  ASSERT_TRUE(nav.leapSeconds.has_value());
  EXPECT_EQ(nav.leapSeconds->deltaTls, 18);
  EXPECT_FALSE(nav.leapSeconds->wnLsf.has_value());
  ASSERT_FALSE(nav.gps.empty());
  const RinexGpsRecord& g = nav.gps.front();
  EXPECT_EQ(g.eph.prn, 1);
  EXPECT_EQ(g.eph.week, 2111);
  EXPECT_EQ(g.eph.toe, 360000u);
  EXPECT_EQ(g.eph.toc, 360000u);  // Thursday 04:00
  EXPECT_DOUBLE_EQ(g.eph.af0, 1.604342833161e-05);
  EXPECT_EQ(g.eph.iode, 58);
  EXPECT_DOUBLE_EQ(g.eph.sqrtA, 5.153707128525e+03);
  ASSERT_TRUE(g.transmission.has_value());
  EXPECT_EQ(*g.transmission, 2111 * 604800LL + 356106);
  ASSERT_FALSE(nav.glonass.empty());
  const RinexGloRecord& r = nav.glonass.front();
  EXPECT_EQ(r.eph.slot, 1);
  EXPECT_EQ(r.eph.channel, 1);
  EXPECT_DOUBLE_EQ(r.eph.tauN, -6.355904042721e-05);
  EXPECT_DOUBLE_EQ(r.eph.x, 1.090894238281e+04 * 1e3);
  EXPECT_EQ(r.utc.seconds, secondsSinceGpsEpochDate({2020, 6, 24, 23, 15, 0}));
  EXPECT_EQ(r.eph.tb, 2u * 3600 + 15 * 60);  // 23:15 UTC = 02:15 Moscow time
}

TEST(RinexNavigationFiles, Rinex3IgsMergedHeader) {
  // BRDC00IGS_R_20240010000_01D_GR.rnx: "    18    18  1929     7 LEAP SECONDS",
  // "GLUT  -.3259629011D-08", "GPSA    .1770D-07"; it lists spare GLONASS slot R25 too.
  const std::string path = qeltest::sharedData("rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx");
  QEL_REQUIRE_DATA(path);
  const RinexNavigation nav = readRinexNavigation(path);
  ASSERT_TRUE(nav.leapSeconds.has_value());
  EXPECT_EQ(nav.leapSeconds->deltaTls, 18);
  EXPECT_EQ(nav.leapSeconds->deltaTlsf.value_or(0), 18);
  EXPECT_EQ(nav.leapSeconds->wnLsf.value_or(0), 1929);
  EXPECT_EQ(nav.leapSeconds->dn.value_or(0), 7);
  EXPECT_DOUBLE_EQ(nav.glonassUtc.value_or(0.0), -0.3259629011e-08);
  EXPECT_DOUBLE_EQ(nav.klobuchar->alpha[0], 0.1770e-07);
  bool spare = false;
  for (const RinexGloRecord& r : nav.glonass) spare = spare || r.eph.slot == 25;
  EXPECT_TRUE(spare);
}

TEST(RinexNavigationFiles, Rinex2GpsAndGlonass) {
  // brdc1580.16n: ION ALPHA 0.6519D-08, DELTA-UTC 0.279396772385D-08 0.799360577730D-14 233472
  // 1900, LEAP SECONDS 17; PRN 1 toc 2016-06-06 00:00:00, af0 0.227009877562D-04.
  // brdc1580.16g: CORR TO SYSTEM TIME 0.232830643654D-08; slot 1 at 00:15 UTC, clock
  // -0.142809003591D-03, X -0.655342626953D+04 km, channel 1; slot 2 channel -4.
  const std::string n = qeltest::sharedData("rinex/smartloc_berlin_2016158/brdc1580.16n");
  const std::string g = qeltest::sharedData("rinex/smartloc_berlin_2016158/brdc1580.16g");
  QEL_REQUIRE_DATA(n);
  QEL_REQUIRE_DATA(g);
  const RinexNavigation nav = readRinexNavigation(std::vector<std::string>{n, g});
  EXPECT_DOUBLE_EQ(nav.klobuchar->alpha[0], 0.6519e-08);
  ASSERT_TRUE(nav.gpsUtc.has_value());
  EXPECT_DOUBLE_EQ(nav.gpsUtc->a0, 0.279396772385e-08);
  EXPECT_DOUBLE_EQ(nav.gpsUtc->a1, 0.799360577730e-14);
  EXPECT_EQ(nav.gpsUtc->tot, 233472u);
  EXPECT_EQ(nav.gpsUtc->wnt, 1900);
  EXPECT_EQ(nav.leapSeconds->deltaTls, 17);
  EXPECT_DOUBLE_EQ(nav.glonassUtc.value_or(0.0), 0.232830643654e-08);
  ASSERT_FALSE(nav.gps.empty());
  EXPECT_EQ(nav.gps.front().eph.prn, 1);
  EXPECT_DOUBLE_EQ(nav.gps.front().eph.af0, 0.227009877562e-04);
  EXPECT_EQ(nav.gps.front().eph.toc, 86400u);  // Monday 00:00
  ASSERT_GE(nav.glonass.size(), 2u);
  EXPECT_EQ(nav.glonass[0].eph.slot, 1);
  EXPECT_EQ(nav.glonass[0].eph.channel, 1);
  EXPECT_DOUBLE_EQ(nav.glonass[0].eph.tauN, 0.142809003591e-03);
  EXPECT_DOUBLE_EQ(nav.glonass[0].eph.x, -0.655342626953e+04 * 1e3);
  EXPECT_EQ(nav.glonass[1].eph.channel, -4);
}

// The RINEX 4.00 version of each shared navigation file (written by the test fixtures, with
// records of other kinds among them: CNAV ahead of LNAV, Galileo ionosphere, EOP) reads as the
// RINEX 3 file: the same ephemerides, and the header's ionosphere and UTC parameters from the
// ION and STO records.
TEST(RinexNavigationFiles, Rinex4AsRinex3) {
  const char* const files[] = {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx",
                               "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx",
                               "rinex/mosaicx5_2024176/mosaic_base_GR.nav"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = qeltest::sharedData(file);
    QEL_REQUIRE_DATA(path);
    const qeltest::FixtureDir dir;
    qeltest::RinexNavText::read(path).writeRinex4(dir.path("nav4.rnx"));
    const RinexNavigation v3 = readRinexNavigation(path);
    RinexNavigation v4 = readRinexNavigation(dir.path("nav4.rnx"));
    EXPECT_FALSE(v4.klobuchar.has_value());
    EXPECT_FALSE(v4.gpsUtc.has_value());
    ASSERT_FALSE(v4.gps.empty());
    v4.takeRecordsNear(v4.gps.front().eph.toeTime());
    ASSERT_TRUE(v3.klobuchar && v4.klobuchar);
    EXPECT_EQ(v4.klobuchar->alpha, v3.klobuchar->alpha);
    EXPECT_EQ(v4.klobuchar->beta, v3.klobuchar->beta);
    ASSERT_TRUE(v3.gpsUtc && v4.gpsUtc);
    EXPECT_EQ(v4.gpsUtc->a0, v3.gpsUtc->a0);
    EXPECT_EQ(v4.gpsUtc->a1, v3.gpsUtc->a1);
    EXPECT_EQ(v4.gpsUtc->tot, v3.gpsUtc->tot);
    EXPECT_EQ(v4.gpsUtc->wnt, v3.gpsUtc->wnt);
    EXPECT_EQ(v4.glonassUtc, v3.glonassUtc);
    EXPECT_EQ(v4.glonassGps, v3.glonassGps);
    ASSERT_TRUE(v4.leapSeconds.has_value());
    EXPECT_EQ(v4.leapSeconds->deltaTls, v3.leapSeconds->deltaTls);
    ASSERT_EQ(v4.gps.size(), v3.gps.size());
    for (std::size_t i = 0; i < v3.gps.size(); ++i) {
      const GpsEphemeris &a = v4.gps[i].eph, &b = v3.gps[i].eph;
      EXPECT_TRUE(a.prn == b.prn && a.week == b.week && a.toe == b.toe && a.toc == b.toc && a.sqrtA == b.sqrtA &&
                  a.m0 == b.m0 && a.af0 == b.af0 && a.iodc == b.iodc && a.health == b.health && a.fitFlag == b.fitFlag)
          << "G" << b.prn << " record " << i;
      EXPECT_EQ(v4.gps[i].transmission, v3.gps[i].transmission);
    }
    ASSERT_EQ(v4.glonass.size(), v3.glonass.size());
    for (std::size_t i = 0; i < v3.glonass.size(); ++i) {
      const GloEphemeris &a = v4.glonass[i].eph, &b = v3.glonass[i].eph;
      EXPECT_TRUE(a.slot == b.slot && a.channel == b.channel && a.tbTime == b.tbTime && a.x == b.x && a.vz == b.vz &&
                  a.tauN == b.tauN && a.gammaN == b.gammaN && a.bn == b.bn && a.en == b.en)
          << "R" << b.slot << " record " << i;
      EXPECT_EQ(v4.glonass[i].frameTime, v3.glonass[i].frameTime);
    }
  }
}

// Lines of real RINEX 4 navigation files, so that the fixtures' RINEX 4 writer and the reader
// cannot share a misreading of the format:
// - kDlr: DLR/GSOC's merged broadcast file BRD400DLR (https://doi.org/10.57677/BRD400DLR) of
//   2024-02-17, RINEX 4.00: its header and four records as the rokubun pygnss tests quote them
//   (a BeiDou STO, an EOP, the ION and the EPH record of G01);
// - kKms3: the G26 STO record of KMS300DNK_R_20221591000_01H_MN.rnx (EPN station KMS3,
//   2022-06-08, RINEX 4.00; georust/rinex test data), as georust/rinex's round-trip test
//   writes it back;
// - kR12: the first R12 FDMA record of DLR's BRD400DLR of 2024-05-10 (RINEX 4), as a public
//   RINEX parser's tests quote it: five lines, the last with status flags 247, L1/L2 delay
//   difference, URAI 1 and health flags 3.
const char* const kDlr = R"(     4.00           NAVIGATION DATA     M                   RINEX VERSION / TYPE
BCEmerge            congo               20240218 004604 GMT PGM / RUN BY / DATE
Merged GPS/GLO/GAL/BDS/QZS/SBAS/IRNSS navigation file       COMMENT
based on CONGO and IGS tracking data                        COMMENT
DLR/GSOC: O. Montenbruck; P. Steigenberger                  COMMENT
https://doi.org/10.57677/BRD400DLR                          DOI
       94                                                   MERGED FILE
    18    18  1929     7                                    LEAP SECONDS
                                                            END OF HEADER
> STO C20 CNVX
    2024 02 16 23 20 00 BDGA
     5.184360000000e+05-1.853914000094e-08-1.465494392505e-14-7.792703114740e-20
> EOP G24 CNVX
    2024 02 18 17 04 00 3.496837615967e-02-1.758575439453e-03 0.000000000000e+00
                        2.492733001709e-01 1.537799835205e-03 0.000000000000e+00
    -8.632800000000e+04-2.960562705994e-03-3.077089786530e-04 0.000000000000e+00
> ION G01 LNAV
    2024 02 17 00 18 54 2.328306436539e-08 0.000000000000e+00-1.192092895508e-07
     1.192092895508e-07 1.351680000000e+05-8.192000000000e+04 6.553600000000e+04
    -4.587520000000e+05
> EPH G01 LNAV
G01 2024 02 17 00 00 00 1.698434352875e-04 1.591615728103e-12 0.000000000000e+00
     8.200000000000e+01-4.312500000000e+01 3.931592338030e-09 1.768412599632e+00
    -2.397224307060e-06 1.273380708881e-02 5.612149834633e-06 5.154006444931e+03
     5.184000000000e+05-3.110617399216e-07-2.364190393722e+00-1.881271600723e-07
     9.907039110916e-01 2.890625000000e+02 9.981819972125e-01-7.899257607215e-09
    -5.928818387655e-11 1.000000000000e+00 2.301000000000e+03 0.000000000000e+00
     4.000000000000e+00 6.300000000000e+01 5.122274160385e-09 8.200000000000e+01
     5.112180000000e+05 4.000000000000e+00
)";
const char* const kRinex4Header = R"(     4.00           NAVIGATION DATA     M                   RINEX VERSION / TYPE
    18                                                      LEAP SECONDS
                                                            END OF HEADER
)";
const char* const kKms3 = R"(> STO G26 LNAV
    2022 06 10 19 56 48 GPUT                                  UTC(USNO)
     2.952840000000E+05 9.313225746155E-10 2.664535259100E-15 0.000000000000E+00
)";
const char* const kR12 = R"(> EPH R12 FDMA
R12 2024 05 10 02 45 00 3.995746374130e-05 0.000000000000e+00 4.410000000000e+05
    -1.784736474609e+04 1.332044601440e+00-9.313225746155e-10 0.000000000000e+00
     1.114703759766e+04-1.464355468750e+00 0.000000000000e+00-1.000000000000e+00
    -1.440109765625e+04-2.778277397156e+00 3.725290298462e-09 0.000000000000e+00
     2.470000000000e+02 7.450580596924e-09 1.000000000000e+00 3.000000000000e+00
)";

TEST(RinexNavigationFiles, RealRinex4Records) {
  const qeltest::FixtureDir dir;
  std::ofstream(dir.path("dlr.rnx")) << kDlr;
  std::ofstream(dir.path("kms3.rnx")) << kRinex4Header << kKms3;
  std::ofstream(dir.path("r12.rnx")) << kRinex4Header << kR12;

  RinexNavigation dlr = readRinexNavigation(dir.path("dlr.rnx"));
  EXPECT_EQ(dlr.leapSeconds.value().deltaTls, 18);
  ASSERT_EQ(dlr.gps.size(), 1u);
  const RinexGpsRecord& g = dlr.gps.front();
  EXPECT_EQ(g.eph.prn, 1);
  EXPECT_EQ(g.eph.week, 2301);
  EXPECT_EQ(g.eph.toe, 518400u);
  EXPECT_EQ(g.eph.toc, 518400u);  // Saturday 00:00
  EXPECT_DOUBLE_EQ(g.eph.af0, 1.698434352875e-04);
  EXPECT_EQ(g.eph.iode, 82);
  EXPECT_DOUBLE_EQ(g.eph.m0, 1.768412599632e+00);
  EXPECT_DOUBLE_EQ(g.eph.sqrtA, 5.154006444931e+03);
  EXPECT_DOUBLE_EQ(g.eph.omega0, -2.364190393722e+00);
  EXPECT_DOUBLE_EQ(g.eph.tgd, 5.122274160385e-09);
  EXPECT_EQ(g.eph.iodc, 82);
  EXPECT_EQ(g.line, 22u);
  EXPECT_EQ(g.transmission.value(), 2301 * 604800LL + 511218);
  EXPECT_TRUE(dlr.glonass.empty());
  // The ION record: epoch and alpha0..2, then alpha3 beta0..2, then beta3.
  ASSERT_EQ(dlr.ionosphere.size(), 1u);
  EXPECT_EQ(dlr.ionosphere.front().epoch.seconds, secondsSinceGpsEpochDate({2024, 2, 17, 0, 18, 54}));
  EXPECT_EQ(dlr.ionosphere.front().line, 18u);
  const std::array<double, 4> alpha = {2.328306436539e-08, 0.0, -1.192092895508e-07, 1.192092895508e-07};
  const std::array<double, 4> beta = {1.351680000000e+05, -8.192000000000e+04, 6.553600000000e+04, -4.587520000000e+05};
  EXPECT_EQ(dlr.ionosphere.front().klobuchar.alpha, alpha);
  EXPECT_EQ(dlr.ionosphere.front().klobuchar.beta, beta);
  // The STO record: the code at column 24 of the epoch line, then t_tm, A0, A1, A2.
  ASSERT_EQ(dlr.timeOffsets.size(), 1u);
  const RinexTimeOffsetRecord& bdga = dlr.timeOffsets.front();
  EXPECT_EQ(bdga.code, "BDGA");
  EXPECT_EQ(bdga.epoch.seconds, secondsSinceGpsEpochDate({2024, 2, 16, 23, 20, 0}));
  EXPECT_DOUBLE_EQ(bdga.a0, -1.853914000094e-08);
  EXPECT_DOUBLE_EQ(bdga.a1, -1.465494392505e-14);
  EXPECT_DOUBLE_EQ(bdga.a2, -7.792703114740e-20);
  dlr.takeRecordsNear(g.eph.toeTime());
  ASSERT_TRUE(dlr.klobuchar.has_value());
  EXPECT_EQ(dlr.klobuchar->alpha, alpha);
  EXPECT_FALSE(dlr.gpsUtc.has_value());  // BeiDou's offset is no GPS-UTC

  // GPS-UTC from GPUT: tot and its week from the record's epoch, Friday 2022-06-10 19:56:48 =
  // week 2213, 503808 s (123 x 4096).
  RinexNavigation kms3 = readRinexNavigation(dir.path("kms3.rnx"));
  kms3.takeRecordsNear(secondsSinceGpsEpochDate({2022, 6, 8, 10, 0, 0}));
  ASSERT_TRUE(kms3.gpsUtc.has_value());
  EXPECT_DOUBLE_EQ(kms3.gpsUtc->a0, 9.313225746155e-10);
  EXPECT_DOUBLE_EQ(kms3.gpsUtc->a1, 2.664535259100e-15);
  EXPECT_EQ(kms3.gpsUtc->tot, 503808u);
  EXPECT_EQ(kms3.gpsUtc->wnt, 2213);

  const RinexNavigation r12 = readRinexNavigation(dir.path("r12.rnx"));
  ASSERT_EQ(r12.glonass.size(), 1u);
  const GloEphemeris& e = r12.glonass.front().eph;
  EXPECT_EQ(e.slot, 12);
  EXPECT_EQ(e.channel, -1);
  EXPECT_DOUBLE_EQ(e.tauN, -3.995746374130e-05);
  EXPECT_DOUBLE_EQ(e.x, -1.784736474609e+04 * 1e3);
  EXPECT_DOUBLE_EQ(e.vy, -1.464355468750e+00 * 1e3);
  EXPECT_DOUBLE_EQ(e.az, 3.725290298462e-09 * 1e3);
  EXPECT_EQ(e.bn, 0);
  EXPECT_EQ(e.tb, 5u * 3600 + 45 * 60);  // 02:45 UTC = 05:45 Moscow time
  EXPECT_DOUBLE_EQ(r12.glonass.front().frameTime, 441000.0);
}

// Malformed input: the error names the file and the line, whatever is wrong.
struct BadRow {
  const char* what;
  const char* text;
  int line;
};
const BadRow kBad[] = {
    {"number", "     3.04           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n"
               "G    1 C1C                                                  SYS / # / OBS TYPES \n"
               "                                                            END OF HEADER       \n"
               "> 2024 01 01 12 00 00.0000000  0  1\n"
               "G10  2367x950.453\n", 5},
    {"truncated epoch", "     3.04           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n"
                        "G    1 C1C                                                  SYS / # / OBS TYPES \n"
                        "                                                            END OF HEADER       \n"
                        "> 2024 01 01 12 00 00.0000000  0  2\n"
                        "G10  23679950.453\n", 5},
    {"bad date", "     3.04           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n"
                 "G    1 C1C                                                  SYS / # / OBS TYPES \n"
                 "                                                            END OF HEADER       \n"
                 "> 2024 13 01 12 00 00.0000000  0  1\n", 4},
    {"no header end", "     3.04           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n", 1},
    {"version", "     5.00           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE\n", 1},
};

TEST(RinexReader, MalformedLinesNameFileAndLine) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (const BadRow& row : kBad) {
    SCOPED_TRACE(row.what);
    const std::string path = (dir / ("qelsim_bad_" + std::to_string(&row - kBad) + ".rnx")).string();
    std::ofstream(path) << row.text;
    try {
      (void)readRinexObservations(path);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path + ":" + std::to_string(row.line) + ":"), std::string::npos) << e.what();
    }
    std::filesystem::remove(path);
  }
  EXPECT_THROW(readRinexObservations((dir / "qelsim_no_such_file.rnx").string()), std::runtime_error);
}

// A receiver's channel number "X1" among the types, as some receivers list it: with the
// composer's filter its column is read past with one note for the file (naming the line of the
// first type list that has it), and every other value is the one of the file without it.
TEST(RinexReader, UnusedTypeReadPastWithOneNote) {
  const std::string src = qeltest::sharedData("rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx");
  QEL_REQUIRE_DATA(src);
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText text = qeltest::RinexObsText::read(src).keepEpochs(0, 3);
  text.write(dir.path("plain.rnx"));
  const auto channel = [](int number) { return std::to_string(number % 12 + 1) + ".000"; };
  text.insertType('G', 1, "X1", channel).insertType('R', 1, "X1", channel);
  text.write(dir.path("x1.rnx"));

  const RinexObservations plain = readRinexObservations(dir.path("plain.rnx"), rinexTypeUsed);
  EXPECT_TRUE(plain.messages.empty());
  // Without a filter the column is read as any other.
  const RinexObservations all = readRinexObservations(dir.path("x1.rnx"));
  EXPECT_TRUE(all.messages.empty());
  ASSERT_EQ(all.types.at('G').at(1), "X1");
  const RinexSatelliteObservations& first = all.epochs.front().satellites.front();
  EXPECT_DOUBLE_EQ(first.values.at(1).value(), first.number % 12 + 1);

  const RinexObservations used = readRinexObservations(dir.path("x1.rnx"), rinexTypeUsed);
  ASSERT_EQ(used.messages.size(), 1u);
  const RinexMessage& m = used.messages.front();
  EXPECT_EQ(m.kind, RinexMessage::Kind::note);
  // The GPS type list is line 13 of the TLSE header.
  EXPECT_EQ(m.text.rfind(dir.path("x1.rnx") + ":13: observation type X1 (GPS, GLONASS)", 0), 0u) << m.text;
  ASSERT_EQ(used.epochs.size(), plain.epochs.size());
  std::size_t compared = 0;
  for (std::size_t k = 0; k < used.epochs.size(); ++k) {
    ASSERT_EQ(used.epochs[k].satellites.size(), plain.epochs[k].satellites.size());
    for (std::size_t j = 0; j < used.epochs[k].satellites.size(); ++j) {
      const RinexSatelliteObservations& a = used.epochs[k].satellites[j];
      const RinexSatelliteObservations& b = plain.epochs[k].satellites[j];
      EXPECT_FALSE(a.values.at(static_cast<std::size_t>(used.typeIndex(a.system, "X1"))).has_value());
      for (const std::string& type : plain.types.at(b.system)) {
        EXPECT_EQ(a.values.at(static_cast<std::size_t>(used.typeIndex(a.system, type))),
                  b.values.at(static_cast<std::size_t>(plain.typeIndex(b.system, type))))
            << a.system << a.number << " " << type;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 500u);
}

TEST(RinexReader, UraIndexBounds) {
  // IS-GPS-200 20.3.3.3.1.3: N = 0 up to 2.4 m, 1 up to 3.4 m, ..., 14 up to 6144 m, 15 beyond.
  EXPECT_EQ(uraIndexFromMetres(2.0), 0);
  EXPECT_EQ(uraIndexFromMetres(2.4), 0);
  EXPECT_EQ(uraIndexFromMetres(2.8), 1);
  EXPECT_EQ(uraIndexFromMetres(4.85), 2);
  EXPECT_EQ(uraIndexFromMetres(6144.0), 14);
  EXPECT_EQ(uraIndexFromMetres(6145.0), 15);
}

}  // namespace
