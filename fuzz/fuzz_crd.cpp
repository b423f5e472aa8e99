// The entry points that take host tables: crdsat_get, crdsat_getGlo and
// crdsat_getGps on satellite lists built field by field from the input
// (tables present or null, counts up to 25 and beyond, any double, any
// time), then crdpnt_get, crdpnt_getTau and crdpnt_getSpd on the coordinate
// list the service returned, edited as a host might.  One pair of handles
// per input; the arrays of the lists sit on the heap at exactly their
// capacity, so that a read past them is reported.
//
// Besides the sanitizers' faults, the target traps on
//   - a call that takes longer than kCallBound (the service integrates at
//     most 2 hours of GLONASS orbit; the calls take microseconds),
//   - a coordinate list with more than 24 entries, or an entry within its
//     count not marked excluded whose position, velocity or corrected
//     pseudorange is not finite,
//   - an entry from an ephemeris older than qel.h allows (GLONASS |t - tb|
//     within the day above 2 hours, GPS |t - toe| within the week above 4
//     hours), a GPS entry whose radius lies outside 1e7 .. 3e7 m, a GLONASS
//     entry not marked excluded outside 1.5e7 .. 3e7 m,
//   - a solution table marked actual with a non-finite position or clock
//     offset (or GPS offset in the combined setting), or more than 24
//     satellites listed; a velocity table marked actual with a non-finite
//     velocity, drift or mean drift,
//   - a coordinate list the solver changed, and a solution that differs
//     from the one with the list's non-finite entries marked excluded (such
//     an entry takes no part, and must not sink the others' fix).
// The input format is in crd_input.hpp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "crd_input.hpp"
#include "fuzz_support.hpp"
#include "qel.h"

