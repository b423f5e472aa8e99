// The synthetic scenario: orbits, clocks, delays, observations and frames.
//
// Truth values: closed forms of circular and two-body orbits (an orbit rotated by explicit
// rotation matrices, kepler.hpp's perifocal construction), the ICD scale factors, the
// Jacobi integral of motion in a rotating J2 field, hand-computed calendar numbers (GPS week
// 2266 began on Sunday 2023-06-11; 2023-06-14 is day 1261 of the four-year interval N4 = 7
// that began on 2020-01-01), the first-order Sagnac term of a range, and the night-time
// Klobuchar floor of 5 ns. Cross-checks against RTKLIB are in test_scenario_rtklib.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "qelsim/atmosphere.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/kepler.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"
#include "wire_reader.hpp"

namespace {

using qelsim::Epoch;
using qelsim::GloEphemeris;
using qelsim::GpsEphemeris;
using qelsim::Instant;
using qelsim::SatelliteObservation;
using qelsim::Scenario;
using qelsim::ScenarioConfig;
using qelsim::StateVector;
using qelsim::System;
using qelsim::Vec3;

constexpr double kC = 299792458.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kWeek2266 = 2266 * kWeek;  // 2023-06-11 00:00 GPS

double dist(const Vec3& a, const Vec3& b) { return qelsim::norm(a - b); }

// Rotations of a vector (not of the frame) about x and z.
Vec3 turnX(const Vec3& v, double a) {
  return {v.x, std::cos(a) * v.y - std::sin(a) * v.z, std::sin(a) * v.y + std::cos(a) * v.z};
}
Vec3 turnZ(const Vec3& v, double a) {
  return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
}
// A point at radius r and argument of latitude u on a plane of inclination i whose ascending
// node lies at longitude node.
Vec3 onPlane(double r, double u, double i, double node) {
  return turnZ(turnX({r * std::cos(u), r * std::sin(u), 0.0}, i), node);
}

bool isMultiple(double value, double step) {
  const double q = value / step;
  return q == std::round(q);
}

ScenarioConfig noiseFree() {
  ScenarioConfig c;
  c.pseudorangeSigma = 0.0;
  c.phaseSigma = 0.0;
  c.dopplerSigma = 0.0;
  return c;
}

const Scenario& defaultScenario() {
  static const Scenario s{ScenarioConfig{}};
  return s;
}
const Scenario& noiseFreeScenario() {
  static const Scenario s{noiseFree()};
  return s;
}

// Satellites of an epoch by identity.
std::map<qelsim::SatelliteId, SatelliteObservation> byId(const Epoch& e) {
  std::map<qelsim::SatelliteId, SatelliteObservation> m;
  for (const auto& s : e.satellites) m[s.id] = s;
  return m;
}

std::string name(const qelsim::SatelliteId& id) {
  // Appended rather than concatenated: g++ 12 raises a false -Wrestrict on "G" + string.
  std::string s(1, id.system == System::Gps ? 'G' : 'R');
  s += std::to_string(id.number);
  return s;
}

// ---------------------------------------------------------------------------------------------
// GPS: the IS-GPS-200 user algorithm against closed forms

GpsEphemeris circular(double a, double i0, double omega0, double u0, std::uint32_t toe) {
  GpsEphemeris e;
  e.prn = 1;
  e.week = 2266;
  e.toe = e.toc = toe;
  e.sqrtA = std::sqrt(a);
  e.i0 = i0;
  e.omega0 = omega0;
  e.m0 = u0;
  return e;
}

TEST(GpsOrbit, CircularOrbitsMatchTheRotatedCircle) {
  constexpr double kA = 26559700.0;
  constexpr double kW = qelsim::kGpsEarthRotation;
  const double n = std::sqrt(qelsim::kGpsMu / (kA * kA * kA));
  struct Row {
    double i0, omega0, u0;
    std::uint32_t toe;
    double tk, omegaDot, idot, dn;
  };
  const Row rows[] = {
      {0.0, 0.0, 0.0, 0, 0.0, 0.0, 0.0, 0.0},                      // on the x axis
      {90 * kDeg, 0.0, 90 * kDeg, 0, 0.0, 0.0, 0.0, 0.0},          // over the pole
      {55 * kDeg, 0.0, 90 * kDeg, 0, 0.0, 0.0, 0.0, 0.0},          // (0, A cos i, A sin i)
      {55 * kDeg, 1.0, 0.3, 345600, 0.0, 0.0, 0.0, 0.0},           // Earth turned since the week start
      {55 * kDeg, -2.0, 2.5, 345600, 1800.0, 0.0, 0.0, 0.0},       // half an hour later
      {54 * kDeg, 2.9, -1.0, 7200, -7200.0, -8e-9, 3e-10, 4e-9},   // rates, backwards
      {56 * kDeg, -0.4, 3.0, 597600, 7000.0, -8.5e-9, -2e-10, 5e-9},
  };
  for (const Row& r : rows) {
    GpsEphemeris e = circular(kA, r.i0, r.omega0, r.u0, r.toe);
    e.omegaDot = r.omegaDot;
    e.idot = r.idot;
    e.dn = r.dn;
    const Vec3 p = qelsim::gpsSatellitePosition(e, {e.toeTime(), r.tk});
    const double node = r.omega0 - kW * r.toe + (r.omegaDot - kW) * r.tk;
    const Vec3 want = onPlane(kA, r.u0 + (n + r.dn) * r.tk, r.i0 + r.idot * r.tk, node);
    EXPECT_LT(dist(p, want), 1e-6) << r.toe << " " << r.tk;
  }
  // The first three rows by hand.
  EXPECT_LT(dist(qelsim::gpsSatellitePosition(circular(kA, 0, 0, 0, 0), {kWeek2266, 0}), {kA, 0, 0}), 1e-6);
  EXPECT_LT(dist(qelsim::gpsSatellitePosition(circular(kA, kPi / 2, 0, kPi / 2, 0), {kWeek2266, 0}),
                 {0, 0, kA}),
            1e-6);
  EXPECT_LT(dist(qelsim::gpsSatellitePosition(circular(kA, 55 * kDeg, 0, kPi / 2, 0), {kWeek2266, 0}),
                 {0, kA * std::cos(55 * kDeg), kA * std::sin(55 * kDeg)}),
            1e-6);
}

TEST(GpsOrbit, EccentricOrbitsMatchTheTwoBodyPropagation) {
  struct Row {
    double e, perigee, m0, tk;
  };
  const Row rows[] = {{0.01, 0.5, 0.2, 0.0},    {0.01, 0.5, 0.2, 5400.0}, {0.018, -2.0, 3.0, -7000.0},
                      {0.002, 3.0, -1.5, 100.0}, {0.3, 1.0, 0.1, 3600.0}};
  for (const Row& r : rows) {
    GpsEphemeris e = circular(26559700.0, 55 * kDeg, 1.2, r.m0, 259200);
    e.e = r.e;
    e.omega = r.perigee;
    const Vec3 p = qelsim::gpsSatellitePosition(e, {e.toeTime(), r.tk});
    // Inertial frame = the Earth-fixed frame of the week start; the Earth has since turned by
    // OmegaE (toe + tk).
    qelsim::KeplerElements k{e.sqrtA * e.sqrtA, r.e, e.i0, e.omega0, r.perigee, r.m0};
    k = qelsim::advanceKepler(k, qelsim::kGpsMu, r.tk);
    const Vec3 want = qelsim::rotateFrameZ(qelsim::keplerState(k, qelsim::kGpsMu).position,
                                           qelsim::kGpsEarthRotation * (259200.0 + r.tk));
    EXPECT_LT(dist(p, want), 1e-5) << r.e << " " << r.tk;
  }
}

TEST(GpsOrbit, EachHarmonicTermMovesItsOwnCoordinate) {
  constexpr double kA = 26559700.0;
  struct Row {
    double cuc, cus, crc, crs, cic, cis;
    double u0;
  };
  const Row rows[] = {
      {5e-6, 0, 0, 0, 0, 0, 0.0},   {0, 8e-6, 0, 0, 0, 0, kPi / 4},  {0, 0, 250.0, 0, 0, 0, 0.0},
      {0, 0, 0, -120.0, 0, 0, kPi / 4}, {0, 0, 0, 0, 1e-7, 0, 0.3}, {0, 0, 0, 0, 0, -1.5e-7, 1.0},
  };
  for (const Row& r : rows) {
    GpsEphemeris e = circular(kA, 55 * kDeg, 0.0, r.u0, 0);
    e.cuc = r.cuc;
    e.cus = r.cus;
    e.crc = r.crc;
    e.crs = r.crs;
    e.cic = r.cic;
    e.cis = r.cis;
    const double s2 = std::sin(2 * r.u0), c2 = std::cos(2 * r.u0);
    const Vec3 want = onPlane(kA + r.crs * s2 + r.crc * c2, r.u0 + r.cus * s2 + r.cuc * c2,
                              55 * kDeg + r.cis * s2 + r.cic * c2, 0.0);
    EXPECT_LT(dist(qelsim::gpsSatellitePosition(e, {e.toeTime(), 0.0}), want), 1e-6) << r.u0;
  }
}

TEST(GpsClock, PolynomialAndRelativisticTerm) {
  constexpr double kSqrtA = 5153.7;
  struct Row {
    double e, m0;  // m0 chosen so that E = +-90 degrees at toe
    double af0, af1, af2;
    double tc;     // t - toc (toc before toe)
    double relativistic;  // F e sqrtA sin E
  };
  const double f = qelsim::kGpsRelativityF;
  const Row rows[] = {
      {0.0, 0.0, 1e-4, 0.0, 0.0, 0.0, 0.0},
      {0.0, 0.0, -2e-4, 3e-12, 1e-18, 7200.0, 0.0},
      {0.01, kPi / 2 - 0.01, 0.0, 0.0, 0.0, 0.0, f * 0.01 * kSqrtA},
      {0.01, -kPi / 2 + 0.01, 5e-5, -1e-11, 0.0, 3600.0, -f * 0.01 * kSqrtA},
  };
  for (const Row& r : rows) {
    GpsEphemeris e = circular(kSqrtA * kSqrtA, 55 * kDeg, 0.0, r.m0, 7200);
    e.e = r.e;
    e.toc = static_cast<std::uint32_t>(7200 - r.tc);
    e.af0 = r.af0;
    e.af1 = r.af1;
    e.af2 = r.af2;
    const double want = r.af0 + r.af1 * r.tc + r.af2 * r.tc * r.tc + r.relativistic;
    EXPECT_NEAR(qelsim::gpsSatelliteClock(e, {e.toeTime(), 0.0}), want, 1e-16) << r.e << " " << r.tc;
  }
  // The relativistic term of an e = 0.01 orbit peaks at about 23 ns.
  EXPECT_NEAR(f * 0.01 * kSqrtA, -22.9e-9, 0.1e-9);
}

// ---------------------------------------------------------------------------------------------
// GPS: the constellation and its broadcast sets

TEST(GpsConstellation, ThirtyOneSatellitesInSixPlanesAt55Degrees) {
  const qelsim::GpsConstellation c(kWeek2266);
  ASSERT_EQ(c.orbits().size(), 31u);
  std::set<double> nodes;
  for (std::size_t i = 0; i < c.orbits().size(); ++i) {
    const auto& o = c.orbits()[i];
    EXPECT_EQ(o.prn, static_cast<int>(i) + 1);
    EXPECT_NEAR(o.sqrtA * o.sqrtA, 26559.7e3, 0.31e3) << o.prn;
    EXPECT_GE(o.e, 0.002) << o.prn;
    EXPECT_LE(o.e, 0.018) << o.prn;
    EXPECT_NEAR(o.inclination / kDeg, 55.0, 1.0) << o.prn;
    EXPECT_GT(o.omegaDot, -9e-9) << o.prn;  // the J2 regression of the node at 55 degrees
    EXPECT_LT(o.omegaDot, -7e-9) << o.prn;
    nodes.insert(std::round(o.node / kDeg));
  }
  EXPECT_EQ(nodes.size(), 6u);
}

TEST(GpsConstellation, BroadcastValuesAreExactFieldMultiples) {
  const double sc = qelsim::kGpsPi;  // semicircle fields carry radians / pi
  struct Field {
    const char* name;
    std::function<double(const GpsEphemeris&)> get;
    double step;
  };
  const Field fields[] = {
      {"sqrtA", [](const GpsEphemeris& e) { return e.sqrtA; }, 0x1.0p-19},
      {"e", [](const GpsEphemeris& e) { return e.e; }, 0x1.0p-33},
      {"i0", [&](const GpsEphemeris& e) { return e.i0 / sc; }, 0x1.0p-31},
      {"omega0", [&](const GpsEphemeris& e) { return e.omega0 / sc; }, 0x1.0p-31},
      {"omega", [&](const GpsEphemeris& e) { return e.omega / sc; }, 0x1.0p-31},
      {"m0", [&](const GpsEphemeris& e) { return e.m0 / sc; }, 0x1.0p-31},
      {"dn", [&](const GpsEphemeris& e) { return e.dn / sc; }, 0x1.0p-43},
      {"omegaDot", [&](const GpsEphemeris& e) { return e.omegaDot / sc; }, 0x1.0p-43},
      {"idot", [&](const GpsEphemeris& e) { return e.idot / sc; }, 0x1.0p-43},
      {"cuc", [](const GpsEphemeris& e) { return e.cuc; }, 0x1.0p-29},
      {"cis", [](const GpsEphemeris& e) { return e.cis; }, 0x1.0p-29},
      {"crc", [](const GpsEphemeris& e) { return e.crc; }, 0x1.0p-5},
      {"crs", [](const GpsEphemeris& e) { return e.crs; }, 0x1.0p-5},
      {"af0", [](const GpsEphemeris& e) { return e.af0; }, 0x1.0p-31},
      {"af1", [](const GpsEphemeris& e) { return e.af1; }, 0x1.0p-43},
      {"tgd", [](const GpsEphemeris& e) { return e.tgd; }, 0x1.0p-31},
  };
  ASSERT_FALSE(defaultScenario().gps().empty());
  for (const GpsEphemeris& e : defaultScenario().gps()) {
    for (const Field& f : fields) {
      // A semicircle value times pi divided by pi may be off by an ulp: compare rounded.
      const double q = f.get(e) / f.step;
      EXPECT_NEAR(q, std::round(q), 1e-6) << f.name << " PRN " << e.prn;
    }
    EXPECT_EQ(e.toe % 16, 0u);
    EXPECT_EQ(e.iodc & 0xFF, e.iode);
  }
}

TEST(GpsConstellation, ConsecutiveSetsAgreeAtTheirSwitch) {
  const qelsim::GpsConstellation c(kWeek2266);
  struct Row {
    std::int64_t toe;  // the earlier set's toe: the instant the next set takes over
    const char* what;
  };
  const Row rows[] = {{kWeek2266 + 302400, "mid-week"}, {kWeek2266 + kWeek - 7200, "into the next week"}};
  for (const Row& r : rows) {
    for (const auto& o : c.orbits()) {
      const GpsEphemeris a = c.ephemeris(o.prn, r.toe);
      const GpsEphemeris b = c.ephemeris(o.prn, r.toe + 7200);
      EXPECT_NE(a.iode, b.iode) << r.what;
      const Instant t{r.toe, 0.0};
      EXPECT_LT(dist(qelsim::gpsSatellitePosition(a, t), qelsim::gpsSatellitePosition(b, t)), 0.2)
          << r.what << " PRN " << o.prn;
      EXPECT_LT(std::fabs(qelsim::gpsSatelliteClock(a, t) - qelsim::gpsSatelliteClock(b, t)) * kC, 0.3)
          << r.what << " PRN " << o.prn;
    }
  }
  const GpsEphemeris next = c.ephemeris(1, kWeek2266 + kWeek);
  EXPECT_EQ(next.week, 2267);
  EXPECT_EQ(next.toe, 0u);
}

TEST(GpsConstellation, AlmanacFollowsTheEphemerisOrbit) {
  const Scenario& s = defaultScenario();
  ASSERT_EQ(s.gpsAlmanac().size(), 31u);
  for (const qelsim::GpsAlmanac& a : s.gpsAlmanac()) {
    EXPECT_EQ(a.toa % 4096, 0u);
    for (double dt : {0.0, -3 * 3600.0, 3 * 3600.0}) {
      const Instant t{a.toaTime(), dt};
      const GpsEphemeris& e = s.gpsEphemerisAt(a.prn, s.gpsSecondsOfEpoch(0));
      // The almanac lacks the harmonic terms (a few hundred metres) and dn (1.5 km in 3 h).
      EXPECT_LT(dist(qelsim::gpsAlmanacPosition(a, t), qelsim::gpsSatellitePosition(e, t)), 3000.0)
          << "PRN " << a.prn << " " << dt;
    }
    EXPECT_TRUE(isMultiple(a.e, 0x1.0p-21));
    EXPECT_TRUE(isMultiple(a.sqrtA, 0x1.0p-11));
    EXPECT_TRUE(isMultiple(a.af0, 0x1.0p-20));
  }
}

TEST(GpsConstellation, SetInEffectIsTheNextEvenHour) {
  const Scenario& s = defaultScenario();
  const std::int64_t t0 = s.gpsSecondsOfEpoch(0);
  EXPECT_EQ(t0, kWeek2266 + 3 * 86400 + 10 * 3600 + 5 * 60 + 18);  // 10:05 UTC = 10:05:18 GPS
  const GpsEphemeris& e = s.gpsEphemerisAt(7, t0);
  EXPECT_EQ(e.week, 2266);
  EXPECT_EQ(e.toe, 302400u);  // Wednesday 12:00 GPS
  EXPECT_EQ(e.toc, e.toe);
  EXPECT_EQ(e.iode, static_cast<int>((e.toeTime() / 7200) % 256));
  for (std::int64_t t : {t0, t0 + 899, kWeek2266 + 7200 - 1, kWeek2266 + 7200}) {
    const std::int64_t toe = qelsim::GpsConstellation::toeInEffect(t);
    EXPECT_EQ(toe % 7200, 0);
    EXPECT_GT(toe, t);
    EXPECT_LE(toe - t, 7200);
  }
  EXPECT_THROW(s.gpsEphemerisAt(7, t0 + 86400), std::out_of_range);
  EXPECT_THROW(s.gpsEphemerisAt(32, t0), std::out_of_range);  // PRN 32 is not in orbit
}

// ---------------------------------------------------------------------------------------------
// GLONASS: frequencies, the equations of motion, the constellation

TEST(GlonassConstellation, ChannelsAndFrequencies) {
  const int channel[25] = {0,  1, -4, 5,  6, 1, -4, 5,  6, -2, -7, 0, -1,
                           -2, -7, 0, -1, 4, -3, 3, 2,  4, -3, 3, 2};
  for (int slot = 1; slot <= 24; ++slot) EXPECT_EQ(qelsim::glonassChannelOfSlot(slot), channel[slot]) << slot;
  EXPECT_THROW(qelsim::glonassChannelOfSlot(0), std::out_of_range);
  EXPECT_THROW(qelsim::glonassChannelOfSlot(25), std::out_of_range);
  struct Row {
    int k;
    double l1, l2;  // Hz
  };
  const Row rows[] = {{0, 1602.0e6, 1246.0e6}, {1, 1602.5625e6, 1246.4375e6},
                      {-7, 1598.0625e6, 1242.9375e6}, {6, 1605.375e6, 1248.625e6}};
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(qelsim::glonassL1(r.k), r.l1) << r.k;
    EXPECT_DOUBLE_EQ(qelsim::glonassL2(r.k), r.l2) << r.k;
  }
}

