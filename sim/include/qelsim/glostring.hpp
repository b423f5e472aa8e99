// GLONASS standard-accuracy string encoder (GLONASS ICD, 4.3, and its data verification
// algorithm for the check bits).
//
// A string is 85 bits numbered 85 (sent first) down to 1: bit 85 is the idle bit (0), bits
// 84-81 the string number m, bits 80-9 the data, bits 8-1 the Hamming (85,77) check bits
// beta8..beta1. A field occupies bits [low, low + length - 1] with its most significant bit at
// the highest number (sent first). Numeric fields are sign-magnitude: the field's top bit is the
// sign (1 = negative) and the rest the magnitude, so a negative zero exists and is kept.
//
// This is a generic string: the check bits and the bit fields; the meaning of the fields of
// each string number is left to the caller.
#pragma once

#include <array>
#include <cstdint>

namespace qelsim {

inline constexpr int kGlonassStringBits = 85;
inline constexpr int kGlonassIdleBit = 85;
inline constexpr int kGlonassFirstDataBit = 9;  // bits 9..85 are covered by the check bits
inline constexpr int kGlonassCheckBits = 8;

class GlonassString {
 public:
  GlonassString() = default;
  // From ICD bits 85..1 most significant first with three zero bits at the end (RTKLIB's
  // test_glostr layout, the navbits `glo_string` rows).
  static GlonassString fromIcdBytes(const std::array<std::uint8_t, 11>& icd);
  // From the 0x0C frame's layout (three padding bits, then ICD bits 85..1).
  static GlonassString fromFrame(const std::array<std::uint8_t, 11>& frame);

  // ICD bit n (1..85): 0 or 1. Throws std::out_of_range for another n.
  int bit(int n) const;
  void setBit(int n, int value);  // value 0 or 1

  // Unsigned field of bits low..low+length-1 (length 1..64); throws std::out_of_range when the
  // value needs more bits or the field leaves 1..85.
  void setUnsigned(int low, int length, std::uint64_t value);
  std::uint64_t getUnsigned(int low, int length) const;
  // Sign-magnitude field: sign in bit low+length-1, magnitude in the bits below it.
  void setSignMagnitude(int low, int length, bool negative, std::uint64_t magnitude);
  void setSignMagnitude(int low, int length, std::int64_t value);  // 0 is written as +0
  // A physical value in units of `lsb`, rounded to nearest (halves away from zero); the sign bit
  // is the sign of the value as a double, so -0.0 (and a negative value that rounds to 0) gives
  // a negative zero. Throws std::out_of_range for a non-finite value or one too large.
  void setScaledSignMagnitude(int low, int length, double value, double lsb);

  // String number m, bits 84-81 (1..15); also clears the idle bit 85.
  void setStringNumber(int m);
  int stringNumber() const;

  // Computes beta1..beta8 from bits 9..85 and stores them in bits 1..8.
  GlonassString& setCheckBits();
  // The stored check bits: bit i-1 of the result is ICD bit i (beta_i).
  std::uint8_t checkBits() const;
  // Which checks fail: bit i-1 for c_i (i = 1..7), bit 7 for c_sigma. 0 for a valid string.
  std::uint8_t syndrome() const;

  std::array<std::uint8_t, 11> icdBytes() const;  // layout of fromIcdBytes
  std::array<std::uint8_t, 11> frame() const;     // layout of the 0x0C frame

  bool operator==(const GlonassString&) const = default;

 private:
  std::array<std::uint8_t, kGlonassStringBits + 1> bits_{};  // index = ICD bit number; [0] unused
};

// The check bits beta1..beta8 (bit i-1 = beta_i) that make `s` valid, from its bits 9..85.
std::uint8_t glonassCheckBits(const GlonassString& s);

// The string with its check bits, in the 0x0C frame's layout.
std::array<std::uint8_t, 11> glonassEncodeString(GlonassString s);

}  // namespace qelsim
