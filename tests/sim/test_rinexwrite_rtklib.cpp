// The RINEX twin of a composed recording read by RTKLib 2.4.3 b34's readrnx, beside what the
// composer carried in its frames: the same epochs (GPS time), the same satellites in each, the
// GLONASS channels of the header, and per signal, found by its RINEX code, the pseudorange,
// phase and C/N0 within the half unit of the third decimal that F14.3 rounds to (RTKLib keeps
// C/N0 in 0.001 dB-Hz, rounded once more: a full unit) and the Doppler within that plus the
// rounding of RTKLib's single-precision field.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qel_rtklib.h"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/rinexwrite.hpp"
#include "support/data.hpp"

namespace {

constexpr double kF143 = 0.0005 + 1e-7;

// Keeps every frame's observations while the writer writes them.
class Keeping final : public qelsim::FrameObserver {
 public:
  explicit Keeping(qelsim::RinexFrameWriter& w) : writer_(w) {}
  void begin(const qelsim::CompositionLayout& l) override {
    layout = l;
    writer_.begin(l);
  }
  void frame(const qelsim::FrameObservations& f) override {
    frames.push_back(f);
    writer_.frame(f);
  }
  qelsim::CompositionLayout layout;
  std::vector<qelsim::FrameObservations> frames;

 private:
  qelsim::RinexFrameWriter& writer_;
};

struct RtkObs {
  obs_t obs{};
  nav_t nav{};
  int status = 0;
  explicit RtkObs(const std::string& path) { status = readrnx(path.c_str(), 1, "", &obs, &nav, nullptr); }
  ~RtkObs() {
    freeobs(&obs);
    freenav(&nav, 0xFF);
  }
  RtkObs(const RtkObs&) = delete;
  RtkObs& operator=(const RtkObs&) = delete;
};

double gpsSecondsOf(gtime_t t) {
  int week = 0;
  const double tow = time2gpst(t, &week);
  return week * 604800.0 + tow;
}

struct Window {
  const char* name;
  const char* obs;
  const char* nav;
  std::int64_t offset, frames;
};

class RinexTwinRtklib : public ::testing::TestWithParam<Window> {};

TEST_P(RinexTwinRtklib, ReadrnxReadsTheFramesObservations) {
  const Window& win = GetParam();
  qelsim::RinexComposeOptions o;
  o.observationFile = qeltest::sharedData(win.obs);
  o.navigationFiles = {qeltest::sharedData(win.nav)};
  QEL_REQUIRE_DATA(o.observationFile);
  QEL_REQUIRE_DATA(o.navigationFiles[0]);
  const qelsim::RinexObservations source = qelsim::readRinexObservations(o.observationFile);
  o.startGps = source.epochs.front().time.seconds + win.offset;
  o.endGps = *o.startGps + win.frames - 1;
  const std::string path = ::testing::TempDir() + "twin_rtklib_" + win.name + ".rnx";
  qelsim::RinexFrameWriter writer(path, "qelsim test", "20240101 000000 UTC");
  Keeping keep(writer);
  o.observer = &keep;
  (void)qelsim::composeFromRinex(o);
  writer.close();

  RtkObs rtk(path);
  ASSERT_EQ(rtk.status, 1);
  for (const auto& [slot, channel] : keep.layout.glonassChannels) EXPECT_EQ(rtk.nav.glo_fcn[slot - 1], channel + 8) << slot;

  // RTKLib's records by epoch, in file order.
  std::size_t next = 0, checked = 0;
  for (const qelsim::FrameObservations& f : keep.frames) {
    SCOPED_TRACE(std::string(win.name) + " " + std::to_string(f.gpsSeconds));
    for (const qelsim::FrameSatellite& s : f.satellites) {
      ASSERT_LT(next, static_cast<std::size_t>(rtk.obs.n));
      const obsd_t& d = rtk.obs.data[next++];
      EXPECT_DOUBLE_EQ(gpsSecondsOf(d.time), static_cast<double>(f.gpsSeconds));
      int prn = 0;
      const int sys = satsys(d.sat, &prn);
      ASSERT_EQ(sys, s.system == 'G' ? SYS_GPS : SYS_GLO);
      ASSERT_EQ(prn, s.number);
      // RTKLib's signals by their code ("1C", "2W", ...).
      std::map<std::string, int> index;
      for (int j = 0; j < NFREQ + NEXOBS; ++j) {
        if (d.code[j] != CODE_NONE) index[code2obs(d.code[j])] = j;
      }
      const std::array<std::string, 4>& codes = keep.layout.codes.at(s.system);
      std::size_t present = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        if (!s.signals[i]) continue;
        ++present;
        const qelsim::FrameSignal& v = *s.signals[i];
        const auto it = index.find(codes[i].substr(1));
        ASSERT_NE(it, index.end()) << s.system << s.number << " " << codes[i];
        const int j = it->second;
        EXPECT_NEAR(d.P[j], v.pseudorange, kF143) << codes[i];
        EXPECT_NEAR(d.L[j], v.phase, kF143) << codes[i];  // blank (0) both when not carried
        EXPECT_NEAR(d.D[j], v.doppler, kF143 + std::fabs(v.doppler) * 0x1p-24) << codes[i];
        EXPECT_NEAR(d.SNR[j] * SNR_UNIT, v.cn0, 2 * kF143) << codes[i];
        ++checked;
      }
      EXPECT_EQ(index.size(), present) << s.system << s.number;
    }
  }
  EXPECT_EQ(next, static_cast<std::size_t>(rtk.obs.n));
  EXPECT_GT(checked, 300u);
  std::remove(path.c_str());
}

const Window kWindows[] = {
    {"TLSE", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx", 0, 40},
    {"ESBC", "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx", 590, 61},
};

INSTANTIATE_TEST_SUITE_P(RealData, RinexTwinRtklib, ::testing::ValuesIn(kWindows),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
