// The real broadcast ephemerides of ESBC (2020-06-25), sent as the satellites
// send them (GPS LNAV subframes, GLONASS strings) in a composed recording,
// through the frame converter and the coordinate service: every usable
// satellite appears, GLONASS first, at RTKLIB's position of the same
// ephemeris; a GLONASS state vector pushed below orbit is kept and marked,
// a GPS satellite with a corrupted sqrtA is left out; a frame without
// satellites keeps the list's time tag.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "qel.h"
#include "qelsim/glonav.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/time.hpp"
#include "rinex_nav.hpp"
#include "support/data.hpp"

namespace {

using namespace qeltest::rtk;

constexpr double kC = 299792458.0;
constexpr int kLeap = 18;
// ESBC00DNK antenna reference point, m (ITRF / WGS-84).
constexpr double kRef[3] = {3582104.9284, 532590.1229, 5232755.3090};

struct Picked {
    const eph_t* gps[12] = {};
    int numGps = 0;
    const geph_t* glo[12] = {};
    int numGlo = 0;
};

double elevationOf(const double* rs) {
    double pos[3], e[3], azel[2];
    ecef2pos(kRef, pos);
    const double r = geodist(rs, kRef, e);
    (void)r;
    satazel(pos, e, azel);
    return azel[1] * R2D;
}

// GLONASS ephemeris of RTKLIB into the encoder's terms (PZ-90 metres,
// tb in seconds of the GLONASS day, UTC + 3 h).
qelsim::GloBroadcast broadcastOf(const geph_t& g) {
    qelsim::GloBroadcast b;
    const gtime_t utc = gpst2utc(g.toe);
    double ep[6];
    time2epoch(timeadd(utc, 10800.0), ep);
    b.eph.tb = static_cast<std::uint32_t>(std::lround(ep[3] * 3600 + ep[4] * 60 + ep[5]));
    b.eph.x = g.pos[0], b.eph.y = g.pos[1], b.eph.z = g.pos[2];
    b.eph.vx = g.vel[0], b.eph.vy = g.vel[1], b.eph.vz = g.vel[2];
    b.eph.ax = g.acc[0], b.eph.ay = g.acc[1], b.eph.az = g.acc[2];
    b.eph.gamma = g.gamn;
    b.eph.tau = g.taun;
    b.eph.dTau = g.dtaun;
    b.eph.slot = g.sat - satno(SYS_GLO, 1) + 1;
    b.eph.nt = 1;
    return b;
}

TEST(EsbcRecording, RealEphemeridesThroughConverterAndService) {
    const std::string path = qeltest::sharedData(kRinexNav[0]);
    QEL_REQUIRE_DATA(path);
    Nav nav(path);
    // 2020-06-25 10:00:00 GPST; ephemerides whose validity covers the next
    // two minutes, satellites above 10 degrees.
    const double ep0[6] = {2020, 6, 25, 10, 0, 0};
    const gtime_t t0 = epoch2time(ep0);
    Picked p;
    std::map<int, const eph_t*> bestGps;
    for (int i = 0; i < nav.nav.n; ++i) {
        const eph_t& e = nav.nav.eph[i];
        if (!isGps(e.sat) || e.svh != 0) continue;
        const double dt = timediff(t0, e.toe);
        if (dt < -3600 || dt > 3600) continue;
        auto& best = bestGps[e.sat];
        if (best == nullptr || std::fabs(dt) < std::fabs(timediff(t0, best->toe))) best = &e;
    }
    for (auto& [sat, e] : bestGps) {
        double rs[3], dts;
        double var;
        eph2pos(t0, e, rs, &dts, &var);
        if (elevationOf(rs) > 10.0 && p.numGps < 10) p.gps[p.numGps++] = e;
    }
    std::map<int, const geph_t*> bestGlo;
    for (int i = 0; i < nav.nav.ng; ++i) {
        const geph_t& g = nav.nav.geph[i];
        const double dt = timediff(t0, g.toe);
        if (g.svh != 0 || dt < -900 || dt > 900) continue;
        auto& best = bestGlo[g.sat];
        if (best == nullptr || std::fabs(dt) < std::fabs(timediff(t0, best->toe))) best = &g;
    }
    for (auto& [sat, g] : bestGlo) {
        double rs[3], dts, var;
        geph2pos(t0, g, rs, &dts, &var);
        if (elevationOf(rs) > 10.0 && p.numGlo < 8) p.glo[p.numGlo++] = g;
    }
    ASSERT_GE(p.numGps, 6);
    ASSERT_GE(p.numGlo, 4);
    const int corruptedGps = p.gps[1]->sat;                      // sqrtA far too large
    const int lowGlo = p.glo[1]->sat - satno(SYS_GLO, 1) + 1;    // state vector below orbit

    int* cnv = cnvx0c_init();
    int* crd = crdsat_init();
    double ref[3] = {kRef[0], kRef[1], kRef[2]};
    crdsat_setPnt(crd, ref, 0, 0);
    int week = 0;
    const double tow0 = time2gpst(t0, &week);
    lsttblCrdSat_t* out = nullptr;
    lsttblSat_t* lst = nullptr;
    std::uint32_t tag = 0;
    for (int k = 0; k < 70; ++k) {
        const std::uint32_t rsvr = qelsim::receiverTimeFromGps(week, static_cast<std::int64_t>(tow0) + k, kLeap);
        tag = qelsim::timeTagFromReceiverTime(rsvr);
        const std::int64_t gpsSec = qelsim::gpsSecondsFromTimeTag(tag, kLeap);
        const gtime_t t = timeadd(t0, k);
        qelsim::Frame f;
        f.header.receiverTime = rsvr;
        f.header.gpsMinusUtc = kLeap;
        for (int i = 0; i < p.numGlo; ++i) {
            qelsim::GloBroadcast b = broadcastOf(*p.glo[i]);
            if (b.eph.slot == lowGlo) b.eph.x = b.eph.y = b.eph.z = 5.0e6;  // 8660 km from the centre
            double rs[3], dts, var;
            geph2pos(t, p.glo[i], rs, &dts, &var);
            qelsim::Block blk = qelsim::Block::glonass(static_cast<std::uint8_t>(b.eph.slot), p.glo[i]->frq);
            const double range = std::sqrt(std::pow(rs[0] - kRef[0], 2) + std::pow(rs[1] - kRef[1], 2) +
                                           std::pow(rs[2] - kRef[2], 2));
            blk.signal(0).pseudorange = range - kC * dts;
            blk.elevation = elevationOf(rs);
            blk.glonassString = qelsim::gloStandardStringAt(b, tag);
            f.blocks.push_back(blk);
        }
        for (int i = 0; i < p.numGps; ++i) {
            qelsim::LnavBroadcast b;
            const qelsim::GpsSubframeSlot slot = qelsim::gpsSubframeEndedBy(gpsSec);
            b.ephemeris = ephemerisFrom(*p.gps[i], slot.week);
            if (p.gps[i]->sat == corruptedGps) b.ephemeris.sqrtA = 7000.0;  // 4.9e7 m
            double rs[3], dts, var;
            eph2pos(t, p.gps[i], rs, &dts, &var);
            qelsim::Block blk = qelsim::Block::gps(static_cast<std::uint8_t>(p.gps[i]->sat));
            const double range = std::sqrt(std::pow(rs[0] - kRef[0], 2) + std::pow(rs[1] - kRef[1], 2) +
                                           std::pow(rs[2] - kRef[2], 2));
            blk.signal(0).pseudorange = range - kC * dts;
            blk.elevation = elevationOf(rs);
            blk.gpsSubframe = qelsim::lnavEncode(b, slot).frame();
            f.blocks.push_back(blk);
        }
        std::vector<std::uint8_t> bytes = qelsim::compose(f);
        lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(cnv, bytes.data()));
        out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, lst, getTmQel(lst), kLeap));
    }
    ASSERT_EQ(lst->numGlo, static_cast<unsigned>(p.numGlo));
    ASSERT_EQ(lst->numGps, static_cast<unsigned>(p.numGps));
    // Every GLONASS satellite, the low one marked; every GPS satellite but the
    // one with the corrupted orbit.
    ASSERT_EQ(out->num, static_cast<unsigned>(p.numGlo + p.numGps - 1));
    EXPECT_EQ(out->tmQel, tag);
    const gtime_t tLast = timeadd(t0, 69);
    for (unsigned i = 0; i < out->num; ++i) {
        const tblCrdSat_t& e = out->tbl[i];
        EXPECT_EQ(e.sys, i < static_cast<unsigned>(p.numGlo) ? 0 : 1) << i;  // GLONASS first
        if (e.sys == 1) {
            EXPECT_NE(e.num, corruptedGps);
        }
        if (e.sys == 0 && e.num == lowGlo) {
            EXPECT_EQ(e.onExcl, 1);
            continue;
        }
        EXPECT_EQ(e.onExcl, 0) << int(e.num);
        // Within the satellite's travel over the 70 ms of light time and the
        // Earth's turn meanwhile: RTKLIB's position at the reception instant.
        double rs[3], dts, var;
        if (e.sys == 1) {
            const eph_t* eph = nullptr;
            for (int j = 0; j < p.numGps; ++j)
                if (p.gps[j]->sat == e.num) eph = p.gps[j];
            ASSERT_NE(eph, nullptr);
            eph2pos(tLast, eph, rs, &dts, &var);
        } else {
            const geph_t* g = nullptr;
            for (int j = 0; j < p.numGlo; ++j)
                if (p.glo[j]->sat - satno(SYS_GLO, 1) + 1 == e.num) g = p.glo[j];
            ASSERT_NE(g, nullptr);
            geph2pos(tLast, g, rs, &dts, &var);
        }
        const double d = std::sqrt(std::pow(e.crd[0] - rs[0], 2) + std::pow(e.crd[1] - rs[1], 2) +
                                   std::pow(e.crd[2] - rs[2], 2));
        EXPECT_LT(d, 400.0) << (e.sys ? 'G' : 'R') << int(e.num);
    }
    // Nothing counted: the list keeps its time tag.
    const std::vector<std::uint8_t> empty = qelsim::compose(qelsim::Frame{});
    std::vector<std::uint8_t> copy = empty;
    out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, cnvx0c_upx0c(cnv, copy.data()), tag + 1, kLeap));
    EXPECT_EQ(out->num, 0u);
    EXPECT_EQ(out->tmQel, tag);
    crdsat_finit(crd);
    cnvx0c_finit(cnv);
}

}  // namespace
