// The filter family on arbitrary satellite lists and solutions: one handle
// per input, many epochs per input, and on each epoch KalmanFilterObs,
// KalmanFilterObs0, KalmanFilterCrdPnt0, initStatic and staticFilter in the
// order the input gives.
//
// Besides the sanitizers' faults, the target traps on
//   - a call that takes longer than kCallBound (the calls take microseconds),
//   - a value that is not finite written back: a GLONASS pseudorange,
//     Doppler or phase that KalmanFilterObs0 changed; a position or clock
//     offset of a solution that KalmanFilterCrdPnt0 filtered, or a state of
//     its returned table (value, rate, gains, covariance of X, Y, Z, dt); a
//     position or clock offset that staticFilter averaged; a value or rate of
//     a running filter in the list KalmanFilterObs returns,
//   - results outside the documented sets, or other than documented for the
//     cases the header spells out (initStatic's checks in order; staticFilter
//     -1 when not active, -2 for a solution not valid, -3 for another sys,
//     -4 .. -7 from the time tags and PDOP; KalmanFilterCrdPnt0 null exactly
//     for a solution it does not use),
//   - a solution changed when KalmanFilterCrdPnt0 returns null or
//     staticFilter returns non-zero, or fields changed that a call does not
//     write,
//   - a satellite list changed by KalmanFilterObs, and by KalmanFilterObs0
//     anywhere but the GLONASS entries' psvd, dop and faze (GPS entries,
//     entries past the list's count, headers, additional information, flags,
//     time tags),
//   - a returned smoother that follows no GLONASS satellite of the list, or
//     two that follow the same one when the list names each satellite once.
// The input format is in filter_input.hpp.  Realistic observations follow a
// range of 1.9e7 .. 2.6e7 m moving at up to 1 km/s, with the Doppler and
// phase of that motion on each signal's carrier.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter_input.hpp"
#include "fuzz_support.hpp"
#include "qel.h"
#include "support/noise.hpp"

