// The navigation solver on closed-form cases: small linear systems with a
// known solution, and synthetic constellations around a known receiver
// whose ranges and Dopplers are computed here without error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "position/crdpnt.hpp"
#include "position/crdsat.hpp"
#include "support/sky.hpp"

namespace {

using qel::crdpnt_t;
using qel::crdsat_t;

constexpr double kC = 299792458.0;
constexpr double kOmegaGlo = 7.292115e-5;
constexpr double kOmegaGps = 7.2921151467e-5;

// ---- least squares ------------------------------------------------------------

TEST(CrdPntLsolve, SizesOutsideOneToSevenLeaveTheArrayAlone) {
    for (int n : {0, 8, -1}) {
        double a[2] = {3.0, 4.0};
        EXPECT_EQ(crdpnt_t::lsolve(n, a), -1) << n;
        EXPECT_EQ(a[0], 3.0);
        EXPECT_EQ(a[1], 4.0);
    }
}

TEST(CrdPntLsolve, SolutionsAndInverses) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> aug;  // row by row
        std::vector<double> inv;  // row by row
        std::vector<double> x;
    };
    const Case cases[] = {
        {"2x2", 2, {2, 1, 5, 1, 3, 10}, {0.6, -0.2, -0.2, 0.4}, {1, 3}},
        // The largest element of column 0 in the last row: rows exchange.
        {"pivot in last row", 3, {0, 1, 0, 2, 0, 0, 4, 12, 1, 0, 0, 1}, {0, 0, 1, 1, 0, 0, 0, 0.25, 0}, {1, 2, 3}},
        {"identity 4x4", 4, {1, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 1, 0, 3, 0, 0, 0, 1, 4},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 2, 3, 4}},
        {"1x1", 1, {4, 2}, {0.25}, {0.5}},
    };
    for (const Case& c : cases) {
        std::vector<double> a = c.aug;
        ASSERT_EQ(crdpnt_t::lsolve(c.n, a.data()), 0) << c.name;
        for (int i = 0; i < c.n; ++i) {
            for (int j = 0; j < c.n; ++j)
                EXPECT_NEAR(a[i * (c.n + 1) + j], c.inv[i * c.n + j], 1e-12) << c.name << " inv " << i << j;
            EXPECT_NEAR(a[i * (c.n + 1) + c.n], c.x[i], 1e-12) << c.name << " x " << i;
        }
    }
}

TEST(CrdPntLsolve, SingularSystems) {
    // Two equal rows; and a single zero coefficient, which would otherwise
    // divide by zero and report success.
    double a3[12] = {1, 2, 3, 1, 1, 2, 3, 1, 0, 1, 5, 2};
    EXPECT_EQ(crdpnt_t::lsolve(3, a3), -2);
    double a1[2] = {0.0, 1.0};
    EXPECT_EQ(crdpnt_t::lsolve(1, a1), -2);
}

TEST(CrdPntLsolve, Ranges) {
    const double sat[3] = {3, 4, 12};
    const double rcv[4] = {0, 0, 0, 100};
    EXPECT_DOUBLE_EQ(crdpnt_t::r_xyz(sat, rcv), 13.0);
    EXPECT_DOUBLE_EQ(crdpnt_t::r_xyzt(sat, rcv), 113.0);
}

// ---- synthetic constellation --------------------------------------------------

using qeltest::Scene;
using qeltest::SatSpec;
using qeltest::Sky;
using qeltest::sats;

void rotate(const double* x, double theta, double* out) {
    out[0] = x[0] * std::cos(theta) - x[1] * std::sin(theta);
    out[1] = x[0] * std::sin(theta) + x[1] * std::cos(theta);
    out[2] = x[2];
}

