// Writes the seed corpus of the integrity-monitor fuzzer: the last epoch of
// a minute of the synthetic scenario, run through cnvx0c_upx0c and
// crdsat_get, as a coordinate list and a satellite list in the target's
// input format (raim_input.hpp), repeated over 35 consecutive time tags so
// that the 30-epoch windows fill; clean, with a satellite biased, in each
// solver setting, and from synthesized geometry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"
#include "raim_input.hpp"
#include "seed_scenario.hpp"

namespace {

using namespace raimfuzz;
using namespace fuzzseed;

constexpr int kLeap = 18;
constexpr int kFrames = 60;  // ephemerides of every satellite complete by then
constexpr int kRounds = 35;

struct Epoch {
    std::vector<tblCrdSat_t> crd;
    unsigned tag = 0;
    std::vector<tblHdr_t> gloHdr, gpsHdr;
    std::vector<tblObs_t> gloObs, gpsObs;
};

Epoch scenarioEpoch() {
    Epoch e;
    runScenario(kFrames, kLeap, [&](int k, const lsttblSat_t* sats, unsigned, const lsttblCrdSat_t* crd) {
        if (k + 1 < kFrames) return;
        e.tag = crd->tmQel;
        e.crd.assign(crd->tbl, crd->tbl + std::min<unsigned>(crd->num, kEntries));
        for (unsigned i = 0; i < sats->numGlo && i < kSatSlots; ++i) {
            e.gloHdr.push_back(*sats->glo[i].hdr);
            e.gloObs.push_back(*sats->glo[i].obs);
        }
        for (unsigned i = 0; i < sats->numGps && i < kSatSlots; ++i) {
            e.gpsHdr.push_back(*sats->gps[i].hdr);
            e.gpsObs.push_back(*sats->gps[i].obs);
        }
    });
    return e;
}

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 199.0)); }

Slot slotOf(const tblHdr_t& h, const tblObs_t& o) {
    Slot s;
    s.num = h.num;
    s.lit = h.lit;
    s.elev = clampByte(std::round((h.elevation + 10.0) / 0.5));
    for (int k = 0; k < kSignals; ++k)
        if (o.actual[k] == 1) s.actual = static_cast<std::uint8_t>(s.actual | (1u << k));
    s.psvd = static_cast<std::uint16_t>(std::clamp((o.psvd[0] - 1.9e7) / 100.0, 0.0, 65535.0));
    s.dop = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(o.dop[0] / 0.25, -32768.0, 32767.0)));
    return s;
}

// The epoch as an input: every round the same list at the next tag, with
// the host solving in `setting` and the monitor checking in the same one.
Input inputOf(const Epoch& ep, std::uint8_t settingSel) {
    Input in;
    in.num = static_cast<std::uint8_t>(ep.crd.size());
    in.tag = ep.tag;
    in.geo.lat = 204;  // 48 N
    in.geo.lon = 8;    // 11 E
    in.geo.height = 55;
    in.noise = 4;  // 1 m
    for (std::size_t i = 0; i < ep.crd.size(); ++i) {
        const tblCrdSat_t& c = ep.crd[i];
        Entry& e = in.entry[i];
        e.sys = c.sys;
        e.num = c.num;
        e.lit = c.lit;
        e.kind = 0;
        for (int k = 0; k < 3; ++k) {
            e.crd[k] = bitsOf(c.crd[k]);
            e.spd[k] = bitsOf(c.spd[k]);
        }
        e.psvd = bitsOf(c.psvd);
        e.dop = bitsOf(c.dop);
    }
    in.numGlo = static_cast<std::uint8_t>(ep.gloHdr.size());
    in.numGps = static_cast<std::uint8_t>(ep.gpsHdr.size());
    for (std::size_t i = 0; i < ep.gloHdr.size(); ++i) in.glo[i] = slotOf(ep.gloHdr[i], ep.gloObs[i]);
    for (std::size_t i = 0; i < ep.gpsHdr.size(); ++i) in.gps[i] = slotOf(ep.gpsHdr[i], ep.gpsObs[i]);
    // A prognosis of the same satellites at the receiver's elevations.
    in.prgSel = 128;
    int p = 0;
    auto prgOf = [&](const tblHdr_t& h) {
        if (p == kPrgEntries) return;
        in.prg[p].num = h.num;
        in.prg[p].sys = h.sys;
        in.prg[p].um = clampByte(std::round((h.elevation + 10.0) / 0.5));
        ++p;
    };
    for (const auto& h : ep.gloHdr) prgOf(h);
    for (const auto& h : ep.gpsHdr) prgOf(h);
    in.prgNum = static_cast<std::uint8_t>(p);
    in.rounds = kRounds - 1;
    for (int k = 0; k < kRounds; ++k) {
        Round& r = in.round[k];
        r.flags = 1;  // each epoch's list starts with the input's flags, as crdsat_get's would
        r.calls = 1 | 2 | 4 | 8 | (k % 2 == 0 ? 16 : 0);
        r.pntSys = settingSel;
        r.combSys = settingSel;
        r.minEpochs = 3;
        r.maskSel = 60;  // 10 degrees
        r.satSys = 2;    // both systems
        r.drop = 255;
    }
    return in;
}

