// The GLONASS high-accuracy ephemeris and time-parameter assemblers:
// filing, completeness windows, decoding with its range checks, and the
// coarse-plus-fine tau_c.  Strings come from the test encoder of
// vtstring.hpp, which is first held against the library's own check of the
// high-accuracy code.  Expected values are closed-form (raw field times
// its scale).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "navinf/block.hpp"
#include "navinf/navinf.hpp"
#include "navinf/oprglovt.hpp"
#include "navinf/vtstring.hpp"

namespace {

using qel::NavInfStr_t;
using qel::OprGloVt_t;
using qel::TmPrmGloVt_t;
using qeltest::VtString;

struct Sm {  // sign-magnitude raw value
    bool neg = false;
    std::uint64_t mag = 0;
};
double val(Sm v, double scale) {
    const double x = static_cast<double>(v.mag) * scale;
    return v.neg ? -x : x;
}

// ======================= the test encoder and the code =======================

TEST(VtEncoder, StringsPassTheLibrarysCheckAndSingleErrorsAreHandled) {
    // Check bits 1-6 and the parity bit 7 from the encoder; the library's
    // check must accept the string as it is, correct any one data bit 8-50,
    // accept a single wrong check bit 1-6 (status 0x01), refuse a wrong
    // parity bit alone, and not look at bits 51-56.
    std::vector<VtString> strings;
    strings.push_back(VtString(1));
    strings.push_back(qeltest::vtString1(23, 59, 5).setS(8, 22, true, 1234567));
    for (int n = 2; n <= 10; ++n) {
        VtString s(n);
        for (int p = 8; p <= 46; ++p) s.setBit(p, (p * 7 + n * 3) % 5 < 2 ? 1 : 0);
        strings.push_back(s);
    }
    for (const VtString& s : strings) {
        const auto clean = s.bytes();
        auto b = clean;
        std::uint8_t status = 0;
        ASSERT_TRUE(NavInfStr_t::ishemOkGloVt(b.data(), &status, true));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(b, clean);
        for (int p = 1; p <= 56; ++p) {
            b = clean;
            auto& byte = b[static_cast<std::size_t>((p - 1) / 8)];
            byte = static_cast<std::uint8_t>(byte ^ (1u << ((p - 1) % 8)));
            status = 0;
            const bool ok = NavInfStr_t::ishemOkGloVt(b.data(), &status, true);
            if (p >= 8 && p <= 50) {
                EXPECT_TRUE(ok) << "bit " << p;
                EXPECT_EQ(status, NavInfStr_t::kHemCorrected) << "bit " << p;
                EXPECT_EQ(b, clean) << "bit " << p;
            } else if (p <= 6) {
                EXPECT_TRUE(ok) << "bit " << p;
                EXPECT_EQ(status, NavInfStr_t::kHemCheckBit) << "bit " << p;
            } else if (p == 7) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(status, NavInfStr_t::kHemRefused);
            } else {
                EXPECT_TRUE(ok) << "bit " << p;
                EXPECT_EQ(status, 0) << "bit " << p;
            }
        }
    }
    // In a block: found, numbered from bits 47-50, 7 bytes stored.
    for (int n = 1; n <= 10; ++n) {
        qeltest::ComposedBlock cb(qeltest::vtBlock(VtString(n)));
        NavInfStr_t str;
        ASSERT_TRUE(str.createFromx0c(NavInfStr_t::kGloVt, cb.block(), 44));
        EXPECT_EQ(str.getNum(), static_cast<unsigned>(n));
        EXPECT_EQ(str.getLData(), 7u);
    }
    // Numbers outside 1-10 are refused, the check bits being right.
    for (int n : {0, 11, 12, 15}) {
        qeltest::ComposedBlock cb(qeltest::vtBlock(VtString(n)));
        NavInfStr_t str;
        EXPECT_FALSE(str.createFromx0c(NavInfStr_t::kGloVt, cb.block(), 44)) << n;
    }
}

// ================================ ephemeris ================================

