// The GPS ephemeris assembler on real subframes (u-blox LEA-4T, NovAtel
// OEMV, u-blox F9) against RTKLIB's decode of the same subframes recorded
// beside them; and its completeness rules on composed subframes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "navinf/block.hpp"
#include "navinf/oprgps.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using qel::OprGps_t;

std::array<std::uint8_t, 30> frameOrder(const std::string& hex) {
    const auto b = qeltest::fromHex(hex);
    std::array<std::uint8_t, 30> icd{};
    std::copy(b.begin(), b.end(), icd.begin());
    return qelsim::gpsSubframeFromIcdBytes(icd);
}

// RTKLIB prints its decoded values with 16 significant digits (A with
// six decimals): compare to that precision.
void expectClose(double ours, double theirs, const char* what, const std::string& sat) {
    const double tol = std::abs(theirs) > 1e6 ? 1e-6 : std::abs(theirs) * 1e-15;
    EXPECT_NEAR(ours, theirs, tol) << what << " " << sat;
}

// RTKLIB turns semicircles into radians with IS-GPS-200's 3.1415926535898;
// the library uses the double nearest to pi.  Angles are compared after
// taking that factor out.
constexpr double kPiRatio = 3.141592653589793 / 3.1415926535898;
void expectAngle(double ours, double theirs, const char* what, const std::string& sat) {
    expectClose(ours, theirs * kPiRatio, what, sat);
}

struct Counts {
    int subframes = 0;
    int ephemerides = 0;
};

Counts checkFile(const std::string& file) {
    Counts n;
    const auto rows = qeltest::readJsonLines(qeltest::sharedData(file));
    std::multimap<std::string, qeltest::JsonLine> ephs;
    for (const auto& r : rows)
        if (r.str("type") == "gps_eph") ephs.emplace(*r.str("sat"), r);
    std::map<std::string, OprGps_t> assemblers;
    for (const auto& r : rows) {
        if (r.str("type") != "gps_subframe") continue;
        const std::string sat = *r.str("sat");
        const int prn = std::stoi(sat.substr(1));
        const auto tm = static_cast<std::uint32_t>(100000 + *r.num("tow_next"));
        qeltest::ComposedBlock cb(qeltest::gpsBlock(prn, frameOrder(*r.str("hex"))));
        OprGps_t& a = assemblers[sat];
        a.upx0c(cb.block(), tm);
        ++n.subframes;
        if (*r.num("sfid") != 3 || !a.isCmplt()) continue;
        tblOprGps_t t{};
        a.getTbl(&t);
        EXPECT_EQ(t.actual, 1);
        // RTKLIB's record of this ephemeris: same satellite, IODE and toe.
        const qeltest::JsonLine* e = nullptr;
        for (auto [it, end] = ephs.equal_range(sat); it != end; ++it)
            if (*it->second.num("iode") == t.iode && *it->second.num("toes") == t.toe) e = &it->second;
        if (e == nullptr) continue;  // a set RTKLIB did not record
        ++n.ephemerides;
        EXPECT_EQ(t.wn, static_cast<int>(*e->num("week")) % 1024) << sat;
        EXPECT_EQ(t.iodc, static_cast<int>(*e->num("iodc")) % 256) << sat;
        EXPECT_EQ(t.health, *e->num("svh")) << sat;
        EXPECT_EQ(t.ura, OprGps_t::uraOf(static_cast<unsigned>(*e->num("sva")))) << sat;
        EXPECT_EQ(t.toc, t.toe) << sat;  // the recorded sets have toc = toe
        expectClose(t.sqrtA * t.sqrtA, *e->num("A"), "A", sat);
        expectClose(t.e, *e->num("e"), "e", sat);
        expectAngle(t.i0, *e->num("i0"), "i0", sat);
        expectAngle(t.omega0, *e->num("OMG0"), "OMG0", sat);
        expectAngle(t.omega, *e->num("omg"), "omg", sat);
        expectAngle(t.m0, *e->num("M0"), "M0", sat);
        expectAngle(t.dn, *e->num("deln"), "deln", sat);
        expectAngle(t.omegaDot, *e->num("OMGd"), "OMGd", sat);
        expectAngle(t.idot, *e->num("idot"), "idot", sat);
        expectClose(t.crc, *e->num("crc"), "crc", sat);
        expectClose(t.crs, *e->num("crs"), "crs", sat);
        expectClose(t.cuc, *e->num("cuc"), "cuc", sat);
        expectClose(t.cus, *e->num("cus"), "cus", sat);
        expectClose(t.cic, *e->num("cic"), "cic", sat);
        expectClose(t.cis, *e->num("cis"), "cis", sat);
        expectClose(t.af0, *e->num("f0"), "f0", sat);
        expectClose(t.af1, *e->num("f1"), "f1", sat);
        expectClose(t.af2, *e->num("f2"), "f2", sat);
        expectClose(t.tgd, *e->num("tgd"), "tgd", sat);
    }
    return n;
}

