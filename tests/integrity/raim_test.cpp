// The integrity monitor on synthetic constellations whose ranges are exact
// (tests/support/sky.hpp), with faults added where a case says: the subset
// search, the residual gate, the 30-epoch windows and the clock-offset
// check, each against what the exact geometry makes certain.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "integrity/raim.hpp"
#include "position/crdpnt.hpp"
#include "support/sat_list.hpp"
#include "support/sky.hpp"

namespace {

using qel::crdpnt_t;
using qel::crdsat_t;
using qel::raim_t;
using qeltest::SatList;
using qeltest::Scene;
using qeltest::sats;

constexpr double kC = 299792458.0;
constexpr double kStill[3] = {0.0, 0.0, 0.0};
constexpr double kSpdMax = 10.0;  // m/s: the scenes stand still

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A GLONASS scene (PZ-90 throughout) of n satellites, 300 m of clock.
Scene gloScene(int n) { return Scene(sats(n, 0), 300.0, 0.0, kStill, 0.0, true); }

// The host's solution of the scene's list in the setting.
tblCrdPnt_t hostSolution(const Scene& sc, int setting) {
    crdpnt_t cp;
    cp.set(setting);
    return *cp.get(&sc.lst);
}

int excludedCount(const Scene& sc) {
    int k = 0;
    for (unsigned i = 0; i < sc.lst.num; ++i) k += sc.tbl[i].onExcl != 0;
    return k;
}

// ---------------------------------------------------------------- raimComb

// The entries whose residual against the all-satellite solution of a
// GLONASS scene reaches the 50 m gate.
std::vector<int> gated(const Scene& sc, const tblCrdPnt_t& s0) {
    std::vector<int> out;
    for (unsigned i = 0; i < sc.lst.num; ++i)
        if (std::fabs(distance(s0.crd, sc.tbl[i].crd) + kC * s0.dt - sc.tbl[i].psvd) >= 50.0)
            out.push_back(static_cast<int>(i));
    return out;
}


TEST(RaimComb, FiveEntriesAreTooFewAndTouchNothing) {
    Scene sc = gloScene(5);
    tblCrdPnt_t pnt = hostSolution(sc, 0);
    ASSERT_EQ(pnt.actual, 1);
    sc.tbl[2].psvd += 500.0;
    const tblCrdPnt_t before = pnt;
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kTooFew);
    EXPECT_EQ(std::memcmp(&pnt, &before, sizeof pnt), 0);  // actual is not reset either
    EXPECT_EQ(excludedCount(sc), 0);
}

TEST(RaimComb, ConsistentEpochIsTheAllSatelliteSolution) {
    Scene sc = gloScene(8);
    tblCrdPnt_t pnt = hostSolution(sc, 0);
    const tblCrdPnt_t host = pnt;
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kAccepted);
    EXPECT_EQ(std::memcmp(&pnt, &host, sizeof pnt), 0);
    EXPECT_EQ(excludedCount(sc), 0);
    EXPECT_LT(distance(pnt.crd, sc.truth), 1e-3);
}

// A satellite far enough off to reach the 50 m gate is excluded for good,
// and the solution handed back is the one without it.
TEST(RaimComb, GateExclusionsStayAndTheSolutionGoesWithoutThem) {
    Scene sc = gloScene(12);
    sc.tbl[4].psvd += 120.0;
    tblCrdPnt_t pnt = hostSolution(sc, 0);
    ASSERT_EQ(gated(sc, pnt), std::vector<int>{4});
    EXPECT_GT(distance(pnt.crd, sc.truth), 5.0);
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kAccepted);
    ASSERT_EQ(pnt.actual, 1);
    EXPECT_EQ(sc.tbl[4].onExcl, 1);
    EXPECT_EQ(excludedCount(sc), 1);
    EXPECT_LT(distance(pnt.crd, sc.truth), 1e-3);
    EXPECT_EQ(pnt.numGlo, 11);
}

// Two gross faults among seven: the gate takes them out one by one (the
// faults mask each other in so small a set, so which two go is the
// geometry's choice), and with five left the epoch has too few.  The
// exclusions stay in the list.
TEST(RaimComb, TwoGrossFaultsOfSevenLeaveTooFew) {
    Scene sc = gloScene(7);
    sc.tbl[1].psvd += 3000.0;
    sc.tbl[5].psvd -= 2500.0;
    tblCrdPnt_t pnt = hostSolution(sc, 0);
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kTooFew);
    EXPECT_EQ(excludedCount(sc), 2);
    EXPECT_EQ(pnt.actual, 0);
}