// Raw contents of an ephemeris set, in the high-accuracy layout.
struct RawEph {
    unsigned hours = 5, minutes = 7, tens = 4;  // 5 h 7 min 40 s
    unsigned tb = 59, nt = 1234, m = 1;
    Sm tau{true, 1234567};
    Sm x{false, 120000000}, y{true, 98765432}, z{false, 150000000};  // 2^-13 km
    Sm vx{true, 12345678}, vy{false, 23456789}, vz{true, 3456789};   // 2^-23 km/s
    Sm ax{false, 3}, ay{true, 0}, az{true, 6};                       // 2^-30 km/s^2
    Sm gamma{false, 400};                                            // 2^-40
    Sm dTau{true, 7};                                                // 2^-30 s
};

VtString ephString(unsigned n, const RawEph& e) {
    VtString s(static_cast<int>(n));
    switch (n) {
        case 1:
            s = qeltest::vtString1(e.hours, e.minutes, e.tens);
            s.setS(8, 22, e.tau.neg, e.tau.mag);
            break;
        case 2:
            s.setS(8, 29, e.x.neg, e.x.mag).setS(37, 5, e.ax.neg, e.ax.mag);
            break;
        case 3:
            s.setS(8, 29, e.y.neg, e.y.mag).setS(37, 5, e.ay.neg, e.ay.mag).setU(45, 2, e.m);
            break;
        case 4:
            s.setS(8, 29, e.z.neg, e.z.mag).setS(37, 5, e.az.neg, e.az.mag);
            break;
        case 5:
            s.setS(8, 27, e.vx.neg, e.vx.mag).setU(40, 7, e.tb);
            break;
        case 6:
            s.setS(8, 27, e.vy.neg, e.vy.mag).setS(35, 11, e.gamma.neg, e.gamma.mag);
            break;
        case 7:
            s.setS(8, 27, e.vz.neg, e.vz.mag).setS(40, 5, e.dTau.neg, e.dTau.mag);
            break;
        case 10:
            s.setU(8, 11, e.nt).setU(19, 5, 7);  // N_T, N4
            break;
        default:  // 8, 9: time parameters and almanac, nothing of the ephemeris
            for (int p = 8; p <= 46; ++p) s.setBit(p, p % 3 == 0 ? 1 : 0);
            break;
    }
    return s;
}

struct EphItem {
    unsigned n;
    VtString s;
    std::uint32_t tm;
};
// One 10-s frame: strings 1-10, string n sent at n - 1 s.
std::vector<EphItem> ephFrame(const RawEph& e, std::uint32_t t0 = 700000000) {
    std::vector<EphItem> v;
    for (unsigned n = 1; n <= 10; ++n) v.push_back({n, ephString(n, e), t0 + n - 1});
    return v;
}
EphItem& ephItem(std::vector<EphItem>& v, unsigned n) {
    for (auto& it : v)
        if (it.n == n) return it;
    throw std::out_of_range("no such string");
}

template <class A, class Items>
void feedItems(A& a, const Items& items) {
    for (const auto& it : items) qeltest::feedVt(a, it.s, it.tm);
}

// A table holding values no decoding produces.
tblOprGlo_t sentinelEph() {
    tblOprGlo_t t{};
    t.length = sizeof t;
    std::memset(t.str, 0xAB, sizeof t.str);
    t.tb = t.tk = 0xDEAD;
    t.vx = t.vy = t.vz = t.ax = t.ay = t.az = t.x = t.y = t.z = 777.0;
    t.gamma = t.tau = t.dTau = t.ura = 777.0;
    t.nt = 0xBEEF;
    t.m = 0x5A;
    return t;
}

// The decoded fields in decoding order.
constexpr int kEphFields = 17;
const char* const kEphName[kEphFields] = {"tb", "tk", "x",     "vx",  "ax",   "y",   "vy", "ay", "z",
                                          "vz", "az", "gamma", "tau", "dTau", "ura", "nt", "m"};
std::array<double, kEphFields> ephFields(const tblOprGlo_t& t) {
    return {double(t.tb), double(t.tk), t.x,     t.vx,  t.ax,   t.y,   t.vy,       t.ay,     t.z,
            t.vz,         t.az,         t.gamma, t.tau, t.dTau, t.ura, double(t.nt), double(t.m)};
}
std::array<double, kEphFields> ephExpected(const RawEph& e) {
    return {e.tb * 900.0,
            e.hours * 3600.0 + e.minutes * 60.0 + e.tens * 10.0,
            val(e.x, 0x1p-13) * 1000.0,
            val(e.vx, 0x1p-23) * 1000.0,
            val(e.ax, 0x1p-30) * 1000.0,
            val(e.y, 0x1p-13) * 1000.0,
            val(e.vy, 0x1p-23) * 1000.0,
            val(e.ay, 0x1p-30) * 1000.0,
            val(e.z, 0x1p-13) * 1000.0,
            val(e.vz, 0x1p-23) * 1000.0,
            val(e.az, 0x1p-30) * 1000.0,
            val(e.gamma, 0x1p-40),
            val(e.tau, 0x1p-30),
            val(e.dTau, 0x1p-30),
            0.0,
            double(e.nt),
            double(e.m)};
}

