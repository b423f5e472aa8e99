// The filter family on one handle, the time tag one second on at every call:
//
//   BM_KalmanFilterObs0     the smoothers written back into a list of 12 GLONASS
//                           satellites with four signals each (L1, L2, L3 and a second
//                           L1 index): 144 two-state filters updated per call
//   BM_KalmanFilterObs      the same list through KalmanFilterObs, with the copies of the
//                           12 smoothers' states it returns
//   BM_KalmanFilterCrdPnt0  the position and clock filter on a combined solution with
//                           metre noise on X, Y, Z and nanosecond noise on dt
//   BM_StaticFilter         the static averager (combined setting, nMax 10^8 epochs so the
//                           weights are still falling) on the same kind of solutions
// The satellites are made by hand: ranges 2.0e7 .. 2.3e7 m moving at -800 .. +740 m/s,
// the Doppler and phase of that motion on each signal's carrier, so that the pseudorange
// and phase filters take in every epoch (the Doppler filters, whose gate has zero width,
// take in a constant Doppler).  Each call sees fresh observations, as a frame from the
// converter would bring: the list's psvd, dop and faze are rewritten inside the timed
// loop (12 x 4 x 3 doubles), and the solution table is restored (one table copy).  The
// setup checks that every case takes the path it is named after and skips with an error
// if not.  Heap allocations per call are counted (the target is none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "alloc_counter.hpp"
#include "qel.h"
#include "support/noise.hpp"

namespace {

using qeltest::noise;

constexpr double kC = 299792458.0;
constexpr int kSats = 12;
constexpr int kSigs = 4;
constexpr unsigned kStartTag = 740000000;  // 2023-06-14, s since 2000 (GLONASS time)
constexpr double kPos[3] = {2845455.0, 2160954.0, 5265993.0};  // PZ-90, m: 48 N 37 E
constexpr double kDt = 3e-7;                                     // receiver clock offset, s
constexpr double kDtGps = 2e-8;                                  // GPS-GLONASS offset, s

// Carrier of signal index j of a GLONASS satellite on channel `lit`.
double carrier(int lit, int j) {
    if (j == 1) return 1246.0e6 + 437500.0 * lit;
    if (j == 2) return 1202.025e6;
    return 1602.0e6 + 562500.0 * lit;
}

// A frame's GLONASS satellites as the converter lays them out.
struct Frame {
    tblHdr_t hdr[kSats] = {};
    tblObs_t obs[kSats] = {};
    tblAddInf_t add[kSats] = {};
    tblSatGlo_t glo[24] = {};
    tblSatGps_t gps[24] = {};
    lsttblSat_t lst{};
    double range[kSats] = {}, rate[kSats] = {};
    double lambda[kSats][kSigs] = {};
    unsigned tag = kStartTag;
    std::uint32_t epoch = 0;

    Frame() {
        for (int i = 0; i < kSats; ++i) {
            const int lit = i < 7 ? i : i - 14;  // channels 0 .. 6 and -7 .. -3
            hdr[i].length = sizeof(tblHdr_t);
            hdr[i].num = static_cast<unsigned char>(1 + 2 * i);
            hdr[i].lit = static_cast<unsigned char>(lit < 0 ? lit + 32 : lit);
            hdr[i].sys = 0;
            hdr[i].elevation = 15.0 + 6.0 * i;
            obs[i].length = sizeof(tblObs_t);
            add[i].length = sizeof(tblAddInf_t);
            add[i].actual = 1;
            for (int j = 0; j < kSigs; ++j) {
                obs[i].actual[j] = 1;
                obs[i].ampl[j] = 2000;
                add[i].onSig[j] = 1;
                lambda[i][j] = kC / carrier(lit, j);
            }
            range[i] = 2.0e7 + 2.5e5 * i;
            rate[i] = -800.0 + 140.0 * i;
            glo[i] = tblSatGlo_t{&hdr[i], &obs[i], &add[i], {}, {}, {}};
        }
        lst.glo = glo;
        lst.numGlo = kSats;
        lst.gps = gps;
        lst.numGps = 0;
        write();
    }

