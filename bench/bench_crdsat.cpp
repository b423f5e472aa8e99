// Satellite coordinates of one epoch: the library's crdsat_get for 12 GPS and
// 12 GLONASS satellites beside RTKLIB's satposs on the same ephemerides,
// pseudoranges and epoch. Time and heap allocations per call, and the ratio
// of the two times (counter "ours/rtklib" and a summary line at exit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "alloc_counter.hpp"
#include "nav_frames.hpp"
#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"
#include "qelsim/scenario.hpp"

#if defined(QEL_HAVE_RTKLIB)
#include "qel_rtklib.h"
#endif

namespace {

constexpr int kLeap = 18;
constexpr int kSats = 12;       // per system
// GLONASS slots 1-12, GPS PRNs 13-24: the converter tells satellites apart by
// number and channel byte without the system bit, so GPS PRN 11 would share
// the slot of GLONASS slot 11 (channel 0).
constexpr int kGpsPrnOffset = 12;
int gpsPrn(int n) { return n + kGpsPrnOffset; }
constexpr std::uint32_t kFrames = 64;  // every ephemeris table actual after ~60

double glonassPseudorange(int n, std::uint32_t k) { return 1.9e7 + 2.0e5 * n + 700.0 * k; }
double gpsPseudorange(int n, std::uint32_t k) { return glonassPseudorange(n, k) + 1.0e6; }

// The scenario, the frames of its first kFrames seconds (as bench_unpack's
// fullStream composes them) and the converter's list after the last frame.
struct Epoch {
    qelsim::ScenarioConfig cfg;
    qelsim::Scenario sc{cfg};
    std::vector<std::vector<std::uint8_t>> frames;
    int* conv = nullptr;
    lsttblSat_t* lst = nullptr;
    std::uint32_t tag = 0;          // time tag of the last frame
    std::int64_t gpsSec = 0;        // continuous GPS seconds of that epoch
    std::int64_t glonassSec = 0;    // continuous GLONASS seconds of that epoch

    Epoch() {
        const std::uint32_t rsvr0 = qelsim::receiverTimeFromUtc(cfg.startUtc);
        for (std::uint32_t k = 0; k < kFrames; ++k) frames.push_back(compose(rsvr0 + k, k));
        conv = cnvx0c_init();
        for (auto& f : frames) lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv, f.data()));
        const std::uint32_t rsvr = rsvr0 + kFrames - 1;
        tag = qelsim::timeTagFromReceiverTime(rsvr);
        gpsSec = qelsim::gpsSecondsFromTimeTag(tag, cfg.gpsMinusUtc);
        glonassSec = rsvr;
    }
    ~Epoch() { cnvx0c_finit(conv); }
    Epoch(const Epoch&) = delete;
    Epoch& operator=(const Epoch&) = delete;

    std::vector<std::uint8_t> compose(std::uint32_t rsvr, std::uint32_t k) const {
        const std::int64_t t = qelsim::timeTagFromReceiverTime(rsvr);
        qelsim::Frame f;
        f.header.receiverTime = rsvr;
        f.header.gpsMinusUtc = static_cast<std::uint8_t>(cfg.gpsMinusUtc);
        for (int n = 1; n <= kSats; ++n) {
            qelsim::Block g = qelbench::glonassNavBlock(sc, n, t);
            for (int s = 0; s < 4; ++s) g.signal(s).pseudorange = glonassPseudorange(n, k) + s;
            g.elevation = 4.0 * n;
            f.blocks.push_back(g);
            qelsim::Block p = qelbench::gpsNavBlock(sc, gpsPrn(n), t, cfg.gpsMinusUtc);
            for (int s = 0; s < 2; ++s) p.signal(s).pseudorange = gpsPseudorange(n, k) + s;
            p.elevation = 4.0 * n;
            f.blocks.push_back(p);
        }
        return qelsim::compose(f);
    }
};

const Epoch& epoch() {
    static const Epoch e;
    return e;
}

// Nanoseconds per call of the last run of each side, for the ratio.
double g_oursNs = 0.0;
double g_rtklibNs = 0.0;

struct RatioLine {
    ~RatioLine() {
        if (g_oursNs > 0.0 && g_rtklibNs > 0.0) {
            std::printf("crdsat_get %.1f ns/call, RTKLIB satposs %.1f ns/call, ratio ours/RTKLIB %.3f\n", g_oursNs,
                        g_rtklibNs, g_oursNs / g_rtklibNs);
        }
    }
} g_ratioLine;

double nsPerCall(std::chrono::steady_clock::duration d, benchmark::IterationCount n) {
    return n == 0 ? 0.0 : std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(n);
}

