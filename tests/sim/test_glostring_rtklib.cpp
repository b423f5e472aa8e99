// GLONASS string check bits against RTKLib's test_glostr (RTKLib 2.4.3 b34, Debian's build).
//
// test_glostr accepts a string whose checks all hold, and also one with exactly one failing
// check among c1..c7 together with c_sigma: the syndrome of a single wrong check bit, which it
// lets pass as correctable. A string with one wrong check bit would therefore pass too; so
// each string is also sent with each check bit beta_i (i = 1..7) flipped: that passes only if
// every other check bit is right, and beta8 flipped alone must fail.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "qel_rtklib.h"
#include "qelsim/glostring.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using qelsim::GlonassString;

void expectRtklibAgrees(const GlonassString& s) {
  ASSERT_EQ(test_glostr(s.icdBytes().data()), 1);
  for (int i = 1; i <= 7; ++i) {
    GlonassString f = s;
    f.setBit(i, 1 - f.bit(i));
    EXPECT_EQ(test_glostr(f.icdBytes().data()), 1) << "beta" << i << " flipped";
  }
  GlonassString f = s;
  f.setBit(8, 1 - f.bit(8));
  EXPECT_EQ(test_glostr(f.icdBytes().data()), 0) << "beta8 flipped";
}

TEST(GlonassStringRtklib, RandomDataWithOurCheckBits) {
  std::mt19937_64 rng(77085);
  std::uniform_int_distribution<int> stringNumber(1, 15);
  std::uniform_int_distribution<int> dataBit(9, 80);
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE("string " + std::to_string(n));
    GlonassString s;
    s.setStringNumber(stringNumber(rng));
    s.setUnsigned(9, 64, rng());
    s.setUnsigned(73, 8, rng() & 0xFF);
    s.setCheckBits();
    expectRtklibAgrees(s);
    // A data bit error is not correctable: test_glostr refuses it.
    GlonassString e = s;
    const int b = dataBit(rng);
    e.setBit(b, 1 - e.bit(b));
    EXPECT_EQ(test_glostr(e.icdBytes().data()), 0) << "data bit " << b << " flipped";
  }
}

TEST(GlonassStringRtklib, RealStringsWithRecomputedCheckBits) {
  int checked = 0;
  for (const char* file : {"gnsssdr_glo.jsonl", "ubloxrs_glo.jsonl"}) {
    const std::string path = qeltest::sharedData(std::string("navbits/") + file);
    QEL_REQUIRE_DATA(path);
    for (const auto& row : qeltest::readJsonLines(path)) {
      if (row.str("type") != "glo_string") continue;
      SCOPED_TRACE(std::string(file) + " " + *row.str("hex85"));
      const auto bytes = qeltest::fromHex(*row.str("hex85"));
      std::array<std::uint8_t, 11> icd{};
      for (std::size_t i = 0; i < 11; ++i) icd[i] = bytes.at(i);
      GlonassString s = GlonassString::fromIcdBytes(icd);
      for (int i = 1; i <= 8; ++i) s.setBit(i, 0);
      s.setCheckBits();
      expectRtklibAgrees(s);
      EXPECT_EQ(row.num("hamming_ok"), 1.0);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 33);
}

}  // namespace
