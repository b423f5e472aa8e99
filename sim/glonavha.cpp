// GLONASS high-accuracy message encoder; see qelsim/glonavha.hpp.
#include "qelsim/glonavha.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "qelsim/navtiming.hpp"
#include "qelsim/time.hpp"

namespace qelsim {
namespace {

// The six check sets of the shortened Hamming code over bits 8-50 (the positions whose index
// in the code, counted with the check bits, has bit i - 1 set).
constexpr int kSet1[] = {8,  9,  11, 12, 14, 16, 18, 19, 21, 23, 25, 27,
                         29, 31, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50};
constexpr int kSet2[] = {8,  10, 11, 13, 14, 17, 18, 20, 21, 24, 25, 28,
                         29, 32, 33, 35, 36, 39, 40, 43, 44, 47, 48};
constexpr int kSet3[] = {9,  10, 11, 15, 16, 17, 18, 22, 23, 24, 25, 30,
                         31, 32, 33, 37, 38, 39, 40, 45, 46, 47, 48};
constexpr int kSet4[] = {12, 13, 14, 15, 16, 17, 18, 26, 27, 28, 29, 30,
                         31, 32, 33, 41, 42, 43, 44, 45, 46, 47, 48};
constexpr int kSet5[] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                         31, 32, 33, 49, 50};
constexpr int kSet6[] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
                         46, 47, 48, 49, 50};
// Entry i - 1 holds the set of check bit i. Spans allow sets of different length, and the arrays
// behind them have static storage, so gloHaCheckSet can hand them out.
constexpr std::span<const int> kSets[6] = {kSet1, kSet2, kSet3, kSet4, kSet5, kSet6};

struct HaField {
  int low;
  int width;
};

// Four times finer than the standard-accuracy unit; with two more bits in kPos the range stays
// just under 32768 km.
constexpr double kPositionLsb = 1000.0 * 0x1.0p-13;      // 2^-13 km, m
// Eight times finer than the standard-accuracy unit; three more bits in kVel keep the range just
// under 8 km/s.
constexpr double kVelocityLsb = 1000.0 * 0x1.0p-23;      // 2^-23 km/s, m/s
constexpr double kAccelerationLsb = 1000.0 * 0x1.0p-30;  // 2^-30 km/s^2, m/s^2
constexpr double kGammaLsb = 0x1.0p-40;
constexpr double kTauLsb = 0x1.0p-30;  // s
constexpr double kTauCLsb = 0x1.0p-31;  // s, of the whole 32-bit value
// tauC is split over two strings: sign and 27 high magnitude bits in kTauCCoarse, the low 4 bits
// in kTauCFine, together the 32-bit value. This count must equal the width of kTauCFine.
constexpr int kTauCFineBits = 4;
constexpr double kB1Lsb = 0x1.0p-10;
constexpr double kB2Lsb = 0x1.0p-16;
constexpr double kAlmTauLsb = 0x1.0p-18;
constexpr double kAlmAngleLsb = 0x1.0p-20;
constexpr double kAlmOmegaLsb = 0x1.0p-15;
constexpr double kAlmLambdaTLsb = 0x1.0p-5;
constexpr double kAlmDtLsb = 0x1.0p-9;
constexpr double kAlmDtDotLsb = 0x1.0p-14;
constexpr std::uint32_t kTbStep = 900;

