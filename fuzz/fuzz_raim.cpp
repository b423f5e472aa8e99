// The integrity monitor on arbitrary coordinate lists, solutions and
// satellite lists: one handle per input, several epochs per input (the time
// tags consecutive as a rule, so that the 30-epoch windows fill and judge),
// and on each epoch raimSat, raimComb, raimStats and raimTau.
//
// Besides the sanitizers' faults, the target traps on
//   - a call that takes longer than kCallBound (every loop of the monitor is
//     bounded; the calls take microseconds),
//   - a solution table that a call leaves marked actual with a value that is
//     not finite in crd, dt or dtGps, when the call wrote into the table,
//   - a screened observation slot marked actual whose pseudorange the call
//     made non-finite, a flag the screening raised, or a pseudorange of a
//     withdrawn signal that it moved,
//   - results outside the documented sets, and onExcl flags changed where
//     the call may not change them (entries of a system the solution does not
//     use; raimComb and raimStats never re-include).
// The input format is in raim_input.hpp; realistic entries are satellites at
// 2.0e7 .. 2.6e7 m from the Earth's centre above a receiver near the surface,
// with pseudoranges consistent to within metres .. kilometres.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.hpp"
#include "qel.h"
#include "raim_input.hpp"
#include "support/noise.hpp"

namespace {

using namespace raimfuzz;
using namespace fuzzsupport;
using qeltest::noise;

constexpr double kC = 299792458.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kGm = 3.986004418e14;         // WGS-84 gravitational parameter, m^3/s^2
constexpr double kFreqGpsL1 = 1575420000.0;    // Hz
constexpr double kFreqGloL1 = 1602000000.0;    // channel 0, Hz
constexpr double kFreqGloStep = 562500.0;      // Hz

// Whether entries of system e take part in a solution of setting s.
bool takesPart(int s, unsigned e) {
    if (s == 10) return e == 0 || e == 1;
    return (s == 0 || s == 1) && e == static_cast<unsigned>(s);
}

struct Receiver {
    double pos[3];
    double clock;  // s
};

Receiver receiverOf(const Geometry& g) {
    Receiver r{};
    receiverPosition(g.lat, g.lon, g.height, r.pos);
    r.clock = 1e-8 * static_cast<std::int16_t>(g.clock);
    return r;
}

double carrierOf(unsigned sys, unsigned lit) {
    if (sys == 1) return kFreqGpsL1;
    const int k = lit <= 24 ? static_cast<int>(lit) : static_cast<int>(lit) - 32;
    return kFreqGloL1 + kFreqGloStep * k;
}

// A satellite in direction (az, el) from the receiver at the given radius,
// moving at circular-orbit speed, its Doppler that of a static receiver.
void synthesize(const Entry& in, const Receiver& rx, tblCrdSat_t& e, double& geomRange, double& rangeError) {
    const double az = 360.0 * in.az / 256.0 * kDeg;
    const double el = (2.0 + 88.0 * in.el / 255.0) * kDeg;
    const double radius = 2.0e7 + 6.0e6 * in.radius / 255.0;
    // Local east-north-up at the receiver (spherical approximation is enough here).
    const double rr = std::sqrt(rx.pos[0] * rx.pos[0] + rx.pos[1] * rx.pos[1] + rx.pos[2] * rx.pos[2]);
    const double up[3] = {rx.pos[0] / rr, rx.pos[1] / rr, rx.pos[2] / rr};
    double east[3] = {-up[1], up[0], 0.0};
    const double el0 = std::sqrt(east[0] * east[0] + east[1] * east[1]);
    if (el0 < 1e-9) {
        east[0] = 1.0;
        east[1] = 0.0;
    } else {
        east[0] /= el0;
        east[1] /= el0;
    }
    const double north[3] = {up[1] * east[2] - up[2] * east[1], up[2] * east[0] - up[0] * east[2],
                             up[0] * east[1] - up[1] * east[0]};
    double u[3];
    for (int k = 0; k < 3; ++k)
        u[k] = std::cos(el) * (std::sin(az) * east[k] + std::cos(az) * north[k]) + std::sin(el) * up[k];
    // |pos + t u| = radius, t > 0.
    const double b = rx.pos[0] * u[0] + rx.pos[1] * u[1] + rx.pos[2] * u[2];
    const double t = -b + std::sqrt(b * b - (rr * rr - radius * radius));
    for (int k = 0; k < 3; ++k) e.crd[k] = rx.pos[k] + t * u[k];
    // Velocity: circular speed in a direction perpendicular to the position.
    const double speed = std::sqrt(kGm / radius);
    const double s[3] = {e.crd[0] / radius, e.crd[1] / radius, e.crd[2] / radius};
    const double a[3] = {-s[1], s[0], 0.0};
    const double b2[3] = {s[1] * a[2] - s[2] * a[1], s[2] * a[0] - s[0] * a[2], s[0] * a[1] - s[1] * a[0]};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1]) + 1e-300;
    const double lb = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]) + 1e-300;
    const double hd = 2.0 * kPi * in.heading / 256.0;
    for (int k = 0; k < 3; ++k) e.spd[k] = speed * (std::cos(hd) * a[k] / la + std::sin(hd) * b2[k] / lb);
    geomRange = t;
    constexpr double kErrScale[4] = {5.0, 50.0, 500.0, 5000.0};
    rangeError = kErrScale[in.errClass % 4] * (static_cast<std::int8_t>(in.err) / 127.0);
    // Doppler of a static receiver: the range rate is u . v_s, and D = -f rate / c.
    const double rate = u[0] * e.spd[0] + u[1] * e.spd[1] + u[2] * e.spd[2];
    e.dop = -rate * carrierOf(sysOf(in.sys), in.lit) / kC;
}

