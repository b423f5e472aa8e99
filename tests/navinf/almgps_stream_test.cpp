// The subframe 4/5 assemblers fed a composed superframe: the almanac of
// every PRN, page 25's reference time, week and health, and page 18's UTC
// and ionosphere parameters, against the values the encoder was given.
#include <gtest/gtest.h>

#include <cmath>

#include "navinf/almgps.hpp"
#include "navinf/block.hpp"
#include "qelsim/lnav.hpp"

namespace {

using qel::AlmGps_t;
using qel::IonGps_t;
using qel::TmPrmGps_t;

constexpr double kPi = 3.141592653589793;

qelsim::LnavAlmanacEntry entry(int prn) {
    qelsim::LnavAlmanacEntry a;
    a.e = 0.001 * prn;
    a.toa = 405504;
    a.dI = 0.01 - 0.0005 * prn;
    a.omegaDot = -8.0e-9 + 1e-11 * prn;
    a.health = 0;
    a.sqrtA = 5153.6 + 0.01 * prn;
    a.omega0 = -3.0 + 0.19 * prn;
    a.omega = 1.5 - 0.09 * prn;
    a.m0 = -2.9 + 0.18 * prn;
    a.af0 = (prn % 2 ? -1 : 1) * 1.0e-5 * prn;
    a.af1 = -3.6e-12 * (prn % 5);
    return a;
}

qelsim::LnavBroadcast broadcast() {
    qelsim::LnavBroadcast b;
    b.ephemeris.wn = 2111;  // 2020-06-25: WN mod 1024 = 63
    b.ephemeris.sqrtA = 5153.7;
    for (int prn = 1; prn <= 31; ++prn) b.almanac.prn[prn - 1] = entry(prn);  // PRN 32: none
    b.almanac.toa = 405504;
    b.almanac.wna = 2111;
    b.ionUtc.alpha = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8};
    b.ionUtc.beta = {9.0112e4, 1.6384e4, -1.9661e5, -6.5536e4};
    b.ionUtc.a0 = -9.313225746e-10;
    b.ionUtc.a1 = -8.881784197e-16;
    b.ionUtc.tot = 405504;
    b.ionUtc.wnt = 2111;
    b.ionUtc.dtLs = 18;
    b.ionUtc.wnLsf = 1929;
    b.ionUtc.dn = 7;
    b.ionUtc.dtLsf = 18;
    return b;
}

class AlmGpsStream : public ::testing::Test {
protected:
    // Frames of 30 s from `firstPage` through `lastPage` of a superframe
    // starting at second 0 of the week (plus `superframe` times 750 s).
    void stream(int firstPage, int lastPage, int superframe = 0) {
        for (int page = firstPage; page <= lastPage; ++page)
            for (int sf = 1; sf <= 5; ++sf) send(sf, page, superframe);
    }
    void send(int sf, int page, int superframe = 0) {
        const std::uint32_t start = static_cast<std::uint32_t>(750 * superframe + 30 * (page - 1) + 6 * (sf - 1));
        sendSubframe(qelsim::lnavEncode(b, sf, page, start / 6 + 1), start);
    }
    void sendSubframe(const qelsim::LnavSubframe& s, std::uint32_t start) {
        qeltest::ComposedBlock cb(qeltest::gpsBlock(7, s.frame()));
        const std::uint32_t tm = 500000u + start + 6;  // the frame that delivered it
        alm.upx0c(cb.block(), tm);
        utc.upx0c(cb.block(), tm);
        ion.upx0c(cb.block(), tm);
    }
    qelsim::LnavBroadcast b = broadcast();
    AlmGps_t alm;
    TmPrmGps_t utc;
    IonGps_t ion;
    tblAlmGps_t almT{};
    tblTimePrmGps_t utcT{};
    tblIonGps_t ionT{};
};