// Standard deviation (divisor n) of the residuals against s0 of a GLONASS scene.
double residualSigma(const Scene& sc, const tblCrdPnt_t& s0) {
    double sum = 0.0, sq = 0.0;
    const double n = sc.lst.num;
    for (unsigned i = 0; i < sc.lst.num; ++i) {
        const double r = distance(s0.crd, sc.tbl[i].crd) + kC * s0.dt - sc.tbl[i].psvd;
        sum += r;
        sq += r * r;
    }
    return std::sqrt(sq / n - (sum / n) * (sum / n));
}

// One biased range among eight, each satellite in turn and a range of
// biases: a fault the geometry absorbs leaves consistent residuals below the
// gate and is not found (the limit of any residual test); every other one
// is excluded, alone, by the gate or the subset search, and the solution is
// the exact one of the other seven, also when the fault is so large that it
// pushes good entries' residuals in the all-satellite solution past 50 m.
TEST(RaimComb, OneBiasedRangeAmongEightIsExcluded) {
    int bySubset = 0, byGate = 0, hidden = 0, smeared = 0;
    for (double bias : {-300.0, 80.0, 150.0, 300.0, 1000.0, 5000.0}) {
        for (int k = 0; k < 8; ++k) {
            Scene sc = gloScene(8);
            sc.tbl[k].psvd += bias;
            tblCrdPnt_t pnt = hostSolution(sc, 0);
            const std::size_t over = gated(sc, pnt).size();
            const bool gross = over > 0;
            smeared += over > 1;
            const bool consistent = residualSigma(sc, pnt) < 18.0;
            raim_t r;
            const int res = r.raimComb(&sc.lst, &pnt, kSpdMax, 0);
            ASSERT_EQ(res, raim_t::kAccepted) << bias << " on " << k;
            ASSERT_EQ(pnt.actual, 1) << bias << " on " << k;
            if (!gross && consistent) {
                EXPECT_EQ(excludedCount(sc), 0) << bias << " on " << k;
                ++hidden;
                continue;
            }
            (gross ? byGate : bySubset) += 1;
            for (int i = 0; i < 8; ++i) EXPECT_EQ(sc.tbl[i].onExcl, i == k ? 1 : 0) << bias << " on " << k << " entry " << i;
            EXPECT_LT(distance(pnt.crd, sc.truth), 1e-3) << bias << " on " << k;
            EXPECT_NEAR(pnt.dt * kC, 300.0, 1e-3);
        }
    }
    // Each path is taken: the table covers what it means to.
    EXPECT_GT(bySubset, 0);
    EXPECT_GT(byGate, 0);
    EXPECT_GT(hidden, 0);
    // Faults that push good entries' residuals past the gate too: only the
    // faulty entry is excluded all the same.
    EXPECT_GT(smeared, 0);
    std::printf("of 48 faults: %d found by the gate (%d of them smeared past it), %d by the subset search, %d hidden"
                " by the geometry\n",
                byGate, smeared, bySubset, hidden);
}

TEST(RaimComb, LimitsThatNoSolutionCanMeet) {
    struct Case {
        const char* name;
        double spdMax;
        bool zeroPdop;
        int sys;
    };
    const Case cases[] = {
        {"negative speed limit", -1.0, false, 0},
        {"table passed in with pdop 0", kSpdMax, true, 0},
        {"unknown system", kSpdMax, false, 5},
    };
    for (const Case& c : cases) {
        Scene sc = gloScene(8);
        // A fault below the gate's reach but above the consistency limit
        // makes the subset search run.
        for (int i = 0; i < 8; ++i) sc.tbl[i].psvd += (i % 2 == 0 ? 30.0 : -30.0);
        tblCrdPnt_t pnt = hostSolution(sc, 0);
        ASSERT_EQ(pnt.actual, 1);
        if (c.zeroPdop) pnt.pdop = 0;
        raim_t r;
        EXPECT_EQ(r.raimComb(&sc.lst, &pnt, c.spdMax, c.sys), raim_t::kNoSubset) << c.name;
        EXPECT_EQ(pnt.actual, 0) << c.name;
        EXPECT_EQ(excludedCount(sc), 0) << c.name;
    }
}

