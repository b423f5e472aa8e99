// Writes the seed corpus of the filter fuzzer: a minute of the synthetic
// scenario run through cnvx0c_upx0c, crdsat_get and crdpnt_get (combined
// setting), in the target's input format (filter_input.hpp).  Each satellite
// of the first frame becomes an entry whose pseudorange, Doppler and phase
// on each of its signals follow the least-squares quadratic of that minute;
// each epoch's solution is given as crdpnt_get returned it.  The seeds run
// the smoothers, the position filter and the averager in several orders,
// over tags that advance by one, and with repeats, jumps and a lost signal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "filter_input.hpp"
#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"
#include "seed_scenario.hpp"

namespace {

using namespace filterfuzz;
using namespace fuzzseed;

constexpr int kLeap = 18;
constexpr int kFrames = 60;
constexpr unsigned char kCombined = 10;

// One satellite over the minute: its header and the observations of the
// frames that delivered it (frame index, observations).
struct Series {
    tblHdr_t hdr{};
    std::vector<std::pair<int, tblObs_t>> obs;
};

struct Minute {
    unsigned tag = 0;  // of the first frame
    std::vector<Series> glo, gps;
    std::vector<tblCrdPnt_t> pnt;
    double start[3] = {};  // the first valid solution's position
};

template <class Sat>
void collect(const Sat* tbl, unsigned n, int k, std::map<int, Series>& by, std::vector<int>& order) {
    for (unsigned i = 0; i < n && i < kSlots; ++i) {
        if (tbl[i].hdr == nullptr || tbl[i].obs == nullptr) continue;
        const int key = tbl[i].hdr->num;
        if (k == 0) {
            by[key].hdr = *tbl[i].hdr;
            order.push_back(key);
        }
        auto it = by.find(key);
        if (it != by.end()) it->second.obs.emplace_back(k, *tbl[i].obs);
    }
}

Minute scenarioMinute() {
    int* solver = crdpnt_init();
    crdpnt_set(solver, kCombined);
    Minute m;
    std::map<int, Series> glo, gps;
    std::vector<int> gloOrder, gpsOrder;
    bool started = false;
    runScenario(kFrames, kLeap, [&](int k, const lsttblSat_t* sats, unsigned tag, lsttblCrdSat_t* crd) {
        if (k == 0) m.tag = tag;
        const tblCrdPnt_t pnt = *static_cast<const tblCrdPnt_t*>(crdpnt_get(solver, crd));
        m.pnt.push_back(pnt);
        if (pnt.actual == 1 && !started) {
            std::copy(pnt.crd, pnt.crd + 3, m.start);
            started = true;
        }
        collect(sats->glo, sats->numGlo, k, glo, gloOrder);
        collect(sats->gps, sats->numGps, k, gps, gpsOrder);
    });
    for (int key : gloOrder) m.glo.push_back(glo[key]);
    for (int key : gpsOrder) m.gps.push_back(gps[key]);
    crdpnt_finit(solver);
    return m;
}

// The least-squares quadratic v(k) = base + slope k + curv k^2 / 2, fitted
// about the first sample so that the normal equations keep their digits.
Track fit(const std::vector<std::pair<int, double>>& samples) {
    Track t;
    if (samples.empty()) return t;
    const double v0 = samples.front().second;
    double a[3][4] = {};
    for (const auto& [k, v] : samples) {
        const double row[3] = {1.0, static_cast<double>(k), 0.5 * k * k};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
            a[i][3] += row[i] * (v - v0);
        }
    }
    double c[3] = {0.0, 0.0, 0.0};
    if (samples.size() >= 3) {
        // Gauss-Jordan on the 3 x 3 system (symmetric, positive definite for three distinct k).
        for (int p = 0; p < 3; ++p) {
            const double d = a[p][p];
            for (int j = p; j < 4; ++j) a[p][j] /= d;
            for (int i = 0; i < 3; ++i) {
                if (i == p) continue;
                const double f = a[i][p];
                for (int j = p; j < 4; ++j) a[i][j] -= f * a[p][j];
            }
        }
        for (int i = 0; i < 3; ++i) c[i] = a[i][3];
    }
    t.base = bitsOf(v0 + c[0]);
    t.slope = bitsOf(c[1]);
    t.curv = bitsOf(c[2]);
    return t;
}