// Same decoded contents (fields, string images, actual).
void expectSameEph(const tblOprGlo_t& a, const tblOprGlo_t& b, const char* what) {
    EXPECT_EQ(a.actual, b.actual) << what;
    EXPECT_EQ(ephFields(a), ephFields(b)) << what;
    EXPECT_EQ(std::memcmp(a.str, b.str, sizeof a.str), 0) << what;
}

tblHdr_t header() {
    tblHdr_t h{};
    h.length = sizeof h;
    h.badNavInfCt = 0x11;
    h.badNavInfVt = 0x22;
    return h;
}

TEST(OprGloVt, CompleteSetDecodes) {
    const RawEph e;
    const auto items = ephFrame(e);
    OprGloVt_t a;
    feedItems(a, items);
    ASSERT_TRUE(a.isCmplt());
    tblOprGlo_t t = sentinelEph();
    tblHdr_t h = header();
    EXPECT_TRUE(a.getTbl(&t, &h));
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.tk, 5u * 3600 + 7 * 60 + 40);  // 10-s steps
    EXPECT_EQ(t.tb, 59u * 900);
    EXPECT_EQ(t.ura, 0.0);  // not broadcast
    const auto got = ephFields(t), want = ephExpected(e);
    for (int i = 0; i < kEphFields; ++i) EXPECT_EQ(got[i], want[i]) << kEphName[i];
    // Each string's 7 bytes in its element; bytes 7-9 as they were.
    const unsigned order[8] = {1, 2, 3, 4, 5, 6, 7, 10};
    for (int k = 0; k < 8; ++k) {
        const auto bytes = ephString(order[k], e).bytes();
        EXPECT_EQ(std::memcmp(t.str[k], bytes.data(), 7), 0) << "string " << order[k];
        for (int b = 7; b < 10; ++b) EXPECT_EQ(t.str[k][b], 0xAB);
    }
    EXPECT_EQ(h.badNavInfCt, 0x11);
    EXPECT_EQ(h.badNavInfVt, 0x22);
}

