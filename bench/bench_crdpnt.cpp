// The navigation solution and the whole epoch.
//
//   BM_CrdPntGet/<setting>  crdpnt_get on the 18-satellite coordinate list (10 GPS + 8 GLONASS)
//                           of the embedded sample's last epoch, in the GPS (1), GLONASS (0)
//                           and combined (10) settings
//   BM_EpochOurs            the whole epoch on real data: cnvx0c_upx0c + crdsat_setPnt +
//                           crdsat_get + crdpnt_get (GPS+GLONASS) per frame of the TLSE
//                           recording composed from its RINEX files, frame after frame
//   BM_EpochRtklib          RTKLIB's pntpos (GPS+GLONASS, same mask, broadcast ionosphere,
//                           Saastamoinen) on the same epochs, Debian's library
//   BM_EpochRtklibNoTrace   the same with pntpos built from the same source with its trace
//                           calls compiled out (tools/rtklib/build-rtklib-notrace.sh), when
//                           that build was there at configure time
// Both sides get the same satellites: RTKLIB reads the recording's RINEX twin (what each frame
// carries, written by the composer), not the station's file, and the navigation file. Each side
// starts from its previous epoch's solution, as a receiver and rnx2rtkp do: RTKLIB keeps its
// sol_t, the library its reference point. Heap allocations per call are counted, and the
// satellites given and used per epoch; the ratios of the epoch times are counters and a line
// printed at exit.
//
//   bench_crdpnt --epochs=SIDE   no benchmark: every epoch after the warm-up once, through
//                                qelbench_measured_epochs(), for a count of instructions under
//                                callgrind (bench/epoch_instructions.sh). SIDE is ours, rtklib,
//                                rtklib-notrace or rtklib-trace (the same-source build with its
//                                trace calls kept, the control); prints the epoch count and the
//                                satellites per epoch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "qel.h"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/rinexwrite.hpp"
#include "sample_epoch.hpp"

#if defined(QEL_HAVE_RTKLIB)
#include "qel_rtklib.h"
// The same source's pntpos with the trace calls compiled out, and with them kept, from the
// builds of build-rtklib-notrace.sh (their symbols prefixed, so they link beside Debian's).
#if defined(QEL_HAVE_RTKLIB_NOTRACE)
extern "C" decltype(pntpos) rtklib_nt_pntpos;
#endif
#if defined(QEL_HAVE_RTKLIB_TRACE)
extern "C" decltype(pntpos) rtklib_tr_pntpos;
#endif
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

}  // namespace

namespace qelbench {

// One side's epochs after the warm-up, one per call, from the first again after the last.
class EpochRunner {
   public:
    virtual ~EpochRunner() = default;
    virtual std::size_t epochs() const = 0;
    // Solves the next epoch; true with a fix.
    virtual bool epoch() = 0;
    double given = 0.0, used = 0.0;  // satellites handed in and used in fixes, summed over epochs
};

}  // namespace qelbench

// The epochs whose instructions bench/epoch_instructions.sh counts (callgrind's
// --toggle-collect names this function); outside the anonymous namespace and never inlined, so
// its name is plain.
extern "C" int qelbench_measured_epochs(qelbench::EpochRunner* r, std::size_t n);
extern "C" __attribute__((noinline)) int qelbench_measured_epochs(qelbench::EpochRunner* r, std::size_t n) {
    int fixes = 0;
    for (std::size_t i = 0; i < n; ++i) fixes += r->epoch() ? 1 : 0;
    return fixes;
}

