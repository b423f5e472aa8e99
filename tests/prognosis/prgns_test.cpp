// The visibility prognosis on almanacs built here: the span limits, the
// record flags, the orbit's closed-form cases, the geometry, the almanac
// collection's choices, the runs and the list's cap, and the mends (the GPS
// week rollovers, a refused frame code, bounded GLONASS iterations).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "prognosis/prgns.hpp"
#include "support/sat_list.hpp"

namespace {

using qel::prgns_t;

constexpr double kC = 299792458.0;
constexpr double kPi = 3.141592653589793;

// 2024-01-01 12:00 GLONASS time as a time tag; GPS week 2295 (271 after the
// second rollover), the GLONASS four-year interval 8 (2024-2027), day 1.
constexpr unsigned kDay = 86400;
constexpr unsigned kT2024 = (8766u * kDay) + 12 * 3600;  // 2024-01-01 12:00 (2000..2023: 8766 days)
constexpr unsigned kGpsWeek2024 = 2295;

// A GPS almanac of 32 identical healthy satellites (one orbit), reference
// time toa of week wna (ten bits).
tblAlmGps_t gpsAlmanac(unsigned wna, unsigned toa) {
    tblAlmGps_t a{};
    a.length = sizeof a;
    a.actual = 1;
    a.wna = wna;
    a.toa = toa;
    for (int k = 0; k < 32; ++k) {
        tblAlmGpsRec_t& r = a.alm[k];
        r.length = sizeof r;
        r.num = static_cast<unsigned char>(k + 1);
        r.toa = toa;
        r.sqrtA = 5153.6;
        r.e = 0.01;
        r.m0 = 0.3;
        r.omega = 0.5;
        r.omega0 = 1.2;
        r.omegaDot = -8.0e-9;
        r.dI = 0.01;
    }
    return a;
}

// A GLONASS almanac of day na in interval n4, 24 identical circular records.
tblAlmGlo_t gloAlmanac(unsigned n4, unsigned na) {
    tblAlmGlo_t a{};
    a.length = sizeof a;
    a.actual = 1;
    a.n4 = n4;
    a.na = na;
    for (int k = 0; k < 24; ++k) {
        tblAlmGloRec_t& r = a.alm[k];
        r.length = sizeof r;
        r.num = static_cast<unsigned char>(k + 1);
        r.lit = static_cast<unsigned char>(k < 7 ? 25 + k : k - 7);
        r.onSystem = 1;
        r.lambda = 0.2;
        r.lambdaT = 30000.0;
        r.dT = -2655.0;
        r.e = 0.001;
        r.omega = 0.3;
    }
    return a;
}

// GPS time of week of the instant t (a time tag) and the instant's week.
unsigned gpsToaAt(unsigned t, int leap) {
    const long long gps = static_cast<long long>(t) + 630720000LL - 10800 + leap;
    return static_cast<unsigned>(gps % 604800);
}

// An observer on the WGS-84 ellipsoid that sees the satellite of record 0 of
// both almanacs at tm high above its horizon, found on a coarse grid.
struct Seen {
    bool found = false;
    double blh[3] = {0, 0, 0};
};

Seen observerSeeing(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, unsigned tm, int leap) {
    for (int lat = -80; lat <= 80; lat += 5)
        for (int lon = -180; lon < 180; lon += 5) {
            prgns_t p;
            double blh[3] = {double(lat), double(lon), 0.0};
            p.set(blh, 1, 0, 30);
            const lsttblPrgSat_t* l = p.get(glo, gps, tm, leap);
            bool g = glo == nullptr, r = gps == nullptr;
            for (unsigned i = 0; i < l->num; ++i) (l->tbl[i].sys == 0 ? g : r) = true;
            if (g && r) return Seen{true, {double(lat), double(lon), 0.0}};
        }
    return Seen{};
}

// Satellites seen from six observers on the Earth's surface on the axes,
// mask 0: a satellite farther than sqrt(3) Earth radii from the centre is
// above the horizon of at least one of them.
unsigned anywhere(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, unsigned tm, int leap) {
    unsigned seen = 0;
    bool listed[2][33] = {};
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {1.0, -1.0}) {
            double x[3] = {0, 0, 0};
            x[axis] = sign * 6371000.0;
            prgns_t p;
            p.set(x, 0, 0, 0);
            const lsttblPrgSat_t* l = p.get(glo, gps, tm, leap);
            for (unsigned i = 0; i < l->num; ++i) {
                bool& b = listed[l->tbl[i].sys][l->tbl[i].num % 33];
                if (!b) ++seen;
                b = true;
            }
        }
    return seen;
}

