// Writes the seed corpus of the host-table fuzzer (fuzz_crd): the satellite
// list of the last frame of a minute of the synthetic scenario, in the
// target's input format (crd_input.hpp) with every value as its bit
// pattern, through each of the service's calls and solver settings; and the
// faults the hardening of these entry points mended, each as an input of
// its own: GLONASS tb far outside the day, ephemerides 12 hours stale, NaN
// and huge Dopplers and velocities, a NaN range, the Earth's centre or NaN
// as the reference point, a record at 0 K, absurd ionosphere coefficients,
// a null list, a count of 25 and a GPS orbit radius far below 1e7 m.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "crd_input.hpp"
#include "qel.h"
#include "seed_scenario.hpp"

namespace {

using namespace crdfuzz;
using namespace fuzzseed;

constexpr int kLeap = 18;
constexpr int kFrames = 60;  // ephemerides of every satellite complete by then

Value bits(double d) { return Value{255, bitsOf(d)}; }
Time rawTime(unsigned t) { return Time{255, t}; }

Obs obsOf(const tblHdr_t& h, const tblObs_t& o) {
    Obs out;
    out.num = h.num;
    out.lit = h.lit;
    out.badNav = h.badNavInfCt == 0 ? 0 : 255;
    for (int k = 0; k < kSignals; ++k) {
        if (o.actual[k] != 1) continue;
        out.actual = static_cast<std::uint8_t>(out.actual | (1u << k));
        out.psvd[k] = bits(o.psvd[k]);
        out.dop[k] = bits(o.dop[k]);
    }
    return out;
}

std::uint8_t actualOf(unsigned char a) { return a == 1 ? 0 : 192; }

GloSat gloOf(const tblSatGlo_t& s) {
    GloSat g;
    g.tables = kHasHdr | kHasObs;
    g.obs = obsOf(*s.hdr, *s.obs);
    const tblOprGlo_t* o = s.oprGlo[0];
    if (o == nullptr) return g;
    g.tables |= kHasOpr;
    g.oprActual = actualOf(o->actual);
    g.tb = rawTime(o->tb);
    for (int i = 0; i < kGloFields; ++i) g.f[i] = bits(*gloField(*o, i));
    return g;
}

GpsSat gpsOf(const tblSatGps_t& s) {
    GpsSat g;
    g.tables = kHasHdr | kHasObs;
    g.obs = obsOf(*s.hdr, *s.obs);
    if (const tblOprGps_t* o = s.oprGps; o != nullptr) {
        g.tables |= kHasOpr;
        g.oprActual = actualOf(o->actual);
        g.toe = rawTime(o->toe);
        g.toc = rawTime(o->toc);
        for (int i = 0; i < kGpsFields; ++i) g.f[i] = bits(*gpsField(*o, i));
    }
    if (const tblIonGps_t* n = s.ionGps; n != nullptr) {
        g.tables |= kHasIon;
        g.ionActual = actualOf(n->actual);
        for (int k = 0; k < 4; ++k) {
            g.alpha[k] = bits(n->alpha[k]);
            g.beta[k] = bits(n->beta[k]);
        }
    }
    return g;
}

Input scenarioInput() {
    Input in;
    runScenario(kFrames, kLeap, [&](int k, const lsttblSat_t* sats, unsigned tag, const lsttblCrdSat_t*) {
        if (k + 1 < kFrames) return;
        in.tag = tag;
        in.leap = kLeap;
        in.numGlo = static_cast<std::uint8_t>(std::min<unsigned>(sats->numGlo, kSlots));
        in.numGps = static_cast<std::uint8_t>(std::min<unsigned>(sats->numGps, kSlots));
        for (int i = 0; i < in.numGlo; ++i) in.glo[i] = gloOf(sats->glo[i]);
        for (int i = 0; i < in.numGps; ++i) in.gps[i] = gpsOf(sats->gps[i]);
        in.meteoActual = actualOf(sats->meteo->actual);
        in.temp = bits(sats->meteo->temp);
        in.press = bits(sats->meteo->press);
        in.humid = bits(sats->meteo->humid);
    });
    // The scenario's receiver, geodetic WGS-84, as the reference point.
    qelsim::ScenarioConfig cfg;
    in.pointKind = 2;
    in.pointFrame = 0;
    in.point[0] = bits(cfg.receiver.latitude);
    in.point[1] = bits(cfg.receiver.longitude);
    in.point[2] = bits(cfg.receiver.height);
    in.calls = kCallGet | kCallSolve;
    in.setting = 2;  // both systems
    in.tau = Value{20, 0};  // realistic
    return in;
}

// All 24 GLONASS slots filled with the scenario's GLONASS satellites.
Input allGlonass(const Input& base) {
    Input in = base;
    const int n = std::max<int>(base.numGlo, 1);
    for (int i = 0; i < kSlots; ++i) in.glo[i] = base.glo[i % n];
    in.numGlo = kSlots;
    in.numGps = 0;
    return in;
}

Edit edit(int entry, int field, Value v) {
    Edit e;
    e.entry = static_cast<std::uint8_t>(entry);
    e.field = static_cast<std::uint8_t>(field);
    e.v = v;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    return seedMain(argc, argv, "fuzz_crd_seeds", [](const std::filesystem::path& dir) {
        const Input base = scenarioInput();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The scenario through each call and setting.
        for (std::uint8_t setting = 0; setting < 3; ++setting) {
            Input in = base;
            in.setting = setting;
            writeInput(dir, "scenario_get_setting" + std::to_string(setting), in);
        }
        {
            Input in = base;
            in.calls = kCallGetGlo | kCallTau;
            in.k = 0;
            in.s2 = 1;
            in.setting = 0;
            writeInput(dir, "scenario_getglo_tau", in);
            in.calls = kCallGetGps | kCallSolve;
            in.setting = 1;
            writeInput(dir, "scenario_getgps", in);
        }
        // GLONASS tb far outside the day, 24 satellites: once minutes of integration per call.
        for (const unsigned tb : {0xFFFFFFFFu, 1000000u}) {
            Input in = allGlonass(base);
            for (GloSat& g : in.glo) g.tb = rawTime(tb);
            in.calls = kCallGetGlo | kCallSolve;
            in.setting = 0;
            writeInput(dir, tb == 0xFFFFFFFFu ? "glo_tb_ffffffff" : "glo_tb_1e6", in);
        }
        {
            // Ephemerides 12 hours stale: positions thousands of kilometres off.
            Input in = base;
            const unsigned day = base.tag % 86400u;
            for (GloSat& g : in.glo) g.tb = rawTime((day + 86400u - 43000u) % 86400u);
            in.setting = 0;
            writeInput(dir, "glo_stale_12h", in);
            in = base;
            for (GpsSat& g : in.gps) g.toe = g.toc = rawTime((g.toe.raw + 604800u - 43200u) % 604800u);
            in.setting = 1;
            writeInput(dir, "gps_stale_12h", in);
        }
        // Dopplers and velocities that are not finite or huge, and a NaN range.
        const struct {
            const char* name;
            int field;
            Value v;
        } edits[] = {
            {"doppler_nan", 7, bits(nan)},           {"doppler_1e300", 7, bits(1e300)},
            {"velocity_nan", 4, bits(nan)},          {"velocity_inf", 3, bits(HUGE_VAL)},
            {"psvd_nan", 6, bits(nan)},              {"position_inf", 1, bits(-HUGE_VAL)},
        };
        for (const auto& e : edits) {
            for (std::uint8_t setting = 0; setting < 3; ++setting) {
                Input in = base;
                in.setting = setting;
                in.edits = 1;
                in.edit[0] = edit(setting == 1 ? base.numGlo : 0, e.field, e.v);
                writeInput(dir, std::string(e.name) + "_setting" + std::to_string(setting), in);
            }
        }
        {
            // The reference point at the Earth's centre and not a number.
            Input in = base;
            in.pointKind = 1;
            for (Value& v : in.point) v = bits(0.0);
            in.setting = 1;
            writeInput(dir, "point_origin", in);
            in.point[1] = bits(nan);
            writeInput(dir, "point_nan", in);
        }
        {
            // A meteorological record at 0 K; ionosphere coefficients no satellite sends.
            Input in = base;
            in.meteoActual = 0;
            in.temp = bits(-273.0);
            writeInput(dir, "meteo_0K", in);
            in = base;
            for (GpsSat& g : in.gps) {
                g.tables |= kHasIon;
                g.ionActual = 0;  // actual
                g.alpha[0] = bits(1e300);
                g.beta[0] = bits(1e300);
            }
            in.setting = 1;
            writeInput(dir, "iono_1e300", in);
        }
        {
            // crdsat_get on a null list, and on counts of 25.
            Input in = base;
            in.flags = kNullList;
            writeInput(dir, "get_null_list", in);
            // The first satellites without an ephemeris are not counted, so
            // that the list does not fill before the walk reaches index 24.
            in = allGlonass(base);
            for (int i = 0; i < 4; ++i) in.glo[i].tables = kHasHdr | kHasObs;
            in.numGlo = kSlots + 1;
            in.calls = kCallGet | kCallSolve;
            writeInput(dir, "get_numglo_25", in);
            in.calls = kCallGetGlo | kCallSolve;
            writeInput(dir, "getglo_numglo_25", in);
        }
        {
            // A radius correction that brings the GPS orbits far below 1e7 m
            // (to 27 m where its cosine term is 1).
            Input in = base;
            for (GpsSat& g : in.gps) g.f[16] = bits(-26559700.0);  // crc
            in.setting = 1;
            writeInput(dir, "gps_radius_crc", in);
        }
        return 0;
    });
}
