// The integrity monitor on the 18-satellite coordinate list (10 GPS + 8
// GLONASS) of the embedded sample's last epoch, combined setting:
//
//   BM_CrdPntGet              one crdpnt_get of the list with the faulty satellite (the unit
//                             of the ratios)
//   BM_RaimCombClean          raimComb on the clean list: accepted at once
//   BM_RaimCombGate           raimComb with one GPS range 100 m off: at 18 satellites its
//                             residual against the all-satellite solution is past the 50 m
//                             gate, so it is excluded in step 3 and the solution solved again
//   BM_RaimCombSubset         raimComb with one GPS satellite's clock running off (40 m in
//                             range, below the gate; 50 Hz in Doppler) and a 1 m/s speed
//                             limit: the all-satellite solution moves, so each satellite is
//                             left out in turn (the full subset search, 19 solver runs)
//   BM_RaimStats              raimStats with every window full (30 epochs fed first), the
//                             time tag one second on at each call
//   BM_RaimTau                raimTau on the clean list and its solution
// The setup checks that each case takes the path it is named after (results, exclusions,
// the residual and speed of the all-satellite solution) and skips with an error if not.
// The list's flags and the host's table are restored inside the timed loop (18 bytes and
// one table copy).  Heap allocations per call are counted; the ratios of the raimComb times
// to crdpnt_get are counters and a line printed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "position/crdsat.hpp"
#include "qel.h"
#include "sample_epoch.hpp"

namespace {

constexpr int kLeap = 18;
constexpr int kSetting = 10;                 // GPS + GLONASS
constexpr double kC = 299792458.0;           // m/s
constexpr double kGate = 50.0;               // raimComb's residual gate, m
constexpr double kBiasGate = 100.0;          // m
constexpr double kRunoffRange = 40.0;        // m
constexpr double kRunoffDoppler = 50.0;      // Hz, 9.5 m/s in range rate
constexpr double kSpeedLimit = 1.0;          // m/s: the sample's receiver is static
constexpr double kNoLimit = 1000.0;          // m/s

// A coordinate list of the host's own: 24 entries, the sample's last epoch.
struct List {
    tblCrdSat_t tbl[24] = {};
    lsttblCrdSat_t lst{};
    List() {
        lst.length = sizeof lst;
        lst.tbl = tbl;
    }
    List(const List& o) : List() {
        for (int i = 0; i < 24; ++i) tbl[i] = o.tbl[i];
        lst.num = o.lst.num;
        lst.tmQel = o.lst.tmQel;
    }
    List& operator=(const List&) = delete;
    void include() {
        for (unsigned i = 0; i < lst.num; ++i) tbl[i].onExcl = 0;
    }
    int excluded() const {
        int n = 0;
        for (unsigned i = 0; i < lst.num; ++i) n += tbl[i].onExcl != 0;
        return n;
    }
    int firstGps() const {
        for (unsigned i = 0; i < lst.num; ++i)
            if (tbl[i].sys == 1) return static_cast<int>(i);
        return -1;
    }
};

List sampleList() {
    List l;
    const qelbench::SampleEpoch e(QEL_SAMPLE_PATH, kLeap);
    if (e.list != nullptr) {
        const lsttblCrdSat_t* c = e.list;
        l.lst.num = c->num < 24 ? c->num : 24;
        l.lst.tmQel = c->tmQel;
        for (unsigned i = 0; i < l.lst.num; ++i) l.tbl[i] = c->tbl[i];
    }
    return l;
}

// The host's combined solution of a list and its receiver speed (NaN without one).
struct Solution {
    tblCrdPnt_t pnt{};
    double speed = std::nan("");
};

Solution solve(int* solver, List& l) {
    Solution s;
    s.pnt = *static_cast<const tblCrdPnt_t*>(crdpnt_get(solver, &l.lst));
    const auto* v = static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solver));
    if (s.pnt.actual == 1 && v->actual == 1)
        s.speed = std::sqrt(v->spd[0] * v->spd[0] + v->spd[1] * v->spd[1] + v->spd[2] * v->spd[2]);
    return s;
}