Slot slotOf(const Series& s) {
    Slot slot;
    slot.num = s.hdr.num;
    slot.lit = s.hdr.lit;
    slot.kind = kExplicit;
    const tblObs_t& first = s.obs.front().second;
    for (int j = 0; j < kSignals; ++j) {
        if (first.actual[j] != 1) continue;
        slot.actual = static_cast<std::uint8_t>(slot.actual | (1u << j));
        slot.sigMask = slot.actual;
        std::vector<std::pair<int, double>> p, d, f;
        for (const auto& [k, o] : s.obs) {
            if (o.actual[j] != 1) continue;
            p.emplace_back(k, o.psvd[j]);
            d.emplace_back(k, o.dop[j]);
            f.emplace_back(k, o.faze[j]);
        }
        slot.psvd[j] = fit(p);
        slot.dop[j] = fit(d);
        slot.faze[j] = fit(f);
    }
    return slot;
}

// The receiver's geometry bytes of the scenario's antenna (48 N, 11 E, 550 m).
void receiverBytes(Input& in) {
    in.lat = 204;
    in.lon = 8;
    in.height = 55;
    in.clock = 30;  // 300 ns
    in.drift = 0;
    in.noise = 2;   // 0.5 m on the ranges, 1 m on made solutions
}

StaticCfg averagerOf(std::uint8_t settingSel) {
    StaticCfg c;
    for (auto& w : c.wSel) w = 1;  // 0.01
    c.nMaxSel = 2;                 // 100 epochs
    c.pdopMaxSel = 30;
    c.sys = settingSel;
    c.tagSel = 0xFF;  // one second before the round: the round's own epoch is averaged
    return c;
}