TEST(OprGloVt, RangeBoundaries) {
    // bad: index in the decoding order (tb, tk, x, vx, ax, y, vy, ay, z, vz,
    // az, ...) of the first value out of range, -1 for none.  Bounds
    // inclusive: tb x 15 <= 1425 min, |x| <= 27000 km, |v| <= 4.3 km/s,
    // |a| <= 6.2e-9 km/s^2; gamma, tau and dTau are not checked.
    struct Case {
        const char* what;
        std::function<void(RawEph&)> edit;
        int bad;
    };
    constexpr std::uint64_t kX = 27000ull * 8192;     // 27000 km in 2^-13 km
    constexpr std::uint64_t kV = 36071014;            // floor(4.3 x 2^23)
    const Case cases[] = {
        {"nominal", [](RawEph&) {}, -1},
        {"tb 95", [](RawEph& e) { e.tb = 95; }, -1},
        {"tb 96", [](RawEph& e) { e.tb = 96; }, 0},
        {"tb 127", [](RawEph& e) { e.tb = 127; }, 0},
        {"x 27000 km", [](RawEph& e) { e.x = {false, kX}; }, -1},
        {"x -27000 km", [](RawEph& e) { e.x = {true, kX}; }, -1},
        {"x 27000 km + 2^-13", [](RawEph& e) { e.x = {false, kX + 1}; }, 2},
        {"x -27000 km - 2^-13", [](RawEph& e) { e.x = {true, kX + 1}; }, 2},
        {"vx at 4.3 km/s", [](RawEph& e) { e.vx = {true, kV}; }, -1},
        {"vx above 4.3 km/s", [](RawEph& e) { e.vx = {true, kV + 1}; }, 3},
        {"ax 6 x 2^-30", [](RawEph& e) { e.ax = {true, 6}; }, -1},
        {"ax 7 x 2^-30", [](RawEph& e) { e.ax = {false, 7}; }, 4},
        {"y out", [](RawEph& e) { e.y = {false, kX + 1}; }, 5},
        {"vy out", [](RawEph& e) { e.vy = {false, kV + 1}; }, 6},
        {"ay out", [](RawEph& e) { e.ay = {true, 7}; }, 7},
        {"z out", [](RawEph& e) { e.z = {true, kX + 1}; }, 8},
        {"vz out", [](RawEph& e) { e.vz = {false, (1u << 26) - 1}; }, 9},
        {"az out", [](RawEph& e) { e.az = {false, 15}; }, 10},
        {"gamma, tau, dTau at their largest (no checks)",
         [](RawEph& e) {
             e.gamma = {true, 1023};
             e.tau = {false, (1u << 21) - 1};
             e.dTau = {true, 15};
         },
         -1},
        {"tb and x out: tb first", [](RawEph& e) {
             e.tb = 96;
             e.x = {false, kX + 1};
         },
         0},
        {"z and ax out: ax first", [](RawEph& e) {
             e.z = {false, kX + 1};
             e.ax = {false, 8};
         },
         4},
    };
    for (const auto& c : cases) {
        RawEph e;
        c.edit(e);
        OprGloVt_t a;
        feedItems(a, ephFrame(e));
        ASSERT_TRUE(a.isCmplt()) << c.what;
        tblOprGlo_t t = sentinelEph();
        const auto before = ephFields(t);
        tblHdr_t h = header();
        EXPECT_EQ(a.getTbl(&t, &h), c.bad < 0) << c.what;
        EXPECT_EQ(t.actual, 1) << c.what;  // set before the checks
        EXPECT_EQ(h.badNavInfCt, 0x11) << c.what;  // nothing reported
        const auto got = ephFields(t), want = ephExpected(e);
        for (int i = 0; i < kEphFields; ++i) {
            const double expect = c.bad < 0 || i < c.bad ? want[i] : before[i];
            EXPECT_EQ(got[i], expect) << c.what << ", " << kEphName[i];
        }
    }
}

TEST(OprGloVt, NegativeZeroPasses) {
    RawEph e;
    e.x = e.vx = e.ax = e.ay = {true, 0};
    OprGloVt_t a;
    feedItems(a, ephFrame(e));
    tblOprGlo_t t = sentinelEph();
    ASSERT_TRUE(a.getTbl(&t, nullptr));
    for (double v : {t.x, t.vx, t.ax, t.ay}) {
        EXPECT_EQ(v, 0.0);
        EXPECT_TRUE(std::signbit(v));
    }
}

TEST(OprGloVt, RefusedSetIsKeptAndRefusedAgain) {
    RawEph e;
    e.tb = 96;
    OprGloVt_t a;
    feedItems(a, ephFrame(e));
    tblOprGlo_t t = sentinelEph();
    tblHdr_t h = header();
    EXPECT_FALSE(a.getTbl(&t, &h));
    EXPECT_TRUE(a.isCmplt());  // the strings stay
    t.actual = 0;  // what the slot's table refresh does with a refusal
    EXPECT_FALSE(a.getTbl(&t, &h));
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(h.badNavInfCt, 0x11);
    // Until a string 1 opens a new set.
    qeltest::feedVt(a, ephString(1, e), 700000100);
    EXPECT_FALSE(a.isCmplt());
    t = sentinelEph();
    EXPECT_TRUE(a.getTbl(&t, &h));
    EXPECT_EQ(t.actual, 0);
    EXPECT_EQ(t.tb, 0xDEADu);
}

