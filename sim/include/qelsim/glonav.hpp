// GLONASS standard-accuracy navigation message (GLONASS ICD, edition 5.1, 4.3-4.5): physical
// values -> the 85-bit strings 1-15 of the five 30-s frames of the 2.5-min superframe, and the
// container of the L3 string.
//
// Layout of a superframe (ICD Table 4.4 and Figures 4.6-4.11):
//   strings 1-4 of every frame   immediate data of the transmitting satellite
//   string 5 of every frame      NA, tauC, N4, tauGPS, ln
//   frames 1-4, strings 6-15     almanac of five satellites each: almanac positions
//                                5 (f - 1) + 1 .. 5 f, two strings per position (6/7, 8/9, ...)
//   frame 5, strings 6-13        almanac of positions 21-24
//   frame 5, string 14           B1, B2, KP (the rest reserved)
//   frame 5, string 15           reserved, ln
// Superframes start at 00:00:00 of every GLONASS day (navtiming.hpp), so the frame of a frame
// start tk (s of the day) is (tk mod 150) div 30 + 1.
//
// Bit positions are the ICD's (85 .. 1, see glostring.hpp); every numeric field is
// sign-magnitude, the sign (1 = negative) in its highest bit. A physical value is divided by
// its scale and rounded to the nearest integer (halves away from zero); a negative value that
// rounds to zero, and -0.0, give a negative zero, which real satellites broadcast too. A value
// too large for its field throws std::out_of_range. Values outside the ICD's ranges but inside
// the field (tb 96, an acceleration of 7 LSB, ...) are written as given: checking them is the
// decoder's work.
//
// Units follow the library's tables: tblOprGlo_t (m, m/s, m/s^2 in PZ-90; km on the wire),
// tblTmPrmGlo_t and tblAlmGloRec_t (semicircles and seconds).
#pragma once

#include <array>
#include <cstdint>

#include "qelsim/frame.hpp"
#include "qelsim/glostring.hpp"

