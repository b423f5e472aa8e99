// GLONASS navigation message encoders (qelsim/glonav.hpp, qelsim/glonavha.hpp).
// Truth: real strings of tests/data/navbits with RTKLIB's decode of them (the glo_eph and
// glo_utc rows), the NovAtel frame of tests/data/README.md with that receiver's decoded values,
// the GLONASS ICD's field ranges for the boundary tables, and for the high-accuracy strings their
// single-error location rule (check sets, overall parity, error position S + 7 - h).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "glonav_rows.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/navtiming.hpp"

namespace {

using namespace qelsim;
using glorows::IcdBits;

// The broadcast scale factors are powers of two in kilometres, while the structs hold metres, so a
// metre LSB is written as the power of two times kKm: 0x1.0p-11 * kKm is 0.48828125 m.
constexpr double kKm = 1000.0;

// ---------------------------------------------------------------------------------------------
// Real strings.

struct Source {
  // Trace label made of the satellite key and the string's hex, so a failing bit can be tied to
  // its input row.
  std::string where;
  // Key shared with the decoded map: file name plus satellite, so the same satellite in both files
  // stays two separate entries.
  std::string sat;
  IcdBits bits;
};

// RTKLIB's decode of the real strings 1-4 of a satellite (glo_eph) and of its string 5 (glo_utc).
struct RtklibDecode {
  // Empty until a glo_eph row has been read. Because a glo_utc row alone also creates an entry,
  // callers test pos.empty() before they use these or the three clock values below.
  std::vector<double> pos, vel, acc;
  double taun = 0.0, gamn = 0.0, dtaun = 0.0;
  // Optional because 0.0 is a legitimate tauC; an entry made by a glo_eph row alone leaves it
  // unset.
  std::optional<double> tauC;
};

// Returns the raw strings in file order and, as a side effect, fills decoded under the same keys.
// A later row for the same satellite overwrites the earlier decode, so the data must hold one
// ephemeris per key for the values to match the strings.
std::vector<Source> realSources(std::map<std::string, RtklibDecode>& decoded) {
  std::vector<Source> out;
  for (const char* file : {"gnsssdr_glo.jsonl", "ubloxrs_glo.jsonl"}) {
    std::ifstream in(qeltest::sharedData(std::string("navbits/") + file));
    for (std::string line; std::getline(in, line);) {
      const qeltest::JsonLine row(line);
      const std::string key = std::string(file) + " " + row.str("sat").value_or("");
      if (row.str("type") == "glo_string") {
        out.push_back({key + " " + *row.str("hex85"), key, IcdBits::fromIcdHex(*row.str("hex85"))});
      } else if (row.str("type") == "glo_eph") {
        RtklibDecode& d = decoded[key];
        // The arrays are parsed from the raw line by the helper, while the scalars come from the
        // parsed row. The rows must carry these members, as the optionals are dereferenced
        // unchecked.
        d.pos = glorows::numbers(line, "pos");
        d.vel = glorows::numbers(line, "vel");
        d.acc = glorows::numbers(line, "acc");
        d.taun = *row.num("taun");
        d.gamn = *row.num("gamn");
        d.dtaun = *row.num("dtaun");
      } else if (row.str("type") == "glo_utc") {
        decoded[key].tauC = *row.num("tauC");
      }
    }
  }
  return out;
}

// The strings of one satellite in one source, with the tk of its string 1.
std::map<std::string, std::uint32_t> tkOfSatellites(const std::vector<Source>& src) {
  // If a satellite has several strings 1 the last one wins; a satellite without one gets no entry,
  // which the caller must handle.
  std::map<std::string, std::uint32_t> tk;
  for (const Source& s : src) {
    if (s.bits.number() == 1) tk[s.sat] = s.bits.tk();
  }
  return tk;
}

// The frame whose almanac an almanac string carries: from n^A of the first string of its pair
// (frames 1-4 carry positions 5 (f - 1) + 1 .. 5 f).
int frameOfAlmanac(const std::vector<Source>& src, const Source& s) {
  // Strings 6/7, 8/9 and so on form pairs whose even member holds the number, so clearing the
  // lowest bit of the string number finds the first of the pair: 9 becomes 8. With n = 7 the
  // result is 6 / 5 + 1 = 2. If the partner is absent n stays 0, and -1 / 5 truncates to 0, which
  // gives frame 1.
  int n = 0;
  for (const Source& o : src) {
    if (o.sat == s.sat && o.bits.number() == (s.bits.number() & ~1)) n = o.bits.i(77, 73);
  }
  return (n - 1) / 5 + 1;
}

// Round trip: each real string is parsed into an otherwise default GloBroadcast by the test's own
// reader, RTKLIB's numbers are put in place of the parsed ones where there are some, and the
// encoder must then return the same 85 bits, check bits included.
TEST(GloStandardReal, StringsReproducedBitForBit) {
  QEL_REQUIRE_DATA(qeltest::sharedData("navbits/gnsssdr_glo.jsonl"));
  QEL_REQUIRE_DATA(qeltest::sharedData("navbits/ubloxrs_glo.jsonl"));
  std::map<std::string, RtklibDecode> decoded;
  const std::vector<Source> src = realSources(decoded);
  const auto tk = tkOfSatellites(src);
  int reproduced = 0, withRtklibValues = 0;
  for (const Source& s : src) {
    SCOPED_TRACE(s.where);
    const int m = s.bits.number();
    // The tk of string 1 is applied to the satellite's other strings too, with 0 as the fallback
    // when there is no string 1.
    const std::uint32_t frameTk = tk.count(s.sat) != 0 ? tk.at(s.sat) : 0;
    // Almanac strings take their frame from the record number they carry, the others from tk: a
    // superframe is 150 s of five 30-s frames, so tk = 7560 leaves 60, and 60 / 30 + 1 is frame 3.
    const int frame = m >= 6 ? frameOfAlmanac(src, s) : static_cast<int>(frameTk % 150 / 30) + 1;
    GloBroadcast b;
    glorows::fromBits(s.bits, b, frame);
    // The physical values RTKLIB decoded replace the test reader's, where it decoded them; the
    // two must agree (negative zeros included), and the encoder must round RTKLIB's printed
    // values back to the broadcast integers.
    const auto d = decoded.find(s.sat);
    // Only strings 1 to 4 carry ephemeris fields, and an entry made by a glo_utc row alone has
    // empty vectors that must not be indexed.
    if (d != decoded.end() && !d->second.pos.empty() && m >= 1 && m <= 4) {
      const RtklibDecode& r = d->second;
      GloImmediateData& e = b.eph;
      // Strings 1, 2 and 3 carry one axis each, so these tables let m - 1 choose the field to
      // compare and overwrite.
      double* pos[] = {&e.x, &e.y, &e.z};
      double* vel[] = {&e.vx, &e.vy, &e.vz};
      double* acc[] = {&e.ax, &e.ay, &e.az};
      if (m <= 3) {
        const auto k = static_cast<std::size_t>(m - 1);
        // The rows print RTKLIB's values to 1 mm, 1e-9 m/s and 13 digits: a fraction of an LSB.
        EXPECT_NEAR(*pos[k], r.pos.at(k), 0.1 * 0x1.0p-11 * kKm);
        // A tenth of an LSB here is about 9.5e-5 m/s: wide enough for the printed decimals, yet
        // far below the half LSB at which rounding would reach a neighbouring integer.
        EXPECT_NEAR(*vel[k], r.vel.at(k), 0.1 * 0x1.0p-20 * kKm);
        EXPECT_NEAR(*acc[k], r.acc.at(k), 0.1 * 0x1.0p-30 * kKm);
        // EXPECT_NEAR takes 0.0 and -0.0 as equal, but they differ in the broadcast sign bit, so
        // the sign is compared on its own.
        EXPECT_EQ(std::signbit(*acc[k]), std::signbit(r.acc.at(k)));
        *pos[k] = r.pos.at(k);
        *vel[k] = r.vel.at(k);
        *acc[k] = r.acc.at(k);
      }
      if (m == 3) {
        EXPECT_NEAR(e.gamma, r.gamn, 0.1 * 0x1.0p-40);
        e.gamma = r.gamn;
      }
      if (m == 4) {
        EXPECT_NEAR(e.tau, r.taun, 0.1 * 0x1.0p-30);
        EXPECT_NEAR(e.dTau, r.dtaun, 0.1 * 0x1.0p-30);
        e.tau = r.taun;
        e.dTau = r.dtaun;
      }
      ++withRtklibValues;
    }
    if (d != decoded.end() && d->second.tauC && m == 5) {
      // RTKLIB reads tauC as two's complement: the same as ours for the positive real values.
      ASSERT_GE(*d->second.tauC, 0.0);
      EXPECT_NEAR(b.time.tauC, *d->second.tauC, 0.1 * 0x1.0p-31);
      b.time.tauC = *d->second.tauC;
      ++withRtklibValues;
    }
    const GlonassString ours = gloStandardString(b, frame, m, frameTk);
    // ICD bit numbers start at 1, and the reader's bit array is indexed by them directly, so
    // element 0 is not compared.
    for (int n = 1; n <= 85; ++n) {
      EXPECT_EQ(ours.bit(n), s.bits.bit[static_cast<std::size_t>(n)]) << "ICD bit " << n;
    }
    ++reproduced;
  }
  // The fixed totals keep the loop from passing on missing or skipped rows. The second is four
  // strings for each of four satellites plus three strings 5, 4 * 4 + 3 = 19.
  EXPECT_EQ(reproduced, 33);
  EXPECT_EQ(withRtklibValues, 19);  // strings 1-4 of R21, R12, R02, R03; string 5 of R21, R12, R02
}

// NovAtel, 2016-04-13, slot 18, in the 0x0C frame's layout, and the receiver's decoded values
// (swift-nav/libswiftnav-legacy test data, quoted in tests/data/README.md).
const char* const kNovatel[] = {
    "01074396999b05c3a850b5", "021760a5256204d9c15f66", "0380269d60899a6d0e3123",
    "04865d1cc0000000344918", "050d100000000340000895",
};

// Encodes a frame from a receiver's decimal output and compares whole bytes. This also covers the
// layout of the 11-byte frame, which the bit-by-bit test above does not touch.
TEST(GloStandardReal, NovatelFrameFromTheReceiversValues) {
  GloBroadcast b;
  std::array<IcdBits, 5> bits;
  for (std::size_t k = 0; k < 5; ++k) {
    bits[k] = IcdBits::fromFrameHex(kNovatel[k]);
    // This must run before the assignments below: it fills b from the five strings, and the
    // receiver's values then replace the parsed orbit and clock terms.
    glorows::fromBits(bits[k], b, 1);  // flags, reserved bits, NT, N4, NA
  }
  GloImmediateData& e = b.eph;
  e.x = -1.44530390625e7;
  e.y = -6.96817138671875e6;
  e.z = 1.987377392578125e7;
  e.vx = -1.412501335144043e3;
  e.vy = -2.3216266632080078e3;
  e.vz = -1.8360681533813477e3;
  // The sign of a zero is encoded, so the positive zeros matter here: -0.0 would set a sign bit
  // and change the bytes.
  e.ax = 0.0;
  e.ay = 0.0;
  // This is -3 LSB of 2^-30 km/s^2; the encoder has to get back to the integer 3 and a sign bit.
  e.az = -2.79396772384643555e-6;
  e.tau = -9.71024855971336365e-5;
  e.gamma = 1.81898940354585648e-12;
  // The reader returns tb in seconds of the day, not as the broadcast count of 15-minute
  // intervals: 59 * 900 = 53100.
  EXPECT_EQ(e.tb, 59u * 900u);
  EXPECT_EQ(e.nt, 104);
  EXPECT_EQ(b.time.n4, 6);
  EXPECT_EQ(b.time.na, 104);
  // Equals -4 LSB of 2^-30 s.
  b.time.tauGps = -3.725290298461914e-9;
  // tauC is not among the receiver's values; string 5 sends it as a negative zero.
  EXPECT_EQ(b.time.tauC, 0.0);
  EXPECT_TRUE(std::signbit(b.time.tauC));
  // Only string 1 carries tk, yet the frame number used for all five strings is derived from it.
  const std::uint32_t tk = bits[0].tk();
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE(kNovatel[m - 1]);
    const auto frame = static_cast<int>(tk % 150 / 30) + 1;
    const std::array<std::uint8_t, 11> ours = encodeStandardString(b, frame, m, tk);
    const auto want = qeltest::fromHex(kNovatel[m - 1]);
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(ours[i], want[i]) << "byte " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Field placement and the superframe.

GloBroadcast sampleBroadcast() {
  // Shared input of the placement tests. The values are whole multiples of the standard strings'
  // LSBs, so those tests can compare doubles exactly, and the signs are mixed so that a lost or
  // misplaced sign bit shows. Changing a number here can break expectations that are written as
  // literals, such as 41, 1427 and 18.
  GloBroadcast b;
  GloImmediateData& e = b.eph;
  e.tb = 41 * 900;
  e.x = -14453039.0625;
  e.y = 6968171.38671875;
  e.z = 19873773.92578125;
  e.vx = -1412.501335144043;
  e.vy = 2321.6266632080078;
  e.vz = -1836.0681533813477;
  e.ax = 3 * 0x1.0p-30 * kKm;
  e.ay = -2 * 0x1.0p-30 * kKm;
  // A negative zero on purpose: its five bits must read as a sign bit over a zero magnitude.
  e.az = -0.0;
  e.gamma = -5 * 0x1.0p-40;
  e.tau = 1234567 * 0x1.0p-30;
  e.dTau = -7 * 0x1.0p-30;
  e.ft = 3;
  e.nt = 1427;
  e.m = 1;
  e.slot = 18;
  e.bn = 5;
  e.ln = 1;
  e.p1 = 1;
  e.p2 = 1;
  e.p3 = 1;
  e.p4 = 1;
  e.p = 2;
  e.en = 17;
  e.haHealth = 2;
  // Positional initialisation in the order NA, N4, tauC, tauGps, B1, B2, KP, so it relies on the
  // declared order of the struct's members.
  b.time = {1427, 6, -123456789 * 0x1.0p-31, 46 * 0x1.0p-30, -321 * 0x1.0p-10, 100 * 0x1.0p-16, 2};
  for (int j = 0; j < 24; ++j) {
    GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(j)];
    // Zero for each third satellite, so the health bits form a pattern and a shifted or reversed
    // mask is noticed.
    a.onSystem = j % 3 != 0 ? 1 : 0;
    a.m = 1;
    a.num = j + 1;
    // Channels run from -7 to 6, and negative ones are stored with 32 added: j = 0 gives -7 and is
    // stored as 25, j = 6 gives 31, j = 7 gives 0.
    a.lit = (j % 14) - 7 < 0 ? (j % 14) - 7 + 32 : (j % 14) - 7;
    a.tau = (j % 2 != 0 ? -1 : 1) * (10 + j) * 0x1.0p-18;
    a.lambda = (j - 12) * 40000 * 0x1.0p-20;
    // The factor 32 * 2^-5 is 1, so these are whole seconds from 1000 to 40100, which stay exact
    // at the field's LSB.
    a.lambdaT = (1000 + 1700 * j) * 32 * 0x1.0p-5;
    a.dI = -(j * 300) * 0x1.0p-20;
    // Here 512 * 2^-9 is 1, so the values run from -2655 to -2678 s; the largest magnitude, 2678 *
    // 512 = 1371136, fits the 21 magnitude bits.
    a.dT = -(2655 + j) * 512 * 0x1.0p-9;
    a.dTdot = (j % 5 - 2) * 0x1.0p-14;
    a.e = (300 + j) * 0x1.0p-20;
    a.omega = (j - 11) * 1300 * 0x1.0p-15;
  }
  return b;
}

struct FieldCase {
  const char* name;
  int string;  // 1..5, frame 1
  // Inclusive ICD bit numbers. For a signed field hi is the sign bit: x at 35..9 has its sign in
  // bit 35 and 26 magnitude bits below it.
  int hi, lo;
  double value;  // as the test reads it: sign-magnitude (or unsigned) times lsb
  double lsb;
  bool isSigned;
};

// Encodes the sample once per row and reads the field back at literal bit positions with the
// test's own reader, so an encoder that is merely consistent with itself cannot pass.
TEST(GloStandard, FieldsAtTheirIcdBits) {
  const GloBroadcast b = sampleBroadcast();
  const GloImmediateData& e = b.eph;
  const FieldCase cases[] = {
      {"vx", 1, 64, 41, e.vx, 0x1.0p-20 * kKm, true},
      {"ax", 1, 40, 36, e.ax, 0x1.0p-30 * kKm, true},
      {"x", 1, 35, 9, e.x, 0x1.0p-11 * kKm, true},
      {"P1", 1, 78, 77, 1, 1, false},
      {"Bn", 2, 80, 78, 5, 1, false},
      {"P2", 2, 77, 77, 1, 1, false},
      {"tb", 2, 76, 70, 41, 1, false},
      {"vy", 2, 64, 41, e.vy, 0x1.0p-20 * kKm, true},
      {"ay", 2, 40, 36, e.ay, 0x1.0p-30 * kKm, true},
      {"y", 2, 35, 9, e.y, 0x1.0p-11 * kKm, true},
      {"P3", 3, 80, 80, 1, 1, false},
      {"gamma", 3, 79, 69, e.gamma, 0x1.0p-40, true},
      {"P", 3, 67, 66, 2, 1, false},
      {"ln", 3, 65, 65, 1, 1, false},
      {"vz", 3, 64, 41, e.vz, 0x1.0p-20 * kKm, true},
      {"az", 3, 40, 36, e.az, 0x1.0p-30 * kKm, true},
      {"z", 3, 35, 9, e.z, 0x1.0p-11 * kKm, true},
      {"tau", 4, 80, 59, e.tau, 0x1.0p-30, true},
      {"dTau", 4, 58, 54, e.dTau, 0x1.0p-30, true},
      {"En", 4, 53, 49, 17, 1, false},
      {"P4", 4, 34, 34, 1, 1, false},
      {"FT", 4, 33, 30, 3, 1, false},
      {"NT", 4, 26, 16, 1427, 1, false},
      {"n", 4, 15, 11, 18, 1, false},
      {"M", 4, 10, 9, 1, 1, false},
      {"NA", 5, 80, 70, 1427, 1, false},
      {"tauC", 5, 69, 38, b.time.tauC, 0x1.0p-31, true},
      {"N4", 5, 36, 32, 6, 1, false},
      {"tauGPS", 5, 31, 10, b.time.tauGps, 0x1.0p-30, true},
      {"ln", 5, 9, 9, 1, 1, false},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IcdBits s = IcdBits::fromIcdHex([&] {
      std::string hex;
      char buf[3];
      // A tk of 600 s is a multiple of 150 and so matches the frame number 1 passed with it.
      for (const std::uint8_t x : gloStandardString(b, 1, c.string, 600).icdBytes()) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        hex += buf;
      }
      return hex;
    }());
    EXPECT_EQ(s.number(), c.string);
    const double got = c.isSigned ? s.sm(c.hi, c.lo, c.lsb) : static_cast<double>(s.u(c.hi, c.lo)) * c.lsb;
    // Exact equality is intended: the sample values are integers times the LSB, so neither
    // encoding nor reading them back may lose anything.
    EXPECT_EQ(got, c.value);
    // Needed beside the equality because -0.0 == 0.0; the az row relies on it.
    EXPECT_EQ(std::signbit(got), std::signbit(c.value));
  }
}

