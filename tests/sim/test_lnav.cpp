// GPS LNAV encoder (qelsim/lnav.hpp) against real subframes and IS-GPS-200's rules.
// Truth: the real subframes of tests/data/navbits (their t-bits and, for subframes 4 and 5,
// every data bit, with the almanac values the data's independent decoder read from them);
// closed-form integers for the rounding and range rules. RTKLIB's decoding of the encoder's
// output is in test_lnav_rtklib.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "navbits_rows.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/payload.hpp"
#include "support/data.hpp"

namespace {

using namespace qelsim;
using navbits::bitsAt;
using navbits::signedBitsAt;

constexpr std::uint32_t kTBitMask = 0x3;

std::vector<navbits::GpsRow> allRows() {
  std::vector<navbits::GpsRow> rows;
  for (const char* f : navbits::kGpsFiles) {
    const auto part = navbits::readGpsRows(qeltest::sharedData(std::string("navbits/") + f), f);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

#define REQUIRE_NAVBITS()                                                             \
  for (const char* f : navbits::kGpsFiles) QEL_REQUIRE_DATA(qeltest::sharedData(std::string("navbits/") + f))

// ---------------------------------------------------------------------------------------------
// Parity and t-bits.

TEST(LnavParity, RealSubframesKeepTheirTBits) {
  // Every real subframe was sent with valid parity, so its t-bits are the ones that end words 2
  // and 10 with D29 = D30 = 0: clearing them and finishing the subframe must give them back.
  REQUIRE_NAVBITS();
  int checked = 0;
  for (const auto& r : allRows()) {
    SCOPED_TRACE(r.file + " " + r.sat + " tow_next " + std::to_string(r.towNext));
    auto data = navbits::words(r.icd);
    data[1] &= ~kTBitMask;
    data[9] &= ~kTBitMask;
    const LnavSubframe sf = lnavFinishSubframe(data);
    EXPECT_EQ(sf.data, navbits::words(r.icd));
    std::uint32_t prev = 0;
    for (std::size_t w = 0; w < 10; ++w) {
      EXPECT_TRUE(lnavParityOk(sf.onAir[w], prev)) << "word " << w + 1;
      prev = sf.onAir[w];
    }
    EXPECT_EQ(sf.onAir[1] & kTBitMask, 0u);
    EXPECT_EQ(sf.onAir[9] & kTBitMask, 0u);
    ++checked;
  }
  EXPECT_EQ(checked, 568);
}

TEST(LnavParity, EveryWordAfterEveryPredecessor) {
  // For the four values of D29*/D30*: the word checks, its data comes back, D30* = 1 sends the
  // data complemented, and any single wrong bit (of the word, or of D29*/D30*) breaks parity.
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<std::uint32_t> data24(0, 0xFFFFFF);
  for (std::uint32_t prev = 0; prev < 4; ++prev) {
    for (int n = 0; n < 200; ++n) {
      const std::uint32_t d = data24(rng);
      const std::uint32_t w = lnavOnAirWord(d, prev);
      ASSERT_TRUE(lnavParityOk(w, prev));
      ASSERT_EQ(lnavSourceData(w, prev), d);
      ASSERT_EQ(w >> 6, (prev & 1) != 0 ? (d ^ 0xFFFFFF) : d);
      for (int b = 0; b < 30; ++b) ASSERT_FALSE(lnavParityOk(w ^ (1u << b), prev)) << b;
      for (std::uint32_t flip = 1; flip <= 2; ++flip) ASSERT_FALSE(lnavParityOk(w, prev ^ flip));
    }
  }
}

TEST(LnavParity, SubframeAfterAComplementingWord) {
  // After a word ending with D30* = 1 the TLM goes out complemented (preamble 01110100) and the
  // subframe still checks; its own words 2 and 10 end with 00 again.
  std::array<std::uint32_t, 10> data{};
  data[0] = lnavTlmWord({});
  data[1] = lnavHowWord(1, false, false, 1);
  const LnavSubframe sf = lnavFinishSubframe(data, 0x3);
  EXPECT_EQ(sf.onAir[0] >> 22, 0x74u);
  std::uint32_t prev = 0x3;
  for (const std::uint32_t w : sf.onAir) {
    EXPECT_TRUE(lnavParityOk(w, prev));
    prev = w;
  }
  EXPECT_EQ(sf.onAir[1] & kTBitMask, 0u);
  EXPECT_EQ(sf.onAir[9] & kTBitMask, 0u);
}

// ---------------------------------------------------------------------------------------------
// Real pages of subframes 4 and 5, re-encoded from what they carry.

// The almanac the data's independent decoder read from a page (angles in radians).
LnavAlmanacEntry almanacFromRow(const qeltest::JsonLine& a) {
  LnavAlmanacEntry e;
  e.e = *a.num("e");
  e.toa = static_cast<std::uint32_t>(*a.num("toas"));
  e.dI = *a.num("i0") - 0.3 * kGpsPi;  // the decoder gives i0 = (0.3 + delta i) semicircles
  e.omegaDot = *a.num("OMGd");
  e.health = static_cast<int>(*a.num("svh"));
  e.sqrtA = std::sqrt(*a.num("A"));
  e.omega0 = *a.num("OMG0");
  e.omega = *a.num("omg");
  e.m0 = *a.num("M0");
  e.af0 = *a.num("af0");
  e.af1 = *a.num("af1");
  return e;
}

// A broadcast that carries what the real page carries. Page 25 fields and reserved content are
// read from the page (stream positions of IS-GPS-200 Figure 20-1, numbered from 0 at word 1
// bit 1); almanacs come from the independent decoder's values.
LnavBroadcast broadcastFor(const navbits::GpsRow& r, int page) {
  LnavBroadcast b;
  navbits::takeHeader(r, b);
  const int svid = *r.svid;
  if (svid >= 1 && svid <= 32) {
    b.almanac.prn[static_cast<std::size_t>(svid - 1)] = almanacFromRow(*r.alm);
  } else if (svid == 51) {
    b.almanac.toa = static_cast<std::uint32_t>(bitsAt(r.icd, 56, 8)) * 4096;
    b.almanac.wna = static_cast<int>(bitsAt(r.icd, 64, 8));
    for (int prn = 1; prn <= 24; ++prn) {
      b.almanac.pageHealth[static_cast<std::size_t>(prn - 1)] =
          static_cast<int>(bitsAt(r.icd, 72 + 6 * (prn - 1), 6));
    }
    b.almanac.sf5Page25Reserved = static_cast<std::uint32_t>(bitsAt(r.icd, 216, 22));
  } else if (svid == 63) {
    for (int prn = 1; prn <= 32; ++prn) {
      b.almanac.svConfig[static_cast<std::size_t>(prn - 1)] =
          static_cast<int>(bitsAt(r.icd, 56 + 4 * (prn - 1), 4));
    }
    b.almanac.sf4Page25ReservedWord8 = static_cast<std::uint32_t>(bitsAt(r.icd, 184, 2));
    for (int prn = 25; prn <= 32; ++prn) {
      b.almanac.pageHealth[static_cast<std::size_t>(prn - 1)] =
          static_cast<int>(bitsAt(r.icd, 186 + 6 * (prn - 25), 6));
    }
    b.almanac.sf4Page25ReservedWord10 = static_cast<std::uint32_t>(bitsAt(r.icd, 234, 4));
  } else if (svid != 0) {
    LnavPageBody content{};
    for (int w = 3; w <= 10; ++w) content[static_cast<std::size_t>(w - 3)] = navbits::word(r.icd, w);
    b.reservedPages[static_cast<std::size_t>(page - 1)] = content;
  }
  return b;
}

TEST(LnavEncode, RealPagesOfSubframes4And5) {
  // Each real page is encoded again, at the page its time selects, from what it carries; all
  // 240 data bits must come back (SV IDs from the schedule, dummy pages for PRNs without an
  // almanac, almanac fields rounded from the decoded values, t-bits solved).
  REQUIRE_NAVBITS();
  std::map<std::string, int> byKind;
  for (const auto& r : allRows()) {
    if (!r.svid) continue;
    SCOPED_TRACE(r.file + " " + r.sat + " tow_next " + std::to_string(r.towNext) + " SV ID " +
                 std::to_string(*r.svid));
    const GpsSubframeSlot slot = navbits::slotOf(r);
    const bool almanacPage = *r.svid >= 1 && *r.svid <= 32;
    if (almanacPage) {
      ASSERT_TRUE(r.alm.has_value()) << "no decoded almanac for this page";
    }
    const LnavSubframe sf = lnavEncode(broadcastFor(r, slot.page), slot);
    EXPECT_EQ(sf.icdBytes(), r.icd);
    EXPECT_EQ(sf.frame(), gpsSubframeFromIcdBytes(r.icd));
    ++byKind[almanacPage ? "almanac" : *r.svid == 0 ? "dummy" : std::to_string(*r.svid)];
  }
  EXPECT_EQ(byKind["almanac"], 101);
  EXPECT_EQ(byKind["dummy"], 9);
  EXPECT_EQ(byKind["51"], 9);
  EXPECT_EQ(byKind["63"], 9);
  EXPECT_EQ(byKind["57"], 18);
}

// ---------------------------------------------------------------------------------------------
// Rounding, scales and layout of single fields.

struct FieldCase {
  const char* what;
  int subframe;
  std::function<void(LnavEphemeris&)> set;
  int pos;  // stream position of the field's first bit (word 1 bit 1 = 0)
  int len;
  bool isSigned;
  std::int64_t raw;
};

const double kLsb31 = std::ldexp(1.0, -31);

const FieldCase kFieldCases[] = {
    {"af0 halfway rounds away from zero", 1, [](LnavEphemeris& e) { e.af0 = 2.5 * kLsb31; }, 216, 22, true, 3},
    {"negative af0 halfway", 1, [](LnavEphemeris& e) { e.af0 = -2.5 * kLsb31; }, 216, 22, true, -3},
    {"af0 below halfway", 1, [](LnavEphemeris& e) { e.af0 = 2.4 * kLsb31; }, 216, 22, true, 2},
    {"af1 two's complement", 1, [](LnavEphemeris& e) { e.af1 = -std::ldexp(1.0, -43); }, 200, 16, true, -1},
    {"TGD", 1, [](LnavEphemeris& e) { e.tgd = -23 * kLsb31; }, 160, 8, true, -23},
    {"toc in 16 s", 1, [](LnavEphemeris& e) { e.toc = 7200; }, 176, 16, false, 450},
    {"WN modulo 1024", 1, [](LnavEphemeris& e) { e.wn = 2111; }, 48, 10, false, 63},
    {"IODC MSBs in word 3", 1, [](LnavEphemeris& e) { e.iodc = 0x3A5; }, 70, 2, false, 3},
    {"IODC LSBs in word 8", 1, [](LnavEphemeris& e) { e.iodc = 0x3A5; }, 168, 8, false, 0xA5},
    {"L2 P data flag", 1, [](LnavEphemeris& e) { e.l2pDataFlag = true; }, 72, 1, false, 1},
    {"M0 of pi/2 rad is half a semicircle", 2, [](LnavEphemeris& e) { e.m0 = kGpsPi / 2; }, 88, 32, true, 1LL << 30},
    {"M0 of -pi rad is the most negative", 2, [](LnavEphemeris& e) { e.m0 = -kGpsPi; }, 88, 32, true, -(1LL << 31)},
    {"delta n in semicircles/s", 2, [](LnavEphemeris& e) { e.dn = 1000 * std::ldexp(kGpsPi, -43); }, 72, 16, true, 1000},
    {"e fills 32 unsigned bits", 2, [](LnavEphemeris& e) { e.e = 0.5 - std::ldexp(1.0, -33); }, 136, 32, false, 0xFFFFFFFFLL},
    {"sqrt A", 2, [](LnavEphemeris& e) { e.sqrtA = 5153.5; }, 184, 32, false, 5153LL * 524288 + 262144},
    {"toe halfway rounds up", 2, [](LnavEphemeris& e) { e.toe = 7208; }, 216, 16, false, 451},
    {"fit interval flag", 2, [](LnavEphemeris& e) { e.fitFlag = true; }, 232, 1, false, 1},
    {"OMEGA0 across words 3 and 4", 3, [](LnavEphemeris& e) { e.omega0 = -0.25 * kGpsPi; }, 64, 32, true, -(1LL << 29)},
    {"OMEGADOT", 3, [](LnavEphemeris& e) { e.omegaDot = -2000 * std::ldexp(kGpsPi, -43); }, 192, 24, true, -2000},
    {"IDOT", 3, [](LnavEphemeris& e) { e.idot = 77 * std::ldexp(kGpsPi, -43); }, 224, 14, true, 77},
    {"IODE repeated in subframe 3", 3, [](LnavEphemeris& e) { e.iode = 0xC3; }, 216, 8, false, 0xC3},
};

TEST(LnavEncode, FieldScalesRoundingAndPlaces) {
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.what);
    LnavBroadcast b;
    c.set(b.ephemeris);
    const auto icd = lnavEncode(b, c.subframe, 1, 100).icdBytes();
    const std::int64_t got = c.isSigned ? signedBitsAt(icd, c.pos, c.len)
                                        : static_cast<std::int64_t>(bitsAt(icd, c.pos, c.len));
    EXPECT_EQ(got, c.raw);
  }
}

TEST(LnavEncode, AlmanacClockSplitAroundAf1) {
  // af0 of an almanac: 8 MSBs in word 10 bits 1-8, 3 LSBs in bits 20-22, af1 between.
  LnavBroadcast b;
  LnavAlmanacEntry a;
  a.af0 = -5 * std::ldexp(1.0, -20);
  a.af1 = 3 * std::ldexp(1.0, -38);
  b.almanac.prn[6] = a;
  const auto icd = lnavEncode(b, 5, 7, 100).icdBytes();
  const std::uint64_t af0 = bitsAt(icd, 216, 8) << 3 | bitsAt(icd, 235, 3);
  EXPECT_EQ(static_cast<std::int64_t>(af0) - 2048, -5);  // 11-bit two's complement
  EXPECT_EQ(signedBitsAt(icd, 224, 11), 3);
  EXPECT_EQ(bitsAt(icd, 50, 6), 7u);  // SV ID = PRN
}

struct RangeCase {
  const char* what;
  std::function<void(LnavBroadcast&)> set;
  int subframe;
  int page;
};

const RangeCase kRangeCases[] = {
    {"e of 0.5", [](LnavBroadcast& b) { b.ephemeris.e = 0.5; }, 2, 1},
    {"negative sqrt A", [](LnavBroadcast& b) { b.ephemeris.sqrtA = -1.0; }, 2, 1},
    {"af0 of 2^21 LSB", [](LnavBroadcast& b) { b.ephemeris.af0 = std::ldexp(1.0, -10); }, 1, 1},
    {"af0 not a number", [](LnavBroadcast& b) { b.ephemeris.af0 = std::numeric_limits<double>::quiet_NaN(); }, 1, 1},
    {"infinite M0", [](LnavBroadcast& b) { b.ephemeris.m0 = std::numeric_limits<double>::infinity(); }, 2, 1},
    {"M0 of +pi", [](LnavBroadcast& b) { b.ephemeris.m0 = kGpsPi; }, 2, 1},
    {"TGD of 128 LSB", [](LnavBroadcast& b) { b.ephemeris.tgd = 128 * kLsb31; }, 1, 1},
    {"IODC of 1024", [](LnavBroadcast& b) { b.ephemeris.iodc = 1024; }, 1, 1},
    {"health of 64", [](LnavBroadcast& b) { b.ephemeris.health = 64; }, 1, 1},
    {"URA index 16", [](LnavBroadcast& b) { b.ephemeris.uraIndex = 16; }, 1, 1},
    {"negative week", [](LnavBroadcast& b) { b.ephemeris.wn = -1; }, 1, 1},
    {"IODE of 256", [](LnavBroadcast& b) { b.ephemeris.iode = 256; }, 3, 1},
    {"AODO of 32", [](LnavBroadcast& b) { b.ephemeris.aodo = 32; }, 2, 1},
    {"almanac toa of a week", [](LnavBroadcast& b) { b.almanac.prn[0] = LnavAlmanacEntry{}; b.almanac.prn[0]->toa = 256 * 4096; }, 5, 1},
    {"almanac sqrt A of 8192", [](LnavBroadcast& b) { b.almanac.prn[0] = LnavAlmanacEntry{}; b.almanac.prn[0]->sqrtA = 8192.0; }, 5, 1},
    {"page-25 health of 64", [](LnavBroadcast& b) { b.almanac.pageHealth[3] = 64; }, 5, 25},
    {"A-S/configuration of 16", [](LnavBroadcast& b) { b.almanac.svConfig[31] = 16; }, 4, 25},
    {"delta tLS of 128 s", [](LnavBroadcast& b) { b.ionUtc.dtLs = 128; }, 4, 18},
    {"negative WNt", [](LnavBroadcast& b) { b.ionUtc.wnt = -1; }, 4, 18},
    {"NMCT AI of 4", [](LnavBroadcast& b) { b.nmct.ai = 4; }, 4, 13},
    {"ERD of 32", [](LnavBroadcast& b) { b.nmct.erd[29] = 32; }, 4, 13},
    {"special message of 23 characters", [](LnavBroadcast& b) { b.specialMessage = std::string(23, 'A'); }, 4, 17},
    {"TLM message of 15 bits", [](LnavBroadcast& b) { b.tlm.message = 1u << 14; }, 1, 1},
    {"reserved page word above 24 bits", [](LnavBroadcast& b) { b.reservedPages[0] = LnavPageBody{0x1000000}; }, 4, 1},
};

TEST(LnavEncode, ValuesOutsideTheirFieldThrow) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.what);
    LnavBroadcast b;
    c.set(b);
    EXPECT_THROW(lnavEncode(b, c.subframe, c.page, 100), std::out_of_range);
  }
}