TEST(CrdPnt, PositionAndClockFromExactRanges) {
    struct Case {
        const char* name;
        int mode, glo, gps;
        double b, d;  // clock term, GPS offset, m
        int actual, sys, numGlo, numGps;
    };
    const Case cases[] = {
        {"GLONASS, 6", 0, 6, 2, 300.0, 0.0, 1, 0, 6, 0},
        {"GLONASS, 1 ms", 0, 5, 0, 299792.458, 0.0, 1, 0, 5, 0},
        {"GPS, 7", 1, 1, 7, 300.0, 0.0, 1, 1, 0, 7},
        {"GPS, 3 too few", 1, 6, 3, 300.0, 0.0, 0, 0, 0, 0},
        {"GLONASS, 3 too few", 0, 3, 6, 300.0, 0.0, 0, 0, 0, 0},
        {"both, 4 GLONASS only", 10, 4, 0, 300.0, 0.0, 1, 0, 4, 0},
        {"both, GPS only", 10, 0, 6, -1200.0, 0.0, 1, 1, 0, 6},
        {"both, 3+1", 10, 3, 1, 300.0, 25.0, 0, 0, 0, 0},
        {"both, 3+2", 10, 3, 2, 300.0, 25.0, 1, 10, 3, 2},
        {"both, 4+4", 10, 4, 4, -5000.0, -40.0, 1, 10, 4, 4},
        {"unknown setting", 5, 6, 6, 300.0, 0.0, 0, 0, 0, 0},
    };
    const double still[3] = {0, 0, 0};
    for (const Case& c : cases) {
        // In the GPS setting the whole scene is WGS-84, shifted nowhere.
        Scene sc(sats(c.glo, c.gps), c.b, c.d, still, 0.0, c.mode != 1);
        crdpnt_t cp;
        cp.set(c.mode);
        const tblCrdPnt_t* t = cp.get(&sc.lst);
        EXPECT_EQ(t->length, sizeof(tblCrdPnt_t)) << c.name;
        ASSERT_EQ(t->actual, c.actual) << c.name;
        if (c.actual == 0) {
            EXPECT_EQ(t->numGlo, 0) << c.name;  // nothing written into a fresh table
            EXPECT_EQ(t->numGps, 0) << c.name;
            EXPECT_EQ(t->crd[0], 0.0) << c.name;
            continue;
        }
        EXPECT_EQ(t->sys, c.sys) << c.name;
        EXPECT_EQ(t->numGlo, c.numGlo) << c.name;
        EXPECT_EQ(t->numGps, c.numGps) << c.name;
        EXPECT_NEAR(t->dt, c.b / kC, 1e-12) << c.name;
        if (c.sys == 10) {
            EXPECT_NEAR(t->dtGps, c.d / kC, 1e-11) << c.name;
        }
        EXPECT_GT(t->pdop, 0) << c.name;
        double expect[3];
        rotate(sc.truth, (c.mode == 1 ? kOmegaGps : kOmegaGlo) * c.b / kC, expect);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t->crd[k], expect[k], 1e-3) << c.name << " axis " << k;
        // Numbers in list order: GLONASS entries first in these scenes.
        for (int i = 0; i < c.numGlo; ++i) EXPECT_EQ(t->satGlo[i], i + 1) << c.name;
        for (int i = 0; i < c.numGps; ++i) EXPECT_EQ(t->satGps[i], c.glo + i + 1) << c.name;
        for (int i = c.numGlo; i < 24; ++i) EXPECT_EQ(t->satGlo[i], 0) << c.name;
        for (int i = c.numGps; i < 24; ++i) EXPECT_EQ(t->satGps[i], 0) << c.name;
    }
}

// PDOP from the geometry at the true point, by an elimination of the test's
// own (no pivoting needed: the normal matrix is positive definite).
double pdopAt(const tblCrdSat_t* tbl, int n, const double* x) {
    double N[4][8] = {};
    for (int i = 0; i < n; ++i) {
        const double r = crdpnt_t::r_xyz(tbl[i].crd, x);
        const double h[4] = {(x[0] - tbl[i].crd[0]) / r, (x[1] - tbl[i].crd[1]) / r, (x[2] - tbl[i].crd[2]) / r, 1.0};
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) N[a][b] += h[a] * h[b];
    }
    for (int a = 0; a < 4; ++a) N[a][4 + a] = 1.0;
    for (int k = 0; k < 4; ++k) {
        const double d = N[k][k];
        for (int j = 0; j < 8; ++j) N[k][j] /= d;
        for (int i = 0; i < 4; ++i) {
            if (i == k) continue;
            const double f = N[i][k];
            for (int j = 0; j < 8; ++j) N[i][j] -= f * N[k][j];
        }
    }
    return std::sqrt(N[0][4] + N[1][5] + N[2][6]);
}

