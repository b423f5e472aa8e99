// GPS orbit, clock and plausibility of crdsat_t::calcCrdGps and the list of
// getGps, on the fixture's satellite.  Truth values are closed forms:
// IS-GPS-200's clock polynomial and relativistic term, Kepler's equation
// solved here by bisection, vis-viva for the speed; the orbit itself is held
// against RTKLIB in orbit_rtklib_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "orbit_fixture.hpp"
#include "position/crdsat.hpp"

namespace {

using namespace qeltest::orbit;

constexpr double kMu = 3.986005e14;
constexpr double kF = -4.442807633e-10;

double norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Eccentric anomaly by bisection: an independent solution of Kepler's equation.
double keplerByBisection(double M, double e) {
    double lo = M - 1.0, hi = M + 1.0;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (mid - e * std::sin(mid) - M < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

bool run(qel::crdsat_t& cs, GpsSat& s, unsigned tow, tblCrdSat_t& out, int s1 = 0, int s2 = 0) {
    return cs.calcCrdGps(tagAtTow(tow), kLeap, &s.hdr, &s.obs, &s.opr, &out, s1, s2, &s.meteo, &s.ion);
}

// ---- refusals that leave the entry untouched ---------------------------------

struct Refusal {
    const char* name;
    std::function<void(GpsSat&)> change;
    int s1, s2;
};

TEST(GpsOrbit, RefusalsWriteNothing) {
    const std::vector<Refusal> rows = {
        {"navigation status not 0", [](GpsSat& s) { s.hdr.badNavInfCt = QEL_NAV_ABSENT; }, 0, 0},
        {"status 1", [](GpsSat& s) { s.hdr.badNavInfCt = 1; }, 0, 0},
        {"first signal absent", [](GpsSat& s) { s.obs.actual[0] = 0; }, 0, 0},
        {"first signal absent, second present", [](GpsSat& s) { s.obs.actual[1] = 1; s.obs.actual[0] = 0; }, 0, 1},
        {"no ephemeris", [](GpsSat& s) { s.opr.actual = 0; }, 0, 0},
        {"first index 5", [](GpsSat&) {}, 5, 0},
        {"first index -1", [](GpsSat&) {}, -1, 0},
        {"second index 7", [](GpsSat&) {}, 0, 7},
        {"second index -3", [](GpsSat&) {}, 0, -3},
    };
    qel::crdsat_t cs;
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s;
        r.change(s);
        tblCrdSat_t out = sentinelEntry();
        EXPECT_FALSE(run(cs, s, 345600, out, r.s1, r.s2));
        EXPECT_TRUE(untouched(out));
    }
}

// A measurement that is flagged but not 1 is no measurement: the satellite
// is dropped after its identity was copied.
TEST(GpsOrbit, MissingMeasurementIsRefused) {
    struct Row {
        const char* name;
        unsigned char a0, a1;
        int s1, s2;
    };
    const Row rows[] = {
        {"same index, flag 2", 2, 0, 0, 0},
        {"pair, first 2, second absent", 2, 0, 0, 1},
        {"pair, first 2, second 2", 2, 2, 0, 1},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s;
        s.obs.actual[0] = r.a0;
        s.obs.actual[1] = r.a1;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_FALSE(run(cs, s, 345600, out, r.s1, r.s2));
        EXPECT_EQ(out.num, 7);
        EXPECT_EQ(out.sys, 1);
    }
}

// ---- clock ----------------------------------------------------------------------

// With e = 0 there is no relativistic term and no reference point means no
// delays: psvd - P = c (af0 + af1 dt + af2 dt^2 - tgd), dt = tow - toc across
// the week boundary.
TEST(GpsOrbit, ClockTimeAcrossTheWeek) {
    struct Row {
        unsigned tow, toc;
        double dt;
    };
    const Row rows[] = {
        {100, 604000, 900.0},       {604000, 100, -900.0},     {345600, 345600, 0.0},
        {345600, 338400, 7200.0},   {302400, 0, 302400.0},     {302401, 0, -302399.0},
        {0, 302401, 302399.0},      {0, 302400, -302400.0},    {604799, 0, -1.0},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE("tow " + std::to_string(r.tow) + " toc " + std::to_string(r.toc));
        GpsSat s(r.tow);
        s.opr.toc = r.toc;
        s.opr.e = 0.0;
        s.opr.af0 = 2.0e-5;
        s.opr.af1 = 3.0e-10;
        s.opr.af2 = 1.0e-16;
        s.obs.psvd[0] = 0.0;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, r.tow, out));
        const double delta = s.opr.af0 + s.opr.af1 * r.dt + s.opr.af2 * r.dt * r.dt - s.opr.tgd;
        EXPECT_NEAR(out.psvd, kC * delta, 1e-6);
        EXPECT_EQ(out.dop, s.obs.dop[0]);
        EXPECT_EQ(out.onExcl, 0);
    }
}

