// The navigation data of recordings composed from TLSE and ESBC against RTKLib 2.4.3 b34: the
// GPS subframes 1-3 of the frames, decoded by decode_frame, give the ephemerides readrnx reads
// from the same RINEX file, and the GLONASS strings 1-5, decoded by decode_glostr, the state
// vector, tau_n and gamma_n of the RINEX record, each within half the field's LSB (the encoder
// rounds to nearest) plus 1e-9 LSB of arithmetic. decode_glostr's tauGPS is read one bit off and
// as two's complement; it is not compared.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "qel_rtklib.h"
#include "qelsim/glostring.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "rinex_nav.hpp"
#include "support/data.hpp"
#include "wire_reader.hpp"

namespace {

using namespace qeltest::rtk;

constexpr double kSc = 3.1415926535898;  // semicircles of IS-GPS-200

struct Case {
  const char* name;
  const char* obs;
  const char* nav;
  std::int64_t offset;  // s after the first epoch
  std::int64_t frames;
};

const Case kCases[] = {
    {"TLSE", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx", 0, 75},
    {"ESBC", "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx", 600, 75},
};

// The frame's subframe (word 10 first, each word least significant byte first) in ICD order.
std::array<std::uint8_t, 30> icdOfFrame(const std::uint8_t* p) {
  std::array<std::uint8_t, 30> icd{};
  for (std::size_t w = 0; w < 10; ++w)
    for (std::size_t b = 0; b < 3; ++b) icd[3 * w + b] = p[3 * (9 - w) + (2 - b)];
  return icd;
}

struct GpsField {
  const char* name;
  double eph_t::*member;
  double lsb;
};
const GpsField kGpsFields[] = {
    {"af0", &eph_t::f0, 0x1p-31},      {"af1", &eph_t::f1, 0x1p-43},      {"af2", &eph_t::f2, 0x1p-55},
    {"Crs", &eph_t::crs, 0x1p-5},      {"Crc", &eph_t::crc, 0x1p-5},      {"Cuc", &eph_t::cuc, 0x1p-29},
    {"Cus", &eph_t::cus, 0x1p-29},     {"Cic", &eph_t::cic, 0x1p-29},     {"Cis", &eph_t::cis, 0x1p-29},
    {"e", &eph_t::e, 0x1p-33},         {"dn", &eph_t::deln, 0x1p-43 * kSc}, {"M0", &eph_t::M0, 0x1p-31 * kSc},
    {"OMEGA0", &eph_t::OMG0, 0x1p-31 * kSc}, {"i0", &eph_t::i0, 0x1p-31 * kSc}, {"omega", &eph_t::omg, 0x1p-31 * kSc},
    {"OMEGADOT", &eph_t::OMGd, 0x1p-43 * kSc}, {"IDOT", &eph_t::idot, 0x1p-43 * kSc},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ComposedNavigation : public ::testing::TestWithParam<Case> {};

TEST_P(ComposedNavigation, DecodesToTheRinexRecords) {
  const Case& c = GetParam();
  qelsim::RinexComposeOptions o;
  o.observationFile = qeltest::sharedData(c.obs);
  o.navigationFiles = {qeltest::sharedData(c.nav)};
  QEL_REQUIRE_DATA(o.observationFile);
  QEL_REQUIRE_DATA(o.navigationFiles[0]);
  const qelsim::RinexObservations obs = qelsim::readRinexObservations(o.observationFile);
  o.startGps = obs.epochs.front().time.seconds + c.offset;
  o.endGps = *o.startGps + c.frames - 1;
  const qelsim::ComposedRecording rec = qelsim::composeFromRinex(o);
  const auto frames = qelsim::RecordingReader(rec.recording.bytes()).all();
  Nav nav(o.navigationFiles[0]);

  // Subframes by satellite and subframe start; GLONASS strings by slot and string number, kept
  // per 30-s frame.
  std::map<int, std::map<std::int64_t, std::array<std::uint8_t, 30>>> subframes;
  std::map<int, std::map<std::int64_t, std::map<int, std::array<std::uint8_t, 11>>>> strings;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto& bytes = frames[k];
    const std::int64_t t = rec.epochs[k].gpsSeconds;
    const wire::Frame f = wire::parse(bytes);
    for (const wire::Block& b : f.blocks) {
      const std::size_t s0 = b.at(0);
      if (b.gps()) {
        // The subframe that had ended by t began 6 to 11 s before it.
        const std::int64_t start = (t / 6) * 6 - 6;
        subframes[b.number()][start] = icdOfFrame(&bytes[s0 + 21]);
      } else {
        std::array<std::uint8_t, 11> frameOrder{};
        for (std::size_t i = 0; i < 11; ++i) frameOrder[i] = bytes[s0 + 21 + i];
        const std::array<std::uint8_t, 11> icd = qelsim::GlonassString::fromFrame(frameOrder).icdBytes();
        const int m = icd[0] >> 3 & 0x0F;  // ICD bits 84-81: the string number
        const std::uint32_t tag = qelsim::timeTagFromReceiverTime(f.receiverTime);
        // The string delivered at tag ended by tag - 1; its frame starts at a multiple of 30.
        const std::int64_t ended = (static_cast<std::int64_t>(tag) - 1) / 2 * 2;
        const std::int64_t frameStart = (ended - 2 * m) / 30 * 30;
        strings[b.number()][frameStart][m] = icd;
      }
    }
  }

  int gpsChecked = 0;
  for (const auto& [prn, bySubframe] : subframes) {
    for (const auto& [start, sf1] : bySubframe) {
      if ((start / 6) % 5 != 0) continue;  // subframe 1
      const auto sf2 = bySubframe.find(start + 6), sf3 = bySubframe.find(start + 12);
      if (sf2 == bySubframe.end() || sf3 == bySubframe.end()) continue;
      FrameBuffer buf;
      buf.put(1, sf1);
      buf.put(2, sf2->second);
      buf.put(3, sf3->second);
      timeset(gpst2time(static_cast<int>(start / 604800), static_cast<double>(start % 604800)));
      eph_t got{};
      ASSERT_EQ(decode_frame(buf.bytes.data(), &got, nullptr, nullptr, nullptr), 1);
      got.sat = satno(SYS_GPS, prn);  // the subframes do not name their satellite
      const eph_t* truth = nullptr;
      for (int i = 0; i < nav.nav.n; ++i) {
        const eph_t& e = nav.nav.eph[i];
        if (e.sat == got.sat && e.iode == got.iode && timediff(e.toe, got.toe) == 0.0) truth = &e;
      }
      SCOPED_TRACE(std::string(c.name) + " G" + std::to_string(prn) + " frame at " + std::to_string(start));
      ASSERT_NE(truth, nullptr);
      EXPECT_EQ(got.iodc, truth->iodc);
      EXPECT_EQ(got.svh, truth->svh);
      EXPECT_EQ(got.sva, truth->sva);
      EXPECT_EQ(got.week, truth->week);
      EXPECT_EQ(timediff(got.toc, truth->toc), 0.0);
      // The record in effect: sent before the frame began, and none sent later before it.
      EXPECT_LE(gpsSeconds(truth->ttr), static_cast<double>(start));
      expectHalfLsb("TGD", got.tgd[0], truth->tgd[0], 0x1p-31);
      expectHalfLsb("sqrtA", std::sqrt(got.A), std::sqrt(truth->A), 0x1p-19);
      for (const GpsField& fl : kGpsFields) expectHalfLsb(fl.name, got.*fl.member, truth->*fl.member, fl.lsb);
      ++gpsChecked;
    }
  }
  EXPECT_GE(gpsChecked, 8);

  int gloChecked = 0;
  for (const auto& [slot, byFrame] : strings) {
    for (const auto& [frameStart, byNumber] : byFrame) {
      if (byNumber.size() < 5 || byNumber.count(1) == 0 || byNumber.count(5) == 0) continue;
      std::array<std::uint8_t, 50> buf{};
      for (int m = 1; m <= 5; ++m)
        for (std::size_t i = 0; i < 10; ++i) buf[static_cast<std::size_t>(m - 1) * 10 + i] = byNumber.at(m)[i];
      geph_t got{};
      // decode_glostr places tk and tb near the instant it is given (GPST of the frame start).
      const std::int64_t gps = qelsim::gpsSecondsFromTimeTag(frameStart, rec.leapSeconds);
      got.tof = gpst2time(static_cast<int>(gps / 604800), static_cast<double>(gps % 604800));
      double utc[8] = {};
      ASSERT_EQ(decode_glostr(buf.data(), &got, utc), 1);
      const geph_t* truth = nullptr;
      for (int i = 0; i < nav.nav.ng; ++i) {
        const geph_t& g = nav.nav.geph[i];
        if (g.sat == got.sat && timediff(g.toe, got.toe) == 0.0) truth = &g;
      }
      SCOPED_TRACE(std::string(c.name) + " R" + std::to_string(slot) + " frame at tag " + std::to_string(frameStart));
      ASSERT_NE(truth, nullptr);
      EXPECT_EQ(got.sat, satno(SYS_GLO, slot));
      for (int i = 0; i < 3; ++i) {
        expectHalfLsb("pos", got.pos[i], truth->pos[i], 1000.0 * 0x1p-11);
        expectHalfLsb("vel", got.vel[i], truth->vel[i], 1000.0 * 0x1p-20);
        expectHalfLsb("acc", got.acc[i], truth->acc[i], 1000.0 * 0x1p-30);
      }
      expectHalfLsb("taun", got.taun, truth->taun, 0x1p-30);
      // RTKLib scales gamma by its decimal P2_40; allow its last bits besides the half LSB.
      EXPECT_LE(std::fabs(got.gamn - truth->gamn), 0x1p-41 * (1.0 + 1e-6));
      EXPECT_EQ(got.svh, truth->svh);
      ++gloChecked;
    }
  }
  EXPECT_GE(gloChecked, 4);
}

INSTANTIATE_TEST_SUITE_P(RealData, ComposedNavigation, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