// Residual of entry e against a combined solution, as the monitor models it.
double residual(const tblCrdPnt_t& s, const tblCrdSat_t& e) {
    double sat[3] = {e.crd[0], e.crd[1], e.crd[2]};
    double clock = kC * s.dt;
    if (e.sys == 1) {
        qel::crdsat_t::WGS84_PZ90(e.crd, sat);
        clock += kC * s.dtGps;
    }
    const double dx = s.crd[0] - sat[0], dy = s.crd[1] - sat[1], dz = s.crd[2] - sat[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) + clock - e.psvd;
}

double maxResidual(const tblCrdPnt_t& s, const List& l) {
    double m = 0.0;
    for (unsigned i = 0; i < l.lst.num; ++i) m = std::fmax(m, std::fabs(residual(s, l.tbl[i])));
    return m;
}

// The sample's epoch, clean and with each fault, and the host's solutions.
struct Cases {
    int* solver = crdpnt_init();
    List clean = sampleList();
    List gate = clean;
    List subset = clean;
    int faulty = clean.firstGps();
    Solution cleanSol, gateSol, subsetSol;
    std::string error;        // no case at all
    std::string gateError;    // the 100 m case does not take the gate path
    std::string subsetError;  // the run-off does not take the subset path

    Cases() {
        crdpnt_set(solver, kSetting);
        if (clean.lst.num != 18 || faulty < 0) {
            error = "the sample's last epoch is not the 18-satellite list";
            return;
        }
        gate.tbl[faulty].psvd += kBiasGate;
        subset.tbl[faulty].psvd += kRunoffRange;
        subset.tbl[faulty].dop += kRunoffDoppler;
        cleanSol = solve(solver, clean);
        gateSol = solve(solver, gate);
        subsetSol = solve(solver, subset);
        if (cleanSol.pnt.actual != 1 || gateSol.pnt.actual != 1 || subsetSol.pnt.actual != 1) {
            error = "no solution of the sample's epoch";
            return;
        }
        // The paths: past the gate; below the gate everywhere but moving too fast.
        if (!(std::fabs(residual(gateSol.pnt, gate.tbl[faulty])) >= kGate))
            gateError = "the 100 m range error does not reach the residual gate";
        if (!(maxResidual(subsetSol.pnt, subset) < kGate) || !(subsetSol.speed >= kSpeedLimit))
            subsetError = "the clock run-off does not lead to the subset search";
    }
    ~Cases() { crdpnt_finit(solver); }
};

Cases& cases() {
    static Cases c;
    return c;
}

// Nanoseconds per call, for the ratios.
double g_crdpntNs = 0.0;
double g_gateNs = 0.0;
double g_subsetNs = 0.0;

struct RatioLine {
    ~RatioLine() {
        if (g_crdpntNs > 0.0 && g_subsetNs > 0.0)
            std::printf("crdpnt_get %.2f us, raimComb subset search %.2f us (ratio %.1f), gate %.2f us (ratio %.1f)\n",
                        g_crdpntNs / 1e3, g_subsetNs / 1e3, g_subsetNs / g_crdpntNs, g_gateNs / 1e3,
                        g_gateNs / g_crdpntNs);
    }
} g_ratioLine;

double nsPerCall(std::chrono::steady_clock::duration d, benchmark::IterationCount n) {
    return n == 0 ? 0.0 : std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(n);
}

void allocsCounter(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void BM_CrdPntGet(benchmark::State& state) {
    Cases& c = cases();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    int* h = crdpnt_init();
    crdpnt_set(h, kSetting);
    List l = c.subset;
    int fixes = 0;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto* t = static_cast<const tblCrdPnt_t*>(crdpnt_get(h, &l.lst));
        fixes += t->actual;
        benchmark::DoNotOptimize(t->crd[0]);
    }
    const auto t1 = std::chrono::steady_clock::now();
    allocsCounter(state, before);
    g_crdpntNs = nsPerCall(t1 - t0, state.iterations());
    state.counters["fix"] = fixes > 0 ? 1.0 : 0.0;
    crdpnt_finit(h);
}
BENCHMARK(BM_CrdPntGet);

