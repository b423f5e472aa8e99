// The visibility prognosis on the synthetic scenario's almanacs as the
// converter decodes them (tests/support/almanac_scenario.hpp), made whole:
// 24 GLONASS and 32 GPS records, all present and healthy (the scenario flies
// 31 GPS satellites; PRN 32's record is PRN 31's orbit half a revolution on).
// The observer is the scenario's receiver (48 N 11 E 550 m, WGS-84), mask 0,
// the instant the frame that completed the almanacs.
//
//   BM_PrgnsGet2/sys:0    prgns_get2 on both almanacs: the whole prognosis, 56 orbits
//   BM_PrgnsGet2/sys:1    the GLONASS almanac alone (24 orbits)
//   BM_PrgnsGet2/sys:2    the GPS almanac alone (32 orbits)
//   BM_PrgnsGet1          prgns_get1 on that frame's satellite list (8 GLONASS + 10 GPS),
//                         each satellite carrying the whole almanacs and valid GPS time
//                         parameters: the collection of both almanacs, then the prognosis
// The setup checks that each case lists satellites of the systems it names and skips with an
// error if not.  items/s counts almanac records (orbits) computed; allocations per call are
// counted (target 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "qel.h"
#include "support/almanac_scenario.hpp"

namespace {

constexpr int kLeap = 18;
constexpr double kPi = 3.141592653589793;

struct Cases {
    qeltest::ScenarioAlmanacs d = qeltest::scenarioAlmanacs();
    tblAlmGlo_t glo{};
    tblAlmGps_t gps{};
    tblTimePrmGps_t tp{};
    // The satellite list of prgns_get1.
    std::vector<tblHdr_t> hdr;
    std::vector<tblObs_t> obs;
    tblSatGlo_t satGlo[24] = {};
    tblSatGps_t satGps[24] = {};
    lsttblSat_t lst{};
    std::string error;

    Cases() {
        if (!d.complete) {
            error = "the scenario gave no almanacs";
            return;
        }
        glo = d.glo;
        gps = d.gps;
        tp = d.tp;
        for (tblAlmGloRec_t& r : glo.alm) {
            if (r.onEmpty != 0) error = "a GLONASS almanac position is empty";
            r.onErrData = 0;
            r.onSystem = 1;
        }
        for (int k = 0; k < 32; ++k) {
            tblAlmGpsRec_t& r = gps.alm[k];
            if (r.onEmpty != 0 && k != 31) error = "a GPS PRN other than 32 has no almanac";
            r.healL = 0;
        }
        if (gps.alm[31].onEmpty != 0) {
            tblAlmGpsRec_t& r = gps.alm[31];
            r = gps.alm[30];
            r.num = 32;
            r.m0 = std::remainder(r.m0 + kPi, 2.0 * kPi);
        }
        const std::size_t n = d.gloSats.size() + d.gpsSats.size();
        hdr.resize(n);
        obs.resize(n);
        std::size_t at = 0;
        auto fill = [&](unsigned char num, double dop, unsigned char sys) -> std::size_t {
            hdr[at] = tblHdr_t{};
            hdr[at].length = sizeof(tblHdr_t);
            hdr[at].num = num;
            hdr[at].sys = sys;
            obs[at] = tblObs_t{};
            obs[at].length = sizeof(tblObs_t);
            obs[at].tmQel = d.tag;
            obs[at].actual[0] = 1;
            obs[at].dop[0] = dop;
            return at++;
        };
        for (std::size_t i = 0; i < d.gloSats.size() && i < 24; ++i) {
            const std::size_t k = fill(d.gloSats[i].first, d.gloSats[i].second, 0);
            satGlo[i].hdr = &hdr[k];
            satGlo[i].obs = &obs[k];
            satGlo[i].almGlo[0] = &glo;
        }
        for (std::size_t i = 0; i < d.gpsSats.size() && i < 24; ++i) {
            const std::size_t k = fill(d.gpsSats[i].first, d.gpsSats[i].second, 1);
            satGps[i].hdr = &hdr[k];
            satGps[i].obs = &obs[k];
            satGps[i].almGps = &gps;
            satGps[i].tmPrmGps = &tp;
        }
        lst.glo = satGlo;
        lst.numGlo = static_cast<unsigned>(d.gloSats.size());
        lst.gps = satGps;
        lst.numGps = static_cast<unsigned>(d.gpsSats.size());
    }
};

Cases& cases() {
    static Cases c;
    return c;
}

int* observer() {
    Cases& c = cases();
    int* h = prgns_init();
    double crd[3] = {c.d.receiver[0], c.d.receiver[1], c.d.receiver[2]};
    prgns_set(h, crd, 1, 0, 0);
    return h;
}

struct Count {
    unsigned glonass = 0, gps = 0;
};

Count countOf(const lsttblPrgSat_t* l) {
    Count n;
    for (unsigned i = 0; i < l->num; ++i) (l->tbl[i].sys == 0 ? n.glonass : n.gps) += 1;
    return n;
}

void allocsCounter(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void listedCounters(benchmark::State& state, const Count& n) {
    state.counters["glonass"] = n.glonass;
    state.counters["gps"] = n.gps;
}

// Range argument: 0 both systems, 1 GLONASS only, 2 GPS only.
void BM_PrgnsGet2(benchmark::State& state) {
    Cases& c = cases();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const int which = static_cast<int>(state.range(0));
    tblAlmGlo_t* glo = which != 2 ? &c.glo : nullptr;
    tblAlmGps_t* gps = which != 1 ? &c.gps : nullptr;
    int* h = observer();
    const Count n = countOf(static_cast<const lsttblPrgSat_t*>(prgns_get2(h, glo, gps, c.d.tag, kLeap)));
    if ((glo != nullptr && n.glonass == 0) || (gps != nullptr && n.gps == 0)) {
        state.SkipWithError("the prognosis lists no satellite of a system it was given");
        prgns_finit(h);
        return;
    }
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        const auto* l = static_cast<const lsttblPrgSat_t*>(prgns_get2(h, glo, gps, c.d.tag, kLeap));
        benchmark::DoNotOptimize(l->tbl[0].az);
    }
    allocsCounter(state, before);
    listedCounters(state, n);
    state.SetItemsProcessed(state.iterations() * ((glo != nullptr ? 24 : 0) + (gps != nullptr ? 32 : 0)));
    prgns_finit(h);
}
BENCHMARK(BM_PrgnsGet2)->Arg(0)->Arg(1)->Arg(2)->ArgName("sys");

void BM_PrgnsGet1(benchmark::State& state) {
    Cases& c = cases();
    if (!c.error.empty()) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    int* h = observer();
    const Count n = countOf(static_cast<const lsttblPrgSat_t*>(prgns_get1(h, &c.lst)));
    if (n.glonass == 0 || n.gps == 0) {
        state.SkipWithError("prgns_get1 does not list both systems");
        prgns_finit(h);
        return;
    }
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        const auto* l = static_cast<const lsttblPrgSat_t*>(prgns_get1(h, &c.lst));
        benchmark::DoNotOptimize(l->tbl[0].az);
    }
    allocsCounter(state, before);
    listedCounters(state, n);
    state.SetItemsProcessed(state.iterations() * 56);
    prgns_finit(h);
}
BENCHMARK(BM_PrgnsGet1);

}  // namespace