// Goes from the encoder's output to the text form that IcdBits reads, which keeps the checks
// independent of GlonassString's own accessors. The buffer holds two digits and the terminating
// null.
std::string hexOf(const GlonassString& s) {
  std::string hex;
  char buf[3];
  for (const std::uint8_t x : s.icdBytes()) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    hex += buf;
  }
  return hex;
}

// Walks strings 6 to 15 of the five frames and checks both the place function and the record found
// there. Frame 2 string 9, for example, is position 5 * 1 + 3 / 2 + 1 = 7 and the second half of
// that record.
TEST(GloStandard, AlmanacPlacesOfTheSuperframe) {
  const GloBroadcast b = sampleBroadcast();
  std::set<int> seen;
  for (int f = 1; f <= 5; ++f) {
    for (int m = 6; m <= 15; ++m) {
      SCOPED_TRACE("frame " + std::to_string(f) + " string " + std::to_string(m));
      const GloAlmanacPlace p = gloAlmanacPlace(f, m);
      const IcdBits s = IcdBits::fromIcdHex(hexOf(gloStandardString(b, f, m, 30 * (f - 1))));
      // Four frames of five records and one of four make 24, so the last two strings of frame 5
      // have no almanac place; they are checked after the loop.
      if (f == 5 && m >= 14) {
        EXPECT_EQ(p.position, 0);
        continue;
      }
      ASSERT_GE(p.position, 1);
      EXPECT_EQ(p.position, 5 * (f - 1) + (m - 6) / 2 + 1);
      EXPECT_EQ(p.second, m % 2 == 1);
      const GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(p.position - 1)];
      if (!p.second) {
        // Collected from first halves only, so the final size of 24 shows that each position was
        // reached.
        seen.insert(p.position);
        EXPECT_EQ(s.i(80, 80), a.onSystem);
        EXPECT_EQ(s.i(79, 78), a.m);
        EXPECT_EQ(s.i(77, 73), a.num);
        EXPECT_EQ(s.sm(72, 63, 0x1.0p-18), a.tau);
        EXPECT_EQ(s.sm(62, 42, 0x1.0p-20), a.lambda);
        EXPECT_EQ(s.sm(41, 24, 0x1.0p-20), a.dI);
        EXPECT_EQ(static_cast<double>(s.u(23, 9)) * 0x1.0p-20, a.e);
      } else {
        EXPECT_EQ(s.sm(80, 65, 0x1.0p-15), a.omega);
        EXPECT_EQ(static_cast<double>(s.u(64, 44)) * 0x1.0p-5, a.lambdaT);
        EXPECT_EQ(s.sm(43, 22, 0x1.0p-9), a.dT);
        EXPECT_EQ(s.sm(21, 15, 0x1.0p-14), a.dTdot);
        EXPECT_EQ(s.i(14, 10), a.lit);
        // Bit 9 of a second almanac string repeats the ln flag of the immediate data and does not
        // belong to the record.
        EXPECT_EQ(s.i(9, 9), b.eph.ln);
      }
    }
  }
  EXPECT_EQ(seen.size(), 24u);
  // String 14 of frame 5: B1, B2, KP; string 15: reserved and ln.
  const IcdBits s14 = IcdBits::fromIcdHex(hexOf(gloStandardString(b, 5, 14, 120)));
  EXPECT_EQ(s14.sm(80, 70, 0x1.0p-10), b.time.b1);
  EXPECT_EQ(s14.sm(69, 60, 0x1.0p-16), b.time.b2);
  EXPECT_EQ(s14.i(59, 58), b.time.kp);
  EXPECT_EQ(s14.u(57, 9), 0u);
  const IcdBits s15 = IcdBits::fromIcdHex(hexOf(gloStandardString(b, 5, 15, 120)));
  EXPECT_EQ(s15.u(80, 10), 0u);
  EXPECT_EQ(s15.i(9, 9), 1);
}

