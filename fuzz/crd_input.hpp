// The input format of the host-table fuzzer (fuzz_crd), shared by the target
// (which reads it through FuzzedDataProvider) and its seed maker (which
// writes it).  Both walk the same description with transfer(), so a seed is
// read back exactly as it was written.
//
// An input is a satellite list as a host could hand it to the coordinate
// service, field by field: every table may be absent (a null pointer), every
// double a realistic value, a special one (NaN, infinities, 1e300, ...), a
// shifted one or a raw bit pattern (fuzz_value.hpp), every time a realistic
// one or any 32-bit value; the counts run to 25 and beyond.  Then the calls
// to make, and edits of the coordinate list before it goes to the solver.
//
// Every field is an unsigned integer taken with ConsumeIntegral, i.e. from
// the end of the input, most significant byte first.  A short input reads
// as zeros from where it ends.
#pragma once

#include <cstdint>

#include "fuzz_value.hpp"
#include "qel.h"

namespace crdfuzz {

constexpr int kSlots = 24;     // capacity of each array of a satellite list
constexpr int kEntries = 24;   // capacity of a coordinate list
constexpr int kSignals = 5;
constexpr int kMaxEdits = 6;   // changes to the coordinate list before the solver

using fuzzvalue::transfer;
using fuzzvalue::Value;
using fuzzvalue::valueOf;

// A 32-bit time field: below kRawTime one of the realistic values the
// target derives from the epoch (sel picks an age in whole steps), from
// kRawTime on the raw value.
struct Time {
    std::uint8_t sel = 0;
    std::uint32_t raw = 0;
};
constexpr std::uint8_t kRawTime = 128;

template <class IO>
void transfer(IO& io, Time& t) {
    io.u8(t.sel);
    if (t.sel >= kRawTime) io.u32(t.raw);
}

// Which tables of a satellite are present: bit 0 header, 1 observations,
// 2 ephemeris, 3 (GPS) ionosphere.
constexpr std::uint8_t kHasHdr = 1, kHasObs = 2, kHasOpr = 4, kHasIon = 8;

// Header and observations of one satellite.
struct Obs {
    std::uint8_t num = 0, lit = 0, badNav = 0;
    std::uint8_t actual = 0;  // bit k: signal k present
    Value psvd[kSignals], dop[kSignals];
};

template <class IO>
void transfer(IO& io, Obs& o) {
    io.u8(o.num);
    io.u8(o.lit);
    io.u8(o.badNav);
    io.u8(o.actual);
    for (int k = 0; k < kSignals; ++k)
        if ((o.actual >> k) & 1) {
            transfer(io, o.psvd[k]);
            transfer(io, o.dop[k]);
        }
}

// A GLONASS satellite: the standard-accuracy ephemeris (slot 0) and, when
// bit 4 of tables is set, the same one as the high-accuracy ephemeris.
constexpr int kGloFields = 12;  // x y z vx vy vz ax ay az tau gamma dTau
struct GloSat {
    std::uint8_t tables = 0;
    Obs obs;
    std::uint8_t oprActual = 0;
    Time tb;
    Value f[kGloFields];
};

template <class IO>
void transfer(IO& io, GloSat& s) {
    io.u8(s.tables);
    if ((s.tables & (kHasHdr | kHasObs)) != 0) transfer(io, s.obs);
    if ((s.tables & kHasOpr) != 0) {
        io.u8(s.oprActual);
        transfer(io, s.tb);
        for (auto& v : s.f) transfer(io, v);
    }
}

// A GPS satellite's ephemeris and clock fields, in tblOprGps_t's order:
// af0 af1 af2 tgd sqrtA e m0 dn omega omega0 omegaDot i0 idot cus cuc crs
// crc cis cic.
constexpr int kGpsFields = 19;
struct GpsSat {
    std::uint8_t tables = 0;
    Obs obs;
    std::uint8_t oprActual = 0;
    Time toe, toc;
    Value f[kGpsFields];
    std::uint8_t ionActual = 0;
    Value alpha[4], beta[4];
};

// The ephemeris doubles in the order of the input's fields (const or not).
template <class Opr>
auto* gloField(Opr& o, int i) {
    decltype(&o.x) const f[kGloFields] = {&o.x,  &o.y,  &o.z,  &o.vx,  &o.vy,    &o.vz,
                                          &o.ax, &o.ay, &o.az, &o.tau, &o.gamma, &o.dTau};
    return f[i];
}

template <class Opr>
auto* gpsField(Opr& o, int i) {
    decltype(&o.af0) const f[kGpsFields] = {&o.af0, &o.af1,    &o.af2,    &o.tgd,      &o.sqrtA, &o.e,    &o.m0,
                                            &o.dn,  &o.omega,  &o.omega0, &o.omegaDot, &o.i0,    &o.idot, &o.cus,
                                            &o.cuc, &o.crs,    &o.crc,    &o.cis,      &o.cic};
    return f[i];
}

template <class IO>
void transfer(IO& io, GpsSat& s) {
    io.u8(s.tables);
    if ((s.tables & (kHasHdr | kHasObs)) != 0) transfer(io, s.obs);
    if ((s.tables & kHasOpr) != 0) {
        io.u8(s.oprActual);
        transfer(io, s.toe);
        transfer(io, s.toc);
        for (auto& v : s.f) transfer(io, v);
    }
    if ((s.tables & kHasIon) != 0) {
        io.u8(s.ionActual);
        for (auto& v : s.alpha) transfer(io, v);
        for (auto& v : s.beta) transfer(io, v);
    }
}

struct Edit {
    std::uint8_t entry = 0, field = 0;  // field % 9: crd 0-2, spd 3-5, psvd 6, dop 7, onExcl 8
    Value v;
};

// Bits of Input::flags.
constexpr std::uint8_t kNullList = 1, kNullGlo = 2, kNullGps = 4, kNoMeteo = 8;
// Bits of Input::calls.
constexpr std::uint8_t kCallGet = 1, kCallGetGlo = 2, kCallGetGps = 4, kCallSolve = 8, kCallTau = 16,
                       kNullCrdList = 32, kNullCrdTable = 64;

struct Input {
    std::uint32_t tag = 0;
    std::uint8_t leap = 0;
    std::uint8_t flags = 0;
    std::uint8_t numGlo = 0, numGps = 0;  // above 25 stands for 25 + the byte (up to 2^32 - 1 at 255)
    std::uint8_t meteoActual = 0;
    Value temp, press, humid;
    std::uint8_t pointKind = 0;  // % 4: 0 none, 1 Cartesian, 2 geodetic, 3 the kind byte raw
    std::uint8_t pointFrame = 0;
    std::uint8_t lat = 0, lon = 0, height = 0;  // the realistic point (fuzz_support's receiverPosition)
    Value point[3];
    GloSat glo[kSlots];
    GpsSat gps[kSlots];
    std::uint8_t calls = 0;
    std::uint8_t k = 0, s2 = 0;  // getGlo signal indices (signed bytes)
    std::uint8_t setting = 0;    // % 4: 0, 1, 10, the byte raw
    std::uint8_t numCrd = 0;     // below 200 the service's count; else 200 + the count (up to 55)
    Value tau;
    std::uint8_t edits = 0;
    Edit edit[kMaxEdits];
};

// How many satellites of an array the input describes: at most the 24 the
// array holds (a count of 25 names an entry past it, which must never be
// read).
inline int described(std::uint8_t n) { return n <= kSlots ? n : kSlots; }

inline unsigned countOf(std::uint8_t n) {
    if (n <= kSlots + 1) return n;
    if (n == 255) return 0xFFFFFFFFu;
    return n;
}

inline int editsOf(std::uint8_t n) { return n % (kMaxEdits + 1); }

template <class IO>
void transfer(IO& io, Input& in) {
    io.u32(in.tag);
    io.u8(in.leap);
    io.u8(in.flags);
    io.u8(in.numGlo);
    io.u8(in.numGps);
    io.u8(in.meteoActual);
    transfer(io, in.temp);
    transfer(io, in.press);
    transfer(io, in.humid);
    io.u8(in.pointKind);
    io.u8(in.pointFrame);
    io.u8(in.lat);
    io.u8(in.lon);
    io.u8(in.height);
    for (auto& v : in.point) transfer(io, v);
    for (int i = 0; i < described(in.numGlo); ++i) transfer(io, in.glo[i]);
    for (int i = 0; i < described(in.numGps); ++i) transfer(io, in.gps[i]);
    io.u8(in.calls);
    io.u8(in.k);
    io.u8(in.s2);
    io.u8(in.setting);
    io.u8(in.numCrd);
    transfer(io, in.tau);
    io.u8(in.edits);
    for (int i = 0; i < editsOf(in.edits); ++i) {
        io.u8(in.edit[i].entry);
        io.u8(in.edit[i].field);
        transfer(io, in.edit[i].v);
    }
}

using fuzzvalue::bitsOf;
using fuzzvalue::Writer;

}  // namespace crdfuzz