// No reference point: psvd = P + c delta + c F e sqrtA sin E, with E of the
// transmission instant.
TEST(GpsOrbit, RelativisticTermWithoutReferencePoint) {
    struct Row {
        double e, m0, P;
    };
    const Row rows[] = {{0.01, 0.3, 21.0e6}, {0.02, 1.9, 24.5e6}, {0.005, -2.8, 20.2e6}, {0.0, 0.7, 22.0e6}};
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE("e " + std::to_string(r.e) + " m0 " + std::to_string(r.m0));
        const unsigned tow = 345600;
        GpsSat s(tow);
        s.opr.e = r.e;
        s.opr.m0 = r.m0;
        s.opr.toc = tow - 1200;
        s.opr.toe = tow - 1800;
        s.obs.psvd[0] = r.P;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, tow, out));
        const double dt = 1200.0;
        const double delta = s.opr.af0 + s.opr.af1 * dt + s.opr.af2 * dt * dt - s.opr.tgd;
        const double rho = r.P + kC * delta;
        const double A = s.opr.sqrtA * s.opr.sqrtA;
        const double n = std::sqrt(kMu / (A * A * A)) + s.opr.dn;
        const double tk = 1800.0 - rho / kC;
        const double E = keplerByBisection(s.opr.m0 + n * tk, r.e);
        EXPECT_NEAR(out.psvd, rho + kC * kF * r.e * s.opr.sqrtA * std::sin(E), 1e-6);
        if (r.e != 0.0) {
            EXPECT_GT(std::fabs(kC * kF * r.e * s.opr.sqrtA * std::sin(E)), 0.1);
        }
    }
}

// ---- orbit ------------------------------------------------------------------------

// Without harmonic corrections, node or inclination rates and mean-motion
// correction, the orbit is a fixed Kepler ellipse: the speed relative to the
// rotating frame, with the Earth's rotation put back, obeys vis-viva at the
// radius A (1 - e cos E).
TEST(GpsOrbit, KeplerEllipseRadiusAndSpeed) {
    const double es[] = {0.0, 0.01, 0.05, 0.1};  // apogee within 3e7 m
    const double m0s[] = {0.0, 1.0, 2.5, -1.7};
    qel::crdsat_t cs;
    for (double e : es)
        for (double m0 : m0s) {
            SCOPED_TRACE("e " + std::to_string(e) + " m0 " + std::to_string(m0));
            const unsigned tow = 345600;
            GpsSat s(tow);
            s.opr.e = e;
            s.opr.m0 = m0;
            s.opr.dn = 0.0;
            s.opr.omegaDot = 0.0;
            s.opr.idot = 0.0;
            s.opr.cus = s.opr.cuc = s.opr.crs = s.opr.crc = s.opr.cis = s.opr.cic = 0.0;
            s.opr.af0 = 0.0;
            s.opr.tgd = 0.0;
            s.obs.psvd[0] = 0.0;
            tblCrdSat_t out{};
            ASSERT_TRUE(run(cs, s, tow, out));
            const double A = s.opr.sqrtA * s.opr.sqrtA;
            const double E = keplerByBisection(m0, e);
            const double r = norm(out.crd);
            EXPECT_NEAR(r, A * (1.0 - e * std::cos(E)), 1e-6);
            const double v[3] = {out.spd[0] - kOmegaE * out.crd[1], out.spd[1] + kOmegaE * out.crd[0], out.spd[2]};
            EXPECT_NEAR(norm(v), std::sqrt(kMu * (2.0 / r - 1.0 / A)), 1e-6);
            // At tk = 0 the node is omega0 - OmegaE toe and the z component is r sin(nu + omega) sin i0.
            const double nu = 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0));
            EXPECT_NEAR(out.crd[2], r * std::sin(nu + s.opr.omega) * std::sin(s.opr.i0), 1e-5);
        }
}

