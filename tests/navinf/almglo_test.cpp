// The GLONASS almanac assemblers of both messages: where each string is
// filed, when a set is complete, the decoding with its range checks and
// the empty and operability flags.  Standard-accuracy strings come from
// the composer's ICD encoder (and one real frame of strings 6-15),
// high-accuracy strings from the test encoder of vtstring.hpp.  Expected
// values are closed-form: raw field times its ICD scale.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "navinf/almglo.hpp"
#include "navinf/block.hpp"
#include "navinf/vtstring.hpp"
#include "qelsim/glostring.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using qel::AlmGloCt_t;
using qel::AlmGloVt_t;
using qelsim::GlonassString;
using qeltest::VtString;
using Str11 = std::array<std::uint8_t, 11>;

// ---- broadcast almanac of one satellite, as raw fields ---------------------

struct Sm {  // sign-magnitude raw value
    bool neg = false;
    std::uint64_t mag = 0;
};
double val(Sm v, double scale) {
    const double x = static_cast<double>(v.mag) * scale;
    return v.neg ? -x : x;
}

struct RawAlm {
    unsigned cn = 1, nA = 1, hna = 1;
    Sm tau, lambda, dI, omega, dT, dTdot;
    std::uint64_t e = 0, lambdaT = 0;
    // High accuracy only: the 24-bit operability mask of A0 (bit b is
    // string bit 8 + b), and NA, N4 where record 1 carries them.
    std::uint32_t mask = 0;
    unsigned na = 0, n4 = 0;
};

// A plausible almanac for record j (1-24), different in every field from
// the other records' so that a string filed in the wrong place shows.
RawAlm nominal(unsigned j) {
    RawAlm a;
    a.cn = j % 7 == 0 ? 0 : 1;
    a.nA = j;
    a.hna = j < 24 ? j : 31;  // 24 would mark the record empty
    a.tau = {j % 2 == 0, 10u * j};
    a.lambda = {j % 3 == 0, 40000u * j};
    a.dI = {j % 2 == 1, 300u * j};
    a.e = 50u + 10u * j;
    a.omega = {j % 4 == 0, 1000u * j};
    a.lambdaT = 32u * (1500u * j + 7u);
    a.dT = {true, 2655u * 512u + j};  // about -2655.8 s: a GLONASS orbit
    a.dTdot = {j % 5 == 0, j % 64u};
    return a;
}

// Every orbital parameter zero (an unused almanac position).
RawAlm zeroAlm(unsigned hna) {
    RawAlm a;
    a.hna = hna;
    a.nA = 0;
    return a;
}

// The decoded record, by hand (ICD Table 4.9 scales).
tblAlmGloRec_t decoded(const RawAlm& a) {
    tblAlmGloRec_t r{};
    r.onSystem = static_cast<unsigned char>(a.cn);
    r.num = static_cast<unsigned char>(a.nA);
    r.lit = static_cast<unsigned char>(a.hna);
    r.onEmpty = a.hna == 24 ? 1 : 0;
    r.tau = val(a.tau, 0x1p-18);
    r.lambda = val(a.lambda, 0x1p-20);
    r.dI = val(a.dI, 0x1p-20);
    r.e = static_cast<double>(a.e) * 0x1p-20;
    r.omega = val(a.omega, 0x1p-15);
    r.lambdaT = static_cast<double>(a.lambdaT) * 0x1p-5;
    r.dT = val(a.dT, 0x1p-9);
    r.dTdot = val(a.dTdot, 0x1p-14);
    return r;
}

// The eight checked parameters in their decoding order.
constexpr double tblAlmGloRec_t::*kParam[8] = {&tblAlmGloRec_t::tau,   &tblAlmGloRec_t::lambda,
                                               &tblAlmGloRec_t::dI,    &tblAlmGloRec_t::e,
                                               &tblAlmGloRec_t::omega, &tblAlmGloRec_t::lambdaT,
                                               &tblAlmGloRec_t::dT,    &tblAlmGloRec_t::dTdot};
const char* const kParamName[8] = {"tau", "lambda", "dI", "e", "omega", "lambdaT", "dT", "dTdot"};

void expectRecord(const tblAlmGloRec_t& got, const tblAlmGloRec_t& want, const std::string& where) {
    EXPECT_EQ(got.onErrData, want.onErrData) << where;
    EXPECT_EQ(got.onEmpty, want.onEmpty) << where;
    EXPECT_EQ(got.onSystem, want.onSystem) << where;
    EXPECT_EQ(got.num, want.num) << where;
    EXPECT_EQ(got.lit, want.lit) << where;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got.*kParam[i], want.*kParam[i]) << where << " " << kParamName[i];
}

// A table whose records hold values no decoding produces, to see what a
// decoding leaves alone.
tblAlmGlo_t sentinelTable() {
    tblAlmGlo_t t{};
    t.length = sizeof t;
    for (auto& r : t.alm) {
        r.length = sizeof r;
        r.onErrData = r.onEmpty = r.onSystem = r.num = r.lit = 99;
        for (auto p : kParam) r.*p = 777.0;
    }
    return t;
}

void expectTable(const tblAlmGlo_t& got, const tblAlmGlo_t& want, const std::string& what) {
    EXPECT_EQ(got.actual, want.actual) << what;
    EXPECT_EQ(got.na, want.na) << what;
    EXPECT_EQ(got.n4, want.n4) << what;
    EXPECT_EQ(got.tmResived, want.tmResived) << what;
    for (unsigned s = 0; s < 24; ++s) expectRecord(got.alm[s], want.alm[s], what + ", record " + std::to_string(s + 1));
}

// ==================== standard accuracy: composed strings ====================

GlonassString ctString(unsigned m) {
    GlonassString s;
    s.setStringNumber(static_cast<int>(m));
    return s;
}

// String 1 opening the frame that starts at tk seconds of the day.
GlonassString ctString1(std::uint32_t tk) {
    GlonassString s = ctString(1);
    s.setUnsigned(72, 5, tk / 3600);
    s.setUnsigned(66, 6, tk % 3600 / 60);
    s.setUnsigned(65, 1, tk % 60 / 30);
    return s;
}