TEST(CrdPnt, PdopIsTenTimesTruncated) {
    // Scenes of 4 to 8 GPS satellites; the count of cases whose tenths
    // would round up shows that truncation, not rounding, is tested.
    const double still[3] = {0, 0, 0};
    int roundingWouldDiffer = 0;
    for (int n = 4; n <= 8; ++n) {
        Scene sc(sats(0, n), 300.0, 0.0, still, 0.0, false);
        crdpnt_t cp;
        cp.set(1);
        const tblCrdPnt_t* t = cp.get(&sc.lst);
        ASSERT_EQ(t->actual, 1) << n;
        const double tenfold = 10.0 * pdopAt(sc.tbl, n, sc.truth);
        EXPECT_EQ(t->pdop, static_cast<int>(tenfold)) << n << " satellites, 10 PDOP " << tenfold;
        if (tenfold - std::floor(tenfold) > 0.5) ++roundingWouldDiffer;
    }
    EXPECT_GT(roundingWouldDiffer, 0);
}

TEST(CrdPnt, ClockOffsetTurnsThePointAboutZ) {
    // A millisecond of clock offset turns (6378137, 0, 0) by 0.465 m in Y.
    const double x[3] = {6378137.0, 0.0, 0.0};
    double out[3];
    rotate(x, kOmegaGlo * 1e-3, out);
    EXPECT_NEAR(out[1], 0.4651, 1e-4);
    Scene sc(sats(6, 0), 299792.458, 0.0, x, 0.0, true);
    crdpnt_t cp;
    cp.set(0);
    const tblCrdPnt_t* t = cp.get(&sc.lst);
    ASSERT_EQ(t->actual, 1);
    const double turn = std::atan2(t->crd[1], t->crd[0]) - std::atan2(sc.truth[1], sc.truth[0]);
    EXPECT_NEAR(turn, kOmegaGlo * 1e-3, 1e-10);
}

TEST(CrdPnt, ExcludedEntriesAreNeitherUsedNorListed) {
    std::vector<SatSpec> v = sats(6, 0);
    v[1].onExcl = 1;
    Scene sc(v, 300.0, 0.0, std::vector<double>(3, 0.0).data(), 0.0, true);
    sc.tbl[1].psvd += 5000.0;  // would spoil the solution if it were used
    const tblCrdSat_t before = sc.tbl[1];
    crdpnt_t cp;
    cp.set(0);
    const tblCrdPnt_t* t = cp.get(&sc.lst);
    ASSERT_EQ(t->actual, 1);
    EXPECT_EQ(t->numGlo, 5);
    const unsigned char expect[5] = {1, 3, 4, 5, 6};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t->satGlo[i], expect[i]);
    double truthTurned[3];
    rotate(sc.truth, kOmegaGlo * 300.0 / kC, truthTurned);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t->crd[k], truthTurned[k], 1e-3);
    EXPECT_EQ(sc.tbl[1].psvd, before.psvd);  // the list is not changed
    // Excluding down to three leaves no solution.
    sc.tbl[0].onExcl = sc.tbl[2].onExcl = 1;
    EXPECT_EQ(cp.get(&sc.lst)->actual, 0);
}

TEST(CrdPnt, FailedEpochKeepsEarlierFieldsAndClearResets) {
    const double still[3] = {0, 0, 0};
    Scene good(sats(0, 6), 300.0, 0.0, still, 0.0, false);
    Scene few(sats(0, 3), 300.0, 0.0, still, 0.0, false);
    crdpnt_t cp;
    EXPECT_EQ(cp.get(&good.lst)->actual, 0);  // no setting yet: nothing computed
    EXPECT_EQ(cp.getSpd()->actual, 0);
    cp.set(1);
    ASSERT_EQ(cp.get(&good.lst)->actual, 1);
    const tblCrdPnt_t kept = *cp.get(&good.lst);
    const tblCrdPnt_t* t = cp.get(&few.lst);
    EXPECT_EQ(t->actual, 0);
    EXPECT_EQ(t->numGps, kept.numGps);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(t->satGps[i], kept.satGps[i]);
    EXPECT_EQ(t->crd[0], kept.crd[0]);
    EXPECT_EQ(cp.get(nullptr)->actual, 0);
    cp.get(&good.lst);
    const double dtGps = t->dtGps;
    cp.clear();
    EXPECT_EQ(t->actual, 0);
    EXPECT_EQ(t->numGps, 0);
    EXPECT_EQ(t->satGps[0], 0);
    EXPECT_EQ(t->crd[0], 0.0);
    EXPECT_EQ(t->dt, 0.0);
    EXPECT_EQ(t->pdop, 0);
    EXPECT_EQ(t->dtGps, dtGps);
    EXPECT_EQ(cp.setting(), 1);
    EXPECT_EQ(cp.getSpd()->actual, 1);  // the velocity table is not cleared
}