TEST(OprGloVt, ReceptionOrderAndSpacing) {
    struct Case {
        const char* what;
        std::function<void(std::vector<EphItem>&)> edit;
        bool complete;
    };
    auto setTm = [](unsigned n, std::function<std::uint32_t(std::vector<EphItem>&)> tm) {
        return [n, tm](std::vector<EphItem>& v) { ephItem(v, n).tm = tm(v); };
    };
    auto drop = [](unsigned n) {
        return [n](std::vector<EphItem>& v) { std::erase_if(v, [n](const EphItem& it) { return it.n == n; }); };
    };
    const Case cases[] = {
        {"as broadcast", [](auto&) {}, true},
        {"all at one instant",
         [](auto& v) {
             for (auto& it : v) it.tm = 5;
         },
         true},
        {"string 3 after string 4", setTm(3, [](auto& v) { return ephItem(v, 4).tm + 1; }), false},
        {"string 10 before string 7", setTm(10, [](auto& v) { return ephItem(v, 7).tm - 1; }), false},
        {"string 2 before string 1", setTm(2, [](auto& v) { return ephItem(v, 1).tm - 1; }), false},
        {"each string 720 s after the one before",
         [](auto& v) {
             std::uint32_t t = 1000;
             for (unsigned n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
                 ephItem(v, n).tm = t;
                 t += 720;
             }
         },
         true},
        {"string 10 721 s after string 7", setTm(10, [](auto& v) { return ephItem(v, 7).tm + 721; }), false},
        {"string 2 721 s after string 1",
         [](auto& v) {
             for (auto& it : v)
                 if (it.n != 1) it.tm += 721;
         },
         false},
        {"strings 8 and 9 not received", [](auto& v) { std::erase_if(v, [](const EphItem& it) { return it.n == 8 || it.n == 9; }); },
         true},
        {"string 2 missing", drop(2), false},
        {"string 10 missing", drop(10), false},
        {"string 1 missing", drop(1), false},
    };
    for (const auto& c : cases) {
        auto items = ephFrame(RawEph());
        c.edit(items);
        OprGloVt_t a;
        feedItems(a, items);
        EXPECT_EQ(a.isCmplt(), c.complete) << c.what;
        tblOprGlo_t t = sentinelEph();
        EXPECT_TRUE(a.getTbl(&t, nullptr)) << c.what;
        EXPECT_EQ(t.actual, c.complete ? 1 : 0) << c.what;
    }
}

TEST(OprGloVt, String1OpensANewSetAndStrings8And9AreIgnored) {
    RawEph e;
    OprGloVt_t a;
    // An old set's strings before a string 1 are dropped by it.
    auto old = ephFrame(e, 699999990);
    std::erase_if(old, [](const EphItem& it) { return it.n == 1; });
    feedItems(a, old);
    EXPECT_FALSE(a.isCmplt());
    qeltest::feedVt(a, ephString(1, e), 700000000);
    EXPECT_FALSE(a.isCmplt());

    feedItems(a, ephFrame(e));
    ASSERT_TRUE(a.isCmplt());
    tblOprGlo_t t1 = sentinelEph();
    a.getTbl(&t1, nullptr);
    // Strings 8 and 9 with any content change nothing.
    VtString s8(8), s9(9);
    s8.setS(8, 29, true, 5555).setU(40, 7, 3);
    s9.setS(8, 27, false, 4444);
    qeltest::feedVt(a, s8, 700000011);
    qeltest::feedVt(a, s9, 700000012);
    EXPECT_TRUE(a.isCmplt());
    tblOprGlo_t t2 = sentinelEph();
    a.getTbl(&t2, nullptr);
    expectSameEph(t1, t2, "strings 8 and 9");

    // The next frame's string 1 empties the set; the table keeps its values.
    RawEph next;
    next.tens = 5;
    qeltest::feedVt(a, ephString(1, next), 700000010);
    EXPECT_FALSE(a.isCmplt());
    EXPECT_TRUE(a.getTbl(&t2, nullptr));
    expectSameEph(t1, t2, "after string 1");
    // It does so whatever its time tag: a set all received at one instant
    // is emptied by a string 1 of that same instant.
    {
        OprGloVt_t b;
        auto same = ephFrame(e);
        for (auto& it : same) it.tm = 5;
        feedItems(b, same);
        ASSERT_TRUE(b.isCmplt());
        qeltest::feedVt(b, ephString(1, e), 5);
        EXPECT_FALSE(b.isCmplt());
    }
    auto rest = ephFrame(next, 700000010);
    std::erase_if(rest, [](const EphItem& it) { return it.n == 1; });
    feedItems(a, rest);
    EXPECT_TRUE(a.isCmplt());
    a.getTbl(&t2, nullptr);
    EXPECT_EQ(t2.tk, 5u * 3600 + 7 * 60 + 50);
}

// ============================ time parameters =============================