unsigned countSys(const lsttblPrgSat_t* l, unsigned sys) {
    unsigned n = 0;
    for (unsigned i = 0; i < l->num; ++i) n += l->tbl[i].sys == sys;
    return n;
}

// ---------------------------------------------------------------- GPS

// The almanac time of a ten-bit week is taken in the 1024-week block nearest
// the instant: weeks of 1999, 2019 and 2024 alike.  The rule that fixes the
// first block predicts nothing after April 2019.
TEST(PrgnsGps, AlmanacTimeInTheNearestWeekBlock) {
    const unsigned toa = gpsToaAt(kT2024, 18);
    const std::int64_t t = prgns_t::gpsAlmanacTime(toa, kGpsWeek2024 % 1024, 18, kT2024);
    EXPECT_EQ(t, static_cast<std::int64_t>(kT2024));
    // The same almanac week and toa seen 10 days later still resolves to it.
    EXPECT_EQ(prgns_t::gpsAlmanacTime(toa, kGpsWeek2024 % 1024, 18, kT2024 + 10 * kDay), t);
    // Before the 2019 rollover: week 2000 (976 in ten bits) of 2018.
    const unsigned t2018 = kT2024 - (kGpsWeek2024 - 2000) * 604800u;
    EXPECT_EQ(prgns_t::gpsAlmanacTime(toa, 2000 % 1024, 18, t2018), static_cast<std::int64_t>(t2018));
    // With 18 leap seconds the almanac time lies 18 s earlier than with none.
    EXPECT_EQ(prgns_t::gpsAlmanacTime(toa, 100, 0, kT2024) - prgns_t::gpsAlmanacTime(toa, 100, 18, kT2024), 18);

    // The ten-bit week itself, 271 weeks after the 2019 rollover, predicts.
    tblAlmGps_t alm = gpsAlmanac(kGpsWeek2024 % 1024, toa);
    for (int k = 1; k < 32; ++k) alm.alm[k].onEmpty = 1;
    EXPECT_EQ(anywhere(nullptr, &alm, kT2024, 18), 1u);
}

TEST(PrgnsGps, SpanAndTheTimeParameterForm) {
    const unsigned toa = gpsToaAt(kT2024, 18);
    tblAlmGps_t alm = gpsAlmanac(kGpsWeek2024 % 1024, toa);
    for (int k = 1; k < 32; ++k) alm.alm[k].onEmpty = 1;  // one satellite
    struct Case {
        long long dt;  // s from the almanac time
        unsigned want;
    };
    for (const Case& c : {Case{0, 1}, Case{7776000, 1}, Case{7776001, 0}, Case{-7776000, 1}, Case{-7776001, 0}})
        EXPECT_EQ(anywhere(nullptr, &alm, static_cast<unsigned>(kT2024 + c.dt), 18), c.want) << c.dt;
    // The time-parameter form: not valid adds nothing; dtLs is the leap.
    const Seen s = observerSeeing(nullptr, &alm, kT2024, 18);
    ASSERT_TRUE(s.found);
    prgns_t p;
    p.set(s.blh, 1, 0, 30);
    tblTimePrmGps_t tp{};
    tp.length = sizeof tp;
    tp.dtLs = 18;
    EXPECT_EQ(p.get(nullptr, &alm, &tp, kT2024)->num, 0u);
    tp.actual = 1;
    EXPECT_EQ(p.get(nullptr, &alm, &tp, kT2024)->num, 1u);
    const tblPrgSat_t withTp = p.list()->tbl[0];
    EXPECT_EQ(p.get(nullptr, &alm, kT2024, 18)->tbl[0].crd[0], withTp.crd[0]);
    EXPECT_EQ(p.get(nullptr, &alm, nullptr, kT2024)->num, 0u);
}

