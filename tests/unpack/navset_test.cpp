// Navigation data through the frame converter: the status bytes of every
// frame, the refresh of the decoded tables, and what a slot forgets.
#include <cmath>

#include "qelsim/glostring.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "unpack/fixture.hpp"

namespace {

using qeltest::Converter;
using qeltest::frameOf;

// A receiver time whose tag is a multiple of 30 s.
constexpr std::uint32_t kRsvr0 = 630720000u + 1000u * 30u;

qelsim::LnavBroadcast gpsBroadcast() {
    qelsim::LnavBroadcast b;
    b.ephemeris.wn = 2200;
    b.ephemeris.sqrtA = 5153.7;
    b.ephemeris.e = 0.01;
    b.ephemeris.toe = 7200;
    b.ephemeris.toc = 7200;
    b.ephemeris.af0 = 1e-5;
    b.ephemeris.iode = 33;
    b.ephemeris.iodc = 33;
    b.ephemeris.i0 = 0.95;
    return b;
}

qelsim::Block gpsWith(const qelsim::LnavSubframe& sf, std::uint16_t parity = 0) {
    qelsim::Block b = qelsim::Block::gps(9);
    b.signal(0).pseudorange = 2.2e7;
    b.gpsSubframe = sf.frame();
    b.parityStatus = parity;
    return b;
}

class NavSet : public Converter {
protected:
    // Subframes 1, 2, 3 of one frame, one a second.
    lsttblSat_t* sendGpsFrame(const qelsim::LnavBroadcast& b, std::uint32_t rsvr) {
        lsttblSat_t* lst = nullptr;
        for (int sf = 1; sf <= 3; ++sf)
            lst = feed(frameOf({gpsWith(qelsim::lnavEncode(b, sf, 1, static_cast<std::uint32_t>(sf + 1)))}, rsvr + static_cast<std::uint32_t>(sf)));
        return lst;
    }
};

TEST_F(NavSet, GpsEphemerisArrivesWithTheSatellite) {
    const qelsim::LnavBroadcast b = gpsBroadcast();
    lsttblSat_t* lst = sendGpsFrame(b, kRsvr0);
    ASSERT_EQ(lst->numGps, 1u);
    const tblOprGps_t* e = lst->gps[0].oprGps;
    EXPECT_EQ(lst->gps[0].hdr->badNavInfCt, 0);
    ASSERT_EQ(e->actual, 1);
    EXPECT_EQ(e->iode, 33);
    EXPECT_EQ(e->toe, 7200u);
    EXPECT_NEAR(e->sqrtA, 5153.7, std::ldexp(1.0, -20));
    EXPECT_EQ(e->wn, 2200 % 1024);
}

TEST_F(NavSet, BadGpsDataMarksAllTablesStale) {
    const qelsim::LnavBroadcast b = gpsBroadcast();
    lsttblSat_t* lst = sendGpsFrame(b, kRsvr0);
    tblSatGps_t s = lst->gps[0];
    ASSERT_EQ(s.oprGps->actual, 1);
    s.tmPrmGps->actual = 1;  // as if decoded before
    s.ionGps->actual = 1;
    s.almGps->actual = 1;
    struct Case {
        const char* what;
        qelsim::Block block;
        std::uint8_t status;
    };
    qelsim::Block noSub0 = qelsim::Block::gps(9);
    noSub0.signal(2).pseudorange = 2.2e7;
    qelsim::LnavBroadcast sick = b;
    sick.ephemeris.health = 0x20;  // the summary bit of the 6-bit health
    const Case cases[] = {
        {"parity error reported", gpsWith(qelsim::lnavEncode(b, 2, 1, 3), 0x0004), QEL_NAV_ABSENT},
        {"no sub-block 0", noSub0, QEL_NAV_ABSENT},
        {"unhealthy subframe 1", gpsWith(qelsim::lnavEncode(sick, 1, 1, 2)), QEL_NAV_UNHEALTHY},
    };
    for (const auto& c : cases) {
        sendGpsFrame(b, kRsvr0);
        ASSERT_EQ(s.oprGps->actual, 1) << c.what;
        s.tmPrmGps->actual = s.ionGps->actual = s.almGps->actual = 1;
        lst = feed(frameOf({c.block}, kRsvr0 + 10));
        ASSERT_EQ(lst->numGps, 1u);
        EXPECT_EQ(lst->gps[0].hdr->badNavInfCt, c.status) << c.what;
        EXPECT_EQ(s.oprGps->actual, 0) << c.what;
        EXPECT_EQ(s.tmPrmGps->actual, 0) << c.what;
        EXPECT_EQ(s.ionGps->actual, 0) << c.what;
        EXPECT_EQ(s.almGps->actual, 0) << c.what;
    }
    // The unhealthy subframe 1 never reached the assembler: subframes 2 and 3
    // complete the set of the previous subframe 1.
    feed(frameOf({gpsWith(qelsim::lnavEncode(b, 2, 1, 3))}, kRsvr0 + 11));
    lst = feed(frameOf({gpsWith(qelsim::lnavEncode(b, 3, 1, 4))}, kRsvr0 + 12));
    EXPECT_EQ(lst->gps[0].oprGps->actual, 1);
}

TEST_F(NavSet, AbsentSatelliteForgetsItsStrings) {
    const qelsim::LnavBroadcast b = gpsBroadcast();
    feed(frameOf({gpsWith(qelsim::lnavEncode(b, 1, 1, 2))}, kRsvr0 + 1));
    feed(frameOf({qeltest::glo(1, 1)}, kRsvr0 + 2));  // the GPS satellite is missing
    feed(frameOf({gpsWith(qelsim::lnavEncode(b, 2, 1, 3))}, kRsvr0 + 3));
    lsttblSat_t* lst = feed(frameOf({gpsWith(qelsim::lnavEncode(b, 3, 1, 4))}, kRsvr0 + 4));
    EXPECT_EQ(lst->gps[0].oprGps->actual, 0);  // subframe 1 was dropped with the slot
}

// GLONASS string m with the fields the status bytes read.
std::array<std::uint8_t, 11> gloString(int m, int bn = 0, int ln = 0) {
    qelsim::GlonassString s;
    s.setStringNumber(m);
    if (m == 2) s.setUnsigned(78, 3, static_cast<std::uint64_t>(bn));
    if (m == 3) s.setUnsigned(65, 1, static_cast<std::uint64_t>(ln));
    if (m >= 5 && m % 2 == 1) s.setUnsigned(9, 1, static_cast<std::uint64_t>(ln));
    return qelsim::glonassEncodeString(s);
}

qelsim::Block gloWith(const std::array<std::uint8_t, 11>& str) {
    qelsim::Block b = qeltest::glo(4, -2);
    b.glonassString = str;
    return b;
}

TEST_F(NavSet, GlonassStatusOfTheStandardAccuracyString) {
    // The frame stamped with tag t delivers string ((t - 1) mod 30) div 2
    // (15 for 0): tag 30k + 5 expects string 2.
    const std::uint32_t rsvr = kRsvr0 + 5;
    ASSERT_EQ(qelsim::glonassDeliveredStringNumber(rsvr - 630720000u), 2);
    struct Case {
        const char* what;
        std::array<std::uint8_t, 11> str;
        std::uint32_t rsvr;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"string 2, Bn 0", gloString(2, 0), rsvr, 0},
        {"string 2, Bn 3", gloString(2, 3), rsvr, 3},
        {"string 2, Bn 4: unhealthy", gloString(2, 4), rsvr, 4 | QEL_NAV_UNHEALTHY},
        {"string 2, Bn 7", gloString(2, 7), rsvr, 7 | QEL_NAV_UNHEALTHY},
        {"string 3 with ln", gloString(3, 0, 1), kRsvr0 + 7, QEL_NAV_UNHEALTHY | QEL_NAV_FLAGBIT},
        {"string 5 with ln", gloString(5, 0, 1), kRsvr0 + 11, QEL_NAV_UNHEALTHY | QEL_NAV_FLAGBIT},
        {"string 15 at tag 30k + 1", gloString(15, 0, 1), kRsvr0 + 1, QEL_NAV_UNHEALTHY | QEL_NAV_FLAGBIT},
        {"string 4 without ln bits", gloString(4, 0, 1), kRsvr0 + 9, 0},
        {"wrong number", gloString(3), rsvr, QEL_NAV_WRONGNUM},
        {"no valid string", std::array<std::uint8_t, 11>{}, rsvr, QEL_NAV_ABSENT},
    };
    for (const auto& c : cases) {
        lsttblSat_t* lst = feed(frameOf({gloWith(c.str)}, c.rsvr));
        ASSERT_EQ(lst->numGlo, 1u);
        EXPECT_EQ(lst->glo[0].hdr->badNavInfCt, c.status) << c.what;
        EXPECT_EQ(lst->glo[0].hdr->badNavInfL3, 0) << c.what;
    }
}

