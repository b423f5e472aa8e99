// GLONASS standard-accuracy encoder against RTKLib 2.4.3 b34 (Debian's build): decode_glostr on
// our strings 1-5.
//
// Truth: values exactly representable in the fields (they must come back exactly), and the
// real broadcast ephemerides of the RINEX navigation files in tests/data/rinex, read with
// RTKLib's readrnx; those must come back within half the field's LSB (the encoder rounds to
// nearest; RINEX prints more digits than the fields hold), plus 1e-9 of an LSB for the
// floating-point work on both sides.
//
// decode_glostr reads string 5's tauC as a 32-bit two's complement number (the field is
// sign-magnitude) and tauGPS one bit too low (bits 30-9, over N4's neighbour and ln) and as two's
// complement; those two are checked against what that reading must give for our bits, which pins
// the bits without taking RTKLib's reading as the meaning.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "qel_rtklib.h"
#include "qelsim/glonav.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"
#include "rinex_nav.hpp"
#include "support/data.hpp"

namespace {

using namespace qelsim;

constexpr double kKm = 1000.0;
constexpr double kGlonassMinusUtc = 10800.0;

// The GLONASS navigation files (RINEX 3 mixed, and the RINEX 2 GLONASS file).
constexpr const char* kGloNav[] = {
    "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx",
    "rinex/mosaicx5_2024176/mosaic_base_GR.nav",
    "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx",
    "rinex/smartloc_berlin_2016158/brdc1580.16g",
};

// decode_glostr's input: strings 1-5, 10 bytes each (ICD bits 85..6, most significant first).
std::array<std::uint8_t, 50> rtklibBuffer(const GloBroadcast& b, int frame, std::uint32_t tk) {
  std::array<std::uint8_t, 50> buf{};
  for (int m = 1; m <= 5; ++m) {
    const auto icd = gloStandardString(b, frame, m, tk).icdBytes();
    for (std::size_t i = 0; i < 10; ++i) buf[static_cast<std::size_t>(m - 1) * 10 + i] = icd[i];
  }
  return buf;
}

// The UTC instant of a second of the GLONASS day that starts at glonassDayStartUtc (UTC).
gtime_t utcOfGlonass(gtime_t glonassDayStartUtc, double secondsOfDay) {
  return timeadd(glonassDayStartUtc, secondsOfDay);
}

// GLONASS seconds of the day of a GPST instant.
double glonassSecondsOfDay(gtime_t gpst) {
  int week = 0;
  const double tow = time2gpst(timeadd(gpst2utc(gpst), kGlonassMinusUtc), &week);
  return std::fmod(tow, 86400.0);
}

struct Decoded {
  geph_t geph{};
  double utc[8] = {};
  int ok = 0;
};

Decoded decode(const GloBroadcast& b, int frame, std::uint32_t tk, gtime_t tofGuess) {
  Decoded d;
  const auto buf = rtklibBuffer(b, frame, tk);
  d.geph.tof = tofGuess;
  d.ok = decode_glostr(buf.data(), &d.geph, d.utc);
  return d;
}

// Two's complement reading of `width` bits.
double twos(std::uint64_t raw, int width, double lsb) {
  const std::int64_t v = static_cast<std::int64_t>(raw);
  const std::int64_t top = std::int64_t{1} << (width - 1);
  return static_cast<double>((v & top) != 0 ? v - 2 * top : v) * lsb;
}

TEST(GloStandardRtklib, RepresentableValuesComeBackExactly) {
  std::mt19937_64 rng(20200625);
  auto mag = [&](int bits) { return static_cast<double>(rng() & ((std::uint64_t{1} << bits) - 1)); };
  auto sign = [&]() { return (rng() & 1) != 0 ? -1.0 : 1.0; };
  // GLONASS day 2020-06-25 starts at 2020-06-24 21:00 UTC.
  const double ep[6] = {2020, 6, 24, 21, 0, 0};
  const gtime_t dayStartUtc = epoch2time(ep);
  int checked = 0;
  for (int n = 0; n < 500; ++n) {
    GloBroadcast b;
    GloImmediateData& e = b.eph;
    // Positions to 27000 km, velocities to 4.3 km/s, accelerations to 6 LSB, as satellites send.
    e.x = sign() * std::fmod(mag(26), 55296000.0) * 0x1.0p-11 * kKm;
    e.y = sign() * std::fmod(mag(26), 55296000.0) * 0x1.0p-11 * kKm;
    e.z = sign() * std::fmod(mag(26), 55296000.0) * 0x1.0p-11 * kKm;
    e.vx = sign() * std::fmod(mag(23), 4508877.0) * 0x1.0p-20 * kKm;
    e.vy = sign() * std::fmod(mag(23), 4508877.0) * 0x1.0p-20 * kKm;
    e.vz = sign() * std::fmod(mag(23), 4508877.0) * 0x1.0p-20 * kKm;
    e.ax = sign() * std::fmod(mag(3), 7.0) * 0x1.0p-30 * kKm;
    e.ay = sign() * std::fmod(mag(3), 7.0) * 0x1.0p-30 * kKm;
    e.az = sign() * std::fmod(mag(3), 7.0) * 0x1.0p-30 * kKm;
    e.gamma = sign() * mag(10) * 0x1.0p-40;
    e.tau = sign() * mag(21) * 0x1.0p-30;
    e.dTau = sign() * mag(4) * 0x1.0p-30;
    e.tb = static_cast<std::uint32_t>(rng() % 96) * 900;
    e.slot = static_cast<int>(rng() % 24) + 1;
    e.bn = static_cast<int>(rng() % 8);
    e.ft = static_cast<int>(rng() % 16);
    e.en = static_cast<int>(rng() % 32);
    e.nt = 177;
    e.m = 1;
    e.p1 = static_cast<int>(rng() % 4);
    e.p2 = (e.tb / 900) % 2 == 1 ? 1 : 0;
    b.time.tauC = sign() * mag(31) * 0x1.0p-31;
    b.time.tauGps = sign() * mag(21) * 0x1.0p-30;
    b.time.na = 177;
    b.time.n4 = 7;
    e.ln = static_cast<int>(rng() % 2);
    // tk within 12 h of tb (decode_glostr places both within 12 h of the time it is given).
    const auto tk = static_cast<std::uint32_t>(
        (static_cast<std::int64_t>(e.tb) + static_cast<std::int64_t>(rng() % 2400) * 30 - 36000 + 86400) % 86400 / 30 * 30);
    const int frame = static_cast<int>(tk % 150 / 30) + 1;
    const gtime_t tofUtc = utcOfGlonass(dayStartUtc, tk);
    const Decoded d = decode(b, frame, tk, utc2gpst(tofUtc));
    SCOPED_TRACE("case " + std::to_string(n));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.geph.pos[0], e.x);
    EXPECT_EQ(d.geph.pos[1], e.y);
    EXPECT_EQ(d.geph.pos[2], e.z);
    EXPECT_EQ(d.geph.vel[0], e.vx);
    EXPECT_EQ(d.geph.vel[1], e.vy);
    EXPECT_EQ(d.geph.vel[2], e.vz);
    EXPECT_EQ(d.geph.acc[0], e.ax);
    EXPECT_EQ(d.geph.acc[1], e.ay);
    EXPECT_EQ(d.geph.acc[2], e.az);
    EXPECT_EQ(std::signbit(d.geph.acc[2]), std::signbit(e.az));
    // RTKLib scales by its decimal literal P2_40, which is not exactly 2^-40.
    EXPECT_DOUBLE_EQ(d.geph.gamn, e.gamma);
    EXPECT_EQ(d.geph.taun, e.tau);
    EXPECT_EQ(d.geph.dtaun, e.dTau);
    EXPECT_EQ(d.geph.iode, static_cast<int>(e.tb / 900));
    EXPECT_EQ(d.geph.sat, satno(SYS_GLO, e.slot));
    EXPECT_EQ(d.geph.svh, e.bn >> 2);  // RTKLib keeps the most significant bit of Bn
    EXPECT_EQ(d.geph.sva, e.ft);
    EXPECT_EQ(d.geph.age, e.en);
    EXPECT_EQ(glonassSecondsOfDay(d.geph.tof), static_cast<double>(tk));
    EXPECT_EQ(timediff(d.geph.tof, utc2gpst(tofUtc)), 0.0);
    EXPECT_EQ(glonassSecondsOfDay(d.geph.toe), static_cast<double>(e.tb));
    EXPECT_LE(std::fabs(timediff(d.geph.toe, d.geph.tof)), 43200.0);
    // String 5: tauC as two's complement of our 32 sign-magnitude bits (the same value when
    // positive); tauGPS from bits 30-9.
    const GlonassString s5 = gloStandardString(b, frame, 5, tk);
    EXPECT_EQ(d.utc[0], twos(s5.getUnsigned(38, 32), 32, 0x1.0p-31));
    if (b.time.tauC >= 0.0) {
      EXPECT_EQ(d.utc[0], b.time.tauC);
    }
    const std::uint64_t magGps = static_cast<std::uint64_t>(std::fabs(b.time.tauGps) / 0x1.0p-30);
    EXPECT_EQ(s5.getUnsigned(10, 21), magGps);
    EXPECT_EQ(d.utc[1], twos(magGps << 1 | static_cast<std::uint64_t>(e.ln), 22, 0x1.0p-30));
    ++checked;
  }
  EXPECT_EQ(checked, 500);
}

