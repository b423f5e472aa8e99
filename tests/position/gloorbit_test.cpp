// GLONASS orbit integration of crdsat_t::calcCrdGlo, its equations of motion
// calc_F and the lists of getGlo.  Truth values: closed forms (the state at
// tb, a zero span, the clock polynomial, the attraction on the axes), and
// for the step counts the GLONASS ICD's integration scheme written out here
// with an explicit number of steps.  The orbit against RTKLIB's integrator
// is in orbit_rtklib_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "orbit_fixture.hpp"
#include "position/crdsat.hpp"

namespace {

using namespace qeltest::orbit;
using Vec = std::array<double, 3>;

// PZ-90 parameters, from which the library's combined constants follow.
constexpr double kMu = 3.986004418e14;
constexpr double kAe = 6378136.0;
constexpr double kJ2 = 1.08262575e-3;

bool run(qel::crdsat_t& cs, GloSat& s, unsigned d, tblCrdSat_t& out, int s1 = 0, int s2 = 1) {
    return cs.calcCrdGlo(tagAtDay(d), &s.hdr, &s.obs, &s.opr, &out, s1, s2, &s.meteo);
}

// The ephemeris state integrated over span seconds in steps equal steps,
// then turned into the Earth-fixed frame rotated by OmegaE dt from tb.
Vec integrated(const tblOprGlo_t& o, double span, int steps, double dt) {
    Vec r = {o.x, o.y, o.z};
    Vec v = {o.vx - kOmegaE * o.y, o.vy + kOmegaE * o.x, o.vz};
    const double a[3] = {o.ax, o.ay, o.az};
    const double h = span / steps;
    for (int n = 0; n < steps; ++n) {
        Vec k1, k2, k3, p;
        qel::crdsat_t::calc_F(r.data(), a, k1.data());
        for (int j = 0; j < 3; ++j) p[j] = r[j] + 0.5 * h * v[j] + h * h / 8.0 * k1[j];
        qel::crdsat_t::calc_F(p.data(), a, k2.data());
        for (int j = 0; j < 3; ++j) p[j] = r[j] + h * v[j] + 0.5 * h * h * k2[j];
        qel::crdsat_t::calc_F(p.data(), a, k3.data());
        for (int j = 0; j < 3; ++j) {
            r[j] += h * v[j] + h * h / 6.0 * (k1[j] + 2.0 * k2[j]);
            v[j] += h / 6.0 * (k1[j] + 4.0 * k2[j] + k3[j]);
        }
    }
    const double th = kOmegaE * dt;
    return {r[0] * std::cos(th) + r[1] * std::sin(th), -r[0] * std::sin(th) + r[1] * std::cos(th), r[2]};
}

double distance(const double* a, const Vec& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ---- equations of motion --------------------------------------------------------------

TEST(GloOrbit, CombinedConstantsFollowFromPz90) {
    EXPECT_NEAR(kMu * kAe * kAe / 1.6215312640127506e28, 1.0, 1e-15);
    EXPECT_NEAR(1.5 * kJ2 / 0.0016239386250000002, 1.0, 1e-15);
}

TEST(GloOrbit, AccelerationOnTheAxesAndInTheEquator) {
    const double R = 2.55e7;
    const double c0 = kMu / (R * R);
    const double j = kMu * kAe * kAe / (R * R * R * R) * 1.5 * kJ2;
    struct Row {
        const char* name;
        Vec pos, lunisolar, expected;
    };
    const double s = std::sqrt(0.5);
    const std::vector<Row> rows = {
        {"x axis", {R, 0, 0}, {0, 0, 0}, {-c0 - j, 0, 0}},
        {"negative y axis", {0, -R, 0}, {0, 0, 0}, {0, c0 + j, 0}},
        {"north pole: J2 pulls outwards", {0, 0, R}, {0, 0, 0}, {0, 0, -c0 + 2 * j}},
        {"south pole", {0, 0, -R}, {0, 0, 0}, {0, 0, c0 - 2 * j}},
        {"equator at 45 degrees", {R * s, R * s, 0}, {0, 0, 0}, {(-c0 - j) * s, (-c0 - j) * s, 0}},
        {"lunisolar term added", {R, 0, 0}, {1e-6, -2e-6, 3e-6}, {-c0 - j + 1e-6, -2e-6, 3e-6}},
        // z^2 / r^2 = 1/2: factors (1 - 5/2) and (3 - 5/2).
        {"latitude 45 degrees", {R * s, 0, R * s}, {0, 0, 0}, {(-c0 + 1.5 * j) * s, 0, (-c0 - 0.5 * j) * s}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        double out[3];
        qel::crdsat_t::calc_F(r.pos.data(), r.lunisolar.data(), out);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], r.expected[k], 1e-14);
    }
}

// ---- the integration ---------------------------------------------------------------------

// tb equal to the time of day, no clock terms, zero range: the ephemeris itself.
TEST(GloOrbit, AtTbTheSatelliteIsTheEphemeris) {
    qel::crdsat_t cs;
    GloSat s(36000);
    tblCrdSat_t out{};
    ASSERT_TRUE(run(cs, s, 36000, out));
    EXPECT_EQ(out.crd[0], s.opr.x);
    EXPECT_EQ(out.crd[1], s.opr.y);
    EXPECT_EQ(out.crd[2], s.opr.z);
    EXPECT_NEAR(out.spd[0], s.opr.vx, 1e-9);
    EXPECT_NEAR(out.spd[1], s.opr.vy, 1e-9);
    EXPECT_EQ(out.spd[2], s.opr.vz);
    EXPECT_EQ(out.acc[0], s.opr.ax);
    EXPECT_EQ(out.acc[1], s.opr.ay);
    EXPECT_EQ(out.acc[2], s.opr.az);
    EXPECT_EQ(out.psvd, 0.0);
    EXPECT_EQ(out.dop, s.obs.dop[0]);
    EXPECT_EQ(out.num, 3);
    EXPECT_EQ(out.lit, 1);
    EXPECT_EQ(out.sys, 0);
    EXPECT_EQ(out.onExcl, 0);
}

// A range of exactly c dt puts transmission at tb: no motion, only the
// Earth's rotation from tb to reception.
TEST(GloOrbit, ZeroSpanIsTheEphemerisRotatedToReception) {
    const int dts[] = {1, 2, 10, 75, -3};
    qel::crdsat_t cs;
    for (int dt : dts) {
        SCOPED_TRACE("dt " + std::to_string(dt));
        GloSat s(36000);
        s.obs.psvd[0] = kC * dt;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, static_cast<unsigned>(36000 + dt), out));
        const double th = kOmegaE * dt;
        EXPECT_NEAR(out.crd[0], s.opr.x * std::cos(th) + s.opr.y * std::sin(th), 1e-7);
        EXPECT_NEAR(out.crd[1], -s.opr.x * std::sin(th) + s.opr.y * std::cos(th), 1e-7);
        EXPECT_EQ(out.crd[2], s.opr.z);
        EXPECT_EQ(out.psvd, kC * dt);
    }
}