void biasEntry(Input& in, int i, double metres) {
    double p;
    std::memcpy(&p, &in.entry[i].psvd, sizeof p);
    in.entry[i].psvd = bitsOf(p + metres);
}

// The first entry of system sys.
int firstOf(const Epoch& ep, unsigned sys, int skip = 0) {
    for (std::size_t i = 0; i < ep.crd.size(); ++i)
        if (ep.crd[i].sys == sys && skip-- == 0) return static_cast<int>(i);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return seedMain(argc, argv, "fuzz_raim_seeds", [](const std::filesystem::path& dir) {
        const Epoch ep = scenarioEpoch();
        if (ep.crd.size() < 6) {
            std::fprintf(stderr, "fuzz_raim_seeds: the scenario's epoch has %zu coordinate entries\n", ep.crd.size());
            return 1;
        }
        // Settings 0, 1, 10 are selected by 0, 1, 2 (raim_input.hpp settingOf).
        writeInput(dir, "combined_clean", inputOf(ep, 2));
        {
            Input in = inputOf(ep, 2);
            biasEntry(in, firstOf(ep, 1), 100.0);  // the subset search finds it
            writeInput(dir, "combined_bias100", in);
        }
        {
            Input in = inputOf(ep, 1);
            biasEntry(in, firstOf(ep, 1, 1), 100.0);
            writeInput(dir, "gps_bias100", in);
        }
        {
            Input in = inputOf(ep, 0);
            biasEntry(in, firstOf(ep, 0), -100.0);
            writeInput(dir, "glonass_bias100", in);
        }
        {
            // A satellite clock running off: 40 m in range (below the residual
            // gate) and 50 Hz in Doppler, so that the receiver seems to move
            // faster than 1 m/s and the subset search runs.
            Input in = inputOf(ep, 2);
            const int i = firstOf(ep, 1, 1);
            biasEntry(in, i, 40.0);
            double d;
            std::memcpy(&d, &in.entry[i].dop, sizeof d);
            in.entry[i].dop = bitsOf(d + 50.0);
            for (Round& r : in.round) r.spdSel = 148;  // 1 m/s
            writeInput(dir, "combined_clock_runoff", in);
        }
        {
            // One satellite off by 300 m (the residual gate) and one by 30 m.
            Input in = inputOf(ep, 2);
            biasEntry(in, firstOf(ep, 0), 300.0);
            biasEntry(in, firstOf(ep, 1, 2), 30.0);
            writeInput(dir, "combined_gate300", in);
        }
        {
            // No fault detection: the windows see a satellite 150 m off and judge it.
            Input in = inputOf(ep, 2);
            biasEntry(in, firstOf(ep, 0, 1), 150.0);
            for (Round& r : in.round) r.calls = 2 | 4;
            writeInput(dir, "stats_bias150", in);
        }
        {
            // The clock check on a solution whose dt is 0.5 us off.
            Input in = inputOf(ep, 2);
            for (Round& r : in.round) {
                r.tauPnt = 2;
                r.tauErr = 50;
            }
            writeInput(dir, "tau_offset", in);
        }
        {
            // The clock check on a host table marked actual whose dtGps is not a
            // number, the rest of it sound.
            for (const std::uint8_t setting : {std::uint8_t{0}, std::uint8_t{2}}) {
                Input in = inputOf(ep, setting);
                for (Round& r : in.round) {
                    r.calls = 4;
                    r.pntMask = 16;
                    r.pntV[4].sel = 0;  // NaN
                }
                writeInput(dir, setting == 0 ? "tau_nan_dtgps_glonass" : "tau_nan_dtgps_combined", in);
            }
        }
        {
            // Synthesized geometry: 14 satellites of both systems, one 120 m off.
            Input in = inputOf(ep, 2);
            in.num = 14;
            for (int i = 0; i < kEntries; ++i) {
                Entry& e = in.entry[i];
                e = Entry{};
                e.sys = static_cast<std::uint8_t>(i % 2);
                e.num = static_cast<std::uint8_t>(1 + i);
                e.lit = static_cast<std::uint8_t>(i % 14);
                e.kind = kExplicit;
                e.az = static_cast<std::uint8_t>(37 * i);
                e.el = static_cast<std::uint8_t>(20 + 17 * (i % 13));
                e.radius = static_cast<std::uint8_t>(i % 2 == 0 ? 140 : 60);
                e.errClass = 0;
                e.err = static_cast<std::uint8_t>(11 * i);
                e.heading = static_cast<std::uint8_t>(29 * i);
            }
            in.entry[5].errClass = 2;
            in.entry[5].err = 30;  // 500 m x 30/127
            writeInput(dir, "synthesized", in);
        }
        return 0;
    });
}
