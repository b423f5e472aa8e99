// RTKLIB's reading of the real RINEX navigation files, and the encoder's
// input made from its ephemerides, shared by the differential tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "qel_rtklib.h"
#include "qelsim/lnav.hpp"

namespace qeltest::rtk {

using qelsim::LnavEphemeris;

inline constexpr const char* kRinexNav[] = {
    "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx",
    "rinex/mosaicx5_2024176/mosaic_base_GR.nav",
    "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx",
    "rinex/smartloc_berlin_2016158/brdc1580.16n",
};

// readrnx's navigation data, released with the test.
struct Nav {
  nav_t nav{};
  explicit Nav(const std::string& path) { readrnx(path.c_str(), 1, "", nullptr, &nav, nullptr); }
  ~Nav() { freenav(&nav, 0xFF); }
  Nav(const Nav&) = delete;
  Nav& operator=(const Nav&) = delete;
};

inline bool isGps(int sat) { return satsys(sat, nullptr) == SYS_GPS; }

inline double gpsSeconds(gtime_t t) {
  int week = 0;
  const double tow = time2gpst(t, &week);
  return week * 604800.0 + tow;
}

inline void expectHalfLsb(const char* what, double decoded, double truth, double lsb) {
  EXPECT_LE(std::fabs(decoded - truth), lsb * (0.5 + 1e-9)) << what << ": " << decoded << " vs " << truth;
}

// The encoder's input from an RTKLib ephemeris; wn is the week of transmission.
inline LnavEphemeris ephemerisFrom(const eph_t& eph, int wn) {
  LnavEphemeris e;
  e.wn = wn;
  e.l2Code = eph.code;
  e.uraIndex = eph.sva;
  e.health = eph.svh;
  e.iodc = eph.iodc;
  e.l2pDataFlag = eph.flag != 0;
  e.tgd = eph.tgd[0];
  int week = 0;
  e.toc = static_cast<std::uint32_t>(std::lround(time2gpst(eph.toc, &week)));
  e.af2 = eph.f2;
  e.af1 = eph.f1;
  e.af0 = eph.f0;
  e.iode = eph.iode;
  e.crs = eph.crs;
  e.dn = eph.deln;
  e.m0 = eph.M0;
  e.cuc = eph.cuc;
  e.e = eph.e;
  e.cus = eph.cus;
  e.sqrtA = std::sqrt(eph.A);
  e.toe = static_cast<std::uint32_t>(std::lround(eph.toes));
  e.cic = eph.cic;
  e.omega0 = eph.OMG0;
  e.cis = eph.cis;
  e.i0 = eph.i0;
  e.crc = eph.crc;
  e.omega = eph.omg;
  e.omegaDot = eph.OMGd;
  e.idot = eph.idot;
  return e;
}

// Subframes 1-5 in decode_frame's buffer.
struct FrameBuffer {
  std::array<std::uint8_t, 150> bytes{};
  void put(int subframe, const std::array<std::uint8_t, 30>& icd) {
    for (std::size_t i = 0; i < 30; ++i) bytes[static_cast<std::size_t>(30 * (subframe - 1)) + i] = icd[i];
  }
};

}  // namespace qeltest::rtk