// Steps of at most 60 s: N = floor(|span| / 60) + 1.  The result equals the
// scheme run with that N up to rounding (about 1e-8 m here) and differs from
// N - 1 and N + 1 steps by more (the least, 8.6e-7 m, is 60 s in three steps
// against two).
TEST(GloOrbit, StepCountFollowsTheSpan) {
    struct Row {
        int span, steps;
    };
    const Row rows[] = {{59, 1},   {-59, 1},  {60, 2},   {-60, 2},   {119, 2},  {120, 3},
                        {900, 16}, {-900, 16}, {1799, 30}, {1800, 31}, {-1800, 31}};
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE("span " + std::to_string(r.span));
        GloSat s(36000);
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, static_cast<unsigned>(36000 + r.span), out));
        const double dt = r.span;
        EXPECT_LT(distance(out.crd, integrated(s.opr, dt, r.steps, dt)), 5e-8);
        EXPECT_GT(distance(out.crd, integrated(s.opr, dt, r.steps + 1, dt)), 4e-7);
        if (r.steps > 1) {
            EXPECT_GT(distance(out.crd, integrated(s.opr, dt, r.steps - 1, dt)), 4e-7);
        }
    }
}

// The time from tb taken in the half day around it: a reception time of
// the next day counts from the tb late in the day before, and the other way
// round.  Both the clock and the integration follow.  (The ephemeris age
// limit of 2 hours keeps the half-day boundary itself out of reach.)
TEST(GloOrbit, TimeFromTbWrapsAroundTheDay) {
    struct Row {
        unsigned tb, d;
        double dt;
    };
    const Row rows[] = {
        {86000, 1000, 1400.0}, {1000, 86000, -1400.0}, {81000, 1800, 7200.0}, {3600, 82800, -7200.0},
        {86399, 0, 1.0},       {0, 86399, -1.0},       {80000, 86399, 6399.0},
    };
    const double taus[] = {2.0e-5, -2.0e-5};
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        for (double tau : taus) {
            SCOPED_TRACE("tb " + std::to_string(r.tb) + " d " + std::to_string(r.d) + " tau " + std::to_string(tau));
            GloSat s(r.tb);
            s.opr.tau = tau;
            s.opr.gamma = 3.0e-12;
            tblCrdSat_t out{};
            ASSERT_TRUE(run(cs, s, r.d, out));
            // The clock term moves the transmission instant; integrate to it.
            const double rho = -kC * (s.opr.tau - s.opr.gamma * r.dt);
            EXPECT_NEAR(out.psvd, rho, 1e-9);
            const double span = r.dt - rho / kC;
            const int steps = static_cast<int>(std::floor(std::fabs(span) / 60.0)) + 1;
            EXPECT_LT(distance(out.crd, integrated(s.opr, span, steps, r.dt)), 1e-5);
        }
    }
}

