// Real GLONASS standard-accuracy strings of tests/data/navbits and the NovAtel frame of
// tests/data/README.md, with the values their decoders found, turned into the encoder's input. The bit reader
// here is written for the tests from the GLONASS ICD's bit numbering (85 .. 1, sign-magnitude),
// not from the encoder's field tables.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qelsim/glonav.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace glorows {

// ICD bits 85..1 of a string (index = bit number).
struct IcdBits {
  std::array<int, 86> bit{};

  // From ICD bits 85..1 most significant first, three zero bits last (the `glo_string` rows).
  static IcdBits fromIcdHex(const std::string& hex) {
    const auto b = qeltest::fromHex(hex);
    IcdBits s;
    for (int n = 1; n <= 85; ++n) {
      const int pos = 85 - n;
      s.bit[static_cast<std::size_t>(n)] = (b.at(static_cast<std::size_t>(pos / 8)) >> (7 - pos % 8)) & 1;
    }
    return s;
  }
  // From the 0x0C frame's layout: three padding bits, then bits 85..1.
  static IcdBits fromFrameHex(const std::string& hex) {
    const auto b = qeltest::fromHex(hex);
    IcdBits s;
    for (int n = 1; n <= 85; ++n) {
      const int pos = 88 - n;
      s.bit[static_cast<std::size_t>(n)] = (b.at(static_cast<std::size_t>(pos / 8)) >> (7 - pos % 8)) & 1;
    }
    return s;
  }

  std::uint64_t u(int hi, int lo) const {
    std::uint64_t v = 0;
    for (int n = hi; n >= lo; --n) v = v << 1 | static_cast<std::uint64_t>(bit[static_cast<std::size_t>(n)]);
    return v;
  }
  int i(int hi, int lo) const { return static_cast<int>(u(hi, lo)); }
  // Sign in bit hi, magnitude below, times lsb; a set sign with zero magnitude gives -0.0.
  double sm(int hi, int lo, double lsb) const {
    const double m = static_cast<double>(u(hi - 1, lo)) * lsb;
    return bit[static_cast<std::size_t>(hi)] != 0 ? -m : m;
  }
  int number() const { return i(84, 81); }
  std::uint32_t tk() const { return static_cast<std::uint32_t>(i(76, 72) * 3600 + i(71, 66) * 60 + i(65, 65) * 30); }
};

// Numbers of a JSON array value "key":[a,b,c] (support/jsonl.hpp reads scalars only).
inline std::vector<double> numbers(const std::string& line, const std::string& key) {
  std::vector<double> out;
  const std::string k = "\"" + key + "\":[";
  std::size_t p = line.find(k);
  if (p == std::string::npos) return out;
  p += k.size();
  const char* c = line.c_str() + p;
  while (*c != ']' && *c != '\0') {
    char* end = nullptr;
    out.push_back(std::strtod(c, &end));
    c = end;
    while (*c == ',' || *c == ' ') ++c;
  }
  return out;
}

// One real string with the encoder's input that should reproduce it.
struct RealString {
  std::string where;
  IcdBits bits;
  qelsim::GloBroadcast b;
  int frame = 1;
  std::uint32_t tk = 0;
  int string = 0;
};

inline constexpr double kKm = 1000.0;

// Fills the encoder's input for one string from its own bits (flags, almanac, time data).
inline void fromBits(const IcdBits& s, qelsim::GloBroadcast& b, int frame) {
  qelsim::GloImmediateData& e = b.eph;
  qelsim::GloReservedBits& r = b.reserved;
  switch (s.number()) {
    case 1:
      r.string1 = static_cast<std::uint32_t>(s.u(80, 79));
      e.p1 = s.i(78, 77);
      e.vx = s.sm(64, 41, 0x1.0p-20 * kKm);
      e.ax = s.sm(40, 36, 0x1.0p-30 * kKm);
      e.x = s.sm(35, 9, 0x1.0p-11 * kKm);
      break;
    case 2:
      e.bn = s.i(80, 78);
      e.p2 = s.i(77, 77);
      e.tb = static_cast<std::uint32_t>(s.i(76, 70) * 900);
      r.string2 = static_cast<std::uint32_t>(s.u(69, 65));
      e.vy = s.sm(64, 41, 0x1.0p-20 * kKm);
      e.ay = s.sm(40, 36, 0x1.0p-30 * kKm);
      e.y = s.sm(35, 9, 0x1.0p-11 * kKm);
      break;
    case 3:
      e.p3 = s.i(80, 80);
      e.gamma = s.sm(79, 69, 0x1.0p-40);
      r.string3 = static_cast<std::uint32_t>(s.u(68, 68));
      e.p = s.i(67, 66);
      e.ln = s.i(65, 65);
      e.vz = s.sm(64, 41, 0x1.0p-20 * kKm);
      e.az = s.sm(40, 36, 0x1.0p-30 * kKm);
      e.z = s.sm(35, 9, 0x1.0p-11 * kKm);
      break;
    case 4:
      e.tau = s.sm(80, 59, 0x1.0p-30);
      e.dTau = s.sm(58, 54, 0x1.0p-30);
      e.en = s.i(53, 49);
      r.string4High = static_cast<std::uint32_t>(s.u(48, 35));
      e.p4 = s.i(34, 34);
      e.ft = s.i(33, 30);
      r.string4Low = static_cast<std::uint32_t>(s.u(29, 27));
      e.nt = s.i(26, 16);
      e.slot = s.i(15, 11);
      e.m = s.i(10, 9);
      break;
    case 5:
      b.time.na = s.i(80, 70);
      b.time.tauC = s.sm(69, 38, 0x1.0p-31);
      r.string5 = static_cast<std::uint32_t>(s.u(37, 37));
      b.time.n4 = s.i(36, 32);
      b.time.tauGps = s.sm(31, 10, 0x1.0p-30);
      e.ln = s.i(9, 9);
      break;
    default: {
      const qelsim::GloAlmanacPlace place = qelsim::gloAlmanacPlace(frame, s.number());
      if (place.position == 0) break;
      qelsim::GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(place.position - 1)];
      if (!place.second) {
        a.onSystem = s.i(80, 80);
        a.m = s.i(79, 78);
        a.num = s.i(77, 73);
        a.tau = s.sm(72, 63, 0x1.0p-18);
        a.lambda = s.sm(62, 42, 0x1.0p-20);
        a.dI = s.sm(41, 24, 0x1.0p-20);
        a.e = static_cast<double>(s.u(23, 9)) * 0x1.0p-20;
      } else {
        a.omega = s.sm(80, 65, 0x1.0p-15);
        a.lambdaT = static_cast<double>(s.u(64, 44)) * 0x1.0p-5;
        a.dT = s.sm(43, 22, 0x1.0p-9);
        a.dTdot = s.sm(21, 15, 0x1.0p-14);
        a.lit = s.i(14, 10);
        e.ln = s.i(9, 9);
      }
      break;
    }
  }
}

}  // namespace glorows