// The scene turned about Z by angle: a receiver elsewhere on the same parallel, with the same
// ranges (the clock terms stay as they are).  GPS entries held in WGS-84 are turned in PZ-90,
// the frame of the scene's geometry.
Scene turned(const Scene& sc, double angle, bool gpsInWgs) {
    Scene out = sc;
    out.lst.tbl = out.tbl;
    for (int i = 0; i < 24; ++i) {
        const bool shifted = gpsInWgs && sc.tbl[i].sys == 1;
        double p[3];
        if (shifted) {
            crdsat_t::WGS84_PZ90(sc.tbl[i].crd, p);
        } else {
            for (int k = 0; k < 3; ++k) p[k] = sc.tbl[i].crd[k];
        }
        rotate(p, angle, out.tbl[i].crd);
        if (shifted) crdsat_t::PZ90_WGS84(out.tbl[i].crd, out.tbl[i].crd);
    }
    rotate(sc.truth, angle, out.truth);
    return out;
}

// Each solution starts from the one before; whatever came before, the next solution is the one
// a fresh solver finds, to the convergence threshold (1e-4 m, which bounds the correction left
// out): after a point on the other side of the Earth, a clock 1 ms off, a failed epoch and a
// clear.
TEST(CrdPnt, EarlierSolutionsDoNotChangeTheNext) {
    const double still[3] = {0, 0, 0};
    for (int mode : {0, 1, 10}) {
        const std::vector<SatSpec> specs = mode == 10 ? sats(4, 4) : sats(mode == 0 ? 6 : 0, mode == 1 ? 6 : 0);
        const Scene target(specs, 300.0, 25.0, still, 0.0, mode != 1);
        crdpnt_t fresh;
        fresh.set(mode);
        const tblCrdPnt_t want = *fresh.get(&target.lst);
        ASSERT_EQ(want.actual, 1) << mode;

        const Scene antipode = turned(target, 3.141592653589793, mode != 1);
        const Scene quarter = turned(target, 1.5707963267948966, mode != 1);
        const Scene jumped(specs, 300.0 + 299792.458, 25.0, still, 0.0, mode != 1);
        Scene few = target;
        few.lst.tbl = few.tbl;
        few.lst.num = 3;
        const Scene* before[] = {&antipode, &quarter, &jumped, &few, &target};
        for (const Scene* first : before) {
            for (bool clearBetween : {false, true}) {
                crdpnt_t cp;
                cp.set(mode);
                cp.get(&first->lst);
                if (clearBetween) cp.clear();
                const tblCrdPnt_t* got = cp.get(&target.lst);
                ASSERT_EQ(got->actual, 1) << mode;
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(got->crd[k], want.crd[k], 1e-4) << mode << " axis " << k;
                EXPECT_NEAR(got->dt, want.dt, 1e-4 / kC) << mode;
                EXPECT_NEAR(got->dtGps, want.dtGps, 1e-4 / kC) << mode;
                EXPECT_EQ(got->pdop, want.pdop) << mode;
            }
        }
        // And the earlier scenes themselves, solved after the target, are where they are.
        crdpnt_t cp;
        cp.set(mode);
        cp.get(&target.lst);
        const tblCrdPnt_t* away = cp.get(&antipode.lst);
        ASSERT_EQ(away->actual, 1) << mode;
        double expect[3];
        rotate(antipode.truth, (mode == 1 ? kOmegaGps : kOmegaGlo) * away->dt, expect);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(away->crd[k], expect[k], 1e-3) << mode << " axis " << k;
    }
}
TEST(CrdPnt, VelocityFromExactDopplers) {
    struct Case {
        const char* name;
        int mode, glo, gps;
        double b;        // clock term, m
        double vr[3];    // receiver velocity, m/s
        double drift;    // s/s
        int sys;
    };
    const Case cases[] = {
        {"static GLONASS, drift", 0, 6, 0, 300.0, {0, 0, 0}, 1e-7, 0},
        {"moving GPS, GLONASS ignored", 1, 4, 6, 300.0, {12.0, -7.5, 3.25}, -2e-8, 1},
        {"moving, both systems", 10, 4, 3, 1500.0, {-30.0, 20.0, 1.0}, 5e-8, 10},
        // A millisecond of clock offset must not scale the lines of sight.
        {"moving GLONASS, 1 ms", 0, 7, 0, 299792.458, {100.0, 50.0, -20.0}, 0.0, 0},
    };
    for (const Case& c : cases) {
        // Dopplers computed at the point the solver reports (turned by the
        // clock offset), so that the case is exact.
        const std::vector<SatSpec> v = sats(c.glo, c.gps);
        Scene probe(v, c.b, 0.0, c.vr, c.drift, c.mode != 1);
        double p[3];
        rotate(probe.truth, (c.mode == 1 ? kOmegaGps : kOmegaGlo) * c.b / kC, p);
        Scene sc(v, c.b, 0.0, c.vr, c.drift, c.mode != 1, p);
        crdpnt_t cp;
        cp.set(c.mode);
        ASSERT_EQ(cp.get(&sc.lst)->actual, 1) << c.name;
        const tblSpdPnt_t* s = cp.getSpd();
        EXPECT_EQ(s->length, sizeof(tblSpdPnt_t));
        ASSERT_EQ(s->actual, 1) << c.name;
        EXPECT_EQ(s->sys, c.sys) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->spd[k], c.vr[k], 1e-3) << c.name << " axis " << k;
        EXPECT_NEAR(s->drift, c.drift, 1e-11) << c.name;
        EXPECT_TRUE(std::isfinite(s->driftMean)) << c.name;
    }
}

