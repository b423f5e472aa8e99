// The integrity family in a host's chain over a composed recording: screening after the frame
// converter, fault detection and the 30-epoch statistics after the solution. One GLONASS
// satellite's L1 pseudorange is biased in the frames for half a minute; the monitor must exclude
// it then, and only then, and keep the solution near the antenna throughout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qel.h"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"

namespace {

constexpr std::int64_t kSeconds = 150;
constexpr std::int64_t kFaultFrom = 90, kFaultTo = 120;  // frames whose range is biased
constexpr double kBias = 200.0;                          // m, on the faulty satellite's signal 0
constexpr unsigned kMinEpochs = 5;
constexpr double kMask = 15.0;  // degrees, above the scenario's own mask of 10
constexpr double kSpeedLimit = 50.0;

TEST(RaimChain, ScreensThenFindsTheBiasedSatelliteOnly) {
  qelsim::ScenarioConfig cfg;
  cfg.durationSeconds = kSeconds;
  qelsim::Scenario sc(cfg);
  sc.setPayloadProvider(qelsim::navigationPayloadProvider());
  int* cnv = cnvx0c_init();
  int* crd = crdsat_init();
  int* sol = crdpnt_init();
  int* raim = raim_init();
  const double ref[3] = {sc.receiverEcef().x, sc.receiverEcef().y, sc.receiverEcef().z};
  crdsat_setPnt(crd, const_cast<double*>(ref), 0, 0);
  crdpnt_set(sol, QEL_SYS_BOTH);

  // The faulty satellite: the highest GLONASS one of the first frame, so that it stays in view.
  int faulty = -1;
  double highest = 0.0;
  for (const qelsim::Block& b : sc.frame(0).blocks)
    if (b.system == qelsim::System::Glonass && b.elevation.physical() > highest)
      highest = b.elevation.physical(), faulty = b.number;
  ASSERT_GT(faulty, 0);

  int judged = 0, faultEpochs = 0;
  for (std::int64_t k = 0; k < kSeconds; ++k) {
    qelsim::Frame f = sc.frame(k);
    const bool fault = k >= kFaultFrom && k < kFaultTo;
    if (fault)
      for (qelsim::Block& b : f.blocks)
        if (b.system == qelsim::System::Glonass && b.number == faulty)
          b.signals[0]->pseudorange = b.signals[0]->pseudorange.physical() + kBias;
    std::vector<std::uint8_t> bytes = qelsim::compose(f);
    auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(cnv, bytes.data()));
    raimSat(raim, lst, nullptr, kMinEpochs, kMask, 0.0, QEL_SYS_BOTH);

    // Screening: nothing in the first epochs, then exactly the satellites above the mask.
    for (unsigned i = 0; i < lst->numGlo + lst->numGps; ++i) {
      const bool glo = i < lst->numGlo;
      const tblHdr_t* h = glo ? lst->glo[i].hdr : lst->gps[i - lst->numGlo].hdr;
      const tblObs_t* o = glo ? lst->glo[i].obs : lst->gps[i - lst->numGlo].obs;
      const bool kept = k >= static_cast<std::int64_t>(kMinEpochs) && h->elevation >= kMask;
      EXPECT_EQ(o->actual[0], kept ? 1 : 0) << k << (glo ? " R" : " G") << int(h->num);
    }

    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(cnv));
    auto* out = static_cast<lsttblCrdSat_t*>(crdsat_get(crd, lst, getTmQel(lst), static_cast<int>(utc->dtGpsUtc)));
    // While every satellite is withdrawn the coordinate list stays empty.
    if (k < static_cast<std::int64_t>(kMinEpochs)) {
      EXPECT_EQ(out->num, 0u) << k;
    }
    auto* pnt = static_cast<tblCrdPnt_t*>(crdpnt_get(sol, out));
    if (out->num < 6 || pnt->actual != 1) continue;
    const int res = raimComb(raim, out, pnt, kSpeedLimit, QEL_SYS_BOTH);
    raimStats(raim, out, pnt);
    if (k < 60) continue;  // both systems' ephemerides are in by then
    ++judged;
    faultEpochs += fault;
    ASSERT_EQ(res, 0) << k;
    ASSERT_EQ(pnt->actual, 1) << k;
    for (unsigned i = 0; i < out->num; ++i) {
      const tblCrdSat_t& e = out->tbl[i];
      const bool isFaulty = e.sys == 0 && e.num == faulty;
      EXPECT_EQ(e.onExcl, (fault && isFaulty) ? 1 : 0) << k << (e.sys ? " G" : " R") << int(e.num);
    }
    const double err = std::hypot(pnt->crd[0] - ref[0], pnt->crd[1] - ref[1], pnt->crd[2] - ref[2]);
    EXPECT_LT(err, 15.0) << k;
  }
  EXPECT_GT(judged, 60);
  EXPECT_EQ(faultEpochs, kFaultTo - kFaultFrom);
  raim_finit(raim);
  crdpnt_finit(sol);
  crdsat_finit(crd);
  cnvx0c_finit(cnv);
}

}  // namespace