// Newton's method that does not settle in nine corrections drops the
// satellite before anything of the orbit is written (onExcl stays as it
// was); a not-a-number semi-major axis ends the same way.
TEST(GpsOrbit, KeplerWithoutConvergenceDropsTheSatellite) {
    struct Row {
        const char* name;
        double e, m0, sqrtA;
    };
    const Row rows[] = {
        {"e 0.99 at M 0.1", 0.99, 0.1, 5153.6},
        {"e 0.999 at M 0.01", 0.999, 0.01, 5153.6},
        {"hyperbolic e 1.5 at M 1", 1.5, 1.0, 5153.6},
        {"sqrtA not a number", 0.01, 0.3, std::nan("")},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const unsigned tow = 345600;
        GpsSat s(tow);
        s.opr.e = r.e;
        s.opr.m0 = r.m0;
        s.opr.sqrtA = r.sqrtA;
        s.opr.af0 = s.opr.af1 = s.opr.tgd = 0.0;
        s.obs.psvd[0] = 0.0;  // tk = 0: M = m0
        tblCrdSat_t out = sentinelEntry();
        EXPECT_FALSE(run(cs, s, tow, out));
        EXPECT_EQ(out.onExcl, sentinelEntry().onExcl);
        EXPECT_EQ(std::memcmp(out.crd, sentinelEntry().crd, sizeof out.crd), 0);
    }
    // The same Newton start converges for a GPS-like eccentricity.
    GpsSat s(345600);
    s.opr.e = 0.9;
    s.opr.m0 = 0.1;
    s.opr.sqrtA = 9000.0;  // perigee 8100 km: radius within bounds
    s.obs.psvd[0] = 0.0;
    s.opr.af0 = s.opr.af1 = s.opr.tgd = 0.0;
    tblCrdSat_t out = sentinelEntry();
    run(cs, s, 345600, out);
    EXPECT_NE(out.onExcl, sentinelEntry().onExcl);
}

TEST(GpsOrbit, ImplausibleOrbitsAreMarkedAndDropped) {
    struct Row {
        const char* name;
        double sqrtA;
        bool ok;
        bool inside;  // radius within 3e7 m
    };
    const Row rows[] = {
        {"GPS orbit", 5153.6, true, true},
        {"corrupted sqrtA: beyond 3e7 m", 6000.0, false, false},
        {"low orbit: faster than 7000 m/s", 2600.0, false, true},
        {"radius 3e7 m - 1 km, slow enough", std::sqrt(3e7 - 1e3), true, true},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s;
        s.opr.e = 0.0;
        s.opr.sqrtA = r.sqrtA;
        s.opr.crc = s.opr.crs = 0.0;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_EQ(run(cs, s, 345600, out), r.ok);
        EXPECT_EQ(out.onExcl, r.ok ? 0 : 1);
        EXPECT_EQ(norm(out.crd) <= 3e7, r.inside);
    }
}