TEST(PrgnsGps, UnhealthyAndEmptyRecordsAndTheCircularOrbit) {
    const unsigned toa = gpsToaAt(kT2024, 18);
    tblAlmGps_t alm = gpsAlmanac(kGpsWeek2024 % 1024, toa);
    const Seen s = observerSeeing(nullptr, &alm, kT2024, 18);
    ASSERT_TRUE(s.found);
    for (int k = 0; k < 32; ++k) alm.alm[k].onEmpty = 1;
    alm.alm[3].onEmpty = 0;
    alm.alm[4].onEmpty = 0;
    alm.alm[4].healL = 1;
    alm.alm[5].onEmpty = 0;
    alm.alm[5].e = 0.0;  // circular: nu = E = M, no radial speed
    prgns_t p;
    p.set(s.blh, 1, 0, 0);
    const lsttblPrgSat_t* l = p.get(nullptr, &alm, kT2024, 18);
    ASSERT_EQ(l->num, 2u);
    EXPECT_EQ(l->tbl[0].num, 4);
    EXPECT_EQ(l->tbl[0].lit, 4);
    EXPECT_EQ(l->tbl[0].onSystem, 1);
    EXPECT_EQ(l->tbl[1].num, 6);
    const tblPrgSat_t& c = l->tbl[1];
    // On a circle the inertial speed is sqrt(mu / A) and the radius A.
    const double A = 5153.6 * 5153.6;
    const double r = std::sqrt(c.crd[0] * c.crd[0] + c.crd[1] * c.crd[1] + c.crd[2] * c.crd[2]);
    EXPECT_NEAR(r, A, 1e-6 * A);
    const double w = 7.2921151467e-5;
    const double vi[3] = {c.spd[0] - w * c.crd[1], c.spd[1] + w * c.crd[0], c.spd[2]};
    EXPECT_NEAR(std::sqrt(vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2]), std::sqrt(3.986005e14 / A), 1e-6);
    // Radial speed zero: the velocity (inertial) is perpendicular to the radius.
    EXPECT_NEAR((vi[0] * c.crd[0] + vi[1] * c.crd[1] + vi[2] * c.crd[2]) / r, 0.0, 1e-6);
    EXPECT_NEAR(c.delay, std::sqrt(std::pow(c.crd[0] - p.observer()[0], 2) + std::pow(c.crd[1] - p.observer()[1], 2) +
                                   std::pow(c.crd[2] - p.observer()[2], 2)) / kC,
                1e-15);
}

// ---------------------------------------------------------------- GLONASS

TEST(PrgnsGlo, SpanAndTheDayStart) {
    tblAlmGlo_t alm = gloAlmanac(8, 1);
    for (int k = 1; k < 24; ++k) alm.alm[k].onEmpty = 1;
    const unsigned T0 = (6u * 1461u) * kDay;  // 2024-01-01 00:00 GLONASS time
    struct Case {
        long long dt;
        unsigned want;
    };
    for (const Case& c : {Case{0, 1}, Case{7776000, 1}, Case{7776001, 0}, Case{-7776000, 1}, Case{-7776001, 0}})
        EXPECT_EQ(anywhere(&alm, nullptr, static_cast<unsigned>(T0 + c.dt), 18), c.want) << c.dt;
    // An n4 below 2 lands far outside the span.
    tblAlmGlo_t old = gloAlmanac(1, 1);
    EXPECT_EQ(anywhere(&old, nullptr, T0, 18), 0u);
}

