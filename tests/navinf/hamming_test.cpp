// The Hamming code of the GLONASS standard-accuracy string on real strings
// recorded from receivers (u-blox, gnss-sdr, NovAtel): all pass as they are,
// every single-bit error is handled as the code allows, pairs are refused.
#include <gtest/gtest.h>

#include <random>

#include "navinf/block.hpp"
#include "navinf/navinf.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using qel::NavInfStr_t;
using Str = std::array<std::uint8_t, 11>;

// NovAtel OEM frame of 2016-04-13, slot 18, already in the frame's layout
// (three padding bits first), quoted in tests/data/README.md.
const char* const kNovatel[] = {"01074396999b05c3a850b5", "021760a5256204d9c15f66", "0380269d60899a6d0e3123",
                                "04865d1cc0000000344918", "050d100000000340000895"};

std::vector<Str> realStrings() {
    std::vector<Str> out;
    for (const char* h : kNovatel) {
        const auto b = qeltest::fromHex(h);
        Str s{};
        std::copy(b.begin(), b.end(), s.begin());
        out.push_back(s);
    }
    for (const char* file : {"navbits/ubloxrs_glo.jsonl", "navbits/gnsssdr_glo.jsonl"}) {
        for (const auto& row : qeltest::readJsonLines(qeltest::sharedData(file))) {
            if (row.str("type") != "glo_string") continue;
            const auto b = qeltest::fromHex(*row.str("hex85"));
            Str icd{};
            std::copy(b.begin(), b.end(), icd.begin());
            out.push_back(qelsim::glonassStringFromIcdBytes(icd));
        }
    }
    return out;
}

// ICD bit n of a string in the frame's layout.
void flip(Str& s, int n) {
    const int b = (88 - n) / 8;
    s[b] = static_cast<std::uint8_t>(s[b] ^ (1u << (n - 81 + 8 * b)));
}

TEST(GloHamming, RealStringsPassUnchanged) {
    QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
    const auto strings = realStrings();
    ASSERT_GE(strings.size(), 5u + 18u + 15u);
    for (Str s : strings) {
        const Str before = s;
        std::uint8_t status = 0;
        EXPECT_TRUE(NavInfStr_t::ishemOkGloCt(s.data(), &status, true));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(s, before);
    }
}

TEST(GloHamming, EverySingleBitError) {
    QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
    for (const Str& good : realStrings()) {
        for (int n = 1; n <= 85; ++n) {
            Str s = good;
            flip(s, n);
            std::uint8_t status = 0;
            const bool ok = NavInfStr_t::ishemOkGloCt(s.data(), &status, true);
            if ((s[0] & 0x0F) == 0) {
                // the error turned the string number into 0: refused before the sums
                EXPECT_FALSE(ok) << n;
                EXPECT_EQ(status, 0) << n;
            } else if (n >= 9) {
                // a data bit (number and idle bits included): corrected in place
                EXPECT_TRUE(ok) << n;
                EXPECT_EQ(status, NavInfStr_t::kHemCorrected) << n;
                EXPECT_EQ(s, good) << n;
            } else if (n <= 7) {
                EXPECT_TRUE(ok) << n;
                EXPECT_EQ(status, NavInfStr_t::kHemCheckBit) << n;
                EXPECT_NE(s, good);  // accepted as it is
            } else {
                EXPECT_FALSE(ok);  // bit 8 alone
                EXPECT_EQ(status, NavInfStr_t::kHemRefused);
            }
        }
    }
}

TEST(GloHamming, WithoutCorrectionADataBitErrorIsRefused) {
    QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
    Str s = realStrings()[0];
    flip(s, 40);
    const Str flipped = s;
    std::uint8_t status = 0;
    EXPECT_FALSE(NavInfStr_t::ishemOkGloCt(s.data(), &status, false));
    EXPECT_EQ(s, flipped);
}

TEST(GloHamming, PairsOfErrorsAreRefused) {
    QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
    const auto strings = realStrings();
    std::mt19937 rng(85);
    for (int iter = 0; iter < 4000; ++iter) {
        Str s = strings[rng() % strings.size()];
        const int a = 1 + static_cast<int>(rng() % 85);
        int b = 1 + static_cast<int>(rng() % 85);
        if (b == a) b = a % 85 + 1;
        flip(s, a);
        flip(s, b);
        std::uint8_t status = 0;
        EXPECT_FALSE(NavInfStr_t::ishemOkGloCt(s.data(), &status, true)) << a << " " << b;
        if ((s[0] & 0x0F) != 0) {  // else refused for its number before the sums
            EXPECT_NE(status & (NavInfStr_t::kHemRefused | NavInfStr_t::kHemPosition), 0) << a << " " << b;
        }
    }
}

TEST(GloHamming, NumberZeroIsRefusedBeforeTheSums) {
    Str s{};
    std::uint8_t status = 0;
    EXPECT_FALSE(NavInfStr_t::ishemOkGloCt(s.data(), &status, true));
    EXPECT_EQ(status, 0);
}

TEST(GloHamming, CorrectionIsWrittenIntoTheHostsFrame) {
    const auto b = qeltest::fromHex(kNovatel[1]);
    Str good{};
    std::copy(b.begin(), b.end(), good.begin());
    Str bad = good;
    flip(bad, 50);
    qeltest::ComposedBlock cb(qeltest::gloBlock(18, bad));
    NavInfStr_t s;
    ASSERT_TRUE(s.createFromx0c(NavInfStr_t::kGloCt, cb.block(), 9));
    EXPECT_EQ(s.getNum(), 2u);
    EXPECT_EQ(s.getLData(), 10u);
    Str inFrame{};
    for (std::size_t i = 0; i < 11; ++i) inFrame[i] = cb.at(0, 21 + i);
    EXPECT_EQ(inFrame, good);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(s.getData()[i], good[i]);
    // A second build from the same frame needs no correction.
    std::uint8_t status = 0;
    EXPECT_TRUE(NavInfStr_t::ishemOkGloCt(inFrame.data(), &status, false));
    EXPECT_EQ(status, 0);
}

}  // namespace