TEST(GloStandard, EveryStringHasValidCheckBits) {
  const GloBroadcast b = sampleBroadcast();
  for (int f = 1; f <= 5; ++f) {
    for (int m = 1; m <= 15; ++m) {
      // The same tk goes with all five frames although 86370 % 150 = 120 belongs to frame 5: the
      // encoder takes frame and tk as separate arguments and does not reject a pair that
      // disagrees.
      const GlonassString s = gloStandardString(b, f, m, 86370);
      EXPECT_EQ(s.syndrome(), 0) << f << "/" << m;
      EXPECT_EQ(s.stringNumber(), m);
      EXPECT_EQ(s.bit(85), 0);
    }
  }
}

// The encoder takes tk in seconds and splits it into hours, minutes and a half-minute flag; 2310 s
// is 0 h 38 min 30 s, hence 0, 38, 1.
TEST(GloStandard, TkOfTheFrameStart) {
  struct Case {
    std::uint32_t tk;
    int hours, minutes, half;
  };
  const Case cases[] = {{0, 0, 0, 0}, {30, 0, 0, 1}, {7560, 2, 6, 0}, {2310, 0, 38, 1},
                        {86370, 23, 59, 1}, {45000, 12, 30, 0}};
  const GloBroadcast b = sampleBroadcast();
  for (const Case& c : cases) {
    const IcdBits s = IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 1, c.tk)));
    EXPECT_EQ(s.i(76, 72), c.hours) << c.tk;
    EXPECT_EQ(s.i(71, 66), c.minutes) << c.tk;
    EXPECT_EQ(s.i(65, 65), c.half) << c.tk;
    EXPECT_EQ(s.tk(), c.tk);
  }
  // The field resolves 30 s, so 15 cannot be expressed and is refused rather than rounded; 86400
  // is refused because tk ends at 86370.
  EXPECT_THROW(gloStandardString(b, 1, 1, 15), std::invalid_argument);
  EXPECT_THROW(gloStandardString(b, 1, 1, 86400), std::invalid_argument);
}