// All orbital parameters zero: a circular orbit of period 43200 s at 63
// degrees, node longitude 0 at the day start; and the node crossing of the
// almanac: the orbit is continuous across it (W = -1 before, 0 after).
TEST(PrgnsGlo, AllZeroRecordAndTheNodeCrossing) {
    tblAlmGlo_t alm = gloAlmanac(8, 1);
    for (tblAlmGloRec_t& r : alm.alm) {
        const unsigned char num = r.num, lit = r.lit;
        std::memset(&r, 0, sizeof r);
        r.length = sizeof r;
        r.num = num;
        r.lit = lit;
        r.onEmpty = 2;
    }
    const unsigned T0 = (6u * 1461u) * kDay;
    const Seen s = observerSeeing(&alm, nullptr, T0 + 3 * 3600, 18);
    ASSERT_TRUE(s.found);
    prgns_t p;
    p.set(s.blh, 1, 1, 0);
    const lsttblPrgSat_t* l = p.get(&alm, nullptr, T0 + 3 * 3600, 18);
    ASSERT_GT(l->num, 0u);
    const tblPrgSat_t& e = l->tbl[0];
    const double r = std::sqrt(e.crd[0] * e.crd[0] + e.crd[1] * e.crd[1] + e.crd[2] * e.crd[2]);
    // Kepler's third law for 43200 s, within the J20 correction of the axis.
    const double a = std::cbrt(398600.4418e9 * std::pow(43200.0 / (2 * kPi), 2));
    EXPECT_NEAR(r, a, 30000.0);
    // Inclination: the orbit normal from position and inertial velocity.
    const double w = 7.292115e-5;
    const double v[3] = {e.spd[0] - w * e.crd[1], e.spd[1] + w * e.crd[0], e.spd[2]};
    const double nz = e.crd[0] * v[1] - e.crd[1] * v[0];
    const double nn = std::hypot(e.crd[1] * v[2] - e.crd[2] * v[1], e.crd[2] * v[0] - e.crd[0] * v[2], nz);
    EXPECT_NEAR(std::acos(nz / nn) * 180.0 / kPi, 63.0, 0.05);

    // Across the node crossing (lambdaT = 0 at the day start, W = -1 before
    // it and 0 after): the orbit runs on without a jump.
    tblAlmGlo_t one = alm;
    for (int k = 1; k < 24; ++k) one.alm[k].onEmpty = 1;
    bool checked = false;
    for (int lat = -80; lat <= 80 && !checked; lat += 10)
        for (int lon = -180; lon < 180 && !checked; lon += 10) {
            prgns_t q;
            const double blh[3] = {double(lat), double(lon), 0};
            q.set(blh, 1, 1, 0);
            const lsttblPrgSat_t* b = q.get(&one, nullptr, T0 - 1, 18);
            if (b->num != 1) continue;
            const tblPrgSat_t before = b->tbl[0];
            const lsttblPrgSat_t* c = q.get(&one, nullptr, T0 + 1, 18);
            if (c->num != 1) continue;
            const tblPrgSat_t after = c->tbl[0];
            const lsttblPrgSat_t* e3 = q.get(&one, nullptr, T0 + 3, 18);
            if (e3->num != 1) continue;
            // The step over the crossing equals the step after it.
            const double d1 = std::hypot(after.crd[0] - before.crd[0], after.crd[1] - before.crd[1],
                                         after.crd[2] - before.crd[2]);
            const double d2 = std::hypot(e3->tbl[0].crd[0] - after.crd[0], e3->tbl[0].crd[1] - after.crd[1],
                                         e3->tbl[0].crd[2] - after.crd[2]);
            EXPECT_NEAR(d1, d2, 1.0);
            EXPECT_GT(d1, 6000.0);
            checked = true;
        }
    EXPECT_TRUE(checked);
}

TEST(PrgnsGlo, FlagsOfTheRecords) {
    tblAlmGlo_t alm = gloAlmanac(8, 1);
    const unsigned T0 = (6u * 1461u) * kDay;
    const Seen s = observerSeeing(&alm, nullptr, T0 + 40000, 18);
    ASSERT_TRUE(s.found);
    alm.alm[0].onErrData = 1;
    alm.alm[1].onEmpty = 1;
    alm.alm[2].onSystem = 0;
    prgns_t p;
    p.set(s.blh, 1, 1, 30);
    const lsttblPrgSat_t* l = p.get(&alm, nullptr, T0 + 40000, 18);
    ASSERT_EQ(l->num, 22u);
    EXPECT_EQ(l->tbl[0].num, 3);
    EXPECT_EQ(l->tbl[0].onSystem, 0);
    EXPECT_EQ(l->tbl[0].lit, 27);
    EXPECT_EQ(l->tbl[0].sys, 0);
}

// A record no orbit fits (a draconian period near zero, an eccentricity of
// one) is left out, and the call returns at once; so is a record without a
// slot number.
TEST(PrgnsGlo, RecordsThatMakeNoOrbitAreSkippedInBoundedTime) {
    tblAlmGlo_t alm = gloAlmanac(8, 1);
    const unsigned T0 = (6u * 1461u) * kDay;
    const Seen s = observerSeeing(&alm, nullptr, T0 + 40000, 18);
    ASSERT_TRUE(s.found);
    alm.alm[0].dT = -43199.999;
    alm.alm[1].e = 0.9999999;
    alm.alm[2].e = std::numeric_limits<double>::quiet_NaN();
    alm.alm[3].dTdot = 1e300;
    alm.alm[4].lambda = std::numeric_limits<double>::infinity();
    alm.alm[5].num = 0;  // a record no almanac string filled: no slot
    prgns_t p;
    p.set(s.blh, 1, 1, 30);
    const auto start = std::chrono::steady_clock::now();
    const lsttblPrgSat_t* l = p.get(&alm, nullptr, T0 + 40000, 18);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(l->num, 18u);
    for (unsigned i = 0; i < l->num; ++i) EXPECT_GT(l->tbl[i].num, 6) << i;
}