// The all-satellite solution fails (one satellite at an impossible place,
// the Earth's centre, where the first linearisation from there has no line
// of sight): its deviation counts as 1e6 m and the subset without that
// entry wins.  (A position that is not finite would not do: the solver
// leaves such an entry out by itself.)
TEST(RaimComb, InvalidFullSolutionIsReplacedByTheBestSubset) {
    Scene sc = gloScene(8);
    tblCrdPnt_t pnt = hostSolution(sc, 0);  // a valid table of an earlier epoch: its pdop is non-zero
    ASSERT_GT(pnt.pdop, 0);
    for (double& c : sc.tbl[3].crd) c = 0.0;
    ASSERT_EQ(hostSolution(sc, 0).actual, 0);
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kAccepted);
    ASSERT_EQ(pnt.actual, 1);
    EXPECT_EQ(sc.tbl[3].onExcl, 1);
    EXPECT_EQ(excludedCount(sc), 1);
    EXPECT_LT(distance(pnt.crd, sc.truth), 1e-3);
}

// At a limit there is no verdict: result 0 and actual 0.
TEST(RaimComb, VerdictAtTheLimits) {
    using V = raim_t::Verdict;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double sigma, speed, spdMax;
        V want;
    };
    const Case cases[] = {
        {17.99, 1.0, 10.0, V::accept},  {18.0, 1.0, 10.0, V::undecided}, {18.01, 1.0, 10.0, V::search},
        {1.0, 10.0, 10.0, V::undecided}, {1.0, 10.01, 10.0, V::search},   {nan, 1.0, 10.0, V::undecided},
        {1.0, nan, 10.0, V::undecided},  {18.0, 11.0, 10.0, V::search},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raim_t::judge(c.sigma, c.speed, c.spdMax), c.want) << c.sigma << " " << c.speed;

    // End to end: a speed limit exactly the solution's speed.
    Scene sc = Scene(sats(8, 0), 300.0, 0.0, std::vector<double>{3.0, -4.0, 12.0}.data(), 0.0, true);
    crdpnt_t cp;
    cp.set(0);
    tblCrdPnt_t pnt = *cp.get(&sc.lst);
    const tblSpdPnt_t* v = cp.getSpd();
    ASSERT_EQ(v->actual, 1);
    const double zero[3] = {0, 0, 0};
    const double speed = raim_t::calcDist(v->spd, zero);
    EXPECT_NEAR(speed, 13.0, 1e-3);
    const tblCrdPnt_t host = pnt;
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, speed, 0), raim_t::kAccepted);
    EXPECT_EQ(pnt.actual, 0);
    pnt.actual = host.actual;
    EXPECT_EQ(std::memcmp(&pnt, &host, sizeof pnt), 0);  // nothing else changed
}

// A combined solution: the GPS ranges carry 40 m of inter-system clock
// offset and WGS-84 coordinates; their residuals against the solution are
// as small as the GLONASS ones, so nothing is excluded.
TEST(RaimComb, CombinedSolutionJudgesGpsLikeGlonass) {
    Scene sc(sats(5, 4), 300.0, 40.0, kStill, 0.0, true);
    tblCrdPnt_t pnt = hostSolution(sc, 10);
    ASSERT_EQ(pnt.actual, 1);
    ASSERT_EQ(pnt.sys, 10);
    const tblCrdPnt_t host = pnt;
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 10), raim_t::kAccepted);
    EXPECT_EQ(std::memcmp(&pnt, &host, sizeof pnt), 0);
    EXPECT_EQ(excludedCount(sc), 0);

    // And a GPS fault in the combined setting is found among both systems.
    sc.tbl[7].psvd += 100.0;
    pnt = hostSolution(sc, 10);
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 10), raim_t::kAccepted);
    ASSERT_EQ(pnt.actual, 1);
    EXPECT_EQ(sc.tbl[7].onExcl, 1);
    EXPECT_EQ(excludedCount(sc), 1);
    EXPECT_LT(distance(pnt.crd, sc.truth), 1e-3);
}

