// GLONASS standard-accuracy message encoder; see qelsim/glonav.hpp.
#include "qelsim/glonav.hpp"

#include <stdexcept>
#include <string>

#include "qelsim/navtiming.hpp"
#include "qelsim/time.hpp"

namespace qelsim {
namespace {

// A field of the ICD's string layout: lowest bit and width; signed fields are sign-magnitude
// with the sign in bit low + width - 1.
struct IcdField {
  int low;
  int width;
};

// Scales of the wire units in the table units (metres for the ICD's kilometres).
constexpr double kPositionLsb = 1000.0 * 0x1.0p-11;      // 2^-11 km, m
constexpr double kVelocityLsb = 1000.0 * 0x1.0p-20;      // 2^-20 km/s, m/s
constexpr double kAccelerationLsb = 1000.0 * 0x1.0p-30;  // 2^-30 km/s^2, m/s^2
constexpr double kGammaLsb = 0x1.0p-40;
constexpr double kTauLsb = 0x1.0p-30;        // tau_n, dTau_n, tauGPS: s
constexpr double kTauCLsb = 0x1.0p-31;       // s
constexpr double kB1Lsb = 0x1.0p-10;         // s
constexpr double kB2Lsb = 0x1.0p-16;         // s/day
constexpr double kAlmTauLsb = 0x1.0p-18;     // s
constexpr double kAlmAngleLsb = 0x1.0p-20;   // lambda, dI: semicircles; e: unitless
constexpr double kAlmOmegaLsb = 0x1.0p-15;   // semicircles
constexpr double kAlmLambdaTLsb = 0x1.0p-5;  // s
constexpr double kAlmDtLsb = 0x1.0p-9;       // s/orbit
constexpr double kAlmDtDotLsb = 0x1.0p-14;   // s/orbit^2
constexpr std::uint32_t kTbStep = 900;       // s per unit of tb

// ICD Table 4.5 and Figure 4.6: strings 1-4 (immediate data), string 5.
constexpr IcdField kS1Reserved{79, 2};
constexpr IcdField kP1{77, 2};
constexpr IcdField kTk{65, 12};  // hours 76-72, minutes 71-66, 30-s flag 65
constexpr IcdField kVel{41, 24};  // x', y', z' in strings 1, 2, 3
constexpr IcdField kAcc{36, 5};   // x'', y'', z''
constexpr IcdField kPos{9, 27};   // x, y, z
constexpr IcdField kBn{78, 3};
constexpr IcdField kP2{77, 1};
constexpr IcdField kTb{70, 7};
constexpr IcdField kS2Reserved{65, 5};
constexpr IcdField kP3{80, 1};
constexpr IcdField kGamma{69, 11};
constexpr IcdField kS3Reserved{68, 1};
constexpr IcdField kP{66, 2};
constexpr IcdField kLnString3{65, 1};
constexpr IcdField kTau{59, 22};
constexpr IcdField kDTau{54, 5};
constexpr IcdField kEn{49, 5};
constexpr IcdField kS4ReservedHigh{35, 14};
constexpr IcdField kP4{34, 1};
constexpr IcdField kFt{30, 4};
constexpr IcdField kS4ReservedLow{27, 3};
constexpr IcdField kNt{16, 11};
constexpr IcdField kSlot{11, 5};
constexpr IcdField kM{9, 2};
constexpr IcdField kNa{70, 11};
constexpr IcdField kTauC{38, 32};
constexpr IcdField kS5Reserved{37, 1};
constexpr IcdField kN4{32, 5};
constexpr IcdField kTauGps{10, 22};
constexpr IcdField kLn{9, 1};  // strings 5, 7, 9, 11, 13, 15
// ICD Table 4.9 and Figure 4.10: almanac strings (first: 6, 8, ..., second: 7, 9, ...).
constexpr IcdField kCn{80, 1};
constexpr IcdField kAlmM{78, 2};
constexpr IcdField kAlmNum{73, 5};
constexpr IcdField kAlmTau{63, 10};
constexpr IcdField kAlmLambda{42, 21};
constexpr IcdField kAlmDi{24, 18};
constexpr IcdField kAlmE{9, 15};
constexpr IcdField kAlmOmega{65, 16};
constexpr IcdField kAlmLambdaT{44, 21};
constexpr IcdField kAlmDt{22, 22};
constexpr IcdField kAlmDtDot{15, 7};
constexpr IcdField kAlmH{10, 5};
// Figure 4.11: string 14 of frame 5 and string 15 of frame 5.
constexpr IcdField kB1{70, 11};
constexpr IcdField kB2{60, 10};
constexpr IcdField kKp{58, 2};
constexpr IcdField kF5S14Reserved{9, 49};
constexpr IcdField kF5S15ReservedLow{10, 64};
constexpr IcdField kF5S15ReservedHigh{74, 7};

// A value wider than the field throws in setUnsigned instead of spilling into the neighbouring
// field, so reserved bits are checked like data.
void putU(GlonassString& s, IcdField f, std::uint64_t v) { s.setUnsigned(f.low, f.width, v); }
void putInt(GlonassString& s, IcdField f, int v, const char* what) {
  // Without this test the cast would turn -1 into a huge unsigned number, and the error would
  // report that number instead of the field's name.
  if (v < 0) throw std::out_of_range(std::string("qelsim: GLONASS ") + what + " is negative");
  s.setUnsigned(f.low, f.width, static_cast<std::uint64_t>(v));
}
// One bit goes to the sign, so a field of width w reaches 2^(w-1) - 1 units either way. The 5-bit
// kAcc therefore ends at 15 units, about 1.4e-5 m/s^2, and anything that rounds beyond it throws.
void putS(GlonassString& s, IcdField f, double v, double lsb) {
  s.setScaledSignMagnitude(f.low, f.width, v, lsb);
}
// An unsigned physical field, rounded to nearest.
void putUScaled(GlonassString& s, IcdField f, double v, double lsb, const char* what) {
  const double r = v / lsb;
  // Written as negated comparisons so that NaN fails as well. Values between -0.5 and 0 units
  // round to 0. The upper literal becomes 2^64 as a double, which keeps the cast below defined;
  // the field's own width is checked by setUnsigned.
  if (!(r > -0.5) || !(r < 18446744073709551615.0)) {
    throw std::out_of_range(std::string("qelsim: GLONASS ") + what + " outside its field");
  }
  s.setUnsigned(f.low, f.width, static_cast<std::uint64_t>(r + 0.5));
}

// Strings 1, 2 and 3 keep velocity, acceleration and position at the same bits, one axis per
// string, so the caller must pass three values of the same axis.
void putImmediateCommon(GlonassString& s, double vel, double acc, double pos) {
  putS(s, kVel, vel, kVelocityLsb);
  putS(s, kAcc, acc, kAccelerationLsb);
  putS(s, kPos, pos, kPositionLsb);
}

// The seven fields fill bits 9 to 80 without a gap, which leaves no place for ln here; it travels
// in the second string.
void putAlmanacFirst(GlonassString& s, const GloAlmanacRecord& a) {
  putInt(s, kCn, a.onSystem, "Cn");
  putInt(s, kAlmM, a.m, "almanac M");
  putInt(s, kAlmNum, a.num, "almanac slot");
  putS(s, kAlmTau, a.tau, kAlmTauLsb);
  putS(s, kAlmLambda, a.lambda, kAlmAngleLsb);
  putS(s, kAlmDi, a.dI, kAlmAngleLsb);
  putUScaled(s, kAlmE, a.e, kAlmAngleLsb, "almanac e");
}

// The record must be the one used for the preceding even string, because the second half carries
// no slot number of its own. ln comes from the immediate data, not from the almanac record.
void putAlmanacSecond(GlonassString& s, const GloAlmanacRecord& a, int ln) {
  putS(s, kAlmOmega, a.omega, kAlmOmegaLsb);
  putUScaled(s, kAlmLambdaT, a.lambdaT, kAlmLambdaTLsb, "almanac lambdaT");
  putS(s, kAlmDt, a.dT, kAlmDtLsb);
  putS(s, kAlmDtDot, a.dTdot, kAlmDtDotLsb);
  putInt(s, kAlmH, a.lit, "almanac H");
  putInt(s, kLn, ln, "ln");
}

}  // namespace

// Maps a string to the almanac position, 1 to 24, and the half of the record it carries. Each
// frame holds five positions, except frame 5 with four. Frame 2, string 9 gives k = 1, position 5
// + 1 + 1 = 7, second half. A string without almanac data yields a default-constructed place.
GloAlmanacPlace gloAlmanacPlace(int frame, int string) {
  if (frame < 1 || frame > kGlonassFramesPerSuperframe || string < 6 ||
      string > kGlonassStringsPerFrame || (frame == 5 && string > 13)) {
    return {};
  }
  // Integer division joins the pair: 6 and 7 give 0, 14 and 15 give 4.
  const int k = (string - 6) / 2;  // 0..4: which of the frame's five positions
  return {5 * (frame - 1) + k + 1, (string % 2) == 1};
}

// Packs the time of day as the 12 bits of tk. 45030 s is 12 h 30 min 30 s, so the result is 12 *
// 128 + 30 * 2 + 1 = 1597. The range test keeps hours at 23 or less, within their five bits.
std::uint32_t gloTkField(std::uint32_t secondsOfDay) {
  if (secondsOfDay % kGlonassFrameSeconds != 0 || secondsOfDay >= kSecondsPerDay) {
    throw std::invalid_argument("qelsim: GLONASS tk " + std::to_string(secondsOfDay) +
                                " is no frame start of a day");
  }
  const std::uint32_t hours = secondsOfDay / 3600;
  const std::uint32_t minutes = secondsOfDay % 3600 / 60;
  const std::uint32_t half = secondsOfDay % 60 / 30;
  return hours << 7 | minutes << 1 | half;
}

// Builds one string in three steps: number, fields by string number, check bits. Strings 1 to 5
// have the same layout in every frame; the frame matters from string 6 on. tk is used, and
// validated, for string 1 alone.
GlonassString gloStandardString(const GloBroadcast& b, int frame, int string, std::uint32_t tk) {
  if (frame < 1 || frame > kGlonassFramesPerSuperframe) {
    throw std::invalid_argument("qelsim: GLONASS frame " + std::to_string(frame) + " outside 1..5");
  }
  if (string < 1 || string > kGlonassStringsPerFrame) {
    throw std::invalid_argument("qelsim: GLONASS string " + std::to_string(string) +
                                " outside 1..15");
  }
  const GloImmediateData& e = b.eph;
  const GloReservedBits& r = b.reserved;
  GlonassString s;
  s.setStringNumber(string);
  switch (string) {
    case 1:
      putU(s, kS1Reserved, r.string1);
      putInt(s, kP1, e.p1, "P1");
      putU(s, kTk, gloTkField(tk));
      putImmediateCommon(s, e.vx, e.ax, e.x);
      break;
    case 2:
      // The field counts whole 15-minute steps, and the division below would silently drop a
      // remainder. 8100 s is sent as 9; seven bits end at 127 steps.
      if (e.tb % kTbStep != 0) {
        throw std::invalid_argument("qelsim: GLONASS tb " + std::to_string(e.tb) +
                                    " s is no multiple of 15 min");
      }
      putInt(s, kBn, e.bn, "Bn");
      putInt(s, kP2, e.p2, "P2");
      putU(s, kTb, e.tb / kTbStep);
      putU(s, kS2Reserved, r.string2);
      putImmediateCommon(s, e.vy, e.ay, e.y);
      break;
    case 3:
      putInt(s, kP3, e.p3, "P3");
      // Eleven sign-magnitude bits of 2^-40 reach about 9.3e-10; a larger gamma throws.
      putS(s, kGamma, e.gamma, kGammaLsb);
      putU(s, kS3Reserved, r.string3);
      putInt(s, kP, e.p, "P");
      putInt(s, kLnString3, e.ln, "ln");
      putImmediateCommon(s, e.vz, e.az, e.z);
      break;
    case 4:
      putS(s, kTau, e.tau, kTauLsb);
      // dTau shares the unit of tau but has five bits, so it ends at 15 * 2^-30 s, about 14 ns.
      putS(s, kDTau, e.dTau, kTauLsb);
      putInt(s, kEn, e.en, "En");
      putU(s, kS4ReservedHigh, r.string4High);
      putInt(s, kP4, e.p4, "P4");
      putInt(s, kFt, e.ft, "FT");
      putU(s, kS4ReservedLow, r.string4Low);
      putInt(s, kNt, e.nt, "NT");
      putInt(s, kSlot, e.slot, "n");
      putInt(s, kM, e.m, "M");
      break;
    case 5:
      putInt(s, kNa, b.time.na, "NA");
      // tauC has 31 magnitude bits of 2^-31 s and so stays just below 1 s, whereas tauGps in its
      // 22 bits ends near 1.95 ms.
      putS(s, kTauC, b.time.tauC, kTauCLsb);
      putU(s, kS5Reserved, r.string5);
      putInt(s, kN4, b.time.n4, "N4");
      putS(s, kTauGps, b.time.tauGps, kTauLsb);
      putInt(s, kLn, e.ln, "ln");
      break;
    default:
      // Strings 14 and 15 of frame 5 must be picked out before the almanac lookup, which has no
      // position for them.
      if (frame == 5 && string == 14) {
        putS(s, kB1, b.time.b1, kB1Lsb);
        putS(s, kB2, b.time.b2, kB2Lsb);
        putInt(s, kKp, b.time.kp, "KP");
        putU(s, kF5S14Reserved, r.frame5String14);
      } else if (frame == 5 && string == 15) {
        // The 71 reserved bits do not fit one 64-bit value, hence two parts that meet between bits
        // 73 and 74.
        putU(s, kF5S15ReservedLow, r.frame5String15Low);
        putU(s, kF5S15ReservedHigh, r.frame5String15High);
        putInt(s, kLn, e.ln, "ln");
      } else {
        const GloAlmanacPlace place = gloAlmanacPlace(frame, string);
        // The checks at the top and the cases above leave just strings with an almanac place here,
        // so position is 1 to 24; the array counts from 0 and must hold that many records.
        const GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(place.position - 1)];
        if (place.second) {
          putAlmanacSecond(s, a, e.ln);
        } else {
          putAlmanacFirst(s, a);
        }
      }
      break;
  }
  // Has to come after the last field, since the check bits are sums over the data bits.
  s.setCheckBits();
  return s;
}