// ---------------------------------------------------------------- geometry

TEST(PrgnsGeometry, AzimuthDopplerAndDelay) {
    const double obs[3] = {6378137.0, 0.0, 0.0};  // on the equator at longitude 0
    struct Case {
        const char* name;
        double sat[3];
        double lo, hi;
    };
    const Case cases[] = {
        {"north", {6378137.0 + 1e7, 0.0, 1e7}, 0.0, 1e-9},
        {"east", {6378137.0 + 1e7, 1e7, 0.0}, 90.0 - 1e-9, 90.0 + 1e-9},
        {"west", {6378137.0 + 1e7, -1e7, 0.0}, 270.0 - 1e-9, 270.0 + 1e-9},
        {"just west of north", {6378137.0 + 1e7, -1.0, 1e7}, 359.99, 360.0},
        {"a hair west of north", {6378137.0 + 1e7, -1e-12, 1e7}, 0.0, 360.0},
    };
    for (const Case& c : cases) {
        const double az = prgns_t::calcAz(c.sat, obs, 0);
        EXPECT_GE(az, c.lo) << c.name;
        EXPECT_LE(az, c.hi) << c.name;
        EXPECT_LT(az, 360.0) << c.name;
        EXPECT_GE(az, 0.0) << c.name;
    }
    // A GPS satellite receding at 1000 m/s.
    const double sat[3] = {6378137.0 + 2e7, 0.0, 0.0};
    const double away[3] = {1000.0, 0.0, 0.0};
    EXPECT_DOUBLE_EQ(prgns_t::calcDop(sat, away, 1, 7, obs), -1000.0 / kC * 1575.42 * 1000000.0);
    // GLONASS channel codes 25..31 stand for -7..-1; 30 is channel -2.
    for (unsigned char code : {static_cast<unsigned char>(25), static_cast<unsigned char>(30), static_cast<unsigned char>(31), static_cast<unsigned char>(0), static_cast<unsigned char>(6)}) {
        const int k = code > 24 ? code - 32 : code;
        EXPECT_DOUBLE_EQ(prgns_t::calcDop(sat, away, 0, code, obs), -1000.0 / kC * (1602.0 + 0.5625 * k) * 1000000.0)
            << int(code);
    }
    EXPECT_DOUBLE_EQ(prgns_t::calcDelay(sat, obs), 2e7 / kC);
    EXPECT_DOUBLE_EQ(prgns_t::calcUm(sat, obs), 90.0);
    // The prognosis's own latitude: ten passes from the geocentric one.
    double blh[3] = {0, 0, -1};
    const double p45[3] = {4517590.878, 0.0, 4487348.409};  // 45 N on WGS-84
    prgns_t::xyz_blh(p45, 0, blh);
    EXPECT_NEAR(blh[0], 45.0, 1e-6);
    EXPECT_EQ(blh[1], 0.0);
    EXPECT_EQ(blh[2], -1);  // the height is not written
    const double south[3] = {0.0, 0.0, -6356752.0};
    prgns_t::xyz_blh(south, 1, blh);
    EXPECT_EQ(blh[0], -90.0);
    EXPECT_EQ(blh[1], 0.0);
}

// ---------------------------------------------------------------- the object and its runs

TEST(Prgns, SetAndTheRunsBeforeAndAfter) {
    prgns_t p;
    EXPECT_EQ(p.getNumAlmGlo(), 255);
    EXPECT_EQ(p.getNumAlmGps(), 255);
    tblAlmGlo_t glo = gloAlmanac(8, 1);
    const lsttblPrgSat_t* l = p.get(&glo, nullptr, 1234, 18);
    EXPECT_EQ(l->num, 0u);
    EXPECT_EQ(l->tmQel, 1234u);
    EXPECT_EQ(l->length, sizeof(lsttblPrgSat_t));
    // A frame code the conversions do not know is no setting, and stops nothing.
    const double blh[3] = {55.0, 37.0, 150.0};
    p.set(blh, 1, 2, 10);
    EXPECT_FALSE(p.observerSet());
    p.set(blh, 1, 0, 10);
    EXPECT_TRUE(p.observerSet());
    EXPECT_EQ(p.list()->crd[0], 55.0);
    EXPECT_EQ(p.list()->kind, 1);
    EXPECT_EQ(p.list()->frame, 0);
    EXPECT_EQ(p.list()->mask, 10);
    const double* x = p.observer();
    EXPECT_NEAR(std::hypot(x[0], x[1], x[2]), 6364000.0, 20000.0);
    const double other[3] = {1.0, 2.0, 3.0};
    p.set(other, 0, 7, 0);  // refused: the WGS-84 point stays
    EXPECT_EQ(p.observer()[0], x[0]);
    EXPECT_EQ(p.list()->kind, 1);
    EXPECT_EQ(p.get(nullptr, nullptr, 99, 18)->tmQel, 99u);
    EXPECT_EQ(p.get(nullptr, nullptr, 99, 18)->num, 0u);
}