// Two exception types are kept apart: invalid_argument for arguments or times off their grid,
// out_of_range for a value that does not fit its bits. The sample is restored between cases so
// that an earlier bad field cannot cause a later throw.
TEST(GloStandard, BadArgumentsAndFieldOverflowThrow) {
  GloBroadcast b = sampleBroadcast();
  EXPECT_THROW(gloStandardString(b, 0, 1, 0), std::invalid_argument);
  EXPECT_THROW(gloStandardString(b, 6, 1, 0), std::invalid_argument);
  EXPECT_THROW(gloStandardString(b, 1, 0, 0), std::invalid_argument);
  EXPECT_THROW(gloStandardString(b, 1, 16, 0), std::invalid_argument);
  // Not a multiple of 900 s, so there is no integer count to send. The next case is on the grid,
  // but its count 128 exceeds the field's maximum of 127.
  b.eph.tb = 901;
  EXPECT_THROW(gloStandardString(b, 1, 2, 0), std::invalid_argument);
  b = sampleBroadcast();
  b.eph.tb = 128 * 900;  // 7 bits
  EXPECT_THROW(gloStandardString(b, 1, 2, 0), std::out_of_range);
  b = sampleBroadcast();
  b.eph.x = 0x1.0p26 * 0x1.0p-11 * kKm;  // magnitude needs 27 bits
  EXPECT_THROW(gloStandardString(b, 1, 1, 0), std::out_of_range);
  b = sampleBroadcast();
  // Bn has three bits, so 7 is the largest value that fits.
  b.eph.bn = 8;
  EXPECT_THROW(gloStandardString(b, 1, 2, 0), std::out_of_range);
  b = sampleBroadcast();
  // Index 3 is position 4, whose second half is frame 1 string 13. The field is unsigned, so a
  // negative time has no encoding.
  b.almanac[3].lambdaT = -1.0;
  EXPECT_THROW(gloStandardString(b, 1, 13, 0), std::out_of_range);
  b = sampleBroadcast();
  // Comparisons with NaN are false, so a range check written the wrong way round would let it
  // through; this case pins the throw.
  b.eph.vx = std::nan("");
  EXPECT_THROW(gloStandardString(b, 1, 1, 0), std::out_of_range);
}