namespace {

using namespace crdfuzz;
using namespace fuzzsupport;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kGpsToTagOrigin = 630709200;  // GPS time of the tag origin, s

unsigned char flagOf(std::uint8_t b) { return b < 192 ? 1 : (b == 192 ? 0 : b); }

// Realistic times: a GLONASS tb and a GPS toe some quarter hours before the
// epoch (up to 3.75 h: some within the ephemeris age limits, some beyond).
unsigned gloTime(const Time& t, std::uint32_t tag) {
    if (t.sel >= kRawTime) return t.raw;
    const unsigned day = tag % 86400u;
    return (day + 86400u - 900u * (t.sel % 16u)) % 86400u;
}

unsigned gpsTime(const Time& t, std::uint32_t tag, int leap) {
    if (t.sel >= kRawTime) return t.raw;
    const std::uint32_t tow = (tag + static_cast<std::uint32_t>(leap) + kGpsToTagOrigin) % 604800u;
    return (tow + 604800u - 900u * (t.sel % 16u)) % 604800u;
}

void buildObs(const Obs& in, unsigned sys, int i, tblHdr_t& h, tblObs_t& o) {
    h = tblHdr_t{};
    o = tblObs_t{};
    h.length = sizeof h;
    h.num = in.num;
    h.lit = in.lit;
    h.sys = static_cast<unsigned char>(sys);
    h.badNavInfCt = in.badNav < 200 ? 0 : in.badNav;
    o.length = sizeof o;
    for (int k = 0; k < kSignals; ++k) {
        o.actual[k] = static_cast<unsigned char>((in.actual >> k) & 1);
        o.psvd[k] = valueOf(in.psvd[k], 2.0e7 + 1.0e5 * i + 1.5 * k);
        o.dop[k] = valueOf(in.dop[k], -1000.0 + 100.0 * i);
    }
}

// The satellite list and its tables, each array on the heap at its capacity.
struct Sats {
    std::unique_ptr<tblSatGlo_t[]> glo{new tblSatGlo_t[kSlots]};
    std::unique_ptr<tblSatGps_t[]> gps{new tblSatGps_t[kSlots]};
    std::unique_ptr<tblHdr_t[]> hdr{new tblHdr_t[2 * kSlots]};
    std::unique_ptr<tblObs_t[]> obs{new tblObs_t[2 * kSlots]};
    std::unique_ptr<tblOprGlo_t[]> oprGlo{new tblOprGlo_t[kSlots]};
    std::unique_ptr<tblOprGps_t[]> oprGps{new tblOprGps_t[kSlots]};
    std::unique_ptr<tblIonGps_t[]> ion{new tblIonGps_t[kSlots]};
    std::unique_ptr<tblMeteo_t> meteo{new tblMeteo_t};
    lsttblSat_t lst{};
};

void buildGlo(const GloSat& in, std::uint32_t tag, int i, Sats& s) {
    tblSatGlo_t& e = s.glo[i];
    e = tblSatGlo_t{};
    buildObs(in.obs, 0, i, s.hdr[i], s.obs[i]);
    if ((in.tables & kHasHdr) != 0) e.hdr = &s.hdr[i];
    if ((in.tables & kHasObs) != 0) e.obs = &s.obs[i];
    if ((in.tables & kHasOpr) == 0) return;
    tblOprGlo_t& o = s.oprGlo[i];
    o = tblOprGlo_t{};
    o.length = sizeof o;
    o.actual = flagOf(in.oprActual);
    o.tb = gloTime(in.tb, tag);
    // A circular orbit of radius 2.55e7 m, inclined 64.8 degrees, the
    // satellites 15 degrees apart.
    const double a = 15.0 * i * kPi / 180.0, inc = 64.8 * kPi / 180.0, r = 2.55e7, v = 3950.0;
    const double real[kGloFields] = {r * std::cos(a),
                                     r * std::sin(a) * std::cos(inc),
                                     r * std::sin(a) * std::sin(inc),
                                     -v * std::sin(a),
                                     v * std::cos(a) * std::cos(inc),
                                     v * std::cos(a) * std::sin(inc),
                                     1e-6,
                                     -2e-6,
                                     3e-6,
                                     1e-5,
                                     1e-12,
                                     2e-9};
    for (int f = 0; f < kGloFields; ++f) *gloField(o, f) = valueOf(in.f[f], real[f]);
    e.oprGlo[0] = &o;
    if ((in.tables & 16) != 0) e.oprGlo[1] = &o;
}

void buildGps(const GpsSat& in, std::uint32_t tag, int leap, int i, Sats& s) {
    tblSatGps_t& e = s.gps[i];
    e = tblSatGps_t{};
    buildObs(in.obs, 1, i, s.hdr[kSlots + i], s.obs[kSlots + i]);
    if ((in.tables & kHasHdr) != 0) e.hdr = &s.hdr[kSlots + i];
    if ((in.tables & kHasObs) != 0) e.obs = &s.obs[kSlots + i];
    if ((in.tables & kHasOpr) != 0) {
        tblOprGps_t& o = s.oprGps[i];
        o = tblOprGps_t{};
        o.length = sizeof o;
        o.actual = flagOf(in.oprActual);
        o.toe = gpsTime(in.toe, tag, leap);
        o.toc = gpsTime(in.toc, tag, leap);
        const double real[kGpsFields] = {1e-4, 1e-11, 0.0,   -1.1e-8, 5153.6, 0.01, 0.26 * i, 4.5e-9, 0.5, 1.0 + 1.047 * (i % 6),
                                         -8e-9, 0.96, 1e-10, 5e-6,    1e-6,   20.0, 200.0,   -5e-8,  1e-7};
        for (int f = 0; f < kGpsFields; ++f) *gpsField(o, f) = valueOf(in.f[f], real[f]);
        e.oprGps = &o;
    }
    if ((in.tables & kHasIon) != 0) {
        tblIonGps_t& n = s.ion[i];
        n = tblIonGps_t{};
        n.length = sizeof n;
        n.actual = flagOf(in.ionActual);
        const double alpha[4] = {1.1e-8, 1.5e-8, -6.0e-8, -1.2e-7};
        const double beta[4] = {9.0e4, 1.0e5, -6.5e4, -5.2e5};
        for (int k = 0; k < 4; ++k) {
            n.alpha[k] = valueOf(in.alpha[k], alpha[k]);
            n.beta[k] = valueOf(in.beta[k], beta[k]);
        }
        e.ionGps = &n;
    }
}

void buildSats(const Input& in, Sats& s) {
    const int leap = static_cast<std::int8_t>(in.leap);
    for (int i = 0; i < described(in.numGlo); ++i) buildGlo(in.glo[i], in.tag, i, s);
    for (int i = 0; i < described(in.numGps); ++i) buildGps(in.gps[i], in.tag, leap, i, s);
    tblMeteo_t& m = *s.meteo;
    m = tblMeteo_t{};
    m.actual = flagOf(in.meteoActual);
    m.temp = valueOf(in.temp, 15.0);
    m.press = valueOf(in.press, 1013.25);
    m.humid = valueOf(in.humid, 50.0);
    s.lst.glo = (in.flags & kNullGlo) != 0 ? nullptr : s.glo.get();
    s.lst.gps = (in.flags & kNullGps) != 0 ? nullptr : s.gps.get();
    s.lst.numGlo = countOf(in.numGlo);
    s.lst.numGps = countOf(in.numGps);
    s.lst.meteo = (in.flags & kNoMeteo) != 0 ? nullptr : s.meteo.get();
}

void setPoint(const Input& in, int* service) {
    double p[3];
    unsigned kind = 0;
    unsigned frame = in.pointFrame % 2u;
    switch (in.pointKind % 4) {
        case 0: return;
        case 1: receiverPosition(in.lat, in.lon, in.height, p); break;
        case 2:
            p[0] = -80.0 + 160.0 * in.lat / 255.0;
            p[1] = 360.0 * in.lon / 256.0;
            p[2] = 10.0 * in.height;
            kind = 1;
            break;
        default:
            receiverPosition(in.lat, in.lon, in.height, p);
            kind = in.pointFrame >> 4;
            frame = in.pointFrame & 15u;
            break;
    }
    for (int k = 0; k < 3; ++k) p[k] = valueOf(in.point[k], p[k]);
    crdsat_setPnt(service, p, kind, frame);
}

bool finite3v(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

double norm3v(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The ephemeris ages qel.h states at crdsat_get, s.
constexpr double kGloMaxAge = 7200.0, kGpsMaxAge = 14400.0;

double wrapped(double dt, double period) {
    if (dt >= period / 2) return dt - period;
    if (dt <= -period / 2) return dt + period;
    return dt;
}

// Whether some satellite of the list with the entry's system, number and
// channel has an ephemeris young enough at tag (the ephemeris slots a
// call may use all hold the same table here).
bool youngEnough(const lsttblSat_t& l, const tblCrdSat_t& e, std::uint32_t tag, int leap) {
    if (e.sys == 0 && l.glo != nullptr) {
        const unsigned n = l.numGlo < static_cast<unsigned>(kSlots) ? l.numGlo : kSlots;
        for (unsigned i = 0; i < n; ++i) {
            const tblSatGlo_t& s = l.glo[i];
            if (s.hdr == nullptr || s.hdr->num != e.num || s.hdr->lit != e.lit || s.oprGlo[0] == nullptr) continue;
            const double dt = wrapped(static_cast<double>(tag % 86400u) - static_cast<double>(s.oprGlo[0]->tb), 86400.0);
            if (std::fabs(dt) <= kGloMaxAge) return true;
        }
    }
    if (e.sys == 1 && l.gps != nullptr) {
        const std::uint32_t tow = (tag + static_cast<std::uint32_t>(leap) + kGpsToTagOrigin) % 604800u;
        const unsigned n = l.numGps < static_cast<unsigned>(kSlots) ? l.numGps : kSlots;
        for (unsigned i = 0; i < n; ++i) {
            const tblSatGps_t& s = l.gps[i];
            if (s.hdr == nullptr || s.hdr->num != e.num || s.hdr->lit != e.lit || s.oprGps == nullptr) continue;
            const double dt = wrapped(static_cast<double>(tow) - static_cast<double>(s.oprGps->toe), 604800.0);
            if (std::fabs(dt) <= kGpsMaxAge) return true;
        }
    }
    return false;
}

// A coordinate list the service returned for the satellite list lst.
void checkCoordinates(const lsttblCrdSat_t* l, const lsttblSat_t* lst, std::uint32_t tag, int leap) {
    if (l == nullptr || l->tbl == nullptr || l->num > static_cast<unsigned>(kEntries)) __builtin_trap();
    if (l->num > 0 && lst == nullptr) __builtin_trap();
    for (unsigned i = 0; i < l->num; ++i) {
        const tblCrdSat_t& e = l->tbl[i];
        if (!youngEnough(*lst, e, tag, leap)) __builtin_trap();
        const double r = norm3v(e.crd);
        if (e.sys == 1 && !(r >= 1e7 && r <= 3e7)) __builtin_trap();
        if (e.onExcl != 0) continue;
        if (!finite3v(e.crd) || !finite3v(e.spd) || !std::isfinite(e.psvd)) __builtin_trap();
        if (e.sys == 0 && !(r >= 1.5e7 && r <= 3e7)) __builtin_trap();
    }
}

bool sameSpd(const tblSpdPnt_t& a, const tblSpdPnt_t& b) {
    bool same = a.actual == b.actual && a.sys == b.sys && sameBits(a.drift, b.drift) &&
                sameBits(a.driftMean, b.driftMean);
    for (int k = 0; k < 3; ++k) same = same && sameBits(a.spd[k], b.spd[k]);
    return same;
}

void checkSolution(const tblCrdPnt_t* p, bool tau) {
    if (p == nullptr || p->actual != 1) return;
    if (!finite3v(p->crd)) __builtin_trap();
    if (!tau && !std::isfinite(p->dt)) __builtin_trap();
    if (!tau && p->sys == 10 && !std::isfinite(p->dtGps)) __builtin_trap();
    if (p->numGlo + p->numGps > kEntries) __builtin_trap();
}

void checkVelocity(const tblSpdPnt_t* s) {
    if (s == nullptr || s->actual != 1) return;
    if (!finite3v(s->spd) || !std::isfinite(s->drift) || !std::isfinite(s->driftMean)) __builtin_trap();
}

void setField(tblCrdSat_t& e, int field, const Value& v) {
    if (field < 3)
        e.crd[field] = valueOf(v, e.crd[field]);
    else if (field < 6)
        e.spd[field - 3] = valueOf(v, e.spd[field - 3]);
    else if (field == 6)
        e.psvd = valueOf(v, e.psvd);
    else if (field == 7)
        e.dop = valueOf(v, e.dop);
    else
        e.onExcl = static_cast<unsigned char>(v.sel & 1);
}

int settingOf(std::uint8_t b) {
    constexpr int s[3] = {0, 1, 10};
    return b % 4 < 3 ? s[b % 4] : b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Input in;
    in = Input{};
    Reader reader(data, size);
    transfer(reader, in);

    static Sats sats;
    buildSats(in, sats);
    const lsttblSat_t* lst = (in.flags & kNullList) != 0 ? nullptr : &sats.lst;
    const int leap = static_cast<std::int8_t>(in.leap);

    int* const service = crdsat_init();
    int* const solver = crdpnt_init();
    if (service == nullptr || solver == nullptr) {
        if (service != nullptr) crdsat_finit(service);
        if (solver != nullptr) crdpnt_finit(solver);
        return 0;
    }
    setPoint(in, service);
    void* const arg = const_cast<lsttblSat_t*>(lst);

    const lsttblCrdSat_t* last = nullptr;
    if ((in.calls & kCallGet) != 0 || (in.calls & (kCallGetGlo | kCallGetGps)) == 0) {
        last = timed([&] { return static_cast<const lsttblCrdSat_t*>(crdsat_get(service, arg, in.tag, leap)); });
        checkCoordinates(last, lst, in.tag, leap);
    }
    if ((in.calls & kCallGetGlo) != 0) {
        const int k = static_cast<std::int8_t>(in.k) % 8;
        const int s2 = static_cast<std::int8_t>(in.s2) % 8;
        last = timed([&] { return static_cast<const lsttblCrdSat_t*>(crdsat_getGlo(service, arg, in.tag, k, s2)); });
        checkCoordinates(last, lst, in.tag, leap);
    }
    if ((in.calls & kCallGetGps) != 0) {
        last = timed([&] { return static_cast<const lsttblCrdSat_t*>(crdsat_getGps(service, arg, in.tag, leap)); });
        checkCoordinates(last, lst, in.tag, leap);
    }

    // The solver's list: the service's entries in a 24-entry heap array,
    // edited, its count the service's or any up to 55.
    static const std::unique_ptr<tblCrdSat_t[]> tbl{new tblCrdSat_t[kEntries]};
    for (int i = 0; i < kEntries; ++i) tbl[i] = static_cast<unsigned>(i) < last->num ? last->tbl[i] : tblCrdSat_t{};
    for (int i = 0; i < editsOf(in.edits); ++i)
        setField(tbl[in.edit[i].entry % kEntries], in.edit[i].field % 9, in.edit[i].v);
    lsttblCrdSat_t crd{sizeof(lsttblCrdSat_t), (in.calls & kNullCrdTable) != 0 ? nullptr : tbl.get(),
                       in.numCrd < 200 ? last->num : in.numCrd - 200u, last->tmQel};
    lsttblCrdSat_t* const crdArg = (in.calls & kNullCrdList) != 0 ? nullptr : &crd;
    static tblCrdSat_t before[kEntries];
    std::memcpy(before, tbl.get(), sizeof before);

    if ((in.calls & kCallSolve) != 0 || (in.calls & kCallTau) == 0) {
        crdpnt_set(solver, settingOf(in.setting));
        const auto* p = timed([&] { return static_cast<const tblCrdPnt_t*>(crdpnt_get(solver, crdArg)); });
        checkSolution(p, false);
        const auto* v = static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solver));
        checkVelocity(v);
        // The same list with its non-finite entries marked excluded, on a
        // solver of the same history (a fresh one), gives the same tables.
        static const std::unique_ptr<tblCrdSat_t[]> alt{new tblCrdSat_t[kEntries]};
        bool marked = false;
        for (int i = 0; i < kEntries; ++i) {
            alt[i] = tbl[i];
            if (alt[i].onExcl == 0 && (!finite3v(alt[i].crd) || !std::isfinite(alt[i].psvd))) {
                alt[i].onExcl = 1;
                marked = true;
            }
        }
        if (marked && crdArg != nullptr && crd.tbl != nullptr) {
            int* const other = crdpnt_init();
            if (other != nullptr) {
                lsttblCrdSat_t altList = crd;
                altList.tbl = alt.get();
                crdpnt_set(other, settingOf(in.setting));
                const tblCrdPnt_t q = *static_cast<const tblCrdPnt_t*>(crdpnt_get(other, &altList));
                const tblSpdPnt_t w = *static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(other));
                crdpnt_finit(other);
                if (!samePnt(*p, q) || !sameSpd(*v, w)) __builtin_trap();
            }
        }
    }
    if ((in.calls & kCallTau) != 0) {
        crdpnt_set(solver, settingOf(in.setting));
        const double tau = valueOf(in.tau, 1e-4);
        const auto* p = timed([&] { return static_cast<const tblCrdPnt_t*>(crdpnt_getTau(solver, crdArg, tau)); });
        checkSolution(p, true);
        checkVelocity(static_cast<const tblSpdPnt_t*>(crdpnt_getSpd(solver)));
    }
    if (std::memcmp(before, tbl.get(), sizeof before) != 0) __builtin_trap();

    crdpnt_finit(solver);
    crdsat_finit(service);
    return 0;
}
