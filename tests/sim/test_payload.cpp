// Byte order of the navigation payloads. Truth: IS-GPS-200 word and bit numbering (TLM word
// 1, HOW word 2 with the subframe ID in bits 20-22) and the GLONASS ICD string numbering (bit
// 85 idle, bits 84-81 string number), mapped to the frame as the receiver stores them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "qelsim/payload.hpp"

namespace {

TEST(GpsSubframe, WordsLandLeastSignificantByteFirstFromWordTen) {
  std::array<std::uint32_t, 10> w{};
  w[0] = 0x8B1234;  // TLM: preamble 10001011 first
  w[1] = 0xABCDEF;  // HOW
  w[9] = 0x010203;
  const auto f = qelsim::gpsSubframeFromWords(w);
  EXPECT_EQ(f[27], 0x34);
  EXPECT_EQ(f[28], 0x12);
  EXPECT_EQ(f[29], 0x8B);
  EXPECT_EQ(f[24], 0xEF);
  EXPECT_EQ(f[26], 0xAB);
  EXPECT_EQ(f[0], 0x03);
  EXPECT_EQ(f[2], 0x01);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(qelsim::gpsSubframeWord(f, k), w[static_cast<std::size_t>(k - 1)]) << k;
}

TEST(GpsSubframe, EveryDataBitAtItsPlace) {
  // Data bit p (1..240, word 1 first, MSB first) belongs at bit (240 - p) mod 8 of byte
  // (240 - p) div 8.
  for (int p = 1; p <= 240; ++p) {
    std::array<std::uint32_t, 10> w{};
    const int word = (p - 1) / 24;
    const int bitInWord = (p - 1) % 24;  // 0 = most significant of the 24
    w[static_cast<std::size_t>(word)] = 1u << (23 - bitInWord);
    const auto f = qelsim::gpsSubframeFromWords(w);
    for (int byte = 0; byte < 30; ++byte) {
      const int expect = byte == (240 - p) / 8 ? 1 << ((240 - p) % 8) : 0;
      ASSERT_EQ(f[static_cast<std::size_t>(byte)], expect) << "bit " << p << " byte " << byte;
    }
  }
}

TEST(GpsSubframe, SubframeIdOfTheHow) {
  for (std::uint32_t id = 0; id < 8; ++id) {
    std::array<std::uint32_t, 10> w{};
    // HOW: 17-bit TOW count, alert, anti-spoof, 3-bit subframe ID, 2 parity-solving bits.
    w[1] = (0x1FFFFu << 7) | (id << 2) | 0x3;
    const auto f = qelsim::gpsSubframeFromWords(w);
    EXPECT_EQ((f[24] >> 2) & 7, static_cast<int>(id));
  }
}

TEST(GpsSubframe, IcdBytesAreReversed) {
  std::array<std::uint8_t, 30> icd{};
  std::array<std::uint32_t, 10> w{};
  for (std::size_t i = 0; i < 10; ++i) {
    w[i] = static_cast<std::uint32_t>(0x100000 * (i + 1) + 0x0401 * i + 7);
    icd[3 * i] = static_cast<std::uint8_t>(w[i] >> 16);
    icd[3 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
    icd[3 * i + 2] = static_cast<std::uint8_t>(w[i]);
  }
  EXPECT_EQ(qelsim::gpsSubframeFromIcdBytes(icd), qelsim::gpsSubframeFromWords(w));
}

TEST(GpsSubframe, RejectsWideWordsAndBadIndices) {
  std::array<std::uint32_t, 10> w{};
  w[4] = 0x1000000;
  EXPECT_THROW(qelsim::gpsSubframeFromWords(w), std::out_of_range);
  EXPECT_THROW(qelsim::gpsSubframeWord({}, 0), std::out_of_range);
  EXPECT_THROW(qelsim::gpsSubframeWord({}, 11), std::out_of_range);
}

TEST(GlonassString, EveryIcdBitAtItsPlace) {
  // Input: ICD bits 85..1 most significant first; frame: bit j of byte b is ICD bit
  // 81 - 8b + j.
  for (int n = 1; n <= 85; ++n) {
    std::array<std::uint8_t, 11> icd{};
    const int pos = 85 - n;  // 0 = first bit of the input
    icd[static_cast<std::size_t>(pos / 8)] = static_cast<std::uint8_t>(0x80 >> (pos % 8));
    const auto f = qelsim::glonassStringFromIcdBytes(icd);
    for (int b = 0; b < 11; ++b) {
      for (int j = 0; j < 8; ++j) {
        const int bit = (f[static_cast<std::size_t>(b)] >> j) & 1;
        ASSERT_EQ(bit, 81 - 8 * b + j == n ? 1 : 0) << "ICD bit " << n << " byte " << b << " bit " << j;
      }
    }
    EXPECT_EQ(qelsim::glonassStringBit(f, n), 1) << n;
  }
}

TEST(GlonassString, StringNumberInTheLowNibbleOfByteZero) {
  for (int m = 1; m <= 15; ++m) {
    std::array<std::uint8_t, 11> icd{};
    // ICD bit 85 (idle, 0) then bits 84..81 the string number.
    icd[0] = static_cast<std::uint8_t>(m << 3);
    const auto f = qelsim::glonassStringFromIcdBytes(icd);
    EXPECT_EQ(f[0] & 0x0F, m);
    EXPECT_EQ(f[0] & 0xE0, 0);  // padding bits 88..86
  }
}

TEST(GlonassString, RejectsBitsAfterBitOne) {
  std::array<std::uint8_t, 11> icd{};
  icd[10] = 0x01;
  EXPECT_THROW(qelsim::glonassStringFromIcdBytes(icd), std::invalid_argument);
  EXPECT_THROW(qelsim::glonassStringBit({}, 0), std::out_of_range);
  EXPECT_THROW(qelsim::glonassStringBit({}, 89), std::out_of_range);
}

}  // namespace
