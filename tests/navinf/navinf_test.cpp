// Navigation strings: finding them in a block, kinds and numbers, the
// extractors, rounding, assignment and the getters' assertion texts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "support/assert_report.hpp"

#include "navinf/block.hpp"
#include "navinf/navinf.hpp"

namespace {

using qel::NavInfStr_t;
using qeltest::ComposedBlock;

// A GPS subframe image (frame order) with the given subframe ID in the HOW.
std::array<std::uint8_t, 30> subframeWithId(unsigned id) {
    std::array<std::uint8_t, 30> sf{};
    // The product wraps past byte 15, yet each of the 30 bytes gets a different value, so data
    // copied from a shifted offset does not go unnoticed when a byte is compared.
    for (std::size_t i = 0; i < sf.size(); ++i) sf[i] = static_cast<std::uint8_t>(0x11 * i);
    // The ID sits in bits 2-4 of byte 24 and the other bits stay as filled: the byte starts as
    // 0x98, is cleared to 0x80, and ID 5 makes it 0x94.
    sf[24] = static_cast<std::uint8_t>((sf[24] & ~0x1Cu) | (id << 2));
    sf[23] = 0x38;  // SV/page ID 56 in word 3 bits 3-8
    return sf;
}

TEST(NavString, GpsSubframeIdsAndParityVerdict) {
    struct Case {
        unsigned id;
        std::uint16_t parity;
        bool accepted;
    };
    // ID 0 is accepted along with 1 and 5, while 6 and 7 are refused even with a clean parity
    // word. For an ID in range, a single parity bit at either end of the word is enough to refuse.
    const Case cases[] = {{0, 0, true},  {1, 0, true},     {5, 0, true}, {6, 0, false},
                          {7, 0, false}, {1, 0x0001, false}, {3, 0x8000, false}};
    for (const auto& c : cases) {
        ComposedBlock cb(qeltest::gpsBlock(3, subframeWithId(c.id), c.parity));
        NavInfStr_t s;
        EXPECT_EQ(s.createFromx0c(NavInfStr_t::kGps, cb.block(), 77), c.accepted) << c.id << " " << c.parity;
        EXPECT_EQ(s.isCmplt(), c.accepted);
        // The getters assert on a string that is not complete, so they may be called only after an
        // accepted build.
        if (c.accepted) {
            EXPECT_EQ(s.getNum(), c.id);
            EXPECT_EQ(s.getLData(), 30u);
            EXPECT_EQ(s.getTmResived(), 77u);
            EXPECT_EQ(s.getSvid(), 56);
            EXPECT_EQ(s.getData()[29], subframeWithId(c.id)[29]);
        }
    }
}

// One object goes through all the refusals, and it must still be incomplete at the end: a failed
// build leaves nothing that passes for a string.
TEST(NavString, WrongKindOrMissingSubBlockIsRefused) {
    ComposedBlock gps(qeltest::gpsBlock(3, subframeWithId(2)));
    NavInfStr_t s;
    EXPECT_FALSE(s.createFromx0c(NavInfStr_t::kGloVt, gps.block(), 1));  // no sub-block 2
    EXPECT_FALSE(s.createFromx0c(NavInfStr_t::kGloL3, gps.block(), 1));  // no sub-block 6
    EXPECT_FALSE(s.createFromx0c(9, gps.block(), 1));
    // Only signal 2 is given a pseudorange, so the GPS string has no sub-block to come from
    // although the block itself parses.
    qelsim::Block noSig0 = qelsim::Block::gps(4);
    noSig0.signal(2).pseudorange = 2.1e7;
    ComposedBlock b2(noSig0);
    EXPECT_FALSE(s.createFromx0c(NavInfStr_t::kGps, b2.block(), 1));
    EXPECT_FALSE(s.isCmplt());
}

TEST(NavString, SubBlockTooShortForItsStringIsRefused) {
    // A sub-block whose length byte leaves out the parity word: the string is
    // not read from the bytes that follow it.
    qelsim::Block b = qeltest::gpsBlock(3, subframeWithId(2));
    b.sub[0].size = 58;
    // Zero is the parity value that passes, so a build that read past the shortened sub-block
    // would accept the string and fail this test.
    b.filler(9, 30, 0);  // zero bytes where the parity word would be
    ComposedBlock cb(b);
    NavInfStr_t s;
    EXPECT_FALSE(s.createFromx0c(NavInfStr_t::kGps, cb.block(), 1));
}

TEST(NavString, L3NumbersAndReceiverVerdict) {
    struct Case {
        unsigned num;
        std::uint8_t status;
        bool accepted;
    };
    // Only the top bit of the status refuses a string: 0x80 does, while 0x7F, with all the lower
    // bits set, does not.
    const Case cases[] = {{1, 0, true}, {5, 0, true}, {0, 0, false}, {6, 0, false}, {7, 0, false},
                          {3, 0x80, false}, {3, 0x7F, true}};
    for (const auto& c : cases) {
        qelsim::Block b = qelsim::Block::glonass(5, 2);
        b.signal(0).pseudorange = 2.1e7;
        qelsim::L3String l3;
        for (std::size_t i = 0; i < l3.string.size(); ++i) l3.string[i] = static_cast<std::uint8_t>(i);
        // The number is the top three bits of byte 34. The five bits below are set so that a wrong
        // shift or mask changes the result: number 3 gives 0x7F.
        l3.string[34] = static_cast<std::uint8_t>((c.num << 5) | 0x1F);
        l3.status = c.status;
        b.l3 = l3;
        ComposedBlock cb(b);
        NavInfStr_t s;
        // A fatal check, since the getters below would abort the whole test program if an expected
        // string had been refused.
        ASSERT_EQ(s.createFromx0c(NavInfStr_t::kGloL3, cb.block(), 5), c.accepted) << c.num << " " << int(c.status);
        if (c.accepted) {
            EXPECT_EQ(s.getNum(), c.num);
            EXPECT_EQ(s.getLData(), 37u);
            EXPECT_EQ(s.getData()[36], 36);
        }
    }
}

TEST(NavString, ExtractorsByNumbering) {
    std::uint8_t img[NavInfStr_t::kDataSize] = {};
    img[5] = 0x18;  // bits 3, 4 of byte 5: high-accuracy bits 44, 45
    img[9] = 0xC1;  // kind-0 bits 9, 15, 16
    img[8] = 0x03;  // kind-0 bits 17, 18
    img[36] = 0x05; // L3 linear positions 288, 290
    struct Case {
        const char* what;
        double (*fn)(const std::uint8_t*, std::int32_t, std::int32_t, bool, double);
        std::int32_t pos, len;
        bool sgn;
        double scale, expect;
    };
    // Signed fields are sign and magnitude, not two's complement. Kind-0 bits 15-18 are all ones:
    // the top bit is the sign, the other three give 7, and scale 2.0 makes -14, where two's
    // complement would give -2. For L3, position 10 and length 3 start at linear 301 - 13 = 288;
    // bits 288-290 read 1, 0, 1, so 5 unsigned and -1 signed.
    const Case cases[] = {
        {"VT bits 44-45", &NavInfStr_t::GetValueVT, 44, 2, false, 1.0, 3.0},
        {"GetValue same numbering", &NavInfStr_t::GetValue, 44, 2, false, 0.5, 1.5},
        {"VT signed, sign at 45", &NavInfStr_t::GetValueVT, 44, 2, true, 1.0, -1.0},
        {"VT length 0", &NavInfStr_t::GetValueVT, 44, 0, false, 1.0, 0.0},
        {"CT bit 9", &NavInfStr_t::GetValueCT, 9, 1, false, 1.0, 1.0},
        {"CT bits 15-18 across bytes", &NavInfStr_t::GetValueCT, 15, 4, false, 1.0, 15.0},
        {"CT signed 15-18", &NavInfStr_t::GetValueCT, 15, 4, true, 2.0, -14.0},
        {"CT bits 9-16", &NavInfStr_t::GetValueCT, 9, 8, false, 1.0, 0xC1},
        {"L3 from string bit P+L-1", &NavInfStr_t::GetValueL3, 10, 3, false, 1.0, 5.0},
        {"L3 signed", &NavInfStr_t::GetValueL3, 10, 3, true, 1.0, -1.0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(img, c.pos, c.len, c.sgn, c.scale), c.expect) << c.what;
    // A one-bit signed field is a bare sign: +0.0 or -0.0.
    const double neg = NavInfStr_t::GetValueVT(img, 45, 1, true, 1.0);
    const double pos = NavInfStr_t::GetValueVT(img, 46, 1, true, 1.0);
    EXPECT_EQ(neg, 0.0);
    // The comparison above holds for both zeros, so only the sign bit shows that the field's bit
    // was read.
    EXPECT_TRUE(std::signbit(neg));
    EXPECT_FALSE(std::signbit(pos));
    // Positions outside the image read as zeros.
    EXPECT_EQ(NavInfStr_t::GetValueVT(img, 400, 8, false, 1.0), 0.0);
    EXPECT_EQ(NavInfStr_t::GetValueCT(img, -30, 8, false, 1.0), 0.0);
}

TEST(NavString, RoundHalvesTowardZero) {
    // Ties go to the smaller magnitude, unlike std::round, which takes 2.5 to 3. Values beyond the
    // 32-bit range saturate and NaN gives 0; a plain cast of these would be undefined behaviour.
    const std::pair<double, std::int32_t> cases[] = {
        {2.5, 2}, {-2.5, -2}, {2.51, 3}, {-2.51, -3}, {0.49, 0}, {-0.5, 0}, {0.0, 0},
        {-0.0, 0}, {7.0, 7}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {NAN, 0}};
    for (const auto& [x, r] : cases) EXPECT_EQ(NavInfStr_t::Round(x), r) << x;
}

TEST(NavString, AssignmentAndDiagnosticLoad) {
    NavInfStr_t full;
    std::uint8_t img[24];
    for (int i = 0; i < 24; ++i) img[i] = static_cast<std::uint8_t>(i + 1);
    img[0] = 0x47;
    // For this kind the number is the low four bits of byte 0, so 0x47 gives 7. Ten bytes are
    // loaded, and the reception time reads 0 because check() is given none.
    EXPECT_TRUE(full.check(NavInfStr_t::kGloCt, img));
    EXPECT_EQ(full.getNum(), 7u);
    EXPECT_EQ(full.getLData(), 10u);
    EXPECT_EQ(full.getTmResived(), 0u);

    NavInfStr_t copy;
    copy = full;
    EXPECT_EQ(copy.getNum(), 7u);
    EXPECT_EQ(copy.getData()[9], 10);
    // From an empty source only the flag is taken: the image stays.
    NavInfStr_t empty;
    copy = empty;
    EXPECT_FALSE(copy.isCmplt());
    EXPECT_TRUE(copy.check(NavInfStr_t::kGps, img));  // loads 24 bytes, number unchanged
    // The 7 dates from the copy of the full string: neither the assignment from an empty one nor
    // the GPS load touched it.
    EXPECT_EQ(copy.getNum(), 7u);
    EXPECT_EQ(copy.getLData(), 24u);
    EXPECT_EQ(copy.getData()[23], 24);
    NavInfStr_t other;
    // The return value does not tell whether anything was loaded: it is true here while the string
    // stays incomplete.
    EXPECT_TRUE(other.check(NavInfStr_t::kGloVt, img));  // other kinds load nothing
    EXPECT_FALSE(other.isCmplt());
}

std::string report(const std::string& signature) { return qeltest::assertReport("src/navinf/navinf.cpp", signature); }

TEST(NavStringDeathTest, GettersOfAnEmptyString) {
    // This style runs the test binary afresh for each death check instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NavInfStr_t s;
    EXPECT_DEATH(s.getNum(), report("unsigned int NavInfStr_t::getNum() const"));
    EXPECT_DEATH(s.getTmResived(), report("unsigned int NavInfStr_t::getTmResived() const"));
    EXPECT_DEATH(s.getData(), report("unsigned char* NavInfStr_t::getData() const"));
    EXPECT_DEATH(s.getLData(), report("unsigned int NavInfStr_t::getLData() const"));
    EXPECT_DEATH(s.getSvid(), report("unsigned char NavInfStr_t::getSvid() const"));
}

}  // namespace

namespace {

// The numberings written out bit by bit: bit n of kind 1 is bit (n-1) mod 8
// of byte (n-1) div 8; of kind 0 bit (n-1) mod 8 of byte 10 - (n-1) div 8;
// of kind 2 the field's least significant bit is linear position
// 301 - (P + L), linear position q being bit q mod 8 of byte q div 8.
double reference(const std::uint8_t* img, std::int64_t firstLinear, bool kind0, std::int32_t len, bool sgn,
                 double scale) {
    // The result is a positive zero even for a signed field, because with no bits there is no sign
    // bit to look at.
    if (len < 1) return 0.0;
    auto bit = [&](std::int64_t k) -> unsigned {
        const std::int64_t q = firstLinear + k;
        // This must come before the division, which truncates toward zero: position -1 would
        // otherwise land in byte 0 (byte 10 for kind 0) with a negative shift count.
        if (q < 0) return 0;
        const std::int64_t byte = kind0 ? 10 - q / 8 : q / 8;
        // Kind 0 runs downward from byte 10, so it leaves the image below byte 0: bit 89 is linear
        // 88, hence byte -1.
        if (byte < 0 || byte >= 40) return 0;
        return (img[byte] >> (q % 8)) & 1u;
    };
    std::uint32_t mag = 0;
    const std::int32_t magBits = sgn ? len - 1 : len;
    // The magnitude is 32 bits wide and a shift by 32 would be undefined, so higher bits are
    // dropped. A signed field of 33 bits still fits, its sign being read separately.
    for (std::int32_t k = 0; k < magBits && k < 32; ++k) mag |= bit(k) << k;
    const double v = scale * mag;
    // Negating the double, not the integer, keeps a set sign on a zero magnitude as -0.0.
    return sgn && bit(len - 1) ? -v : v;
}

TEST(NavString, ExtractorsAgreeWithTheNumberingBitByBit) {
    std::mt19937 rng(77);
    std::uint8_t img[NavInfStr_t::kDataSize];
    for (int iter = 0; iter < 20000; ++iter) {
        for (auto& b : img) b = static_cast<std::uint8_t>(rng());
        // The cast precedes the subtraction so that the value can go negative. Positions run from
        // -10 to 319 and lengths from 0 to 33, which takes in fields partly or wholly outside the
        // image.
        const auto pos = static_cast<std::int32_t>(rng() % 330) - 10;
        const auto len = static_cast<std::int32_t>(rng() % 34);
        const bool sgn = (rng() & 1u) != 0;
        // A power of two scales any 32-bit magnitude without rounding, so exact comparison is
        // justified.
        const double scale = 0.25;
        const double vt = NavInfStr_t::GetValueVT(img, pos, len, sgn, scale);
        const double ct = NavInfStr_t::GetValueCT(img, pos, len, sgn, scale);
        const double l3 = NavInfStr_t::GetValueL3(img, pos, len, sgn, scale);
        const double rvt = reference(img, std::int64_t{pos} - 1, false, len, sgn, scale);
        const double rct = reference(img, std::int64_t{pos} - 1, true, len, sgn, scale);
        // The L3 start falls as position or length grows, so large positions give negative linear
        // bits: 310 with length 5 starts at -14.
        const double rl3 = reference(img, 301 - (std::int64_t{pos} + len), false, len, sgn, scale);
        ASSERT_EQ(vt, rvt) << pos << " " << len;
        ASSERT_EQ(std::signbit(vt), std::signbit(rvt));
        ASSERT_EQ(ct, rct) << pos << " " << len;
        ASSERT_EQ(std::signbit(ct), std::signbit(rct));
        ASSERT_EQ(l3, rl3) << pos << " " << len;
        ASSERT_EQ(std::signbit(l3), std::signbit(rl3));
    }
}

}  // namespace
