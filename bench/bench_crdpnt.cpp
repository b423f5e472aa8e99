// The navigation solution and the whole epoch.
//
//   BM_CrdPntGet/<setting>  crdpnt_get on the 18-satellite coordinate list (10 GPS + 8 GLONASS)
//                           of the embedded sample's last epoch, in the GPS (1), GLONASS (0)
//                           and combined (10) settings
//   BM_EpochOurs            the whole epoch on real data: cnvx0c_upx0c + crdsat_setPnt +
//                           crdsat_get + crdpnt_get (GPS+GLONASS) per frame of the TLSE
//                           recording composed from its RINEX files, frame after frame
//   BM_EpochRtklib          RTKLIB's pntpos (GPS+GLONASS, same mask, broadcast ionosphere,
//                           Saastamoinen) on the same epochs of the same RINEX files
// Heap allocations per call are counted; the ratio of the two epoch times is a counter and a
// line printed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "qel.h"
#include "qelsim/rinexcompose.hpp"
#include "sample_epoch.hpp"

#if defined(QEL_HAVE_RTKLIB)
#include "qel_rtklib.h"
#endif

namespace {

constexpr int kLeap = 18;
constexpr double kMaskDeg = 15.0;
// TLSE antenna reference point, m (IGS SINEX, tests/data/README.md).
constexpr double kTlse[3] = {4627852.3986, 119640.3423, 4372994.4588};
// Frames run before timing starts: every satellite's navigation data is complete by then.
constexpr std::size_t kWarmupFrames = 60;

std::string shared(const char* rel) { return std::string(QEL_SHARED_DATA) + "/" + rel; }
const char* kTlseObs = "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx";
const char* kTlseNav = "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx";

void BM_CrdPntGet(benchmark::State& state) {
    static const qelbench::SampleEpoch e(QEL_SAMPLE_PATH, kLeap);
    int* h = crdpnt_init();
    crdpnt_set(h, static_cast<int>(state.range(0)));
    auto* lst = const_cast<lsttblCrdSat_t*>(e.list);
    int fixes = 0;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        const auto* t = static_cast<const tblCrdPnt_t*>(crdpnt_get(h, lst));
        fixes += t->actual;
        benchmark::DoNotOptimize(t->crd[0]);
    }
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["satellites"] = lst != nullptr ? static_cast<double>(lst->num) : 0.0;
    state.counters["fix"] = fixes > 0 ? 1.0 : 0.0;
    crdpnt_finit(h);
}
BENCHMARK(BM_CrdPntGet)->Arg(1)->Arg(0)->Arg(10);

// Nanoseconds per epoch of the last run of each side, for the ratio.
double g_oursNs = 0.0;
double g_rtklibNs = 0.0;

struct RatioLine {
    ~RatioLine() {
        if (g_oursNs > 0.0 && g_rtklibNs > 0.0)
            std::printf("whole epoch %.1f us, RTKLIB pntpos %.1f us, ratio RTKLIB/ours %.1f\n", g_oursNs / 1e3,
                        g_rtklibNs / 1e3, g_rtklibNs / g_oursNs);
    }
} g_ratioLine;

double nsPerCall(std::chrono::steady_clock::duration d, benchmark::IterationCount n) {
    return n == 0 ? 0.0 : std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(n);
}

// The TLSE recording, composed once.
struct TlseFrames {
    std::vector<std::vector<std::uint8_t>> frames;
    TlseFrames() {
        qelsim::RinexComposeOptions o;
        o.observationFile = shared(kTlseObs);
        o.navigationFiles = {shared(kTlseNav)};
        o.elevationMask = kMaskDeg;
        o.position = qelsim::Vec3{kTlse[0], kTlse[1], kTlse[2]};
        try {
            frames = qelbench::splitFrames(qelsim::composeFromRinex(o).recording.bytes());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_crdpnt: %s\n", e.what());  // the epoch benchmarks skip
        }
    }
};