GlonassString ctString5(unsigned na, unsigned n4) {
    GlonassString s = ctString(5);
    s.setUnsigned(70, 11, na);
    s.setUnsigned(32, 5, n4);
    s.setSignMagnitude(38, 32, true, 12345);  // tau_c, not read here
    return s;
}

// The two almanac strings of a record (GLONASS ICD Table 4.9).
GlonassString ctFirst(unsigned m, const RawAlm& a) {
    GlonassString s = ctString(m);
    s.setUnsigned(80, 1, a.cn);
    s.setUnsigned(78, 2, 1);  // M: GLONASS-M, not decoded
    s.setUnsigned(73, 5, a.nA);
    s.setSignMagnitude(63, 10, a.tau.neg, a.tau.mag);
    s.setSignMagnitude(42, 21, a.lambda.neg, a.lambda.mag);
    s.setSignMagnitude(24, 18, a.dI.neg, a.dI.mag);
    s.setUnsigned(9, 15, a.e);
    return s;
}
GlonassString ctSecond(unsigned m, const RawAlm& a) {
    GlonassString s = ctString(m);
    s.setSignMagnitude(65, 16, a.omega.neg, a.omega.mag);
    s.setUnsigned(44, 21, a.lambdaT);
    s.setSignMagnitude(22, 22, a.dT.neg, a.dT.mag);
    s.setSignMagnitude(15, 7, a.dTdot.neg, a.dTdot.mag);
    s.setUnsigned(10, 5, a.hna);
    return s;
}

struct CtItem {
    int frame;
    unsigned m;
    Str11 bytes;  // frame layout, check bits included
    std::uint32_t tm;
};

// One superframe as broadcast: in each frame string 1, string 5 and the
// almanac strings, string m of frame f sent at 30(f - 1) + 2(m - 1) s.
// Frame 5 also sends strings 14 and 15, here filled like almanac strings
// of a 25th record so that filing them anywhere would show.
struct CtSuperframe {
    std::uint32_t tk0 = 3 * 3600;  // 03:00:00, a superframe start (tk mod 150 = 0)
    std::uint32_t tm0 = 500000000;
    std::array<RawAlm, 24> alm;
    unsigned na = 1200, n4 = 7;
    std::map<std::pair<int, unsigned>, Str11> replace;  // (frame, m) -> bytes sent instead

    CtSuperframe() {
        for (unsigned j = 1; j <= 24; ++j) alm[j - 1] = nominal(j);
    }

    std::vector<CtItem> items() const {
        std::vector<CtItem> out;
        RawAlm extra = nominal(23);
        extra.nA = 25;
        extra.lambdaT = 32 * 40000;
        for (int f = 1; f <= 5; ++f) {
            const std::uint32_t t = tm0 + 30u * static_cast<std::uint32_t>(f - 1);
            auto add = [&](unsigned m, const GlonassString& s) {
                const auto r = replace.find({f, m});
                out.push_back({f, m, r != replace.end() ? r->second : qelsim::glonassEncodeString(s), t + 2 * (m - 1)});
            };
            add(1, ctString1(tk0 + 30u * static_cast<std::uint32_t>(f - 1)));
            add(5, ctString5(na, n4));
            const unsigned records = f < 5 ? 5 : 4;
            for (unsigned k = 0; k < records; ++k) {
                const RawAlm& a = alm[5 * static_cast<unsigned>(f - 1) + k];
                add(6 + 2 * k, ctFirst(6 + 2 * k, a));
                add(7 + 2 * k, ctSecond(7 + 2 * k, a));
            }
            if (f == 5) {
                add(14, ctFirst(14, extra));
                add(15, ctSecond(15, extra));
            }
        }
        return out;
    }
};

CtItem& itemOf(std::vector<CtItem>& items, int frame, unsigned m) {
    for (auto& it : items)
        if (it.frame == frame && it.m == m) return it;
    throw std::out_of_range("no such string in the superframe");
}

void feedCt(AlmGloCt_t& a, const Str11& bytes, std::uint32_t tm) {
    qeltest::ComposedBlock cb(qeltest::gloBlock(3, bytes));
    a.upx0c(cb.block(), tm);
}
void feedCt(AlmGloCt_t& a, const std::vector<CtItem>& items) {
    for (const auto& it : items) feedCt(a, it.bytes, it.tm);
}

tblHdr_t header() {
    tblHdr_t h{};
    h.length = sizeof h;
    h.badNavInfCt = 0x5A;
    return h;
}

TEST(AlmGloCt, WholeSuperframeDecodesEveryRecordFromItsOwnStrings) {
    const CtSuperframe sf;
    const auto items = sf.items();
    AlmGloCt_t a;
    feedCt(a, items);
    ASSERT_TRUE(a.isCmplt());
    tblAlmGlo_t t = sentinelTable();
    tblHdr_t h = header();
    EXPECT_TRUE(a.getTbl(&t, &h));
    EXPECT_EQ(h.badNavInfCt, 0x5A);  // not touched
    EXPECT_EQ(t.actual, 1);
    EXPECT_EQ(t.na, 1200u);
    EXPECT_EQ(t.n4, 7u);
    std::vector<CtItem> copy = items;
    EXPECT_EQ(t.tmResived, itemOf(copy, 5, 13).tm);  // slot 48: string 13 of frame 5
    for (unsigned j = 1; j <= 24; ++j) {
        expectRecord(t.alm[j - 1], decoded(sf.alm[j - 1]), "record " + std::to_string(j));
        EXPECT_EQ(t.alm[j - 1].length, sizeof(tblAlmGloRec_t));  // record lengths are the slot's
    }
    // Frame 5's strings 14 and 15 came last and changed nothing.
    EXPECT_EQ(t.alm[23].num, 24);
}

