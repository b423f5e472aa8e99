// GLONASS high-accuracy navigation message as the receiver passes it on: strings 1-10 in 10-s
// frames, 56 bits in 7 bytes.
//
// Bit numbering: bit n (1..56) is bit (n - 1) mod 8 of byte (n - 1) div 8. Bits 1-6 are the check
// bits beta1..beta6 of a shortened Hamming code over bits 8-50 (the six check sets below), bit 7
// the overall parity that makes bits 1-50 even, bits 8-50 the data with the string number in
// bits 47-50, bits 51-56 outside the code (written 0). A field of width w at bit p occupies
// p .. p + w - 1, least significant first; a signed field is sign-magnitude with its sign in
// bit p + w - 1.
//
// Content (bit (width), S = signed):
//   1  tau_n 8 (22 S, 2^-30 s); tk of the frame start: tens of seconds 30 (3), minutes 33 (6),
//      hours 39 (5)
//   2  x 8 (29 S, 2^-13 km); ax 37 (5 S, 2^-30 km/s^2); health 44 (2); l_n 46 (1)
//   3  y 8 (29 S); ay 37 (5 S); M 45 (2)
//   4  z 8 (29 S); az 37 (5 S)
//   5  vx 8 (27 S, 2^-23 km/s); tb 40 (7, 15 min)
//   6  vy 8 (27 S); gamma_n 35 (11 S, 2^-40); l_n 46 (1)
//   7  vz 8 (27 S); dTau_n 40 (5 S, 2^-30 s)
//   8, 9, 10  by the frame's phase in its 30-s cycle and its almanac record, below
//
// Cycles. Frames start at every 10 s of the GLONASS day. The frame's phase is
// (tens of seconds) mod 3, so a 30-s time-parameter cycle starts at every :00 and :30; its
// index in the 72-frame (12-min) almanac cycle is F = (s of day mod 720) div 10 (tens + 6 x
// (minutes mod 12)), which gives the almanac record F div 3 + 1 and the same phase F mod 3.
//   string 8, phase 0  mask of C_n 8 (24: position 1 in bit 31 .. 24 in bit 8);
//                      tau^A 32 (10 S, 2^-18 s); n^A 42 (5)
//   string 9, phase 0  lambda^A 8 (21 S, 2^-20); omega^A 29 (16 S, 2^-15)
//   string 8, phase 1  e^A 32 (15, 2^-20)
//   string 9, phase 1  t_lambda^A 8 (21, 2^-5 s); dI^A 29 (18 S, 2^-20)
//   string 8, phase 2  tauC coarse 8 (28 S, 2^-27 s); N^A 36 (11)
//   string 9, phase 2  dT^A 8 (22 S, 2^-9 s); dT'^A 30 (7 S, 2^-14 s); H^A 37 (5);
//                      tauC fine 42 (4, 2^-31 s)
//   string 10          N_T 8 (11); N4 19 (5); in phase 2 also KP 24 (2), B2 26 (10 S, 2^-16),
//                      B1 36 (11 S, 2^-10 s)
// tauC is split as a 32-bit sign-magnitude value of 2^-31 s: the sign and the 27 upper magnitude
// bits form the coarse part, the 4 lower bits the fine part.
//
// Timing. String k (1..10) of a frame starting at T is sent from T + k - 1 to T + k; as for the
// standard-accuracy strings, the receiver delivers in the frame stamped t the last string that
// had ended by t - 1 s, so string k is delivered with tag T + k + 1 (string 10 with the next
// frame's T + 11, before that frame's string 1 at T + 12).
//
// Rounding and errors as in glonav.hpp: nearest, halves away from zero, negative zeros kept,
// std::out_of_range for a value too large for its field.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "qelsim/glonav.hpp"

namespace qelsim {

inline constexpr int kGloHaBits = 56;
inline constexpr int kGloHaFirstDataBit = 8;
inline constexpr int kGloHaLastCodedBit = 50;
inline constexpr int kGloHaParityBit = 7;
inline constexpr int kGloHaStrings = 10;
inline constexpr int kGloHaFrameSeconds = 10;
inline constexpr int kGloHaCycleFrames = 72;  // almanac cycle, 12 min
inline constexpr int kGloHaPhases = 3;        // time-parameter cycle, 30 s

class GloHaString {
 public:
  GloHaString() = default;
  explicit GloHaString(const std::array<std::uint8_t, 7>& bytes);

  int bit(int n) const;  // n 1..56, else std::out_of_range
  void setBit(int n, int value);
  void setUnsigned(int low, int width, std::uint64_t value);
  std::uint64_t getUnsigned(int low, int width) const;
  void setSignMagnitude(int low, int width, bool negative, std::uint64_t magnitude);
  // value / lsb rounded to nearest; sign from the double's sign bit (see glonav.hpp).
  void setScaledSignMagnitude(int low, int width, double value, double lsb);
  void setScaledUnsigned(int low, int width, double value, double lsb);

  void setStringNumber(int m);  // bits 47-50, 1..10 (0..15 fit)
  int stringNumber() const;

  GloHaString& setCheckBits();  // beta1..beta6 and the overall parity bit
  // Failing checks: bit i-1 for c_i (i = 1..6), bit 6 for the overall parity. 0 = valid.
  std::uint8_t syndrome() const;

  const std::array<std::uint8_t, 7>& bytes() const { return bytes_; }
  bool operator==(const GloHaString&) const = default;

 private:
  std::array<std::uint8_t, 7> bytes_{};
};

// The positions of check set i (1..6), bits 8..50.
std::span<const int> gloHaCheckSet(int i);  // std::out_of_range for another i

// One high-accuracy string interval; times are library time tags (GLONASS time).
struct GloHaStringSlot {
  std::int64_t start = 0;       // first bit of the string
  int string = 1;               // 1..10
  std::int64_t frameStart = 0;  // multiple of 10
};
// The string on the air at a tag, and the one delivered in the frame stamped with it.
GloHaStringSlot gloHaStringAt(std::int64_t timeTag);
GloHaStringSlot gloHaStringDeliveredAt(std::int64_t timeTag);

// String `string` (1..10) of the frame that starts at frameStart (s of the GLONASS day, a
// multiple of 10), check bits included. Throws std::invalid_argument for a string outside
// 1..10, a frame start that is no multiple of 10 s inside the day, or a tb that is no multiple
// of 15 min.
GloHaString gloHighAccuracyString(const GloBroadcast& b, int string, std::uint32_t frameStart);
std::array<std::uint8_t, 7> encodeHighAccuracyString(const GloBroadcast& b, int string,
                                                     std::uint32_t frameStart);
// The string delivered in the frame stamped with the tag (Block::glonassHighAccuracyString).
std::array<std::uint8_t, 7> gloHighAccuracyStringAt(const GloBroadcast& b, std::int64_t timeTag);

}  // namespace qelsim