void BM_EpochOurs(benchmark::State& state) {
    static TlseFrames tlse;
    if (tlse.frames.size() <= kWarmupFrames) {
        state.SkipWithError("TLSE recording not composed");
        return;
    }
    int* conv = cnvx0c_init();
    int* service = crdsat_init();
    int* solver = crdpnt_init();
    crdpnt_set(solver, 10);
    double point[3] = {kTlse[0], kTlse[1], kTlse[2]};
    auto epoch = [&](std::vector<std::uint8_t>& fr) {
        auto* sats = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv, fr.data()));
        crdsat_setPnt(service, point, 0, 1);
        auto* crd = crdsat_get(service, sats, getTmQel(sats), kLeap);
        const auto* t = static_cast<const tblCrdPnt_t*>(crdpnt_get(solver, crd));
        if (t->actual == 1)
            for (int k = 0; k < 3; ++k) point[k] = t->crd[k];
        return t->actual;
    };
    for (std::size_t i = 0; i < kWarmupFrames; ++i) epoch(tlse.frames[i]);
    std::size_t next = kWarmupFrames;
    int fixes = 0;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fixes += epoch(tlse.frames[next]);
        if (++next == tlse.frames.size()) next = kWarmupFrames;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = qelbench::allocations() - before;
    g_oursNs = nsPerCall(t1 - t0, state.iterations());
    state.counters["allocs/epoch"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["fix_rate"] = static_cast<double>(fixes) / static_cast<double>(state.iterations());
    crdpnt_finit(solver);
    crdsat_finit(service);
    cnvx0c_finit(conv);
}
BENCHMARK(BM_EpochOurs);

#if defined(QEL_HAVE_RTKLIB)
// RTKLIB's reading of the same files: observations grouped by epoch.
struct TlseRinex {
    obs_t obs{};
    nav_t nav{};
    sta_t sta{};
    std::vector<std::pair<int, int>> epochs;
    TlseRinex() {
        readrnx(shared(kTlseObs).c_str(), 1, "", &obs, &nav, &sta);
        readrnx(shared(kTlseNav).c_str(), 1, "", nullptr, &nav, nullptr);
        sortobs(&obs);
        uniqnav(&nav);
        for (int i = 0; i < obs.n;) {
            int j = i + 1;
            while (j < obs.n && std::fabs(timediff(obs.data[j].time, obs.data[i].time)) < DTTOL) ++j;
            epochs.emplace_back(i, j - i);
            i = j;
        }
    }
};

void BM_EpochRtklib(benchmark::State& state) {
    static TlseRinex in;
    if (in.epochs.size() <= kWarmupFrames) {
        state.SkipWithError("TLSE RINEX not read");
        return;
    }
    prcopt_t opt = prcopt_default;
    opt.mode = PMODE_SINGLE;
    opt.navsys = SYS_GPS | SYS_GLO;
    opt.elmin = kMaskDeg * D2R;
    opt.ionoopt = IONOOPT_BRDC;
    opt.tropopt = TROPOPT_SAAS;
    std::size_t next = kWarmupFrames;
    int fixes = 0;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sol_t sol{};
        char msg[128] = "";
        const auto [first, count] = in.epochs[next];
        fixes += pntpos(&in.obs.data[first], count, &in.nav, &opt, &sol, nullptr, nullptr, msg);
        if (++next == in.epochs.size()) next = kWarmupFrames;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = qelbench::allocations() - before;
    g_rtklibNs = nsPerCall(t1 - t0, state.iterations());
    state.counters["allocs/epoch"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["fix_rate"] = static_cast<double>(fixes) / static_cast<double>(state.iterations());
    if (g_oursNs > 0.0 && g_rtklibNs > 0.0) state.counters["rtklib/ours"] = g_rtklibNs / g_oursNs;
}
BENCHMARK(BM_EpochRtklib);
#endif

}  // namespace