constexpr HaField kNumber{47, 4};
// String 1.
constexpr HaField kTau{8, 22};
constexpr HaField kTens{30, 3};
constexpr HaField kMinutes{33, 6};
constexpr HaField kHours{39, 5};
// Strings 2-4: position and acceleration; 5-7: velocity.
constexpr HaField kPos{8, 29};
constexpr HaField kAcc{37, 5};
constexpr HaField kVel{8, 27};
constexpr HaField kHealth{44, 2};  // string 2
constexpr HaField kLn{46, 1};      // strings 2 and 6
constexpr HaField kM{45, 2};       // string 3
constexpr HaField kTb{40, 7};      // string 5
constexpr HaField kGamma{35, 11};  // string 6
constexpr HaField kDTau{40, 5};    // string 7
// Strings 8 and 9 by phase.
constexpr HaField kCnMask{8, 24};
constexpr HaField kAlmTau{32, 10};
constexpr HaField kAlmNum{42, 5};
constexpr HaField kAlmLambda{8, 21};
constexpr HaField kAlmOmega{29, 16};
constexpr HaField kAlmE{32, 15};
constexpr HaField kAlmLambdaT{8, 21};
constexpr HaField kAlmDi{29, 18};
constexpr HaField kTauCCoarse{8, 28};
constexpr HaField kNa{36, 11};
constexpr HaField kAlmDt{8, 22};
constexpr HaField kAlmDtDot{30, 7};
constexpr HaField kAlmH{37, 5};
constexpr HaField kTauCFine{42, 4};
// String 10.
constexpr HaField kNt{8, 11};
constexpr HaField kN4{19, 5};
constexpr HaField kKp{24, 2};
constexpr HaField kB2{26, 10};
constexpr HaField kB1{36, 11};

void checkBit(int n) {
  if (n < 1 || n > kGloHaBits) {
    throw std::out_of_range("qelsim: high-accuracy string bit " + std::to_string(n));
  }
}

void checkField(int low, int width) {
  // Width stops at 63 because setUnsigned shifts a 64-bit value by it, and a shift by 64 is
  // undefined.
  if (width < 1 || width > 63 || low < 1 || low + width - 1 > kGloHaBits) {
    throw std::out_of_range("qelsim: high-accuracy field of " + std::to_string(width) +
                            " bits at bit " + std::to_string(low));
  }
}

// Nearest integer of a non-negative quotient, halves away from zero.
std::uint64_t roundMagnitude(double q) {
  // llround is defined just for results that fit a signed 64-bit integer. The limit lies a little
  // below 2^63, and the finiteness test also stops NaN, which would pass the comparison.
  if (!std::isfinite(q) || q >= 9.2e18) {
    throw std::out_of_range("qelsim: high-accuracy value not finite or too large");
  }
  return static_cast<std::uint64_t>(std::llround(q));
}

void putU(GloHaString& s, HaField f, std::uint64_t v) { s.setUnsigned(f.low, f.width, v); }
void putInt(GloHaString& s, HaField f, int v, const char* what) {
  if (v < 0) throw std::out_of_range(std::string("qelsim: high-accuracy ") + what + " is negative");
  s.setUnsigned(f.low, f.width, static_cast<std::uint64_t>(v));
}
void putS(GloHaString& s, HaField f, double v, double lsb) {
  s.setScaledSignMagnitude(f.low, f.width, v, lsb);
}

}  // namespace

GloHaString::GloHaString(const std::array<std::uint8_t, 7>& bytes) : bytes_(bytes) {}

// Bits count from 1, least significant first within a byte: bit 47 is byte 5, bit 6. setBit uses
// the same mapping.
int GloHaString::bit(int n) const {
  checkBit(n);
  return (bytes_[static_cast<std::size_t>((n - 1) / 8)] >> ((n - 1) % 8)) & 1;
}

void GloHaString::setBit(int n, int value) {
  checkBit(n);
  if (value != 0 && value != 1) throw std::out_of_range("qelsim: a bit is 0 or 1");
  auto& byte = bytes_[static_cast<std::size_t>((n - 1) / 8)];
  const auto mask = static_cast<std::uint8_t>(1u << ((n - 1) % 8));
  byte = static_cast<std::uint8_t>(value != 0 ? (byte | mask) : (byte & ~mask));
}