// More satellites than the list holds: the first 30, GLONASS first.
TEST(Prgns, ThirtyAtMostGlonassFirst) {
    tblAlmGlo_t glo = gloAlmanac(8, 1);
    const unsigned T0 = (6u * 1461u) * kDay;
    const unsigned tm = T0 + 40000;
    const unsigned toa = gpsToaAt(tm, 18);
    tblAlmGps_t gps = gpsAlmanac(kGpsWeek2024 % 1024, toa);
    const Seen s = observerSeeing(&glo, &gps, tm, 18);
    ASSERT_TRUE(s.found);
    prgns_t p;
    p.set(s.blh, 1, 0, 30);
    const lsttblPrgSat_t* l = p.get(&glo, &gps, tm, 18);
    ASSERT_EQ(l->num, 30u);
    EXPECT_EQ(countSys(l, 0), 24u);
    EXPECT_EQ(countSys(l, 1), 6u);
    EXPECT_EQ(l->tbl[24].num, 1);
    EXPECT_EQ(l->tbl[29].num, 6);
}

// ---------------------------------------------------------------- collection

// A satellite list whose table sets carry almanacs: GLONASS entries with
// almGlo[0], GPS entries with almGps and tmPrmGps.
struct AlmList : qeltest::SatList {
    tblAlmGlo_t glo[8] = {};
    tblAlmGps_t gps[8] = {};
    tblTimePrmGps_t tp[8] = {};
    tblAlmGlo_t* empty[3] = {};

    void addGlo(unsigned num, unsigned n4, unsigned na, double dop, unsigned t = kT2024) {
        const unsigned i = lst.numGlo;
        add(0, num, 40, 1, t).dop[0] = dop;
        glo[i] = gloAlmanac(n4, na);
        lst.glo[i].almGlo[0] = &glo[i];
    }
    void addGps(unsigned num, unsigned wna, unsigned toa, double dop, unsigned t = kT2024) {
        const unsigned i = lst.numGps;
        add(1, num, 40, 1, t).dop[0] = dop;
        gps[i] = gpsAlmanac(wna, toa);
        tp[i].length = sizeof(tblTimePrmGps_t);
        tp[i].actual = 1;
        tp[i].dtLs = static_cast<int>(num);  // marks whose table was copied
        lst.gps[i].almGps = &gps[i];
        lst.gps[i].tmPrmGps = &tp[i];
    }
};

TEST(PrgnsCollection, GlonassNewestThenDopplerThenTheSameSource) {
    struct Case {
        const char* name;
        unsigned n4[2], na[2];
        double dop[2];
        int want;  // slot number, or 255 for none
    };
    const Case cases[] = {
        {"newer day wins over Doppler", {6, 6}, {100, 101}, {1200, -300}, 2},
        {"newer interval wins", {7, 6}, {10, 900}, {-300, 1200}, 1},
        {"equally new: larger Doppler", {6, 6}, {100, 100}, {1200, -300}, 1},
        {"equal Dopplers: the earlier", {6, 6}, {100, 100}, {500, 500}, 1},
        {"all at or below the floor", {6, 6}, {100, 100}, {-10000, -12000}, 255},
        {"n4 0", {0, 0}, {100, 100}, {100, 100}, 255},
        {"na 0", {6, 6}, {0, 0}, {100, 100}, 255},
    };
    for (const Case& c : cases) {
        AlmList l;
        l.addGlo(1, c.n4[0], c.na[0], c.dop[0]);
        l.addGlo(2, c.n4[1], c.na[1], c.dop[1]);
        prgns_t p;
        const tblAlmGlo_t* a = p.getAlmanGlo(&l.lst);
        EXPECT_EQ(p.getNumAlmGlo(), c.want) << c.name;
        EXPECT_EQ(a->actual, c.want == 255 ? 0 : 1) << c.name;
    }
    // The source stays while its almanac is as new, whatever the Dopplers.
    prgns_t p;
    AlmList a;
    a.addGlo(1, 6, 100, 1200);
    a.addGlo(2, 6, 100, -300);
    p.getAlmanGlo(&a.lst);
    AlmList b;
    b.addGlo(1, 6, 100, -900);
    b.addGlo(2, 6, 100, 2500);
    p.getAlmanGlo(&b.lst);
    EXPECT_EQ(p.getNumAlmGlo(), 1);
    // A frame without GLONASS invalidates the held GLONASS almanac.
    AlmList none;
    none.addGps(5, 10, 4096, 0.0);
    EXPECT_EQ(p.getAlmanGlo(&none.lst)->actual, 0);
    EXPECT_EQ(p.getNumAlmGlo(), 255);
}