// Fixes the rounding rule: nearest integer, with ties away from zero (2.5 gives 3, where
// ties-to-even would give 2), and the input's sign kept even when the magnitude rounds to 0. For
// 26999999.0 m the quotient is 55295997.952, so the raw value is 55295998.
TEST(GloStandard, RoundingToNearest) {
  struct Case {
    double metres;
    std::uint64_t raw;
    bool negative;
  };
  const double lsb = 0x1.0p-11 * kKm;
  const Case cases[] = {{0.49 * lsb, 0, false},   {0.51 * lsb, 1, false}, {2.5 * lsb, 3, false},
                        {-2.5 * lsb, 3, true},    {-0.2 * lsb, 0, true},  {-0.0, 0, true},
                        {1000.0, 2048, false},    {26999999.0, 55295998, false}};
  for (const Case& c : cases) {
    GloBroadcast b;
    b.eph.x = c.metres;
    const IcdBits s = IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 1, 0)));
    // The magnitude and the sign are read separately, since the field is sign-magnitude: +2.5 and
    // -2.5 LSB must give the same 3 in bits 34..9.
    EXPECT_EQ(s.u(34, 9), c.raw) << c.metres;
    EXPECT_EQ(s.i(35, 35), c.negative ? 1 : 0) << c.metres;
  }
}

// The boundary cases of the decoders' range checks, written by the encoder at their bits.
TEST(GloStandard, BoundaryCasesOfTheDecoders) {
  struct Case {
    const char* name;
    int frame, string;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(GloBroadcast&);
    int hi, lo;  // the magnitude bits (unsigned fields: the whole field)
    std::uint64_t raw;
  };
  const Case cases[] = {
      // 4.3 km/s: n = 4508876 is the largest raw with n 2^-20 <= 4.3.
      {"vx n", 1, 1, [](GloBroadcast& b) { b.eph.vx = 4508876 * 0x1.0p-20 * kKm; }, 63, 41, 4508876},
      {"vx n+1", 1, 1, [](GloBroadcast& b) { b.eph.vx = 4508877 * 0x1.0p-20 * kKm; }, 63, 41, 4508877},
      {"vy -n", 1, 2, [](GloBroadcast& b) { b.eph.vy = -4508876 * 0x1.0p-20 * kKm; }, 63, 41, 4508876},
      {"vz -(n+1)", 1, 3, [](GloBroadcast& b) { b.eph.vz = -4508877 * 0x1.0p-20 * kKm; }, 63, 41, 4508877},
      {"ax 6", 1, 1, [](GloBroadcast& b) { b.eph.ax = 6 * 0x1.0p-30 * kKm; }, 39, 36, 6},
      {"ax 7", 1, 1, [](GloBroadcast& b) { b.eph.ax = 7 * 0x1.0p-30 * kKm; }, 39, 36, 7},
      {"az -7", 1, 3, [](GloBroadcast& b) { b.eph.az = -7 * 0x1.0p-30 * kKm; }, 39, 36, 7},
      {"tb 95", 1, 2, [](GloBroadcast& b) { b.eph.tb = 95 * 900; }, 76, 70, 95},
      {"tb 96", 1, 2, [](GloBroadcast& b) { b.eph.tb = 96 * 900; }, 76, 70, 96},
      {"tauA 498", 1, 6, [](GloBroadcast& b) { b.almanac[0].tau = 498 * 0x1.0p-18; }, 71, 63, 498},
      {"tauA 499", 1, 6, [](GloBroadcast& b) { b.almanac[0].tau = 499 * 0x1.0p-18; }, 71, 63, 499},
      {"tauA -499", 2, 8, [](GloBroadcast& b) { b.almanac[6].tau = -499 * 0x1.0p-18; }, 71, 63, 499},
      {"lambdaT 44100", 1, 7, [](GloBroadcast& b) { b.almanac[0].lambdaT = 44100.0; }, 64, 44, 1411200},
      {"lambdaT 44100+", 1, 7, [](GloBroadcast& b) { b.almanac[0].lambdaT = 44100.03125; }, 64, 44, 1411201},
      {"lambdaT max", 5, 13, [](GloBroadcast& b) { b.almanac[23].lambdaT = 2097151 * 0x1.0p-5; }, 64, 44, 2097151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a default broadcast leaves the one field set by the case as the value under
    // test.
    GloBroadcast b;
    c.set(b);
    const IcdBits s = IcdBits::fromIcdHex(hexOf(gloStandardString(b, c.frame, c.string, 0)));
    EXPECT_EQ(s.u(c.hi, c.lo), c.raw);
    // The expected sign is taken from the case's name: a '-' anywhere in it means negative, so
    // names must be chosen with that in mind.
    const bool negative = std::string(c.name).find('-') != std::string::npos;
    // Rows with hi 76 (tb) and 64 (lambdaT) are unsigned and have no sign bit; the bit above them
    // belongs to something else.
    if (c.hi != 76 && c.hi != 64) {
      EXPECT_EQ(s.i(c.hi + 1, c.hi + 1), negative ? 1 : 0);
    }
  }
}

// Each expected value is a lone sign bit at the top of its field: 0x10 for 5 bits, 0x400 for 11,
// 0x200000 for 22 and 0x40 for 7.
TEST(GloStandard, NegativeZerosKept) {
  GloBroadcast b;
  b.eph.ax = -0.0;
  b.eph.gamma = -0.0;
  b.eph.tau = -0.1 * 0x1.0p-30;  // rounds to zero, keeps its sign
  b.almanac[0].dTdot = -0.0;
  EXPECT_EQ(IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 1, 0))).i(40, 36), 0x10);
  EXPECT_EQ(IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 3, 0))).i(79, 69), 0x400);
  EXPECT_EQ(IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 4, 0))).u(80, 59), 0x200000u);
  EXPECT_EQ(IcdBits::fromIcdHex(hexOf(gloStandardString(b, 1, 7, 0))).i(21, 15), 0x40);
}

