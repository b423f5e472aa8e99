// Writes the seed corpus of the prognosis fuzzer: the synthetic scenario's
// frames through cnvx0c_upx0c until a GLONASS almanac, a GPS almanac and GPS
// time parameters are decoded (tests/support/almanac_scenario.hpp); then
// those tables (lsttblSat_t glo[i].almGlo[0], gps[i].almGps,
// gps[i].tmPrmGps) and that frame's satellites in the target's input format
// (prgns_input.hpp).  The seeds set the scenario's receiver (geodetic
// WGS-84, Cartesian, geodetic PZ-90) and run every call of the family over
// the instant, hours and days after it, and across GPS week rollovers; also
// nominal orbits made from bytes, and records with eccentricities near 1, a
// zero semi-major axis and values that are not numbers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "prgns_input.hpp"
#include "qel.h"
#include "seed_support.hpp"
#include "support/almanac_scenario.hpp"

namespace {

using namespace prgnsfuzz;
using namespace fuzzseed;

using Decoded = qeltest::ScenarioAlmanacs;

Value exact(double v) {
    Value x;
    x.sel = 255;
    x.raw = bitsOf(v);
    return x;
}

void decodedGlo(const tblAlmGlo_t& a, GloAlm& out) {
    out.actual = 0;  // valid
    out.na = a.na;
    out.n4 = a.n4;
    for (int k = 0; k < kGloRecords; ++k) {
        const tblAlmGloRec_t& r = a.alm[k];
        GloRec& g = out.rec[k];
        g.mode = kExplicit;
        const double f[kGloFields] = {r.lambda, r.lambdaT, r.dI, r.dT, r.dTdot, r.e, r.omega, r.tau};
        for (int i = 0; i < kGloFields; ++i) g.raw[i] = bitsOf(f[i]);
        g.onErrData = r.onErrData == 1 ? 230 : 0;
        g.onEmpty = r.onEmpty == 0 ? 0 : (r.onEmpty == 1 ? 200 : 220);
        g.onSystem = r.onSystem;
        g.num = r.num;
        g.lit = r.lit;
    }
}

void decodedGps(const tblAlmGps_t& a, GpsAlm& out) {
    out.actual = 0;
    out.toa = a.toa;
    out.wna = a.wna;
    for (int k = 0; k < kGpsRecords; ++k) {
        const tblAlmGpsRec_t& r = a.alm[k];
        GpsRec& g = out.rec[k];
        g.mode = kExplicit;
        const double f[kGpsFields] = {r.af0, r.af1, r.m0, r.omega, r.omega0, r.sqrtA, r.omegaDot, r.dI, r.e};
        for (int i = 0; i < kGpsFields; ++i) g.raw[i] = bitsOf(f[i]);
        g.onEmpty = r.onEmpty == 0 ? 0 : 200;
        g.healL = r.healL == 0 ? 0 : 255;
        g.num = r.num;
        g.toa = r.toa;
    }
}

std::uint16_t dopOf(double hz) {
    const double half = std::fmax(-32768.0, std::fmin(32767.0, std::round(hz / 0.5)));
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(half));
}

Round round(Op op, std::uint8_t sel = 0, std::uint8_t tmSel = 0, std::uint32_t tmOff = 0) {
    Round r;
    r.op = op;
    r.sel = sel;
    r.tmSel = tmSel;
    r.tmOff = tmOff;
    r.leapSel = 20;  // 18 s
    return r;
}

// Selectors: GLONASS almanac 0, GPS almanac 0, time parameters 0.
constexpr std::uint8_t kFirst = 0;
constexpr std::uint8_t kSecond = 1 | 4 | 16;

