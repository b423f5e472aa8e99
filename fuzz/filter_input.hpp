// The input format of the filter fuzzer, shared by the target (which reads
// it through FuzzedDataProvider) and its seed maker (which writes it).  Both
// walk the same description with transfer(), as raim_input.hpp does, so a
// seed is read back exactly as it was written.  A short input reads as zeros
// from where it ends.
//
// An input is a satellite list whose observations follow tracks in time,
// the receiver's solutions, and rounds (epochs): each round moves the time
// tag, edits the list, and calls the filter family in an order of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "fuzz_value.hpp"

namespace filterfuzz {

using fuzzvalue::bitsOf;
using fuzzvalue::kKeep;
using fuzzvalue::kOffset;
using fuzzvalue::special;
using fuzzvalue::transfer;
using fuzzvalue::Value;
using fuzzvalue::valueOf;
using fuzzvalue::Writer;

constexpr int kSlots = 24;      // capacity of each array of a satellite list
constexpr int kSignals = 5;
constexpr int kMaxRounds = 64;  // a minute of epochs and a few more
constexpr int kMaxEdits = 6;    // changes to the list per round
constexpr int kOpsPerRound = 5;

// The path of one observable over the rounds: base + slope k + curv k^2 / 2
// at round k (seconds when the tags advance by one), as bit patterns.
struct Track {
    std::uint64_t base = 0, slope = 0, curv = 0;
};

// One entry of a satellite list.
struct Slot {
    std::uint8_t present = 0;  // below kAbsent: the entry's tables are given (see tablesOf)
    std::uint8_t sys = 0;      // below 128 the array's own system, else this byte
    std::uint8_t num = 0, lit = 0;
    std::uint8_t actual = 0;   // bit k: signal k's observation actual 1
    std::uint8_t addActual = 0, onSig0 = 0;
    std::uint8_t kind = 0;     // below kExplicit: a track made from the bytes below
    // Made tracks: range 1.9e7 .. 2.6e7 m, range rate up to 1 km/s, range
    // acceleration up to 0.5 m/s^2, phase start; the Doppler -rate / lambda.
    std::uint32_t range = 0;
    std::uint16_t rate = 0;   // signed, x 1000/32767 m/s
    std::uint8_t accel = 0;   // signed, x 0.004 m/s^2
    std::uint32_t phase = 0;  // cycles x 16
    // Explicit tracks (a seed's satellites): signals of sigMask only.
    std::uint8_t sigMask = 0;
    Track psvd[kSignals], dop[kSignals], faze[kSignals];
    // bits 0-4: signal k's psvd, dop, faze each get a Value every round;
    // bit 5: raw actual bytes; bit 6: no noise.
    std::uint8_t mask = 0;
    Value psvdV[kSignals], dopV[kSignals], fazeV[kSignals];
    std::uint8_t rawActual[kSignals] = {};
};
constexpr std::uint8_t kAbsent = 240;
constexpr std::uint8_t kExplicit = 128;

// A change to one entry for one round.  field (mod kFields): 0-4 psvd of
// signal k, 5-9 dop, 10-14 faze (the Value applied), 15-19 signal k's
// actual flag, 20 addInf actual, 21 onSig[0], 22 num, 23 the observation's
// time tag moved by v.sel as a signed byte (flags from v.sel, see flagOf).
struct Edit {
    std::uint8_t slot = 0;  // bit 7: the GPS array
    std::uint8_t field = 0;
    Value v;
};
constexpr int kFields = 24;

// The settings of an initStatic call.
struct StaticCfg {
    std::uint8_t wSel[5] = {};  // below 200: (wSel + 1) / 200; else a Value about 0.5
    Value wV[5];
    std::uint8_t nMaxSel = 0;   // below 200: that count x 50; else nMax raw
    std::uint32_t nMax = 0;
    std::uint8_t pdopMaxSel = 0;  // below 200: mod 100; else raw
    std::uint32_t pdopMax = 0;
    std::uint8_t sys = 0;         // settingOf
    std::uint8_t posMask = 0;     // bits 0-2: the start position's coordinate gets a Value
    Value posV[3];
    std::uint8_t tagSel = 0;      // start tag: the round's moved by a signed byte
};

// Operations, three bits each in Round::ops (0 ends the round's calls).
enum Op : unsigned {
    kStop = 0,
    kObs = 1,          // KalmanFilterObs
    kObs0 = 2,         // KalmanFilterObs0
    kCrdPnt = 3,       // KalmanFilterCrdPnt0 at the round's tag
    kInitStatic = 4,   // initStatic from the round's StaticCfg
    kStatic = 5,       // staticFilter at the round's tag
    kCrdPntTag = 6,    // KalmanFilterCrdPnt0 at the round's tag moved by pntTag
    kStaticTag = 7,    // staticFilter at the round's tag moved by pntTag
};

inline unsigned opAt(std::uint16_t ops, int i) { return (ops >> (3 * i)) & 7u; }

inline bool hasOp(std::uint16_t ops, unsigned op) {
    for (int i = 0; i < kOpsPerRound; ++i) {
        const unsigned o = opAt(ops, i);
        if (o == kStop) return false;
        if (o == op) return true;
    }
    return false;
}

struct Round {
    std::uint8_t tagStep = 0;  // below 200: +1; below 220: same tag; below 240: +tagRaw; else tagRaw
    std::uint32_t tagRaw = 0;
    std::uint8_t numSel = 0;   // below 224 the input's counts; else numGlo, numGps below
    std::uint8_t numGlo = 0, numGps = 0;
    std::uint8_t edits = 0;
    Edit edit[kMaxEdits];
    std::uint16_t ops = 0;
    // The solution: below 128 made from the receiver (noise, drift); below
    // 192 the explicit values; else all zeros.
    std::uint8_t pntSrc = 0;
    std::uint64_t pntRaw[5] = {};  // crd, dt, dtGps bit patterns
    std::uint8_t pntActual = 0;    // below 192: 1; 192: 0; else this byte
    std::uint8_t pntSys = 0;       // settingOf
    std::uint8_t pdopSel = 0;      // below 200: pdop (PDOP x 10) this value; else pdop raw
    std::uint16_t pdop = 0;
    std::uint8_t pntMask = 0;      // bits 0-4: crd, dt, dtGps get a Value
    Value pntV[5];
    std::uint8_t pntTag = 0;       // signed tag offset of kCrdPntTag and kStaticTag
    StaticCfg init;                // read when ops hold kInitStatic
};

struct Input {
    std::uint32_t tag = 0;
    std::uint8_t numGlo = 0, numGps = 0;
    // The receiver: on the ellipsoid, with a clock offset and drift.
    std::uint8_t lat = 0, lon = 0, height = 0;
    std::uint16_t clock = 0;   // signed, x 10 ns
    std::uint8_t drift = 0;    // signed, x 1 ns/s
    std::uint8_t noise = 0;    // bits 0-5 range noise x 0.25 m; bits 6-7 solution noise class
    Slot glo[kSlots], gps[kSlots];
    std::uint8_t rounds = 0;
    Round round[kMaxRounds];
};

// ---- interpretations shared by reader and writer ----------------------------

inline int roundsOf(std::uint8_t b) { return 1 + b % kMaxRounds; }
inline int editsOf(std::uint8_t b) { return b % (kMaxEdits + 1); }
inline int slotsRead(std::uint8_t num) { return std::min<int>(num, kSlots); }
// A setting: 0, 1, 10, or above 127 any other value.
inline unsigned char settingOf(std::uint8_t b) {
    constexpr unsigned char s[3] = {0, 1, 10};
    return b < 128 ? s[b % 3] : b;
}
// A flag byte: mostly 1, sometimes 0, sometimes anything.
inline unsigned char flagOf(std::uint8_t b) { return b < 160 ? 1 : (b < 224 ? 0 : b); }

// Which tables an entry holds: 0 all three; 1 no addInf; 2 no obs; 3 no hdr.
inline int tablesOf(std::uint8_t present) { return present < 200 ? 0 : 1 + (present - 200) % 3; }

// ---- the walk --------------------------------------------------------------

template <class IO>
void transfer(IO& io, Track& t) {
    io.u64(t.base);
    io.u64(t.slope);
    io.u64(t.curv);
}

template <class IO>
void transfer(IO& io, Slot& s) {
    io.u8(s.present);
    if (s.present >= kAbsent) return;
    io.u8(s.sys);
    io.u8(s.num);
    io.u8(s.lit);
    io.u8(s.actual);
    io.u8(s.addActual);
    io.u8(s.onSig0);
    io.u8(s.kind);
    if (s.kind < kExplicit) {
        io.u32(s.range);
        io.u16(s.rate);
        io.u8(s.accel);
        io.u32(s.phase);
    } else {
        io.u8(s.sigMask);
        for (int k = 0; k < kSignals; ++k) {
            if (((s.sigMask >> k) & 1) == 0) continue;
            transfer(io, s.psvd[k]);
            transfer(io, s.dop[k]);
            transfer(io, s.faze[k]);
        }
    }
    io.u8(s.mask);
    for (int k = 0; k < kSignals; ++k) {
        if (((s.mask >> k) & 1) == 0) continue;
        transfer(io, s.psvdV[k]);
        transfer(io, s.dopV[k]);
        transfer(io, s.fazeV[k]);
    }
    if ((s.mask >> 5) & 1)
        for (auto& a : s.rawActual) io.u8(a);
}

template <class IO>
void transfer(IO& io, StaticCfg& c) {
    for (int k = 0; k < 5; ++k) {
        io.u8(c.wSel[k]);
        if (c.wSel[k] >= 200) transfer(io, c.wV[k]);
    }
    io.u8(c.nMaxSel);
    if (c.nMaxSel >= 200) io.u32(c.nMax);
    io.u8(c.pdopMaxSel);
    if (c.pdopMaxSel >= 200) io.u32(c.pdopMax);
    io.u8(c.sys);
    io.u8(c.posMask);
    for (int k = 0; k < 3; ++k)
        if ((c.posMask >> k) & 1) transfer(io, c.posV[k]);
    io.u8(c.tagSel);
}

template <class IO>
void transfer(IO& io, Round& r) {
    io.u8(r.tagStep);
    if (r.tagStep >= 220) io.u32(r.tagRaw);
    io.u8(r.numSel);
    if (r.numSel >= 224) {
        io.u8(r.numGlo);
        io.u8(r.numGps);
    }
    io.u8(r.edits);
    for (int i = 0; i < editsOf(r.edits); ++i) {
        io.u8(r.edit[i].slot);
        io.u8(r.edit[i].field);
        transfer(io, r.edit[i].v);
    }
    io.u16(r.ops);
    io.u8(r.pntSrc);
    if (r.pntSrc >= 128 && r.pntSrc < 192)
        for (auto& p : r.pntRaw) io.u64(p);
    io.u8(r.pntActual);
    io.u8(r.pntSys);
    io.u8(r.pdopSel);
    if (r.pdopSel >= 200) io.u16(r.pdop);
    io.u8(r.pntMask);
    for (int i = 0; i < 5; ++i)
        if ((r.pntMask >> i) & 1) transfer(io, r.pntV[i]);
    io.u8(r.pntTag);
    if (hasOp(r.ops, kInitStatic)) transfer(io, r.init);
}

template <class IO>
void transfer(IO& io, Input& in) {
    io.u32(in.tag);
    io.u8(in.numGlo);
    io.u8(in.numGps);
    io.u8(in.lat);
    io.u8(in.lon);
    io.u8(in.height);
    io.u16(in.clock);
    io.u8(in.drift);
    io.u8(in.noise);
    for (int i = 0; i < slotsRead(in.numGlo); ++i) transfer(io, in.glo[i]);
    for (int i = 0; i < slotsRead(in.numGps); ++i) transfer(io, in.gps[i]);
    io.u8(in.rounds);
    for (int i = 0; i < roundsOf(in.rounds); ++i) transfer(io, in.round[i]);
}

// The ops word of a sequence of operations.
inline std::uint16_t opsOf(std::initializer_list<unsigned> ops) {
    std::uint16_t w = 0;
    int i = 0;
    for (const unsigned o : ops) w = static_cast<std::uint16_t>(w | ((o & 7u) << (3 * i++)));
    return w;
}

}  // namespace filterfuzz
