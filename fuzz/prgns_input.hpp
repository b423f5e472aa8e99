// The input format of the prognosis fuzzer, shared by the target (which reads
// it through FuzzedDataProvider) and its seed maker (which writes it).  Both
// walk the same description with transfer(), as raim_input.hpp does, so a
// seed is read back exactly as it was written.  A short input reads as zeros
// from where it ends.
//
// An input holds observers, two GLONASS and two GPS almanacs, two GPS time
// parameter tables, a satellite list whose satellites point at those tables,
// and rounds: each round makes one call of the prgns_ family.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fuzz_value.hpp"

namespace prgnsfuzz {

using fuzzvalue::bitsOf;
using fuzzvalue::transfer;
using fuzzvalue::Value;
using fuzzvalue::valueOf;
using fuzzvalue::Writer;

constexpr int kGloRecords = 24;
constexpr int kGpsRecords = 32;
constexpr int kTables = 2;      // almanacs of each system, and GPS time parameter tables
constexpr int kObservers = 3;
constexpr int kSlots = 24;      // capacity of each array of a satellite list
constexpr int kMaxRounds = 16;
constexpr int kGloFields = 8;   // lambda, lambdaT, dI, dT, dTdot, e, omega, tau
constexpr int kGpsFields = 9;   // af0, af1, m0, omega, omega0, sqrtA, omegaDot, dI, e
constexpr std::uint8_t kExplicit = 128;  // a record's mode at or above: its doubles as bit patterns

// One GLONASS almanac record: below kExplicit a nominal orbit made from the
// bytes (plane and place from num, eccentricity, perigee, period), else the
// doubles as given; then the fields of mask moved or replaced by a Value.
struct GloRec {
    std::uint8_t mode = 0;
    std::uint64_t raw[kGloFields] = {};
    std::uint8_t ecc = 0, perigee = 0, period = 0;
    std::uint8_t onErrData = 0, onEmpty = 0, onSystem = 0, num = 0, lit = 0;
    std::uint8_t mask = 0;
    Value field[kGloFields];
};

struct GloAlm {
    std::uint8_t actual = 0;  // below 200: 1; below 230: 0; else this byte
    std::uint32_t na = 0, n4 = 0;
    GloRec rec[kGloRecords];
};

// One GPS almanac record, in the same way (nominal: a 55-degree orbit of
// 26560 km, the place from the bytes).
struct GpsRec {
    std::uint8_t mode = 0;
    std::uint64_t raw[kGpsFields] = {};
    std::uint8_t place = 0, ecc = 0, node = 0;
    std::uint8_t onEmpty = 0, healL = 0, num = 0;
    std::uint32_t toa = 0;
    std::uint16_t mask = 0;  // bits 0-8
    Value field[kGpsFields];
};

struct GpsAlm {
    std::uint8_t actual = 0;
    std::uint32_t toa = 0, wna = 0;
    GpsRec rec[kGpsRecords];
};

struct TimePrm {
    std::uint8_t actual = 0;
    std::uint8_t leapSel = 0;  // below 200: 18 + leapSel % 40 - 20; else leapRaw
    std::uint32_t leapRaw = 0;
};

// An observer: a point from the latitude, longitude and height bytes (as a
// geodetic triple for kind 1, else as WGS-84 Cartesian coordinates), the
// coordinates of crdMask (bits 0-2) given a Value, bit 3 a null pointer.
struct Observer {
    std::uint8_t kind = 0;   // below 128: kind & 1; else this byte
    std::uint8_t frame = 0;  // below 200: frame & 1; below 230: 2; else this byte
    std::uint8_t mask = 0;   // elevation mask, degrees
    std::uint8_t lat = 0, lon = 0, height = 0;
    std::uint8_t crdMask = 0;
    Value crd[3];
};

// One entry of the satellite list: tables bits 0-1 the almanac (0, 1, or
// none; 3: a null almanac pointer), bits 2-3 the GPS time parameters
// alike, bit 4 a null header, bit 5 a null observation, bit 6 the Doppler
// replaced by dopV; at or above kAbsent no tables at all.
struct Slot {
    std::uint8_t tables = 0;
    std::uint8_t num = 0;
    std::uint16_t dop = 0;  // signed, x 0.5 Hz
    Value dopV;
};
constexpr std::uint8_t kAbsent = 240;

struct SatList {
    std::uint8_t flags = 0;         // bit 0: glo null, bit 1: gps null
    std::uint8_t numGlo = 0, numGps = 0;  // below 200: modulo 25; else this byte
    Slot glo[kSlots], gps[kSlots];
};

// The calls.
enum Op : std::uint8_t {
    kSet,
    kGet2,
    kGet0,
    kGet1,
    kAlmanGlo,
    kAlmanGps,
    kAlmanGps0,
    kClear,
    kHeld,  // prgns_get2 on the almanacs the handle holds
    kOps
};

// A round: the call (op mod kOps), its arguments and its instant: below
// 128 the input's tag moved by a signed 16-bit count of minutes (tmOff's
// low half), below 192 by tmOff as a signed number, else tmOff itself.
// sel: bits 0-1 the GLONASS almanac (0, 1, or null), bits 2-3 the GPS
// almanac, bits 4-5 the time parameters; for kSet the observer (mod
// kObservers).  The satellites' time tags are the round's instant.
struct Round {
    std::uint8_t op = 0;
    std::uint8_t sel = 0;
    std::uint8_t tmSel = 0;
    std::uint32_t tmOff = 0;
    std::uint8_t leapSel = 0;  // as TimePrm's
    std::uint32_t leapRaw = 0;
};

struct Input {
    std::uint32_t tag = 0;  // the instant rounds move from
    Observer obs[kObservers];
    GloAlm glo[kTables];
    GpsAlm gps[kTables];
    TimePrm tp[kTables];
    SatList sats;
    std::uint8_t rounds = 0;
    Round round[kMaxRounds];
};

// ---- interpretations shared by reader and writer ----------------------------

inline int roundsOf(std::uint8_t b) { return 1 + b % kMaxRounds; }
inline unsigned char actualOf(std::uint8_t b) { return b < 200 ? 1 : (b < 230 ? 0 : b); }
inline unsigned listNumOf(std::uint8_t b) { return b < 200 ? b % 25u : b; }
inline int slotsRead(std::uint8_t b) { return std::min<int>(static_cast<int>(listNumOf(b)), kSlots); }
inline int leapOf(std::uint8_t sel, std::uint32_t raw) {
    return sel < 200 ? 18 + sel % 40 - 20 : static_cast<int>(raw);
}
// A table selector of two bits: 0 and 1 the input's tables, otherwise none.
inline int tableOf(unsigned bits) { return bits & 3u; }
inline std::uint32_t instantOf(std::uint32_t tag, const Round& r) {
    if (r.tmSel < 128) return tag + static_cast<std::uint32_t>(60 * static_cast<std::int16_t>(r.tmOff & 0xFFFF));
    if (r.tmSel < 192) return tag + r.tmOff;
    return r.tmOff;
}

// ---- the walk --------------------------------------------------------------

template <class IO>
void transfer(IO& io, GloRec& r) {
    io.u8(r.mode);
    if (r.mode >= kExplicit) {
        for (auto& v : r.raw) io.u64(v);
    } else {
        io.u8(r.ecc);
        io.u8(r.perigee);
        io.u8(r.period);
    }
    io.u8(r.onErrData);
    io.u8(r.onEmpty);
    io.u8(r.onSystem);
    io.u8(r.num);
    io.u8(r.lit);
    io.u8(r.mask);
    for (int i = 0; i < kGloFields; ++i)
        if ((r.mask >> i) & 1) transfer(io, r.field[i]);
}

template <class IO>
void transfer(IO& io, GloAlm& a) {
    io.u8(a.actual);
    io.u32(a.na);
    io.u32(a.n4);
    for (auto& r : a.rec) transfer(io, r);
}

template <class IO>
void transfer(IO& io, GpsRec& r) {
    io.u8(r.mode);
    if (r.mode >= kExplicit) {
        for (auto& v : r.raw) io.u64(v);
    } else {
        io.u8(r.place);
        io.u8(r.ecc);
        io.u8(r.node);
    }
    io.u8(r.onEmpty);
    io.u8(r.healL);
    io.u8(r.num);
    io.u32(r.toa);
    io.u16(r.mask);
    for (int i = 0; i < kGpsFields; ++i)
        if ((r.mask >> i) & 1) transfer(io, r.field[i]);
}

template <class IO>
void transfer(IO& io, GpsAlm& a) {
    io.u8(a.actual);
    io.u32(a.toa);
    io.u32(a.wna);
    for (auto& r : a.rec) transfer(io, r);
}

template <class IO>
void transfer(IO& io, TimePrm& t) {
    io.u8(t.actual);
    io.u8(t.leapSel);
    if (t.leapSel >= 200) io.u32(t.leapRaw);
}

template <class IO>
void transfer(IO& io, Observer& o) {
    io.u8(o.kind);
    io.u8(o.frame);
    io.u8(o.mask);
    io.u8(o.lat);
    io.u8(o.lon);
    io.u8(o.height);
    io.u8(o.crdMask);
    for (int k = 0; k < 3; ++k)
        if ((o.crdMask >> k) & 1) transfer(io, o.crd[k]);
}

template <class IO>
void transfer(IO& io, Slot& s) {
    io.u8(s.tables);
    if (s.tables >= kAbsent) return;
    io.u8(s.num);
    io.u16(s.dop);
    if ((s.tables >> 6) & 1) transfer(io, s.dopV);
}

template <class IO>
void transfer(IO& io, SatList& l) {
    io.u8(l.flags);
    io.u8(l.numGlo);
    io.u8(l.numGps);
    for (int i = 0; i < slotsRead(l.numGlo); ++i) transfer(io, l.glo[i]);
    for (int i = 0; i < slotsRead(l.numGps); ++i) transfer(io, l.gps[i]);
}

template <class IO>
void transfer(IO& io, Round& r) {
    io.u8(r.op);
    io.u8(r.sel);
    io.u8(r.tmSel);
    io.u32(r.tmOff);
    io.u8(r.leapSel);
    if (r.leapSel >= 200) io.u32(r.leapRaw);
}

template <class IO>
void transfer(IO& io, Input& in) {
    io.u32(in.tag);
    for (auto& o : in.obs) transfer(io, o);
    for (auto& t : in.tp) transfer(io, t);
    transfer(io, in.sats);
    io.u8(in.rounds);
    for (int i = 0; i < roundsOf(in.rounds); ++i) transfer(io, in.round[i]);
    // The almanacs last: the bulk of the input, read from the front end of
    // the buffer, so that a short input still makes calls.
    for (auto& a : in.glo) transfer(io, a);
    for (auto& a : in.gps) transfer(io, a);
}

}  // namespace prgnsfuzz