// An ephemeris whose tb lies more than 2 hours from the reception time
// within the day (the strings of the satellite stopped coming: frames
// deliver up to 12 hours), or a host's tb outside the day altogether, is not
// used: the satellite is refused and marked, and no orbit is integrated.
// 12 hours of integration put the fixture's satellite kilometres from the
// truth; a tb of 0xFFFFFFFF once took 71.6 million steps.
TEST(GloOrbit, EphemerisAgeLimit) {
    struct Row {
        unsigned tb, d;
        bool used;
    };
    const Row rows[] = {
        {36000, 36000 + 7200, true},  {36000, 36000 - 7200, true},  {36000, 36000 + 7201, false},
        {36000, 36000 - 7201, false}, {36000, 36000 + 43199, false}, {86000, 86000 + 7300 - 86400, false},
        {0xFFFFFFFFu, 36000, false},  {1000000u, 36000, false},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE("tb " + std::to_string(r.tb) + " d " + std::to_string(r.d));
        GloSat s(r.tb);
        s.obs.psvd[0] = 2.0e7;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_EQ(run(cs, s, r.d, out), r.used);
        EXPECT_EQ(out.onExcl, r.used ? 0 : 1);
    }
}

// A corrected range that is not finite (the troposphere of a record at
// 0 K) is counted and marked: no solver takes it.
TEST(GloOrbit, NonFiniteCorrectedRangeIsMarked) {
    const double rcv[3] = {2845456.0, 2160954.0, 5265993.0};
    qel::crdsat_t cs;
    cs.setPnt(rcv, 0, qel::crdsat_t::kPz90);
    ASSERT_EQ(cs.point().actual, 1);
    GloSat s(36000);
    s.opr.x = 1.0e7;  // a satellite above the receiver, so that the troposphere applies
    s.opr.y = 8.0e6;
    s.opr.z = 2.0e7;
    s.obs.psvd[0] = 2.0e7;
    s.meteo.temp = -273.0;
    tblCrdSat_t out = sentinelEntry();
    ASSERT_TRUE(run(cs, s, 36000, out));
    EXPECT_FALSE(std::isfinite(out.psvd));
    EXPECT_EQ(out.onExcl, 1);
}