namespace qelsim {

// Immediate data of strings 1-4 (ICD Table 4.5), also the source of the high-accuracy
// ephemeris strings (glonavha.hpp).
struct GloImmediateData {
  std::uint32_t tb = 0;                 // s of the GLONASS day, multiple of 900 (7-bit tb = tb/900)
  double x = 0.0, y = 0.0, z = 0.0;     // position at tb, m, PZ-90
  double vx = 0.0, vy = 0.0, vz = 0.0;  // velocity at tb, m/s
  double ax = 0.0, ay = 0.0, az = 0.0;  // lunisolar acceleration at tb, m/s^2
  double gamma = 0.0;                   // relative carrier frequency deviation gamma_n(tb)
  double tau = 0.0;                     // tau_n(tb), s
  double dTau = 0.0;                    // L2-L1 delay difference, s
  int ft = 0;                           // accuracy index F_T, 4 bits
  int nt = 0;                           // day number N_T, 11 bits
  int m = 1;                            // satellite type M, 2 bits (1 = GLONASS-M)
  int slot = 1;                         // n, 5 bits (string 4)
  int bn = 0;                           // health word B_n, 3 bits (string 2)
  int ln = 0;                           // health flag l_n: string 3 bit 65, strings 5-15 bit 9
  int p1 = 0;                           // 2-bit code of the tb interval: 0, 1, 2, 3 = 0, 30, 45, 60 min
  int p2 = 0;                           // 1 when tb / 15 min is odd
  int p3 = 0;                           // 1 = five almanac satellites in this frame
  int p4 = 0;                           // 1 = ephemeris uploaded at this tb
  int p = 0;                            // 2-bit technological parameter P (string 3 bits 67-66)
  int en = 0;                           // age of the data E_n, days, 5 bits
  int haHealth = 0;                     // 2-bit health of high-accuracy string 2 (bits 44-45)
};

// Time parameters of string 5 and string 14 of frame 5; names and units of tblTmPrmGlo_t.
struct GloTimeData {
  int na = 0;           // day number N^A, 11 bits
  int n4 = 0;           // four-year interval N4, 5 bits
  double tauC = 0.0;    // s, 2^-31
  double tauGps = 0.0;  // s, 2^-30
  double b1 = 0.0;      // s, 2^-10
  double b2 = 0.0;      // s/day, 2^-16
  int kp = 0;           // 2 bits
};

// One almanac position (ICD Table 4.9); names and units of tblAlmGloRec_t.
struct GloAlmanacRecord {
  int onSystem = 0;      // C_n, 1 bit
  int m = 1;             // M^A_n, 2 bits
  int num = 0;           // n^A, 5 bits
  int lit = 0;           // H^A_n as broadcast, 5 bits (channels -7..-1 are 25..31)
  double tau = 0.0;      // s, 2^-18
  double lambda = 0.0;   // semicircles, 2^-20
  double lambdaT = 0.0;  // s, 2^-5, unsigned
  double dI = 0.0;       // semicircles, 2^-20
  double dT = 0.0;       // s/orbit, 2^-9
  double dTdot = 0.0;    // s/orbit^2, 2^-14
  double e = 0.0;        // 2^-20, unsigned
  double omega = 0.0;    // semicircles, 2^-15
};

// Bits the ICD marks as not used. Written as given; real satellites set some of them (bit 27 of
// string 4 is 1 in the u-blox 2019 and gnss-sdr 2016 strings 4 of the test data, 0 in the
// NovAtel 2016 one).
struct GloReservedBits {
  std::uint32_t string1 = 0;           // bits 80-79
  std::uint32_t string2 = 0;           // bits 69-65
  std::uint32_t string3 = 0;           // bit 68
  std::uint32_t string4High = 0;       // bits 48-35
  std::uint32_t string4Low = 0;        // bits 29-27
  std::uint32_t string5 = 0;           // bit 37
  std::uint64_t frame5String14 = 0;    // bits 57-9
  std::uint64_t frame5String15Low = 0; // bits 73-10
  std::uint32_t frame5String15High = 0;  // bits 80-74
};

// Everything one satellite broadcasts in the standard-accuracy (and high-accuracy) message.
struct GloBroadcast {
  GloImmediateData eph;
  GloTimeData time;
  std::array<GloAlmanacRecord, 24> almanac{};  // almanac positions 1-24
  GloReservedBits reserved;
};

// The almanac position (1-24) whose data string `string` of frame `frame` carries, with
// `second` true for its second string (odd string number); 0 for a string without almanac.
struct GloAlmanacPlace {
  int position = 0;
  bool second = false;
};
GloAlmanacPlace gloAlmanacPlace(int frame, int string);

// ICD tk of a frame start: hours (5 bits), minutes (6 bits), and the 30-s flag.
// secondsOfDay must be a multiple of 30 in 0..86370, else std::invalid_argument.
std::uint32_t gloTkField(std::uint32_t secondsOfDay);

// String `string` (1..15) of frame `frame` (1..5) whose frame starts at tk (s of the GLONASS day,
// a multiple of 30), check bits included. Throws std::invalid_argument for a frame or string
// number outside its range, a tk or tb that is no multiple of its step; std::out_of_range for a
// value that does not fit its field.
GlonassString gloStandardString(const GloBroadcast& b, int frame, int string, std::uint32_t tk);
// The same in the 0x0C frame's 11-byte layout (Block::glonassString).
std::array<std::uint8_t, 11> encodeStandardString(const GloBroadcast& b, int frame, int string,
                                                  std::uint32_t tk);

// The string the receiver delivers in the frame stamped with the library's time tag
// (glonassStringDeliveredAt, navtiming.hpp): frame number and tk from that string's frame.
std::array<std::uint8_t, 11> gloStandardStringAt(const GloBroadcast& b, std::int64_t timeTag);

// ---------------------------------------------------------------------------------------------
// L3 string container. A string of 300 bits numbered 300 (first) .. 1; the frame's 37 bytes
// hold bits 300..5, bit n at linear position 300 - n: bit (300 - n) mod 8 of byte
// (300 - n) div 8; a field's least significant bit is its highest-numbered one. The string
// number (1..5) is in bits 23-21 (byte 34 shifted right by 5); the status
// byte after the string is the receiver's verdict, bit 7 set = rejected. Everything else is
// free content here.
inline constexpr int kGloL3Bits = 300;
inline constexpr int kGloL3FirstStoredBit = 5;
inline constexpr std::uint8_t kGloL3Rejected = 0x80;

// Bit n (5..300) of an L3 string: set or read. Throws std::out_of_range for another n.
void gloL3SetBit(L3String& s, int n, int value);
int gloL3Bit(const L3String& s, int n);
// An L3 string with the given content, its number (1..7 fits the field; the receiver accepts
// 1..5) in bits 23-21 and the status byte. Throws std::out_of_range for a number above 7.
L3String gloL3String(int number, bool rejected, const std::array<std::uint8_t, 37>& content = {});

}  // namespace qelsim
