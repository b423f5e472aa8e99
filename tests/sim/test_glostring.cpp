// GLONASS string encoder (qelsim/glostring.hpp): Hamming check bits and bit fields.
// Truth: real strings of tests/data/navbits (their check bits as the satellites sent them) and
// the five NovAtel strings of tests/data/README.md with that receiver's decoded values.
// RTKLIB's test_glostr on random strings is in test_glostring_rtklib.cpp.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "qelsim/glostring.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using namespace qelsim;

// NovAtel, 2016-04-13, slot 18 (swift-nav/libswiftnav-legacy test data, quoted in the data
// README), in the 0x0C frame's layout.
const char* const kNovatelFrames[] = {
    "01074396999b05c3a850b5", "021760a5256204d9c15f66", "0380269d60899a6d0e3123",
    "04865d1cc0000000344918", "050d100000000340000895",
};

std::array<std::uint8_t, 11> bytes11(const std::string& hex) {
  const auto v = qeltest::fromHex(hex);
  std::array<std::uint8_t, 11> out{};
  for (std::size_t i = 0; i < 11; ++i) out[i] = v.at(i);
  return out;
}

struct RealString {
  std::string where;
  GlonassString s;
};

std::vector<RealString> realStrings() {
  std::vector<RealString> out;
  for (const char* file : {"gnsssdr_glo.jsonl", "ubloxrs_glo.jsonl"}) {
    for (const auto& row : qeltest::readJsonLines(qeltest::sharedData(std::string("navbits/") + file))) {
      if (row.str("type") != "glo_string") continue;
      out.push_back({std::string(file) + " " + *row.str("sat") + " " + *row.str("hex85"),
                     GlonassString::fromIcdBytes(bytes11(*row.str("hex85")))});
    }
  }
  for (const char* hex : kNovatelFrames) out.push_back({std::string("NovAtel ") + hex, GlonassString::fromFrame(bytes11(hex))});
  return out;
}

TEST(GlonassString, RealCheckBitsAreOurs) {
  // The check bits every real string was sent with are the ones computed from its data bits,
  // and the string passes all eight checks; so does the string with recomputed check bits.
  QEL_REQUIRE_DATA(qeltest::sharedData("navbits/gnsssdr_glo.jsonl"));
  QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
  int checked = 0;
  for (const auto& r : realStrings()) {
    SCOPED_TRACE(r.where);
    EXPECT_EQ(glonassCheckBits(r.s), r.s.checkBits());
    EXPECT_EQ(r.s.syndrome(), 0);
    GlonassString again = r.s;
    for (int i = 1; i <= 8; ++i) again.setBit(i, 0);
    EXPECT_EQ(again.setCheckBits(), r.s);
    ++checked;
  }
  EXPECT_EQ(checked, 38);
}

TEST(GlonassString, EverySingleBitErrorIsSeen) {
  // A data bit error breaks c_sigma and at least two of c1..c7 (its position number has two
  // bits set); a check bit error breaks its own check and c_sigma.
  GlonassString s;
  s.setStringNumber(4);
  s.setUnsigned(9, 64, 0x0123456789ABCDEFull);
  s.setCheckBits();
  ASSERT_EQ(s.syndrome(), 0);
  for (int n = 1; n <= 85; ++n) {
    GlonassString e = s;
    e.setBit(n, 1 - e.bit(n));
    const std::uint8_t syn = e.syndrome();
    EXPECT_NE(syn & 0x80, 0) << n;
    const int inner = std::popcount(static_cast<unsigned>(syn & 0x7F));
    if (n <= 7) {
      EXPECT_EQ(syn, 0x80 | (1 << (n - 1))) << n;
    } else if (n == 8) {
      EXPECT_EQ(syn, 0x80) << n;
    } else {
      EXPECT_GE(inner, 2) << n;
    }
  }
}

TEST(GlonassString, LayoutsRoundTrip) {
  // The frame layout is the ICD layout shifted by the three padding bits (payload.hpp).
  for (const char* hex : kNovatelFrames) {
    const auto frame = bytes11(hex);
    const GlonassString s = GlonassString::fromFrame(frame);
    EXPECT_EQ(s.frame(), frame);
    EXPECT_EQ(glonassStringFromIcdBytes(s.icdBytes()), frame);
    EXPECT_EQ(GlonassString::fromIcdBytes(s.icdBytes()), s);
    for (int n = 1; n <= 85; ++n) EXPECT_EQ(s.bit(n), glonassStringBit(frame, n)) << n;
    EXPECT_EQ(glonassEncodeString(s), frame);
  }
  EXPECT_THROW(GlonassString::fromFrame(bytes11("e1074396999b05c3a850b5")), std::invalid_argument);
  EXPECT_THROW(GlonassString::fromIcdBytes(bytes11("0802687c7a3c610efb1539")), std::invalid_argument);
}