// The coordinate list: the entries as the input gives them (base) and the
// list the calls see, its 24 entries on the heap so that a read past them is
// reported.
struct List {
    std::unique_ptr<tblCrdSat_t[]> tbl{new tblCrdSat_t[kEntries]};
    tblCrdSat_t base[kEntries];
    lsttblCrdSat_t lst{};
};

void fieldSet(tblCrdSat_t& e, int field, double v) {
    if (field < 3)
        e.crd[field] = v;
    else if (field < 6)
        e.spd[field - 3] = v;
    else if (field == 6)
        e.psvd = v;
    else
        e.dop = v;
}

double fieldGet(const tblCrdSat_t& e, int field) {
    if (field < 3) return e.crd[field];
    if (field < 6) return e.spd[field - 3];
    return field == 6 ? e.psvd : e.dop;
}

void buildList(const Input& in, const Receiver& rx, List& l) {
    for (int i = 0; i < kEntries; ++i) {
        const Entry& s = in.entry[i];
        tblCrdSat_t e{};
        e.num = s.num;
        e.lit = s.lit;
        e.sys = sysOf(s.sys);
        e.onExcl = onExclOf(s.onExcl);
        if (s.kind < kExplicit) {
            for (int k = 0; k < 3; ++k) {
                std::memcpy(&e.crd[k], &s.crd[k], sizeof(double));
                std::memcpy(&e.spd[k], &s.spd[k], sizeof(double));
            }
            std::memcpy(&e.psvd, &s.psvd, sizeof(double));
            std::memcpy(&e.dop, &s.dop, sizeof(double));
        } else {
            double range = 0.0;
            double err = 0.0;
            synthesize(s, rx, e, range, err);
            e.psvd = range + kC * rx.clock + err;
        }
        for (int f = 0; f < 8; ++f)
            if ((s.mask >> f) & 1) fieldSet(e, f, valueOf(s.field[f], fieldGet(e, f)));
        l.base[i] = e;
        l.tbl[i] = e;
    }
    l.lst.length = sizeof(lsttblCrdSat_t);
    l.lst.tbl = (in.listFlags & 1) != 0 ? nullptr : l.tbl.get();
    l.lst.num = listNumOf(in.num);
    l.lst.tmQel = in.tag;
}

// The satellite list of raimSat, built afresh each epoch.
struct Sats {
    std::unique_ptr<tblHdr_t[]> hdr{new tblHdr_t[2 * kSatSlots]};
    std::unique_ptr<tblObs_t[]> obs{new tblObs_t[2 * kSatSlots]};
    std::unique_ptr<tblSatGlo_t[]> glo{new tblSatGlo_t[kSatSlots]};
    std::unique_ptr<tblSatGps_t[]> gps{new tblSatGps_t[kSatSlots]};
    tblObs_t before[2 * kSatSlots];
    bool used[2 * kSatSlots] = {};
    bool beyond[2 * kSatSlots] = {};  // past the list's count: not to be touched
    lsttblSat_t lst{};
};

