// The filter family on closed-form cases: the two-state filter's worked
// example and limits, the GLONASS smoothers over hand-built satellite lists,
// the position filter on steps, and the static averager's codes and weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "filter/filter.hpp"
#include "support/sat_list.hpp"

namespace {

using qel::Filter_t;
using qel::Kalman2_t;
using qeltest::SatList;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- Kalman2_t

TEST(Kalman2, WorkedExample) {
    Kalman2_t k;
    k.Init(100, 10.0, 1.0, 1.0, 0.0);
    const tblKalman2_t* t = k.GetTbl();
    EXPECT_EQ(t->actual, 1);
    EXPECT_EQ(t->tmInit, 100u);
    k.Update(101, 12.0);  // one interval after the start: the rate from two samples
    EXPECT_EQ(t->x, 12.0);
    EXPECT_EQ(t->v, 2.0);
    EXPECT_EQ(t->p11, 1.0);
    EXPECT_EQ(t->p22, 2.0);
    EXPECT_EQ(t->tmLast, 101u);
    k.Update(102, 14.0);  // predicted 14: accepted, nothing to correct
    EXPECT_DOUBLE_EQ(t->x, 14.0);
    EXPECT_DOUBLE_EQ(t->v, 2.0);
    EXPECT_EQ(t->err, 0);
    // The covariance of the prediction and the gain that follows.
    const double p11 = 1.0 + (1.0 + 1.0 + 2.0) * 1.0;  // 5
    EXPECT_DOUBLE_EQ(t->k1, p11 / (p11 + 1.0));
}

TEST(Kalman2, SameTimeTagTwiceChangesNothingNotEvenActual) {
    Kalman2_t k;
    k.Init(50, 1.0, 1.0, 1.0, 0.0);
    k.Clear();
    tblKalman2_t before;
    std::memcpy(&before, k.GetTbl(), sizeof before);
    k.Update(50, 7.0);
    EXPECT_EQ(std::memcmp(&before, k.GetTbl(), sizeof before), 0);
    EXPECT_EQ(k.GetActual(), 0);
}

TEST(Kalman2, RejectionCountStaysBetweenZeroAnd255) {
    Kalman2_t k;
    k.Init(0, 0.0, 1.0, 1.0, 0.0);
    k.Update(1, 0.0);  // start-up: rate 0
    for (unsigned t = 2; t < 6; ++t) k.Update(t, 100.0);  // 100 sigma off
    EXPECT_EQ(k.GetError(), 4);
    k.Update(6, 100.0);
    EXPECT_EQ(k.GetError(), 5);
    for (unsigned t = 7; t < 400; ++t) k.Update(t, 100.0);
    EXPECT_EQ(k.GetError(), 255);
    EXPECT_EQ(k.GetTbl()->x, 0.0);  // rejected measurements leave the prediction
    Kalman2_t a;
    a.Init(0, 0.0, 1.0, 1.0, 0.0);
    a.Update(1, 0.0);
    a.Update(2, 100.0);
    for (unsigned t = 3; t < 10; ++t) a.Update(t, 0.0);
    EXPECT_EQ(a.GetError(), 0);
}

TEST(Kalman2, ClearKeepsValueRateAndTimes) {
    Kalman2_t k;
    k.Init(10, 3.0, 1.0, 4.0, 0.0);
    k.Update(11, 5.0);
    k.Update(12, 7.5);
    const tblKalman2_t before = *k.GetTbl();
    k.Clear();
    const tblKalman2_t* t = k.GetTbl();
    EXPECT_EQ(t->actual, 0);
    EXPECT_EQ(t->p11, 4.0);
    EXPECT_EQ(t->p12, 4.0);
    EXPECT_EQ(t->p21, 4.0);
    EXPECT_EQ(t->p22, 2.0 * t->p11);
    EXPECT_EQ(t->k1, 1.0);
    EXPECT_EQ(t->k2, 1.0);
    EXPECT_EQ(t->x, before.x);
    EXPECT_EQ(t->v, before.v);
    EXPECT_EQ(t->tmLast, before.tmLast);
    EXPECT_EQ(t->tmInit, before.tmInit);
}

// R = 0 (the Doppler filters): a measurement equal to the prediction has no
// uncertainty on either side, and the gain is taken as 1 for the value and
// 0 for the rate instead of 0/0.
TEST(Kalman2, ZeroNoiseFollowsAConstantOrLinearValue) {
    for (double rate : {0.0, 1.5, -250.0}) {
        Kalman2_t k;
        k.Init(0, 800.0, 1.0, 0.0, 0.0);
        for (unsigned t = 1; t <= 20; ++t) {
            k.Update(t, 800.0 + rate * t);
            ASSERT_TRUE(std::isfinite(k.GetTbl()->x)) << rate << " at " << t;
            EXPECT_DOUBLE_EQ(k.GetTbl()->x, 800.0 + rate * t) << rate << " at " << t;
            EXPECT_EQ(k.GetError(), 0);
        }
    }
}

TEST(Kalman2, ValuesThatAreNotNumbersAreNeverTakenIn) {
    Kalman2_t k;
    k.Init(0, kNan, 1.0, 1.0, 0.0);
    EXPECT_EQ(k.GetActual(), 0);
    k.Init(0, 5.0, 1.0, 1.0, 0.0);
    k.Update(1, kNan);  // at the start-up step
    EXPECT_EQ(k.GetTbl()->x, 5.0);
    EXPECT_EQ(k.GetError(), 1);
    k.Update(2, 5.0);
    k.Update(3, std::numeric_limits<double>::infinity());
    k.Update(4, 1e308);
    EXPECT_TRUE(std::isfinite(k.GetTbl()->x));
    EXPECT_TRUE(std::isfinite(k.GetTbl()->v));
    k.SetNew(5, kNan);
    EXPECT_TRUE(std::isfinite(k.GetTbl()->x));
}

// A time tag before the last one (a receiver restart, a recording played
// again) starts the filter again from the measurement instead of predicting
// over the unsigned difference of 2^32 s.
TEST(Kalman2, ATimeTagThatGoesBackRestartsFromTheMeasurement) {
    Kalman2_t k;
    k.Init(1000, 2.0e7, 1.0, 2500.0, 0.0);
    for (unsigned t = 1001; t < 1010; ++t) k.Update(t, 2.0e7 + 500.0 * (t - 1000));
    k.Update(1008, 2.0e7 + 4000.0);
    EXPECT_EQ(k.GetTbl()->x, 2.0e7 + 4000.0);
    EXPECT_EQ(k.GetTbl()->tmLast, 1008u);
    EXPECT_EQ(k.GetTbl()->tmInit, 1008u);
    EXPECT_EQ(k.GetError(), 0);
    k.Update(1009, 2.0e7 + 4500.0);  // the start-up of the new time line
    EXPECT_EQ(k.GetTbl()->x, 2.0e7 + 4500.0);
    EXPECT_EQ(k.GetTbl()->v, 500.0);
}

// ---------------------------------------------------------------- observation smoothers

// One GLONASS satellite's observations at time t: pseudorange moving at a
// steady 300 m/s, Doppler and phase to match.
void fill(tblObs_t& o, unsigned t, double offset = 0.0) {
    for (int s = 0; s < QEL_NUM_SIG; ++s) {
        o.psvd[s] = 2.0e7 + 1000.0 * s + 300.0 * (t - 1000) + offset;
        o.dop[s] = -1600.0;
        o.faze[s] = 1.0e5 + 1600.0 * (t - 1000);
    }
}

TEST(KalmanFilterObs, NewSatellitesTakeFreeSmoothersAndLeavingOnesAreFreed) {
    Filter_t f;
    {
        SatList l;
        fill(l.add(0, 3, 40, 1, 1000), 1000);
        EXPECT_EQ(f.KalmanObs(&l.lst)->num, 1u);
        EXPECT_EQ(f.smoother(0).GetNum(), 3);
        EXPECT_EQ(f.smoother(1).GetActual(), 0);
    }
    {
        SatList l;
        fill(l.add(0, 3, 40, 1, 1001), 1001);
        fill(l.add(1, 3, 40, 1, 1001), 1001);  // GPS entries are ignored
        fill(l.add(0, 7, 40, 1, 1001), 1001);
        fill(l.add(0, 9, 40, 1, 1001), 1001);
        const lsttblKalmanObs_t* out = f.KalmanObs(&l.lst);
        EXPECT_EQ(out->length, 0);
        ASSERT_EQ(out->num, 3u);
        EXPECT_EQ(out->tbl[0].num, 3);
        EXPECT_EQ(out->tbl[0].tmQel, 1001u);
        EXPECT_EQ(out->tbl[1].num, 7);
        EXPECT_EQ(out->tbl[2].num, 9);
        EXPECT_EQ(out->tbl[0].psvd[0].length, sizeof(tblKalman2_t));
        EXPECT_EQ(out->tbl[0].psvd[0].v, 300.0);  // the rate of the first two samples
    }
    SatList none;
    fill(none.add(1, 5, 40, 1, 1002), 1002);
    EXPECT_EQ(f.KalmanObs(&none.lst)->num, 0u);
    for (int i = 0; i < Filter_t::kNumObs; ++i) EXPECT_EQ(f.smoother(i).GetActual(), 0) << i;
    EXPECT_EQ(f.smoother(0).GetNum(), 255);
}

// With all 24 smoothers busy a new satellite waits for the epoch after one
// has been freed.
TEST(KalmanFilterObs, TheTwentyFifthSatelliteWaitsForAFreeSmoother) {
    Filter_t f;
    SatList first;
    for (unsigned n = 1; n <= 24; ++n) fill(first.add(0, n, 40, 1, 1000), 1000);
    EXPECT_EQ(f.KalmanObs(&first.lst)->num, 24u);
    for (unsigned t = 1001; t <= 1002; ++t) {
        SatList l;
        for (unsigned n = 2; n <= 25; ++n) fill(l.add(0, n, 40, 1, t), t);
        const lsttblKalmanObs_t* out = f.KalmanObs(&l.lst);
        bool has25 = false;
        for (unsigned i = 0; i < out->num; ++i) has25 = has25 || out->tbl[i].num == 25;
        EXPECT_EQ(has25, t == 1002) << t;
        EXPECT_EQ(out->num, t == 1001 ? 23u : 24u) << t;
    }
}

TEST(KalmanFilterObs0, SmoothedValuesWrittenBack) {
    Filter_t f;
    // The first epoch comes back unchanged.
    SatList l0;
    tblObs_t& o0 = l0.add(0, 4, 40, 1, 1000);
    fill(o0, 1000);
    const tblObs_t copy = o0;
    f.KalmanObs0(&l0.lst);
    EXPECT_EQ(std::memcmp(&copy, &o0, sizeof copy), 0);

    // A pseudorange that jumps by 200 m and stays there: rejected (the
    // prediction is written) until the fourth rejection restarts its filter.
    double written[8];
    for (unsigned t = 1001; t <= 1008; ++t) {
        SatList l;
        tblObs_t& o = l.add(0, 4, 40, 1, t);
        fill(o, t, t >= 1004 ? 200.0 : 0.0);
        f.KalmanObs0(&l.lst);
        written[t - 1001] = o.psvd[0] - (2.0e7 + 300.0 * (t - 1000));
        EXPECT_TRUE(std::isfinite(o.dop[0]) && std::isfinite(o.faze[0])) << t;
        EXPECT_DOUBLE_EQ(o.dop[0], -1600.0) << t;  // a constant Doppler through the zero-width gate
    }
    for (unsigned t = 1001; t <= 1003; ++t) EXPECT_NEAR(written[t - 1001], 0.0, 1e-6) << t;
    for (unsigned t = 1004; t <= 1006; ++t) EXPECT_NEAR(written[t - 1001], 0.0, 1e-6) << t;  // rejected
    EXPECT_NEAR(written[1007 - 1001], 200.0, 1e-6);  // the fourth: restarted from the measurement
    EXPECT_NEAR(written[1008 - 1001], 200.0, 1.0);
}

TEST(KalmanFilterObs0, AbsentSignalsAndLateSignals) {
    Filter_t f;
    for (unsigned t = 1000; t <= 1004; ++t) {
        SatList l;
        tblObs_t& o = l.add(0, 6, 40, 1, t);
        fill(o, t);
        if (t == 1003) {
            o.actual[1] = 0;  // signal 1 missing in this epoch
            o.psvd[1] = 0.0;
        }
        if (t < 1002) {
            o.actual[3] = 0;  // signal 3 comes late
            o.psvd[3] = 0.0;
        }
        f.KalmanObs0(&l.lst);
        if (t == 1003) {
            // The old filtered value goes in, the flag stays.
            EXPECT_EQ(o.actual[1], 0);
            EXPECT_NEAR(o.psvd[1], 2.0e7 + 1000.0 + 300.0 * 2, 1e-6);
        }
        if (t < 1002) {
            EXPECT_EQ(o.psvd[3], 0.0) << t;  // nothing running: nothing written
        }
        if (t >= 1002) {
            EXPECT_NEAR(o.psvd[3], 2.0e7 + 3000.0 + 300.0 * (t - 1000), 1e-6) << t;
        }
    }
}

TEST(KalmanFilterObs0, AnEpochWithoutSignalZeroStartsAFreshSmoother) {
    Filter_t f;
    for (unsigned t = 1000; t <= 1002; ++t) {
        SatList l;
        fill(l.add(0, 8, 40, 1, t), t);
        if (t == 1002) l.addInf[0].onSig[0] = 0;
        f.KalmanObs0(&l.lst);
    }
    EXPECT_EQ(f.smoother(0).GetActual(), 0);  // its time no longer matched: freed
    EXPECT_EQ(f.smoother(1).GetActual(), 1);
    EXPECT_EQ(f.smoother(1).GetNum(), 8);
    EXPECT_EQ(f.smoother(1).GetTime(), 1002u);
}

// The fresh start of an epoch without signal 0 frees the old smoother even
// when both carry the same time tag (a frame given twice, or to both
// smoothing calls): one satellite never has two smoothers.
TEST(KalmanFilterObs0, OneSmootherPerSatelliteAlsoOnARepeatedTag) {
    Filter_t f;
    SatList a;
    fill(a.add(0, 8, 40, 1, 1000), 1000);
    f.KalmanObs0(&a.lst);
    SatList b;
    fill(b.add(0, 8, 40, 1, 1000), 1000);
    b.addInf[0].onSig[0] = 0;
    f.KalmanObs0(&b.lst);
    int following = 0;
    for (int i = 0; i < Filter_t::kNumObs; ++i) following += f.smoother(i).GetActual() == 1;
    EXPECT_EQ(following, 1);
    for (unsigned t = 1001; t <= 1003; ++t) {
        SatList c;
        fill(c.add(0, 8, 40, 1, t), t);
        EXPECT_EQ(f.KalmanObs(&c.lst)->num, 1u) << t;
    }
}

TEST(KalmanFilterObs0, NotANumberIsNeverWritten) {
    Filter_t f;
    for (unsigned t = 1000; t <= 1010; ++t) {
        SatList l;
        tblObs_t& o = l.add(0, 2, 40, 1, t);
        fill(o, t);
        if (t % 3 == 0) o.psvd[0] = kNan;
        if (t == 1000) o.dop[2] = kNan;
        if (t == 1005) o.faze[1] = std::numeric_limits<double>::infinity();
        f.KalmanObs0(&l.lst);
        for (int s = 0; s < QEL_NUM_SIG; ++s) {
            const bool fed = !(t % 3 == 0 && s == 0) && !(t == 1000 && s == 2);
            if (fed) {
                EXPECT_TRUE(std::isfinite(o.psvd[s]) && std::isfinite(o.dop[s])) << t << " " << s;
            }
        }
        EXPECT_TRUE(t == 1005 || std::isfinite(o.faze[1])) << t;
    }
}

// ---------------------------------------------------------------- position filter

tblCrdPnt_t solutionAt(double x, double dt = 1e-6) {
    tblCrdPnt_t p{};
    p.length = sizeof p;
    p.actual = 1;
    p.sys = 10;
    p.crd[0] = x, p.crd[1] = 2.0e6, p.crd[2] = 5.0e6;
    p.dt = dt;
    p.pdop = 15;
    return p;
}

TEST(KalmanFilterCrdPnt0, PdopLimitAndUnusableSolutions) {
    struct Case {
        const char* name;
        unsigned short pdop;
        unsigned char actual;
        double x;
        bool used;
    };
    const Case cases[] = {
        {"pdop 100", 100, 1, 3.0e6, true},   {"pdop 101", 101, 1, 3.0e6, false},
        {"not valid", 15, 0, 3.0e6, false},  {"NaN position", 15, 1, kNan, false},
        {"infinite", 15, 1, -HUGE_VAL, false},
    };
    for (const Case& c : cases) {
        Filter_t f;
        tblCrdPnt_t p = solutionAt(c.x);
        p.pdop = c.pdop;
        p.actual = c.actual;
        const tblCrdPnt_t before = p;
        tblKalmanPnt_t* out = f.KalmanCrdPnt0(100, &p);
        EXPECT_EQ(out != nullptr, c.used) << c.name;
        if (!c.used) {
            EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << c.name;
        }
        if (c.used) {
            EXPECT_EQ(out->length, sizeof(tblKalmanPnt_t));
            EXPECT_EQ(out->sgmCrd, 10.0);
            EXPECT_NEAR(out->sgmDt, 30.0 / 299792458.0, 1e-15);
            EXPECT_EQ(out->flt[0].actual, 1);
            EXPECT_EQ(out->flt[4].actual, 0);
        }
    }
}

// A receiver that moves 100 m at once: the filter rejects the new position
// three times (it writes its prediction), then starts again from it and
// follows; it does not stay frozen at the old place.
TEST(KalmanFilterCrdPnt0, RestartsAfterAStep) {
    Filter_t f;
    for (unsigned t = 100; t < 110; ++t) {
        tblCrdPnt_t p = solutionAt(3.0e6);
        ASSERT_NE(f.KalmanCrdPnt0(t, &p), nullptr);
        EXPECT_NEAR(p.crd[0], 3.0e6, 1e-6);
    }
    for (unsigned t = 110; t < 130; ++t) {
        tblCrdPnt_t p = solutionAt(3.0e6 + 100.0);
        const tblKalmanPnt_t* out = f.KalmanCrdPnt0(t, &p);
        ASSERT_NE(out, nullptr);
        if (t < 113) {
            EXPECT_NEAR(p.crd[0], 3.0e6, 1e-6) << t;
            EXPECT_EQ(out->flt[0].err, static_cast<short>(t - 109)) << t;
        } else {
            EXPECT_NEAR(p.crd[0], 3.0e6 + 100.0, 1e-6) << t;
        }
        EXPECT_NEAR(p.crd[1], 2.0e6, 1e-6);  // the other coordinates did not move
    }
}

TEST(KalmanFilterCrdPnt0, ATimeTagThatGoesBackRestarts) {
    Filter_t f;
    for (unsigned t = 100; t < 110; ++t) {
        tblCrdPnt_t p = solutionAt(3.0e6);
        f.KalmanCrdPnt0(t, &p);
    }
    tblCrdPnt_t p = solutionAt(3.0e6 + 7.0);
    ASSERT_NE(f.KalmanCrdPnt0(109 - 1, &p), nullptr);
    EXPECT_EQ(p.crd[0], 3.0e6 + 7.0);
    EXPECT_EQ(p.crd[1], 2.0e6);
}

// ---------------------------------------------------------------- static averager

TEST(InitStatic, EveryCode) {
    struct Case {
        const char* name;
        double w[5];
        unsigned nMax, pdopMax;
        unsigned char sys;
        double x;
        int want;
    };
    const Case cases[] = {
        {"all good", {0.01, 0.01, 0.01, 0.01, 0.01}, 300, 10, 1, 1.0, 0},
        {"w0 at 1e-9", {1e-9, 1, 1, 1, 1}, 300, 10, 1, 1.0, -1},
        {"w0 of 1", {1.0, 1, 1, 1, 1}, 300, 10, 1, 1.0, 0},
        {"w0 NaN", {kNan, 1, 1, 1, 1}, 300, 10, 1, 1.0, -1},
        {"w1 above 1", {1, 1.01, 1, 1, 1}, 300, 10, 1, 1.0, -2},
        {"w2 zero", {1, 1, 0, 1, 1}, 300, 10, 1, 1.0, -3},
        {"w3 negative", {1, 1, 1, -0.5, 1}, 300, 10, 1, 1.0, -4},
        {"w4 for both systems", {1, 1, 1, 1, 2}, 300, 10, 10, 1.0, -5},
        {"w4 read only for both", {1, 1, 1, 1, 2}, 300, 10, 0, 1.0, 0},
        {"nMax 0", {1, 1, 1, 1, 1}, 0, 10, 1, 1.0, -6},
        {"nMax 1e9", {1, 1, 1, 1, 1}, 1000000000, 10, 1, 1.0, -6},
        {"pdopMax 100", {1, 1, 1, 1, 1}, 300, 100, 1, 1.0, -7},
        {"sys 2", {0.5, 1, 1, 1, 1}, 300, 99, 2, 1.0, -8},
        {"start not finite", {1, 1, 1, 1, 1}, 300, 10, 1, kNan, -9},
    };
    for (const Case& c : cases) {
        Filter_t f;
        const double pos[3] = {c.x, 2.0e6, 5.0e6};
        EXPECT_EQ(f.InitStatic(pos, 1000, c.w, c.nMax, c.pdopMax, c.sys), c.want) << c.name;
        EXPECT_EQ(f.averager().table().actual, c.want == 0 ? 1 : 0) << c.name;
    }
    // A failed start keeps what passed before the failing check.
    Filter_t f;
    const double pos[3] = {1, 2, 3};
    const double w[5] = {0.5, 1, 1, 1, 1};
    EXPECT_EQ(f.InitStatic(pos, 1000, w, 300, 99, 2), -8);
    EXPECT_EQ(f.averager().table().wMin[0], 0.5);
    EXPECT_EQ(f.averager().table().nMax, 300u);
    EXPECT_EQ(f.averager().table().pdopMax, 99u);
}

TEST(StaticFilter, CodesAndTheRestartAfterAGap) {
    Filter_t f;
    tblCrdPnt_t p = solutionAt(3.0e6);
    EXPECT_EQ(f.StaticFilter(&p, 1001), -1);
    const double pos[3] = {3.0e6 + 5.0, 2.0e6, 5.0e6};
    const double w[5] = {0.01, 0.01, 0.01, 0.01, 0.01};
    ASSERT_EQ(f.InitStatic(pos, 1000, w, 300, 5, 10), 0);
    EXPECT_EQ(f.StaticFilter(&p, 1000), -4);
    tblCrdPnt_t bad = p;
    bad.actual = 0;
    EXPECT_EQ(f.StaticFilter(&bad, 1001), -2);
    bad = p;
    bad.dt = kNan;
    EXPECT_EQ(f.StaticFilter(&bad, 1001), -2);
    bad = p;
    bad.sys = 1;
    EXPECT_EQ(f.StaticFilter(&bad, 1001), -3);
    // The first epoch after the start weighs 1: the solution stays itself.
    tblCrdPnt_t first = p;
    EXPECT_EQ(f.StaticFilter(&first, 1001), 0);
    EXPECT_EQ(first.crd[0], 3.0e6);
    EXPECT_EQ(f.StaticFilter(&first, 1001), -5);
    tblCrdPnt_t later = solutionAt(3.0e6 + 20.0);
    EXPECT_EQ(f.StaticFilter(&later, 1013), -6);  // 12 s without an epoch
    EXPECT_EQ(later.crd[0], 3.0e6 + 20.0);
    EXPECT_EQ(f.StaticFilter(&later, 1014), 0);
    EXPECT_EQ(later.crd[0], 3.0e6 + 20.0);  // weighed 1 again
    tblCrdPnt_t poor = solutionAt(3.0e6);
    poor.pdop = 51;
    EXPECT_EQ(f.StaticFilter(&poor, 1015), -7);
    EXPECT_EQ(f.averager().table().tmLast, 1015u);
    tblCrdPnt_t far = solutionAt(3.0e6 + 20.0 + 1500.0);
    EXPECT_EQ(f.StaticFilter(&far, 1016), -8);
    EXPECT_EQ(far.crd[0], 3.0e6 + 1520.0);  // not changed
    EXPECT_NEAR(f.averager().table().crd[0], 3.0e6 + 20.0 + 750.0, 1e-6);  // halfway
}

// Values near the largest double: the halfway move of a refused jump does
// not overflow, and the average never becomes infinite.
TEST(StaticFilter, HugeValuesKeepTheAverageFinite) {
    Filter_t f;
    const double pos[3] = {1e308, 0.0, 0.0};
    const double w[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
    ASSERT_EQ(f.InitStatic(pos, 1000, w, 300, 10, 10), 0);
    tblCrdPnt_t p = solutionAt(-1.7e308);
    EXPECT_EQ(f.StaticFilter(&p, 1001), -8);
    EXPECT_TRUE(std::isfinite(f.averager().table().crd[0]));
    for (unsigned t = 1002; t < 1010; ++t) {
        tblCrdPnt_t q = solutionAt(3.0e6);
        EXPECT_EQ(f.StaticFilter(&q, t), -8) << t;
        EXPECT_TRUE(std::isfinite(f.averager().table().crd[0])) << t;
    }
}

// The weight of epoch m after the start falls linearly from 1 to wMin over
// nMax epochs and stays there.
TEST(StaticFilter, WeightsFallToTheirFloor) {
    Filter_t f;
    const double pos[3] = {3.0e6, 2.0e6, 5.0e6};
    const double w[5] = {0.1, 0.1, 0.1, 0.1, 0.1};
    ASSERT_EQ(f.InitStatic(pos, 1000, w, 10, 10, 10), 0);
    for (unsigned t = 1001; t <= 1020; ++t) {
        const double avg = f.averager().table().crd[0];
        tblCrdPnt_t p = solutionAt(avg + 10.0, 2e-6);
        p.dtGps = 5e-8;
        ASSERT_EQ(f.StaticFilter(&p, t), 0) << t;
        const double m = t - 1001 < 10 ? t - 1001 : 10;
        const double weight = 1.0 - 0.9 * m / 10.0;
        EXPECT_NEAR(p.crd[0] - avg, 10.0 * weight, 1e-6) << t;
        EXPECT_TRUE(std::isfinite(p.dtGps));
    }
}

}  // namespace