// psvd = P - c (tau - gamma dt), dt the reception time from tb.
TEST(GloOrbit, SatelliteClockCorrection) {
    struct Row {
        double P, tau, gamma;
        int dt;
    };
    const Row rows[] = {
        {2.0e7, 0.0, 0.0, 300},          {2.0e7, 1.5e-4, 0.0, 300},      {2.0e7, -3.2e-5, 0.0, -600},
        {2.1e7, 1.0e-5, 1.8e-12, 900},   {2.1e7, 1.0e-5, -2.7e-12, -900}, {1.9e7, -1.0e-4, 9.1e-12, 1800},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        GloSat s(36000);
        s.obs.psvd[0] = r.P;
        s.opr.tau = r.tau;
        s.opr.gamma = r.gamma;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, static_cast<unsigned>(36000 + r.dt), out));
        EXPECT_NEAR(out.psvd, r.P - kC * (r.tau - r.gamma * r.dt), 1e-7);
    }
}

// ---- plausibility ---------------------------------------------------------------------------

// An implausible GLONASS satellite is counted and marked.
TEST(GloOrbit, ImplausibleStateIsCountedAndMarked) {
    struct Row {
        const char* name;
        double posScale, velScale;
        unsigned char onExcl;
    };
    // The fixture's state: radius 2.46e7 m, speed 2916 m/s.
    const Row rows[] = {
        {"plausible", 1.0, 1.0, 0},
        {"radius 1.0e7 m", 1.0e7 / 2.4597e7, 1.0, 1},
        {"radius 1.6e7 m", 1.6e7 / 2.4597e7, 1.0, 0},
        {"radius 3.1e7 m", 3.1e7 / 2.4597e7, 1.0, 1},
        {"speed 900 m/s", 1.0, 900.0 / 2916.0, 1},
        {"speed 1100 m/s", 1.0, 1100.0 / 2916.0, 0},
        {"speed 7100 m/s", 1.0, 7100.0 / 2916.0, 1},
    };
    qel::crdsat_t cs;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GloSat s(36000);
        s.opr.x *= r.posScale;
        s.opr.y *= r.posScale;
        s.opr.z *= r.posScale;
        s.opr.vx *= r.velScale;
        s.opr.vy *= r.velScale;
        s.opr.vz *= r.velScale;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_TRUE(run(cs, s, 36000, out));
        EXPECT_EQ(out.onExcl, r.onExcl);
    }
}

// A range that is no measurement (not a number, or putting transmission
// more than half a day from tb) would have the integration run for days or
// for ever: the satellite is refused and marked.
TEST(GloOrbit, UnusableRangeIsRefusedAndMarked) {
    const double ranges[] = {std::nan(""), 1.0e15, -1.0e15, HUGE_VAL};
    qel::crdsat_t cs;
    for (double P : ranges) {
        SCOPED_TRACE(P);
        GloSat s(36000);
        s.obs.psvd[0] = P;
        tblCrdSat_t out = sentinelEntry();
        EXPECT_FALSE(run(cs, s, 36300, out));
        EXPECT_EQ(out.onExcl, 1);
    }
}

// ---- refusals -----------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<void(GloSat&)> change;
    int s1, s2;
    bool marked;  // onExcl = 1, nothing else written
};

TEST(GloOrbit, Refusals) {
    const std::vector<Refusal> rows = {
        {"first signal absent", [](GloSat& s) { s.obs.actual[0] = 0; s.obs.actual[1] = 1; }, 0, 1, true},
        {"no ephemeris", [](GloSat& s) { s.opr.actual = 0; }, 0, 1, true},
        {"pair (0, 2)", [](GloSat& s) { s.obs.actual[2] = 1; }, 0, 2, false},
        {"pair (1, 3)", [](GloSat& s) { s.obs.actual[1] = 1; s.obs.actual[3] = 1; }, 1, 3, false},
        {"pair (1, 0)", [](GloSat& s) { s.obs.actual[1] = 1; }, 1, 0, false},
        {"pair (3, 2)", [](GloSat& s) { s.obs.actual[3] = 1; s.obs.actual[2] = 1; }, 3, 2, false},
        {"first index 5", [](GloSat&) {}, 5, 5, false},
        {"first index -1", [](GloSat&) {}, -1, 1, false},
        {"second index 5", [](GloSat&) {}, 0, 5, false},
        {"second index -2", [](GloSat&) {}, 0, -2, false},
    };
    qel::crdsat_t cs;
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        GloSat s(36000);
        r.change(s);
        tblCrdSat_t out = sentinelEntry();
        EXPECT_FALSE(run(cs, s, 36000, out, r.s1, r.s2));
        if (r.marked) {
            EXPECT_EQ(out.onExcl, 1);
            out.onExcl = sentinelEntry().onExcl;
        }
        EXPECT_TRUE(untouched(out));
    }
}