void buildSlot(const Slot& s, unsigned sys, unsigned round, std::uint32_t tag, tblHdr_t& h, tblObs_t& o) {
    h = tblHdr_t{};
    o = tblObs_t{};
    h.length = sizeof(tblHdr_t);
    h.num = s.num;
    h.lit = s.lit;
    h.sys = static_cast<unsigned char>(sys);
    h.elevation = s.elev < 200 ? 0.5 * s.elev - 10.0 : valueOf(s.elevV, 45.0);
    if ((s.mask >> 6) & 1) h.elevation = valueOf(s.elevV, h.elevation);
    o.length = sizeof(tblObs_t);
    o.tmQel = tag;
    for (int k = 0; k < kSignals; ++k) {
        o.actual[k] = (s.mask >> 7) & 1 ? s.rawActual[k] : static_cast<unsigned char>((s.actual >> k) & 1);
        double p = 1.9e7 + 100.0 * s.psvd + 1.5 * k + 3.0 * noise(round, k, s.num);
        if ((s.mask >> k) & 1) p = valueOf(s.psvdV[k], p);
        o.psvd[k] = p;
        double d = 0.25 * static_cast<std::int16_t>(s.dop);
        if ((s.mask >> 5) & 1) d = valueOf(s.dopV, d);
        o.dop[k] = d;
    }
}

void buildSats(const Input& in, unsigned round, std::uint32_t tag, std::uint8_t drop, Sats& s) {
    for (int i = 0; i < kSatSlots; ++i) {
        s.glo[i] = tblSatGlo_t{};
        s.gps[i] = tblSatGps_t{};
        for (int sys = 0; sys < 2; ++sys) {
            const int at = sys * kSatSlots + i;
            const Slot& slot = sys == 0 ? in.glo[i] : in.gps[i];
            const int read = slotsRead(sys == 0 ? in.numGlo : in.numGps);
            // Slots beyond those read keep a satellite the library must not look at.
            const bool given = i >= read || (slot.present < kAbsent && drop != at);
            s.used[at] = given;
            s.beyond[at] = i >= read;
            buildSlot(slot, static_cast<unsigned>(sys), round, tag, s.hdr[at], s.obs[at]);
            s.before[at] = s.obs[at];
            if (!given) continue;
            if (sys == 0) {
                s.glo[i].hdr = &s.hdr[at];
                s.glo[i].obs = &s.obs[at];
            } else {
                s.gps[i].hdr = &s.hdr[at];
                s.gps[i].obs = &s.obs[at];
            }
        }
    }
    s.lst.glo = s.glo.get();
    s.lst.gps = s.gps.get();
    s.lst.numGlo = in.numGlo;
    s.lst.numGps = in.numGps;
    s.lst.meteo = nullptr;
}

// Screening only withdraws and shifts: a flag never rises, a withdrawn
// signal keeps its range, and no range it keeps becomes non-finite.
void checkScreening(const Sats& s) {
    for (int at = 0; at < 2 * kSatSlots; ++at) {
        if (!s.used[at]) continue;
        const tblObs_t& b = s.before[at];
        const tblObs_t& a = s.obs[at];
        if (s.beyond[at] && (std::memcmp(a.actual, b.actual, sizeof a.actual) != 0 ||
                             std::memcmp(a.psvd, b.psvd, sizeof a.psvd) != 0))
            __builtin_trap();
        for (int k = 0; k < kSignals; ++k) {
            if (a.actual[k] != b.actual[k] && a.actual[k] != 0) __builtin_trap();
            if (b.actual[k] != 1 && !sameBits(a.psvd[k], b.psvd[k])) __builtin_trap();
            if (a.actual[k] == 1 && !std::isfinite(a.psvd[k]) && std::isfinite(b.psvd[k])) __builtin_trap();
        }
    }
}

struct Prg {
    std::unique_ptr<tblPrgSat_t[]> tbl{new tblPrgSat_t[kPrgEntries]};
    lsttblPrgSat_t lst{};
};

void buildPrg(const Input& in, Prg& p) {
    for (int i = 0; i < kPrgEntries; ++i) {
        tblPrgSat_t e{};
        e.num = in.prg[i].num;
        e.sys = sysOf(in.prg[i].sys);
        e.um = in.prg[i].um < 200 ? 0.5 * in.prg[i].um - 10.0 : valueOf(in.prg[i].umV, 45.0);
        p.tbl[i] = e;
    }
    p.lst.length = sizeof(lsttblPrgSat_t);
    p.lst.tbl = (in.prgSel & 1) != 0 ? nullptr : p.tbl.get();
    p.lst.num = in.prgNum;
}

