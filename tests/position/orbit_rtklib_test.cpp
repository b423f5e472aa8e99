// The orbits of crdsat_t beside RTKLIB's on every broadcast ephemeris of the
// real RINEX navigation files: eph2pos for GPS (IS-GPS-200), geph2pos for
// GLONASS (fourth-order Runge-Kutta in the rotating frame, 60 s steps).
//
// Tolerances, and what the test found on the four files:
//  - GPS position 1e-6 m (found 2.5e-7 m): the same formulas at the same
//    instant; what is left is rounding on 2.6e7 m and Kepler's residual
//    (Newton stops below 1e-8 rad, quadratically, RTKLIB at 1e-13 rad).
//    Rotating by OmegaE tau alone would be off by up to 2 cm.
//  - GPS clock 1e-7 m (found 5e-9 m): same polynomial and relativistic term.
//  - GPS speed 0.35 m/s (found 0.26 m/s): the library's velocity is that of
//    the unperturbed ellipse; it leaves out the node's drift (OmegaDot r,
//    about 0.23 m/s) and the rates of the harmonic corrections.
//  - GLONASS position 0.1 m (found 4.7 cm): a third-order scheme in the
//    inertial frame against RTKLIB's fourth-order one in the rotating frame,
//    both with 60 s steps, over up to 15 min, and RTKLIB's mu 3.9860044e14
//    and Earth rate 7.292115e-5 against the library's 3.986004418e14 and
//    7.2921151467e-5.  Faults such as the reception instant in place of the
//    transmission instant (270 m) or a J2 term of the wrong sign (tens of
//    metres) lie far above it.
//  - GLONASS speed 1e-3 m/s (found 1.6e-4 m/s), clock 1e-7 m (found 2e-9 m).
//
// The library places the satellite at the transmission instant in the
// Earth-fixed frame of the reception instant.  RTKLIB gives it at the same
// transmission instant in the frame of that instant; the test turns
// RTKLIB's vector about the z axis by the travel time tau = psvd / c:
//  - GPS: by (OmegaE - OmegaDot) tau, because the library evaluates the node
//    at the reception time while the orbit runs at the transmission time
//    (the node's own drift over tau belongs to the rotation);
//  - GLONASS: by OmegaE tau.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "orbit_fixture.hpp"
#include "position/crdsat.hpp"
#include "rinex_nav.hpp"
#include "support/data.hpp"