// What one string carries in the time-parameter layout.
struct RawTm {
    Sm coarse;           // string 8: tau_c coarse, 2^-27 s
    unsigned na = 0;     // string 8: N_A
    unsigned fine = 0;   // string 9: tau_c fine, 2^-31 s
    unsigned n4 = 0;     // string 10
    Sm b1, b2;           // string 10: 2^-10 s, 2^-16 s/day
    unsigned kp = 0;     // string 10
};

VtString tmString(unsigned n, const RawTm& r) {
    VtString s(static_cast<int>(n));
    if (n == 8) s.setS(8, 28, r.coarse.neg, r.coarse.mag).setU(36, 11, r.na);
    if (n == 9) s.setS(8, 22, true, 99).setU(42, 4, r.fine);  // delta T of the almanac below the fine part
    if (n == 10)
        s.setU(8, 11, 1100).setU(19, 5, r.n4).setU(24, 2, r.kp).setS(26, 10, r.b2.neg, r.b2.mag).setS(36, 11, r.b1.neg,
                                                                                                        r.b1.mag);
    return s;
}

// A 30-s cycle: frames of phase 0, 1, 2 (tens base, base + 1, base + 2),
// each with string 1 at 0 s and strings 8, 9, 10 at 7, 8, 9 s.  cycle[p]
// is what phase p's strings carry.
struct TmCycle {
    unsigned base = 0;
    std::uint32_t t0 = 800000000;
    std::array<RawTm, 3> phase;

    TmCycle() {
        phase[0] = {{false, 111}, 1, 1, 3, {false, 1}, {false, 1}, 1};
        phase[1] = {{true, 222}, 2, 2, 9, {true, 2}, {true, 2}, 3};
        phase[2] = {{false, (1u << 26) + 12345}, 1234, 5, 17, {true, 300}, {false, 100}, 2};
    }
    struct Item {
        unsigned phase, n;
        VtString s;
        std::uint32_t tm;
    };
    std::vector<Item> items() const {
        std::vector<Item> v;
        for (unsigned p = 0; p < 3; ++p) {
            const std::uint32_t t = t0 + 10 * p;
            v.push_back({p, 1, qeltest::vtString1(6, 30, base + p), t});
            for (unsigned n : {8u, 9u, 10u}) v.push_back({p, n, tmString(n, phase[p]), t + n - 1});
        }
        return v;
    }
};

tblTmPrmGlo_t sentinelTm() {
    tblTmPrmGlo_t t{};
    t.length = sizeof t;
    t.na = t.n4 = 0xDEAD;
    t.tauC = t.tauGps = t.b1 = t.b2 = 777.0;
    t.kp = 0x5A;
    return t;
}

// The table from the six slots' contents: N_A and the coarse tau_c from
// slot 4, the fine part from slot 5, N4 from slot 2, B1, B2, KP from 6.
tblTmPrmGlo_t tmExpected(const RawTm& slot2, const RawTm& slot4, const RawTm& slot5, const RawTm& slot6) {
    tblTmPrmGlo_t t = sentinelTm();
    t.actual = 1;
    t.na = slot4.na;
    t.n4 = slot2.n4;
    const double coarse = val(slot4.coarse, 0x1p-27), fine = slot5.fine * 0x1p-31;
    t.tauC = slot4.coarse.neg ? coarse - fine : coarse + fine;
    t.tauGps = 0.0;
    t.b1 = val(slot6.b1, 0x1p-10);
    t.b2 = val(slot6.b2, 0x1p-16);
    t.kp = static_cast<unsigned char>(slot6.kp);
    return t;
}

void expectTm(const tblTmPrmGlo_t& got, const tblTmPrmGlo_t& want, const std::string& what) {
    EXPECT_EQ(got.actual, want.actual) << what;
    EXPECT_EQ(got.na, want.na) << what;
    EXPECT_EQ(got.n4, want.n4) << what;
    EXPECT_EQ(got.tauC, want.tauC) << what;
    EXPECT_EQ(got.tauGps, want.tauGps) << what;
    EXPECT_EQ(got.b1, want.b1) << what;
    EXPECT_EQ(got.b2, want.b2) << what;
    EXPECT_EQ(got.kp, want.kp) << what;
}