void BM_CrdSat24Ours(benchmark::State& state) {
    const Epoch& e = epoch();
    if (e.lst == nullptr || e.lst->numGlo != kSats || e.lst->numGps != kSats) {
        state.SkipWithError("converter list does not hold 12 + 12 satellites");
        return;
    }
    int* h = crdsat_init();
    double point[3] = {e.sc.receiverEcef().x, e.sc.receiverEcef().y, e.sc.receiverEcef().z};
    crdsat_setPnt(h, point, 0, 0);
    const auto* first = static_cast<const lsttblCrdSat_t*>(crdsat_get(h, e.lst, e.tag, kLeap));
    const unsigned computed = first->num;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crdsat_get(h, e.lst, e.tag, kLeap));
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = qelbench::allocations() - before;
    g_oursNs = nsPerCall(t1 - t0, state.iterations());
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["satellites"] = static_cast<double>(computed);
    crdsat_finit(h);
}
BENCHMARK(BM_CrdSat24Ours);

// A host's GLONASS tables whose tb lies far outside the day (0xFFFFFFFF,
// 1e6 s): once integrated over |t - tb| / 60 s steps (71.6 million per
// satellite for 0xFFFFFFFF, minutes per call), now refused by the 2-hour
// ephemeris age limit before any step.  24 satellites (the epoch's 12
// GLONASS tables twice) through crdsat_getGlo; the run fails when a call
// takes longer than kStaleBoundNs on average or counts a satellite.
// 1 ms: far above a normal 24-satellite call (tens of microseconds at most),
// far below the old integration (seconds per satellite).
constexpr double kStaleBoundNs = 1.0e6;

void BM_CrdSatGloStaleTb(benchmark::State& state) {
    const Epoch& e = epoch();
    if (e.lst == nullptr || e.lst->numGlo != kSats) {
        state.SkipWithError("converter list does not hold 12 GLONASS satellites");
        return;
    }
    std::vector<tblOprGlo_t> opr(2 * kSats);
    std::vector<tblSatGlo_t> glo(2 * kSats);
    for (int i = 0; i < 2 * kSats; ++i) {
        const tblSatGlo_t& s = e.lst->glo[i % kSats];
        opr[i] = *s.oprGlo[0];
        opr[i].tb = static_cast<unsigned int>(state.range(0));
        glo[i] = s;
        glo[i].oprGlo[0] = &opr[i];
    }
    lsttblSat_t lst{glo.data(), 2 * kSats, nullptr, 0, e.lst->meteo};
    int* h = crdsat_init();
    unsigned counted = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto* out = static_cast<const lsttblCrdSat_t*>(crdsat_getGlo(h, &lst, e.tag, 0, 1));
        counted += out->num;
        benchmark::ClobberMemory();
    }
    const double ns = nsPerCall(std::chrono::steady_clock::now() - t0, state.iterations());
    crdsat_finit(h);
    state.counters["satellites"] = static_cast<double>(counted);
    if (counted != 0) state.SkipWithError("a satellite of a tb outside the day was counted");
    if (ns > kStaleBoundNs) state.SkipWithError("a call took longer than the bound");
}
BENCHMARK(BM_CrdSatGloStaleTb)->Arg(0xFFFFFFFFll)->Arg(1000000);

#if defined(QEL_HAVE_RTKLIB)

gtime_t gpsTime(std::int64_t gpsSeconds) {
    return gpst2time(static_cast<int>(gpsSeconds / 604800), static_cast<double>(gpsSeconds % 604800));
}

// RTKLIB's navigation data and observations for the same epoch.
struct RtkInput {
    std::vector<eph_t> eph;
    std::vector<geph_t> geph;
    nav_t nav{};
    obsd_t obs[2 * kSats]{};
    gtime_t time{};