TEST(GloStandardRtklib, RinexEphemeridesDecodeBack) {
  int files = 0, ephemerides = 0;
  for (const char* rel : kGloNav) {
    const std::string path = qeltest::sharedData(rel);
    QEL_REQUIRE_DATA(path);
    qeltest::rtk::Nav nav(path);
    SCOPED_TRACE(rel);
    ASSERT_GT(nav.nav.ng, 0);
    ++files;
    for (int k = 0; k < nav.nav.ng; ++k) {
      const geph_t& g = nav.nav.geph[k];
      int prn = 0;
      ASSERT_EQ(satsys(g.sat, &prn), SYS_GLO);
      GloBroadcast b;
      GloImmediateData& e = b.eph;
      e.x = g.pos[0];
      e.y = g.pos[1];
      e.z = g.pos[2];
      e.vx = g.vel[0];
      e.vy = g.vel[1];
      e.vz = g.vel[2];
      e.ax = g.acc[0];
      e.ay = g.acc[1];
      e.az = g.acc[2];
      e.gamma = g.gamn;
      e.tau = g.taun;
      e.dTau = g.dtaun;
      e.slot = prn;
      const double tb = std::round(glonassSecondsOfDay(g.toe));
      ASSERT_EQ(std::fmod(tb, 900.0), 0.0) << "tb of R" << prn;
      e.tb = static_cast<std::uint32_t>(tb);
      // The frame holding string 1: the message frame time of the record, to 30 s.
      const auto tk = static_cast<std::uint32_t>(std::floor(glonassSecondsOfDay(g.tof) / 30.0) * 30.0);
      char where[32];
      std::snprintf(where, sizeof where, "R%02d tb %u", prn, e.tb);
      SCOPED_TRACE(where);
      const Decoded d = decode(b, static_cast<int>(tk % 150 / 30) + 1, tk, g.tof);
      ASSERT_EQ(d.ok, 1);
      using qeltest::rtk::expectHalfLsb;
      for (int i = 0; i < 3; ++i) {
        expectHalfLsb("position", d.geph.pos[i], g.pos[i], 0x1.0p-11 * kKm);
        expectHalfLsb("velocity", d.geph.vel[i], g.vel[i], 0x1.0p-20 * kKm);
        expectHalfLsb("acceleration", d.geph.acc[i], g.acc[i], 0x1.0p-30 * kKm);
      }
      expectHalfLsb("gamma", d.geph.gamn, g.gamn, 0x1.0p-40);
      expectHalfLsb("tau", d.geph.taun, g.taun, 0x1.0p-30);
      expectHalfLsb("dTau", d.geph.dtaun, g.dtaun, 0x1.0p-30);
      EXPECT_EQ(timediff(d.geph.toe, g.toe), 0.0);
      EXPECT_EQ(d.geph.sat, g.sat);
      ++ephemerides;
    }
  }
  EXPECT_EQ(files, 4);
  EXPECT_GT(ephemerides, 500);
  std::printf("GLONASS RINEX ephemerides through encoder and decode_glostr: %d in %d files\n",
              ephemerides, files);
}