namespace {

using namespace qeltest::rtk;
using qeltest::orbit::kC;
using qeltest::orbit::kLeap;
using qeltest::orbit::kOmegaE;

constexpr double kTagToGps = 630709200.0;

void rotateZ(const double* in, double angle, double* out) {
    const double c = std::cos(angle), s = std::sin(angle);
    out[0] = in[0] * c + in[1] * s;
    out[1] = -in[0] * s + in[1] * c;
    out[2] = in[2];
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

tblOprGps_t oprGpsFrom(const eph_t& e) {
    tblOprGps_t o{};
    o.length = sizeof o;
    o.actual = 1;
    int week = 0;
    o.af0 = e.f0;
    o.af1 = e.f1;
    o.af2 = e.f2;
    o.toc = static_cast<unsigned>(std::lround(time2gpst(e.toc, &week)));
    o.toe = static_cast<unsigned>(std::lround(e.toes));
    o.sqrtA = std::sqrt(e.A);
    o.e = e.e;
    o.m0 = e.M0;
    o.dn = e.deln;
    o.omega = e.omg;
    o.omega0 = e.OMG0;
    o.omegaDot = e.OMGd;
    o.i0 = e.i0;
    o.idot = e.idot;
    o.cus = e.cus;
    o.cuc = e.cuc;
    o.crs = e.crs;
    o.crc = e.crc;
    o.cis = e.cis;
    o.cic = e.cic;
    o.tgd = e.tgd[0];
    return o;
}

double wrapWeek(double dt) { return dt > 302400.0 ? dt - 604800.0 : (dt < -302400.0 ? dt + 604800.0 : dt); }

// Reception times across the four hours of validity around toe, and ranges
// from the zenith to the horizon.
constexpr int kGpsOffsets[] = {-7200, -5400, -3600, -900, -1, 0, 1, 900, 3600, 5400, 7199};
constexpr double kGpsRanges[] = {19.6e6, 21.0e6, 23.3e6, 25.9e6};

TEST(OrbitRtklib, GpsAgainstEph2pos) {
    double worstPos = 0.0, worstClock = 0.0, worstSpeed = 0.0;
    int checked = 0, implausible = 0;
    for (const char* rel : kRinexNav) {
        const std::string path = qeltest::sharedData(rel);
        QEL_REQUIRE_DATA(path);
        Nav nav(path);
        for (int i = 0; i < nav.nav.n; ++i) {
            const eph_t& eph = nav.nav.eph[i];
            if (!isGps(eph.sat) || eph.A <= 0.0) continue;
            SCOPED_TRACE(std::string(rel) + " G" + std::to_string(eph.sat) + " toe " + std::to_string(eph.toes));
            qeltest::orbit::GpsSat s;
            s.opr = oprGpsFrom(eph);
            s.hdr.num = static_cast<unsigned char>(eph.sat);
            qel::crdsat_t cs;
            const double toeGps = gpsSeconds(eph.toe);
            for (int off : kGpsOffsets)
                for (double P : kGpsRanges) {
                    const double rx = toeGps + off;
                    const unsigned t = static_cast<unsigned>(rx - kTagToGps - kLeap);
                    s.obs.psvd[0] = P;
                    tblCrdSat_t out{};
                    const bool ok = cs.calcCrdGps(t, kLeap, &s.hdr, &s.obs, &s.opr, &out, 0, 0, &s.meteo, &s.ion);
                    // The transmission instant: reception less the range
                    // corrected by the clock polynomial and tgd (not relativity).
                    const double dt = wrapWeek(std::fmod(rx, 604800.0) - s.opr.toc);
                    const double delta = eph.f0 + eph.f1 * dt + eph.f2 * dt * dt - eph.tgd[0];
                    const double tau = P / kC + delta;
                    double rs[6], dts[2], var = 0.0;
                    eph2pos(timeadd(eph.toe, off - tau), &eph, rs, dts, &var);
                    double expected[3];
                    rotateZ(rs, (kOmegaE - eph.OMGd) * tau, expected);
                    // The files hold a few unhealthy ephemerides of satellites
                    // beyond 3e7 m (G14 of 2016-06-06 04:30, sqrtA 6493): refused, marked.
                    if (std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]) > 3e7) {
                        EXPECT_FALSE(ok);
                        EXPECT_EQ(out.onExcl, 1);
                        ++implausible;
                        continue;
                    }
                    ASSERT_TRUE(ok) << "offset " << off;
                    const double dPos = distance(out.crd, expected);
                    EXPECT_LT(dPos, 1e-6) << "offset " << off << " range " << P;
                    worstPos = std::max(worstPos, dPos);

                    // Clock: eph2pos's at transmission (polynomial and
                    // relativity), the polynomial moved to reception as the
                    // library evaluates it; tgd on L1.
                    const double dtTx = dt - tau;
                    const double polyShift = eph.f1 * (dt - dtTx) + eph.f2 * (dt * dt - dtTx * dtTx);
                    const double dClock = std::fabs((out.psvd - P) - kC * (dts[0] + polyShift - eph.tgd[0]));
                    EXPECT_LT(dClock, 1e-7) << "offset " << off;
                    worstClock = std::max(worstClock, dClock);

                    // Speed: RTKLIB's positions 1 s apart, differenced.
                    double a[6], b[6], va[3], vb[3];
                    eph2pos(timeadd(eph.toe, off - tau - 0.5), &eph, a, dts, &var);
                    eph2pos(timeadd(eph.toe, off - tau + 0.5), &eph, b, dts, &var);
                    rotateZ(a, (kOmegaE - eph.OMGd) * tau, va);
                    rotateZ(b, (kOmegaE - eph.OMGd) * tau, vb);
                    double v[3] = {vb[0] - va[0], vb[1] - va[1], vb[2] - va[2]};
                    const double dSpeed = distance(out.spd, v);
                    EXPECT_LT(dSpeed, 0.35) << "offset " << off;
                    worstSpeed = std::max(worstSpeed, dSpeed);
                    ++checked;
                }
        }
    }
    std::printf("GPS against eph2pos: %d cases (%d beyond 3e7 m, refused); largest differences: position %.3g m, "
                "clock %.3g m, speed %.3g m/s\n",
                checked, implausible, worstPos, worstClock, worstSpeed);
    EXPECT_GT(checked, 1000);
}