// ---- troposphere --------------------------------------------------------------------------

// GLONASS ranges lose the tropospheric delay seen from the PZ-90 point, and
// nothing for the ionosphere.
TEST(GloOrbit, TroposphereFromThePz90Point) {
    const double rcvPz[3] = {3513649.36, 778954.92, 5248201.82};
    struct Row {
        const char* name;
        unsigned char meteo;
        bool point;
    };
    const Row rows[] = {{"meteo and point", 1, true}, {"meteo not actual", 0, true}, {"meteo 2", 2, true},
                        {"no point", 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        GloSat s(36000);
        s.opr.x = 1.2e7;  // above the horizon of the receiver
        s.opr.y = 2.0e6;
        s.opr.z = 2.2e7;
        s.obs.psvd[0] = 2.0e7;
        qel::crdsat_t bare;
        tblCrdSat_t ref{};
        ASSERT_TRUE(run(bare, s, 36100, ref));
        qel::crdsat_t cs;
        if (r.point) cs.setPnt(rcvPz, 0, qel::crdsat_t::kPz90);
        s.meteo.actual = r.meteo;
        tblCrdSat_t out{};
        ASSERT_TRUE(run(cs, s, 36100, out));
        double expected = ref.psvd;
        const double* p = cs.point().xyzPz;
        if (r.point && r.meteo == 1) {
            expected -= qel::crdsat_t::calcTrop(&s.meteo, qel::crdsat_t::calcUm(ref.crd, p),
                                                qel::crdsat_t::calcRange(ref.crd, p));
            EXPECT_GT(ref.psvd - out.psvd, 2.0);
        }
        EXPECT_NEAR(out.psvd, expected, 1e-7);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out.crd[k], ref.crd[k]);
    }
}

// ---- the lists ------------------------------------------------------------------------------

struct GloList {
    std::vector<GloSat> sats;
    std::vector<tblOprGlo_t> high, third;
    std::vector<tblSatGlo_t> ptrs;
    tblMeteo_t meteo{};
    lsttblSat_t lst{};
    explicit GloList(std::size_t n) : sats(n), high(n), third(n), ptrs(n) {
        for (std::size_t i = 0; i < n; ++i) {
            sats[i].hdr.num = static_cast<unsigned char>(i + 1);
            for (int k = 0; k < 5; ++k) sats[i].obs.actual[k] = 1;
            high[i] = sats[i].opr;
            third[i] = sats[i].opr;
            ptrs[i] = tblSatGlo_t{&sats[i].hdr, &sats[i].obs, nullptr, {&sats[i].opr, &high[i], &third[i]}, {}, {}};
        }
        lst.glo = ptrs.data();
        lst.numGlo = static_cast<unsigned>(n);
        lst.meteo = &meteo;
    }
};

TEST(GloOrbit, ListCountsUsableSatellitesInOrder) {
    GloList l(5);
    l.sats[1].obs.actual[0] = 0;        // refused
    l.sats[2].opr.x *= 0.4;             // radius below 1.5e7 m: counted, marked
    l.sats[2].opr.y *= 0.4;
    l.sats[2].opr.z *= 0.4;
    l.sats[3].opr.actual = 0;           // refused
    qel::crdsat_t cs;
    const unsigned t = tagAtDay(36000);
    lsttblCrdSat_t* out = cs.getGlo(&l.lst, t, 0, 1);
    ASSERT_EQ(out->num, 3u);
    EXPECT_EQ(out->tmQel, t);
    EXPECT_EQ(out->tbl[0].num, 1);
    EXPECT_EQ(out->tbl[1].num, 3);
    EXPECT_EQ(out->tbl[1].onExcl, 1);
    EXPECT_EQ(out->tbl[2].num, 5);

    for (GloSat& s : l.sats) s.opr.actual = 0;
    out = cs.getGlo(&l.lst, t + 1, 0, 1);
    EXPECT_EQ(out->num, 0u);
    EXPECT_EQ(out->tmQel, t);
}