// raimComb on a list with the host's solution of it: the result and the
// exclusions it must give, the speed limit, and where to keep the time.
void runComb(benchmark::State& state, const List& src, const Solution& sol, double spdMax, int excludedEntry,
             const std::string& pathError, double* nsOut) {
    Cases& c = cases();
    const std::string& error = c.error.empty() ? pathError : c.error;
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    int* h = raim_init();
    List l = src;
    tblCrdPnt_t pnt = sol.pnt;
    const int rc = raimComb(h, &l.lst, &pnt, spdMax, kSetting);
    const int wantExcluded = excludedEntry < 0 ? 0 : 1;
    if (rc != 0 || pnt.actual != 1 || l.excluded() != wantExcluded ||
        (excludedEntry >= 0 && l.tbl[excludedEntry].onExcl != 1)) {
        state.SkipWithError("raimComb does not give the expected verdict");
        raim_finit(h);
        return;
    }
    int accepted = 0;
    const std::uint64_t before = qelbench::allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        l.include();
        pnt = sol.pnt;
        accepted += raimComb(h, &l.lst, &pnt, spdMax, kSetting) == 0 && pnt.actual == 1;
        benchmark::DoNotOptimize(pnt.crd[0]);
    }
    const auto t1 = std::chrono::steady_clock::now();
    allocsCounter(state, before);
    const double ns = nsPerCall(t1 - t0, state.iterations());
    if (nsOut != nullptr) *nsOut = ns;
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
    if (g_crdpntNs > 0.0) state.counters["x crdpnt_get"] = ns / g_crdpntNs;
    raim_finit(h);
}

void BM_RaimCombClean(benchmark::State& state) {
    Cases& c = cases();
    runComb(state, c.clean, c.cleanSol, kNoLimit, -1, c.error, nullptr);
}
BENCHMARK(BM_RaimCombClean);

void BM_RaimCombGate(benchmark::State& state) {
    Cases& c = cases();
    runComb(state, c.gate, c.gateSol, kNoLimit, c.faulty, c.gateError, &g_gateNs);
}
BENCHMARK(BM_RaimCombGate);

void BM_RaimCombSubset(benchmark::State& state) {
    Cases& c = cases();
    runComb(state, c.subset, c.subsetSol, kSpeedLimit, c.faulty, c.subsetError, &g_subsetNs);
}
BENCHMARK(BM_RaimCombSubset);

void BM_RaimStats(benchmark::State& state) {
    Cases& c = cases();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    int* h = raim_init();
    List l = c.clean;
    tblCrdPnt_t pnt = c.cleanSol.pnt;
    // 30 one-second epochs ending one before the first timed tag.
    const unsigned start = l.lst.tmQel;
    for (unsigned k = 0; k < 30; ++k) {
        l.lst.tmQel = start + k;
        raimStats(h, &l.lst, &pnt);
    }
    if (l.excluded() != 0) {
        state.SkipWithError("raimStats excludes a satellite of the clean epoch");
        raim_finit(h);
        return;
    }
    unsigned tag = start + 30;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        l.lst.tmQel = tag++;
        benchmark::DoNotOptimize(raimStats(h, &l.lst, &pnt));
    }
    allocsCounter(state, before);
    state.counters["excluded"] = l.excluded();
    raim_finit(h);
}
BENCHMARK(BM_RaimStats);

void BM_RaimTau(benchmark::State& state) {
    Cases& c = cases();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    int* h = raim_init();
    List l = c.clean;
    tblCrdPnt_t pnt = c.cleanSol.pnt;
    int consistent = 0;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        l.include();
        pnt = c.cleanSol.pnt;
        consistent += raimTau(h, &l.lst, &pnt) == 1.0;
        benchmark::DoNotOptimize(pnt.dt);
    }
    allocsCounter(state, before);
    state.counters["consistent"] = static_cast<double>(consistent) / static_cast<double>(state.iterations());
    raim_finit(h);
}
BENCHMARK(BM_RaimTau);

}  // namespace
