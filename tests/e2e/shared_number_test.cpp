// GPS PRN n and GLONASS slot n on frequency channel 0 in the same frames, the GPS blocks
// written as many receivers write them (channel byte 0, no identification sub-block 10): the
// two blocks differ only in the system bit. Each must keep a slot of its own, decode its own
// navigation data and get a coordinate entry with its own pseudorange. The operational
// constellation has slots 11 and 15 on channel 0, and both numbers are GPS PRNs too.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "qel.h"
#include "qelsim/navpayload.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/scenario.hpp"

namespace {

using qelsim::Block;
using qelsim::System;

constexpr double kC = 299792458.0;
constexpr std::int64_t kSeconds = 120;  // ephemerides of both systems within a minute

bool listed(const qelsim::Frame& f, System sys, int num) {
  for (const Block& b : f.blocks)
    if (b.system == sys && b.number == num) return true;
  return false;
}

// A start time of the scenario's day at which GPS PRN n and GLONASS slot n (channel 0) are
// both tracked from the first to the last epoch, and that n.
struct Pairing {
  qelsim::ScenarioConfig config;
  int number = 0;
};

std::optional<Pairing> findPairing() {
  for (int minutes = 0; minutes < 24 * 60; minutes += 20) {
    qelsim::ScenarioConfig cfg;
    cfg.startUtc = {2023, 6, 14, minutes / 60, minutes % 60, 0};
    cfg.durationSeconds = kSeconds;
    cfg.elevationMask = 15.0;
    const qelsim::Scenario sc(cfg);
    const qelsim::Frame first = sc.frame(0), last = sc.frame(kSeconds - 1);
    for (int n : {11, 15}) {
      if (qelsim::glonassChannelOfSlot(n) != 0) continue;
      if (listed(first, System::Gps, n) && listed(first, System::Glonass, n) && listed(last, System::Gps, n) &&
          listed(last, System::Glonass, n))
        return Pairing{cfg, n};
    }
  }
  return std::nullopt;
}

TEST(SharedNumberOnChannelZero, TwoSlotsTwoEntriesBothSystemsDecoded) {
  const std::optional<Pairing> p = findPairing();
  ASSERT_TRUE(p.has_value()) << "no time of the day with both satellites in view";
  qelsim::Scenario sc(p->config);
  sc.setPayloadProvider(qelsim::navigationPayloadProvider());
  int* cnv = cnvx0c_init();
  int* crd = crdsat_init();
  double ref[3] = {sc.receiverEcef().x, sc.receiverEcef().y, sc.receiverEcef().z};
  crdsat_setPnt(crd, ref, 0, 0);
  int checkedEpochs = 0;
  for (std::int64_t k = 0; k < kSeconds; ++k) {
    qelsim::Frame f = sc.frame(k);
    for (const Block& b : f.blocks) {
      if (b.number != p->number) continue;
      ASSERT_EQ(b.channel, 0);            // byte 1 is 0 in both systems' blocks ...
      ASSERT_FALSE(b.ident.has_value());  // ... and neither carries a key extension
    }
    std::vector<std::uint8_t> bytes = qelsim::compose(f);
    auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(cnv, bytes.data()));
    ASSERT_EQ(lst->numGlo + lst->numGps, f.blocks.size()) << k;
    const tblSatGlo_t* glo = nullptr;
    const tblSatGps_t* gps = nullptr;
    for (unsigned i = 0; i < lst->numGlo; ++i)
      if (lst->glo[i].hdr->num == p->number) glo = &lst->glo[i];
    for (unsigned i = 0; i < lst->numGps; ++i)
      if (lst->gps[i].hdr->num == p->number) gps = &lst->gps[i];
    ASSERT_NE(glo, nullptr) << k;
    ASSERT_NE(gps, nullptr) << k;
    EXPECT_NE(static_cast<const void*>(glo->hdr), static_cast<const void*>(gps->hdr));
    EXPECT_EQ(glo->hdr->sys, 0);
    EXPECT_EQ(gps->hdr->sys, 1);
    EXPECT_NE(glo->obs->psvd[0], gps->obs->psvd[0]);

    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(cnv));
    auto* out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, lst, getTmQel(lst), static_cast<int>(utc->dtGpsUtc)));
    if (k < 60) continue;
    // Both systems' ephemerides were decoded from their own messages.
    ASSERT_EQ(glo->oprGlo[0]->actual, 1) << k;
    ASSERT_EQ(gps->oprGps->actual, 1) << k;
    const tblCrdSat_t* eg = nullptr;
    const tblCrdSat_t* er = nullptr;
    int entries = 0;
    for (unsigned i = 0; i < out->num; ++i) {
      const tblCrdSat_t& e = out->tbl[i];
      if (e.num != p->number) continue;
      ++entries;
      (e.sys == 1 ? eg : er) = &e;
    }
    ASSERT_EQ(entries, 2) << k;
    ASSERT_NE(eg, nullptr);
    ASSERT_NE(er, nullptr);
    // Each entry's corrected pseudorange is its own satellite's range (receiver clock aside;
    // GPS goes without ionosphere until page 18, which takes longer than this recording).
    const double clock = kC * sc.receiverClockBias(k);
    for (const tblCrdSat_t* e : {eg, er}) {
      const double range = std::sqrt((e->crd[0] - ref[0]) * (e->crd[0] - ref[0]) +
                                     (e->crd[1] - ref[1]) * (e->crd[1] - ref[1]) +
                                     (e->crd[2] - ref[2]) * (e->crd[2] - ref[2]));
      EXPECT_NEAR(e->psvd - clock, range, 30.0) << k << (e->sys ? " G" : " R") << p->number;
    }
    ++checkedEpochs;
  }
  EXPECT_EQ(checkedEpochs, kSeconds - 60);
  crdsat_finit(crd);
  cnvx0c_finit(cnv);
}

}  // namespace