// Signal k fills list k from the ephemeris its message carries: signals 0
// and 1 the standard-accuracy one, 2 and 3 the high-accuracy one, 4 the
// third.
TEST(GloOrbit, SignalChoosesListAndEphemeris) {
    struct Row {
        int k;
        int ephemeris;
    };
    const Row rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE("signal " + std::to_string(r.k));
        GloList l(2);
        // Only the ephemeris slot named by the signal is actual.
        for (std::size_t i = 0; i < 2; ++i) {
            l.sats[i].opr.actual = r.ephemeris == 0;
            l.high[i].actual = r.ephemeris == 1;
            l.third[i].actual = r.ephemeris == 2;
        }
        qel::crdsat_t cs;
        const unsigned t = tagAtDay(36000);
        lsttblCrdSat_t* out = cs.getGlo(&l.lst, t, r.k, r.k);
        EXPECT_EQ(out->num, 2u);
        for (int other = 0; other < 5; ++other) {
            lsttblCrdSat_t* o = cs.getGlo(&l.lst, t, other, other);
            EXPECT_EQ(o == out, other == r.k);
        }
    }
}

// No list for a signal index outside 0..4; a second index outside the slots
// refuses every satellite.
TEST(GloOrbit, SignalIndexOutsideTheSlots) {
    GloList l(3);
    qel::crdsat_t cs;
    const unsigned t = tagAtDay(36000);
    lsttblCrdSat_t* list0 = cs.getGlo(&l.lst, t, 0, 1);
    ASSERT_EQ(list0->num, 3u);
    const int bad[] = {-1, 5, 6, 1000, -2147483647 - 1};
    // An index naming no list gives an empty list of its own; list 0 keeps its entries.
    for (int k : bad) {
        lsttblCrdSat_t* none = cs.getGlo(&l.lst, t, k, 1);
        ASSERT_NE(none, nullptr) << k;
        EXPECT_NE(none, list0) << k;
        EXPECT_EQ(none->num, 0u) << k;
        EXPECT_EQ(list0->num, 3u) << k;
    }
    for (int s2 : bad) {
        lsttblCrdSat_t* out = cs.getGlo(&l.lst, t + 5, 1, s2);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->num, 0u) << s2;
    }
    // List 0 kept what it had.
    EXPECT_EQ(cs.getGps(&l.lst, t, kLeap)->num, 0u);
}

// The age limit through the lists: 24 satellites of such tables count
// none (the ephemerides 0xFFFFFFFF and 1e6 s are also timed in
// bench_crdsat).
TEST(GloOrbit, StaleEphemeridesLeaveTheListEmpty) {
    qel::crdsat_t cs;
    for (unsigned tb : {0xFFFFFFFFu, 1000000u, 36000u + 43000u}) {
        SCOPED_TRACE("tb " + std::to_string(tb));
        GloList l(24);
        for (GloSat& g : l.sats) g.opr.tb = tb;
        EXPECT_EQ(cs.getGlo(&l.lst, tagAtDay(36000), 0, 1)->num, 0u);
        EXPECT_EQ(cs.get(&l.lst, tagAtDay(36000), kLeap)->num, 0u);
        for (GloSat& g : l.sats) g.opr.tb = 36000u + 600u;
        EXPECT_EQ(cs.get(&l.lst, tagAtDay(36000), kLeap)->num, 24u);
    }
}

TEST(GloOrbit, ListNeverPassesTwentyFourEntries) {
    GloList l(30);
    qel::crdsat_t cs;
    lsttblCrdSat_t* out = cs.getGlo(&l.lst, tagAtDay(36000), 0, 1);
    EXPECT_EQ(out->num, 24u);
    EXPECT_EQ(out->tbl[23].num, 24);
}

}  // namespace