namespace {

using qelbench::EpochRunner;

// Nanoseconds per epoch of the last run of each side, for the ratios.
double g_oursNs = 0.0;
double g_rtklibNs = 0.0;
double g_rtklibNoTraceNs = 0.0;

struct RatioLine {
    ~RatioLine() {
        if (g_oursNs <= 0.0) return;
        std::printf("whole epoch %.1f us", g_oursNs / 1e3);
        if (g_rtklibNs > 0.0)
            std::printf(", RTKLIB pntpos (Debian) %.1f us, ratio %.1f", g_rtklibNs / 1e3, g_rtklibNs / g_oursNs);
        if (g_rtklibNoTraceNs > 0.0)
            std::printf(", pntpos without trace %.1f us, ratio %.1f", g_rtklibNoTraceNs / 1e3,
                        g_rtklibNoTraceNs / g_oursNs);
        std::printf("\n");
    }
} g_ratioLine;

double nsPerCall(std::chrono::steady_clock::duration d, benchmark::IterationCount n) {
    return n == 0 ? 0.0 : std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(n);
}

// The TLSE recording, composed once, and its RINEX twin beside the benchmark.
struct TlseFrames {
    std::vector<std::vector<std::uint8_t>> frames;
    std::string twin = std::string(QEL_BENCH_OUT_DIR) + "/tlse_twin.rnx";
    bool twinWritten = false;
    TlseFrames() {
        qelsim::RinexComposeOptions o;
        o.observationFile = shared(kTlseObs);
        o.navigationFiles = {shared(kTlseNav)};
        o.elevationMask = kMaskDeg;
        o.position = qelsim::Vec3{kTlse[0], kTlse[1], kTlse[2]};
        try {
            qelsim::RinexFrameWriter writer(twin, "bench_crdpnt", "");
            o.observer = &writer;
            frames = qelbench::splitFrames(qelsim::composeFromRinex(o).recording.bytes());
            writer.close();
            twinWritten = writer.opened();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_crdpnt: %s\n", e.what());  // the epoch benchmarks skip
            frames.clear();
        }
    }
};

const TlseFrames& tlse() {
    static const TlseFrames t;
    return t;
}

// The library's epoch: frame, reference point (the last fix), coordinates, solution.
class OursRunner final : public EpochRunner {
   public:
    OursRunner() : frames_(tlse().frames) {
        crdpnt_set(solver_, 10);
        for (std::size_t i = 0; i < kWarmupFrames && i < frames_.size(); ++i) solve(frames_[i]);
        given = used = 0.0;
    }
    ~OursRunner() override {
        crdpnt_finit(solver_);
        crdsat_finit(service_);
        cnvx0c_finit(conv_);
    }
    OursRunner(const OursRunner&) = delete;
    OursRunner& operator=(const OursRunner&) = delete;
    std::size_t epochs() const override { return frames_.size() > kWarmupFrames ? frames_.size() - kWarmupFrames : 0; }
    bool epoch() override {
        const bool fix = solve(frames_[next_]);
        if (++next_ == frames_.size()) next_ = kWarmupFrames;
        return fix;
    }

   private:
    bool solve(std::vector<std::uint8_t>& fr) {
        auto* sats = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv_, fr.data()));
        crdsat_setPnt(service_, point_, 0, 1);
        auto* crd = crdsat_get(service_, sats, getTmQel(sats), kLeap);
        const auto* t = static_cast<const tblCrdPnt_t*>(crdpnt_get(solver_, crd));
        if (crd != nullptr) given += static_cast<const lsttblCrdSat_t*>(crd)->num;
        if (t->actual != 1) return false;
        used += t->numGlo + t->numGps;
        for (int k = 0; k < 3; ++k) point_[k] = t->crd[k];
        return true;
    }
    std::vector<std::vector<std::uint8_t>> frames_;  // a copy: the converter writes into frames
    int* conv_ = cnvx0c_init();
    int* service_ = crdsat_init();
    int* solver_ = crdpnt_init();
    double point_[3] = {kTlse[0], kTlse[1], kTlse[2]};
    std::size_t next_ = kWarmupFrames;
};

#if defined(QEL_HAVE_RTKLIB)
using PntposFn = decltype(&pntpos);