TEST(TmPrmGloVt, ThirtySecondCycleDecodes) {
    for (unsigned base : {0u, 3u}) {
        TmCycle c;
        c.base = base;
        TmPrmGloVt_t a;
        feedItems(a, c.items());
        ASSERT_TRUE(a.isCmplt()) << base;
        EXPECT_EQ(a.numPageNow(), 2u);
        tblTmPrmGlo_t t = sentinelTm();
        tblHdr_t h = header();
        EXPECT_TRUE(a.getTbl(&t, &h));
        EXPECT_EQ(h.badNavInfCt, 0x11);
        // N4 from the phase-1 string 10 (the later of phases 0 and 1).
        expectTm(t, tmExpected(c.phase[1], c.phase[2], c.phase[2], c.phase[2]), "tens base " + std::to_string(base));
        EXPECT_EQ(t.na, 1234u);
        EXPECT_EQ(t.n4, 9u);
        EXPECT_EQ(t.tauC, 0.5 + 12345 * 0x1p-27 + 5 * 0x1p-31);
        EXPECT_EQ(t.tauGps, 0.0);  // not broadcast
        EXPECT_EQ(t.b1, -300 * 0x1p-10);
        EXPECT_EQ(t.b2, 100 * 0x1p-16);
        EXPECT_EQ(t.kp, 2);
    }
}

TEST(TmPrmGloVt, TauCFromCoarseAndFine) {
    struct Case {
        Sm coarse;
        unsigned fine;
        double tauC;
    };
    const Case cases[] = {
        {{true, 1u << 26}, 3, -(0.5 + 3 * 0x1p-31)},
        {{false, 1u << 26}, 3, 0.5 + 3 * 0x1p-31},
        // A negative-zero coarse part carries the sign of a value below
        // 2^-27 s (real tau_c values are a few ns): it stays negative.
        {{true, 0}, 3, -(3 * 0x1p-31)},
        {{false, 0}, 0, 0.0},
        {{true, 1}, 15, -(0x1p-27 + 15 * 0x1p-31)},
        {{false, (1u << 27) - 1}, 15, ((1u << 27) - 1) * 0x1p-27 + 15 * 0x1p-31},
    };
    for (const auto& c : cases) {
        TmCycle cyc;
        cyc.phase[2].coarse = c.coarse;
        cyc.phase[2].fine = c.fine;
        TmPrmGloVt_t a;
        feedItems(a, cyc.items());
        tblTmPrmGlo_t t = sentinelTm();
        a.getTbl(&t, nullptr);
        EXPECT_EQ(t.tauC, c.tauC) << c.coarse.neg << " " << c.coarse.mag << " " << c.fine;
    }
}

TEST(TmPrmGloVt, PhaseOfString1) {
    // numPageNow = tens mod 3; tens 0 and 3 start a cycle.
    struct Case {
        unsigned tens, phase;
        bool clears;
    };
    const Case cases[] = {{0, 0, true},  {1, 1, false}, {2, 2, false}, {3, 0, true},
                          {4, 1, false}, {5, 2, false}, {6, 0, false}, {7, 1, false}};
    for (const auto& c : cases) {
        TmCycle cyc;
        TmPrmGloVt_t a;
        feedItems(a, cyc.items());
        ASSERT_TRUE(a.isCmplt());
        qeltest::feedVt(a, qeltest::vtString1(6, 31, c.tens), cyc.t0 + 30);
        EXPECT_EQ(a.numPageNow(), c.phase) << c.tens;
        EXPECT_EQ(a.isCmplt(), !c.clears) << c.tens;
    }
}

TEST(TmPrmGloVt, StringsFiledByPhase) {
    // After a whole cycle, one string 1 and one string with other contents:
    // slot = the slot it must land in (1-6), 0 when it is not filed.
    struct Case {
        unsigned tens, n, slot;
    };
    const Case cases[] = {
        {1, 8, 3}, {1, 9, 0}, {1, 10, 2}, {2, 8, 4}, {2, 9, 5}, {2, 10, 6}, {4, 10, 2},
        {5, 9, 5}, {7, 10, 2}, {2, 2, 0}, {2, 5, 0}, {1, 7, 0},
    };
    const RawTm other{{true, 4242}, 777, 11, 21, {false, 55}, {true, 66}, 1};
    for (const auto& c : cases) {
        TmCycle cyc;
        TmPrmGloVt_t a;
        feedItems(a, cyc.items());
        qeltest::feedVt(a, qeltest::vtString1(6, 31, c.tens), cyc.t0 + 30);
        qeltest::feedVt(a, tmString(c.n, other), cyc.t0 + 31);
        RawTm s2 = cyc.phase[1], s4 = cyc.phase[2], s5 = cyc.phase[2], s6 = cyc.phase[2];
        if (c.slot == 2) s2 = other;
        if (c.slot == 4) s4 = other;
        if (c.slot == 5) s5 = other;
        if (c.slot == 6) s6 = other;
        tblTmPrmGlo_t t = sentinelTm();
        EXPECT_TRUE(a.getTbl(&t, nullptr));
        expectTm(t, tmExpected(s2, s4, s5, s6), "tens " + std::to_string(c.tens) + " string " + std::to_string(c.n));
    }
}

