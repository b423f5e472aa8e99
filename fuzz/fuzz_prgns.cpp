// The visibility prognosis on arbitrary observers, almanacs and satellite
// lists: one handle per input, and rounds of prgns_set, prgns_get2,
// prgns_get0, prgns_get1, the almanac collection, prgns_clear, and a
// prognosis from the almanacs the handle holds.
//
// Besides the sanitizers' faults, the target traps (after naming the check
// on stderr) on
//   - a call that takes longer than kCallBound,
//   - a prognosis list with num above 30, or an entry whose sys is neither
//     0 nor 1, whose crd, spd, delay, dop, az or um is not finite, whose az
//     lies outside [0, 360) or whose um is below the observer's mask,
//   - entries before any observer was set, GPS entries after GLONASS ones,
//     entries of a system the call was given no valid almanac of (for
//     prgns_get0 also no valid time parameters), a GPS entry whose num is
//     not a PRN 1-32, a list whose tmQel is not the call's instant or whose
//     header does not keep the observer as last set,
//   - a held almanac that moves (its address is fixed for the life of the
//     handle), a held GLONASS almanac still valid after a list without
//     GLONASS satellites, a held GPS almanac whose validity a list without
//     GPS satellites changed, a valid held almanac of an age no satellite of
//     the list carries, one valid after prgns_clear, and a source number
//     other than 255 with no valid almanac.
// The input format is in prgns_input.hpp; realistic observers are points
// near the Earth's surface, realistic records the seeds' decoded almanacs of
// the synthetic scenario or nominal orbits made from a few bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "prgns_input.hpp"
#include "qel.h"