    explicit RtkInput(const Epoch& e) {
        const std::uint32_t k = kFrames - 1;
        time = gpsTime(e.gpsSec);
        for (int n = 1; n <= kSats; ++n) {
            const qelsim::GloEphemeris& s = e.sc.glonassEphemerisAt(n, e.glonassSec);
            geph_t g{};
            g.sat = satno(SYS_GLO, s.slot);
            g.iode = static_cast<int>((s.tb / 900) & 0x7F);
            g.frq = s.channel;
            g.svh = s.bn;
            g.sva = s.ft;
            g.age = s.en;
            g.toe = gpsTime(s.tbTime - qelsim::kGlonassMinusUtcSeconds + kLeap);
            g.tof = time;
            g.pos[0] = s.x, g.pos[1] = s.y, g.pos[2] = s.z;
            g.vel[0] = s.vx, g.vel[1] = s.vy, g.vel[2] = s.vz;
            g.acc[0] = s.ax, g.acc[1] = s.ay, g.acc[2] = s.az;
            g.taun = s.tauN;
            g.gamn = s.gammaN;
            g.dtaun = s.dTauN;
            geph.push_back(g);
        }
        for (int n = 1; n <= kSats; ++n) {
            const qelsim::GpsEphemeris& s = e.sc.gpsEphemerisAt(gpsPrn(n), e.gpsSec);
            eph_t r{};
            r.sat = satno(SYS_GPS, s.prn);
            r.iode = s.iode;
            r.iodc = s.iodc;
            r.sva = s.uraIndex;
            r.svh = s.health;
            r.week = s.week;
            r.code = s.l2Code;
            r.flag = s.l2pDataFlag ? 1 : 0;
            r.toe = gpst2time(s.week, s.toe);
            r.toc = gpst2time(s.week, s.toc);
            r.ttr = time;
            r.A = s.sqrtA * s.sqrtA;
            r.e = s.e;
            r.i0 = s.i0;
            r.OMG0 = s.omega0;
            r.omg = s.omega;
            r.M0 = s.m0;
            r.deln = s.dn;
            r.OMGd = s.omegaDot;
            r.idot = s.idot;
            r.crc = s.crc, r.crs = s.crs, r.cuc = s.cuc, r.cus = s.cus, r.cic = s.cic, r.cis = s.cis;
            r.toes = s.toe;
            r.fit = s.fitFlag ? 6.0 : 4.0;
            r.f0 = s.af0, r.f1 = s.af1, r.f2 = s.af2;
            r.tgd[0] = s.tgd;
            eph.push_back(r);
        }
        nav.eph = eph.data();
        nav.n = nav.nmax = static_cast<int>(eph.size());
        nav.geph = geph.data();
        nav.ng = nav.ngmax = static_cast<int>(geph.size());
        for (int n = 1; n <= kSats; ++n) {
            obsd_t& g = obs[n - 1];
            g.time = time;
            g.sat = static_cast<uint8_t>(satno(SYS_GLO, n));
            g.P[0] = glonassPseudorange(n, k);
            obsd_t& p = obs[kSats + n - 1];
            p.time = time;
            p.sat = static_cast<uint8_t>(satno(SYS_GPS, gpsPrn(n)));
            p.P[0] = gpsPseudorange(n, k);
        }
    }
};

void BM_CrdSat24Rtklib(benchmark::State& state) {
    const Epoch& e = epoch();
    static RtkInput in(e);
    constexpr int kN = 2 * kSats;
    double rs[6 * kN], dts[2 * kN], var[kN];
    int svh[kN];
    satposs(in.time, in.obs, kN, &in.nav, EPHOPT_BRDC, rs, dts, var, svh);
    int computed = 0;
    for (int i = 0; i < kN; ++i) computed += (rs[6 * i] != 0.0 && svh[i] == 0) ? 1 : 0;

    // Sanity beside ours: largest position difference over the satellites both
    // computed (ours is in the Earth-fixed frame of reception, RTKLIB's of
    // transmission, so tens of metres of Earth rotation are expected).
    int* h = crdsat_init();
    double point[3] = {e.sc.receiverEcef().x, e.sc.receiverEcef().y, e.sc.receiverEcef().z};
    crdsat_setPnt(h, point, 0, 0);
    const auto* ours = static_cast<const lsttblCrdSat_t*>(crdsat_get(h, e.lst, e.tag, kLeap));
    double maxDiff = 0.0;
    for (unsigned j = 0; j < ours->num; ++j) {
        const tblCrdSat_t& c = ours->tbl[j];
        const int i = c.sys == 0 ? c.num - 1 : kSats + c.num - kGpsPrnOffset - 1;
        if (i < 0 || i >= kN || rs[6 * i] == 0.0) continue;
        const double d = std::hypot(c.crd[0] - rs[6 * i], c.crd[1] - rs[6 * i + 1], c.crd[2] - rs[6 * i + 2]);
        if (d > maxDiff) maxDiff = d;
    }
    crdsat_finit(h);

    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        satposs(in.time, in.obs, kN, &in.nav, EPHOPT_BRDC, rs, dts, var, svh);
        benchmark::DoNotOptimize(rs);
        benchmark::DoNotOptimize(dts);
        benchmark::ClobberMemory();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint64_t allocs = qelbench::allocations() - before;
    g_rtklibNs = nsPerCall(t1 - t0, state.iterations());
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["satellites"] = static_cast<double>(computed);
    state.counters["max_pos_diff_m"] = maxDiff;
    if (g_oursNs > 0.0 && g_rtklibNs > 0.0) state.counters["ours/rtklib"] = g_oursNs / g_rtklibNs;
}
BENCHMARK(BM_CrdSat24Rtklib);

#endif

}  // namespace