    // This epoch's observations; then the next epoch.
    void write() {
        const double t = epoch;
        for (int i = 0; i < kSats; ++i) {
            obs[i].tmQel = tag;
            const double r = range[i] + rate[i] * t;
            for (int j = 0; j < kSigs; ++j) {
                obs[i].psvd[j] = r + 1.5 * j;
                obs[i].dop[j] = -rate[i] / lambda[i][j];
                obs[i].faze[j] = r / lambda[i][j] + 1000.0 * j;
            }
        }
    }
    void next() {
        ++tag;
        ++epoch;
        write();
    }
};

// A combined solution of epoch k: metres of noise on the position, nanoseconds on the clock.
tblCrdPnt_t solution(std::uint32_t k) {
    tblCrdPnt_t p{};
    p.length = sizeof p;
    p.actual = 1;
    p.sys = 10;
    p.numGlo = 8;
    p.numGps = 10;
    p.pdop = 17;
    for (int c = 0; c < 3; ++c) p.crd[c] = kPos[c] + 2.0 * noise(k, static_cast<std::uint32_t>(c));
    p.dt = kDt + 3e-9 * noise(k, 3);
    p.dtGps = kDtGps + 1e-9 * noise(k, 4);
    return p;
}

// Solutions of a few hundred epochs, cycled through by the timed loops.
constexpr int kSolutions = 256;
struct Solutions {
    tblCrdPnt_t p[kSolutions];
    Solutions() {
        for (int k = 0; k < kSolutions; ++k) p[k] = solution(static_cast<std::uint32_t>(k));
    }
};

const Solutions& solutions() {
    static const Solutions s;
    return s;
}

void allocsCounter(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

// Every smoother running and taking its epochs in: pseudorange and phase
// filters without rejections on any signal.
std::string smootherError(const lsttblKalmanObs_t* l) {
    if (l == nullptr || l->num != kSats) return "not every satellite has a smoother";
    for (unsigned e = 0; e < l->num; ++e)
        for (int j = 0; j < kSigs; ++j)
            if (l->tbl[e].psvd[j].actual != 1 || l->tbl[e].faze[j].actual != 1 || l->tbl[e].psvd[j].err != 0 ||
                l->tbl[e].faze[j].err != 0)
                return "a pseudorange or phase filter does not take its epochs in";
    return {};
}

void BM_KalmanFilterObs0(benchmark::State& state) {
    int* h = filter_init();
    Frame f;
    // The first epochs start the filters and fix their rates; the third updates.
    for (int k = 0; k < 3; ++k) {
        KalmanFilterObs0(h, &f.lst);
        f.next();
    }
    KalmanFilterObs0(h, &f.lst);
    const double written = f.obs[0].psvd[0];
    f.next();
    const std::string error = smootherError(static_cast<const lsttblKalmanObs_t*>(KalmanFilterObs(h, &f.lst)));
    if (!error.empty() || !std::isfinite(written)) {
        state.SkipWithError(error.empty() ? "no value written back" : error.c_str());
        filter_finit(h);
        return;
    }
    f.next();
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        KalmanFilterObs0(h, &f.lst);
        benchmark::DoNotOptimize(f.obs[0].psvd[0]);
        f.next();
    }
    allocsCounter(state, before);
    state.counters["filters/call"] = kSats * kSigs * 3;
    filter_finit(h);
}
BENCHMARK(BM_KalmanFilterObs0);

void BM_KalmanFilterObs(benchmark::State& state) {
    int* h = filter_init();
    Frame f;
    const lsttblKalmanObs_t* l = nullptr;
    for (int k = 0; k < 4; ++k) {
        l = static_cast<const lsttblKalmanObs_t*>(KalmanFilterObs(h, &f.lst));
        f.next();
    }
    const std::string error = smootherError(l);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        filter_finit(h);
        return;
    }
    unsigned smoothers = 0;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        l = static_cast<const lsttblKalmanObs_t*>(KalmanFilterObs(h, &f.lst));
        smoothers = l->num;
        benchmark::DoNotOptimize(l->tbl[0].psvd[0].x);
        f.next();
    }
    allocsCounter(state, before);
    state.counters["smoothers"] = smoothers;
    filter_finit(h);
}
BENCHMARK(BM_KalmanFilterObs);

void BM_KalmanFilterCrdPnt0(benchmark::State& state) {
    const Solutions& s = solutions();
    int* h = filter_init();
    unsigned tag = kStartTag;
    tblCrdPnt_t pnt{};
    const tblKalmanPnt_t* t = nullptr;
    for (int k = 0; k < 3; ++k) {
        pnt = s.p[k];
        t = static_cast<const tblKalmanPnt_t*>(KalmanFilterCrdPnt0(h, tag++, &pnt));
    }
    bool ok = t != nullptr;
    for (int i = 0; ok && i < 4; ++i) ok = t->flt[i].actual == 1 && t->flt[i].err == 0;
    if (!ok) {
        state.SkipWithError("the position filter does not take the solutions in");
        filter_finit(h);
        return;
    }
    int filtered = 0;
    std::uint32_t k = 3;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        pnt = s.p[k++ % kSolutions];
        filtered += KalmanFilterCrdPnt0(h, tag++, &pnt) != nullptr;
        benchmark::DoNotOptimize(pnt.crd[0]);
    }
    allocsCounter(state, before);
    state.counters["filtered"] = static_cast<double>(filtered) / static_cast<double>(state.iterations());
    filter_finit(h);
}
BENCHMARK(BM_KalmanFilterCrdPnt0);

void BM_StaticFilter(benchmark::State& state) {
    const Solutions& s = solutions();
    int* h = filter_init();
    double pos[3] = {kPos[0], kPos[1], kPos[2]};
    double w[5] = {0.01, 0.01, 0.01, 0.01, 0.01};
    unsigned tag = kStartTag;
    if (initStatic(h, pos, tag, w, 100000000u, 30, 10) != 0) {
        state.SkipWithError("initStatic refuses the settings");
        filter_finit(h);
        return;
    }
    tblCrdPnt_t pnt = s.p[0];
    if (staticFilter(h, &pnt, ++tag) != 0) {
        state.SkipWithError("staticFilter does not average the solution");
        filter_finit(h);
        return;
    }
    int averaged = 0;
    std::uint32_t k = 1;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        pnt = s.p[k++ % kSolutions];
        averaged += staticFilter(h, &pnt, ++tag) == 0;
        benchmark::DoNotOptimize(pnt.crd[0]);
    }
    allocsCounter(state, before);
    state.counters["averaged"] = static_cast<double>(averaged) / static_cast<double>(state.iterations());
    filter_finit(h);
}
BENCHMARK(BM_StaticFilter);

}  // namespace
