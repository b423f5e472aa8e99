// The synthetic scenario against RTKLib 2.4.3 b34 (Debian's build) as an independent model.
//
// The scenario's broadcast ephemerides go into RTKLib's eph_t / geph_t as a decoder would store
// them; its satellite positions and clocks (eph2pos, geph2pos), broadcast ionosphere
// (ionmodel), Saastamoinen troposphere (tropmodel) and single-point solution (pntpos) must
// then agree with the scenario's truth. Tolerances: GPS positions and clocks 0.1 mm (the same
// IS-GPS-200 algorithm); GLONASS positions 5 mm (RTKLib integrates with 60-s steps against the
// scenario's 30 s, and with mu = 3.9860044e14 against 398600.4418e9), clocks 1 um; delays
// 1 um (the same formulas); the position solution 3 m (pseudorange noise 0.4 m, geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qel_rtklib.h"
#include "qelsim/scenario.hpp"

namespace {

using qelsim::Scenario;
using qelsim::System;

constexpr int kLeap = 18;

gtime_t gpsTime(std::int64_t seconds, double fraction) {
  return gpst2time(static_cast<int>(seconds / 604800), static_cast<double>(seconds % 604800) + fraction);
}

std::int64_t gpsFromGlonass(std::int64_t glonassSeconds) { return glonassSeconds + kLeap - 10800; }

eph_t toRtklib(const qelsim::GpsEphemeris& e) {
  eph_t x{};
  x.sat = satno(SYS_GPS, e.prn);
  x.iode = e.iode;
  x.iodc = e.iodc;
  x.week = e.week;
  x.toe = gpst2time(e.week, e.toe);
  x.toc = gpst2time(e.week, e.toc);
  x.ttr = timeadd(x.toe, -7200.0);
  x.A = e.sqrtA * e.sqrtA;
  x.e = e.e;
  x.i0 = e.i0;
  x.OMG0 = e.omega0;
  x.omg = e.omega;
  x.M0 = e.m0;
  x.deln = e.dn;
  x.OMGd = e.omegaDot;
  x.idot = e.idot;
  x.crc = e.crc;
  x.crs = e.crs;
  x.cuc = e.cuc;
  x.cus = e.cus;
  x.cic = e.cic;
  x.cis = e.cis;
  x.toes = e.toe;
  x.fit = 4.0;
  x.f0 = e.af0;
  x.f1 = e.af1;
  x.f2 = e.af2;
  x.tgd[0] = e.tgd;
  return x;
}

geph_t toRtklib(const qelsim::GloEphemeris& e) {
  geph_t g{};
  g.sat = satno(SYS_GLO, e.slot);
  g.frq = e.channel;
  g.iode = static_cast<int>(e.tb / 900);
  g.toe = gpsTime(gpsFromGlonass(e.tbTime), 0.0);  // RTKLib keeps tb in GPS time
  g.tof = g.toe;
  g.pos[0] = e.x;
  g.pos[1] = e.y;
  g.pos[2] = e.z;
  g.vel[0] = e.vx;
  g.vel[1] = e.vy;
  g.vel[2] = e.vz;
  g.acc[0] = e.ax;
  g.acc[1] = e.ay;
  g.acc[2] = e.az;
  g.taun = e.tauN;
  g.gamn = e.gammaN;
  g.dtaun = e.dTauN;
  return g;
}

double distance(const double* a, const qelsim::Vec3& b) {
  return std::sqrt((a[0] - b.x) * (a[0] - b.x) + (a[1] - b.y) * (a[1] - b.y) + (a[2] - b.z) * (a[2] - b.z));
}

TEST(ScenarioRtklib, SatellitesDelaysAndPositionAgree) {
  const Scenario s{qelsim::ScenarioConfig{}};
  std::vector<eph_t> ephs;
  std::vector<geph_t> gephs;
  for (const auto& e : s.gps()) ephs.push_back(toRtklib(e));
  for (const auto& e : s.glonass()) gephs.push_back(toRtklib(e));
  nav_t nav{};
  nav.eph = ephs.data();
  nav.n = nav.nmax = static_cast<int>(ephs.size());
  nav.geph = gephs.data();
  nav.ng = nav.ngmax = static_cast<int>(gephs.size());
  for (int i = 0; i < 4; ++i) {
    nav.ion_gps[i] = s.klobuchar().alpha[static_cast<std::size_t>(i)];
    nav.ion_gps[4 + i] = s.klobuchar().beta[static_cast<std::size_t>(i)];
  }
  double llh[3];
  ecef2pos(&s.receiverEcef().x, llh);
  EXPECT_NEAR(llh[0] * R2D, 48.0, 1e-9);
  EXPECT_NEAR(llh[1] * R2D, 11.0, 1e-9);
  EXPECT_NEAR(llh[2], 550.0, 1e-6);

  int solutions = 0;
  for (std::int64_t k = 0; k < s.epochCount(); k += 30) {
    const qelsim::Epoch ep = s.observe(k);
    std::vector<obsd_t> obs;
    for (const auto& o : ep.satellites) {
      const bool gps = o.id.system == System::Gps;
      const std::int64_t tx = gps ? o.transmitTime.seconds : gpsFromGlonass(o.transmitTime.seconds);
      const gtime_t t = gpsTime(tx, o.transmitTime.fraction);
      double rs[6], dts = 0.0, var = 0.0;
      if (gps) {
        const eph_t x = toRtklib(s.gpsEphemerisAt(o.id.number, ep.gpsSeconds));
        eph2pos(t, &x, rs, &dts, &var);
        EXPECT_LT(distance(rs, o.state.position), 1e-4) << "G" << o.id.number << " epoch " << k;
        EXPECT_NEAR(dts * CLIGHT, o.state.clockBias * CLIGHT, 1e-4) << "G" << o.id.number;
      } else {
        const geph_t g = toRtklib(s.glonassEphemerisAt(o.id.number, ep.gpsSeconds - kLeap + 10800));
        geph2pos(t, &g, rs, &dts, &var);
        EXPECT_LT(distance(rs, o.state.position), 5e-3) << "R" << o.id.number << " epoch " << k;
        EXPECT_NEAR(dts * CLIGHT, o.state.clockBias * CLIGHT, 1e-6) << "R" << o.id.number;
      }
      double azel[2] = {o.azimuth * D2R, o.elevation * D2R};
      const double scale = std::pow(o.signals[0].frequency / FREQ1, 2);  // back to GPS L1
      EXPECT_NEAR(ionmodel(gpsTime(ep.gpsSeconds, -ep.clockBias), nav.ion_gps, llh, azel),
                  o.signals[0].ionosphere * scale, 1e-6);
      EXPECT_NEAR(tropmodel(gpsTime(ep.gpsSeconds, 0.0), llh, azel, 0.5), o.troposphere, 1e-6);

      obsd_t ob{};
      ob.time = gpsTime(ep.gpsSeconds, 0.0);
      ob.sat = static_cast<unsigned char>(satno(gps ? SYS_GPS : SYS_GLO, o.id.number));
      ob.P[0] = o.signals[0].pseudorange;
      ob.P[1] = o.signals[1].pseudorange;
      ob.L[0] = o.signals[0].phase;
      ob.L[1] = o.signals[1].phase;
      ob.D[0] = static_cast<float>(o.signals[0].doppler);
      ob.code[0] = CODE_L1C;
      ob.code[1] = gps ? CODE_L2P : CODE_L2C;
      obs.push_back(ob);
    }
    prcopt_t opt = prcopt_default;
    opt.navsys = SYS_GPS | SYS_GLO;
    opt.ionoopt = IONOOPT_BRDC;
    opt.tropopt = TROPOPT_SAAS;
    opt.elmin = 10.0 * D2R;
    sol_t sol{};
    char msg[128] = "";
    ASSERT_EQ(pntpos(obs.data(), static_cast<int>(obs.size()), &nav, &opt, &sol, nullptr, nullptr, msg), 1)
        << msg << " epoch " << k;
    ++solutions;
    EXPECT_LT(distance(sol.rr, s.receiverEcef()), 3.0) << "epoch " << k;
    EXPECT_NEAR(sol.dtr[0], ep.clockBias, 10e-9) << "epoch " << k;  // s
    EXPECT_NEAR(sol.dtr[1], 0.0, 10e-9) << "epoch " << k;           // GLONASS - GPS, s
  }
  EXPECT_EQ(solutions, 30);
}

}  // namespace