TEST_F(AlmGpsStream, WholeSuperframeDecodesEveryPrn) {
    stream(1, 24);
    EXPECT_FALSE(alm.isCmplt());
    stream(25, 25);
    ASSERT_TRUE(alm.isCmplt());
    for (int k = 0; k < 32; ++k) almT.alm[k].num = static_cast<unsigned char>(k + 1);
    alm.getTbl(&almT);
    ASSERT_EQ(almT.actual, 1);
    EXPECT_EQ(almT.toa, 405504u);
    EXPECT_EQ(almT.wna, 2111u % 1024u);
    EXPECT_EQ(almT.tmResived, 500000u + 750u - 6u + 6u);
    for (int prn = 1; prn <= 31; ++prn) {
        const tblAlmGpsRec_t& r = almT.alm[prn - 1];
        const qelsim::LnavAlmanacEntry e = entry(prn);
        ASSERT_EQ(r.onEmpty, 0) << prn;
        EXPECT_EQ(r.num, prn);
        EXPECT_EQ(r.toa, e.toa);
        EXPECT_EQ(r.healL, 0);
        // Within half the least significant bit of each field (IS-GPS-200
        // Table 20-VI), the encoder having rounded to nearest.
        EXPECT_NEAR(r.e, e.e, std::ldexp(1.0, -22)) << prn;
        EXPECT_NEAR(r.dI, e.dI, std::ldexp(kPi, -20) * 1.0000001) << prn;
        EXPECT_NEAR(r.omegaDot, e.omegaDot, std::ldexp(kPi, -39) * 1.0000001) << prn;
        EXPECT_NEAR(r.sqrtA, e.sqrtA, std::ldexp(1.0, -12)) << prn;
        EXPECT_NEAR(r.omega0, e.omega0, std::ldexp(kPi, -24) * 1.0000001) << prn;
        EXPECT_NEAR(r.omega, e.omega, std::ldexp(kPi, -24) * 1.0000001) << prn;
        EXPECT_NEAR(r.m0, e.m0, std::ldexp(kPi, -24) * 1.0000001) << prn;
        EXPECT_NEAR(r.af0, e.af0, std::ldexp(1.0, -21)) << prn;
        EXPECT_NEAR(r.af1, e.af1, std::ldexp(1.0, -39)) << prn;
    }
    // No almanac for PRN 32: a dummy page and health 63.
    EXPECT_EQ(almT.alm[31].onEmpty, 1);
    // A new page 1 empties the assembler; the table stays.
    send(1, 1, 1);
    EXPECT_FALSE(alm.isCmplt());
    alm.getTbl(&almT);
    EXPECT_EQ(almT.actual, 1);
}

TEST_F(AlmGpsStream, JoiningMidSuperframeWaitsForAWholeCycle) {
    stream(10, 25);
    EXPECT_FALSE(alm.isCmplt());
    stream(1, 25, 1);
    EXPECT_TRUE(alm.isCmplt());
}

TEST_F(AlmGpsStream, PageOfAnotherPrnMakesTheSetIncomplete) {
    stream(1, 6);
    // Page 7 of subframe 5 carrying SV ID 8 instead of 7.
    std::array<std::uint32_t, 10> words{};
    words[0] = qelsim::lnavTlmWord(b.tlm);
    const std::uint32_t start = 30 * 6 + 24;
    words[1] = qelsim::lnavHowWord(start / 6 + 1, false, false, 5);
    const qelsim::LnavPageBody body = qelsim::lnavAlmanacBody(8, entry(8));
    for (int w = 0; w < 8; ++w) words[2 + w] = body[w];
    for (int sf = 1; sf <= 4; ++sf) send(sf, 7);
    sendSubframe(qelsim::lnavFinishSubframe(words), start);
    stream(8, 25);
    EXPECT_FALSE(alm.isCmplt());
}