TEST(OprGpsReal, EphemeridesEqualRtklibsDecode) {
    QEL_REQUIRE_DATA(qeltest::sharedData("navbits/lea4t.jsonl"));
    const Counts lea = checkFile("navbits/lea4t.jsonl");
    const Counts oem = checkFile("navbits/oemv.jsonl");
    const Counts f9 = checkFile("navbits/ubloxrs_gps.jsonl");
    EXPECT_EQ(lea.subframes, 360);
    EXPECT_GE(lea.ephemerides, 60);
    EXPECT_GE(oem.ephemerides, 20);
    // The F9 log has a single subframe 2, received before that satellite's
    // subframe 1: a fresh subframe 1 drops it, so no set completes there.
    EXPECT_EQ(f9.ephemerides, 0);
    std::printf("real GPS subframes %d, ephemerides compared %d\n", lea.subframes + oem.subframes + f9.subframes,
                lea.ephemerides + oem.ephemerides + f9.ephemerides);
    RecordProperty("ephemerides", lea.ephemerides + oem.ephemerides + f9.ephemerides);
}

// ---- completeness on composed subframes -----------------------------------

// A subframe image with the given ID and a marker in word 3.
std::array<std::uint8_t, 30> sf(unsigned id, std::uint8_t marker = 0) {
    std::array<std::uint8_t, 30> s{};
    s[24] = static_cast<std::uint8_t>(id << 2);
    s[23] = marker;
    return s;
}

class OprGpsSets : public ::testing::Test {
protected:
    void feed(unsigned id, std::uint32_t tm, std::uint8_t marker = 0) {
        qeltest::ComposedBlock cb(qeltest::gpsBlock(5, sf(id, marker)));
        a.upx0c(cb.block(), tm);
    }
    OprGps_t a;
    tblOprGps_t t{};
};

TEST_F(OprGpsSets, CompletionRules) {
    feed(2, 10);
    feed(3, 16);
    EXPECT_FALSE(a.isCmplt());  // no subframe 1 yet
    a.getTbl(&t);
    EXPECT_EQ(t.actual, 0);
    feed(1, 20, 0x11);
    EXPECT_FALSE(a.isCmplt());  // 2 and 3 from before subframe 1 were dropped
    feed(2, 26);
    feed(3, 32);
    ASSERT_TRUE(a.isCmplt());
    a.getTbl(&t);
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.sf1[23], 0x11);
    // A new subframe 1 empties the set; the table keeps the old ephemeris.
    feed(1, 50, 0x22);
    EXPECT_FALSE(a.isCmplt());
    a.getTbl(&t);
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.sf1[23], 0x11);
    // Subframes 2 and 3 at 750 s after subframe 1 are still in time; 751 s is not.
    feed(2, 800);
    feed(3, 800);
    EXPECT_TRUE(a.isCmplt());
    feed(3, 801);
    EXPECT_FALSE(a.isCmplt());
    // Subframes 0, 4, 5 do not enter the set.
    feed(3, 60);
    EXPECT_TRUE(a.isCmplt());
    feed(4, 61);
    feed(5, 62);
    feed(0, 63);
    EXPECT_TRUE(a.isCmplt());
    a.clear();
    EXPECT_FALSE(a.isCmplt());
}

TEST(OprGpsFields, SignsUnsignedFieldsAndUra) {
    // Stored bytes 0-23 of subframes 1, 2, 3 for the diagnostic decoder.
    std::uint8_t img[72] = {};
    img[2] = 0x80;                 // subframe 1 stored bit 23: the sign of af0
    img[24 + 12] = 0x80;           // subframe 2 stored bit 103: top bit of e
    img[24 + 6] = 0x80;            // subframe 2 stored bit 55: top bit of sqrtA
    img[48 + 0] = 0xFC;            // subframe 3 stored bits 2-7 of idot
    img[48 + 1] = 0xFF;            // and bits 8-15: all 14 bits set
    img[22] = static_cast<std::uint8_t>(7 << 0);  // URA index in stored bits 176-179
    tblOprGps_t t{};
    OprGps_t a;
    a.check(img, &t);
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.af0, -std::ldexp(1.0, 21) * std::ldexp(1.0, -31));
    EXPECT_EQ(t.idot, -1.0 * std::ldexp(1.0, -43) * 3.141592653589793);
    EXPECT_EQ(t.e, std::ldexp(1.0, 31) * std::ldexp(1.0, -33));
    EXPECT_GT(t.sqrtA, 0.0);
    EXPECT_EQ(t.ura, 32.0);
    const std::pair<unsigned, double> ura[] = {{0, 2.0}, {1, std::pow(2.0, 1.5)}, {6, 16.0}, {7, 32.0}, {15, 8192.0}};
    for (auto [n, m] : ura) EXPECT_EQ(OprGps_t::uraOf(n), m) << n;
}

}  // namespace