struct NovatelField {
  const char* what;
  int string;  // 1..5
  int low, length;
  double value, lsb;  // sign-magnitude; lsb 0 = unsigned integer
};

// Bit positions from the GLONASS ICD's string layouts (strings 1-5); values decoded by the
// receiver (km and km/s as the ICD scales them: the README gives m).
const NovatelField kNovatelFields[] = {
    {"x", 1, 9, 27, -1.44530390625e4, 0x1p-11},
    {"x'", 1, 41, 24, -1.412501335144043, 0x1p-20},
    {"x''", 1, 36, 5, 0.0, 0x1p-30},
    {"y", 2, 9, 27, -6.96817138671875e3, 0x1p-11},
    {"y'", 2, 41, 24, -2.3216266632080078, 0x1p-20},
    {"tb", 2, 70, 7, 59, 0},
    {"z", 3, 9, 27, 1.987377392578125e4, 0x1p-11},
    {"z'", 3, 41, 24, -1.8360681533813477, 0x1p-20},
    {"z''", 3, 36, 5, -2.79396772384643555e-9, 0x1p-30},
    {"gamma_n", 3, 69, 11, 1.81898940354585648e-12, 0x1p-40},
    {"tau_n", 4, 59, 22, -9.71024855971336365e-5, 0x1p-30},
    {"NT", 4, 16, 11, 104, 0},
    {"N4", 5, 32, 5, 6, 0},
    {"NA", 5, 70, 11, 104, 0},
    {"tau_GPS", 5, 10, 22, -3.725290298461914e-9, 0x1p-30},
    {"tau_c (a negative zero on the air)", 5, 38, 32, -0.0, 0x1p-31},
};

TEST(GlonassString, FieldSettersReproduceRealFields) {
  for (const NovatelField& f : kNovatelFields) {
    SCOPED_TRACE(f.what);
    const GlonassString real = GlonassString::fromFrame(bytes11(kNovatelFrames[f.string - 1]));
    GlonassString s;
    s.setStringNumber(f.string);
    if (f.lsb == 0) {
      s.setUnsigned(f.low, f.length, static_cast<std::uint64_t>(f.value));
    } else {
      s.setScaledSignMagnitude(f.low, f.length, f.value, f.lsb);
    }
    EXPECT_EQ(s.getUnsigned(f.low, f.length), real.getUnsigned(f.low, f.length));
    EXPECT_EQ(s.stringNumber(), real.stringNumber());
  }
}

TEST(GlonassString, SignMagnitude) {
  GlonassString s;
  s.setSignMagnitude(20, 5, -7);
  EXPECT_EQ(s.getUnsigned(20, 5), 0x17u);  // sign 1, magnitude 0111
  s.setSignMagnitude(20, 5, true, 0);
  EXPECT_EQ(s.getUnsigned(20, 5), 0x10u);  // negative zero
  s.setSignMagnitude(20, 5, 0);
  EXPECT_EQ(s.getUnsigned(20, 5), 0x00u);
  s.setScaledSignMagnitude(20, 5, -2.5, 1.0);  // halves away from zero
  EXPECT_EQ(s.getUnsigned(20, 5), 0x13u);
  s.setScaledSignMagnitude(20, 5, -1e-9, 1.0);  // rounds to a negative zero
  EXPECT_EQ(s.getUnsigned(20, 5), 0x10u);
}

TEST(GlonassString, FieldsOutsideTheStringOrTooLargeThrow) {
  GlonassString s;
  EXPECT_THROW(s.setSignMagnitude(20, 5, 16), std::out_of_range);  // magnitude needs 5 bits
  EXPECT_THROW(s.setSignMagnitude(20, 5, -16), std::out_of_range);
  EXPECT_THROW(s.setUnsigned(20, 4, 16), std::out_of_range);
  EXPECT_THROW(s.setUnsigned(84, 3, 0), std::out_of_range);  // reaches bit 86
  EXPECT_THROW(s.setUnsigned(0, 3, 0), std::out_of_range);
  EXPECT_THROW(s.bit(86), std::out_of_range);
  EXPECT_THROW(s.setBit(9, 2), std::out_of_range);
  EXPECT_THROW(s.setStringNumber(0), std::out_of_range);
  EXPECT_THROW(s.setStringNumber(16), std::out_of_range);
  EXPECT_THROW(s.setScaledSignMagnitude(20, 5, std::nan(""), 1.0), std::out_of_range);
  EXPECT_THROW(s.setScaledSignMagnitude(20, 5, 1.0, 0.0), std::out_of_range);
}

TEST(GlonassString, StringNumberClearsTheIdleBit) {
  GlonassString s;
  s.setBit(85, 1);
  s.setStringNumber(11);
  EXPECT_EQ(s.bit(85), 0);
  EXPECT_EQ(s.stringNumber(), 11);
  EXPECT_EQ(s.frame()[0], 0x0B);  // three padding bits, idle bit, m = 1011
}

}  // namespace