// The host's solution of an epoch.
tblCrdPnt_t hostPnt(const Round& r, int* solver, lsttblCrdSat_t* lst, const Receiver& rx) {
    tblCrdPnt_t p{};
    p.length = sizeof(tblCrdPnt_t);
    const int setting = settingOf(r.pntSys);
    if (r.pntSrc % 3 == 0) {
        crdpnt_set(solver, setting);
        p = *static_cast<const tblCrdPnt_t*>(crdpnt_get(solver, lst));
    } else if (r.pntSrc % 3 == 1) {
        for (int k = 0; k < 3; ++k) p.crd[k] = rx.pos[k];
        p.dt = rx.clock;
        p.pdop = 15;
        p.sys = static_cast<unsigned char>(setting);
        p.actual = 1;
    }
    // Mostly what the source gave; sometimes any flag.
    if (r.pntActual >= 192) p.actual = r.pntActual == 192 ? 1 : (r.pntActual == 193 ? 0 : r.pntActual);
    if (r.pntSys >= 128) p.sys = r.pntSys;
    double* fields[5] = {&p.crd[0], &p.crd[1], &p.crd[2], &p.dt, &p.dtGps};
    for (int i = 0; i < 5; ++i)
        if ((r.pntMask >> i) & 1) *fields[i] = valueOf(r.pntV[i], *fields[i]);
    if ((r.pntMask >> 5) & 1) p.pdop = r.pdop;
    return p;
}

double spdMaxOf(const Round& r) {
    if (r.spdSel < 128) return 1000.0;  // a static receiver is always below it
    if (r.spdSel < 192) return 0.05 * (r.spdSel - 128);
    return valueOf(r.spdV, 1000.0);
}

double maskOf(const Round& r) { return r.maskSel < 200 ? 0.25 * r.maskSel - 5.0 : valueOf(r.maskV, 10.0); }

double dtOf(const Round& r) {
    if (r.dtSel < 64) return 0.0;
    if (r.dtSel < 192) return 1e-6 * (r.dtSel - 128);
    return valueOf(r.dtV, 1e-3);
}

unsigned satSysOf(std::uint8_t b) {
    constexpr unsigned s[4] = {0, 1, 10, 7};
    return b < 128 ? s[b % 4] : b;
}

// The entries of a list as they were before a call.
struct Snapshot {
    tblCrdSat_t e[kEntries];
};

Snapshot snapshotOf(const lsttblCrdSat_t* lst) {
    Snapshot s{};
    if (lst != nullptr && lst->tbl != nullptr)
        for (int i = 0; i < kEntries; ++i) s.e[i] = lst->tbl[i];
    return s;
}

int entriesOf(const lsttblCrdSat_t* lst) {
    if (lst == nullptr || lst->tbl == nullptr) return 0;
    return lst->num < static_cast<unsigned>(kEntries) ? static_cast<int>(lst->num) : kEntries;
}

bool sameEntry(const tblCrdSat_t& a, const tblCrdSat_t& b) {
    bool same = a.num == b.num && a.lit == b.lit && a.sys == b.sys && sameBits(a.psvd, b.psvd) &&
                sameBits(a.dop, b.dop);
    for (int k = 0; k < 3; ++k)
        same = same && sameBits(a.crd[k], b.crd[k]) && sameBits(a.spd[k], b.spd[k]) && sameBits(a.acc[k], b.acc[k]);
    return same;
}

// The monitor writes onExcl only, and only of the entries within num that
// the solution of setting s uses; with reinclude false a set flag stays.
void checkList(const lsttblCrdSat_t* lst, const Snapshot& before, int s, bool reinclude) {
    if (lst == nullptr || lst->tbl == nullptr) return;
    const int n = entriesOf(lst);
    for (int i = 0; i < kEntries; ++i) {
        const tblCrdSat_t& a = lst->tbl[i];
        const tblCrdSat_t& b = before.e[i];
        if (!sameEntry(a, b)) __builtin_trap();
        if (a.onExcl == b.onExcl) continue;
        if (i >= n || !takesPart(s, a.sys)) __builtin_trap();
        if (!reinclude && b.onExcl != 0) __builtin_trap();
    }
}

