// Rounding of broadcast parameters to what their message fields can carry.
//
// The synthetic constellations keep every broadcast parameter as an exact multiple of its
// field's scale factor, so an encoder writes it without loss and a decoder gets back the very
// value the truth was computed with. Private to sim/.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace qelsim::quantize {

// How a field stores its sign: GPS LNAV uses two's complement, GLONASS sign and magnitude.
enum class Sign { Unsigned, TwosComplement, SignMagnitude };

// The field's integer nearest to value / lsb (halves away from zero); throws std::out_of_range
// naming the field when it does not fit `bits` bits.
inline std::int64_t toInteger(double value, double lsb, int bits, Sign sign, const char* field) {
  const double q = value / lsb;
  std::int64_t lo = 0, hi = 0;
  switch (sign) {
    case Sign::Unsigned: hi = (std::int64_t{1} << bits) - 1; break;
    case Sign::TwosComplement:
      lo = -(std::int64_t{1} << (bits - 1));
      hi = (std::int64_t{1} << (bits - 1)) - 1;
      break;
    case Sign::SignMagnitude:
      hi = (std::int64_t{1} << (bits - 1)) - 1;
      lo = -hi;
      break;
  }
  if (!std::isfinite(q) || q < static_cast<double>(lo) - 0.5 || q > static_cast<double>(hi) + 0.5) {
    throw std::out_of_range(std::string("qelsim: ") + field + " does not fit its " +
                            std::to_string(bits) + "-bit field");
  }
  const std::int64_t n = std::llround(q);
  if (n < lo || n > hi) {
    throw std::out_of_range(std::string("qelsim: ") + field + " does not fit its field");
  }
  return n;
}

// The representable value nearest to `value`: toInteger(...) * lsb.
inline double toField(double value, double lsb, int bits, Sign sign, const char* field) {
  return static_cast<double>(toInteger(value, lsb, bits, sign, field)) * lsb;
}

// The same for a field in semicircles (or semicircles/s) holding a value in radians: the
// integer of value / pi / lsb, given back as integer * lsb * pi with the ICD's pi.
inline double toSemicircleField(double radians, double pi, double lsb, int bits, Sign sign,
                                const char* field) {
  return static_cast<double>(toInteger(radians / pi, lsb, bits, sign, field)) * lsb * pi;
}

// An angle (radians) in a two's complement semicircle field of `bits` bits spanning the full
// circle: the integer nearest to angle / pi / lsb reduced modulo the circle, so that an angle at
// +pi wraps to -1 semicircle instead of overflowing the field.
inline double toSemicircleAngle(double radians, double pi, double lsb, int bits) {
  const double q = radians / pi / lsb;
  if (!std::isfinite(q) || std::fabs(q) > 0x1.0p62) {
    throw std::out_of_range("qelsim: angle not representable");
  }
  const std::int64_t circle = std::int64_t{1} << bits;  // counts of 2 semicircles
  std::int64_t n = std::llround(q) % circle;
  if (n < -(circle / 2)) n += circle;
  if (n >= circle / 2) n -= circle;
  return static_cast<double>(n) * lsb * pi;
}

}  // namespace qelsim::quantize