TEST_F(AlmGpsStream, UnhealthyAndDummyPagesLeaveRecordsEmpty) {
    b.almanac.pageHealth[4] = 63;  // PRN 5 not available on page 25
    b.almanac.prn[9].reset();      // PRN 10 sent as a dummy page
    almT.alm[4].m0 = 12345.0;
    stream(1, 25);
    ASSERT_TRUE(alm.isCmplt());
    alm.getTbl(&almT);
    EXPECT_EQ(almT.actual, 1);
    EXPECT_EQ(almT.alm[4].onEmpty, 1);
    EXPECT_EQ(almT.alm[4].m0, 12345.0);  // not refreshed
    EXPECT_EQ(almT.alm[9].onEmpty, 1);
    EXPECT_EQ(almT.alm[10].onEmpty, 0);
}

TEST_F(AlmGpsStream, PageWithAnotherReferenceTimeInvalidatesTheTable) {
    b.almanac.prn[20]->toa = 409600;
    stream(1, 25);
    ASSERT_TRUE(alm.isCmplt());
    alm.getTbl(&almT);
    EXPECT_EQ(almT.actual, 0);
    EXPECT_EQ(almT.alm[19].onEmpty, 0);  // decoded before the mismatch
}

TEST_F(AlmGpsStream, SplitClockBiasField) {
    // af0 with word 10 bits 1-8 = 0x80 and bits 20-22 = 0: -1024 x 2^-20 s.
    b.almanac.prn[2]->af0 = -1024.0 * std::ldexp(1.0, -20);
    b.almanac.prn[3]->af0 = 1023.0 * std::ldexp(1.0, -20);
    b.almanac.prn[4]->af0 = -1.0 * std::ldexp(1.0, -20);
    stream(1, 25);
    alm.getTbl(&almT);
    ASSERT_EQ(almT.actual, 1);
    EXPECT_EQ(almT.alm[2].af0, -1024.0 * std::ldexp(1.0, -20));
    EXPECT_EQ(almT.alm[3].af0, 1023.0 * std::ldexp(1.0, -20));
    EXPECT_EQ(almT.alm[4].af0, -1.0 * std::ldexp(1.0, -20));
}

TEST_F(AlmGpsStream, Page18GivesUtcAndIonosphere) {
    stream(1, 17);
    utc.getTbl(&utcT);
    ion.getTbl(&ionT);
    EXPECT_EQ(utcT.actual, 0);
    EXPECT_EQ(ionT.actual, 0);
    stream(18, 18);
    utc.getTbl(&utcT);
    ion.getTbl(&ionT);
    ASSERT_EQ(utcT.actual, 1);
    ASSERT_EQ(ionT.actual, 1);
    EXPECT_NEAR(utcT.a0, b.ionUtc.a0, std::ldexp(1.0, -31));
    EXPECT_NEAR(utcT.a1, b.ionUtc.a1, std::ldexp(1.0, -51));
    EXPECT_EQ(utcT.tot, 405504u);
    EXPECT_EQ(utcT.wnt, 2111u % 256u);
    EXPECT_EQ(utcT.dtLs, 18);
    EXPECT_EQ(utcT.wnLsf, 1929u % 256u);
    EXPECT_EQ(utcT.dnLsf, 7u);
    EXPECT_EQ(utcT.dtLsf, 18);
    const double aScale[4] = {0x1p-30, 0x1p-27, 0x1p-24, 0x1p-24};
    const double bScale[4] = {0x1p11, 0x1p14, 0x1p16, 0x1p16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(ionT.alpha[i], b.ionUtc.alpha[i], aScale[i] / 2) << i;
        EXPECT_NEAR(ionT.beta[i], b.ionUtc.beta[i], bScale[i] / 2) << i;
    }
    // Kept with no age limit; a negative leap-second count stays signed.
    b.ionUtc.dtLs = -16;
    stream(18, 18, 1);
    utc.getTbl(&utcT);
    EXPECT_EQ(utcT.dtLs, -16);
}

}  // namespace