// A GLONASS check of a list that also carries GPS satellites leaves the GPS
// entries alone, even when their clock differs by far more than the gate.
TEST(RaimComb, EntriesOfAnotherSystemAreNotJudged) {
    Scene sc(sats(9, 5), 300.0, 5000.0, kStill, 0.0, true);
    sc.tbl[2].psvd += 100.0;
    tblCrdPnt_t pnt = hostSolution(sc, 0);
    raim_t r;
    EXPECT_EQ(r.raimComb(&sc.lst, &pnt, kSpdMax, 0), raim_t::kAccepted);
    ASSERT_EQ(pnt.actual, 1);
    EXPECT_EQ(sc.tbl[2].onExcl, 1);
    EXPECT_EQ(excludedCount(sc), 1);
    for (int i = 9; i < 14; ++i) EXPECT_EQ(sc.tbl[i].onExcl, 0) << i;
}

// ---------------------------------------------------------------- raimStats

// Lists whose residuals against a fixed solution are set exactly: the
// solution sits at the receiver with dt 0, and psvd = distance - residual.
struct StatsEpoch {
    tblCrdSat_t tbl[24] = {};
    lsttblCrdSat_t lst{sizeof(lsttblCrdSat_t), tbl, 0, 0};
    tblCrdPnt_t pnt{};

    StatsEpoch() {
        pnt.length = sizeof pnt;
        pnt.actual = 1;
        pnt.sys = 10;
        pnt.crd[0] = 2.8e6, pnt.crd[1] = 2.2e6, pnt.crd[2] = 5.3e6;
    }
    void add(unsigned sys, unsigned num, double resid) {
        tblCrdSat_t& e = tbl[lst.num++];
        e.sys = static_cast<unsigned char>(sys);
        e.num = static_cast<unsigned char>(num);
        e.crd[0] = 1.5e7 + 1e6 * num, e.crd[1] = 1.0e7, e.crd[2] = 1.8e7 + 1e5 * sys;
        double sat[3] = {e.crd[0], e.crd[1], e.crd[2]};
        if (sys == 1 && pnt.sys == 10) crdsat_t::WGS84_PZ90(e.crd, sat);
        e.psvd = distance(pnt.crd, sat) + kC * pnt.dt + (sys == 1 && pnt.sys == 10 ? kC * pnt.dtGps : 0.0) - resid;
    }
};

TEST(RaimStats, WindowCompleteAfterThirtyConsecutiveTags) {
    raim_t r;
    for (unsigned tm = 1001; tm <= 1030; ++tm) {
        StatsEpoch ep;
        ep.lst.tmQel = tm;
        ep.add(0, 7, tm % 2 == 0 ? 10.0 : -10.0);
        EXPECT_EQ(r.raimStats(&ep.lst, &ep.pnt), 0.0);
        EXPECT_EQ(r.isCmpltGlo(7, tm), tm == 1030) << tm;
        EXPECT_EQ(r.statGloOf(7).onStat, tm == 1030 ? 1 : 0) << tm;
        EXPECT_EQ(ep.tbl[0].onExcl, 0);
    }
    EXPECT_NEAR(r.statGloOf(7).mean, 0.0, 1e-6);
    EXPECT_NEAR(r.statGloOf(7).sigma, 10.0, 1e-6);
}

// Bias and noise exclude, for GLONASS slots and for GPS PRNs alike (GPS num
// 0 stands for PRN 32).
TEST(RaimStats, BiasedOrNoisyWindowsExclude) {
    struct Case {
        const char* name;
        unsigned sys, num;
        double a, b;  // residuals of even and odd tags, m
        bool excluded;
    };
    const Case cases[] = {
        {"GLONASS +-10", 0, 3, 10.0, -10.0, false}, {"GLONASS 60", 0, 3, 60.0, 60.0, true},
        {"GLONASS +-20", 0, 3, 20.0, -20.0, true},  {"GLONASS -49 +-5", 0, 24, -44.0, -54.0, false},
        {"GPS 60", 1, 12, 60.0, 60.0, true},        {"GPS +-20", 1, 32, 20.0, -20.0, true},
        {"GPS num 0", 1, 0, -60.0, -60.0, true},    {"GPS +-10", 1, 5, 10.0, -10.0, false},
    };
    for (const Case& c : cases) {
        raim_t r;
        unsigned char last = 0;
        for (unsigned tm = 5000; tm < 5031; ++tm) {
            StatsEpoch ep;
            ep.lst.tmQel = tm;
            ep.add(c.sys, c.num, tm % 2 == 0 ? c.a : c.b);
            ep.add(0, 30, 0.0);  // a slot number without a window beside it
            r.raimStats(&ep.lst, &ep.pnt);
            EXPECT_EQ(ep.tbl[1].onExcl, 0) << c.name;
            if (tm < 5029) {
                EXPECT_EQ(ep.tbl[0].onExcl, 0) << c.name << " at " << tm;
            }
            last = ep.tbl[0].onExcl;
        }
        EXPECT_EQ(last, c.excluded ? 1 : 0) << c.name;
    }
}