TEST_F(NavSet, WrongStringNumberKeepsTheOtherStatusBytes) {
    lsttblSat_t* lst = feed(frameOf({gloWith(gloString(2))}, kRsvr0 + 5));
    tblHdr_t* hd = lst->glo[0].hdr;
    ASSERT_EQ(hd->badNavInfVt, QEL_NAV_ABSENT);  // no high-accuracy string in these blocks
    hd->badNavInfVt = 0x5A;                      // a marker the next frame must leave alone
    hd->badNavInfL3 = 0x33;
    feed(frameOf({gloWith(gloString(9))}, kRsvr0 + 6));
    EXPECT_EQ(hd->badNavInfCt, QEL_NAV_WRONGNUM);
    EXPECT_EQ(hd->badNavInfVt, 0x5A);
    EXPECT_EQ(hd->badNavInfL3, 0x33);
    // A flagged standard-accuracy string marks element 0 of every table stale.
    lst->glo[0].oprGlo[0]->actual = 1;
    lst->glo[0].almGlo[0]->actual = 1;
    lst->glo[0].oprGlo[1]->actual = 1;
    feed(frameOf({gloWith(gloString(9))}, kRsvr0 + 6));
    EXPECT_EQ(lst->glo[0].oprGlo[0]->actual, 0);
    EXPECT_EQ(lst->glo[0].almGlo[0]->actual, 0);
    EXPECT_EQ(lst->glo[0].oprGlo[1]->actual, 0);  // badNavInfVt 0x5A is neither 0 nor 1
    EXPECT_EQ(lst->glo[0].oprGlo[2]->actual, 0);
}

TEST_F(NavSet, GlonassEphemerisOfOneFrame) {
    // Strings 1-4 at the seconds they are delivered in, then the table.
    lsttblSat_t* lst = nullptr;
    for (int m = 1; m <= 4; ++m) {
        qelsim::GlonassString s;
        s.setStringNumber(m);
        if (m <= 3) s.setSignMagnitude(9, 27, m == 2, 20000u * 2048u);  // 20000 km
        if (m == 2) s.setUnsigned(70, 7, 50);
        lst = feed(frameOf({gloWith(qelsim::glonassEncodeString(s))}, kRsvr0 + 1 + 2 * static_cast<std::uint32_t>(m)));
        ASSERT_EQ(lst->glo[0].hdr->badNavInfCt, 0) << m;
    }
    const tblOprGlo_t* e = lst->glo[0].oprGlo[0];
    ASSERT_EQ(e->actual, 1);
    EXPECT_EQ(e->x, 2.0e7);
    EXPECT_EQ(e->y, -2.0e7);
    EXPECT_EQ(e->tb, 50u * 900u);
    EXPECT_EQ(lst->glo[0].oprGlo[2]->actual, 0);
}

}  // namespace