namespace {

using namespace filterfuzz;
using namespace fuzzsupport;
using qeltest::noise;

constexpr double kC = 299792458.0;

// Carrier of signal k of a satellite: GLONASS L1, L2 (FDMA channel), L3;
// GPS L1, L2, L5; the other indices on L1.
double carrierOf(unsigned arraySys, unsigned lit, int k) {
    if (arraySys == 1) {
        constexpr double f[kSignals] = {1575.42e6, 1227.60e6, 1176.45e6, 1575.42e6, 1575.42e6};
        return f[k];
    }
    const int channel = lit > 24 ? static_cast<int>(lit) - 32 : static_cast<int>(lit);
    if (k == 1) return 1246.0e6 + 437500.0 * channel;
    if (k == 2) return 1202.025e6;
    return 1602.0e6 + 562500.0 * channel;
}

struct Receiver {
    double pos[3];
    double clock;  // s
    double drift;  // s/s
};

Receiver receiverOf(const Input& in) {
    Receiver r{};
    receiverPosition(in.lat, in.lon, in.height, r.pos);
    r.clock = 1e-8 * static_cast<std::int16_t>(in.clock);
    r.drift = 1e-9 * static_cast<std::int8_t>(in.drift);
    return r;
}

double at(double base, double slope, double curv, double k) { return base + slope * k + 0.5 * curv * k * k; }

// The satellite list, its tables on the heap so that a read past them is
// reported: entry i of system s uses element s * kSlots + i.
struct Sats {
    std::unique_ptr<tblHdr_t[]> hdr{new tblHdr_t[2 * kSlots]};
    std::unique_ptr<tblObs_t[]> obs{new tblObs_t[2 * kSlots]};
    std::unique_ptr<tblAddInf_t[]> add{new tblAddInf_t[2 * kSlots]};
    std::unique_ptr<tblSatGlo_t[]> glo{new tblSatGlo_t[kSlots]};
    std::unique_ptr<tblSatGps_t[]> gps{new tblSatGps_t[kSlots]};
    lsttblSat_t lst{};
};

struct Snapshot {
    tblHdr_t hdr[2 * kSlots];
    tblObs_t obs[2 * kSlots];
    tblAddInf_t add[2 * kSlots];
    tblSatGlo_t glo[kSlots];
    tblSatGps_t gps[kSlots];
    lsttblSat_t lst;
};

void take(const Sats& s, Snapshot& snap) {
    std::memcpy(snap.hdr, s.hdr.get(), sizeof snap.hdr);
    std::memcpy(snap.obs, s.obs.get(), sizeof snap.obs);
    std::memcpy(snap.add, s.add.get(), sizeof snap.add);
    std::memcpy(snap.glo, s.glo.get(), sizeof snap.glo);
    std::memcpy(snap.gps, s.gps.get(), sizeof snap.gps);
    std::memcpy(&snap.lst, &s.lst, sizeof snap.lst);
}

void buildEntry(const Slot& s, unsigned arraySys, int index, int k, std::uint32_t tag, const Input& in,
                tblHdr_t& h, tblObs_t& o, tblAddInf_t& a) {
    h = tblHdr_t{};
    o = tblObs_t{};
    a = tblAddInf_t{};
    h.length = sizeof(tblHdr_t);
    h.num = s.num;
    h.lit = s.lit;
    h.sys = s.sys < 128 ? static_cast<unsigned char>(arraySys) : s.sys;
    h.elevation = 30.0;
    a.length = sizeof(tblAddInf_t);
    a.actual = flagOf(s.addActual);
    a.onSig[0] = flagOf(s.onSig0);
    o.length = sizeof(tblObs_t);
    o.tmQel = tag;
    const double noiseAmp = (s.mask & 64) != 0 ? 0.0 : 0.25 * (in.noise & 63);
    const double t = k;
    for (int j = 0; j < kSignals; ++j) {
        o.actual[j] = (s.mask & 32) != 0 ? s.rawActual[j] : static_cast<unsigned char>((s.actual >> j) & 1);
        a.onSig[j] = j == 0 ? a.onSig[0] : o.actual[j];
        double p, d, f;
        if (s.kind < kExplicit) {
            const double lambda = kC / carrierOf(arraySys, s.lit, j);
            const double range = 1.9e7 + 7e6 * (s.range / 4294967296.0) + 1.5 * j;
            const double rate = 1000.0 * static_cast<std::int16_t>(s.rate) / 32767.0;
            const double accel = 0.004 * static_cast<std::int8_t>(s.accel);
            p = at(range, rate, accel, t);
            f = at(s.phase / 16.0 + 1000.0 * j, rate / lambda, accel / lambda, t);
            d = -(rate + accel * t) / lambda;
        } else {
            p = at(fromBits(s.psvd[j].base), fromBits(s.psvd[j].slope), fromBits(s.psvd[j].curv), t);
            d = at(fromBits(s.dop[j].base), fromBits(s.dop[j].slope), fromBits(s.dop[j].curv), t);
            f = at(fromBits(s.faze[j].base), fromBits(s.faze[j].slope), fromBits(s.faze[j].curv), t);
        }
        const unsigned salt = static_cast<unsigned>(index * kSignals + j);
        p += noiseAmp * noise(static_cast<unsigned>(k), salt, in.tag);
        f += 0.002 * noiseAmp * noise(static_cast<unsigned>(k), salt + 1000u, in.tag);
        if ((s.mask >> j) & 1) {
            p = valueOf(s.psvdV[j], p);
            d = valueOf(s.dopV[j], d);
            f = valueOf(s.fazeV[j], f);
        }
        o.psvd[j] = p;
        o.dop[j] = d;
        o.faze[j] = f;
        o.ampl[j] = 1000;
    }
}

void applyEdit(const Edit& e, Sats& s) {
    const int at = ((e.slot & 128) != 0 ? kSlots : 0) + (e.slot & 127) % kSlots;
    tblObs_t& o = s.obs[at];
    const int f = e.field % kFields;
    const int j = f % kSignals;
    if (f < 5)
        o.psvd[j] = valueOf(e.v, o.psvd[j]);
    else if (f < 10)
        o.dop[j] = valueOf(e.v, o.dop[j]);
    else if (f < 15)
        o.faze[j] = valueOf(e.v, o.faze[j]);
    else if (f < 20)
        o.actual[j] = flagOf(e.v.sel);
    else if (f == 20)
        s.add[at].actual = flagOf(e.v.sel);
    else if (f == 21)
        s.add[at].onSig[0] = flagOf(e.v.sel);
    else if (f == 22)
        s.hdr[at].num = e.v.sel;
    else
        o.tmQel += static_cast<std::uint32_t>(static_cast<std::int8_t>(e.v.sel));
}

// Entries i of system s are readable below the list's count (at most 24).
int readableCount(unsigned num) { return num < static_cast<unsigned>(kSlots) ? static_cast<int>(num) : kSlots; }

void buildSats(const Input& in, const Round& r, int k, std::uint32_t tag, Sats& s) {
    const unsigned numGlo = r.numSel >= 224 ? r.numGlo : in.numGlo;
    const unsigned numGps = r.numSel >= 224 ? r.numGps : in.numGps;
    for (int sys = 0; sys < 2; ++sys) {
        for (int i = 0; i < kSlots; ++i) {
            const int at = sys * kSlots + i;
            const Slot& slot = sys == 0 ? in.glo[i] : in.gps[i];
            buildEntry(slot, static_cast<unsigned>(sys), at, k, tag, in, s.hdr[at], s.obs[at], s.add[at]);
        }
    }
    for (int i = 0; i < editsOf(r.edits); ++i) applyEdit(r.edit[i], s);
    for (int i = 0; i < kSlots; ++i) {
        tblSatGlo_t g{};
        tblSatGps_t p{};
        for (int sys = 0; sys < 2; ++sys) {
            const int at = sys * kSlots + i;
            const Slot& slot = sys == 0 ? in.glo[i] : in.gps[i];
            if (slot.present >= kAbsent) continue;
            const int tables = tablesOf(slot.present);
            tblHdr_t* h = tables == 3 ? nullptr : &s.hdr[at];
            tblObs_t* o = tables == 2 ? nullptr : &s.obs[at];
            tblAddInf_t* a = tables == 1 ? nullptr : &s.add[at];
            if (sys == 0) {
                g.hdr = h;
                g.obs = o;
                g.addInf = a;
            } else {
                p.hdr = h;
                p.obs = o;
                p.addInf = a;
            }
        }
        s.glo[i] = g;
        s.gps[i] = p;
    }
    s.lst.glo = s.glo.get();
    s.lst.numGlo = numGlo;
    s.lst.gps = s.gps.get();
    s.lst.numGps = numGps;
    s.lst.meteo = nullptr;
}

bool sameObsBut(const tblObs_t& a, const tblObs_t& b) {
    return a.length == b.length && a.tmQel == b.tmQel && std::memcmp(a.actual, b.actual, sizeof a.actual) == 0 &&
           std::memcmp(a.ampl, b.ampl, sizeof a.ampl) == 0;
}

// The list after a call: only the GLONASS entries' psvd, dop and faze within
// the count may have changed (when values may), and what changed is finite.
void checkList(const Sats& s, const Snapshot& b, bool values) {
    if (std::memcmp(&s.lst, &b.lst, sizeof b.lst) != 0) __builtin_trap();
    if (std::memcmp(s.glo.get(), b.glo, sizeof b.glo) != 0 || std::memcmp(s.gps.get(), b.gps, sizeof b.gps) != 0)
        __builtin_trap();
    if (std::memcmp(s.hdr.get(), b.hdr, sizeof b.hdr) != 0 || std::memcmp(s.add.get(), b.add, sizeof b.add) != 0)
        __builtin_trap();
    const int n = readableCount(s.lst.numGlo);
    for (int at = 0; at < 2 * kSlots; ++at) {
        const tblObs_t& o = s.obs[at];
        const tblObs_t& ob = b.obs[at];
        if (!values || at >= n) {
            if (std::memcmp(&o, &ob, sizeof o) != 0) __builtin_trap();
            continue;
        }
        if (!sameObsBut(o, ob)) __builtin_trap();
        for (int j = 0; j < kSignals; ++j) {
            if (!sameBits(o.psvd[j], ob.psvd[j]) && !std::isfinite(o.psvd[j])) __builtin_trap();
            if (!sameBits(o.dop[j], ob.dop[j]) && !std::isfinite(o.dop[j])) __builtin_trap();
            if (!sameBits(o.faze[j], ob.faze[j]) && !std::isfinite(o.faze[j])) __builtin_trap();
        }
    }
}

bool readable(const tblSatGlo_t& g) { return g.hdr != nullptr && g.obs != nullptr; }

// The smoothers' copies: each follows a readable GLONASS satellite of the
// list, at most one each when the list names each satellite once, and a
// running filter holds a finite value and rate.
void checkSmoothers(const lsttblKalmanObs_t* l, const Sats& s, bool checkUnique) {
    if (l == nullptr || l->num > static_cast<unsigned>(kSlots)) __builtin_trap();
    if (l->num > 0 && l->tbl == nullptr) __builtin_trap();
    const int n = readableCount(s.lst.numGlo);
    bool unique = checkUnique;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (readable(s.glo[i]) && readable(s.glo[j]) && s.glo[i].hdr->sys == s.glo[j].hdr->sys &&
                s.glo[i].hdr->num == s.glo[j].hdr->num)
                unique = false;
    for (unsigned e = 0; e < l->num; ++e) {
        const tblKalmanObs_t& k = l->tbl[e];
        if (k.actual != 1) __builtin_trap();
        bool listed = false;
        for (int i = 0; i < n && !listed; ++i)
            listed = readable(s.glo[i]) && s.glo[i].hdr->sys == k.sys && s.glo[i].hdr->num == k.num;
        if (!listed) __builtin_trap();
        if (unique)
            for (unsigned f = 0; f < e; ++f)
                if (l->tbl[f].sys == k.sys && l->tbl[f].num == k.num) __builtin_trap();
        for (int j = 0; j < kSignals; ++j)
            for (const tblKalman2_t* t : {&k.psvd[j], &k.dop[j], &k.faze[j]})
                if (t->actual == 1 && !(std::isfinite(t->x) && std::isfinite(t->v))) __builtin_trap();
    }
}

bool finiteKalman(const tblKalman2_t& t) {
    return std::isfinite(t.x) && std::isfinite(t.v) && std::isfinite(t.k1) && std::isfinite(t.k2) &&
           std::isfinite(t.p11) && std::isfinite(t.p12) && std::isfinite(t.p21) && std::isfinite(t.p22);
}

tblCrdPnt_t solutionOf(const Input& in, const Round& r, const Receiver& rx, int k) {
    tblCrdPnt_t p{};
    p.length = sizeof(tblCrdPnt_t);
    if (r.pntSrc < 128) {
        constexpr double kAmp[4] = {1.0, 10.0, 100.0, 5000.0};
        const double amp = kAmp[(in.noise >> 6) & 3];
        const unsigned kk = static_cast<unsigned>(k);
        for (int c = 0; c < 3; ++c) p.crd[c] = rx.pos[c] + amp * noise(kk, 200u + static_cast<unsigned>(c), in.tag);
        p.dt = rx.clock + rx.drift * k + amp / kC * noise(kk, 203u, in.tag);
        p.dtGps = 2e-8 + 1e-9 * noise(kk, 204u, in.tag);
    } else if (r.pntSrc < 192) {
        for (int c = 0; c < 3; ++c) p.crd[c] = fromBits(r.pntRaw[c]);
        p.dt = fromBits(r.pntRaw[3]);
        p.dtGps = fromBits(r.pntRaw[4]);
    }
    p.actual = r.pntActual < 192 ? 1 : (r.pntActual == 192 ? 0 : r.pntActual);
    p.sys = settingOf(r.pntSys);
    p.pdop = r.pdopSel < 200 ? r.pdopSel : r.pdop;
    p.numGlo = 8;
    p.numGps = 10;
    double* fields[5] = {&p.crd[0], &p.crd[1], &p.crd[2], &p.dt, &p.dtGps};
    for (int i = 0; i < 5; ++i)
        if ((r.pntMask >> i) & 1) *fields[i] = valueOf(r.pntV[i], *fields[i]);
    return p;
}

void filterPnt(int* h, std::uint32_t t, tblCrdPnt_t& pnt) {
    const tblCrdPnt_t before = pnt;
    const bool unused = pnt.actual == 0 || pnt.pdop > 100 || !finite3(pnt.crd) || !std::isfinite(pnt.dt);
    const auto* f = static_cast<const tblKalmanPnt_t*>(timed([&] { return KalmanFilterCrdPnt0(h, t, &pnt); }));
    if (f == nullptr) {
        if (!unused || !samePnt(pnt, before)) __builtin_trap();
        return;
    }
    if (unused) __builtin_trap();
    if (!sameHead(pnt, before) || !sameBits(pnt.dtGps, before.dtGps)) __builtin_trap();
    if (!finite3(pnt.crd) || !std::isfinite(pnt.dt)) __builtin_trap();
    for (int i = 0; i < 4; ++i)
        if (!finiteKalman(f->flt[i])) __builtin_trap();
}

// The averager as the header describes it, to hold staticFilter's results to.
struct Averager {
    bool active = false;
    unsigned char sys = 0;
    std::uint32_t pdopMax = 0;
    std::uint32_t tmStart = 0, tmLast = 0;
};

bool weightOk(double w) { return w > 1e-9 && w <= 1.0; }

int expectedInit(const double* pos, const double* w, std::uint32_t nMax, std::uint32_t pdopMax, unsigned char sys) {
    for (int k = 0; k < 4; ++k)
        if (!weightOk(w[k])) return -(k + 1);
    if (sys == 10 && !weightOk(w[4])) return -5;
    if (nMax < 1 || nMax > 999999999u) return -6;
    if (pdopMax > 99) return -7;
    if (sys != 0 && sys != 1 && sys != 10) return -8;
    if (!finite3(pos)) return -9;
    return 0;
}

void initStaticOf(int* h, const StaticCfg& c, const Receiver& rx, std::uint32_t tag, Averager& avg) {
    double pos[3] = {rx.pos[0], rx.pos[1], rx.pos[2]};
    for (int k = 0; k < 3; ++k)
        if ((c.posMask >> k) & 1) pos[k] = valueOf(c.posV[k], pos[k]);
    double w[5];
    for (int k = 0; k < 5; ++k) w[k] = c.wSel[k] < 200 ? (c.wSel[k] + 1) / 200.0 : valueOf(c.wV[k], 0.5);
    const std::uint32_t nMax = c.nMaxSel < 200 ? 50u * c.nMaxSel : c.nMax;
    const std::uint32_t pdopMax = c.pdopMaxSel < 200 ? c.pdopMaxSel % 100u : c.pdopMax;
    const unsigned char sys = settingOf(c.sys);
    const std::uint32_t t = tag + static_cast<std::uint32_t>(static_cast<std::int8_t>(c.tagSel));
    const int rc = timed([&] { return static_cast<int>(initStatic(h, pos, t, w, nMax, pdopMax, sys)); });
    if (rc != expectedInit(pos, w, nMax, pdopMax, sys)) __builtin_trap();
    avg.active = rc == 0;
    if (rc == 0) {
        avg.sys = sys;
        avg.pdopMax = pdopMax;
        avg.tmStart = avg.tmLast = t;
    }
}

void averageOf(int* h, std::uint32_t t, tblCrdPnt_t& pnt, Averager& avg) {
    const tblCrdPnt_t before = pnt;
    const bool both = avg.sys == 10;
    const int rc = timed([&] { return static_cast<int>(staticFilter(h, &pnt, t)); });
    if (rc > 0 || rc < -8) __builtin_trap();
    if (rc != 0 && !samePnt(pnt, before)) __builtin_trap();
    // The checks in the header's order, as far as they follow from the inputs.
    int want = 1;  // 1: 0, -2 (an overflow) or -8
    if (!avg.active)
        want = -1;
    else if (before.actual != 1 || !finite3(before.crd) || !std::isfinite(before.dt) ||
             (both && !std::isfinite(before.dtGps)))
        want = -2;
    else if (before.sys != avg.sys)
        want = -3;
    else if (t <= avg.tmStart)
        want = -4;
    else if (t <= avg.tmLast)
        want = -5;
    else if (t - avg.tmLast > 10) {
        want = -6;
        avg.tmStart = avg.tmLast = t;
    } else if (before.pdop > 10u * avg.pdopMax) {
        want = -7;
        avg.tmLast = t;
    }
    if (want != 1 && rc != want) __builtin_trap();
    if (want == 1) {
        if (rc != 0 && rc != -2 && rc != -8) __builtin_trap();
        if (rc != -2) avg.tmLast = t;
    }
    if (rc == 0) {
        if (!sameHead(pnt, before)) __builtin_trap();
        if (!finite3(pnt.crd) || !std::isfinite(pnt.dt)) __builtin_trap();
        if (both ? !std::isfinite(pnt.dtGps) : !sameBits(pnt.dtGps, before.dtGps)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Input in;
    in = Input{};
    Reader reader(data, size);
    transfer(reader, in);

    const Receiver rx = receiverOf(in);
    static Sats sats;
    static Snapshot snap;
    int* const h = filter_init();
    if (h == nullptr) return 0;
    Averager avg;

    std::uint32_t tag = in.tag;
    const int rounds = roundsOf(in.rounds);
    for (int k = 0; k < rounds; ++k) {
        const Round& r = in.round[k];
        if (k > 0) tag = nextTag(tag, r.tagStep, r.tagRaw);
        buildSats(in, r, k, tag, sats);
        tblCrdPnt_t pnt = solutionOf(in, r, rx, k);
        const std::uint32_t moved = tag + static_cast<std::uint32_t>(static_cast<std::int8_t>(r.pntTag));
        for (int i = 0; i < kOpsPerRound; ++i) {
            const unsigned op = opAt(r.ops, i);
            if (op == kStop) break;
            switch (op) {
                case kObs: {
                    take(sats, snap);
                    const auto* l = static_cast<const lsttblKalmanObs_t*>(
                        timed([&] { return KalmanFilterObs(h, &sats.lst); }));
                    checkList(sats, snap, false);
                    checkSmoothers(l, sats, true);
                    break;
                }
                case kObs0:
                    take(sats, snap);
                    timed([&] {
                        KalmanFilterObs0(h, &sats.lst);
                        return 0;
                    });
                    checkList(sats, snap, true);
                    break;
                case kCrdPnt:
                    filterPnt(h, tag, pnt);
                    break;
                case kInitStatic:
                    initStaticOf(h, r.init, rx, tag, avg);
                    break;
                case kStatic:
                    averageOf(h, tag, pnt, avg);
                    break;
                case kCrdPntTag:
                    filterPnt(h, moved, pnt);
                    break;
                default:
                    averageOf(h, moved, pnt, avg);
                    break;
            }
        }
    }
    filter_finit(h);
    return 0;
}