// A radius below 1e7 m is no GPS orbit and is refused, as one above 3e7 m
// is.  The speed bound alone does not catch it: the speed is that of the
// unperturbed ellipse, and here a corrupted harmonic correction (crc, with
// the argument of latitude 0 so that dr = crc) takes the radius down while
// the speed stays that of the circular orbit.
TEST(GpsOrbit, RadiusHasALowerBound) {
    struct Row {
        const char* name;
        double crc;
        bool ok;
    };
    const Row rows[] = {
        {"circular orbit, 2.66e7 m", 0.0, true},
        {"radius 1.06e7 m", -1.6e7, true},
        {"radius 9.6e6 m", -1.7e7, false},
        {"radius 27 m", -26559700.0, false},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s;
        s.opr.e = 0.0;
        s.opr.m0 = 0.0;
        s.opr.omega = 0.0;
        s.opr.cus = s.opr.cuc = s.opr.crs = 0.0;
        s.opr.crc = r.crc;
        s.obs.psvd[0] = 0.0;  // no travel time, no clock: the orbit at toe, argument of latitude 0
        s.opr.af0 = s.opr.af1 = s.opr.tgd = 0.0;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_EQ(run(cs, s, 345600, out), r.ok);
        EXPECT_EQ(out.onExcl, r.ok ? 0 : 1);
        EXPECT_LT(norm(out.spd), 7000.0);
    }
}

// An ephemeris beyond the 4-hour fit interval from toe, on either side and
// across the week's end, is not used: refused and marked.
TEST(GpsOrbit, EphemerisAgeLimit) {
    struct Row {
        const char* name;
        unsigned toe, tow;
        bool used;
    };
    const Row rows[] = {
        {"at toe", 345600, 345600, true},
        {"4 h after", 345600, 345600 + 14400, true},
        {"4 h before", 345600, 345600 - 14400, true},
        {"4 h 1 s after", 345600, 345600 + 14401, false},
        {"4 h 1 s before", 345600, 345600 - 14401, false},
        {"a day after", 345600, 345600 + 86400, false},
        {"across the week, 1 h", 601200, 0, true},
        {"across the week, 5 h", 590400, 3600, false},
        {"toe outside the week", 0xFFFFFFFFu, 345600, false},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s(r.toe);
        tblCrdSat_t out = sentinelEntry();
        EXPECT_EQ(run(cs, s, r.tow, out), r.used);
        EXPECT_EQ(out.onExcl, r.used ? 0 : 1);
    }
}

// A delay the models cannot take (a meteorological record at 0 K, or
// ionosphere coefficients beyond any real one) gives a corrected range that
// is not finite: the entry is counted and marked, and the solver leaves it
// out.
TEST(GpsOrbit, NonFiniteCorrectedRangeIsMarked) {
    struct Row {
        const char* name;
        double temp, alpha0, beta0;
    };
    // A period of 1e300 s keeps the local time at the daytime peak, where
    // the amplitude counts.
    const Row rows[] = {
        {"0 K", -273.0, 1.1e-8, 9.0e4},
        {"ionosphere amplitude 1e308 s", 15.0, 1e308, 1e300},
        {"ionosphere amplitude inf", 15.0, HUGE_VAL, 1e300},
    };
    const unsigned tow = 345600;
    const double rcv[3] = {3513649.0, 778955.0, 5248202.0};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s(tow);
        s.meteo.temp = r.temp;
        s.ion.alpha[0] = r.alpha0;
        s.ion.beta[0] = r.beta0;
        qel::crdsat_t cs;
        cs.setPnt(rcv, 0, qel::crdsat_t::kWgs84);
        tblCrdSat_t out = sentinelEntry();
        ASSERT_TRUE(run(cs, s, tow, out));
        EXPECT_FALSE(std::isfinite(out.psvd));
        EXPECT_EQ(out.onExcl, 1);
    }
}

// ---- corrections with a reference point -------------------------------------------