TEST(TmPrmGloVt, Completeness) {
    // Slots: 1 string 8 of phase 0, 2 string 10 of phase 1, 3 string 8 of
    // phase 1, 4-6 strings 8-10 of phase 2.  Each at most 720 s after slot 1
    // (an unsigned difference, so none before it).
    using Items = std::vector<TmCycle::Item>;
    struct Case {
        const char* what;
        std::function<void(Items&)> edit;
        bool complete;
    };
    auto at = [](Items& v, unsigned p, unsigned n) -> TmCycle::Item& {
        for (auto& it : v)
            if (it.phase == p && it.n == n) return it;
        throw std::out_of_range("no such string");
    };
    const Case cases[] = {
        {"as broadcast", [](Items&) {}, true},
        {"slot 6 720 s after slot 1", [at](Items& v) { at(v, 2, 10).tm = at(v, 0, 8).tm + 720; }, true},
        {"slot 6 721 s after slot 1", [at](Items& v) { at(v, 2, 10).tm = at(v, 0, 8).tm + 721; }, false},
        {"slot 5 before slot 1", [at](Items& v) { at(v, 2, 9).tm = at(v, 0, 8).tm - 1; }, false},
        {"slot 2 before slot 1", [at](Items& v) { at(v, 1, 10).tm = at(v, 0, 8).tm - 1; }, false},
        {"slot 3 with slot 1", [at](Items& v) { at(v, 1, 8).tm = at(v, 0, 8).tm; }, true},
        {"slot 6 before slot 5 (not checked)", [at](Items& v) { at(v, 2, 10).tm = at(v, 2, 9).tm - 1; }, true},
        {"string 9 of phase 2 missing",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase == 2 && it.n == 9; }); }, false},
        {"string 8 of phase 1 missing",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase == 1 && it.n == 8; }); }, false},
        {"strings 10 of phases 0 and 1 missing",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase < 2 && it.n == 10; }); }, false},
        {"string 10 of phase 1 missing (phase 0's serves)",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase == 1 && it.n == 10; }); }, true},
        {"string 1 of phase 2 missing",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase == 2 && it.n == 1; }); }, false},
        {"string 1 of phase 0 missing (nothing filed before phase 1)",
         [](Items& v) { std::erase_if(v, [](const auto& it) { return it.phase == 0 && it.n == 1; }); }, false},
    };
    for (const auto& c : cases) {
        Items items = TmCycle().items();
        c.edit(items);
        TmPrmGloVt_t a;
        feedItems(a, items);
        EXPECT_EQ(a.isCmplt(), c.complete) << c.what;
        tblTmPrmGlo_t t = sentinelTm();
        EXPECT_TRUE(a.getTbl(&t, nullptr)) << c.what;
        EXPECT_EQ(t.actual, c.complete ? 1 : 0) << c.what;
    }
}

TEST(TmPrmGloVt, StringsBeforeAnyString1AreIgnored) {
    TmPrmGloVt_t a;
    EXPECT_EQ(a.numPageNow(), TmPrmGloVt_t::kNoPage);
    const RawTm r{{false, 1}, 1, 1, 1, {false, 1}, {false, 1}, 1};
    for (unsigned n : {8u, 9u, 10u}) qeltest::feedVt(a, tmString(n, r), 10);
    // Phases 1 and 2 follow; slot 1 (string 8 of phase 0) was never filed.
    auto items = TmCycle().items();
    std::erase_if(items, [](const auto& it) { return it.phase == 0; });
    feedItems(a, items);
    EXPECT_FALSE(a.isCmplt());
}

}  // namespace