// A slot number taken by a GLONASS entry that comes first leaves the GPS
// PRN of the same number without data in that epoch.
TEST(RaimStats, GlonassSlotBeforeGpsPrnOfTheSameNumber) {
    raim_t r;
    for (unsigned tm = 2001; tm <= 2030; ++tm) {
        StatsEpoch ep;
        ep.lst.tmQel = tm;
        if (tm == 2015) ep.add(0, 5, 1.0);
        ep.add(1, 5, 2.0);
        r.raimStats(&ep.lst, &ep.pnt);
    }
    EXPECT_EQ(r.statGpsOf(5).tmEpoch[2015 % 30], 0u);
    EXPECT_FALSE(r.isCmpltGps(5, 2030));
    EXPECT_EQ(r.statGpsOf(5).onStat, 0);
    EXPECT_EQ(r.statGloOf(5).tmEpoch[2015 % 30], 2015u);
}

// One missing tag anywhere in the span, the last two included, keeps the
// window incomplete until the gap has left it.
TEST(RaimStats, AGapAnywhereInTheSpanKeepsTheWindowIncomplete) {
    for (unsigned gap : {1001u, 1015u, 1029u, 1030u}) {
        raim_t r;
        for (unsigned tm = 1000; tm <= 1060; ++tm) {
            StatsEpoch ep;
            ep.lst.tmQel = tm;
            if (tm != gap) ep.add(0, 9, tm == gap - 1 ? 500.0 : 1.0);
            r.raimStats(&ep.lst, &ep.pnt);
            const bool spansGap = tm >= gap && tm < gap + 30;
            const bool full = tm >= 1029 && !spansGap;
            EXPECT_EQ(r.isCmpltGlo(9, tm), full) << "gap " << gap << " at " << tm;
        }
    }
}

TEST(RaimStats, SameTagTwiceStoresOnceAndInvalidSolutionsStoreNothing) {
    raim_t r;
    StatsEpoch ep;
    ep.lst.tmQel = 3007;
    ep.add(0, 2, 4.0);
    r.raimStats(&ep.lst, &ep.pnt);
    StatsEpoch again;
    again.lst.tmQel = 3007;
    again.add(0, 2, 40.0);
    r.raimStats(&again.lst, &again.pnt);
    EXPECT_NEAR(r.statGloOf(2).resid[3007 % 30], 4.0, 1e-6);

    StatsEpoch invalid;
    invalid.lst.tmQel = 3008;
    invalid.add(0, 2, 4.0);
    invalid.pnt.actual = 0;
    EXPECT_EQ(r.raimStats(&invalid.lst, &invalid.pnt), 0.0);
    EXPECT_EQ(r.statGloOf(2).tmEpoch[3008 % 30], 0u);
    EXPECT_EQ(r.raimStats(nullptr, &ep.pnt), 0.0);
    EXPECT_EQ(r.raimStats(&ep.lst, nullptr), 0.0);
}

// A combined solution from the solver: GPS residuals, with the GPS clock
// offset and the frame shift modelled, average zero like GLONASS ones.
TEST(RaimStats, CombinedSolutionGpsWindowsAverageZero) {
    Scene sc(sats(5, 4), 300.0, 40.0, kStill, 0.0, true);
    tblCrdPnt_t pnt = hostSolution(sc, 10);
    ASSERT_EQ(pnt.sys, 10);
    raim_t r;
    for (unsigned tm = 100; tm < 130; ++tm) {
        sc.lst.tmQel = tm;
        r.raimStats(&sc.lst, &pnt);
    }
    EXPECT_EQ(excludedCount(sc), 0);
    for (int n = 6; n <= 9; ++n) {
        ASSERT_EQ(r.statGpsOf(n).onStat, 1) << n;
        EXPECT_NEAR(r.statGpsOf(n).mean, 0.0, 1e-3) << n;
    }
}

// ---------------------------------------------------------------- raimTau