// Energy in the rotating frame, conserved by the ICD equations without lunisolar terms.
double jacobi(const StateVector& s) {
  const Vec3& r = s.position;
  const double r2 = qelsim::dot(r, r);
  const double ae2 = qelsim::kGloEarthRadius * qelsim::kGloEarthRadius;
  const double potential = qelsim::kGloMu / std::sqrt(r2) *
                           (1.0 - qelsim::kGloJ2 * ae2 / r2 * (3.0 * r.z * r.z / r2 - 1.0) / 2.0);
  const double w = qelsim::kGloEarthRotation;
  return 0.5 * qelsim::dot(s.velocity, s.velocity) - 0.5 * w * w * (r.x * r.x + r.y * r.y) - potential;
}

TEST(GlonassOrbit, IntegratorKeepsRadiusAndEnergy) {
  ASSERT_EQ(defaultScenario().glonass().size(), 24u);
  for (const GloEphemeris& e : defaultScenario().glonass()) {
    const double j0 = jacobi(e.state());
    for (double dt : {-900.0, -450.5, 450.5, 900.0}) {
      const StateVector s = qelsim::glonassPropagate(e.state(), {}, dt);
      EXPECT_NEAR(qelsim::norm(s.position), 25510e3, 60e3) << e.slot << " " << dt;
      EXPECT_LT(std::fabs(jacobi(s) - j0), 1e-10 * std::fabs(j0)) << e.slot << " " << dt;
    }
  }
}