TEST(CrdPnt, GlonassChannelCodeSetsTheCarrier) {
    // Code 30 is channel -2: a Doppler made for channel +2 instead spoils
    // the velocity.
    const double vr[3] = {5.0, 5.0, 5.0};
    std::vector<SatSpec> v = sats(6, 0);
    v[0] = {0, 30, 2, 0};
    Scene sc(v, 0.0, 0.0, vr, 0.0, true);
    crdpnt_t cp;
    cp.set(0);
    ASSERT_EQ(cp.get(&sc.lst)->actual, 1);
    double err = 0.0;
    for (int k = 0; k < 3; ++k) err += std::fabs(cp.getSpd()->spd[k] - vr[k]);
    EXPECT_GT(err, 1e-3);
}

TEST(CrdPnt, VelocityNeedsFourSatellites) {
    const double vr[3] = {1.0, 2.0, 3.0};
    Scene sc(sats(5, 0), 0.0, 0.0, vr, 0.0, true);
    crdpnt_t cp;
    cp.set(0);
    ASSERT_EQ(cp.get(&sc.lst)->actual, 1);
    const tblSpdPnt_t before = *cp.getSpd();
    cp.navSpeedTask(cp.get(&sc.lst), sc.tbl, 3);
    EXPECT_EQ(cp.getSpd()->spd[0], before.spd[0]);
    EXPECT_EQ(cp.getSpd()->actual, 1);
    // A later epoch without a position keeps the velocity as it was.
    sc.lst.num = 3;
    EXPECT_EQ(cp.get(&sc.lst)->actual, 0);
    EXPECT_EQ(cp.getSpd()->actual, 1);
    EXPECT_EQ(cp.getSpd()->spd[1], before.spd[1]);
    // A combined solution with only GLONASS in its working set ignores the
    // GPS entries handed to it: three GLONASS rows are not enough.
    tblCrdPnt_t sol = *cp.get(&sc.lst);
    sol.actual = 1;
    sol.sys = 0;
    sc.tbl[3].sys = sc.tbl[4].sys = 1;
    cp.navSpeedTask(&sol, sc.tbl, 5);
    EXPECT_EQ(cp.getSpd()->actual, 0);
}

TEST(CrdPnt, GlonassWithGivenClockOffset) {
    struct Case {
        const char* name;
        int mode, glo, gps;
        double tau;  // s
        int actual, numGlo;
    };
    const Case cases[] = {
        {"three GLONASS", 0, 3, 0, 1e-3, 1, 3},
        {"tau 0, GPS ignored", 0, 4, 5, 0.0, 1, 4},
        {"two GLONASS", 0, 2, 5, 1e-3, 0, 0},
        {"GPS setting", 1, 6, 6, 1e-3, 0, 0},
        {"combined setting", 10, 6, 6, 1e-3, 0, 0},
    };
    const double still[3] = {0, 0, 0};
    for (const Case& c : cases) {
        Scene sc(sats(c.glo, c.gps), c.tau * kC, 0.0, still, 0.0, true);
        crdpnt_t cp;
        cp.set(c.mode);
        const tblCrdPnt_t* t = cp.getTau(&sc.lst, c.tau);
        ASSERT_EQ(t->actual, c.actual) << c.name;
        EXPECT_EQ(t->numGlo, c.numGlo) << c.name;
        EXPECT_EQ(cp.getSpd()->actual, 0) << c.name;  // no velocity here
        if (c.actual == 0) continue;
        EXPECT_EQ(t->dt, 0.0) << c.name;  // not written
        double expect[3];
        rotate(sc.truth, kOmegaGlo * c.tau, expect);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t->crd[k], expect[k], 1e-3) << c.name << " axis " << k;
        EXPECT_GT(t->pdop, 0) << c.name;
    }
}

