// GLONASS string encoder; see qelsim/glostring.hpp.
#include "qelsim/glostring.hpp"

#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "qelsim/payload.hpp"

namespace qelsim {
namespace {

// Sets of ICD bit numbers 1..85 as two 64-bit masks.
struct BitSet {
  std::uint64_t lo = 0;  // bits 1..63 at positions 1..63
  std::uint64_t hi = 0;  // bits 64..85 at positions 0..21

  constexpr void add(int n) {
    // Bit numbers go past 63, and shifting a 64-bit one that far is undefined, hence the second
    // mask.
    if (n < 64) {
      lo |= std::uint64_t{1} << n;
    } else {
      hi |= std::uint64_t{1} << (n - 64);
    }
  }
  constexpr bool has(int n) const {
    return n < 64 ? ((lo >> n) & 1u) != 0 : ((hi >> (n - 64)) & 1u) != 0;
  }
};

// The sets below are constexpr, so they are built at compile time and the encoder pays nothing for
// them at run time.
constexpr BitSet bitList(std::initializer_list<int> bits) {
  BitSet s;
  for (const int b : bits) s.add(b);
  return s;
}

// Inclusive ranges {first, last}.
constexpr BitSet bitRanges(std::initializer_list<std::array<int, 2>> ranges) {
  BitSet s;
  for (const auto& r : ranges) {
    for (int b = r[0]; b <= r[1]; ++b) s.add(b);
  }
  return s;
}

// GLONASS ICD 4.7, Hamming code (85,77): check bit beta_i (i = 1..7) makes the modulo-2 sum of
// itself and the data bits of c_i zero.
constexpr BitSet kC1 = bitList({9,  10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32,
                                34, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59,
                                61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84});
constexpr BitSet kC2 = bitList({9,  11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33,
                                34, 36, 37, 40, 41, 44, 45, 48, 49, 52, 53, 56, 57, 60,
                                61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84});
constexpr BitSet kC3 = bitList({10, 11, 12, 16, 17, 18, 19, 23, 24, 25, 26, 31, 32, 33,
                                34, 38, 39, 40, 41, 46, 47, 48, 49, 54, 55, 56, 57, 62,
                                63, 64, 65, 69, 70, 71, 72, 77, 78, 79, 80, 85});
constexpr BitSet kC4 = bitRanges({{13, 19}, {27, 34}, {42, 49}, {58, 65}, {73, 80}});
constexpr BitSet kC5 = bitRanges({{20, 34}, {50, 65}, {81, 85}});
constexpr BitSet kC6 = bitRanges({{35, 65}});
constexpr BitSet kC7 = bitRanges({{66, 85}});
// Index i - 1 holds the set of check bit i, the same order as the bits of beta and of the
// syndrome.
constexpr BitSet kCheckSets[7] = {kC1, kC2, kC3, kC4, kC5, kC6, kC7};
// beta8 (c_sigma) makes the sum of all 85 bits, check bits and data bits, even.

void checkBitNumber(int n) {
  if (n < 1 || n > kGlonassStringBits) {
    throw std::out_of_range("qelsim: GLONASS string bit " + std::to_string(n));
  }
}

void checkField(int low, int length) {
  // A length of 64 is allowed here, so code that shifts by the length must treat it separately, as
  // setUnsigned does.
  if (length < 1 || length > 64 || low < 1 || low + length - 1 > kGlonassStringBits) {
    throw std::out_of_range("qelsim: GLONASS field of " + std::to_string(length) +
                            " bits at bit " + std::to_string(low));
  }
}

// Adds data bits alone, modulo 2. The result is thus the value check bit i must have; syndrome
// adds the stored check bit to it to see whether they agree.
int sumOver(const GlonassString& s, const BitSet& set) {
  int sum = 0;
  for (int n = kGlonassFirstDataBit; n <= kGlonassStringBits; ++n) {
    if (set.has(n)) sum ^= s.bit(n);
  }
  return sum;
}

}  // namespace

GlonassString GlonassString::fromIcdBytes(const std::array<std::uint8_t, 11>& icd) {
  // 85 bits leave three of the 88 unused, here at the low end of byte 10. Bit 1 has stream
  // position 84 and so sits at bit 3 of that byte.
  if ((icd[10] & 0x07u) != 0) {
    throw std::invalid_argument("qelsim: the last three bits after ICD bit 1 must be zero");
  }
  GlonassString s;
  for (int n = 1; n <= kGlonassStringBits; ++n) {
    // Bit 85 is the most significant bit of byte 0; bit n is stream position 85 - n.
    const int pos = kGlonassStringBits - n;
    s.bits_[static_cast<std::size_t>(n)] =
        static_cast<std::uint8_t>((icd[static_cast<std::size_t>(pos / 8)] >> (7 - pos % 8)) & 1u);
  }
  return s;
}

GlonassString GlonassString::fromFrame(const std::array<std::uint8_t, 11>& frame) {
  // In this form the three spare bits are at the top of byte 0, not at the end as in the ICD
  // bytes, so the two layouts are not interchangeable.
  if ((frame[0] & 0xE0u) != 0) {
    throw std::invalid_argument("qelsim: the three padding bits before ICD bit 85 must be zero");
  }
  GlonassString s;
  for (int n = 1; n <= kGlonassStringBits; ++n) {
    s.bits_[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(glonassStringBit(frame, n));
  }
  return s;
}

int GlonassString::bit(int n) const {
  checkBitNumber(n);
  return bits_[static_cast<std::size_t>(n)];
}

void GlonassString::setBit(int n, int value) {
  checkBitNumber(n);
  if (value != 0 && value != 1) throw std::out_of_range("qelsim: a bit is 0 or 1");
  // The array is indexed by the ICD bit number itself, one element per bit; element 0 is not
  // reached through this method.
  bits_[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(value);
}

void GlonassString::setUnsigned(int low, int length, std::uint64_t value) {
  checkField(low, length);
  // The length test comes first because shifting by 64 is undefined, and a 64-bit field can take
  // any value. Both checks run before the first write, so a refused value changes nothing.
  if (length < 64 && (value >> length) != 0) {
    throw std::out_of_range("qelsim: GLONASS value " + std::to_string(value) + " needs more than " +
                            std::to_string(length) + " bits");
  }
  for (int k = 0; k < length; ++k) setBit(low + k, static_cast<int>((value >> k) & 1u));
}

std::uint64_t GlonassString::getUnsigned(int low, int length) const {
  checkField(low, length);
  std::uint64_t v = 0;
  for (int k = length - 1; k >= 0; --k) v = v << 1 | static_cast<std::uint64_t>(bit(low + k));
  return v;
}

// The sign occupies the field's top bit and the magnitude the length - 1 bits below it. This is
// not two's complement: -5 in a 5-bit field is 10101, not 11011.
void GlonassString::setSignMagnitude(int low, int length, bool negative, std::uint64_t magnitude) {
  checkField(low, length);
  if (length < 2) throw std::out_of_range("qelsim: a sign-magnitude field has at least 2 bits");
  setUnsigned(low, length - 1, magnitude);
  setBit(low + length - 1, negative ? 1 : 0);
}

void GlonassString::setSignMagnitude(int low, int length, std::int64_t value) {
  // The magnitude of INT64_MIN does not fit 63 bits; unsigned negation keeps it defined and
  // setUnsigned rejects it.
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  setSignMagnitude(low, length, value < 0, magnitude);
}

void GlonassString::setScaledSignMagnitude(int low, int length, double value, double lsb) {
  // Also refuses NaN, a zero or negative scale, and infinities, before any of them can reach the
  // integer conversion.
  if (!std::isfinite(value) || !std::isfinite(lsb) || lsb <= 0.0) {
    throw std::out_of_range("qelsim: GLONASS value or scale not finite");
  }
  const double units = std::fabs(value) / lsb;
  // Keeps llround within a signed 64-bit result. The real limit of the field is applied later, by
  // setUnsigned.
  if (units > 9.0e18) throw std::out_of_range("qelsim: GLONASS value far out of range");
  // Halves round away from zero. The sign comes from the unrounded value, so -0.4 units is stored
  // as magnitude 0 with the sign bit set.
  setSignMagnitude(low, length, std::signbit(value),
                   static_cast<std::uint64_t>(std::llround(units)));
}

// Also clears the idle bit, so a string built from here on has a defined value there. The number 0
// is refused although four bits could hold it.
void GlonassString::setStringNumber(int m) {
  if (m < 1 || m > 15) throw std::out_of_range("qelsim: GLONASS string number " + std::to_string(m));
  setUnsigned(81, 4, static_cast<std::uint64_t>(m));
  setBit(kGlonassIdleBit, 0);
}

int GlonassString::stringNumber() const { return static_cast<int>(getUnsigned(81, 4)); }

GlonassString& GlonassString::setCheckBits() {
  // All eight values are computed before the first is written. They depend on the data bits alone,
  // so calling this twice gives the same string.
  const std::uint8_t beta = glonassCheckBits(*this);
  for (int i = 1; i <= kGlonassCheckBits; ++i) setBit(i, (beta >> (i - 1)) & 1);
  return *this;
}

std::uint8_t GlonassString::checkBits() const {
  unsigned beta = 0;
  for (int i = 1; i <= kGlonassCheckBits; ++i) beta |= static_cast<unsigned>(bit(i)) << (i - 1);
  return static_cast<std::uint8_t>(beta);
}

// Returns 0 for a consistent string. Bits 0 to 6 flag the failing sets and 0x80 an odd total.
// Flipping data bit 9 of a good string gives 0x83, as it belongs to sets 1 and 2; flipping check
// bit 1 gives 0x81.
std::uint8_t GlonassString::syndrome() const {
  unsigned failed = 0;
  for (int i = 1; i <= 7; ++i) {
    if ((bit(i) ^ sumOver(*this, kCheckSets[i - 1])) != 0) failed |= 1u << (i - 1);
  }
  int all = 0;
  for (int n = 1; n <= kGlonassStringBits; ++n) all ^= bit(n);
  if (all != 0) failed |= 0x80u;
  return static_cast<std::uint8_t>(failed);
}

// The inverse of fromIcdBytes. The array starts zeroed, and the loop just adds bits, so the last
// three stay zero as that method requires.
std::array<std::uint8_t, 11> GlonassString::icdBytes() const {
  std::array<std::uint8_t, 11> out{};
  for (int n = 1; n <= kGlonassStringBits; ++n) {
    const int pos = kGlonassStringBits - n;
    out[static_cast<std::size_t>(pos / 8)] = static_cast<std::uint8_t>(
        out[static_cast<std::size_t>(pos / 8)] | (bit(n) << (7 - pos % 8)));
  }
  return out;
}

std::array<std::uint8_t, 11> GlonassString::frame() const {
  return glonassStringFromIcdBytes(icdBytes());
}

// Works from the data bits and ignores the check bits stored in the string. With data bit 9 alone
// set, the first two checks are 1 and cancel in sum; the data bit then makes sum 1, so the last
// check is 1 and the result is 0x83, four ones in all.
std::uint8_t glonassCheckBits(const GlonassString& s) {
  unsigned beta = 0;
  int sum = 0;  // of beta1..beta7 and the data bits, for c_sigma
  for (int i = 1; i <= 7; ++i) {
    const int b = sumOver(s, kCheckSets[i - 1]);
    beta |= static_cast<unsigned>(b) << (i - 1);
    sum ^= b;
  }
  for (int n = kGlonassFirstDataBit; n <= kGlonassStringBits; ++n) sum ^= s.bit(n);
  beta |= static_cast<unsigned>(sum) << 7;
  return static_cast<std::uint8_t>(beta);
}

// Takes its argument by value, so the check bits are set in a copy and the caller's string stays
// as it was.
std::array<std::uint8_t, 11> glonassEncodeString(GlonassString s) { return s.setCheckBits().frame(); }

}  // namespace qelsim