TEST(GlonassOrbit, IntegratorAgreesWithTwoBodyMotionToTheJ2Level) {
  struct Row {
    double j2, dt, atLeast, atMost;  // m
  };
  const Row rows[] = {
      {0.0, 900.0, 0.0, 0.005},           {0.0, -900.0, 0.0, 0.005},
      {qelsim::kGloJ2, 900.0, 5.0, 100.0}, {qelsim::kGloJ2, -900.0, 5.0, 100.0},
      {qelsim::kGloJ2, 60.0, 0.0, 1.0},
  };
  const qelsim::GloConstellation c(0, 3600);
  for (const Row& r : rows) {
    double worst = 0.0;
    for (const auto& o : c.orbits()) {
      const StateVector start = qelsim::earthFixedFromInertial(
          qelsim::keplerState(o.elements, qelsim::kGloMu), qelsim::kGloEarthRotation);
      const StateVector s = qelsim::glonassPropagate(start, {}, r.dt, r.j2);
      const Vec3 kepler = qelsim::rotateFrameZ(
          qelsim::keplerState(qelsim::advanceKepler(o.elements, qelsim::kGloMu, r.dt), qelsim::kGloMu)
              .position,
          qelsim::kGloEarthRotation * r.dt);
      worst = std::max(worst, dist(s.position, kepler));
    }
    EXPECT_GE(worst, r.atLeast) << r.j2 << " " << r.dt;
    EXPECT_LE(worst, r.atMost) << r.j2 << " " << r.dt;
  }
}