bool sameFlags(const lsttblCrdSat_t* lst, const Snapshot& before) {
    if (lst == nullptr || lst->tbl == nullptr) return true;
    for (int i = 0; i < kEntries; ++i)
        if (lst->tbl[i].onExcl != before.e[i].onExcl) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Input in;
    in = Input{};
    Reader reader(data, size);
    transfer(reader, in);

    const Receiver rx = receiverOf(in.geo);
    static List list;
    buildList(in, rx, list);
    static Sats sats;
    static Prg prg;
    buildPrg(in, prg);
    static int* const solver = crdpnt_init();
    int* const h = raim_init();
    if (h == nullptr) return 0;

    std::uint32_t tag = in.tag;
    const double noiseAmp = 0.25 * (in.noise & 63);
    const int rounds = roundsOf(in.rounds);
    for (int k = 0; k < rounds; ++k) {
        const Round& r = in.round[k];
        if (k > 0) tag = nextTag(tag, r.tagStep, r.tagRaw);
        lsttblCrdSat_t& lst = list.lst;
        lst.tmQel = tag;
        // This epoch's ranges: the input's with fresh noise, then the edits.
        for (int i = 0; i < kEntries; ++i) {
            const unsigned char excl = list.tbl[i].onExcl;
            list.tbl[i] = list.base[i];
            if ((r.flags & 1) == 0) list.tbl[i].onExcl = excl;
            if ((r.flags & 2) == 0 && noiseAmp > 0.0)
                list.tbl[i].psvd += noiseAmp * noise(static_cast<unsigned>(k), static_cast<unsigned>(i), in.tag);
        }
        for (int i = 0; i < editsOf(r.edits); ++i) {
            tblCrdSat_t& e = list.tbl[r.edit[i].entry % kEntries];
            const int f = r.edit[i].field % 8;
            fieldSet(e, f, valueOf(r.edit[i].v, fieldGet(e, f)));
        }
        lsttblCrdSat_t* const l = (r.calls & 32) != 0 ? nullptr : &lst;

        if ((r.calls & 8) != 0) {
            buildSats(in, static_cast<unsigned>(k), tag, r.drop, sats);
            const unsigned minEpochs = r.minEpochs < 200 ? r.minEpochs % 6u : r.minEpochs;
            timed([&] {
                raimSat(h, &sats.lst, (r.calls & 16) != 0 ? &prg.lst : nullptr, minEpochs, maskOf(r), dtOf(r),
                        satSysOf(r.satSys));
                return 0;
            });
            checkScreening(sats);
            if (sats.lst.numGlo != in.numGlo || sats.lst.numGps != in.numGps) __builtin_trap();
        }

        tblCrdPnt_t pnt = hostPnt(r, solver, &lst, rx);
        if ((r.calls & 1) != 0) {
            const tblCrdPnt_t before = pnt;
            const Snapshot snap = snapshotOf(l);
            const int sys = settingOf(r.combSys);
            const int rc = timed([&] { return raimComb(h, l, &pnt, spdMaxOf(r), sys); });
            if (rc != 0 && rc != -32 && rc != -128) __builtin_trap();
            if (rc == -32 && pnt.actual != 0) __builtin_trap();
            if (rc == -128 && pnt.actual != 0 && !samePnt(pnt, before)) __builtin_trap();
            // A table the call wrote and left marked actual holds finite values.
            if (pnt.actual == 1 && !samePnt(pnt, before) && !finite(pnt)) __builtin_trap();
            checkList(l, snap, sys, false);
        }
        if ((r.calls & 2) != 0) {
            tblCrdPnt_t s = r.statsPnt % 2 == 0 ? pnt : hostPnt(r, solver, &lst, rx);
            const tblCrdPnt_t before = s;
            const Snapshot snap = snapshotOf(l);
            const double v = timed([&] { return raimStats(h, l, &s); });
            if (v != 0.0) __builtin_trap();
            if (!samePnt(s, before)) __builtin_trap();
            if (s.actual != 1 && !sameFlags(l, snap)) __builtin_trap();
            checkList(l, snap, s.sys, false);
        }
        if ((r.calls & 4) != 0) {
            tblCrdPnt_t t = pnt;
            if (r.tauPnt % 3 == 1) t = hostPnt(r, solver, &lst, rx);
            if (r.tauPnt % 3 == 2) t.dt += 1e-8 * static_cast<std::int8_t>(r.tauErr);
            const tblCrdPnt_t before = t;
            const Snapshot snap = snapshotOf(l);
            const double v = timed([&] { return raimTau(h, l, &t); });
            if (v != 0.0 && v != 1.0) __builtin_trap();
            if (v == 1.0 && t.actual != before.actual) __builtin_trap();
            if (v == 0.0 && t.actual != before.actual && t.actual != 0) __builtin_trap();
            if (t.actual == 1 && !samePnt(t, before) && !finite(t)) __builtin_trap();
            if ((entriesOf(l) < 6 || before.actual != 1) && (!samePnt(t, before) || !sameFlags(l, snap)))
                __builtin_trap();
            checkList(l, snap, before.sys, true);
        }
    }
    raim_finit(h);
    return 0;
}