TEST(AlmGloCt, StringOfFrameGoesToItsSlot) {
    struct Case {
        int frame;
        unsigned m, slot;  // slot 0: not filed
    };
    const Case cases[] = {
        {1, 6, 1},  {1, 7, 2},   {1, 15, 10}, {2, 6, 11},  {3, 7, 22}, {3, 14, 29}, {4, 15, 40},
        {5, 6, 41}, {5, 13, 48}, {5, 14, 0},  {5, 15, 0},  {1, 2, 0},  {2, 3, 0},   {4, 4, 0},
    };
    const CtSuperframe sf;
    for (const auto& c : cases) {
        AlmGloCt_t a;
        feedCt(a, qelsim::glonassEncodeString(ctString1(sf.tk0 + 30u * static_cast<std::uint32_t>(c.frame - 1))), 10);
        ASSERT_EQ(a.numPageNow(), static_cast<std::uint32_t>(c.frame));
        feedCt(a, qelsim::glonassEncodeString(ctFirst(c.m, nominal(1))), 12345);
        for (unsigned k = 1; k <= 48; ++k) {
            const qel::NavInfStr_t* s = a.almSlot(k);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->isCmplt(), k == c.slot) << "frame " << c.frame << " string " << c.m << " slot " << k;
            if (k == c.slot) {
                EXPECT_EQ(s->getNum(), c.m);
                EXPECT_EQ(s->getTmResived(), 12345u);
            }
        }
        EXPECT_FALSE(a.str5().isCmplt());
    }
    AlmGloCt_t a;
    EXPECT_EQ(a.almSlot(0), nullptr);
    EXPECT_EQ(a.almSlot(49), nullptr);
}

TEST(AlmGloCt, FrameNumberFromTk) {
    // (tk mod 150) div 30 + 1, superframes counted from the start of the day.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {30, 2}, {60, 3}, {90, 4}, {120, 5}, {150, 1}, {10800, 1}, {10830, 2}, {86370, 5},
    };
    for (auto [tk, f] : cases) {
        EXPECT_EQ(AlmGloCt_t::frameOfTk(tk), f) << tk;
        AlmGloCt_t a;
        feedCt(a, qelsim::glonassEncodeString(ctString1(tk)), 1);
        EXPECT_EQ(a.numPageNow(), f) << tk;
    }
    // The largest values the fields hold: 31 h 63 min 30 s.
    GlonassString s = ctString(1);
    s.setUnsigned(72, 5, 31);
    s.setUnsigned(66, 6, 63);
    s.setUnsigned(65, 1, 1);
    AlmGloCt_t a;
    feedCt(a, qelsim::glonassEncodeString(s), 1);
    EXPECT_EQ(a.numPageNow(), AlmGloCt_t::frameOfTk(31 * 3600 + 63 * 60 + 30));
}

TEST(AlmGloCt, StringsBeforeTheFirstString1AreNotFiled) {
    AlmGloCt_t a;
    EXPECT_EQ(a.numPageNow(), AlmGloCt_t::kNoPage);
    feedCt(a, qelsim::glonassEncodeString(ctFirst(6, nominal(1))), 5);
    feedCt(a, qelsim::glonassEncodeString(ctString5(3, 4)), 6);
    for (unsigned k = 1; k <= 48; ++k) EXPECT_FALSE(a.almSlot(k)->isCmplt());
    EXPECT_TRUE(a.str5().isCmplt());  // string 5 is taken in any frame
}

TEST(AlmGloCt, Completeness) {
    struct Case {
        const char* what;
        std::function<void(std::vector<CtItem>&)> edit;
        bool complete;
    };
    auto drop = [](int f, unsigned m) {
        return [f, m](std::vector<CtItem>& v) {
            std::erase_if(v, [&](const CtItem& it) { return it.frame == f && (m == 0 || it.m == m); });
        };
    };
    const Case cases[] = {
        {"as broadcast", [](std::vector<CtItem>&) {}, true},
        {"slot 48 150 s after slot 1",
         [](std::vector<CtItem>& v) { itemOf(v, 5, 13).tm = itemOf(v, 1, 6).tm + 150; }, true},
        {"slot 48 151 s after slot 1",
         [](std::vector<CtItem>& v) { itemOf(v, 5, 13).tm = itemOf(v, 1, 6).tm + 151; }, false},
        {"slot 22 before slot 21", [](std::vector<CtItem>& v) { itemOf(v, 3, 7).tm = itemOf(v, 3, 6).tm - 1; }, false},
        {"slots 21 and 22 at the same time",
         [](std::vector<CtItem>& v) { itemOf(v, 3, 7).tm = itemOf(v, 3, 6).tm; }, true},
        {"slot 1 received last", [](std::vector<CtItem>& v) { itemOf(v, 1, 6).tm += 200; }, false},
        {"no string 5", [](std::vector<CtItem>& v) { std::erase_if(v, [](const CtItem& it) { return it.m == 5; }); },
         false},
        {"string 5 only in frame 4",
         [](std::vector<CtItem>& v) {
             std::erase_if(v, [](const CtItem& it) { return it.m == 5 && it.frame != 4; });
         },
         true},
        {"string 11 of frame 2 missing", drop(2, 11), false},
        {"string 13 of frame 5 missing", drop(5, 13), false},
        {"string 1 of frame 3 missing (its strings go to frame 2's slots)", drop(3, 1), false},
        {"frame 1 missing", drop(1, 0), false},
    };
    for (const auto& c : cases) {
        auto items = CtSuperframe().items();
        c.edit(items);
        AlmGloCt_t a;
        feedCt(a, items);
        EXPECT_EQ(a.isCmplt(), c.complete) << c.what;
        tblAlmGlo_t t = sentinelTable();
        tblHdr_t h = header();
        EXPECT_TRUE(a.getTbl(&t, &h)) << c.what;
        EXPECT_EQ(t.actual, c.complete ? 1 : 0) << c.what;
        if (!c.complete) {
            EXPECT_EQ(t.alm[0].lambda, 777.0) << c.what;  // untouched
        }
    }
}

