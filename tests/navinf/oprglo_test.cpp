// GLONASS standard-accuracy ephemeris and time parameters: a real frame
// against the receiver's own decode, and the ICD's ranges as boundaries on
// strings built with the composer's GLONASS string encoder.
#include <gtest/gtest.h>

#include <cmath>

#include "navinf/block.hpp"
#include "navinf/oprglo.hpp"
#include "qelsim/glostring.hpp"
#include "support/jsonl.hpp"

namespace {

using qel::OprGloCt_t;
using qel::TmPrmGloCt_t;
using Str = std::array<std::uint8_t, 11>;

// The copy has no bound of its own, so the text must decode to at most 11 bytes, which is 22 hex
// digits.
Str fromHex(const char* h) {
    const auto b = qeltest::fromHex(h);
    Str s{};
    std::copy(b.begin(), b.end(), s.begin());
    return s;
}

// Works for both assemblers, since each takes a block and a reception time through upx0c. The slot
// is always 18.
template <class Assembler>
void feed(Assembler& a, const Str& s, std::uint32_t tm) {
    qeltest::ComposedBlock cb(qeltest::gloBlock(18, s));
    a.upx0c(cb.block(), tm);
}

TEST(OprGloCtReal, NovatelFrameEqualsTheReceiversDecode) {
    // NovAtel OEM, 2016-04-13, slot 18 (channel -3): strings 1-5 in the
    // frame's layout with the receiver's decoded values (tests/data/README.md).
    const char* const hex[] = {"01074396999b05c3a850b5", "021760a5256204d9c15f66", "0380269d60899a6d0e3123",
                               "04865d1cc0000000344918", "050d100000000340000895"};
    OprGloCt_t a;
    // Strings 1 to 4 are tagged 1000, 1002, 1004 and 1006, the 2 s spacing of a broadcast frame.
    for (int k = 0; k < 4; ++k) feed(a, fromHex(hex[k]), 1000u + 2u * static_cast<unsigned>(k));
    ASSERT_TRUE(a.isCmplt());
    tblOprGlo_t t{};
    tblHdr_t h{};
    ASSERT_TRUE(a.getTbl(&t, &h));
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(h.badNavInfCt, 0);
    EXPECT_EQ(t.x, -1.44530390625e7);
    EXPECT_EQ(t.y, -6.96817138671875e6);
    EXPECT_EQ(t.z, 1.987377392578125e7);
    EXPECT_EQ(t.vx, -1.412501335144043e3);
    EXPECT_EQ(t.vy, -2.3216266632080078e3);
    EXPECT_EQ(t.vz, -1.8360681533813477e3);
    EXPECT_EQ(t.ax, 0.0);
    EXPECT_EQ(t.ay, 0.0);
    EXPECT_EQ(t.az, -2.79396772384643555e-6);
    EXPECT_EQ(t.tau, -9.71024855971336365e-5);
    EXPECT_EQ(t.gamma, 1.81898940354585648e-12);
    // 59 intervals of 15 minutes are 53100 s, or 14:45.
    EXPECT_EQ(t.tb, 59u * 900u);
    EXPECT_EQ(t.nt, 104);
    // Only the first 10 of the 11 bytes are compared.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0, std::memcmp(t.str[k], fromHex(hex[k]).data(), 10)) << k;

    TmPrmGloCt_t p;
    // String 5 alone gives no table: string 14 of frame 5 is needed too.
    feed(p, fromHex(hex[4]), 1008u);
    EXPECT_FALSE(p.isCmplt());
}

// A string m with the immediate-data fields set; strings 1-3 carry a
// state vector, string 2 tb, string 4 tau, FT, NT, M.
struct Immediate {
    // The defaults lie inside the ranges: 1000000 x 2^-20 is about 0.95 km/s, 3 x 2^-30 about
    // 2.8e-9 km/s^2, and 30000000 x 2^-11 is 14648.4375 km.
    std::int64_t vel = 1000000, acc = 3, pos = 30000000;  // raw magnitudes
    bool velNeg = false, accNeg = false, posNeg = false;
    std::uint64_t tb = 40, ft = 5;
    int hours = 10, minutes = 20, half = 1;
};

// The three axes get the same raw values, so one change to v puts x, y and z out of range
// together. Of string 4 only FT follows v; tau, NT and M are fixed.
Str immediate(int m, const Immediate& v) {
    qelsim::GlonassString s;
    s.setStringNumber(m);
    if (m <= 3) {
        // The three fields adjoin: position in bits 9-35, acceleration in 36-40, velocity in
        // 41-64. One bit of each width is the sign, so velocity has 23 bits of magnitude.
        s.setSignMagnitude(41, 24, v.velNeg, static_cast<std::uint64_t>(v.vel));
        s.setSignMagnitude(36, 5, v.accNeg, static_cast<std::uint64_t>(v.acc));
        s.setSignMagnitude(9, 27, v.posNeg, static_cast<std::uint64_t>(v.pos));
    }
    if (m == 1) {
        s.setUnsigned(72, 5, static_cast<std::uint64_t>(v.hours));
        s.setUnsigned(66, 6, static_cast<std::uint64_t>(v.minutes));
        s.setUnsigned(65, 1, static_cast<std::uint64_t>(v.half));
    }
    if (m == 2) s.setUnsigned(70, 7, v.tb);
    if (m == 4) {
        s.setSignMagnitude(59, 22, true, 12345);
        s.setUnsigned(30, 4, v.ft);
        s.setUnsigned(16, 11, 1024);
        s.setUnsigned(9, 2, 1);
    }
    return qelsim::glonassEncodeString(s);
}

struct Outcome {
    bool ok;
    tblOprGlo_t t;
    tblHdr_t h;
    bool slotsKept;
};

// Each call uses a fresh assembler, so no case inherits strings from the one before. The strings
// are tagged 102 to 108.
Outcome decode(const Immediate& v) {
    OprGloCt_t a;
    for (int m = 1; m <= 4; ++m) feed(a, immediate(m, v), 100u + 2u * static_cast<unsigned>(m));
    Outcome o{};
    EXPECT_TRUE(a.isCmplt());
    o.ok = a.getTbl(&o.t, &o.h);
    // Must be read after getTbl, because it is that call which drops a refused set; the check
    // above it shows that the set was complete before.
    o.slotsKept = a.isCmplt();
    return o;
}

TEST(OprGloCtRanges, Boundaries) {
    // 4.3 x 1048576 is 4508876.8, so n is 4508876 and n + 1 is the first raw value above the
    // limit.
    const std::int64_t vMax = static_cast<std::int64_t>(std::floor(4.3 * 1048576.0));  // n * 2^-20 <= 4.3
    // 27000 km is a whole number of 2^-11 km steps, 55296000, so the limit itself can be sent and
    // must pass.
    const std::int64_t pMax = 27000LL * 2048LL;
    struct Case {
        const char* what;
        Immediate v;
        bool ok;
    };
    // Starts from the accepted defaults, so a refusal can only come from the fields the case
    // changes.
    auto with = [](auto change) {
        Immediate v;
        change(v);
        return v;
    };
    // Neighbouring raw values enclose each limit. Acceleration 6 is about 5.59e-9 km/s^2 and 7
    // about 6.52e-9; tb 95 is 23:45, while 96 would be 24:00.
    const Case cases[] = {
        {"defaults", Immediate{}, true},
        {"velocity n", with([&](Immediate& v) { v.vel = vMax; }), true},
        {"velocity n+1", with([&](Immediate& v) { v.vel = vMax + 1; }), false},
        {"velocity -n", with([&](Immediate& v) { v.vel = vMax; v.velNeg = true; }), true},
        {"velocity -(n+1)", with([&](Immediate& v) { v.vel = vMax + 1; v.velNeg = true; }), false},
        {"acceleration 6", with([](Immediate& v) { v.acc = 6; }), true},
        {"acceleration 7", with([](Immediate& v) { v.acc = 7; }), false},
        {"acceleration -7", with([](Immediate& v) { v.acc = 7; v.accNeg = true; }), false},
        {"position 27000 km", with([&](Immediate& v) { v.pos = pMax; }), true},
        {"position above 27000 km", with([&](Immediate& v) { v.pos = pMax + 1; }), false},
        {"tb 95", with([](Immediate& v) { v.tb = 95; }), true},
        {"tb 96", with([](Immediate& v) { v.tb = 96; }), false},
        {"negative zeros", with([](Immediate& v) { v.vel = v.acc = v.pos = 0; v.velNeg = v.accNeg = v.posNeg = true; }), true},
    };
    for (const auto& c : cases) {
        const Outcome o = decode(c.v);
        EXPECT_EQ(o.ok, c.ok) << c.what;
        EXPECT_EQ(o.t.actual, c.ok ? 1 : 0) << c.what;
        // A range failure must show in the header as well as in the return value and in actual.
        EXPECT_EQ(o.h.badNavInfCt, c.ok ? 0 : 0x30) << c.what;
        EXPECT_EQ(o.slotsKept, c.ok) << c.what;  // a refused set is dropped
    }
    // The table above only shows that negative zeros are accepted. Here their signs must survive
    // scaling, sampled as one velocity, one acceleration and one position, each from a different
    // string.
    const Outcome z = decode(with([](Immediate& v) { v.vel = v.acc = v.pos = 0; v.velNeg = v.accNeg = v.posNeg = true; }));
    EXPECT_TRUE(std::signbit(z.t.vx) && std::signbit(z.t.ay) && std::signbit(z.t.z));
}

TEST(OprGloCtFields, UnitsAndTables) {
    Immediate v;
    v.ft = 15;
    v.tb = 95;
    const Outcome o = decode(v);
    ASSERT_TRUE(o.ok);
    // 10 h 20 min plus one half-minute is 37230 s.
    EXPECT_EQ(o.t.tk, 10u * 3600u + 20u * 60u + 30u);
    EXPECT_EQ(o.t.tb, 95u * 900u);
    // Raw units are in kilometres and the table is in metres, hence the factor 1000: the velocity
    // comes to about 953.67 m/s.
    EXPECT_EQ(o.t.vx, 1000000.0 * std::ldexp(1.0, -20) * 1000.0);
    EXPECT_EQ(o.t.ax, 3.0 * std::ldexp(1.0, -30) * 1000.0);
    EXPECT_EQ(o.t.x, 30000000.0 * std::ldexp(1.0, -11) * 1000.0);
    EXPECT_EQ(o.t.tau, -12345.0 * std::ldexp(1.0, -30));
    // This 1024 is the accuracy looked up for FT 15; the nt below it is the raw day number, which
    // happens to be equal.
    EXPECT_EQ(o.t.ura, 1024.0);
    EXPECT_EQ(o.t.nt, 1024);
    EXPECT_EQ(o.t.m, 1);
    const std::pair<unsigned, double> ft[] = {{0, 1.0}, {2, 2.5}, {9, 16.0}, {10, 32.0}, {14, 512.0}, {15, 1024.0}};
    for (auto [i, m] : ft) EXPECT_EQ(OprGloCt_t::uraOfFt(i), m);
}

TEST(OprGloCtSets, OrderAndWindow) {
    const Immediate v;
    struct Case {
        const char* what;
        std::uint32_t t[4];
        bool complete;
    };
    // The strings are always fed in the order 1 to 4 and only their time tags vary, so order is
    // judged by tag. Equal tags pass, and string 4 may be tagged 30 s after string 1 but not 31 s.
    const Case cases[] = {
        {"one frame in order", {100, 102, 104, 106}, true},
        {"string 3 after string 4", {100, 102, 108, 106}, false},
        {"string 4 at 30 s", {100, 102, 104, 130}, true},
        {"string 4 at 31 s", {100, 102, 104, 131}, false},
        {"all at once", {100, 100, 100, 100}, true},
    };
    for (const auto& c : cases) {
        OprGloCt_t a;
        for (int m = 1; m <= 4; ++m) feed(a, immediate(m, v), c.t[m - 1]);
        EXPECT_EQ(a.isCmplt(), c.complete) << c.what;
    }
    // A new string 1 empties the set; strings before it do not count.
    OprGloCt_t a;
    feed(a, immediate(2, v), 98);
    // String 2 is left out here, so the set could only be complete if the one fed before string 1
    // had survived.
    for (int m : {1, 3, 4}) feed(a, immediate(m, v), 100u + 2u * static_cast<unsigned>(m));
    EXPECT_FALSE(a.isCmplt());
}

// String 1 opening frame f of the superframe (tk = 150 k + 30 (f - 1)),
// string 5 and string 14 with time parameters.
Str string1OfFrame(int f) {
    Immediate v;
    // Takes k = 10. Frame 1 gives 1500 s, sent as 25 min; frame 2 gives 1530 s, so its half-minute
    // bit is set; frame 5 gives 1620 s, or 27 min.
    const int tk = 150 * 10 + 30 * (f - 1);
    v.hours = tk / 3600;
    v.minutes = (tk % 3600) / 60;
    v.half = (tk % 60) / 30;
    return immediate(1, v);
}
// The raw values all differ, so a field read from the wrong place shows up in the expected table.
Str string5() {
    qelsim::GlonassString s;
    s.setStringNumber(5);
    s.setUnsigned(70, 11, 1190);
    s.setSignMagnitude(38, 32, true, 77);
    s.setUnsigned(32, 5, 7);
    s.setSignMagnitude(10, 22, false, 5);
    return qelsim::glonassEncodeString(s);
}
Str string14() {
    qelsim::GlonassString s;
    s.setStringNumber(14);
    s.setSignMagnitude(70, 11, true, 300);
    s.setSignMagnitude(60, 10, false, 20);
    s.setUnsigned(58, 2, 1);
    return qelsim::glonassEncodeString(s);
}

TEST(TmPrmGloCt, SuperframeRules) {
    TmPrmGloCt_t p;
    tblTmPrmGlo_t t{};
    // No string 1 yet: string 14 is not taken.
    feed(p, string5(), 10);
    feed(p, string14(), 12);
    EXPECT_FALSE(p.isCmplt());
    // Frames 1-5 of one superframe; string 14 of frame 4 is almanac, not taken.
    std::uint32_t tm = 1000;
    // Frames start 30 s apart. With 2 s per string, string 5 comes 8 s and string 14 26 s into its
    // frame.
    for (int f = 1; f <= 5; ++f) {
        feed(p, string1OfFrame(f), tm);
        feed(p, string5(), tm + 8);
        if (f == 4) {
            feed(p, string14(), tm + 26);
            EXPECT_FALSE(p.isCmplt());
        }
        if (f == 5) feed(p, string14(), tm + 26);
        // Leaves tm at 1150 after the loop, the start of the next superframe, which is used
        // further down.
        tm += 30;
    }
    ASSERT_TRUE(p.isCmplt());
    EXPECT_TRUE(p.getTbl(&t, nullptr));
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.na, 1190u);
    EXPECT_EQ(t.n4, 7u);
    EXPECT_EQ(t.tauC, -77.0 * std::ldexp(1.0, -31));
    EXPECT_EQ(t.tauGps, 5.0 * std::ldexp(1.0, -30));
    // -300 / 1024 is -0.29296875.
    EXPECT_EQ(t.b1, -300.0 * std::ldexp(1.0, -10));
    EXPECT_EQ(t.b2, 20.0 * std::ldexp(1.0, -16));
    EXPECT_EQ(t.kp, 1);
    // The next frame 1 clears; the table stays.
    feed(p, string1OfFrame(1), tm);
    EXPECT_FALSE(p.isCmplt());
    // With the set emptied getTbl still returns true, since nothing was refused, and t keeps what
    // the earlier call wrote.
    EXPECT_TRUE(p.getTbl(&t, nullptr));
    EXPECT_EQ(t.actual, 1);
}

TEST(TmPrmGloCt, String5AfterString14IsNotASet) {
    TmPrmGloCt_t p;
    feed(p, string1OfFrame(1), 1000);
    // 1120 is where frame 5 falls in a superframe begun at 1000, so the string 14 that follows at
    // 1146 is in its proper place. Only string 5, tagged 4 s after it, is out of order.
    feed(p, string1OfFrame(5), 1120);
    feed(p, string14(), 1146);
    feed(p, string5(), 1150);
    EXPECT_FALSE(p.isCmplt());
}

}  // namespace