// The minute as an input: every round the next tag, the scenario's solution
// of that epoch, and the calls `ops` (round 0: `first`).
Input inputOf(const Minute& m, std::uint16_t first, std::uint16_t ops) {
    Input in;
    in.tag = m.tag;
    receiverBytes(in);
    in.numGlo = static_cast<std::uint8_t>(std::min<std::size_t>(m.glo.size(), kSlots));
    in.numGps = static_cast<std::uint8_t>(std::min<std::size_t>(m.gps.size(), kSlots - in.numGlo));
    for (int i = 0; i < in.numGlo; ++i) in.glo[i] = slotOf(m.glo[static_cast<std::size_t>(i)]);
    for (int i = 0; i < in.numGps; ++i) in.gps[i] = slotOf(m.gps[static_cast<std::size_t>(i)]);
    in.rounds = kFrames - 1;
    for (int k = 0; k < kFrames; ++k) {
        Round& r = in.round[k];
        r.ops = k == 0 ? first : ops;
        const tblCrdPnt_t& p = m.pnt[static_cast<std::size_t>(k)];
        r.pntSrc = 128;
        for (int c = 0; c < 3; ++c) r.pntRaw[c] = bitsOf(p.crd[c]);
        r.pntRaw[3] = bitsOf(p.dt);
        r.pntRaw[4] = bitsOf(p.dtGps);
        r.pntActual = p.actual == 1 ? 0 : (p.actual == 0 ? 192 : p.actual);
        r.pntSys = p.sys == 10 ? 2 : p.sys;
        if (p.pdop < 200) {
            r.pdopSel = static_cast<std::uint8_t>(p.pdop);
        } else {
            r.pdopSel = 200;
            r.pdop = p.pdop;
        }
        r.init = averagerOf(2);
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    return seedMain(argc, argv, "fuzz_filter_seeds", [](const std::filesystem::path& dir) {
        const Minute m = scenarioMinute();
        if (m.glo.empty() || m.pnt.size() != static_cast<std::size_t>(kFrames)) {
            std::fprintf(stderr, "fuzz_filter_seeds: the scenario's minute has no GLONASS satellite\n");
            return 1;
        }
        writeInput(dir, "smoothers", inputOf(m, opsOf({kObs0}), opsOf({kObs0, kObs})));
        writeInput(dir, "smoothers_list", inputOf(m, opsOf({kObs}), opsOf({kObs, kObs0})));
        writeInput(dir, "position_average",
                   inputOf(m, opsOf({kInitStatic, kCrdPnt, kStatic}), opsOf({kCrdPnt, kStatic})));
        const std::uint16_t all = opsOf({kObs, kObs0, kCrdPnt, kStatic});
        const std::uint16_t allFirst = opsOf({kInitStatic, kObs, kObs0, kCrdPnt, kStatic});
        writeInput(dir, "all", inputOf(m, allFirst, all));
        {
            // A repeated tag, a jump of 20 s, and a step back past the start.
            Input in = inputOf(m, allFirst, all);
            in.round[20].tagStep = 210;
            in.round[30].tagStep = 225;
            in.round[30].tagRaw = 20;
            in.round[40].tagStep = 245;
            in.round[40].tagRaw = m.tag + 10;
            writeInput(dir, "tag_jumps", in);
        }
        {
            // The first GLONASS satellite loses signal 0 for five epochs (its
            // additional information without it), then the second signal too.
            Input in = inputOf(m, allFirst, all);
            for (int k = 25; k < 30; ++k) {
                Round& r = in.round[k];
                r.edits = 2;
                r.edit[0].slot = 0;
                r.edit[0].field = 21;
                r.edit[0].v.sel = 200;  // onSig[0] 0
                r.edit[1].slot = 0;
                r.edit[1].field = 15;
                r.edit[1].v.sel = 200;  // actual[0] 0
            }
            in.round[35].edits = 1;
            in.round[35].edit[0].slot = 0;
            in.round[35].edit[0].field = 16;
            in.round[35].edit[0].v.sel = 200;
            writeInput(dir, "signal_loss", in);
        }
        {
            // A pseudorange step of 500 m on one satellite (rejected, then the
            // filter restarts), and a solution 2 km off.
            Input in = inputOf(m, allFirst, all);
            for (int k = 15; k < 25; ++k) {
                Round& r = in.round[k];
                r.edits = 1;
                r.edit[0].slot = 1;
                r.edit[0].field = 0;
                r.edit[0].v.sel = kKeep + 32 + 9;  // 512 m off
            }
            in.round[45].pntMask = 1;
            in.round[45].pntV[0].sel = kKeep + 32 + 11;  // 2048 m off
            writeInput(dir, "steps", in);
        }
        {
            // Made satellites on four signals and made solutions, GLONASS setting.
            Input in = inputOf(m, allFirst, all);
            in.numGlo = 12;
            in.numGps = 0;
            for (int i = 0; i < 12; ++i) {
                Slot& s = in.glo[i];
                s = Slot{};
                s.num = static_cast<std::uint8_t>(1 + i);
                s.lit = static_cast<std::uint8_t>(i < 7 ? i : 32 - i);
                s.actual = 15;
                s.range = 0x10000000u * static_cast<unsigned>(i + 1);
                s.rate = static_cast<std::uint16_t>(static_cast<std::int16_t>(5000 * (i - 6)));
                s.accel = static_cast<std::uint8_t>(static_cast<std::int8_t>(10 * (i - 6)));
                s.phase = 0x01000000u * static_cast<unsigned>(i);
            }
            for (Round& r : in.round) {
                r.pntSrc = 0;
                r.pntSys = 0;
                r.pdopSel = 18;
                r.init = averagerOf(0);
            }
            writeInput(dir, "made_four_signals", in);
        }
        return 0;
    });
}
