// GPS LNAV encoder against RTKLib 2.4.3 b34 (Debian's build) as the independent decoder.
//
// Truth: real broadcast ephemerides and ionosphere/UTC headers of the RINEX navigation files
// in tests/data/rinex (read with RTKLib's readrnx), and the real subframes of
// tests/data/navbits. Tolerance: a decoded value must equal the RINEX value within half the
// field's LSB (the encoder rounds to nearest; RINEX prints the broadcast values with more
// digits than the fields hold), plus 1e-9 of an LSB for the floating-point work on both sides.
//
// RTKLib 2.4.3 b34's almanac decoder (decode_alm_sat) reads the eccentricity from bit 50 (the
// SV ID) instead of 56, builds af0 wrongly and stores each almanac in the next satellite's
// slot. Almanac pages are therefore checked here by this test's own reading of the bits (with
// RTKLib's getbitu/getbits at the positions of IS-GPS-200 Table 20-VI); only the page-25
// health words, which that decoder reads correctly, are taken from decode_frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "navbits_rows.hpp"
#include "qel_rtklib.h"
#include "rinex_nav.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "support/data.hpp"

namespace {

using namespace qelsim;
using namespace qeltest::rtk;

// Every word through RTKLib's decode_word with D29*/D30* of the word before in bits 31-30:
// the parity must hold and the data bits come back.
void expectRtklibParity(const LnavSubframe& sf, std::uint32_t previous) {
  std::uint32_t prev = previous;
  for (std::size_t w = 0; w < 10; ++w) {
    std::uint8_t data[3] = {};
    ASSERT_EQ(decode_word((prev & 0x3u) << 30 | sf.onAir[w], data), 1) << "word " << w + 1;
    EXPECT_EQ(static_cast<std::uint32_t>(data[0]) << 16 | static_cast<std::uint32_t>(data[1]) << 8 | data[2],
              sf.data[w]);
    prev = sf.onAir[w];
  }
}

struct EphField {
  const char* name;
  double eph_t::*member;
  double lsb;
};

const double kSc = 3.1415926535898;  // semicircle, rad
const EphField kEphFields[] = {
    {"af0", &eph_t::f0, 0x1p-31},      {"af1", &eph_t::f1, 0x1p-43},
    {"af2", &eph_t::f2, 0x1p-55},      {"Crs", &eph_t::crs, 0x1p-5},
    {"Crc", &eph_t::crc, 0x1p-5},      {"Cuc", &eph_t::cuc, 0x1p-29},
    {"Cus", &eph_t::cus, 0x1p-29},     {"Cic", &eph_t::cic, 0x1p-29},
    {"Cis", &eph_t::cis, 0x1p-29},     {"e", &eph_t::e, 0x1p-33},
    {"delta n", &eph_t::deln, 0x1p-43 * kSc}, {"M0", &eph_t::M0, 0x1p-31 * kSc},
    {"OMEGA0", &eph_t::OMG0, 0x1p-31 * kSc},  {"i0", &eph_t::i0, 0x1p-31 * kSc},
    {"omega", &eph_t::omg, 0x1p-31 * kSc},    {"OMEGADOT", &eph_t::OMGd, 0x1p-43 * kSc},
    {"IDOT", &eph_t::idot, 0x1p-43 * kSc},
};

TEST(LnavRtklib, RinexEphemeridesDecodeBack) {
  // Each GPS ephemeris, sent as subframes 1-3 in the frame of its transmission time, is decoded
  // by decode_frame (with RTKLib's clock set to the data's date for the week rollover) into the
  // RINEX values.
  int checked = 0;
  for (const char* rel : kRinexNav) {
    const std::string path = qeltest::sharedData(rel);
    QEL_REQUIRE_DATA(path);
    Nav nav(path);
    int inFile = 0;
    for (int i = 0; i < nav.nav.n; ++i) {
      const eph_t& truth = nav.nav.eph[i];
      if (!isGps(truth.sat)) continue;
      SCOPED_TRACE(std::string(rel) + " G" + std::to_string(truth.sat) + " toe " +
                   std::to_string(truth.toes));
      const std::int64_t frameStart =
          static_cast<std::int64_t>(std::floor(gpsSeconds(truth.ttr) / 30.0)) * 30;
      LnavBroadcast b;
      b.ephemeris = ephemerisFrom(truth, gpsSubframeAt(frameStart).week);
      b.ephemeris.fitFlag = truth.fit > 4.0;
      FrameBuffer buf;
      for (int sfid = 1; sfid <= 3; ++sfid) {
        const GpsSubframeSlot slot = gpsSubframeAt(frameStart + 6 * (sfid - 1));
        ASSERT_EQ(slot.subframeId, sfid);
        const LnavSubframe sf = lnavEncode(b, slot);
        expectRtklibParity(sf, 0);
        buf.put(sfid, sf.icdBytes());
      }
      timeset(truth.toe);
      eph_t got{};
      ASSERT_EQ(decode_frame(buf.bytes.data(), &got, nullptr, nullptr, nullptr), 1);
      EXPECT_EQ(got.iode, truth.iode);
      EXPECT_EQ(got.iodc, truth.iodc);
      EXPECT_EQ(got.sva, truth.sva);
      EXPECT_EQ(got.svh, truth.svh);
      EXPECT_EQ(got.code, truth.code);
      EXPECT_EQ(got.flag, truth.flag);
      EXPECT_EQ(got.week, truth.week);
      EXPECT_EQ(got.toes, truth.toes);
      EXPECT_EQ(timediff(got.toe, truth.toe), 0.0);
      EXPECT_EQ(timediff(got.toc, truth.toc), 0.0);
      EXPECT_EQ(gpsSeconds(got.ttr), static_cast<double>(frameStart + 6));  // HOW of subframe 1
      EXPECT_EQ(got.fit, b.ephemeris.fitFlag ? 0.0 : 4.0);  // RTKLib: flag 1 -> 0, flag 0 -> 4 h
      expectHalfLsb("TGD", got.tgd[0], truth.tgd[0], 0x1p-31);
      expectHalfLsb("sqrt A", std::sqrt(got.A), std::sqrt(truth.A), 0x1p-19);
      for (const EphField& f : kEphFields) expectHalfLsb(f.name, got.*f.member, truth.*f.member, f.lsb);
      ++inFile;
    }
    EXPECT_GT(inFile, 0);
    checked += inFile;
  }
  std::printf("GPS ephemerides of the RINEX files checked: %d\n", checked);
  EXPECT_GT(checked, 0);
}

TEST(LnavRtklib, IonosphereAndUtcOfPage18) {
  int checked = 0;
  for (const char* rel : kRinexNav) {
    const std::string path = qeltest::sharedData(rel);
    QEL_REQUIRE_DATA(path);
    SCOPED_TRACE(rel);
    Nav nav(path);
    const double* ion = nav.nav.ion_gps;
    const double* utc = nav.nav.utc_gps;  // A0, A1, tot, WNt, dtLS, WNLSF, DN, dtLSF
    LnavBroadcast b;
    for (std::size_t i = 0; i < 4; ++i) {
      b.ionUtc.alpha[i] = ion[i];
      b.ionUtc.beta[i] = ion[4 + i];
    }
    b.ionUtc.a0 = utc[0];
    b.ionUtc.a1 = utc[1];
    b.ionUtc.tot = static_cast<std::uint32_t>(utc[2]);
    b.ionUtc.wnt = static_cast<int>(utc[3]);
    b.ionUtc.dtLs = static_cast<int>(utc[4]);
    b.ionUtc.wnLsf = static_cast<int>(utc[5]);
    b.ionUtc.dn = static_cast<int>(utc[6]);
    b.ionUtc.dtLsf = static_cast<int>(utc[7]);
    ASSERT_NE(ion[0], 0.0) << "no ionosphere in the header";
    const LnavSubframe sf = lnavEncode(b, 4, 18, 1000);
    expectRtklibParity(sf, 0);
    FrameBuffer buf;
    buf.put(4, sf.icdBytes());
    double gotIon[8] = {}, gotUtc[8] = {};
    ASSERT_EQ(decode_frame(buf.bytes.data(), nullptr, nullptr, gotIon, gotUtc), 1);
    const double ionLsb[8] = {0x1p-30, 0x1p-27, 0x1p-24, 0x1p-24, 0x1p11, 0x1p14, 0x1p16, 0x1p16};
    for (int i = 0; i < 8; ++i) expectHalfLsb("ionosphere", gotIon[i], ion[i], ionLsb[i]);
    expectHalfLsb("A0", gotUtc[0], utc[0], 0x1p-30);
    expectHalfLsb("A1", gotUtc[1], utc[1], 0x1p-50);
    EXPECT_EQ(gotUtc[2], utc[2]);
    EXPECT_EQ(gotUtc[3], std::fmod(utc[3], 256.0));
    EXPECT_EQ(gotUtc[4], utc[4]);
    EXPECT_EQ(gotUtc[5], std::fmod(utc[5], 256.0));
    EXPECT_EQ(gotUtc[6], utc[6]);
    EXPECT_EQ(gotUtc[7], utc[7]);
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

// An almanac of every GPS PRN of a RINEX file, from its first ephemeris, with toa a multiple of
// 4096 s.
std::array<std::optional<LnavAlmanacEntry>, 32> almanacFromRinex(const nav_t& nav) {
  std::array<std::optional<LnavAlmanacEntry>, 32> out;
  for (int i = 0; i < nav.n; ++i) {
    const eph_t& e = nav.eph[i];
    int prn = 0;
    if (satsys(e.sat, &prn) != SYS_GPS || prn < 1 || prn > 32 || out[static_cast<std::size_t>(prn - 1)]) continue;
    LnavAlmanacEntry a;
    a.e = e.e;
    a.toa = static_cast<std::uint32_t>(std::floor(e.toes / 4096.0) * 4096.0);
    a.dI = e.i0 - 0.3 * kGpsPi;
    a.omegaDot = e.OMGd;
    a.health = e.svh;
    a.sqrtA = std::sqrt(e.A);
    a.omega0 = e.OMG0;
    a.omega = e.omg;
    a.m0 = e.M0;
    a.af0 = e.f0;
    a.af1 = e.f1;
    out[static_cast<std::size_t>(prn - 1)] = a;
  }
  return out;
}

TEST(LnavRtklib, AlmanacPagesReadBack) {
  // Every PRN's almanac page: parity through decode_word, fields read with getbitu/getbits at
  // the positions of Table 20-VI (stream bit 0 = word 1 bit 1), within half an LSB.
  const std::string path = qeltest::sharedData(kRinexNav[0]);
  QEL_REQUIRE_DATA(path);
  Nav nav(path);
  LnavBroadcast b;
  b.almanac.prn = almanacFromRinex(nav.nav);
  int pages = 0;
  for (int sfid = 4; sfid <= 5; ++sfid) {
    for (int page = 1; page <= 25; ++page) {
      const int prn = lnavAlmanacPrnOfPage(sfid, page);
      if (prn == 0) continue;
      SCOPED_TRACE("PRN " + std::to_string(prn));
      const LnavSubframe sf = lnavEncode(b, sfid, page, 4000);
      expectRtklibParity(sf, 0);
      const auto icd = sf.icdBytes();
      const std::uint8_t* p = icd.data();
      const auto& a = b.almanac.prn[static_cast<std::size_t>(prn - 1)];
      if (!a) {
        EXPECT_EQ(getbitu(p, 50, 6), 0u);  // dummy SV
        continue;
      }
      EXPECT_EQ(getbitu(p, 48, 2), 1u);
      EXPECT_EQ(static_cast<int>(getbitu(p, 50, 6)), prn);
      expectHalfLsb("e", getbitu(p, 56, 16) * 0x1p-21, a->e, 0x1p-21);
      EXPECT_EQ(getbitu(p, 72, 8) * 4096u, a->toa);
      expectHalfLsb("delta i", getbits(p, 80, 16) * 0x1p-19 * kSc, a->dI, 0x1p-19 * kSc);
      expectHalfLsb("OMEGADOT", getbits(p, 96, 16) * 0x1p-38 * kSc, a->omegaDot, 0x1p-38 * kSc);
      EXPECT_EQ(static_cast<int>(getbitu(p, 112, 8)), a->health);
      expectHalfLsb("sqrt A", getbitu(p, 120, 24) * 0x1p-11, a->sqrtA, 0x1p-11);
      expectHalfLsb("OMEGA0", getbits(p, 144, 24) * 0x1p-23 * kSc, a->omega0, 0x1p-23 * kSc);
      expectHalfLsb("omega", getbits(p, 168, 24) * 0x1p-23 * kSc, a->omega, 0x1p-23 * kSc);
      expectHalfLsb("M0", getbits(p, 192, 24) * 0x1p-23 * kSc, a->m0, 0x1p-23 * kSc);
      const std::int32_t af0 = getbits(p, 216, 8) * 8 + static_cast<std::int32_t>(getbitu(p, 235, 3));
      expectHalfLsb("af0", af0 * 0x1p-20, a->af0, 0x1p-20);
      expectHalfLsb("af1", getbits(p, 224, 11) * 0x1p-38, a->af1, 0x1p-38);
      ++pages;
    }
  }
  std::printf("almanac pages read back: %d\n", pages);
  EXPECT_GE(pages, 24);
}

TEST(LnavRtklib, PageTwentyFiveHealthByDecodeFrame) {
  // The page-25 health words of both subframes through decode_frame (its svid 51/63 branches).
  const std::string path = qeltest::sharedData(kRinexNav[0]);
  QEL_REQUIRE_DATA(path);
  Nav nav(path);
  LnavBroadcast b;
  b.almanac.prn = almanacFromRinex(nav.nav);
  b.almanac.pageHealth[9] = 0x2A;  // an override among the derived values
  FrameBuffer buf;
  buf.put(4, lnavEncode(b, 4, 25, 1000).icdBytes());
  buf.put(5, lnavEncode(b, 5, 25, 1001).icdBytes());
  std::vector<alm_t> alm(MAXSAT);
  timeset(nav.nav.eph[0].toe);
  ASSERT_EQ(decode_frame(buf.bytes.data(), nullptr, alm.data(), nullptr, nullptr), 1);
  for (int prn = 1; prn <= 32; ++prn) {
    SCOPED_TRACE("PRN " + std::to_string(prn));
    const auto& a = b.almanac.prn[static_cast<std::size_t>(prn - 1)];
    const int expected = prn == 10 ? 0x2A : !a ? 0x3F : (((a->health >> 5) != 0) << 5 | (a->health & 0x1F));
    EXPECT_EQ(alm[static_cast<std::size_t>(satno(SYS_GPS, prn) - 1)].svh, expected);
  }
}

// The day each navbits file was recorded, for decode_frame's week rollover (the gps_eph rows'
// dates). ubloxrs_gps.jsonl has no subframe 2 after a subframe 1 of the same satellite.
struct FileDate {
  const char* file;
  double ep[6];
};
const FileDate kFileDates[] = {
    {"lea4t.jsonl", {2008, 5, 26, 6, 0, 0}},
    {"oemv.jsonl", {2009, 12, 18, 12, 0, 0}},
};

TEST(LnavRtklib, RealEphemerisSubframesReencoded) {
  // Consecutive subframes 1, 2, 3 of one satellite are decoded by decode_frame and encoded
  // again from those values, with the bits RTKLib does not decode (TLM message, HOW flags, the
  // reserved bits of subframe 1, AODO) taken from the real subframes: all 240 bits of each of
  // the three must come back.
  int sets = 0;
  for (const FileDate& fd : kFileDates) {
    const std::string path = qeltest::sharedData(std::string("navbits/") + fd.file);
    QEL_REQUIRE_DATA(path);
    timeset(epoch2time(fd.ep));
    const auto rows = navbits::readGpsRows(path, fd.file);
    std::map<std::pair<std::string, std::int64_t>, const navbits::GpsRow*> bySatAndTime;
    for (const auto& row : rows) bySatAndTime[{row.sat, row.towNext}] = &row;
    for (const auto& first : rows) {
      if (first.sfid != 1) continue;
      const navbits::GpsRow* r[3] = {&first, nullptr, nullptr};
      for (int k = 1; k < 3; ++k) {
        const auto it = bySatAndTime.find({first.sat, first.towNext + 6 * k});
        if (it != bySatAndTime.end() && it->second->sfid == k + 1) r[k] = it->second;
      }
      if (r[1] == nullptr || r[2] == nullptr) continue;
      SCOPED_TRACE(std::string(fd.file) + " " + r[0]->sat + " tow_next " + std::to_string(r[0]->towNext));
      FrameBuffer buf;
      for (int k = 0; k < 3; ++k) buf.put(k + 1, r[k]->icd);
      eph_t eph{};
      ASSERT_EQ(decode_frame(buf.bytes.data(), &eph, nullptr, nullptr, nullptr), 1);
      int wn = 0;
      time2gpst(eph.ttr, &wn);
      LnavBroadcast b;
      b.ephemeris = ephemerisFrom(eph, wn);
      b.ephemeris.fitFlag = eph.fit == 0.0;  // decode_frame's reading of the flag
      const auto& sf1 = r[0]->icd;
      b.ephemeris.reserved = {static_cast<std::uint32_t>(navbits::bitsAt(sf1, 73, 23)),
                              static_cast<std::uint32_t>(navbits::bitsAt(sf1, 96, 24)),
                              static_cast<std::uint32_t>(navbits::bitsAt(sf1, 120, 24)),
                              static_cast<std::uint32_t>(navbits::bitsAt(sf1, 144, 16))};
      b.ephemeris.aodo = static_cast<int>(navbits::bitsAt(r[1]->icd, 233, 5));
      for (int k = 0; k < 3; ++k) {
        navbits::takeHeader(*r[k], b);
        const LnavSubframe sf = lnavEncode(b, navbits::slotOf(*r[k]));
        EXPECT_EQ(sf.icdBytes(), r[k]->icd) << "subframe " << k + 1;
        expectRtklibParity(sf, 0);
      }
      ++sets;
    }
  }
  std::printf("real subframe 1-3 sets re-encoded: %d\n", sets);
  EXPECT_EQ(sets, 72 + 16);  // lea4t, oemv
}

TEST(LnavRtklib, SuperframeWordsPassDecodeWord) {
  // A whole superframe of one satellite, every word after its real predecessor.
  const std::string path = qeltest::sharedData(kRinexNav[0]);
  QEL_REQUIRE_DATA(path);
  Nav nav(path);
  LnavBroadcast b;
  b.almanac.prn = almanacFromRinex(nav.nav);
  b.ephemeris = ephemerisFrom(nav.nav.eph[0], 2111);
  std::uint32_t prev = 0;
  const std::int64_t t0 = 2111LL * 604800 + 345000;
  for (int k = 0; k < 125; ++k) {
    const LnavSubframe sf = lnavEncode(b, gpsSubframeAt(t0 + 6 * k), prev);
    expectRtklibParity(sf, prev);
    prev = sf.onAir[9];
  }
}

}  // namespace