TEST(AlmGloCt, Frame1StartsANewSuperframe) {
    CtSuperframe sf;
    AlmGloCt_t a;
    // Joining in frame 3: nothing until a whole superframe from frame 1.
    auto first = sf.items();
    std::erase_if(first, [](const CtItem& it) { return it.frame < 3; });
    feedCt(a, first);
    EXPECT_FALSE(a.isCmplt());
    sf.tm0 += 150;
    sf.tk0 += 150;
    feedCt(a, sf.items());
    ASSERT_TRUE(a.isCmplt());
    tblAlmGlo_t t = sentinelTable();
    a.getTbl(&t, nullptr);
    const tblAlmGlo_t before = t;

    // String 1 of the next frame 1 empties the set; the table keeps the
    // almanac decoded last.
    feedCt(a, qelsim::glonassEncodeString(ctString1(sf.tk0 + 150)), sf.tm0 + 150);
    EXPECT_EQ(a.numPageNow(), 1u);
    EXPECT_FALSE(a.isCmplt());
    EXPECT_FALSE(a.str5().isCmplt());
    EXPECT_TRUE(a.getTbl(&t, nullptr));
    expectTable(t, before, "after string 1 of frame 1");

    // A string 1 of frame 2..5 does not.
    AlmGloCt_t b;
    feedCt(b, sf.items());
    feedCt(b, qelsim::glonassEncodeString(ctString1(sf.tk0 + 30)), sf.tm0 + 151);
    EXPECT_EQ(b.numPageNow(), 2u);
    EXPECT_TRUE(b.isCmplt());
}

// ============ both assemblers: checks, flags, signs (shared table) ============

// A high-accuracy cycle as broadcast: frame F (0-71) starts at 10 F s and
// sends string 1, then strings 8, 9 and 10 at 7, 8 and 9 s.  Record s
// (0-23) is sent in frames 3s, 3s+1, 3s+2 (phases 0, 1, 2).  `src` says
// what each of the seven strings of a record carries, so that a test can
// put other contents in one of them.
struct VtCycle {
    unsigned hours = 4, startMinute = 12;  // frame 0 at 04:12:00
    std::uint32_t tm0 = 600000000;
    std::array<std::array<RawAlm, 24>, 7> src;
    std::uint32_t timeA6Last = 0;  // reception time of A6[23]

    VtCycle() {
        for (unsigned s = 0; s < 24; ++s) {
            RawAlm a = nominal(s + 1);
            for (unsigned k = 0; k < 24; ++k)
                if (nominal(k + 1).cn != 0) a.mask |= 1u << (23 - k);  // satellite k + 1 at string bit 31 - k
            a.na = 1300;
            a.n4 = 8;
            for (auto& arr : src) arr[s] = a;
        }
    }
    void setRecord(unsigned s, const RawAlm& a) {
        for (auto& arr : src) arr[s] = a;
    }

    // String A<arr> of a record.
    static VtString string(unsigned arr, const RawAlm& a) {
        static constexpr int kNumber[7] = {8, 9, 10, 8, 9, 8, 9};
        VtString v(kNumber[arr]);
        switch (arr) {
            case 0:
                v.setU(8, 24, a.mask).setS(32, 10, a.tau.neg, a.tau.mag).setU(42, 5, a.nA);
                break;
            case 1:
                v.setS(8, 21, a.lambda.neg, a.lambda.mag).setS(29, 16, a.omega.neg, a.omega.mag);
                break;
            case 2:
                v.setU(8, 11, 1000).setU(19, 5, a.n4);  // N_T, N4
                break;
            case 3:
                v.setU(32, 15, a.e);
                break;
            case 4:
                v.setU(8, 21, a.lambdaT).setS(29, 18, a.dI.neg, a.dI.mag);
                break;
            case 5:
                v.setU(36, 11, a.na);
                break;
            default:
                v.setS(8, 22, a.dT.neg, a.dT.mag).setS(30, 7, a.dTdot.neg, a.dTdot.mag).setU(37, 5, a.hna);
                break;
        }
        return v;
    }

    struct Item {
        unsigned frame, n;
        VtString s;
        std::uint32_t tm;
    };
    std::vector<Item> items() {
        std::vector<Item> out;
        for (unsigned f = 0; f < 72; ++f) {
            const std::uint32_t t = tm0 + 10 * f;
            const unsigned s = f / 3, phase = f % 3;
            static constexpr unsigned kArr8[3] = {0, 3, 5}, kArr9[3] = {1, 4, 6};
            out.push_back({f, 1, qeltest::vtString1(hours, startMinute + f / 6, f % 6), t});
            out.push_back({f, 8, string(kArr8[phase], src[kArr8[phase]][s]), t + 7});
            out.push_back({f, 9, string(kArr9[phase], src[kArr9[phase]][s]), t + 8});
            out.push_back({f, 10, string(2, src[2][s]), t + 9});
            if (f == 71) timeA6Last = t + 8;
        }
        return out;
    }

    // The table the cycle decodes to, flags aside (set by the caller).
    tblAlmGlo_t expected() const {
        tblAlmGlo_t t = sentinelTable();
        t.actual = 1;
        t.na = src[5][0].na;
        t.n4 = src[2][0].n4;
        t.tmResived = timeA6Last;
        for (unsigned s = 0; s < 24; ++s) {
            tblAlmGloRec_t& r = t.alm[s];
            r.onErrData = 0;
            r.onSystem = static_cast<unsigned char>((src[0][s].mask >> (23 - s)) & 1u);
            r.num = static_cast<unsigned char>(src[0][s].nA);
            r.tau = val(src[0][s].tau, 0x1p-18);
            r.lambda = val(src[1][s].lambda, 0x1p-20);
            r.omega = val(src[1][s].omega, 0x1p-15);
            r.e = static_cast<double>(src[3][s].e) * 0x1p-20;
            r.lambdaT = static_cast<double>(src[4][s].lambdaT) * 0x1p-5;
            r.dI = val(src[4][s].dI, 0x1p-20);
            r.dT = val(src[6][s].dT, 0x1p-9);
            r.dTdot = val(src[6][s].dTdot, 0x1p-14);
            r.lit = static_cast<unsigned char>(src[6][s].hna);
            r.onEmpty = r.lit == 24 ? 1 : 0;
        }
        return t;
    }
};

template <class Items>
void feedVtItems(AlmGloVt_t& a, const Items& items) {
    for (const auto& it : items) qeltest::feedVt(a, it.s, it.tm);
}