// Entries whose residuals (psvd - distance - c dt) against the solution are
// set exactly; the solution's dt is 1 microsecond.
struct TauEpoch : StatsEpoch {
    TauEpoch() {
        pnt.sys = 0;
        pnt.dt = 1e-6;
        std::memset(pnt.satGlo, 99, sizeof pnt.satGlo);
    }
    void addTau(double resid, unsigned char onExcl = 0) {
        add(0, lst.num + 1, -resid);
        tbl[lst.num - 1].onExcl = onExcl;
    }
};

TEST(RaimTau, ConsistentEntriesRefineTheClock) {
    TauEpoch ep;
    const double res[6] = {2.0, -1.0, 3.0, 0.5, 1.5, 0.0};
    for (double v : res) ep.addTau(v);
    EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 1.0);
    EXPECT_NEAR(ep.pnt.dt, 1e-6 + 0.001 * (6.0 / 6.0) / kC, 1e-18);
    EXPECT_EQ(ep.pnt.numGlo, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ep.pnt.satGlo[i], i + 1);
    EXPECT_EQ(ep.pnt.satGlo[6], 99);  // beyond the count: as before
    EXPECT_EQ(ep.pnt.actual, 1);
}

TEST(RaimTau, GrossAndPreExcludedEntries) {
    {
        TauEpoch ep;
        for (double v : {1.0, -2.0, 0.0, 1500.0, 2.0, -1.0, 0.5}) ep.addTau(v);
        EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 1.0);
        EXPECT_EQ(ep.tbl[3].onExcl, 1);
        EXPECT_EQ(ep.pnt.numGlo, 6);
    }
    {
        TauEpoch ep;
        for (double v : {1.0, -2.0, 0.0, 3.0, 2.0, -1.0}) ep.addTau(v, 0);
        ep.tbl[4].onExcl = 1;
        EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 1.0);
        EXPECT_EQ(ep.tbl[4].onExcl, 0);
        EXPECT_EQ(ep.pnt.numGlo, 6);
    }
    {
        TauEpoch ep;
        for (double v : {1.0, 1e4, -2e3, 5e3, 3e3, 0.0, 7e3}) ep.addTau(v);
        EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 0.0);
        EXPECT_EQ(ep.pnt.actual, 0);
        EXPECT_EQ(ep.pnt.satGlo[0], 99);
    }
    {
        TauEpoch ep;
        for (int i = 0; i < 7; ++i) ep.addTau(1.0, 1);
        EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 0.0);
        EXPECT_EQ(ep.pnt.actual, 0);
        EXPECT_EQ(ep.pnt.dt, 1e-6);
    }
}

// One faulty entry among eight: once the spread exceeds 18 m the faulty one
// is excluded and every good one kept; below that nothing is excluded.
TEST(RaimTau, OneFaultyEntryIsExcludedAndTheGoodOnesKept) {
    const double good[8] = {1.0, -2.0, 0.5, 3.0, -1.5, 2.0, 0.0, -0.5};
    for (double fault : {30.0, 60.0, 100.0, 300.0, -300.0, 900.0}) {
        for (int k = 0; k < 8; ++k) {
            TauEpoch ep;
            for (int i = 0; i < 8; ++i) ep.addTau(good[i] + (i == k ? fault : 0.0));
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 1.0) << fault << " on " << k;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
            const bool found = std::fabs(fault) > 50.0;
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(ep.tbl[i].onExcl, (found && i == k) ? 1 : 0) << fault << " on " << k << " entry " << i;
            EXPECT_EQ(ep.pnt.numGlo, found ? 7 : 8);
        }
    }
}

// Residuals spread so widely that no subset is consistent: the passes end,
// and the call fails rather than loop.
TEST(RaimTau, SpreadThatNeverSettlesEndsTheCall) {
    TauEpoch ep;
    for (double v : {-400.0, 400.0, -300.0, 300.0, -200.0, 200.0, -100.0, 100.0}) ep.addTau(v);
    EXPECT_EQ(raim_t().raimTau(&ep.lst, &ep.pnt), 0.0);
    EXPECT_EQ(ep.pnt.actual, 0);
}