TEST(GlonassOrbit, PropagationIsReversibleContinuousAndTakesLunisolarTerms) {
  const GloEphemeris& e = defaultScenario().glonass().front();
  const StateVector s0 = e.state();
  const StateVector back = qelsim::glonassPropagate(qelsim::glonassPropagate(s0, {}, 900.0), {}, -900.0);
  EXPECT_LT(dist(back.position, s0.position), 1e-5);
  // Continuous across the whole steps: no jump where another 30-s step starts. (A split into
  // equal steps would jump there by the difference of one step's truncation error and two
  // half steps', some 1e-5 m.) Trapezoidal rule over 2 ms: exact to 1e-12 m here.
  for (double t : {30.0, 60.0, 450.0, -30.0}) {
    const StateVector a = qelsim::glonassPropagate(s0, {}, t - 1e-3);
    const StateVector b = qelsim::glonassPropagate(s0, {}, t + 1e-3);
    EXPECT_LT(dist(b.position, a.position + 1e-3 * (a.velocity + b.velocity)), 1e-8) << t;
  }
  // A constant acceleration of 1e-6 m/s^2 along x moves the satellite by a t^2 / 2 = 0.405 m
  // in 900 s (Coriolis and the gravity gradient change that by a few centimetres).
  const StateVector pushed = qelsim::glonassPropagate(s0, {1e-6, 0.0, 0.0}, 900.0);
  const StateVector free = qelsim::glonassPropagate(s0, {}, 900.0);
  EXPECT_NEAR(pushed.position.x - free.position.x, 0.405, 0.05);
  EXPECT_THROW(qelsim::glonassPropagate(s0, {}, 3 * 86400.0), std::out_of_range);
}

TEST(GlonassConstellation, EphemerisTimingDayNumbersAndFields) {
  const Scenario& s = defaultScenario();
  const std::int64_t glo0 = s.gpsSecondsOfEpoch(0) - 18 + 10800;  // 13:05:00 GLONASS time
  for (int slot = 1; slot <= 24; ++slot) {
    const GloEphemeris& e = s.glonassEphemerisAt(slot, glo0);
    EXPECT_EQ(e.tb, 13u * 3600 + 15 * 60) << slot;
    EXPECT_EQ(e.nt, 1261);
    EXPECT_EQ(e.n4, 7);
    EXPECT_EQ(e.p2, 1);  // tb / 15 min = 53, odd
    EXPECT_EQ(e.channel, qelsim::glonassChannelOfSlot(slot));
    for (double v : {e.x, e.y, e.z}) EXPECT_TRUE(isMultiple(v / 1000.0, 0x1.0p-11)) << slot;
    for (double v : {e.vx, e.vy, e.vz}) EXPECT_TRUE(isMultiple(v / 1000.0, 0x1.0p-20)) << slot;
    EXPECT_TRUE(isMultiple(e.tauN, 0x1.0p-30)) << slot;
    EXPECT_TRUE(isMultiple(e.gammaN, 0x1.0p-40)) << slot;
    // Clock model of the broadcast set.
    const Instant t{e.tbTime, 321.5};
    const qelsim::SatelliteState st = qelsim::glonassSatelliteState(e, t);
    EXPECT_EQ(st.clockBias, -e.tauN + e.gammaN * 321.5);
    EXPECT_EQ(st.clockDrift, e.gammaN);
  }
  struct Row {
    qelsim::CalendarTime glonassDay;
    int n, n4;
  };
  const Row rows[] = {{{1996, 1, 1, 0, 0, 0}, 1, 1},        {{2020, 1, 1, 0, 0, 0}, 1, 7},
                      {{2020, 12, 31, 23, 59, 59}, 366, 7}, {{2023, 6, 14, 13, 5, 0}, 1261, 7},
                      {{2023, 12, 31, 0, 0, 0}, 1461, 7},   {{2024, 1, 1, 0, 0, 0}, 1, 8}};
  for (const Row& r : rows) {
    const qelsim::GloDayNumber d =
        qelsim::glonassDayNumber(qelsim::secondsSinceGpsEpochDate(r.glonassDay));
    EXPECT_EQ(d.n, r.n) << r.glonassDay.year;
    EXPECT_EQ(d.n4, r.n4) << r.glonassDay.year;
  }
  // The set for tb covers tb - 15 min to tb + 15 min.
  struct Slot {
    std::int64_t t, tb;
  };
  const std::int64_t hour13 = glo0 - 5 * 60;
  const Slot slots[] = {{hour13, hour13 + 900},          {glo0, hour13 + 900},
                        {hour13 + 1799, hour13 + 900},   {hour13 + 1800, hour13 + 2700},
                        {hour13 - 1, hour13 - 900}};
  for (const Slot& r : slots) EXPECT_EQ(qelsim::GloConstellation::tbInEffect(r.t), r.tb) << r.t - hour13;
}

TEST(GlonassConstellation, ConsecutiveEphemeridesAgreeAtTheirBoundary) {
  const std::int64_t day = qelsim::secondsSinceGpsEpochDate({2023, 6, 14, 0, 0, 0});
  const qelsim::GloConstellation c(day, day + 6 * 3600);
  for (int slot = 1; slot <= 24; ++slot) {
    for (std::int64_t tb = day + 900; tb < day + 6 * 3600 - 900; tb += 1800) {
      const GloEphemeris a = c.ephemeris(slot, tb);
      const GloEphemeris b = c.ephemeris(slot, tb + 1800);
      const Instant boundary{tb + 900, 0.0};
      const auto sa = qelsim::glonassSatelliteState(a, boundary);
      const auto sb = qelsim::glonassSatelliteState(b, boundary);
      // Rounding to 0.49 m and 0.95 mm/s, carried over 15 minutes from each side.
      EXPECT_LT(dist(sa.position, sb.position), 3.0) << slot << " " << tb;
      EXPECT_LT(std::fabs(sa.clockBias - sb.clockBias) * kC, 0.5) << slot << " " << tb;
    }
  }
  const GloEphemeris& e = defaultScenario().glonass().front();
  EXPECT_THROW(c.ephemeris(0, e.tbTime), std::out_of_range);
  EXPECT_THROW(c.ephemeris(1, day + 7 * 3600 + 900), std::out_of_range);
}