// The ionospheric delay (Klobuchar, WGS-84 point, GPS time) and the
// tropospheric delay (WGS-84 point) are subtracted from the range the
// satellite has without a reference point; each only when its table is actual.
TEST(GpsOrbit, DelaysNeedTheirTablesAndTheReferencePoint) {
    struct Row {
        const char* name;
        unsigned char ion, meteo;
        bool point;
    };
    const Row rows[] = {
        {"both delays", 1, 1, true},      {"ionosphere only", 1, 0, true}, {"troposphere only", 0, 1, true},
        {"tables not actual", 0, 0, true}, {"flags 2", 2, 2, true},         {"no point", 1, 1, false},
    };
    const unsigned tow = 345600;
    // A receiver near Copenhagen in WGS-84.
    const double rcv[3] = {3513649.0, 778955.0, 5248202.0};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsSat s(tow);
        qel::crdsat_t bare;
        tblCrdSat_t ref{};
        ASSERT_TRUE(run(bare, s, tow, ref));

        qel::crdsat_t cs;
        if (r.point) cs.setPnt(rcv, 0, qel::crdsat_t::kWgs84);
        s.ion.actual = r.ion;
        s.meteo.actual = r.meteo;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, tow, out));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out.crd[k], ref.crd[k]);

        const qel::crdsat_t::Pnt& p = cs.point();
        double expected = ref.psvd;
        const unsigned T = tagAtTow(tow) + kLeap + 630709200u;
        if (r.point && r.ion == 1)
            expected -= kC * qel::crdsat_t::calcKlobuchara(s.ion.alpha, s.ion.beta, ref.crd, p.xyzWgs, p.blhWgs, T);
        if (r.point && r.meteo == 1)
            expected -= qel::crdsat_t::calcTrop(&s.meteo, qel::crdsat_t::calcUm(ref.crd, p.xyzWgs),
                                                qel::crdsat_t::calcRange(ref.crd, p.xyzWgs));
        EXPECT_NEAR(out.psvd, expected, 1e-7);
        if (r.point && (r.ion == 1 || r.meteo == 1)) {
            EXPECT_GT(ref.psvd - out.psvd, 1.0);
        }
    }
}

// ---- the list ---------------------------------------------------------------------

struct GpsList {
    std::vector<GpsSat> sats;
    std::vector<tblSatGps_t> ptrs;
    tblMeteo_t meteo{};
    lsttblSat_t lst{};
    explicit GpsList(std::size_t n) : sats(n), ptrs(n) {
        for (std::size_t i = 0; i < n; ++i) {
            sats[i].hdr.num = static_cast<unsigned char>(i + 1);
            ptrs[i] = tblSatGps_t{&sats[i].hdr, &sats[i].obs, nullptr, &sats[i].opr, nullptr, nullptr, &sats[i].ion};
        }
        lst.gps = ptrs.data();
        lst.numGps = static_cast<unsigned>(n);
        lst.meteo = &meteo;
    }
};

TEST(GpsOrbit, ListCountsUsableSatellitesInOrder) {
    GpsList l(6);
    l.sats[1].hdr.badNavInfCt = 1;
    l.sats[3].opr.sqrtA = 6000.0;  // implausible
    l.sats[4].obs.actual[0] = 0;
    qel::crdsat_t cs;
    const unsigned t = tagAtTow(345600);
    lsttblCrdSat_t* out = cs.getGps(&l.lst, t, kLeap);
    ASSERT_EQ(out->num, 3u);
    EXPECT_EQ(out->tmQel, t);
    EXPECT_EQ(out->tbl[0].num, 1);
    EXPECT_EQ(out->tbl[1].num, 3);
    EXPECT_EQ(out->tbl[2].num, 6);
    for (unsigned i = 0; i < out->num; ++i) EXPECT_EQ(out->tbl[i].sys, 1);

    // Nothing usable: an empty list that keeps the time tag.
    for (GpsSat& s : l.sats) s.opr.actual = 0;
    out = cs.getGps(&l.lst, t + 1, kLeap);
    EXPECT_EQ(out->num, 0u);
    EXPECT_EQ(out->tmQel, t);

    // No satellites at all.
    GpsList none(0);
    out = cs.getGps(&none.lst, t + 2, kLeap);
    EXPECT_EQ(out->num, 0u);
    EXPECT_EQ(out->tmQel, t);
}

// A satellite list claiming more than its 24 slots fills the 24 entries and
// stops there.
TEST(GpsOrbit, ListNeverPassesTwentyFourEntries) {
    GpsList l(30);
    qel::crdsat_t cs;
    lsttblCrdSat_t* out = cs.getGps(&l.lst, tagAtTow(345600), kLeap);
    EXPECT_EQ(out->num, 24u);
    EXPECT_EQ(out->tbl[23].num, 24);
}

}  // namespace

// ---- the ionosphere parameters of the list ----------------------------------------