TEST(RaimTau, FewEntriesOrAnInvalidSolutionChangeNothing) {
    TauEpoch few;
    for (int i = 0; i < 5; ++i) few.addTau(i == 2 ? 5000.0 : 1.0);
    const tblCrdPnt_t before = few.pnt;
    EXPECT_EQ(raim_t().raimTau(&few.lst, &few.pnt), 0.0);
    EXPECT_EQ(std::memcmp(&few.pnt, &before, sizeof before), 0);
    EXPECT_EQ(few.tbl[2].onExcl, 0);

    TauEpoch invalid;
    for (int i = 0; i < 7; ++i) invalid.addTau(i == 2 ? 5000.0 : 1.0);
    invalid.pnt.actual = 0;
    EXPECT_EQ(raim_t().raimTau(&invalid.lst, &invalid.pnt), 0.0);
    EXPECT_EQ(invalid.tbl[2].onExcl, 0);
    EXPECT_EQ(invalid.pnt.dt, 1e-6);
    EXPECT_EQ(raim_t().raimTau(&invalid.lst, nullptr), 0.0);

    // A table marked valid that holds a value that is not a number (here the
    // GPS clock term a GLONASS solution does not use) is no solution either:
    // it comes back marked not valid, its clock untouched.
    for (int sys : {0, 10}) {
        TauEpoch nan;
        for (int i = 0; i < 7; ++i) nan.addTau(1.0);
        nan.pnt.sys = static_cast<unsigned char>(sys);
        nan.pnt.dtGps = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(raim_t().raimTau(&nan.lst, &nan.pnt), 0.0) << sys;
        EXPECT_EQ(nan.pnt.actual, 0) << sys;
        EXPECT_EQ(nan.pnt.dt, 1e-6) << sys;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(nan.tbl[i].onExcl, 0) << sys;
    }
    EXPECT_EQ(raim_t().raimTau(nullptr, &invalid.pnt), 0.0);
}

// ---------------------------------------------------------------- raimSat

bool withdrawn(const tblObs_t& o) {
    for (int s = 0; s < QEL_NUM_SIG; ++s)
        if (o.actual[s] != 0) return false;
    return true;
}

TEST(RaimSat, TrackingTimeOverAppearVanishReappear) {
    raim_t r;
    for (int epoch = 1; epoch <= 10; ++epoch) {
        SatList sl;
        sl.add(0, 12, 45.0);  // always there: kept from epoch 4
        const tblObs_t* o = epoch == 6 ? nullptr : &sl.add(0, 4, 45.0);
        const tblObs_t& always = sl.obs[0];
        r.raimSat(&sl.lst, nullptr, 3, 5.0, 0.0, 0);
        EXPECT_EQ(withdrawn(always), epoch <= 3) << epoch;
        if (o != nullptr) {
            EXPECT_EQ(withdrawn(*o), epoch <= 3 || (epoch >= 7 && epoch <= 9)) << epoch;
        }
    }
    EXPECT_EQ(r.statGloOf(12).numEpoch, 3.0);
}

TEST(RaimSat, ElevationMask) {
    struct Case {
        const char* name;
        bool withPrg;
        unsigned sys;
        double elevation;
        bool gloWithdrawn, gpsWithdrawn;
    };
    const Case cases[] = {
        {"header 10.0 at mask 10", false, 10, 10.0, false, false},
        {"header 9.99 at mask 10", false, 10, 9.99, true, true},
        {"GPS-only prognosis, both systems", true, 10, 45.0, true, false},
        {"GPS-only prognosis, GPS screened", true, 1, 45.0, false, false},
        {"header NaN", false, 10, std::numeric_limits<double>::quiet_NaN(), true, true},
    };
    for (const Case& c : cases) {
        SatList sl;
        const tblObs_t& g = sl.add(0, 3, c.elevation);
        const tblObs_t& p = sl.add(1, 17, c.elevation);
        tblPrgSat_t entries[2] = {};
        entries[0].num = 17, entries[0].sys = 1, entries[0].um = 30.0;
        entries[1].num = 3, entries[1].sys = 1, entries[1].um = 30.0;  // a GPS PRN 3, not the GLONASS slot
        lsttblPrgSat_t prg{sizeof(lsttblPrgSat_t), entries, 2, 0, {0, 0, 0}, 0, 0, 10};
        raim_t r;
        r.raimSat(&sl.lst, c.withPrg ? &prg : nullptr, 0, 10.0, 0.0, c.sys);
        EXPECT_EQ(withdrawn(g), c.gloWithdrawn) << c.name;
        EXPECT_EQ(withdrawn(p), c.gpsWithdrawn) << c.name;
    }
    // An empty prognosis withdraws the whole system.
    SatList sl;
    const tblObs_t& p = sl.add(1, 17, 80.0);
    lsttblPrgSat_t empty{sizeof(lsttblPrgSat_t), nullptr, 0, 0, {0, 0, 0}, 0, 0, 0};
    raim_t().raimSat(&sl.lst, &empty, 0, 5.0, 0.0, 1);
    EXPECT_TRUE(withdrawn(p));
}