// The scenario's recording: strings 1-5 of each GLONASS frame as the blocks carry them, through
// decode_glostr, give back the ephemeris in effect when the frame began (its values are exact
// multiples of the field scales).
TEST(GloStandardRtklib, ScenarioStringsDecodeToItsEphemerides) {
  ScenarioConfig c;
  c.durationSeconds = 120;
  c.gps = false;
  Scenario s(c);
  s.setPayloadProvider(navigationPayloadProvider());
  std::map<int, std::map<int, std::array<std::uint8_t, 11>>> strings;  // slot -> number -> ICD
  int frames = 0;
  for (std::int64_t k = 0; k < s.epochCount(); ++k) {
    const Frame f = s.frame(k);
    const std::int64_t tag = timeTagFromReceiverTime(f.header.receiverTime);
    for (const Block& b : f.blocks) {
      const GlonassString str = GlonassString::fromFrame(b.glonassString);
      const int m = str.stringNumber();
      if (m == 1) strings[b.number].clear();
      if (m > 5) continue;
      strings[b.number][m] = str.icdBytes();
      if (m != 5 || strings[b.number].size() != 5) continue;
      std::array<std::uint8_t, 50> buf{};
      for (int n = 1; n <= 5; ++n) {
        for (std::size_t i = 0; i < 10; ++i) buf[static_cast<std::size_t>(n - 1) * 10 + i] = strings[b.number][n][i];
      }
      const std::int64_t frameStart = glonassStringDeliveredAt(tag).frameStart;
      const GloEphemeris& eph = s.glonassEphemerisAt(b.number, frameStart + kTimeTagOffset);
      geph_t g{};
      double utc[8] = {};
      g.tof = gpst2time(0, 0.0);
      g.tof = timeadd(g.tof, static_cast<double>(frameStart + kTimeTagOffset - 10800 + c.gpsMinusUtc));
      ASSERT_EQ(decode_glostr(buf.data(), &g, utc), 1);
      SCOPED_TRACE(b.number);
      EXPECT_EQ(g.pos[0], eph.x);
      EXPECT_EQ(g.pos[1], eph.y);
      EXPECT_EQ(g.pos[2], eph.z);
      EXPECT_EQ(g.vel[0], eph.vx);
      EXPECT_EQ(g.vel[1], eph.vy);
      EXPECT_EQ(g.vel[2], eph.vz);
      EXPECT_EQ(g.taun, eph.tauN);
      EXPECT_DOUBLE_EQ(g.gamn, eph.gammaN);
      EXPECT_EQ(g.sat, satno(SYS_GLO, eph.slot));
      EXPECT_EQ(glonassSecondsOfDay(g.toe), static_cast<double>(eph.tb));
      EXPECT_EQ(glonassSecondsOfDay(g.tof), static_cast<double>(frameStart % 86400));
      ++frames;
    }
  }
  EXPECT_GT(frames, 10);
}

}  // namespace