namespace {

using namespace prgnsfuzz;
using namespace fuzzsupport;

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kMaxListed = 30;

const char* const kOpNames[kOps] = {"prgns_set",         "prgns_get2",         "prgns_get0",
                                    "prgns_get1",        "prgns_getAlmanGlo",  "prgns_getAlmanGps",
                                    "prgns_getAlmanGps0", "prgns_clear",        "prgns_get2 (held almanacs)"};

const char* g_call = "";

[[noreturn]] void fail(const char* what, unsigned entry = 0, unsigned num = 0) {
    std::fprintf(stderr, "fuzz_prgns: %s: %s (entry %u of %u)\n", g_call, what, entry, num);
    std::fflush(stderr);
    __builtin_trap();
}

double* gloField(tblAlmGloRec_t& r, int i) {
    double* const f[kGloFields] = {&r.lambda, &r.lambdaT, &r.dI, &r.dT, &r.dTdot, &r.e, &r.omega, &r.tau};
    return f[i];
}

double* gpsField(tblAlmGpsRec_t& r, int i) {
    double* const f[kGpsFields] = {&r.af0, &r.af1, &r.m0, &r.omega, &r.omega0, &r.sqrtA, &r.omegaDot, &r.dI, &r.e};
    return f[i];
}

// A nominal GLONASS record: three planes 120 degrees apart, eight places
// 45 degrees apart in each, the draconian period near 40544 s (25510 km).
void nominalGlo(const GloRec& in, tblAlmGloRec_t& r) {
    const int slot = in.num % 24;
    const int plane = slot / 8, place = slot % 8;
    r.lambda = 2.0 * plane / 3.0 - 1.0 + 0.01 * place;
    r.lambdaT = 5400.0 * place + 1800.0 * plane;
    r.dI = 0.01;  // 64.8 degrees
    r.dT = -2655.0 + 0.01 * (in.period - 128);
    r.dTdot = 1e-5 * (in.period % 16 - 8);
    r.e = 1e-5 * in.ecc;
    r.omega = in.perigee / 128.0 - 1.0;
    r.tau = 0.0;
}

// A nominal GPS record: 55 degrees, 26560 km, the node and mean anomaly from the bytes.
void nominalGps(const GpsRec& in, tblAlmGpsRec_t& r) {
    r.af0 = r.af1 = 0.0;
    r.sqrtA = 5153.6 + 0.05 * (in.place % 16 - 8);
    r.e = 7.8e-5 * in.ecc;
    r.dI = 0.01745;  // rad: 55 degrees less 0.3 semicircles
    r.omegaDot = -8.0e-9;
    r.omega0 = 2.0 * kPi * in.node / 256.0 - kPi;
    r.omega = 0.1 * in.place;
    r.m0 = 2.0 * kPi * in.place / 256.0 - kPi;
}

void buildGlo(const GloAlm& in, tblAlmGlo_t& a) {
    a = tblAlmGlo_t{};
    a.length = sizeof a;
    a.actual = actualOf(in.actual);
    a.na = in.na;
    a.n4 = in.n4;
    for (int k = 0; k < kGloRecords; ++k) {
        const GloRec& s = in.rec[k];
        tblAlmGloRec_t& r = a.alm[k];
        r.length = sizeof r;
        if (s.mode >= kExplicit)
            for (int i = 0; i < kGloFields; ++i) *gloField(r, i) = fromBits(s.raw[i]);
        else
            nominalGlo(s, r);
        for (int i = 0; i < kGloFields; ++i)
            if ((s.mask >> i) & 1) *gloField(r, i) = valueOf(s.field[i], *gloField(r, i));
        r.onErrData = s.onErrData < 230 ? 0 : (s.onErrData < 240 ? 1 : s.onErrData);
        r.onEmpty = s.onEmpty < 200 ? 0 : (s.onEmpty < 220 ? 1 : (s.onEmpty < 230 ? 2 : s.onEmpty));
        r.onSystem = s.onSystem;
        r.num = s.num;
        r.lit = s.lit;
    }
}

void buildGps(const GpsAlm& in, tblAlmGps_t& a) {
    a = tblAlmGps_t{};
    a.length = sizeof a;
    a.actual = actualOf(in.actual);
    a.toa = in.toa;
    a.wna = in.wna;
    for (int k = 0; k < kGpsRecords; ++k) {
        const GpsRec& s = in.rec[k];
        tblAlmGpsRec_t& r = a.alm[k];
        r.length = sizeof r;
        if (s.mode >= kExplicit)
            for (int i = 0; i < kGpsFields; ++i) *gpsField(r, i) = fromBits(s.raw[i]);
        else
            nominalGps(s, r);
        for (int i = 0; i < kGpsFields; ++i)
            if ((s.mask >> i) & 1) *gpsField(r, i) = valueOf(s.field[i], *gpsField(r, i));
        r.onEmpty = s.onEmpty < 200 ? 0 : (s.onEmpty < 220 ? 1 : s.onEmpty);
        r.healL = s.healL < 200 ? 0 : s.healL;
        r.num = s.num;
        r.toa = s.toa;
    }
}

void buildTp(const TimePrm& in, tblTimePrmGps_t& t) {
    t = tblTimePrmGps_t{};
    t.length = sizeof t;
    t.actual = actualOf(in.actual);
    t.dtLs = leapOf(in.leapSel, in.leapRaw);
    t.dtLsf = t.dtLs;
}

// The tables the calls see, on the heap so that a read past one is reported.
struct Tables {
    std::unique_ptr<tblAlmGlo_t[]> glo{new tblAlmGlo_t[kTables]};
    std::unique_ptr<tblAlmGps_t[]> gps{new tblAlmGps_t[kTables]};
    std::unique_ptr<tblTimePrmGps_t[]> tp{new tblTimePrmGps_t[kTables]};
};

struct Sats {
    std::unique_ptr<tblHdr_t[]> hdr{new tblHdr_t[2 * kSlots]};
    std::unique_ptr<tblObs_t[]> obs{new tblObs_t[2 * kSlots]};
    std::unique_ptr<tblSatGlo_t[]> glo{new tblSatGlo_t[kSlots]};
    std::unique_ptr<tblSatGps_t[]> gps{new tblSatGps_t[kSlots]};
    lsttblSat_t lst{};
};

void buildSlot(const Slot& s, unsigned sys, tblHdr_t& h, tblObs_t& o) {
    h = tblHdr_t{};
    o = tblObs_t{};
    h.length = sizeof h;
    h.num = s.num;
    h.sys = static_cast<unsigned char>(sys);
    o.length = sizeof o;
    const double d = 0.5 * static_cast<std::int16_t>(s.dop);
    o.dop[0] = (s.tables >> 6) & 1 ? valueOf(s.dopV, d) : d;
    o.actual[0] = 1;
}

void buildSats(const SatList& in, Tables& t, Sats& s) {
    for (int i = 0; i < kSlots; ++i) {
        s.glo[i] = tblSatGlo_t{};
        s.gps[i] = tblSatGps_t{};
        for (unsigned sys = 0; sys < 2; ++sys) {
            const int at = static_cast<int>(sys) * kSlots + i;
            const bool read = i < slotsRead(sys == 0 ? in.numGlo : in.numGps);
            const Slot slot = read ? (sys == 0 ? in.glo[i] : in.gps[i]) : Slot{};
            buildSlot(slot, sys, s.hdr[at], s.obs[at]);
            if (read && slot.tables >= kAbsent) continue;
            tblHdr_t* h = (slot.tables >> 4) & 1 ? nullptr : &s.hdr[at];
            tblObs_t* o = (slot.tables >> 5) & 1 ? nullptr : &s.obs[at];
            const int alm = tableOf(slot.tables);
            const int tp = tableOf(slot.tables >> 2);
            if (sys == 0) {
                s.glo[i].hdr = h;
                s.glo[i].obs = o;
                s.glo[i].almGlo[0] = alm < kTables ? &t.glo[alm] : nullptr;
            } else {
                s.gps[i].hdr = h;
                s.gps[i].obs = o;
                s.gps[i].almGps = alm < kTables ? &t.gps[alm] : nullptr;
                s.gps[i].tmPrmGps = tp < kTables ? &t.tp[tp] : nullptr;
            }
        }
    }
    s.lst.glo = (in.flags & 1) != 0 ? nullptr : s.glo.get();
    s.lst.gps = (in.flags & 2) != 0 ? nullptr : s.gps.get();
    s.lst.numGlo = listNumOf(in.numGlo);
    s.lst.numGps = listNumOf(in.numGps);
    s.lst.meteo = nullptr;
}

void tagSats(Sats& s, std::uint32_t tag) {
    for (int at = 0; at < 2 * kSlots; ++at) s.obs[at].tmQel = tag;
}

// The observer as the input gives it.
struct Point {
    double crd[3];
    unsigned kind, frame, mask;
    bool null;
};

Point pointOf(const Observer& o) {
    Point p{};
    p.kind = o.kind < 128 ? (o.kind & 1u) : o.kind;
    p.frame = o.frame < 200 ? (o.frame & 1u) : (o.frame < 230 ? 2u : o.frame);
    p.mask = o.mask;
    p.null = (o.crdMask & 8) != 0;
    if (p.kind == 1) {
        p.crd[0] = -90.0 + 180.0 * o.lat / 255.0;
        p.crd[1] = -180.0 + 360.0 * o.lon / 256.0;
        p.crd[2] = 10.0 * o.height;
    } else {
        receiverPosition(o.lat, o.lon, o.height, p.crd);
    }
    for (int k = 0; k < 3; ++k)
        if ((o.crdMask >> k) & 1) p.crd[k] = valueOf(o.crd[k], p.crd[k]);
    return p;
}

// What the handle should hold, from the calls made so far.
struct Model {
    bool observer = false;
    Point last{};  // the last setting that took
};

// What a prognosis call may list.
struct Expect {
    std::uint32_t tm;
    bool glonass, gps;
};

void checkList(const void* ret, const Model& m, const Expect& e) {
    if (ret == nullptr) fail("null list");
    const auto* l = static_cast<const lsttblPrgSat_t*>(ret);
    const unsigned n = l->num;
    if (n > kMaxListed) fail("num above 30", 0, n);
    if (n > 0 && l->tbl == nullptr) fail("entries without a table", 0, n);
    if (l->tmQel != e.tm) fail("tmQel is not the instant", 0, n);
    if (!m.observer && n != 0) fail("entries before any observer was set", 0, n);
    if (m.observer) {
        for (int k = 0; k < 3; ++k)
            if (!sameBits(l->crd[k], m.last.crd[k])) fail("header crd is not the observer as set", 0, n);
        if (l->kind != static_cast<unsigned char>(m.last.kind) || l->frame != static_cast<unsigned char>(m.last.frame) ||
            l->mask != static_cast<unsigned char>(m.last.mask))
            fail("header kind, frame or mask is not the observer's as set", 0, n);
    }
    bool seenGps = false;
    for (unsigned i = 0; i < n; ++i) {
        const tblPrgSat_t& t = l->tbl[i];
        if (t.sys != 0 && t.sys != 1) fail("sys neither 0 nor 1", i, n);
        if (!finite3(t.crd)) fail("crd not finite", i, n);
        if (!finite3(t.spd)) fail("spd not finite", i, n);
        if (!std::isfinite(t.delay)) fail("delay not finite", i, n);
        if (!std::isfinite(t.dop)) fail("dop not finite", i, n);
        if (!std::isfinite(t.az)) fail("az not finite", i, n);
        if (!std::isfinite(t.um)) fail("um not finite", i, n);
        if (!(t.az >= 0.0 && t.az < 360.0)) fail("az outside [0, 360)", i, n);
        if (t.um < static_cast<double>(m.last.mask)) fail("um below the mask", i, n);
        if (t.sys == 1) {
            seenGps = true;
            if (!e.gps) fail("GPS entry without a valid GPS almanac", i, n);
            if (t.num < 1 || t.num > 32 || t.lit != t.num || t.onSystem != 1)
                fail("GPS entry's num, lit or onSystem is not its PRN's", i, n);
        } else {
            if (seenGps) fail("GLONASS entry after a GPS entry", i, n);
            if (!e.glonass) fail("GLONASS entry without a valid GLONASS almanac", i, n);
        }
    }
}

bool valid(const tblAlmGlo_t* a) { return a != nullptr && a->actual != 0; }
bool valid(const tblAlmGps_t* a) { return a != nullptr && a->actual != 0; }
bool valid(const tblTimePrmGps_t* t) { return t != nullptr && t->actual != 0; }

// The list's own GLONASS and GPS satellites, as the collection reads them.
unsigned gloCount(const lsttblSat_t& l) { return l.glo == nullptr ? 0 : (l.numGlo < 24 ? l.numGlo : 24); }
unsigned gpsCount(const lsttblSat_t& l) { return l.gps == nullptr ? 0 : (l.numGps < 24 ? l.numGps : 24); }

// A valid held GLONASS copy is as old as one of the list's valid almanacs.
bool gloFromList(const tblAlmGlo_t& held, const lsttblSat_t& l) {
    for (unsigned k = 0; k < gloCount(l); ++k) {
        const tblAlmGlo_t* a = l.glo[k].almGlo[0];
        if (l.glo[k].hdr != nullptr && valid(a) && a->n4 == held.n4 && a->na == held.na) return true;
    }
    return false;
}

bool gpsFromList(const tblAlmGps_t& held, const lsttblSat_t& l) {
    for (unsigned k = 0; k < gpsCount(l); ++k) {
        const tblAlmGps_t* a = l.gps[k].almGps;
        if (l.gps[k].hdr != nullptr && valid(a) && a->wna == held.wna && a->toa == held.toa) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Input in;
    in = Input{};
    Reader reader(data, size);
    transfer(reader, in);

    static Tables tables;
    for (int k = 0; k < kTables; ++k) {
        buildGlo(in.glo[k], tables.glo[k]);
        buildGps(in.gps[k], tables.gps[k]);
        buildTp(in.tp[k], tables.tp[k]);
    }
    static Sats sats;
    buildSats(in.sats, tables, sats);

    int* const h = prgns_init();
    if (h == nullptr) return 0;
    Model model;
    // The held copies' addresses are fixed for the life of the handle: an
    // empty list leaves both as they are (not valid) and gives them, so that
    // every later check sees what prgns_get1's own collection did to them.
    lsttblSat_t empty{};
    const auto* heldGlo = static_cast<const tblAlmGlo_t*>(prgns_getAlmanGlo(h, &empty));
    const auto* heldGps = static_cast<const tblAlmGps_t*>(prgns_getAlmanGps0(h, &empty));
    if (heldGlo == nullptr || heldGps == nullptr || heldGlo->actual != 0 || heldGps->actual != 0)
        fail("a new handle's held almanacs");
    for (int k = 0; k < roundsOf(in.rounds); ++k) {
        const Round& r = in.round[k];
        const Op op = static_cast<Op>(r.op % kOps);
        g_call = kOpNames[op];
        const std::uint32_t tm = instantOf(in.tag, r);
        const int gi = tableOf(r.sel), pi = tableOf(r.sel >> 2), ti = tableOf(r.sel >> 4);
        const tblAlmGlo_t* glo = gi < kTables ? &tables.glo[gi] : nullptr;
        const tblAlmGps_t* gps = pi < kTables ? &tables.gps[pi] : nullptr;
        const tblTimePrmGps_t* tp = ti < kTables ? &tables.tp[ti] : nullptr;
        tagSats(sats, tm);
        switch (op) {
        case kSet: {
            Point p = pointOf(in.obs[r.sel % kObservers]);
            timed([&] {
                prgns_set(h, p.null ? nullptr : p.crd, p.kind, p.frame, p.mask);
                return 0;
            });
            if (!p.null && (p.frame == 0 || p.frame == 1)) {
                model.observer = true;
                model.last = p;
            }
            break;
        }
        case kGet2: {
            const int leap = leapOf(r.leapSel, r.leapRaw);
            void* l = timed([&] {
                return prgns_get2(h, const_cast<tblAlmGlo_t*>(glo), const_cast<tblAlmGps_t*>(gps), tm, leap);
            });
            checkList(l, model, {tm, valid(glo), valid(gps)});
            break;
        }
        case kGet0: {
            void* l = timed([&] {
                return prgns_get0(h, const_cast<tblAlmGlo_t*>(glo), const_cast<tblAlmGps_t*>(gps),
                                  const_cast<tblTimePrmGps_t*>(tp), tm);
            });
            checkList(l, model, {tm, valid(glo), valid(gps) && valid(tp)});
            break;
        }
        case kGet1: {
            // The instant is the first satellite's tag: tm, or 0 without one.
            const lsttblSat_t& s = sats.lst;
            const bool any = (gloCount(s) > 0 && s.glo[0].obs != nullptr) ||
                             (gpsCount(s) > 0 && s.gps[0].obs != nullptr);
            void* l = timed([&] { return prgns_get1(h, &sats.lst); });
            checkList(l, model, {any ? tm : 0u, true, true});
            break;
        }
        case kAlmanGlo: {
            const void* got = timed([&] { return prgns_getAlmanGlo(h, &sats.lst); });
            if (got != heldGlo) fail("held almanac moved");
            if (gloCount(sats.lst) == 0 && heldGlo->actual != 0) fail("held almanac valid after a list without GLONASS");
            if (heldGlo->actual != 0 && !gloFromList(*heldGlo, sats.lst))
                fail("held almanac of an age no satellite carries");
            if (heldGlo->actual != 1 && prgns_getnumalmglo(h) != 255) fail("source number without a valid almanac");
            break;
        }
        case kAlmanGps:
        case kAlmanGps0: {
            const unsigned char before = heldGps->actual;
            tblTimePrmGps_t out{};
            out.length = sizeof out;
            const void* got = timed([&] {
                return op == kAlmanGps ? prgns_getAlmanGps(h, &sats.lst, &out) : prgns_getAlmanGps0(h, &sats.lst);
            });
            if (got != heldGps) fail("held almanac moved");
            if (gpsCount(sats.lst) == 0 && heldGps->actual != before) fail("held almanac changed by a list without GPS");
            if (gpsCount(sats.lst) > 0 && heldGps->actual != 0 && !gpsFromList(*heldGps, sats.lst))
                fail("held almanac of an age no satellite carries");
            if (heldGps->actual != 1 && prgns_getnumalmgps(h) != 255) fail("source number without a valid almanac");
            break;
        }
        case kClear:
            timed([&] {
                prgns_clear(h);
                return 0;
            });
            if (heldGlo->actual != 0 || heldGps->actual != 0) fail("held almanac valid after prgns_clear");
            if (prgns_getnumalmglo(h) != 255 || prgns_getnumalmgps(h) != 255) fail("source number after prgns_clear");
            break;
        case kHeld: {
            const int leap = leapOf(r.leapSel, r.leapRaw);
            void* l = timed([&] {
                return prgns_get2(h, const_cast<tblAlmGlo_t*>(heldGlo), const_cast<tblAlmGps_t*>(heldGps), tm, leap);
            });
            checkList(l, model, {tm, valid(heldGlo), valid(heldGps)});
            break;
        }
        case kOps:
            break;
        }
    }
    prgns_finit(h);
    return 0;
}
