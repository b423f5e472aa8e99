// The library keeps no state outside its handles: sixteen threads, each with its own handle of
// every family and its own copy of the frames (the converter writes corrected bits into the
// frame it is given), run the whole chain over the sample recording at the same time, and each
// gets exactly what one thread alone gets. Under ThreadSanitizer (the tsan preset) any access
// shared between threads is reported as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "qel.h"
#include "qelsim/recording.hpp"

namespace {

// Every result of the chain an epoch gives, as bytes, folded into one 64-bit FNV-1a digest.
class Digest {
 public:
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_array_v<T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
  std::uint64_t value() const { return h_; }

  // Field by field: padding between fields holds no value.
  void add(const tblCrdSat_t& e) {
    add(e.num), add(e.lit), add(e.sys), add(e.crd), add(e.spd), add(e.acc), add(e.psvd), add(e.dop), add(e.onExcl);
  }
  void add(const tblCrdPnt_t& p) {
    add(p.actual), add(p.sys), add(p.numGlo), add(p.satGlo), add(p.numGps), add(p.satGps), add(p.crd), add(p.dt);
    add(p.pdop), add(p.dtGps);
  }
  void add(const tblSpdPnt_t& v) { add(v.actual), add(v.sys), add(v.spd), add(v.drift), add(v.driftMean); }
  void add(const tblPrgSat_t& e) {
    add(e.num), add(e.lit), add(e.sys), add(e.delay), add(e.dop), add(e.az), add(e.um), add(e.onSystem), add(e.crd);
    add(e.spd);
  }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

struct Handles {
  int* cnv = cnvx0c_init();
  int* crd = crdsat_init();
  int* pnt[3] = {crdpnt_init(), crdpnt_init(), crdpnt_init()};
  int* raim = raim_init();
  int* flt = filter_init();
  int* flt0 = filter_init();
  int* prg = prgns_init();
  Handles() {
    double llh[3] = {48.0, 11.0, 550.0};
    crdsat_setPnt(crd, llh, 1, 0);
    crdpnt_set(pnt[0], QEL_SYS_GLO);
    crdpnt_set(pnt[1], QEL_SYS_GPS);
    crdpnt_set(pnt[2], QEL_SYS_BOTH);
    prgns_set(prg, llh, 1, 0, 5);
  }
  ~Handles() {
    cnvx0c_finit(cnv);
    crdsat_finit(crd);
    for (int* p : pnt) crdpnt_finit(p);
    raim_finit(raim);
    filter_finit(flt);
    filter_finit(flt0);
    prgns_finit(prg);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
};

// The whole chain over the recording, with handles of its own; the digest of everything.
std::uint64_t runChain(const std::vector<std::vector<std::uint8_t>>& frames) {
  Handles h;
  Digest d;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    std::vector<std::uint8_t> frame = frames[k];  // this thread's own, writable copy
    auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(h.cnv, frame.data()));
    const unsigned tag = getTmQel(lst);
    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h.cnv));
    const int leap = utc->actual != 0 ? static_cast<int>(utc->dtGpsUtc) : 18;
    d.add(tag);
    raimSat(h.raim, lst, nullptr, 10, 5.0, 0.0, QEL_SYS_BOTH);
    const auto* smoothed = static_cast<const lsttblKalmanObs_t*>(KalmanFilterObs(h.flt, lst));
    d.add(smoothed->num);
    auto* crd = static_cast<lsttblCrdSat_t*>(crdsat_get(h.crd, lst, tag, leap));
    d.add(crd->num);
    for (unsigned i = 0; i < crd->num; ++i) d.add(crd->tbl[i]);
    for (int* p : h.pnt) {
      auto* sol = static_cast<tblCrdPnt_t*>(crdpnt_get(p, crd));
      const auto* spd = static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(p));
      d.add(*sol);
      d.add(*spd);
      if (p == h.pnt[2] && sol->actual == 1) {
        d.add(raimComb(h.raim, crd, sol, 100.0, QEL_SYS_BOTH));
        d.add(raimStats(h.raim, crd, sol));
        tblCrdPnt_t copy = *sol;
        const auto* filtered = static_cast<const tblCrdPnt_t*>(KalmanFilterCrdPnt0(h.flt0, tag, &copy));
        d.add(*filtered);
      }
    }
    if (k % 60 == 59) {
      const auto* prg = static_cast<const lsttblPrgSat_t*>(prgns_get1(h.prg, lst));
      d.add(prg->num);
      for (unsigned i = 0; i < prg->num; ++i) d.add(prg->tbl[i]);
    }
  }
  return d.value();
}

TEST(Threads, SixteenChainsAtOnceEachGetWhatOneGetsAlone) {
  const std::vector<std::vector<std::uint8_t>> frames = qelsim::RecordingReader::fromFile(QEL_SAMPLE_PATH).all();
  ASSERT_EQ(frames.size(), 900u);
  const std::uint64_t serial = runChain(frames);

  constexpr int kThreads = 16;
  std::vector<std::uint64_t> results(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = runChain(frames); });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], serial) << "thread " << t;
}

}  // namespace