// The Klobuchar coefficients are the same in every satellite's page 18: an
// entry still waiting for its own is corrected with the first actual table
// of the list, in getGps and in get alike.
TEST(GpsOrbit, EntryWithoutItsIonosphereBorrowsTheFirstActualTable) {
    struct Row {
        const char* name;
        std::vector<int> actual;  // ion.actual per entry
        std::vector<int> source;  // the entry whose table corrects entry i; -1 none
    };
    const Row rows[] = {
        {"every entry its own", {1, 1, 1}, {0, 1, 2}},
        {"first lends to the rest", {1, 0, 0}, {0, 0, 0}},
        {"a later entry lends to an earlier one", {0, 0, 1}, {2, 2, 2}},
        {"the first actual of two lends", {0, 1, 1}, {1, 1, 2}},
        {"none has one: no correction", {0, 0, 0}, {-1, -1, -1}},
        {"flag 2 is not actual", {2, 1, 0}, {1, 1, 1}},
    };
    const unsigned tow = 345600;
    const double rcv[3] = {3513649.0, 778955.0, 5248202.0};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GpsList l(r.actual.size());
        for (std::size_t i = 0; i < l.sats.size(); ++i) {
            l.sats[i].ion.actual = static_cast<unsigned char>(r.actual[i]);
            // Coefficients that differ per entry, so the table used shows.
            for (double& a : l.sats[i].ion.alpha) a *= 1.0 + 0.5 * static_cast<double>(i);
            l.sats[i].meteo.actual = 0;
        }
        qel::crdsat_t cs;
        cs.setPnt(rcv, 0, qel::crdsat_t::kWgs84);
        for (int pass = 0; pass < 2; ++pass) {
            lsttblSat_t lst = l.lst;
            lst.numGlo = 0;
            lsttblCrdSat_t* out = pass == 0 ? cs.getGps(&lst, tagAtTow(tow), kLeap) : cs.get(&lst, tagAtTow(tow), kLeap);
            ASSERT_EQ(out->num, l.sats.size());
            for (std::size_t i = 0; i < l.sats.size(); ++i) {
                SCOPED_TRACE(i);
                tblCrdSat_t expected{};
                GpsSat alone = l.sats[i];
                if (r.source[i] < 0) {
                    alone.ion.actual = 0;
                } else {
                    alone.ion = l.sats[static_cast<std::size_t>(r.source[i])].ion;
                }
                alone.meteo.actual = 0;
                ASSERT_TRUE(run(cs, alone, tow, expected));
                EXPECT_EQ(out->tbl[i].psvd, expected.psvd);
            }
        }
        // The tables themselves are left as they were.
        for (std::size_t i = 0; i < l.sats.size(); ++i) EXPECT_EQ(l.sats[i].ion.actual, r.actual[i]);
    }
}

// A lending table may belong to a satellite that is itself not usable (no
// ephemeris yet): its page 18 is as good as any.
TEST(GpsOrbit, UnusableSatelliteStillLendsItsIonosphere) {
    GpsList l(2);
    l.sats[0].opr.actual = 0;
    l.sats[1].ion.actual = 0;
    qel::crdsat_t cs;
    const double rcv[3] = {3513649.0, 778955.0, 5248202.0};
    cs.setPnt(rcv, 0, qel::crdsat_t::kWgs84);
    lsttblCrdSat_t* out = cs.getGps(&l.lst, tagAtTow(345600), kLeap);
    ASSERT_EQ(out->num, 1u);
    GpsSat alone = l.sats[1];
    alone.ion = l.sats[0].ion;
    alone.meteo.actual = 0;  // the list's meteorological record is not actual
    tblCrdSat_t expected{};
    ASSERT_TRUE(run(cs, alone, 345600, expected));
    EXPECT_EQ(out->tbl[0].psvd, expected.psvd);
    alone.ion.actual = 0;
    tblCrdSat_t uncorrected{};
    ASSERT_TRUE(run(cs, alone, 345600, uncorrected));
    EXPECT_GT(uncorrected.psvd - out->tbl[0].psvd, 1.0);
}