TEST(LnavEncode, SubframePageAndTowCountChecked) {
  const LnavBroadcast b;
  EXPECT_THROW(lnavEncode(b, 0, 1, 100), std::out_of_range);
  EXPECT_THROW(lnavEncode(b, 6, 1, 100), std::out_of_range);
  EXPECT_THROW(lnavEncode(b, 4, 0, 100), std::out_of_range);
  EXPECT_THROW(lnavEncode(b, 5, 26, 100), std::out_of_range);
  EXPECT_THROW(lnavEncode(b, 1, 1, 100800), std::out_of_range);
  EXPECT_NO_THROW(lnavEncode(b, 1, 1, 100799));
  EXPECT_THROW(lnavScheduledSvId(3, 1), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// Page contents.

struct HealthCase {
  const char* what;
  int prn;
  std::optional<int> almanacHealth;  // 8-bit health of the PRN's almanac; empty = no almanac
  std::optional<int> pageHealth;     // override
  int expected;                      // six-bit page-25 health
};

const HealthCase kHealthCases[] = {
    {"no almanac: not available", 3, std::nullopt, std::nullopt, 0x3F},
    {"healthy", 4, 0, std::nullopt, 0},
    {"signal code kept", 5, 0x1C, std::nullopt, 0x1C},
    {"NAV data bad: summary bit", 6, 0xE0, std::nullopt, 0x20},
    {"both", 24, 0x41, std::nullopt, 0x21},
    {"override wins", 7, 0, 0x15, 0x15},
    {"override of a PRN without almanac", 8, std::nullopt, 0, 0},
    {"PRN 25 on subframe 4", 25, 0x1C, std::nullopt, 0x1C},
    {"PRN 32 without almanac", 32, std::nullopt, std::nullopt, 0x3F},
};

TEST(LnavEncode, PageTwentyFiveHealth) {
  for (const HealthCase& c : kHealthCases) {
    SCOPED_TRACE(c.what);
    LnavBroadcast b;
    const auto i = static_cast<std::size_t>(c.prn - 1);
    if (c.almanacHealth) {
      b.almanac.prn[i] = LnavAlmanacEntry{};
      b.almanac.prn[i]->health = *c.almanacHealth;
    }
    b.almanac.pageHealth[i] = c.pageHealth;
    // Subframe 5 page 25: PRN 1-24 from word 4 bit 1; subframe 4 page 25: PRN 25-32 from
    // word 8 bit 19.
    const bool sf5 = c.prn <= 24;
    const auto icd = lnavEncode(b, sf5 ? 5 : 4, 25, 100).icdBytes();
    const int pos = sf5 ? 72 + 6 * (c.prn - 1) : 186 + 6 * (c.prn - 25);
    EXPECT_EQ(static_cast<int>(bitsAt(icd, pos, 6)), c.expected);
  }
}

TEST(LnavEncode, DefaultsOfTheOtherPages) {
  const LnavBroadcast b;
  // NMCT: AI 10 (no table), every ERD slot 100000 (no ERD).
  const auto nmct = lnavEncode(b, 4, 13, 100).icdBytes();
  EXPECT_EQ(bitsAt(nmct, 50, 6), 52u);
  EXPECT_EQ(bitsAt(nmct, 56, 2), 2u);
  for (int slot = 0; slot < 30; ++slot) EXPECT_EQ(bitsAt(nmct, 58 + 6 * slot, 6), 0x20u) << slot;
  // Reserved pages and dummy almanacs: alternating ones and zeros after the SV ID.
  for (const auto& [sf, page, svid] : {std::array<int, 3>{4, 1, 57}, {4, 12, 62}, {4, 14, 53},
                                       {4, 19, 58}, {4, 23, 61}, {5, 9, 0}, {4, 2, 0}}) {
    SCOPED_TRACE("subframe " + std::to_string(sf) + " page " + std::to_string(page));
    const auto icd = lnavEncode(b, sf, page, 100).icdBytes();
    EXPECT_EQ(bitsAt(icd, 48, 2), 1u);
    EXPECT_EQ(static_cast<int>(bitsAt(icd, 50, 6)), svid);
    for (int pos = 56; pos < 238; ++pos) EXPECT_EQ(bitsAt(icd, pos, 1), pos % 2 == 0 ? 1u : 0u) << pos;
  }
}

TEST(LnavEncode, SpecialMessage) {
  LnavBroadcast b;
  b.specialMessage = "QEL TEST";
  b.specialReserved = 0x2D;
  const auto icd = lnavEncode(b, 4, 17, 100).icdBytes();
  EXPECT_EQ(bitsAt(icd, 50, 6), 55u);
  const std::string expected = "QEL TEST              ";  // padded to 22 with spaces
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(static_cast<char>(bitsAt(icd, 56 + 8 * i, 8)), expected[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(bitsAt(icd, 232, 6), 0x2Du);
}

TEST(LnavEncode, WholeSuperframeIsValidOnTheAir) {
  // 125 subframes sent one after the other: every word checks against the word before it
  // (across subframe boundaries too), every TLM starts with the plain preamble, HOW and SV IDs
  // follow the slot, and the frame image is the byte reversal of the transmission order.
  LnavBroadcast b;
  for (int prn = 1; prn <= 32; prn += 2) {  // odd PRNs have an almanac, even ones are dummies
    LnavAlmanacEntry a;
    a.e = 0.01;
    a.sqrtA = 5153.6;
    a.toa = 61440;
    b.almanac.prn[static_cast<std::size_t>(prn - 1)] = a;
  }
  const std::int64_t t0 = 2111LL * 604800 + 460 * 750;  // a superframe boundary: page 1
  std::uint32_t prev = 0;
  int words = 0;
  for (int k = 0; k < 125; ++k) {
    const GpsSubframeSlot slot = gpsSubframeAt(t0 + 6 * k);
    SCOPED_TRACE("subframe " + std::to_string(k));
    const LnavSubframe sf = lnavEncode(b, slot, prev);
    EXPECT_EQ(sf.onAir[0] >> 22, kLnavPreamble);
    for (const std::uint32_t w : sf.onAir) {
      ASSERT_TRUE(lnavParityOk(w, prev));
      prev = w;
      ++words;
    }
    const auto icd = sf.icdBytes();
    EXPECT_EQ(bitsAt(icd, 24, 17), slot.howTowCount);
    EXPECT_EQ(static_cast<int>(bitsAt(icd, 43, 3)), slot.subframeId);
    if (slot.subframeId >= 4) {
      const int prn = lnavAlmanacPrnOfPage(slot.subframeId, slot.page);
      const int expected = prn != 0 && prn % 2 == 0 ? 0 : lnavScheduledSvId(slot.subframeId, slot.page);
      EXPECT_EQ(static_cast<int>(bitsAt(icd, 50, 6)), expected) << "page " << slot.page;
    }
    EXPECT_EQ(sf.frame(), gpsSubframeFromIcdBytes(icd));
  }
  EXPECT_EQ(words, 1250);
}

}  // namespace