// Range and width are tested before the first write, so a rejected value leaves the string
// unchanged. Zeros are written as well as ones, so an earlier value in the field is fully
// replaced.
void GloHaString::setUnsigned(int low, int width, std::uint64_t value) {
  checkField(low, width);
  if ((value >> width) != 0) {
    throw std::out_of_range("qelsim: high-accuracy value " + std::to_string(value) +
                            " needs more than " + std::to_string(width) + " bits");
  }
  for (int k = 0; k < width; ++k) setBit(low + k, static_cast<int>((value >> k) & 1u));
}

std::uint64_t GloHaString::getUnsigned(int low, int width) const {
  checkField(low, width);
  std::uint64_t v = 0;
  // Goes from the highest bit down, so the bit at low ends as the least significant.
  for (int k = width - 1; k >= 0; --k) v = v << 1 | static_cast<std::uint64_t>(bit(low + k));
  return v;
}

void GloHaString::setSignMagnitude(int low, int width, bool negative, std::uint64_t magnitude) {
  checkField(low, width);
  if (width < 2) throw std::out_of_range("qelsim: a signed field needs two bits");
  // The magnitude goes first: if it is too wide, this throws before the sign bit is touched.
  setUnsigned(low, width - 1, magnitude);
  setBit(low + width - 1, negative ? 1 : 0);
}

// The sign is taken before rounding, so -0.3 units is stored as magnitude 0 with the sign bit set.
void GloHaString::setScaledSignMagnitude(int low, int width, double value, double lsb) {
  setSignMagnitude(low, width, std::signbit(value), roundMagnitude(std::fabs(value) / lsb));
}

void GloHaString::setScaledUnsigned(int low, int width, double value, double lsb) {
  // Negative zero is let through as 0. Any other negative value throws, even one that would round
  // to 0.
  if (std::signbit(value) && value != 0.0) {
    throw std::out_of_range("qelsim: negative value for an unsigned high-accuracy field");
  }
  setUnsigned(low, width, roundMagnitude(std::fabs(value) / lsb));
}

void GloHaString::setStringNumber(int m) {
  if (m < 0 || m > 15) throw std::out_of_range("qelsim: high-accuracy string number");
  putU(*this, kNumber, static_cast<std::uint64_t>(m));
}

int GloHaString::stringNumber() const { return static_cast<int>(getUnsigned(kNumber.low, 4)); }

// Computes bits 1 to 6 from the data sets first, because the overall parity bit also covers them.
// With data bit 8 alone set, sets 1 and 2 are odd, so bits 1 and 2 become 1; that makes three
// ones, and the parity bit becomes 1 to even the count.
GloHaString& GloHaString::setCheckBits() {
  for (int i = 1; i <= 6; ++i) {
    int sum = 0;
    for (const int n : kSets[i - 1]) sum ^= bit(n);
    setBit(i, sum);
  }
  int all = 0;
  for (int n = 1; n <= kGloHaLastCodedBit; ++n) {
    // The parity bit is left out of its own sum, so an old value there cannot affect the result.
    if (n != kGloHaParityBit) all ^= bit(n);
  }
  setBit(kGloHaParityBit, all);
  return *this;
}

// Returns 0 when the checks hold. Bit i - 1 flags set i, and 0x40 flags odd overall parity. After
// setCheckBits, flipping bit 8 gives 0x43: sets 1 and 2 fail, and so does the parity.
std::uint8_t GloHaString::syndrome() const {
  std::uint8_t out = 0;
  for (int i = 1; i <= 6; ++i) {
    int sum = bit(i);
    for (const int n : kSets[i - 1]) sum ^= bit(n);
    if (sum != 0) out = static_cast<std::uint8_t>(out | (1u << (i - 1)));
  }
  int all = 0;
  for (int n = 1; n <= kGloHaLastCodedBit; ++n) all ^= bit(n);
  if (all != 0) out = static_cast<std::uint8_t>(out | 0x40u);
  return out;
}

