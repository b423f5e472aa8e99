// The input format of the integrity-monitor fuzzer, shared by the target
// (which reads it through FuzzedDataProvider) and its seed maker (which
// writes it).  Both walk the same description with transfer(): the reader
// fills the fields as it goes, the writer emits them, so a seed is read back
// exactly as it was written.
//
// Every field is an unsigned integer taken with ConsumeIntegral, i.e. from
// the end of the input, most significant byte first; a writer therefore
// emits the bytes in reading order and reverses the whole buffer at the end.
// A short input reads as zeros from where it ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_value.hpp"

namespace raimfuzz {

constexpr int kEntries = 24;    // capacity of a coordinate list
constexpr int kSatSlots = 24;   // capacity of each array of a satellite list
constexpr int kPrgEntries = 30; // capacity of a prognosis list
constexpr int kMaxRounds = 40;  // enough for a 30-epoch window to fill and judge
constexpr int kMaxEdits = 4;    // changes to the coordinate list per round
constexpr int kSignals = 5;

using fuzzvalue::kKeep;
using fuzzvalue::kOffset;
using fuzzvalue::kSpecials;
using fuzzvalue::special;
using fuzzvalue::Value;
using fuzzvalue::valueOf;

// Where the realistic coordinate entries are: a receiver on the ellipsoid
// and its clock offset.
struct Geometry {
    std::uint8_t lat = 0;     // -80 .. 80 degrees
    std::uint8_t lon = 0;     // 0 .. 360 degrees
    std::uint8_t height = 0;  // x 10 m
    std::uint16_t clock = 0;  // signed, x 10 ns
};

// One coordinate entry.  kind below kExplicit: the doubles are given as bit
// patterns (a seed's real entries); otherwise the entry is made from a
// direction, a satellite radius and a range error.  Then mask bit i gives
// field i (crd 0-2, spd 3-5, psvd 6, dop 7) a Value of its own.
struct Entry {
    std::uint8_t sys = 0, num = 0, lit = 0, onExcl = 0, kind = 0;
    std::uint64_t crd[3] = {}, spd[3] = {}, psvd = 0, dop = 0;
    std::uint8_t az = 0, el = 0, radius = 0, errClass = 0, err = 0, heading = 0;
    std::uint8_t mask = 0;
    Value field[8];
};
constexpr std::uint8_t kExplicit = 64;

// One observation slot of a satellite list.
struct Slot {
    std::uint8_t present = 0;  // below kAbsent: header and observations given
    std::uint8_t num = 0, lit = 0, elev = 0, actual = 0;
    std::uint16_t psvd = 0;    // x 100 m above 1.9e7 m
    std::uint16_t dop = 0;     // signed, x 0.25 Hz
    std::uint8_t mask = 0;     // bits 0-4 psvd of that signal, 5 the Dopplers, 6 elevation, 7 raw actual flags
    Value psvdV[kSignals], dopV, elevV;
    std::uint8_t rawActual[kSignals] = {};
};
constexpr std::uint8_t kAbsent = 224;

struct PrgEntry {
    std::uint8_t num = 0, sys = 0, um = 0;
    Value umV;  // when um >= 200
};

struct Edit {
    std::uint8_t entry = 0, field = 0;
    Value v;
};

// One epoch: the time tag step, edits to the list, the host's solution and
// the calls made on the monitor.
struct Round {
    std::uint8_t tagStep = 0;  // below 200: +1; below 220: same tag; below 240: +tagRaw; else tagRaw
    std::uint32_t tagRaw = 0;
    std::uint8_t flags = 0;  // bit 0: onExcl back to the input's; bit 1: no noise this round
    std::uint8_t edits = 0;
    Edit edit[kMaxEdits];
    // Bits: 0 raimComb, 1 raimStats, 2 raimTau, 3 raimSat, 4 raimSat with the
    // prognosis, 5 a null coordinate list for the first three.
    std::uint8_t calls = 0;
    std::uint8_t pntSrc = 0; // 0 the host's own solve, 1 the true position and clock, 2 zeros
    std::uint8_t pntActual = 0, pntSys = 0;
    std::uint8_t pntMask = 0;  // bits 0-4 crd, dt, dtGps given a Value; bit 5 pdop raw
    Value pntV[5];
    std::uint16_t pdop = 0;
    std::uint8_t combSys = 0, spdSel = 0;
    Value spdV;
    std::uint8_t statsPnt = 0, tauPnt = 0;
    std::uint8_t tauErr = 0;  // signed, x 10 ns on dt for tauPnt 2
    std::uint8_t minEpochs = 0, maskSel = 0, dtSel = 0, satSys = 0, drop = 0;
    Value maskV, dtV;
};

struct Input {
    std::uint8_t listFlags = 0;  // bit 0: the list's tbl is null
    std::uint8_t num = 0;
    std::uint32_t tag = 0;
    Geometry geo;
    std::uint8_t noise = 0;  // range noise, x 0.25 m (bits 0-5)
    Entry entry[kEntries];
    std::uint8_t numGlo = 0, numGps = 0;
    Slot glo[kSatSlots], gps[kSatSlots];
    std::uint8_t prgSel = 0, prgNum = 0;  // prgSel bit 0: tbl null
    PrgEntry prg[kPrgEntries];
    std::uint8_t rounds = 0;
    Round round[kMaxRounds];
};

// ---- interpretations shared by reader and writer ----------------------------

inline int roundsOf(std::uint8_t b) { return 1 + b % kMaxRounds; }
inline int editsOf(std::uint8_t b) { return b % (kMaxEdits + 1); }
// A list's num: mostly 0..24, sometimes beyond the capacity.
inline unsigned listNumOf(std::uint8_t b) { return b < 200 ? b % 25u : b; }
// An entry's or prognosis entry's sys: 0 or 1, and above 127 any other value.
inline unsigned char sysOf(std::uint8_t b) { return b < 128 ? static_cast<unsigned char>(b & 1) : b; }
inline unsigned char onExclOf(std::uint8_t b) { return b < 192 ? 0 : (b < 224 ? 1 : b); }
// A solver setting: 0, 1, 10, or above 127 any other value.
inline int settingOf(std::uint8_t b) {
    constexpr int s[3] = {0, 1, 10};
    return b < 128 ? s[b % 3] : b;
}
inline int slotsRead(std::uint8_t num) { return std::min<int>(num, kSatSlots); }
inline int prgRead(std::uint8_t num) { return std::min<int>(num, kPrgEntries); }

// ---- the walk --------------------------------------------------------------

using fuzzvalue::transfer;

template <class IO>
void transfer(IO& io, Entry& e) {
    io.u8(e.sys);
    io.u8(e.num);
    io.u8(e.lit);
    io.u8(e.onExcl);
    io.u8(e.kind);
    if (e.kind < kExplicit) {
        for (auto& c : e.crd) io.u64(c);
        for (auto& s : e.spd) io.u64(s);
        io.u64(e.psvd);
        io.u64(e.dop);
    } else {
        io.u8(e.az);
        io.u8(e.el);
        io.u8(e.radius);
        io.u8(e.errClass);
        io.u8(e.err);
        io.u8(e.heading);
    }
    io.u8(e.mask);
    for (int i = 0; i < 8; ++i)
        if ((e.mask >> i) & 1) transfer(io, e.field[i]);
}

template <class IO>
void transfer(IO& io, Slot& s) {
    io.u8(s.present);
    if (s.present >= kAbsent) return;
    io.u8(s.num);
    io.u8(s.lit);
    io.u8(s.elev);
    io.u8(s.actual);
    io.u16(s.psvd);
    io.u16(s.dop);
    io.u8(s.mask);
    for (int k = 0; k < kSignals; ++k)
        if ((s.mask >> k) & 1) transfer(io, s.psvdV[k]);
    if ((s.mask >> 5) & 1) transfer(io, s.dopV);
    if ((s.mask >> 6) & 1) transfer(io, s.elevV);
    if ((s.mask >> 7) & 1)
        for (auto& a : s.rawActual) io.u8(a);
}

template <class IO>
void transfer(IO& io, Round& r) {
    io.u8(r.tagStep);
    if (r.tagStep >= 220) io.u32(r.tagRaw);
    io.u8(r.flags);
    io.u8(r.edits);
    for (int i = 0; i < editsOf(r.edits); ++i) {
        io.u8(r.edit[i].entry);
        io.u8(r.edit[i].field);
        transfer(io, r.edit[i].v);
    }
    io.u8(r.calls);
    io.u8(r.pntSrc);
    io.u8(r.pntActual);
    io.u8(r.pntSys);
    io.u8(r.pntMask);
    for (int i = 0; i < 5; ++i)
        if ((r.pntMask >> i) & 1) transfer(io, r.pntV[i]);
    if ((r.pntMask >> 5) & 1) io.u16(r.pdop);
    io.u8(r.combSys);
    io.u8(r.spdSel);
    if (r.spdSel >= 192) transfer(io, r.spdV);
    io.u8(r.statsPnt);
    io.u8(r.tauPnt);
    io.u8(r.tauErr);
    if ((r.calls >> 3) & 1) {
        io.u8(r.minEpochs);
        io.u8(r.maskSel);
        if (r.maskSel >= 200) transfer(io, r.maskV);
        io.u8(r.dtSel);
        if (r.dtSel >= 192) transfer(io, r.dtV);
        io.u8(r.satSys);
        io.u8(r.drop);
    }
}

template <class IO>
void transfer(IO& io, Input& in) {
    io.u8(in.listFlags);
    io.u8(in.num);
    io.u32(in.tag);
    io.u8(in.geo.lat);
    io.u8(in.geo.lon);
    io.u8(in.geo.height);
    io.u16(in.geo.clock);
    io.u8(in.noise);
    for (auto& e : in.entry) transfer(io, e);
    io.u8(in.numGlo);
    io.u8(in.numGps);
    for (int i = 0; i < slotsRead(in.numGlo); ++i) transfer(io, in.glo[i]);
    for (int i = 0; i < slotsRead(in.numGps); ++i) transfer(io, in.gps[i]);
    io.u8(in.prgSel);
    if (in.prgSel >= 128) {
        io.u8(in.prgNum);
        for (int i = 0; i < prgRead(in.prgNum); ++i) {
            io.u8(in.prg[i].num);
            io.u8(in.prg[i].sys);
            io.u8(in.prg[i].um);
            if (in.prg[i].um >= 200) transfer(io, in.prg[i].umV);
        }
    }
    io.u8(in.rounds);
    for (int i = 0; i < roundsOf(in.rounds); ++i) transfer(io, in.round[i]);
}

using fuzzvalue::bitsOf;
using fuzzvalue::Writer;

}  // namespace raimfuzz