// GLONASS: tb of the ephemeris in GLONASS time of day, and the tag at a
// reception time dt from it.
constexpr double kUnix2000 = 946684800.0;  // 2000-01-01 00:00 as a POSIX time
constexpr int kGloOffsets[] = {-900, -899, -600, -301, -60, -59, -1, 0, 1, 59, 60, 301, 600, 899, 900};
constexpr double kGloRanges[] = {19.2e6, 21.5e6, 24.8e6};

TEST(OrbitRtklib, GloAgainstGeph2pos) {
    double worstPos = 0.0, worstClock = 0.0, worstSpeed = 0.0;
    int checked = 0;
    for (const char* rel : kRinexNav) {
        const std::string path = qeltest::sharedData(rel);
        QEL_REQUIRE_DATA(path);
        Nav nav(path);
        for (int i = 0; i < nav.nav.ng; ++i) {
            const geph_t& g = nav.nav.geph[i];
            const gtime_t utc = gpst2utc(g.toe);
            const double tagToe = static_cast<double>(utc.time) + utc.sec + 10800.0 - kUnix2000;
            if (std::fabs(tagToe - std::round(tagToe)) > 1e-6) continue;
            SCOPED_TRACE(std::string(rel) + " R" + std::to_string(g.sat) + " tag " + std::to_string(tagToe));
            qeltest::orbit::GloSat s;
            s.opr.tb = static_cast<unsigned>(std::llround(tagToe)) % 86400u;
            s.opr.x = g.pos[0];
            s.opr.y = g.pos[1];
            s.opr.z = g.pos[2];
            s.opr.vx = g.vel[0];
            s.opr.vy = g.vel[1];
            s.opr.vz = g.vel[2];
            s.opr.ax = g.acc[0];
            s.opr.ay = g.acc[1];
            s.opr.az = g.acc[2];
            s.opr.tau = g.taun;
            s.opr.gamma = g.gamn;
            s.opr.dTau = g.dtaun;
            s.hdr.lit = static_cast<unsigned char>(g.frq < 0 ? g.frq + 32 : g.frq);
            qel::crdsat_t cs;
            for (int off : kGloOffsets)
                for (double P : kGloRanges) {
                    const unsigned t = static_cast<unsigned>(std::llround(tagToe) + off);
                    s.obs.psvd[0] = P;
                    tblCrdSat_t out{};
                    ASSERT_TRUE(cs.calcCrdGlo(t, &s.hdr, &s.obs, &s.opr, &out, 0, 0, &s.meteo));
                    EXPECT_EQ(out.onExcl, 0);
                    const double tau = (P - kC * (g.taun - g.gamn * off)) / kC;
                    double rs[6], dts[2], var = 0.0;
                    geph2pos(timeadd(g.toe, off - tau), &g, rs, dts, &var);
                    double expected[3];
                    rotateZ(rs, kOmegaE * tau, expected);
                    const double dPos = distance(out.crd, expected);
                    EXPECT_LT(dPos, 0.1) << "offset " << off << " range " << P;
                    worstPos = std::max(worstPos, dPos);

                    // Speed: RTKLIB's positions 1 s apart, differenced.
                    double a[6], b[6], va[3], vb[3];
                    geph2pos(timeadd(g.toe, off - tau - 0.5), &g, a, dts, &var);
                    geph2pos(timeadd(g.toe, off - tau + 0.5), &g, b, dts, &var);
                    rotateZ(a, kOmegaE * tau, va);
                    rotateZ(b, kOmegaE * tau, vb);
                    const double v[3] = {vb[0] - va[0], vb[1] - va[1], vb[2] - va[2]};
                    const double dSpeed = distance(out.spd, v);
                    EXPECT_LT(dSpeed, 1e-3) << "offset " << off;
                    worstSpeed = std::max(worstSpeed, dSpeed);

                    // Clock at reception: -tau_n + gamma_n (t - tb).
                    geph2pos(timeadd(g.toe, off), &g, rs, dts, &var);
                    const double dClock = std::fabs((out.psvd - P) - kC * dts[0]);
                    EXPECT_LT(dClock, 1e-7);
                    worstClock = std::max(worstClock, dClock);
                    ++checked;
                }
        }
    }
    std::printf("GLONASS against geph2pos: %d cases; largest differences: position %.3g m, clock %.3g m, speed %.3g m/s\n",
                checked, worstPos, worstClock, worstSpeed);
    EXPECT_GT(checked, 1000);
}

}  // namespace