Input inputOf(const Decoded& d) {
    Input in;
    in.tag = d.tag;
    // Observer 0: the receiver, geodetic WGS-84, exactly; 1: Cartesian from
    // the bytes (48 N 11 E); 2: geodetic PZ-90, exactly.
    for (int o : {0, 2}) {
        Observer& ob = in.obs[o];
        ob.kind = 1;
        ob.frame = o == 0 ? 0 : 1;
        ob.mask = 10;
        ob.crdMask = 7;
        for (int k = 0; k < 3; ++k) ob.crd[k] = exact(d.receiver[k]);
    }
    in.obs[1].kind = 0;
    in.obs[1].frame = 0;
    in.obs[1].mask = 5;
    in.obs[1].lat = 204;
    in.obs[1].lon = 8;
    in.obs[1].height = 55;
    decodedGlo(d.glo, in.glo[0]);
    decodedGlo(d.glo, in.glo[1]);
    in.glo[1].na = d.glo.na - 1;  // the day before
    decodedGps(d.gps, in.gps[0]);
    decodedGps(d.gps, in.gps[1]);
    in.gps[1].toa = d.gps.toa - 4096;
    in.tp[0].actual = 0;
    in.tp[0].leapSel = 20;
    in.tp[1].actual = 210;  // not valid
    in.tp[1].leapSel = 20;
    in.sats.numGlo = static_cast<std::uint8_t>(d.gloSats.size());
    in.sats.numGps = static_cast<std::uint8_t>(d.gpsSats.size());
    for (std::size_t i = 0; i < d.gloSats.size(); ++i) {
        in.sats.glo[i].tables = static_cast<std::uint8_t>(i % 3 == 2 ? 1 : 0);  // some with the older almanac
        in.sats.glo[i].num = d.gloSats[i].first;
        in.sats.glo[i].dop = dopOf(d.gloSats[i].second);
    }
    for (std::size_t i = 0; i < d.gpsSats.size(); ++i) {
        in.sats.gps[i].tables = static_cast<std::uint8_t>(i % 3 == 2 ? 1 : 0);
        in.sats.gps[i].num = d.gpsSats[i].first;
        in.sats.gps[i].dop = dopOf(d.gpsSats[i].second);
    }
    const Round rounds[] = {
        round(kSet, 0),
        round(kGet2, kFirst),
        round(kGet0, kFirst),
        round(kGet0, kSecond),
        round(kGet1),
        round(kAlmanGlo),
        round(kAlmanGps),
        round(kHeld, 0, 0, 360),  // six hours on
        round(kSet, 1),
        round(kGet2, kFirst, 128, 30 * 86400),  // a month on
        round(kGet2, kFirst, 0, static_cast<std::uint32_t>(-720)),  // half a day before
        round(kSet, 2),
        round(kGet1, 0, 0, 60),
        round(kAlmanGps0),
        round(kClear),
        round(kHeld),
    };
    in.rounds = static_cast<std::uint8_t>(sizeof rounds / sizeof rounds[0] - 1);
    for (std::size_t i = 0; i < sizeof rounds / sizeof rounds[0]; ++i) in.round[i] = rounds[i];
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    return seedMain(argc, argv, "fuzz_prgns_seeds", [](const std::filesystem::path& dir) {
        const Decoded d = qeltest::scenarioAlmanacs();
        if (!d.complete) {
            std::fprintf(stderr, "fuzz_prgns_seeds: the scenario gave no GLONASS and GPS almanacs\n");
            return 1;
        }
        writeInput(dir, "scenario", inputOf(d));
        {
            // The GPS week given beyond ten bits and modulo 1024 on either side of a rollover.
            Input in = inputOf(d);
            in.gps[0].wna = d.gps.wna % 1024u + 3 * 1024u;
            in.gps[1].wna = d.gps.wna % 1024u;
            in.round[3] = round(kGet2, 1 | 4 * 1 | 16 * 0);
            writeInput(dir, "week_blocks", in);
        }
        {
            // Nominal orbits made from bytes at the decoded almanacs' ages.
            Input in = inputOf(d);
            for (int a = 0; a < kTables; ++a) {
                for (int k = 0; k < kGloRecords; ++k) {
                    GloRec& g = in.glo[a].rec[k];
                    g.mode = 0;
                    g.ecc = static_cast<std::uint8_t>(17 * k);
                    g.perigee = static_cast<std::uint8_t>(41 * k);
                    g.period = static_cast<std::uint8_t>(128 + k);
                    g.num = static_cast<std::uint8_t>(k + 1);
                    g.lit = static_cast<std::uint8_t>(k % 14);
                    g.onSystem = 1;
                }
                for (int k = 0; k < kGpsRecords; ++k) {
                    GpsRec& g = in.gps[a].rec[k];
                    g.mode = 0;
                    g.place = static_cast<std::uint8_t>(37 * k);
                    g.ecc = static_cast<std::uint8_t>(3 * k);
                    g.node = static_cast<std::uint8_t>(43 * (k % 6));
                    g.num = static_cast<std::uint8_t>(k + 1);
                }
            }
            writeInput(dir, "nominal", in);
        }
        {
            // Records that make no orbit: e near and beyond 1, a zero or
            // negative semi-major axis, zero periods, values that are not
            // numbers or overflow, spread over the records.
            Input in = inputOf(d);
            const double gloE[] = {0.999999, 1.0, 1.5, -0.5};
            for (int k = 0; k < kGloRecords; ++k) {
                GloRec& g = in.glo[0].rec[k];
                const int f = k % kGloFields;
                g.mask = static_cast<std::uint8_t>(1u << f | 1u << 5);
                g.field[f].sel = static_cast<std::uint8_t>(k % 16);  // a special value
                g.field[5] = exact(gloE[k % 4]);
            }
            const double gpsSqrtA[] = {0.0, -5153.6, 1e-3, 1e154};
            for (int k = 0; k < kGpsRecords; ++k) {
                GpsRec& g = in.gps[0].rec[k];
                const int f = k % kGpsFields;
                g.mask = static_cast<std::uint16_t>(1u << f | 1u << 5 | 1u << 8);
                g.field[f].sel = static_cast<std::uint8_t>(k % 16);
                g.field[5] = exact(gpsSqrtA[k % 4]);
                g.field[8] = exact(k % 2 == 0 ? 1.0 : 0.9999999);
            }
            writeInput(dir, "no_orbit", in);
        }
        {
            // An observer at the Earth's centre (mask 0), a setting of an
            // unknown frame that changes nothing, then one a metre north of
            // the centre (PZ-90, mask 0), whose horizon is the equator's plane:
            // about half of both constellations stand above it.
            Input in = inputOf(d);
            in.obs[0].kind = 0;
            in.obs[0].crd[0] = exact(0.0);
            in.obs[0].crd[1] = exact(0.0);
            in.obs[0].crd[2] = exact(0.0);
            in.obs[0].mask = 0;
            in.obs[1].frame = 240;
            in.obs[2].kind = 0;
            in.obs[2].crd[0] = exact(0.0);
            in.obs[2].crd[1] = exact(0.0);
            in.obs[2].crd[2] = exact(1.0);
            in.obs[2].mask = 0;
            writeInput(dir, "observers", in);
        }
        return 0;
    });
}