TEST(GloStandard, DeliveredStringOfEachTag) {
  // Over a superframe and a day boundary: the string delivered at a tag is the one navtiming
  // names, with its frame's tk and its frame's almanac.
  const GloBroadcast b = sampleBroadcast();
  const std::int64_t day = 7300 * 86400;  // a GLONASS midnight, 2020-01-01
  // The 320 tags span more than two 150-s superframes, with midnight in the middle.
  for (std::int64_t t = day - 160; t < day + 160; ++t) {
    const GlonassStringSlot slot = glonassStringDeliveredAt(t);
    const IcdBits s = IcdBits::fromFrameHex([&] {
      std::string hex;
      char buf[3];
      for (const std::uint8_t x : gloStandardStringAt(b, t)) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        hex += buf;
      }
      return hex;
    }());
    ASSERT_EQ(s.number(), glonassDeliveredStringNumber(t)) << t;
    // Works out the frame start independently of the library. A string lasts 2 s and is delivered
    // at two consecutive tags, so tags day + 3 and day + 4 both step back to day, while day + 2
    // steps back to day - 2 and thus to the frame that began at day - 30. The truncating divisions
    // act as floors because t is positive here.
    const std::int64_t frameStart = ((t - 1) / 2 * 2 - 2) / 30 * 30;
    EXPECT_EQ(slot.frameStart, frameStart) << t;
    if (s.number() == 1) {
      // At tags day + 1 and day + 2 the frame still belongs to the previous day, so tk comes from
      // the frame start and not from the tag.
      EXPECT_EQ(s.tk(), static_cast<std::uint32_t>(((frameStart % 86400) + 86400) % 86400)) << t;
    }
    if (s.number() == 6) {
      const int frame = static_cast<int>(((frameStart % 150) + 150) % 150 / 30) + 1;
      // The sample numbers its records 1 to 24 in order, so string 6 of a frame must show the
      // first position of that frame: 1, 6, 11, 16 or 21.
      EXPECT_EQ(s.i(77, 73), 5 * (frame - 1) + 1) << t;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// L3 container.

TEST(GloL3, NumberAndStatus) {
  for (int n = 1; n <= 5; ++n) {
    for (const bool rejected : {false, true}) {
      std::array<std::uint8_t, 37> content{};
      // A non-zero fill makes it visible which bits the builder replaces and which it leaves
      // alone.
      content.fill(0xA5);
      const L3String s = gloL3String(n, rejected, content);
      // The string number takes the top three bits of byte 34 and overwrites the content there;
      // the five low bits and the other 36 bytes must pass through unchanged.
      EXPECT_EQ(s.string[34] >> 5, n);
      EXPECT_EQ((s.string[34] & 0x1F), 0xA5 & 0x1F);
      EXPECT_EQ(s.status, rejected ? 0x80 : 0x00);
      for (std::size_t i = 0; i < 37; ++i) {
        if (i != 34) {
          EXPECT_EQ(s.string[i], 0xA5);
        }
      }
    }
  }
  L3String s = gloL3String(2, false);
  gloL3SetBit(s, 40, 1);  // linear position 260: byte 32, bit 4
  EXPECT_EQ(s.string[32], 0x10);
  // The linear position is 300 minus the bit number, and bits within a byte count up from the
  // least significant: 300 gives position 0, byte 0, value 0x01.
  gloL3SetBit(s, 300, 1);
  EXPECT_EQ(s.string[0], 0x01);
  // Position 295 is byte 36, bit 7, the last place in the 37 bytes. Bit 4 would need position 296,
  // which is why it throws below.
  gloL3SetBit(s, 5, 1);
  EXPECT_EQ(s.string[36], 0x80);
  EXPECT_EQ(gloL3Bit(s, 40), 1);
  EXPECT_THROW(gloL3SetBit(s, 4, 1), std::out_of_range);
  // The number has three bits, so 8 does not fit.
  EXPECT_THROW(gloL3String(8, false), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// High-accuracy strings.

// The decoder's single-error rule: syndrome S over the six sets, h = the highest failing check,
// error at S + 7 - h; an error in a check bit fails one check together with the overall parity.
int errorPosition(const GloHaString& s) {
  // Returns 0 when none of the six checks fails, even if the overall parity is wrong. For bit 9,
  // checks 1 and 3 fail: S = 5, h = 3, and 5 + 7 - 3 = 9. The result is meaningful for data bits
  // only, since check 3 failing alone would give 4 + 7 - 3 = 8; callers must treat bits 1 to 7
  // separately.
  int syn = 0, h = 0;
  for (int i = 1; i <= 6; ++i) {
    // Check bit i sits at position i, so the parity starts from it and stays 0 when it agrees with
    // its set.
    int c = s.bit(i);
    for (const int n : gloHaCheckSet(i)) c ^= s.bit(n);
    if (c != 0) {
      syn += 1 << (i - 1);
      h = i;
    }
  }
  return syn == 0 ? 0 : syn + 7 - h;
}

// Reads sign-magnitude fields whose width includes the sign at the top: x with low 8 and width 29
// has its sign in bit 36. A set sign over a zero magnitude comes back as -0.0, which callers
// compare with signbit.
double haRead(const GloHaString& s, int low, int width, bool isSigned, double lsb) {
  if (!isSigned) return static_cast<double>(s.getUnsigned(low, width)) * lsb;
  const double m = static_cast<double>(s.getUnsigned(low, width - 1)) * lsb;
  return s.bit(low + width - 1) != 0 ? -m : m;
}

TEST(GloHighAccuracy, CheckSetsLocateEverySingleError) {
  // The sets are those of a Hamming code: every data bit 8..50 has its own syndrome, which the
  // error position rule maps back to that bit; a wrong check bit fails one check and the
  // overall parity.
  const GloBroadcast b = sampleBroadcast();
  for (int m = 1; m <= 10; ++m) {
    const GloHaString s = gloHighAccuracyString(b, m, 12 * 3600 + 20);
    ASSERT_EQ(s.syndrome(), 0) << m;
    for (int n = 1; n <= 50; ++n) {
      GloHaString e = s;
      e.setBit(n, 1 - e.bit(n));
      const std::uint8_t syn = e.syndrome();
      // A single flip always breaks the overall parity, which is bit 0x40 of the syndrome; the low
      // six bits hold the individual checks.
      EXPECT_NE(syn & 0x40, 0) << "overall parity, bit " << n;
      if (n == 7) {
        // Bit 7 is the overall parity bit itself, so no other check sees its error.
        EXPECT_EQ(syn, 0x40);
      } else if (n < 7) {
        EXPECT_EQ(syn, 0x40 | (1 << (n - 1)));
      } else {
        EXPECT_EQ(errorPosition(e), n) << "string " << m << " bit " << n;
      }
    }
    for (int n = 51; n <= 56; ++n) {
      GloHaString e = s;
      e.setBit(n, 1);
      EXPECT_EQ(e.syndrome(), 0) << "bit " << n << " is outside the code";
    }
  }
  int sizes[6];
  for (int i = 1; i <= 6; ++i) sizes[i - 1] = static_cast<int>(gloHaCheckSet(i).size());
  // The data bits 8 to 50 use the 43 syndromes from 3 to 49 that are not powers of two. Check 6
  // therefore covers 33 to 49, which is 17 bits, and check 5 covers 17 to 31 plus 48 and 49, also
  // 17.
  EXPECT_EQ(std::vector<int>(sizes, sizes + 6), (std::vector<int>{24, 23, 23, 23, 17, 17}));
}

struct HaCase {
  const char* name;
  int string;
  // low is the field's lowest bit number, and width counts the sign bit of a signed field, as
  // haRead expects.
  int low, width;
  bool isSigned;
  double lsb;
  double value;
};

TEST(GloHighAccuracy, EphemerisFieldsAtTheirBits) {
  const GloBroadcast b = sampleBroadcast();
  const GloImmediateData& e = b.eph;
  // Position is four times and velocity eight times finer than in the standard strings, while
  // acceleration keeps the same LSB, so raw integers from the standard tables do not carry over.
  const double pos = 0x1.0p-13 * kKm, vel = 0x1.0p-23 * kKm, acc = 0x1.0p-30 * kKm;
  const HaCase cases[] = {
      {"tau", 1, 8, 22, true, 0x1.0p-30, e.tau},
      {"x", 2, 8, 29, true, pos, e.x},
      {"ax", 2, 37, 5, true, acc, e.ax},
      {"health", 2, 44, 2, false, 1, 2},
      {"ln 2", 2, 46, 1, false, 1, 1},
      {"y", 3, 8, 29, true, pos, e.y},
      {"ay", 3, 37, 5, true, acc, e.ay},
      {"M", 3, 45, 2, false, 1, 1},
      {"z", 4, 8, 29, true, pos, e.z},
      {"az", 4, 37, 5, true, acc, e.az},
      {"vx", 5, 8, 27, true, vel, std::round(e.vx / vel) * vel},
      {"tb", 5, 40, 7, false, 1, 41},
      {"vy", 6, 8, 27, true, vel, std::round(e.vy / vel) * vel},
      {"gamma", 6, 35, 11, true, 0x1.0p-40, e.gamma},
      {"ln 6", 6, 46, 1, false, 1, 1},
      {"vz", 7, 8, 27, true, vel, std::round(e.vz / vel) * vel},
      {"dTau", 7, 40, 5, true, 0x1.0p-30, e.dTau},
      {"NT", 10, 8, 11, false, 1, 1427},
      {"N4", 10, 19, 5, false, 1, 6},
  };
  for (const HaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GloHaString s = gloHighAccuracyString(b, c.string, 3 * 3600 + 7 * 60 + 40);
    EXPECT_EQ(s.stringNumber(), c.string);
    EXPECT_EQ(haRead(s, c.low, c.width, c.isSigned, c.lsb), c.value);
    EXPECT_EQ(std::signbit(haRead(s, c.low, c.width, c.isSigned, c.lsb)), std::signbit(c.value));
  }
  // tk with 10-s steps: hours 3, minutes 7, tens 4.
  const GloHaString s1 = gloHighAccuracyString(b, 1, 3 * 3600 + 7 * 60 + 40);
  EXPECT_EQ(s1.getUnsigned(30, 3), 4u);
  EXPECT_EQ(s1.getUnsigned(33, 6), 7u);
  EXPECT_EQ(s1.getUnsigned(39, 5), 3u);
  // Bits 51 to 56 lie outside the check code and are sent as zero.
  EXPECT_EQ(s1.getUnsigned(51, 6), 0u);
}

// The almanac is spread over 72 frames of 10 s, three per satellite: index / 3 picks the record
// and index % 3 the part of it. At t = 730 s the index is 1, so the strings carry part 1 of record
// 0.
TEST(GloHighAccuracy, AlmanacCycleOf72Frames) {
  const GloBroadcast b = sampleBroadcast();
  int frames = 0;
  // Two cycles, the second from 12 min 00 s: frame index = (s mod 720) / 10.
  for (std::uint32_t t = 0; t < 2 * 720; t += 10) {
    const int index = static_cast<int>(t % 720 / 10);
    const int phase = index % 3;
    const GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(index / 3)];
    SCOPED_TRACE("frame at " + std::to_string(t) + " s");
    const GloHaString s8 = gloHighAccuracyString(b, 8, t);
    const GloHaString s9 = gloHighAccuracyString(b, 9, t);
    const GloHaString s10 = gloHighAccuracyString(b, 10, t);
    EXPECT_EQ(s10.getUnsigned(8, 11), 1427u);
    EXPECT_EQ(s10.getUnsigned(19, 5), 6u);
    if (phase == 0) {
      for (int j = 0; j < 24; ++j) {
        // The mask runs downwards: satellite 1 is bit 31 and satellite 24 is bit 8. It covers the
        // whole constellation even though the rest of the frame describes one satellite.
        EXPECT_EQ(s8.bit(31 - j), b.almanac[static_cast<std::size_t>(j)].onSystem) << "mask bit of " << j + 1;
      }
      EXPECT_EQ(haRead(s8, 32, 10, true, 0x1.0p-18), a.tau);
      EXPECT_EQ(s8.getUnsigned(42, 5), static_cast<std::uint64_t>(a.num));
      EXPECT_EQ(haRead(s9, 8, 21, true, 0x1.0p-20), a.lambda);
      EXPECT_EQ(haRead(s9, 29, 16, true, 0x1.0p-15), a.omega);
      // In phase 0 the bits of string 10 above NT and N4 are unused and must be zero; phase 2 puts
      // KP, B2 and B1 in the same place.
      EXPECT_EQ(s10.getUnsigned(24, 23), 0u);
    } else if (phase == 1) {
      EXPECT_EQ(haRead(s8, 32, 15, false, 0x1.0p-20), a.e);
      EXPECT_EQ(haRead(s9, 8, 21, false, 0x1.0p-5), a.lambdaT);
      EXPECT_EQ(haRead(s9, 29, 18, true, 0x1.0p-20), a.dI);
    } else {
      EXPECT_EQ(s8.getUnsigned(36, 11), 1427u);
      EXPECT_EQ(haRead(s9, 8, 22, true, 0x1.0p-9), a.dT);
      EXPECT_EQ(haRead(s9, 30, 7, true, 0x1.0p-14), a.dTdot);
      EXPECT_EQ(s9.getUnsigned(37, 5), static_cast<std::uint64_t>(a.lit));
      EXPECT_EQ(s10.getUnsigned(24, 2), 2u);
      EXPECT_EQ(haRead(s10, 26, 10, true, 0x1.0p-16), b.time.b2);
      EXPECT_EQ(haRead(s10, 36, 11, true, 0x1.0p-10), b.time.b1);
    }
    ++frames;
  }
  EXPECT_EQ(frames, 144);
}

// The magnitude in units of 2^-31 s is cut in two: the upper part goes to string 8 with the sign,
// the low four bits to string 9 without one. For 123456789 the parts are 7716049 and 5, and
// 7716049 * 16 + 5 gives the number back.
TEST(GloHighAccuracy, TauCSplitIntoCoarseAndFine) {
  struct Case {
    double tauC;
    bool negative;
    std::uint64_t coarse, fine;
  };
  const Case cases[] = {
      {-(0.5 + 3 * 0x1.0p-31), true, 1u << 26, 3},
      {0.5 + 3 * 0x1.0p-31, false, 1u << 26, 3},
      {-123456789 * 0x1.0p-31, true, 123456789 >> 4, 123456789 & 15},
      {3 * 0x1.0p-31, false, 0, 3},  // the real values are this small
      {0.0, false, 0, 0},
  };
  for (const Case& c : cases) {
    GloBroadcast b;
    b.time.tauC = c.tauC;
    // At 20 s the frame index is 2, the phase in which strings 8 and 9 carry tauC.
    const GloHaString s8 = gloHighAccuracyString(b, 8, 20);  // phase 2
    const GloHaString s9 = gloHighAccuracyString(b, 9, 20);
    EXPECT_EQ(s8.getUnsigned(8, 27), c.coarse) << c.tauC;
    EXPECT_EQ(s8.bit(35), c.negative ? 1 : 0) << c.tauC;
    EXPECT_EQ(s9.getUnsigned(42, 4), c.fine) << c.tauC;
    // Coarse (2^-27 s) and fine (2^-31 s) rebuild the value.
    const double coarse = haRead(s8, 8, 28, true, 0x1.0p-27);
    const double fine = haRead(s9, 42, 4, false, 0x1.0p-31);
    // The fine part has no sign, so it must be applied in the direction of the coarse sign.
    // Testing signbit instead of "< 0" keeps this right when the coarse magnitude is zero.
    EXPECT_EQ(std::signbit(coarse) ? coarse - fine : coarse + fine, c.tauC);
  }
}

TEST(GloHighAccuracy, BoundaryCasesOfTheDecoders) {
  struct Case {
    const char* name;
    int string;
    void (*set)(GloBroadcast&);
    int low, width;
    std::uint64_t raw;
  };
  const Case cases[] = {
      // 4.3 km/s at 2^-23 km/s: n = 36071014.
      {"vx n", 5, [](GloBroadcast& b) { b.eph.vx = 36071014 * 0x1.0p-23 * kKm; }, 8, 26, 36071014},
      {"vx n+1", 5, [](GloBroadcast& b) { b.eph.vx = 36071015 * 0x1.0p-23 * kKm; }, 8, 26, 36071015},
      // 27000 km at 2^-13 km: 221184000.
      {"x 27000 km", 2, [](GloBroadcast& b) { b.eph.x = 27000e3; }, 8, 28, 221184000},
      {"x 27000 km+", 2, [](GloBroadcast& b) { b.eph.x = 27000e3 + 0x1.0p-13 * kKm; }, 8, 28, 221184001},
      {"ax 6", 2, [](GloBroadcast& b) { b.eph.ax = 6 * 0x1.0p-30 * kKm; }, 37, 4, 6},
      {"ax 7", 2, [](GloBroadcast& b) { b.eph.ax = 7 * 0x1.0p-30 * kKm; }, 37, 4, 7},
      {"tb 95", 5, [](GloBroadcast& b) { b.eph.tb = 95 * 900; }, 40, 7, 95},
      {"tb 96", 5, [](GloBroadcast& b) { b.eph.tb = 96 * 900; }, 40, 7, 96},
  };
  for (const Case& c : cases) {
    GloBroadcast b;
    c.set(b);
    const GloHaString s = gloHighAccuracyString(b, c.string, 0);
    EXPECT_EQ(s.getUnsigned(c.low, c.width), c.raw) << c.name;
    EXPECT_EQ(s.syndrome(), 0) << c.name;
  }
  // Almanac tau 498/499 and lambdaT above 44100 s in their strings (frame 0: record 1 phase 0,
  // frame 10 s: phase 1).
  GloBroadcast b;
  b.almanac[0].tau = -499 * 0x1.0p-18;
  b.almanac[0].lambdaT = 44100.03125;
  // The 10-bit field is read with its sign, which as the top bit is worth 512; the magnitude 499
  // is added to it.
  EXPECT_EQ(gloHighAccuracyString(b, 8, 0).getUnsigned(32, 10), 512u + 499u);
  EXPECT_EQ(gloHighAccuracyString(b, 9, 10).getUnsigned(8, 21), 1411201u);
}

// Recomputes string number and time fields from the tag over four 10-s frames and compares them
// with the slot and with the encoded string.
TEST(GloHighAccuracy, DeliveryTiming) {
  // Strings 1..10 are sent at seconds 0..9 of a 10-s frame and delivered one second after they
  // end; string 10 of a frame comes before string 1 of the next.
  const GloBroadcast b = sampleBroadcast();
  const std::int64_t t0 = 7300 * 86400 + 3 * 3600 + 7 * 60 + 40;
  for (std::int64_t t = t0; t < t0 + 40; ++t) {
    const GloHaStringSlot slot = gloHaStringDeliveredAt(t);
    // A string that starts at t - 2 ends at t - 1 and is delivered at t.
    EXPECT_EQ(slot.start + 2, t);
    const GloHaString s(gloHighAccuracyStringAt(b, t));
    EXPECT_EQ(s.stringNumber(), static_cast<int>(((t - 2) % 10 + 10) % 10) + 1) << t;
    EXPECT_EQ(s.syndrome(), 0);
    if (s.stringNumber() == 1) {
      const std::int64_t start = t - 2;
      EXPECT_EQ(s.getUnsigned(30, 3), static_cast<std::uint64_t>(start % 60 / 10)) << t;
      EXPECT_EQ(s.getUnsigned(33, 6), static_cast<std::uint64_t>(start % 3600 / 60)) << t;
    }
  }
  EXPECT_EQ(gloHaStringDeliveredAt(t0 + 2).string, 1);
  // The string sent at t0 + 9 arrives at t0 + 11, when the next frame is already on air, so its
  // frame start must still be t0.
  EXPECT_EQ(gloHaStringDeliveredAt(t0 + 11).string, 10);
  EXPECT_EQ(gloHaStringDeliveredAt(t0 + 11).frameStart, t0);
  EXPECT_EQ(gloHaStringDeliveredAt(t0 + 12).string, 1);
}

TEST(GloHighAccuracy, BadArgumentsThrow) {
  GloBroadcast b;
  EXPECT_THROW(gloHighAccuracyString(b, 0, 0), std::invalid_argument);
  EXPECT_THROW(gloHighAccuracyString(b, 11, 0), std::invalid_argument);
  // Frames start on multiples of 10 s, so 5 is not a valid start time; 86400 fails because it lies
  // past the end of the day.
  EXPECT_THROW(gloHighAccuracyString(b, 1, 5), std::invalid_argument);
  EXPECT_THROW(gloHighAccuracyString(b, 1, 86400), std::invalid_argument);
  // 2^28 LSB needs 29 magnitude bits and the field has 28, so this is the smallest whole count
  // that overflows.
  b.eph.x = 0x1.0p28 * 0x1.0p-13 * kKm;
  EXPECT_THROW(gloHighAccuracyString(b, 2, 0), std::out_of_range);
  // Clears the oversized x, so the last case has tb as its only bad value; 450 is not a multiple
  // of 900 s.
  b = GloBroadcast{};
  b.eph.tb = 450;
  EXPECT_THROW(gloHighAccuracyString(b, 5, 0), std::invalid_argument);
}

}  // namespace