std::array<std::uint8_t, 11> encodeStandardString(const GloBroadcast& b, int frame, int string,
                                                  std::uint32_t tk) {
  return gloStandardString(b, frame, string, tk).frame();
}

// Finds which string belongs to the time tag, then builds it. The slot's frame start is reduced to
// a second of the day because gloTkField rejects values of a day or more.
std::array<std::uint8_t, 11> gloStandardStringAt(const GloBroadcast& b, std::int64_t timeTag) {
  const GlonassStringSlot slot = glonassStringDeliveredAt(timeTag);
  const auto tk = static_cast<std::uint32_t>(detail::floorMod(slot.frameStart, kSecondsPerDay));
  return encodeStandardString(b, slot.frame, slot.string, tk);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The 37 stored bytes hold 296 bits, numbered 300 down to 5; lower bit numbers have no place in
// the array.
void checkL3Bit(int n) {
  if (n < kGloL3FirstStoredBit || n > kGloL3Bits) {
    throw std::out_of_range("qelsim: L3 string bit " + std::to_string(n) + " outside 5..300");
  }
}
}  // namespace

void gloL3SetBit(L3String& s, int n, int value) {
  checkL3Bit(n);
  if (value != 0 && value != 1) throw std::out_of_range("qelsim: a bit is 0 or 1");
  // Bit numbers run against the storage order: bit 300 is the least significant bit of byte 0. Bit
  // 23 gives pos 277, which is byte 34, bit 5. gloL3Bit uses the same mapping, and the two must
  // stay in step.
  const int pos = kGloL3Bits - n;
  auto& byte = s.string[static_cast<std::size_t>(pos / 8)];
  const auto mask = static_cast<std::uint8_t>(1u << (pos % 8));
  byte = static_cast<std::uint8_t>(value != 0 ? (byte | mask) : (byte & ~mask));
}

int gloL3Bit(const L3String& s, int n) {
  checkL3Bit(n);
  const int pos = kGloL3Bits - n;
  return (s.string[static_cast<std::size_t>(pos / 8)] >> (pos % 8)) & 1;
}

// Stamps the string number over whatever the content holds in bits 23 to 21 and leaves its other
// bits as they are. Number 6, binary 110, clears bit 23 and sets bits 22 and 21. The content is
// copied, so the caller's array does not change.
L3String gloL3String(int number, bool rejected, const std::array<std::uint8_t, 37>& content) {
  if (number < 0 || number > 7) {
    throw std::out_of_range("qelsim: L3 string number " + std::to_string(number) + " outside 0..7");
  }
  L3String s;
  s.string = content;
  // Byte 34 bits 5-7 = string bits 23-21, the least significant at bit 23.
  for (int k = 0; k < 3; ++k) gloL3SetBit(s, 23 - k, (number >> k) & 1);
  s.status = rejected ? kGloL3Rejected : 0;
  return s;
}

}  // namespace qelsim