TEST(RaimSat, PseudorangeShift) {
    struct Case {
        const char* name;
        unsigned sys, lit;
        double dt, dop;
        int slot;
        double freq;  // the carrier the shift must use, Hz
    };
    const Case cases[] = {
        {"below 1e-11", 1, 1, 1e-12, 0.0, 0, 0.0},
        {"GPS L1, no Doppler", 1, 1, 0.001, 0.0, 0, 1575420000.0},
        {"GPS slot 2 on L2", 1, 1, 0.001, 4000.0, 2, 1227600000.0},
        {"GLONASS lit 30 is channel -2", 0, 30, 0.001, -3000.0, 0, 1602000000.0 - 2 * 562500.0},
        {"GLONASS lit 30 slot 3", 0, 30, -0.002, 1500.0, 3, 1246000000.0 - 2 * 437500.0},
        {"GLONASS slot 4", 0, 5, 0.001, 800.0, 4, 1202250000.0},
        {"not finite", 1, 1, std::numeric_limits<double>::infinity(), 0.0, 0, 0.0},
        {"overflowing", 1, 1, 1e300, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SatList sl;
        tblObs_t& o = sl.add(c.sys, 7, 45.0, c.lit);
        o.dop[c.slot] = c.dop;
        const double before = o.psvd[c.slot];
        raim_t().raimSat(&sl.lst, nullptr, 0, 5.0, c.dt, c.sys);
        const double want = c.freq == 0.0 ? before : before - c.dt * kC * (1.0 + c.dop / c.freq);
        EXPECT_DOUBLE_EQ(o.psvd[c.slot], want) << c.name;
    }
    // A slot withdrawn by the screening is not shifted.
    SatList sl;
    tblObs_t& low = sl.add(1, 8, 2.0);
    raim_t().raimSat(&sl.lst, nullptr, 0, 5.0, 0.001, 1);
    EXPECT_TRUE(withdrawn(low));
    EXPECT_EQ(low.psvd[0], 2.2e7);
}

TEST(RaimSat, UnknownSystemChangesNothingNotEvenTheCounters) {
    raim_t r;
    for (int epoch = 0; epoch < 2; ++epoch) {
        SatList sl;
        const tblObs_t& o = sl.add(0, 6, 1.0);
        r.raimSat(&sl.lst, nullptr, 3, 10.0, 0.01, 2);
        EXPECT_FALSE(withdrawn(o));
        EXPECT_EQ(o.psvd[0], 2.2e7);
    }
    EXPECT_EQ(r.statGloOf(6).numEpoch, 0.0);
    // GPS with minEpochs 0 withdraws nothing and counts nothing.
    SatList sl;
    const tblObs_t& o = sl.add(1, 6, 45.0);
    r.raimSat(&sl.lst, nullptr, 0, 10.0, 0.0, 1);
    EXPECT_FALSE(withdrawn(o));
    EXPECT_EQ(r.statGpsOf(6).numEpoch, 0.0);
}

TEST(RaimObject, FactorialsAndAClearThatKeepsOnStat) {
    raim_t r;
    EXPECT_EQ(r.factorial(0), 1u);
    EXPECT_EQ(r.factorial(5), 120u);
    EXPECT_EQ(r.factorial(20), 2432902008176640000u);
    for (unsigned tm = 31; tm <= 60; ++tm) {
        StatsEpoch ep;
        ep.lst.tmQel = tm;
        ep.add(0, 1, 70.0);
        r.raimStats(&ep.lst, &ep.pnt);
    }
    ASSERT_EQ(r.statGloOf(1).onStat, 1);
    r.clear();
    EXPECT_EQ(r.statGloOf(1).onStat, 1);
    EXPECT_EQ(r.statGloOf(1).mean, 0.0);
    EXPECT_EQ(r.statGloOf(1).tmEpoch[0], 0u);
}

}  // namespace