std::span<const int> gloHaCheckSet(int i) {
  if (i < 1 || i > 6) throw std::out_of_range("qelsim: high-accuracy check set " + std::to_string(i));
  return kSets[i - 1];
}

// One string lasts one second, so the offset into the frame plus 1 is the string number. Tag
// 1234567 lies in the frame starting at 1234560 and gives string 8. Rounding the division down,
// not towards zero, is what keeps the offset non-negative for tags before 0.
GloHaStringSlot gloHaStringAt(std::int64_t timeTag) {
  GloHaStringSlot s;
  s.start = timeTag;
  s.frameStart = detail::floorDiv(timeTag, kGloHaFrameSeconds) * kGloHaFrameSeconds;
  s.string = static_cast<int>(timeTag - s.frameStart) + 1;
  return s;
}

// A tag stands for the string that started two seconds earlier: tag 1230 gives start 1228, frame
// 1220, string 9.
GloHaStringSlot gloHaStringDeliveredAt(std::int64_t timeTag) { return gloHaStringAt(timeTag - 2); }

// Builds one string of the frame starting at the given second of the day. Strings 1 to 7 have a
// fixed layout. Strings 8 to 10 depend on the phase, as one almanac record is spread over three
// successive frames, so the frame start selects both the record and the part of it sent.
GloHaString gloHighAccuracyString(const GloBroadcast& b, int string, std::uint32_t frameStart) {
  if (string < 1 || string > kGloHaStrings) {
    throw std::invalid_argument("qelsim: high-accuracy string " + std::to_string(string) +
                                " outside 1..10");
  }
  // String 1 sends whole tens of seconds and the phase counts whole frames, so a start between
  // steps could not be represented.
  if (frameStart % kGloHaFrameSeconds != 0 || frameStart >= kSecondsPerDay) {
    throw std::invalid_argument("qelsim: high-accuracy frame start " + std::to_string(frameStart) +
                                " is no 10-s step of a day");
  }
  const GloImmediateData& e = b.eph;
  const int index = static_cast<int>(frameStart % (kGloHaCycleFrames * kGloHaFrameSeconds)) /
                    kGloHaFrameSeconds;
  // With three phases, a frame start of 50 s gives index 5: phase 2 of the record at array index
  // 1.
  const int phase = index % kGloHaPhases;
  const GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(index / kGloHaPhases)];
  GloHaString s;
  s.setStringNumber(string);
  switch (string) {
    case 1:
      putS(s, kTau, e.tau, kTauLsb);
      // 45050 s splits into 12 h, 30 min and 5 tens of seconds.
      putU(s, kTens, frameStart % 60 / 10);
      putU(s, kMinutes, frameStart % 3600 / 60);
      putU(s, kHours, frameStart / 3600);
      break;
    case 2:
      putS(s, kPos, e.x, kPositionLsb);
      putS(s, kAcc, e.ax, kAccelerationLsb);
      putInt(s, kHealth, e.haHealth, "health");
      putInt(s, kLn, e.ln, "ln");
      break;
    case 3:
      putS(s, kPos, e.y, kPositionLsb);
      putS(s, kAcc, e.ay, kAccelerationLsb);
      putInt(s, kM, e.m, "M");
      break;
    case 4:
      putS(s, kPos, e.z, kPositionLsb);
      putS(s, kAcc, e.az, kAccelerationLsb);
      break;
    case 5:
      // Whole 15-minute steps are sent, so a remainder is refused before the division below can
      // lose it.
      if (e.tb % kTbStep != 0) {
        throw std::invalid_argument("qelsim: GLONASS tb " + std::to_string(e.tb) +
                                    " s is no multiple of 15 min");
      }
      putS(s, kVel, e.vx, kVelocityLsb);
      putU(s, kTb, e.tb / kTbStep);
      break;
    case 6:
      putS(s, kVel, e.vy, kVelocityLsb);
      putS(s, kGamma, e.gamma, kGammaLsb);
      putInt(s, kLn, e.ln, "ln");
      break;
    case 7:
      putS(s, kVel, e.vz, kVelocityLsb);
      putS(s, kDTau, e.dTau, kTauLsb);
      break;
    case 8:
      if (phase == 0) {
        std::uint64_t mask = 0;
        for (std::size_t j = 0; j < b.almanac.size(); ++j) {
          // Record 0 goes to the top of the mask, string bit 31, and record 23 to string bit 8.
          // The shift needs an array of at most 24 records.
          if (b.almanac[j].onSystem != 0) mask |= std::uint64_t{1} << (23 - j);
        }
        putU(s, kCnMask, mask);
        putS(s, kAlmTau, a.tau, kAlmTauLsb);
        putInt(s, kAlmNum, a.num, "almanac slot");
      } else if (phase == 1) {
        s.setScaledUnsigned(kAlmE.low, kAlmE.width, a.e, kAlmAngleLsb);
      } else {
        // tauC is rounded once in its finest unit and then cut, and string 9 of this phase repeats
        // the same rounding. A magnitude of 1000 gives 62 here and 8 there, and 62 * 16 + 8 =
        // 1000. Rounding the coarse part by itself would give 63 and spoil the sum.
        const std::uint64_t m = roundMagnitude(std::fabs(b.time.tauC) / kTauCLsb);
        s.setSignMagnitude(kTauCCoarse.low, kTauCCoarse.width, std::signbit(b.time.tauC),
                           m >> kTauCFineBits);
        putInt(s, kNa, b.time.na, "NA");
      }
      break;
    case 9:
      if (phase == 0) {
        putS(s, kAlmLambda, a.lambda, kAlmAngleLsb);
        putS(s, kAlmOmega, a.omega, kAlmOmegaLsb);
      } else if (phase == 1) {
        s.setScaledUnsigned(kAlmLambdaT.low, kAlmLambdaT.width, a.lambdaT, kAlmLambdaTLsb);
        putS(s, kAlmDi, a.dI, kAlmAngleLsb);
      } else {
        putS(s, kAlmDt, a.dT, kAlmDtLsb);
        putS(s, kAlmDtDot, a.dTdot, kAlmDtDotLsb);
        putInt(s, kAlmH, a.lit, "almanac H");
        const std::uint64_t m = roundMagnitude(std::fabs(b.time.tauC) / kTauCLsb);
        // Carries the low bits without a sign; the sign stands in string 8 of the same frame.
        putU(s, kTauCFine, m & ((1u << kTauCFineBits) - 1));
      }
      break;
    default:  // 10
      putInt(s, kNt, e.nt, "NT");
      putInt(s, kN4, b.time.n4, "N4");
      // The other two phases leave bits 24 to 46 as they are in a new string.
      if (phase == 2) {
        putInt(s, kKp, b.time.kp, "KP");
        putS(s, kB2, b.time.b2, kB2Lsb);
        putS(s, kB1, b.time.b1, kB1Lsb);
      }
      break;
  }
  // Comes after the last field because the check bits are computed from the data written above.
  s.setCheckBits();
  return s;
}

std::array<std::uint8_t, 7> encodeHighAccuracyString(const GloBroadcast& b, int string,
                                                     std::uint32_t frameStart) {
  return gloHighAccuracyString(b, string, frameStart).bytes();
}

// Applies the two-second delay of gloHaStringDeliveredAt, then reduces the frame start to a second
// of the day, the form gloHighAccuracyString accepts.
std::array<std::uint8_t, 7> gloHighAccuracyStringAt(const GloBroadcast& b, std::int64_t timeTag) {
  const GloHaStringSlot slot = gloHaStringDeliveredAt(timeTag);
  const auto start = static_cast<std::uint32_t>(detail::floorMod(slot.frameStart, kSecondsPerDay));
  return encodeHighAccuracyString(b, slot.string, start);
}

}  // namespace qelsim