// Decodes record 7 carrying `a` with each assembler.
struct BothDecoded {
    tblAlmGloRec_t ct, vt;
};
constexpr unsigned kRec = 7;
BothDecoded decodeBoth(const RawAlm& a) {
    BothDecoded out{};
    {
        CtSuperframe sf;
        sf.alm[kRec - 1] = a;
        AlmGloCt_t asm_;
        feedCt(asm_, sf.items());
        EXPECT_TRUE(asm_.isCmplt());
        tblAlmGlo_t t = sentinelTable();
        EXPECT_TRUE(asm_.getTbl(&t, nullptr));
        out.ct = t.alm[kRec - 1];
        EXPECT_EQ(t.alm[kRec - 2].onErrData, 0);  // the neighbours are unaffected
        EXPECT_EQ(t.alm[kRec].onErrData, 0);
    }
    {
        VtCycle c;
        RawAlm v = a;
        v.mask = c.src[0][kRec - 1].mask;
        v.na = c.src[0][kRec - 1].na;
        v.n4 = c.src[0][kRec - 1].n4;
        c.setRecord(kRec - 1, v);
        AlmGloVt_t asm_;
        feedVtItems(asm_, c.items());
        EXPECT_TRUE(asm_.isCmplt());
        tblAlmGlo_t t = sentinelTable();
        EXPECT_TRUE(asm_.getTbl(&t, nullptr));
        EXPECT_EQ(t.actual, 1);
        out.vt = t.alm[kRec - 1];
        EXPECT_EQ(t.alm[kRec - 2].onErrData, 0);
        EXPECT_EQ(t.alm[kRec].onErrData, 0);
    }
    return out;
}

TEST(AlmGlo, RangeBoundaries) {
    // bad: index in the decoding order of the first parameter out of range,
    // -1 when all are in range.  Bounds are inclusive: |tau| <= 0.0019 s,
    // |dI| <= 0.067, e <= 0.03, lambdaT <= 44100 s, |dT| <= 3600 s; lambda,
    // omega and dTdot cannot leave theirs.
    struct Case {
        const char* what;
        std::function<void(RawAlm&)> edit;
        int bad;
    };
    const Case cases[] = {
        {"nominal", [](RawAlm&) {}, -1},
        {"tau 498 x 2^-18 s", [](RawAlm& a) { a.tau = {false, 498}; }, -1},
        {"tau -498 x 2^-18 s", [](RawAlm& a) { a.tau = {true, 498}; }, -1},
        {"tau 499 x 2^-18 s", [](RawAlm& a) { a.tau = {false, 499}; }, 0},
        {"tau -499 x 2^-18 s", [](RawAlm& a) { a.tau = {true, 499}; }, 0},
        {"tau largest magnitude", [](RawAlm& a) { a.tau = {true, 511}; }, 0},
        {"lambda largest magnitude", [](RawAlm& a) { a.lambda = {true, (1u << 20) - 1}; }, -1},
        {"dI 70254 x 2^-20", [](RawAlm& a) { a.dI = {true, 70254}; }, -1},
        {"dI 70255 x 2^-20", [](RawAlm& a) { a.dI = {false, 70255}; }, 2},
        {"dI -70255 x 2^-20", [](RawAlm& a) { a.dI = {true, 70255}; }, 2},
        {"e 31457 x 2^-20", [](RawAlm& a) { a.e = 31457; }, -1},
        {"e 31458 x 2^-20", [](RawAlm& a) { a.e = 31458; }, 3},
        {"omega largest magnitude", [](RawAlm& a) { a.omega = {true, (1u << 15) - 1}; }, -1},
        {"lambdaT 44100 s", [](RawAlm& a) { a.lambdaT = 44100u * 32u; }, -1},
        {"lambdaT 44100 s + 2^-5", [](RawAlm& a) { a.lambdaT = 44100u * 32u + 1u; }, 5},
        {"lambdaT largest", [](RawAlm& a) { a.lambdaT = (1u << 21) - 1; }, 5},
        {"dT -3600 s", [](RawAlm& a) { a.dT = {true, 3600u * 512u}; }, -1},
        {"dT 3600 s + 2^-9", [](RawAlm& a) { a.dT = {false, 3600u * 512u + 1u}; }, 6},
        {"dTdot largest magnitude", [](RawAlm& a) { a.dTdot = {true, 63}; }, -1},
        {"tau and dT out of range: the first counts",
         [](RawAlm& a) {
             a.tau = {false, 499};
             a.dT = {true, 2000000};
         },
         0},
        {"e and lambdaT out of range", [](RawAlm& a) {
             a.e = 32767;
             a.lambdaT = 1500000;
         },
         3},
    };
    for (const auto& c : cases) {
        RawAlm a = nominal(kRec);
        c.edit(a);
        const BothDecoded d = decodeBoth(a);
        tblAlmGloRec_t want = decoded(a);
        want.onErrData = c.bad >= 0 ? 1 : 0;
        // High accuracy: every parameter decoded whatever the checks say.
        expectRecord(d.vt, want, std::string("high accuracy, ") + c.what);
        // Standard accuracy: decoding stops at the bad parameter; it is
        // stored, the ones after it keep what the table held.
        EXPECT_EQ(d.ct.onErrData, want.onErrData) << c.what;
        EXPECT_EQ(d.ct.onEmpty, 0) << c.what;
        EXPECT_EQ(d.ct.lit, want.lit) << c.what;
        EXPECT_EQ(d.ct.num, want.num) << c.what;
        EXPECT_EQ(d.ct.onSystem, want.onSystem) << c.what;
        for (int i = 0; i < 8; ++i) {
            const double expect = c.bad < 0 || i <= c.bad ? want.*kParam[i] : 777.0;
            EXPECT_EQ(d.ct.*kParam[i], expect) << "standard accuracy, " << c.what << ", " << kParamName[i];
        }
    }
}