TEST(GlonassConstellation, AlmanacFollowsTheNominalOrbit) {
  const Scenario& s = defaultScenario();
  ASSERT_EQ(s.glonassAlmanac().size(), 24u);
  for (const qelsim::GloAlmanac& a : s.glonassAlmanac()) {
    EXPECT_EQ(a.na, 1261);
    EXPECT_EQ(a.channel, qelsim::glonassChannelOfSlot(a.slot));
    // Draconian period: 2 pi sqrt(a^3 / mu) = 40548.4 s at 25510 km, which J2 lengthens by
    // 1.1 s at 64.8 degrees; +-150 m of semi-major axis is +-3.6 s.
    EXPECT_NEAR(a.dT, 40549.5 - 43200.0, 4.0) << a.slot;
    EXPECT_NEAR(a.dI * 180.0, 1.8, 0.31) << a.slot;      // 64.8 degrees against 63
    EXPECT_GE(a.lambdaT, 0.0);
    EXPECT_LT(a.lambdaT, 40600.0);
    EXPECT_LE(std::fabs(a.lambda), 1.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Delays and geometry

TEST(Geodesy, EcefAndLookAngles) {
  const double b = qelsim::kWgs84SemiMajorAxis * (1.0 - qelsim::kWgs84Flattening);
  struct Row {
    qelsim::Geodetic g;
    Vec3 ecef;
  };
  const Row rows[] = {{{0, 0, 0}, {6378137.0, 0, 0}},
                      {{0, 90, 100}, {0, 6378237.0, 0}},
                      {{90, 0, 0}, {0, 0, b}},
                      {{-90, 0, 10}, {0, 0, -b - 10}}};
  for (const Row& r : rows) {
    EXPECT_LT(dist(qelsim::ecefFromGeodetic(r.g), r.ecef), 1e-6) << r.g.latitude;
  }
  for (const qelsim::Geodetic g : {qelsim::Geodetic{48, 11, 550}, qelsim::Geodetic{-33.9, 151.2, 40},
                                   qelsim::Geodetic{89.5, -120, 3000}}) {
    const qelsim::Geodetic back = qelsim::geodeticFromEcef(qelsim::ecefFromGeodetic(g));
    EXPECT_NEAR(back.latitude, g.latitude, 1e-10);
    EXPECT_NEAR(back.longitude, g.longitude, 1e-10);
    EXPECT_NEAR(back.height, g.height, 1e-6);
  }
  // Directions from 48 N 11 E: up, and the points on the ellipsoid's surface due north-east.
  const qelsim::Geodetic site{48, 11, 550};
  const Vec3 r = qelsim::ecefFromGeodetic(site);
  const Vec3 up = qelsim::ecefFromGeodetic({48, 11, 20e6});
  EXPECT_NEAR(qelsim::lookAngles(site, r, up).elevation, 90.0, 1e-9);
  struct Dir {
    qelsim::Geodetic target;
    double azimuth;
  };
  const Dir dirs[] = {{{48.01, 11, 550}, 0.0}, {{48, 11.01, 550}, 90.0}, {{47.99, 11, 550}, 180.0},
                      {{48, 10.99, 550}, 270.0}};
  for (const Dir& d : dirs) {
    const qelsim::LookAngles la = qelsim::lookAngles(site, r, qelsim::ecefFromGeodetic(d.target));
    EXPECT_NEAR(la.azimuth, d.azimuth, 0.01) << d.azimuth;
    EXPECT_NEAR(la.elevation, 0.0, 0.01) << d.azimuth;
  }
}

TEST(Atmosphere, KlobucharNightFloorAndSlantFactor) {
  const qelsim::KlobucharParameters k = qelsim::scenarioKlobuchar();
  EXPECT_EQ(k.alpha[0], 1.1175870895385742e-08);  // 12 * 2^-30
  EXPECT_EQ(k.beta[2], -196608.0);
  const qelsim::Geodetic site{48, 11, 550};
  // Zenith at 02:00 local time of the pierce point (its longitude is the site's): only the
  // 5-ns floor remains, times the slant factor 1 + 16 (0.53 - 0.5)^3.
  const double tow = 2 * 3600 - 4.32e4 * 11.0 / 180.0 + 86400;
  EXPECT_NEAR(qelsim::klobucharDelay(k, site, {0, 90}, tow), (1 + 16 * 0.03 * 0.03 * 0.03) * 5e-9 * kC, 1e-9);
  // In the afternoon the delay is well above the floor, and grows towards the horizon.
  const double afternoon = 14 * 3600 - 4.32e4 * 11.0 / 180.0;
  const double zenith = qelsim::klobucharDelay(k, site, {0, 90}, afternoon);
  EXPECT_GT(zenith, 3.0);
  EXPECT_LT(zenith, 6.0);
  EXPECT_GT(qelsim::klobucharDelay(k, site, {180, 10}, afternoon), 2.5 * zenith);
}

TEST(Atmosphere, SaastamoinenZenithAndMapping) {
  const qelsim::SurfaceMeteo sea;
  // Sea level at 45 degrees: hydrostatic 0.0022768 * 1013.25 = 2.3070 m, wet 0.0861 m for
  // 50 % humidity at 15 C (vapour pressure 8.58 hPa).
  const double zenith = qelsim::saastamoinenDelay({45, 0, 0}, 90, sea);
  EXPECT_NEAR(zenith, 2.3930, 0.001);
  struct Row {
    double elevation, factor;  // delay / zenith delay
  };
  const Row rows[] = {{30, 2.0}, {10, 1.0 / std::sin(10 * kDeg)}, {3, 1.0 / std::sin(3 * kDeg)},
                      {1, 1.0 / std::sin(3 * kDeg)}, {-0.5, 1.0 / std::sin(3 * kDeg)}};
  for (const Row& r : rows) {
    EXPECT_NEAR(qelsim::saastamoinenDelay({45, 0, 0}, r.elevation, sea) / zenith, r.factor, 1e-9)
        << r.elevation;
  }
  const double high = qelsim::saastamoinenDelay({45, 0, 550}, 90, sea);
  EXPECT_LT(high, zenith * 0.95);
  EXPECT_GT(high, zenith * 0.92);
}

// ---------------------------------------------------------------------------------------------
// Observations

TEST(ScenarioObservations, RangesElevationsAndChannelsStayRealistic) {
  ScenarioConfig c;
  c.elevationMask = 0.0;
  const Scenario wide(c);
  for (const Scenario* s : {&defaultScenario(), &wide}) {
    std::set<System> systems;
    for (std::int64_t k = 0; k < s->epochCount(); k += 15) {
      const Epoch e = s->observe(k);
      EXPECT_LE(e.satellites.size(), 24u) << k;
      EXPECT_GE(e.satellites.size(), 10u) << k;
      for (const SatelliteObservation& o : e.satellites) {
        systems.insert(o.id.system);
        EXPECT_GE(o.elevation, s->config().elevationMask) << name(o.id) << " " << k;
        EXPECT_GE(o.azimuth, 0.0);
        EXPECT_LT(o.azimuth, 360.0);
        for (const auto& sig : o.signals) {
          EXPECT_GT(sig.pseudorange, 19000e3) << name(o.id) << " " << k;
          EXPECT_LT(sig.pseudorange, 26000e3) << name(o.id) << " " << k;
          EXPECT_LT(std::fabs(sig.doppler), 6000.0) << name(o.id) << " " << k;
        }
      }
    }
    EXPECT_EQ(systems.size(), 2u);
  }
}

TEST(ScenarioObservations, GeometryHoldsLightTimeAndSagnac) {
  const Scenario& s = noiseFreeScenario();
  const Vec3 rx = s.receiverEcef();
  for (std::int64_t k : {0, 450, 899}) {
    const Epoch e = s.observe(k);
    for (const SatelliteObservation& o : e.satellites) {
      const bool gps = o.id.system == System::Gps;
      // The transmission instant is the reception instant T - dtr less the light time.
      const std::int64_t whole = gps ? e.gpsSeconds : e.gpsSeconds - 18 + 10800;
      EXPECT_EQ(o.transmitTime.seconds, whole);
      EXPECT_NEAR(o.transmitTime.fraction, -e.clockBias - o.range / kC, 1e-12) << name(o.id);
      // The range is the straight distance plus the first-order Sagnac term
      // OmegaE (xs yr - ys xr) / c.
      const Vec3 rs = o.state.position;
      const double sagnac = qelsim::kGpsEarthRotation * (rs.x * rx.y - rs.y * rx.x) / kC;
      EXPECT_NEAR(o.range, dist(rs, rx) + sagnac, 2e-3) << name(o.id);
      // And the satellite is where its ephemeris puts it.
      const Instant gpsTx{e.gpsSeconds, o.transmitTime.fraction};
      EXPECT_LT(dist(s.satelliteState(o.id, e.gpsSeconds, gpsTx).position, rs), 1e-6) << name(o.id);
    }
  }
}

TEST(ScenarioObservations, SignalsCarryClocksGroupDelaysAndIonosphere) {
  const Scenario& s = noiseFreeScenario();
  const Epoch e = s.observe(300);
  ASSERT_FALSE(e.satellites.empty());
  for (const SatelliteObservation& o : e.satellites) {
    const auto& l1 = o.signals[0];
    const auto& l2 = o.signals[1];
    if (o.id.system == System::Gps) {
      const GpsEphemeris& eph = s.gpsEphemerisAt(o.id.number, e.gpsSeconds);
      EXPECT_EQ(l1.frequency, qelsim::kGpsL1);
      EXPECT_EQ(l2.frequency, qelsim::kGpsL2);
      EXPECT_NEAR(l1.satelliteClock, o.state.clockBias - eph.tgd, 1e-18);
      // L2 - L1: the ionosphere's (gamma - 1) I1 and the group delay's (gamma - 1) c tgd.
      EXPECT_NEAR(l2.pseudorange - l1.pseudorange,
                  (qelsim::kGpsGamma - 1) * (l1.ionosphere + kC * eph.tgd), 1e-6)
          << name(o.id);
    } else {
      // GLONASS L1/L2 = 9/7 on every channel: I2 = (81/49) I1.
      EXPECT_NEAR(l1.frequency / l2.frequency, 9.0 / 7.0, 1e-15);
      EXPECT_EQ(l1.satelliteClock, o.state.clockBias);
      EXPECT_NEAR(l2.pseudorange - l1.pseudorange, 32.0 / 49.0 * l1.ionosphere, 1e-6) << name(o.id);
      // Its L1 delay is the GPS L1 one scaled by frequency.
      const double gpsL1 = l1.ionosphere * std::pow(l1.frequency / qelsim::kGpsL1, 2);
      EXPECT_GT(gpsL1, 1.0);
      EXPECT_GT(l1.ionosphere, 0.9 * gpsL1);
      EXPECT_LT(l1.ionosphere, gpsL1);
    }
    for (const auto& sig : o.signals) {
      // Code minus carrier: twice the ionosphere (group delay against phase advance), less the
      // integer ambiguity.
      const double lambda = kC / sig.frequency;
      EXPECT_NEAR(sig.pseudorange - lambda * sig.phase, 2.0 * sig.ionosphere - lambda * sig.ambiguity, 1e-5)
          << name(o.id);
      EXPECT_EQ(sig.ambiguity, std::round(sig.ambiguity));
      // The common part: range, clocks, troposphere.
      EXPECT_NEAR(sig.pseudorange,
                  o.range + kC * (e.clockBias - sig.satelliteClock) + o.troposphere + sig.ionosphere, 1e-6);
    }
    EXPECT_GT(o.troposphere, 2.0);
    EXPECT_LT(o.troposphere, 2.3 / std::sin(9.9 * kDeg));
  }
}

TEST(ScenarioObservations, ReceiverClockEntersPseudorangeAndDoppler) {
  ScenarioConfig shifted = noiseFree();
  shifted.clockBias += 1e-6;
  shifted.clockDrift += 1e-8;
  const Scenario a(noiseFree());
  const Scenario b(shifted);
  const auto ea = byId(a.observe(0));
  const auto eb = byId(b.observe(0));
  ASSERT_EQ(ea.size(), eb.size());
  for (const auto& [id, oa] : ea) {
    const SatelliteObservation& ob = eb.at(id);
    for (std::size_t i = 0; i < 2; ++i) {
      // 1 us more clock offset: c * 1 us more pseudorange; the earlier reception changes the
      // range by its rate times 1 us, below a millimetre.
      EXPECT_NEAR(ob.signals[i].pseudorange - oa.signals[i].pseudorange, kC * 1e-6, 2e-3) << name(id);
      // 1e-8 s/s faster clock: the phase runs faster, the Doppler drops by 1e-8 f.
      EXPECT_NEAR(ob.signals[i].doppler - oa.signals[i].doppler, -1e-8 * oa.signals[i].frequency, 2e-4)
          << name(id);
    }
  }
}

TEST(ScenarioObservations, DopplerIsTheRateOfThePhaseAndPositiveForRisingSatellites) {
  ScenarioConfig c = noiseFree();
  c.clockDrift = 0.0;
  const Scenario s(c);
  const std::int64_t k = 200;
  const auto before = byId(s.observe(k - 1));
  const auto now = byId(s.observe(k));
  const auto after = byId(s.observe(k + 1));
  const auto later = byId(s.observe(k + 120));
  struct Count {
    int rising = 0, setting = 0;
  };
  std::map<System, Count> counts;
  for (const auto& [id, o] : now) {
    if (!before.count(id) || !after.count(id)) continue;
    for (std::size_t i = 0; i < 2; ++i) {
      const double lambda = kC / o.signals[i].frequency;
      // The phase difference over the neighbouring epochs.
      EXPECT_NEAR(o.signals[i].doppler,
                  -(after.at(id).signals[i].phase - before.at(id).signals[i].phase) / 2.0, 2e-3)
          << name(id);
      // And the range rate: -D lambda = d(range)/dt - c d(dts)/dt (+ mm/s of the delays).
      const double rangeRate = (after.at(id).range - before.at(id).range) / 2.0;
      EXPECT_NEAR(-o.signals[i].doppler * lambda, rangeRate - kC * o.state.clockDrift, 0.02) << name(id);
    }
    // Slower satellites can rise while their range grows: the radial speed of an e = 0.018
    // orbit reaches 70 m/s (370 Hz), and G07 here climbs 0.03 degrees in 2 min while receding.
    if (!later.count(id) || std::fabs(o.signals[0].doppler) < 1000.0) continue;
    const bool rising = later.at(id).elevation > o.elevation;
    (rising ? counts[id.system].rising : counts[id.system].setting)++;
    EXPECT_EQ(o.signals[0].doppler > 0.0, rising) << name(id) << " elevation " << o.elevation;
  }
  for (const System sys : {System::Gps, System::Glonass}) {
    EXPECT_GT(counts[sys].rising, 0) << static_cast<int>(sys);
    EXPECT_GT(counts[sys].setting, 0) << static_cast<int>(sys);
  }
}

TEST(ScenarioObservations, NoiseIsGaussianRoundedAndIndependent) {
  const Scenario& noisy = defaultScenario();
  const Scenario& clean = noiseFreeScenario();
  struct Stat {
    const char* what;
    double sigma, step;
    std::function<double(const qelsim::SignalObservation&)> get;
    double n = 0, sum = 0, sum2 = 0;
  };
  Stat stats[] = {
      {"pseudorange", 0.4, 1e-3, [](const qelsim::SignalObservation& x) { return x.pseudorange; }},
      {"phase", 0.005, 1e-3, [](const qelsim::SignalObservation& x) { return x.phase; }},
      {"doppler", 0.02, 1e-3, [](const qelsim::SignalObservation& x) { return x.doppler; }},
  };
  double cross = 0, l1sq = 0, l2sq = 0;
  for (std::int64_t k = 0; k < noisy.epochCount(); k += 3) {
    const auto a = byId(noisy.observe(k));
    const auto b = byId(clean.observe(k));
    for (const auto& [id, o] : a) {
      for (std::size_t i = 0; i < 2; ++i) {
        for (Stat& st : stats) {
          const double d = st.get(o.signals[i]) - st.get(b.at(id).signals[i]);
          // A whole number of steps, up to the rounding of the value it was added to.
          EXPECT_NEAR(d / st.step, std::round(d / st.step), 1e-3) << st.what;
          st.n += 1;
          st.sum += d;
          st.sum2 += d * d;
        }
      }
      const double d1 = o.signals[0].pseudorange - b.at(id).signals[0].pseudorange;
      const double d2 = o.signals[1].pseudorange - b.at(id).signals[1].pseudorange;
      cross += d1 * d2;
      l1sq += d1 * d1;
      l2sq += d2 * d2;
    }
  }
  for (const Stat& st : stats) {
    ASSERT_GT(st.n, 5000);
    const double mean = st.sum / st.n;
    const double sd = std::sqrt(st.sum2 / st.n - mean * mean);
    EXPECT_LT(std::fabs(mean), 4 * st.sigma / std::sqrt(st.n)) << st.what;
    EXPECT_NEAR(sd, st.sigma, 0.05 * st.sigma) << st.what;
  }
  EXPECT_LT(std::fabs(cross / std::sqrt(l1sq * l2sq)), 0.05);
}

TEST(ScenarioObservations, AmbiguitiesAndAmplitudes) {
  const Scenario& s = defaultScenario();
  std::map<std::pair<qelsim::SatelliteId, std::size_t>, double> ambiguity;
  for (std::int64_t k = 0; k < s.epochCount(); k += 100) {
    const Epoch e = s.observe(k);
    for (const SatelliteObservation& o : e.satellites) {
      for (std::size_t i = 0; i < 2; ++i) {
        const auto key = std::make_pair(o.id, i);
        if (ambiguity.count(key)) {
          EXPECT_EQ(ambiguity[key], o.signals[i].ambiguity) << name(o.id);
        }
        ambiguity[key] = o.signals[i].ambiguity;
        EXPECT_LE(std::fabs(o.signals[i].ambiguity), 1 << 20);
      }
      // C/N0 35 + 15 sin(el) dB-Hz on L1, 3 dB less on L2; amplitude 10^(C/N0 / 20).
      EXPECT_NEAR(o.signals[0].cn0, 35 + 15 * std::sin(o.elevation * kDeg), 1e-12);
      EXPECT_NEAR(o.signals[1].cn0, o.signals[0].cn0 - 3, 1e-12);
      EXPECT_NEAR(o.signals[0].amplitude, std::pow(10.0, o.signals[0].cn0 / 20), 0.5);
      EXPECT_LT(o.signals[1].amplitude, o.signals[0].amplitude);
    }
  }
  EXPECT_GT(ambiguity.size(), 30u);
}

TEST(ScenarioObservations, ChannelLimitKeepsTheHighestAndTheMaskCuts) {
  ScenarioConfig base;
  base.elevationMask = 0.0;
  base.channels = 64;
  ScenarioConfig six = base;
  six.channels = 6;
  ScenarioConfig masked = base;
  masked.elevationMask = 25.0;
  const Scenario all(base), few(six), high(masked);
  for (std::int64_t k : {0, 300, 899}) {
    const Epoch ea = all.observe(k), ef = few.observe(k), eh = high.observe(k);
    ASSERT_GT(ea.satellites.size(), 6u);
    EXPECT_EQ(ef.aboveMask, ea.satellites.size());
    ASSERT_EQ(ef.satellites.size(), 6u);
    std::vector<double> elevations;
    for (const auto& o : ea.satellites) elevations.push_back(o.elevation);
    std::sort(elevations.rbegin(), elevations.rend());
    for (const auto& o : ef.satellites) EXPECT_GE(o.elevation, elevations[5]) << name(o.id);
    // Blocks stay ordered: GPS by PRN, then GLONASS by slot.
    for (std::size_t i = 1; i < ef.satellites.size(); ++i) {
      const auto& p = ef.satellites[i - 1].id;
      const auto& q = ef.satellites[i].id;
      EXPECT_TRUE(p.system == q.system ? p.number < q.number : p.system == System::Gps);
    }
    std::set<qelsim::SatelliteId> want, got;
    for (const auto& o : ea.satellites) {
      if (o.elevation >= 25.0) want.insert(o.id);
    }
    for (const auto& o : eh.satellites) got.insert(o.id);
    EXPECT_EQ(got, want) << k;
  }
}

TEST(ScenarioObservations, SystemsCanBeLeftOut) {
  struct Row {
    bool gps, glonass;
  };
  for (const Row r : {Row{true, false}, Row{false, true}}) {
    ScenarioConfig c;
    c.gps = r.gps;
    c.glonass = r.glonass;
    const Scenario s(c);
    EXPECT_EQ(s.gps().empty(), !r.gps);
    EXPECT_EQ(s.glonass().empty(), !r.glonass);
    const Epoch e = s.observe(0);
    ASSERT_FALSE(e.satellites.empty());
    for (const auto& o : e.satellites) EXPECT_EQ(o.id.system == System::Gps, r.gps);
  }
}

TEST(ScenarioConfigChecks, UnusableConfigurationsThrow) {
  struct Row {
    const char* what;
    std::function<void(ScenarioConfig&)> change;
  };
  const Row rows[] = {
      {"no system", [](ScenarioConfig& c) { c.gps = c.glonass = false; }},
      {"negative mask", [](ScenarioConfig& c) { c.elevationMask = -1.0; }},
      {"mask at the zenith", [](ScenarioConfig& c) { c.elevationMask = 90.0; }},
      {"no epochs", [](ScenarioConfig& c) { c.durationSeconds = 0; }},
      {"no channels", [](ScenarioConfig& c) { c.channels = 0; }},
      {"negative noise", [](ScenarioConfig& c) { c.pseudorangeSigma = -0.1; }},
  };
  for (const Row& r : rows) {
    ScenarioConfig c;
    r.change(c);
    EXPECT_THROW(Scenario{c}, std::invalid_argument) << r.what;
  }
  const Scenario& s = defaultScenario();
  EXPECT_EQ(s.epochCount(), 900);
  EXPECT_THROW(s.observe(-1), std::out_of_range);
  EXPECT_THROW(s.observe(900), std::out_of_range);
  EXPECT_NO_THROW(s.observe(899));
}

// ---------------------------------------------------------------------------------------------
// Frames

TEST(ScenarioFrames, FramesCarryTheObservations) {
  const Scenario& s = defaultScenario();
  constexpr double kPsrUnit = kC / 4294967296.0 / 1000.0;
  for (std::int64_t k : {0, 1, 600}) {
    const Epoch e = s.observe(k);
    const wire::Bytes bytes = qelsim::compose(s.frame(e));
    const wire::Frame w = wire::parse(bytes);
    EXPECT_EQ(w.receiverTime, qelsim::receiverTimeFromUtc({2023, 6, 14, 10, 5, 0}) + k);
    EXPECT_EQ(w.gpsMinusUtc, 18);
    // The sea-level 15 C, 1013.25 hPa, 50 % at the antenna's 550 m: 15 - 6.5e-3 * 550 =
    // 11.425 C and 1013.25 (1 - 2.2557e-5 * 550)^5.2568 = 948.90 hPa, in tenths.
    EXPECT_EQ(w.temperature, 114);
    EXPECT_EQ(w.pressure, 9489);
    EXPECT_EQ(w.humidity, 500);
    ASSERT_EQ(w.blocks.size(), e.satellites.size());
    for (std::size_t i = 0; i < w.blocks.size(); ++i) {
      const SatelliteObservation& o = e.satellites[i];
      const wire::Block& b = w.blocks[i];
      const bool gps = o.id.system == System::Gps;
      EXPECT_EQ(b.byte0, (gps ? 0x80 : 0) | o.id.number);
      EXPECT_EQ(b.byte1, gps ? 0 : (o.channel < 0 ? o.channel + 32 : o.channel));
      EXPECT_EQ(b.mask, 0x0003);  // signals 0 and 1
      const std::size_t sub0 = b.at(0);
      const double psr = static_cast<double>(wire::s(bytes, sub0 + 1, 6)) * kPsrUnit;
      EXPECT_NEAR(psr, o.signals[0].pseudorange, kPsrUnit) << name(o.id);
      const double psr2 = psr + static_cast<double>(wire::s(bytes, b.at(1) + 1, 4)) * kPsrUnit;
      EXPECT_NEAR(psr2, o.signals[1].pseudorange, kPsrUnit) << name(o.id);
      EXPECT_EQ(wire::u(bytes, sub0 + (gps ? 51 : 34), 2),
                static_cast<std::uint64_t>(std::llround(o.elevation * 10)));
      EXPECT_EQ(wire::u(bytes, sub0 + (gps ? 53 : 36), 2),
                static_cast<std::uint64_t>(std::llround(o.azimuth)) % 360);
      // No payload provider: the navigation data stay zero.
      for (std::size_t j = 0; j < (gps ? 30u : 11u); ++j) EXPECT_EQ(bytes[sub0 + 21 + j], 0) << j;
    }
  }
}

TEST(ScenarioFrames, PayloadProviderFillsEachBlock) {
  Scenario s{ScenarioConfig{}};
  std::vector<qelsim::SatelliteId> asked;
  s.setPayloadProvider([&](const qelsim::PayloadRequest& r, qelsim::Block& b) {
    asked.push_back(r.satellite.id);
    EXPECT_EQ(&r.scenario, &s);
    EXPECT_EQ(r.timeTag, qelsim::timeTagFromReceiverTime(r.receiverTime));
    if (r.satellite.id.system == System::Gps) {
      EXPECT_EQ(r.glonass, nullptr);
      ASSERT_NE(r.gps, nullptr);
      EXPECT_EQ(r.gps->prn, b.number);
      EXPECT_EQ(r.gps->toeTime(), qelsim::GpsConstellation::toeInEffect(r.gpsSeconds));
      b.gpsSubframe[29] = static_cast<std::uint8_t>(r.gps->prn);
    } else {
      EXPECT_EQ(r.gps, nullptr);
      ASSERT_NE(r.glonass, nullptr);
      EXPECT_EQ(r.glonass->slot, b.number);
      b.glonassString[0] = static_cast<std::uint8_t>(0x40 | r.glonass->slot);
    }
  });
  const Epoch e = s.observe(5);
  const wire::Bytes bytes = qelsim::compose(s.frame(e));
  ASSERT_EQ(asked.size(), e.satellites.size());
  const wire::Frame w = wire::parse(bytes);
  for (std::size_t i = 0; i < w.blocks.size(); ++i) {
    EXPECT_EQ(asked[i], e.satellites[i].id);
    const int n = e.satellites[i].id.number;
    if (e.satellites[i].id.system == System::Gps) {
      EXPECT_EQ(bytes[w.blocks[i].at(0) + 21 + 29], n);
    } else {
      EXPECT_EQ(bytes[w.blocks[i].at(0) + 21], 0x40 | n);
    }
  }
}

// FNV-1a, 64 bits.
std::uint64_t fnv1a(const wire::Bytes& b, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (const std::uint8_t x : b) h = (h ^ x) * 0x100000001b3ull;
  return h;
}

TEST(ScenarioFrames, Deterministic) {
  const Scenario& s = defaultScenario();
  EXPECT_EQ(qelsim::compose(s.frame(17)), qelsim::compose(s.frame(17)));
  const Scenario again{ScenarioConfig{}};
  EXPECT_EQ(qelsim::compose(again.frame(17)), qelsim::compose(s.frame(17)));
  ScenarioConfig other;
  other.seed += 1;
  EXPECT_NE(qelsim::compose(Scenario(other).frame(17)), qelsim::compose(s.frame(17)));

  // The first ten frames of the default scenario with its navigation payloads, as make_sample
  // writes them (the start of the embedded sample). Any change of the scenario's models,
  // constants or defaults, or of the navigation encoders, changes this value; when such a change
  // is meant, print the new value (the failure message shows it), check that the g++ and clang
  // builds agree on it, and say why it changed in the commit message. (It changed when the
  // blocks began to carry the GLONASS strings and GPS subframes of navpayload.hpp in place of
  // empty payloads; the frame sizes stay the same.)
  Scenario withNavigation{ScenarioConfig{}};
  withNavigation.setPayloadProvider(qelsim::navigationPayloadProvider());
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::size_t size = 0;
  for (std::int64_t k = 0; k < 10; ++k) {
    const wire::Bytes b = qelsim::compose(withNavigation.frame(k));
    size += b.size();
    h = fnv1a(b, h);
  }
  EXPECT_EQ(size, 14210u);
  EXPECT_EQ(h, 0xfd515b078b4f1634ull) << std::hex << "0x" << h;
}

}  // namespace