// RTKLIB's reading of the recording's twin and the navigation file: observations grouped by epoch.
struct TlseRinex {
    obs_t obs{};
    nav_t nav{};
    sta_t sta{};
    std::vector<std::pair<int, int>> epochs;
    TlseRinex() {
        if (!tlse().twinWritten) return;
        readrnx(tlse().twin.c_str(), 1, "", &obs, &nav, &sta);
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

const TlseRinex& tlseRinex() {
    static const TlseRinex in;
    return in;
}

// pntpos on each epoch with the solution of the previous one as its start, as rnx2rtkp runs it.
class RtklibRunner final : public EpochRunner {
   public:
    explicit RtklibRunner(PntposFn fn) : fn_(fn), in_(tlseRinex()) {
        opt_.mode = PMODE_SINGLE;
        opt_.navsys = SYS_GPS | SYS_GLO;
        opt_.elmin = kMaskDeg * D2R;
        opt_.ionoopt = IONOOPT_BRDC;
        opt_.tropopt = TROPOPT_SAAS;
        for (std::size_t i = 0; i < kWarmupFrames && i < in_.epochs.size(); ++i) solve(i);
        given = used = 0.0;
    }
    std::size_t epochs() const override {
        return in_.epochs.size() > kWarmupFrames ? in_.epochs.size() - kWarmupFrames : 0;
    }
    bool epoch() override {
        const bool fix = solve(next_);
        if (++next_ == in_.epochs.size()) next_ = kWarmupFrames;
        return fix;
    }

   private:
    bool solve(std::size_t e) {
        char msg[128] = "";
        const auto [first, count] = in_.epochs[e];
        given += count;
        if (fn_(&in_.obs.data[first], count, &in_.nav, &opt_, &sol_, nullptr, nullptr, msg) == 0) return false;
        used += sol_.ns;
        return true;
    }
    PntposFn fn_;
    const TlseRinex& in_;
    prcopt_t opt_ = prcopt_default;
    sol_t sol_{};
    std::size_t next_ = kWarmupFrames;
};
#endif

std::unique_ptr<EpochRunner> makeRunner(const std::string& side) {
    if (side == "ours") return std::make_unique<OursRunner>();
#if defined(QEL_HAVE_RTKLIB)
    if (side == "rtklib") return std::make_unique<RtklibRunner>(&pntpos);
#if defined(QEL_HAVE_RTKLIB_NOTRACE)
    if (side == "rtklib-notrace") return std::make_unique<RtklibRunner>(&rtklib_nt_pntpos);
#endif
#if defined(QEL_HAVE_RTKLIB_TRACE)
    if (side == "rtklib-trace") return std::make_unique<RtklibRunner>(&rtklib_tr_pntpos);
#endif
#endif
    return nullptr;
}

// Times one side's epochs; returns nanoseconds per epoch, or 0 when the side has no epochs.
double runEpochs(benchmark::State& state, const char* side) {
    const auto r = makeRunner(side);
    if (r == nullptr || r->epochs() == 0) {
        state.SkipWithError("TLSE recording or its RINEX twin not available");
        return 0.0;
    }
    int fixes = 0;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) fixes += r->epoch() ? 1 : 0;
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = qelbench::allocations() - before;
    const auto n = static_cast<double>(state.iterations());
    state.counters["allocs/epoch"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["fix_rate"] = static_cast<double>(fixes) / n;
    state.counters["sats_given"] = r->given / n;
    state.counters["sats_used"] = fixes > 0 ? r->used / fixes : 0.0;
    return nsPerCall(t1 - t0, state.iterations());
}

void BM_EpochOurs(benchmark::State& state) { g_oursNs = runEpochs(state, "ours"); }
BENCHMARK(BM_EpochOurs);

#if defined(QEL_HAVE_RTKLIB)
void BM_EpochRtklib(benchmark::State& state) {
    g_rtklibNs = runEpochs(state, "rtklib");
    if (g_oursNs > 0.0 && g_rtklibNs > 0.0) state.counters["rtklib/ours"] = g_rtklibNs / g_oursNs;
}
BENCHMARK(BM_EpochRtklib);
#if defined(QEL_HAVE_RTKLIB_NOTRACE)
void BM_EpochRtklibNoTrace(benchmark::State& state) {
    g_rtklibNoTraceNs = runEpochs(state, "rtklib-notrace");
    if (g_oursNs > 0.0 && g_rtklibNoTraceNs > 0.0) state.counters["rtklib/ours"] = g_rtklibNoTraceNs / g_oursNs;
}
BENCHMARK(BM_EpochRtklibNoTrace);
#endif
#endif

// --epochs=SIDE: each epoch after the warm-up once, for callgrind.
int measuredEpochs(const std::string& side) {
    const auto r = makeRunner(side);
    if (r == nullptr) {
        std::fprintf(stderr, "bench_crdpnt: no epoch side '%s' in this build (ours", side.c_str());
#if defined(QEL_HAVE_RTKLIB)
        std::fprintf(stderr, ", rtklib");
#if defined(QEL_HAVE_RTKLIB_NOTRACE)
        std::fprintf(stderr, ", rtklib-notrace");
#endif
#if defined(QEL_HAVE_RTKLIB_TRACE)
        std::fprintf(stderr, ", rtklib-trace");
#endif
#endif
        std::fprintf(stderr, ")\n");
        return 2;
    }
    const std::size_t n = r->epochs();
    if (n == 0) {
        std::fprintf(stderr, "bench_crdpnt: TLSE recording or its RINEX twin not available\n");
        return 1;
    }
    const int fixes = qelbench_measured_epochs(r.get(), n);
    std::printf("epochs %zu fixes %d sats_given %.2f sats_used %.2f\n", n, fixes, r->given / static_cast<double>(n),
                fixes > 0 ? r->used / fixes : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kEpochs = "--epochs=";
    if (argc == 2 && std::strncmp(argv[1], kEpochs, std::strlen(kEpochs)) == 0)
        return measuredEpochs(argv[1] + std::strlen(kEpochs));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