TEST(AlmGlo, EmptyFlags) {
    struct Case {
        const char* what;
        RawAlm a;
        int ctErr, ctEmpty, vtErr, vtEmpty;
    };
    auto with = [](RawAlm a, const std::function<void(RawAlm&)>& f) {
        f(a);
        return a;
    };
    const Case cases[] = {
        {"HnA 24 with a valid almanac", with(nominal(kRec), [](RawAlm& a) { a.hna = 24; }), 0, 1, 0, 1},
        {"HnA 24, all zero", zeroAlm(24), 0, 1, 0, 1},
        {"all zero, HnA 0", zeroAlm(0), 0, 2, 0, 2},
        {"all zero, HnA 5, tau set (not part of the test)", with(zeroAlm(5), [](RawAlm& a) { a.tau = {true, 40}; }), 0,
         2, 0, 2},
        {"all zero as negative zeros", with(zeroAlm(0),
                                            [](RawAlm& a) {
                                                a.lambda.neg = a.dI.neg = a.omega.neg = a.dT.neg = a.dTdot.neg = true;
                                            }),
         0, 2, 0, 2},
        {"all zero but lambda", with(zeroAlm(0), [](RawAlm& a) { a.lambda = {true, 1}; }), 0, 0, 0, 0},
        {"all zero but dI", with(zeroAlm(0), [](RawAlm& a) { a.dI = {false, 1}; }), 0, 0, 0, 0},
        {"all zero but e", with(zeroAlm(0), [](RawAlm& a) { a.e = 1; }), 0, 0, 0, 0},
        {"all zero but dT", with(zeroAlm(0), [](RawAlm& a) { a.dT = {true, 1}; }), 0, 0, 0, 0},
        {"all zero but lambdaT", with(zeroAlm(0), [](RawAlm& a) { a.lambdaT = 1; }), 0, 0, 0, 0},
        {"all zero but dTdot", with(zeroAlm(0), [](RawAlm& a) { a.dTdot = {true, 1}; }), 0, 0, 0, 0},
        {"all zero but omega", with(zeroAlm(0), [](RawAlm& a) { a.omega = {false, 1}; }), 0, 0, 0, 0},
        {"all zero, tau out of range", with(zeroAlm(0), [](RawAlm& a) { a.tau = {false, 499}; }), 1, 0, 1, 2},
        {"all zero, tau out of range, HnA 24", with(zeroAlm(24), [](RawAlm& a) { a.tau = {true, 500}; }), 1, 1, 1,
         1},
        {"HnA 31 (channel -1)", with(nominal(kRec), [](RawAlm& a) { a.hna = 31; }), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const BothDecoded d = decodeBoth(c.a);
        EXPECT_EQ(d.ct.onErrData, c.ctErr) << c.what;
        EXPECT_EQ(d.ct.onEmpty, c.ctEmpty) << c.what;
        EXPECT_EQ(d.vt.onErrData, c.vtErr) << c.what;
        EXPECT_EQ(d.vt.onEmpty, c.vtEmpty) << c.what;
        EXPECT_EQ(d.ct.lit, c.a.hna) << c.what;
        EXPECT_EQ(d.vt.lit, c.a.hna) << c.what;
    }
}

TEST(AlmGlo, NegativeZeroPassesEveryCheck) {
    RawAlm a = nominal(kRec);
    a.tau = a.lambda = a.dI = a.omega = a.dT = a.dTdot = {true, 0};
    const BothDecoded d = decodeBoth(a);
    for (const tblAlmGloRec_t* r : {&d.ct, &d.vt}) {
        EXPECT_EQ(r->onErrData, 0);
        EXPECT_EQ(r->onEmpty, 0);  // e and lambdaT are not zero
        for (auto p : {&tblAlmGloRec_t::tau, &tblAlmGloRec_t::lambda, &tblAlmGloRec_t::dI, &tblAlmGloRec_t::omega,
                       &tblAlmGloRec_t::dT, &tblAlmGloRec_t::dTdot}) {
            EXPECT_EQ(r->*p, 0.0);
            EXPECT_TRUE(std::signbit(r->*p));
        }
    }
}

TEST(AlmGlo, SlotNumberAsBroadcastIsNeverAnIndex) {
    // nA is stored as broadcast, even 0 or 31: the record is the string's
    // place in the message, not the slot number it names.
    for (unsigned nA : {0u, 31u, 24u, 1u}) {
        RawAlm a = nominal(kRec);
        a.nA = nA;
        const BothDecoded d = decodeBoth(a);
        EXPECT_EQ(d.ct.num, nA);
        EXPECT_EQ(d.vt.num, nA);
        EXPECT_EQ(d.ct.onErrData, 0);
    }
}

// ====================== standard accuracy: a real frame ======================

TEST(AlmGloCt, RealFrameOfStrings6To15) {
    // Strings 6-15 of one frame of slot 21 (gnss-sdr's unit-test strings,
    // real signal, 2016-09-23) carry records 6-10, so they are sent here
    // as frame 2 of a composed superframe.  Truth: the frequency channels
    // of slots 6-10 in the IGS broadcast file brdc1580.16g of 2016-06-06
    // (-4, 5, 6, -6, -7; HnA codes channels -7 .. -1 as 25 .. 31), and the
    // nominal GLONASS orbit: draconian period 40544 s, inclination 64.8
    // degrees, near-circular.  String 5 is the NovAtel frame's, whose NA
    // 104 and N4 6 the receiver decoded itself.
    const std::string file = qeltest::sharedData("navbits/gnsssdr_glo.jsonl");
    QEL_REQUIRE_DATA(file);
    CtSuperframe sf;
    for (const auto& row : qeltest::readJsonLines(file)) {
        if (row.str("type") != "glo_string") continue;
        const auto m = static_cast<unsigned>(*row.num("m"));
        if (m < 6) continue;
        const auto b = qeltest::fromHex(*row.str("hex85"));
        Str11 icd{};
        std::copy(b.begin(), b.end(), icd.begin());
        sf.replace[{2, m}] = qelsim::glonassStringFromIcdBytes(icd);
    }
    ASSERT_EQ(sf.replace.size(), 10u);
    const auto s5 = qeltest::fromHex("050d100000000340000895");
    Str11 str5{};
    std::copy(s5.begin(), s5.end(), str5.begin());
    for (int f = 1; f <= 5; ++f) sf.replace[{f, 5}] = str5;

    AlmGloCt_t a;
    feedCt(a, sf.items());
    ASSERT_TRUE(a.isCmplt());
    tblAlmGlo_t t = sentinelTable();
    a.getTbl(&t, nullptr);
    EXPECT_EQ(t.na, 104u);
    EXPECT_EQ(t.n4, 6u);
    const int channel[5] = {-4, 5, 6, -6, -7};
    for (unsigned k = 0; k < 5; ++k) {
        const tblAlmGloRec_t& r = t.alm[5 + k];
        const std::string where = "record " + std::to_string(6 + k);
        EXPECT_EQ(r.num, 6 + k) << where;
        EXPECT_EQ(r.lit > 24 ? r.lit - 32 : r.lit, channel[k]) << where;
        EXPECT_EQ(r.onErrData, 0) << where;
        EXPECT_EQ(r.onEmpty, 0) << where;
        EXPECT_EQ(r.onSystem, 1) << where;
        EXPECT_NEAR(43200.0 + r.dT, 40544.0, 1.0) << where;  // draconian period
        EXPECT_NEAR(63.0 + r.dI * 180.0, 64.8, 1.0) << where;   // inclination, degrees
        EXPECT_LT(r.e, 0.003) << where;
        EXPECT_LE(std::abs(r.tau), 0.0019) << where;
        EXPECT_LT(r.lambdaT, 44100.0) << where;
    }
    // The composed records around them are intact.
    expectRecord(t.alm[4], decoded(sf.alm[4]), "record 5");
    expectRecord(t.alm[10], decoded(sf.alm[10]), "record 11");
}

// ============================== high accuracy ==============================

TEST(AlmGloVt, WholeCycleDecodesEveryRecordFromItsSevenStrings) {
    VtCycle c;
    // A string 10 is sent in every frame; only the last one of a record's
    // three frames counts.  Give the earlier ones of record 1 another N4.
    auto items = c.items();
    for (auto& it : items)
        if (it.n == 10 && it.frame < 2) {
            RawAlm other = c.src[2][0];
            other.n4 = 30;
            it.s = VtCycle::string(2, other);
        }
    AlmGloVt_t a;
    feedVtItems(a, items);
    ASSERT_TRUE(a.isCmplt());
    EXPECT_EQ(a.numPageNow(), 71u);
    tblAlmGlo_t t = sentinelTable();
    tblHdr_t h = header();
    EXPECT_TRUE(a.getTbl(&t, &h));
    EXPECT_EQ(h.badNavInfCt, 0x5A);
    expectTable(t, c.expected(), "whole cycle");
    EXPECT_EQ(t.n4, 8u);
    EXPECT_EQ(t.na, 1300u);
}

TEST(AlmGloVt, FrameIndexOfString1) {
    // F = tens + 6 (minutes mod 12); a count of 10-s steps above 5 or
    // minutes above 59 are no time of day: no frame.
    struct Case {
        unsigned hours, minutes, tens;
        std::uint32_t frame;
    };
    constexpr std::uint32_t kNo = AlmGloVt_t::kNoPage;
    const Case cases[] = {
        {4, 12, 0, 0},  {4, 12, 1, 1},  {4, 23, 5, 71}, {0, 0, 0, 0},   {23, 59, 5, 71}, {4, 17, 4, 34},
        {4, 24, 3, 3},  {31, 48, 0, 0}, {4, 11, 6, kNo}, {4, 11, 7, kNo}, {4, 0, 6, kNo}, {4, 5, 7, kNo},
        {4, 60, 0, kNo}, {4, 63, 5, kNo},
    };
    for (const auto& c : cases) {
        AlmGloVt_t a;
        qeltest::feedVt(a, qeltest::vtString1(c.hours, c.minutes, c.tens), 1);
        EXPECT_EQ(a.numPageNow(), c.frame) << c.hours << ":" << c.minutes << " tens " << c.tens;
    }
}

TEST(AlmGloVt, String1AtTheTopOfTheCycleClears) {
    struct Case {
        unsigned minutes, tens;
        bool clears;
    };
    const Case cases[] = {
        {12, 0, true},  {24, 0, true},  {0, 0, true},   {48, 0, true},  {12, 1, false},
        {13, 0, false}, {23, 5, false}, {11, 6, false}, {60, 0, false},  // 60 is no minute
    };
    for (const auto& c : cases) {
        VtCycle cyc;
        AlmGloVt_t a;
        feedVtItems(a, cyc.items());
        ASSERT_TRUE(a.isCmplt());
        qeltest::feedVt(a, qeltest::vtString1(5, c.minutes, c.tens), cyc.tm0 + 720);
        EXPECT_EQ(a.isCmplt(), !c.clears) << c.minutes << " min " << c.tens;
    }
}

TEST(AlmGloVt, StringsFiledByFrameAndPhase) {
    // After a whole cycle, one frame's string 1 and one string with other
    // contents: only the string slot of that record and phase changes.
    struct Case {
        unsigned minutes, tens, n, arr, rec;
    };
    const Case cases[] = {
        {12, 1, 8, 3, 0},   // 12 min 10 s: F = 1, record 1, phase 1
        {12, 1, 9, 4, 0},   {12, 1, 10, 2, 0},  {13, 0, 8, 0, 2},  // F = 6: record 3, phase 0
        {13, 0, 9, 1, 2},   {12, 2, 8, 5, 0},   // phase 2 string 8 of record 1: NA
        {23, 5, 9, 6, 23},  // 23 min 50 s: F = 71, record 24, phase 2
        {23, 5, 8, 5, 23},  // A5 of record 24: not decoded
        {23, 3, 8, 0, 23},  {17, 4, 9, 4, 11},  {17, 4, 10, 2, 11},
    };
    for (const auto& c : cases) {
        VtCycle cyc;
        AlmGloVt_t a;
        feedVtItems(a, cyc.items());
        ASSERT_TRUE(a.isCmplt());
        RawAlm other = nominal((c.rec + 10) % 24 + 1);  // another record's almanac
        other.mask = 0x00FFFFFFu;
        other.na = 77;
        other.n4 = 29;
        const std::uint32_t tm = cyc.tm0 + 5000;
        qeltest::feedVt(a, qeltest::vtString1(cyc.hours, c.minutes, c.tens), tm - 1);
        qeltest::feedVt(a, VtCycle::string(c.arr, other), tm);
        cyc.src[c.arr][c.rec] = other;
        if (c.arr == 6 && c.rec == 23) cyc.timeA6Last = tm;
        tblAlmGlo_t t = sentinelTable();
        EXPECT_TRUE(a.getTbl(&t, nullptr));
        expectTable(t, cyc.expected(),
                    std::to_string(c.minutes) + " min " + std::to_string(c.tens) + "0 s, string " + std::to_string(c.n));
    }
}

TEST(AlmGloVt, StringsOfAFrameWithoutATimeAreNotFiled) {
    // Counts of 10-s steps of 6 and 7 exist in the 3-bit field: in minute
    // 11 of a cycle they would give frames 72 and 73, past record 24.
    struct Case {
        unsigned minutes, tens;
    };
    const Case cases[] = {{11, 6}, {11, 7}, {23, 7}, {0, 6}, {5, 7}, {60, 1}, {63, 5}};
    for (const auto& c : cases) {
        VtCycle cyc;
        AlmGloVt_t a;
        feedVtItems(a, cyc.items());
        ASSERT_TRUE(a.isCmplt());
        const tblAlmGlo_t want = cyc.expected();
        qeltest::feedVt(a, qeltest::vtString1(cyc.hours, c.minutes, c.tens), cyc.tm0 + 900);
        EXPECT_EQ(a.numPageNow(), AlmGloVt_t::kNoPage);
        RawAlm other = nominal(9);
        other.na = other.n4 = 3;
        for (unsigned arr = 0; arr < 7; ++arr) qeltest::feedVt(a, VtCycle::string(arr, other), cyc.tm0 + 901);
        EXPECT_TRUE(a.isCmplt());
        tblAlmGlo_t t = sentinelTable();
        a.getTbl(&t, nullptr);
        expectTable(t, want, std::to_string(c.minutes) + " min, tens " + std::to_string(c.tens));
        // A string 1 with a time resumes the filing.
        qeltest::feedVt(a, qeltest::vtString1(cyc.hours, 13, 0), cyc.tm0 + 910);
        qeltest::feedVt(a, VtCycle::string(0, other), cyc.tm0 + 911);
        a.getTbl(&t, nullptr);
        EXPECT_EQ(t.alm[2].tau, val(other.tau, 0x1p-18));
    }
}

TEST(AlmGloVt, Completeness) {
    struct Case {
        const char* what;
        std::function<void(std::vector<VtCycle::Item>&)> edit;
        bool complete;
    };
    const Case cases[] = {
        {"as broadcast", [](auto&) {}, true},
        {"string 9 of frame 71 missing",
         [](auto& v) { std::erase_if(v, [](const auto& it) { return it.frame == 71 && it.n == 9; }); }, false},
        {"string 8 of frame 40 missing",
         [](auto& v) { std::erase_if(v, [](const auto& it) { return it.frame == 40 && it.n == 8; }); }, false},
        {"string 1 of frame 0 missing (nothing filed before frame 1)",
         [](auto& v) { std::erase_if(v, [](const auto& it) { return it.frame == 0 && it.n == 1; }); }, false},
        {"string 1 of frame 5 missing (frame 5 filed as frame 4)",
         [](auto& v) { std::erase_if(v, [](const auto& it) { return it.frame == 5 && it.n == 1; }); }, false},
        {"reception times out of order (not checked)",
         [](auto& v) {
             std::uint32_t t = 900000000;
             for (auto& it : v) it.tm = t--;
         },
         true},
        {"reception times a day apart (not checked)",
         [](auto& v) {
             for (std::size_t k = 0; k < v.size(); ++k) v[k].tm = static_cast<std::uint32_t>(86400 * k);
         },
         true},
    };
    for (const auto& c : cases) {
        VtCycle cyc;
        auto items = cyc.items();
        c.edit(items);
        AlmGloVt_t a;
        feedVtItems(a, items);
        EXPECT_EQ(a.isCmplt(), c.complete) << c.what;
        tblAlmGlo_t t = sentinelTable();
        EXPECT_TRUE(a.getTbl(&t, nullptr));
        EXPECT_EQ(t.actual, c.complete ? 1 : 0) << c.what;
    }
}

TEST(AlmGloVt, JoiningMidCycleWaitsForFrame0) {
    VtCycle cyc;
    auto items = cyc.items();
    std::erase_if(items, [](const auto& it) { return it.frame < 30; });
    AlmGloVt_t a;
    EXPECT_EQ(a.numPageNow(), AlmGloVt_t::kNoPage);
    feedVtItems(a, items);  // frames 30-71
    EXPECT_FALSE(a.isCmplt());
    cyc.tm0 += 720;
    cyc.startMinute += 12;
    feedVtItems(a, cyc.items());
    EXPECT_TRUE(a.isCmplt());
}

TEST(AlmGloVt, OperabilityIsTheRecordsBitOfItsOwnMask) {
    // Record s + 1 reads bit 31 - s of its own A0: record 1 bit 31,
    // record 24 bit 8.  `mask` lists the string bits set in A0 of record s.
    struct Case {
        unsigned rec;
        std::vector<int> bits;
        unsigned onSystem;
    };
    auto range = [](int lo, int hi, int except) {
        std::vector<int> v;
        for (int b = lo; b <= hi; ++b)
            if (b != except) v.push_back(b);
        return v;
    };
    const Case cases[] = {
        {0, {31}, 1},  {0, range(8, 31, 31), 0},  {23, {8}, 1},  {23, range(8, 31, 8), 0},
        {11, {20}, 1}, {11, range(8, 31, 20), 0}, {11, {}, 0},   {5, range(8, 31, -1), 1},
    };
    for (const auto& c : cases) {
        VtCycle cyc;
        std::uint32_t mask = 0;
        for (int b : c.bits) mask |= 1u << (b - 8);
        cyc.src[0][c.rec].mask = mask;
        AlmGloVt_t a;
        feedVtItems(a, cyc.items());
        tblAlmGlo_t t = sentinelTable();
        a.getTbl(&t, nullptr);
        EXPECT_EQ(t.alm[c.rec].onSystem, c.onSystem) << "record " << c.rec + 1;
        expectTable(t, cyc.expected(), "record " + std::to_string(c.rec + 1));
    }
}

}  // namespace