// ---- entries a host's list may carry ------------------------------------------------

// An entry not marked excluded whose position or range is not finite stays
// out of the normal equations: the solution is the one without it, in
// every setting and for a given clock offset.
TEST(CrdPnt, NonFiniteEntriesStayOutOfTheNormalEquations) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Field {
        const char* name;
        int field;  // 0-2 crd, 3 psvd
        double v;
    };
    const Field fields[] = {{"psvd NaN", 3, nan}, {"psvd inf", 3, -inf}, {"X NaN", 0, nan}, {"Z inf", 2, inf}};
    struct Setting {
        int mode, glo, gps;
        bool tau;
    };
    const Setting settings[] = {{0, 6, 0, false}, {1, 0, 6, false}, {10, 4, 4, false}, {0, 5, 0, true}};
    const double still[3] = {0, 0, 0};
    for (const Setting& st : settings) {
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(f.name) + " setting " + std::to_string(st.mode) + (st.tau ? " tau" : ""));
            Scene sc(sats(st.glo, st.gps), 300.0, 0.0, still, 0.0, st.mode != 1);
            const auto solve = [&](crdpnt_t& cp) {
                cp.set(st.mode);
                return *(st.tau ? cp.getTau(&sc.lst, 300.0 / kC) : cp.get(&sc.lst));
            };
            sc.tbl[1].onExcl = 1;
            crdpnt_t without;
            const tblCrdPnt_t want = solve(without);
            ASSERT_EQ(want.actual, 1);
            sc.tbl[1].onExcl = 0;
            if (f.field < 3)
                sc.tbl[1].crd[f.field] = f.v;
            else
                sc.tbl[1].psvd = f.v;
            crdpnt_t cp;
            const tblCrdPnt_t got = solve(cp);
            ASSERT_EQ(got.actual, 1);
            EXPECT_EQ(got.numGlo, want.numGlo);
            EXPECT_EQ(got.numGps, want.numGps);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got.crd[k], want.crd[k]);
            EXPECT_EQ(got.dt, want.dt);
        }
    }
}

// A Doppler or satellite velocity that is not finite, or so large that its
// range rate overflows, takes no part in the velocity solve: the velocity
// is that of the other entries, finite and marked actual.
TEST(CrdPnt, VelocityLeavesOutEntriesWithoutARangeRate) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char* name;
        int field;  // 0-2 spd, 3 dop
        double v;
    };
    const Case cases[] = {
        {"Doppler NaN", 3, nan},      {"Doppler inf", 3, inf},      {"Doppler -1e308", 3, -1e308},
        {"Doppler 1e300", 3, 1e300},  {"velocity Y NaN", 1, nan},   {"velocity X -inf", 0, -inf},
        {"velocity Z 1e308", 2, 1e308},
    };
    const double vr[3] = {12.0, -7.5, 3.25};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene sc(sats(6, 0), 0.0, 0.0, vr, 1e-8, true);  // no clock offset: the solution is the truth
        if (c.field < 3)
            sc.tbl[2].spd[c.field] = c.v;
        else
            sc.tbl[2].dop = c.v;
        crdpnt_t cp;
        cp.set(0);
        ASSERT_EQ(cp.get(&sc.lst)->actual, 1);
        const tblSpdPnt_t* s = cp.getSpd();
        ASSERT_EQ(s->actual, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->spd[k], vr[k], 1e-3) << "axis " << k;
        EXPECT_NEAR(s->drift, 1e-8, 1e-11);
        EXPECT_TRUE(std::isfinite(s->driftMean));
    }
    // With four entries left there is no velocity: the table is not marked.
    Scene sc(sats(4, 0), 0.0, 0.0, vr, 0.0, true);
    sc.tbl[0].dop = nan;
    crdpnt_t cp;
    cp.set(0);
    ASSERT_EQ(cp.get(&sc.lst)->actual, 1);
    EXPECT_EQ(cp.getSpd()->actual, 0);
}

}  // namespace