TEST(PrgnsCollection, GpsWeeksAcrossTheRolloverAndTheHeldCopy) {
    // The receiver in ten-bit week 0 (after a rollover): week 0 is newer than
    // week 1023, which the largest number would have chosen.
    const unsigned week0 = kT2024 + (2048 - kGpsWeek2024) * 604800u;
    {
        AlmList l;
        l.addGps(3, 1023, 500000, 100.0, week0);
        l.addGps(7, 0, 4096, 50.0, week0);
        prgns_t p;
        tblTimePrmGps_t tp{};
        const tblAlmGps_t* a = p.getAlmanGps(&l.lst, &tp);
        EXPECT_EQ(a->actual, 1);
        EXPECT_EQ(a->wna, 0u);
        EXPECT_EQ(p.getNumAlmGps(), 7);
        EXPECT_EQ(tp.dtLs, 7);  // the time parameters of the same satellite
    }
    {
        // Within a block: the larger week, then the larger toa.
        AlmList l;
        l.addGps(3, 270, 500000, 100.0);
        l.addGps(7, 271, 4096, 50.0);
        l.addGps(9, 271, 8192, -20.0);
        prgns_t p;
        p.getAlmanGps0(&l.lst);
        EXPECT_EQ(p.getNumAlmGps(), 9);
        // A frame without GPS keeps the held almanac valid.
        AlmList none;
        none.addGlo(1, 8, 1, 0.0);
        EXPECT_EQ(p.getAlmanGps0(&none.lst)->actual, 1);
        EXPECT_EQ(p.getNumAlmGps(), 9);
        p.clear();
        EXPECT_EQ(p.getNumAlmGps(), 255);
    }
}

// get1: the list's own time and almanacs; GPS only with its time parameters.
TEST(PrgnsCollection, PrognosisFromASatelliteList) {
    prgns_t p;
    qeltest::SatList empty;
    EXPECT_EQ(p.get(&empty.lst)->num, 0u);
    EXPECT_EQ(p.get(&empty.lst)->tmQel, 0u);

    const unsigned T0 = (6u * 1461u) * kDay;
    const unsigned tm = T0 + 40000;
    tblAlmGlo_t g = gloAlmanac(8, 1);
    tblAlmGps_t q = gpsAlmanac(kGpsWeek2024 % 1024, gpsToaAt(tm, 18));
    const Seen s = observerSeeing(&g, &q, tm, 18);
    ASSERT_TRUE(s.found);
    p.set(s.blh, 1, 0, 30);
    AlmList gloOnly;
    gloOnly.addGlo(4, 8, 1, 100.0, tm);
    const lsttblPrgSat_t* l = p.get(&gloOnly.lst);
    EXPECT_EQ(l->tmQel, tm);
    EXPECT_EQ(countSys(l, 0), 24u);
    EXPECT_EQ(countSys(l, 1), 0u);
    AlmList both;
    both.addGlo(4, 8, 1, 100.0, tm);
    both.addGps(12, kGpsWeek2024 % 1024, gpsToaAt(tm, 18), 10.0, tm);
    both.tp[0].dtLs = 18;
    l = p.get(&both.lst);
    EXPECT_EQ(countSys(l, 0), 24u);
    EXPECT_EQ(countSys(l, 1), 6u);
    both.tp[0].actual = 0;
    EXPECT_EQ(countSys(p.get(&both.lst), 1), 0u);
}

}  // namespace
