// What the fuzz targets share: the reader of the input formats (the
// counterpart of fuzzvalue::Writer), the bound on a call's time, bitwise
// comparison of doubles and of solution tables, and the receiver's position
// from the input's latitude, longitude and height bytes, and the step of the
// time tag from round to round.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "qel.h"

namespace fuzzsupport {

// The library's calls take microseconds; one that takes longer than this traps.
// The time is the calling thread's CPU time, so that a machine busy with
// other work does not make a call look slow.
constexpr auto kCallBound = std::chrono::milliseconds(50);

inline std::chrono::nanoseconds threadCpuTime() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : fdp_(data, size) {}
    void u8(std::uint8_t& v) { v = fdp_.ConsumeIntegral<std::uint8_t>(); }
    void u16(std::uint16_t& v) { v = fdp_.ConsumeIntegral<std::uint16_t>(); }
    void u32(std::uint32_t& v) { v = fdp_.ConsumeIntegral<std::uint32_t>(); }
    void u64(std::uint64_t& v) { v = fdp_.ConsumeIntegral<std::uint64_t>(); }

private:
    FuzzedDataProvider fdp_;
};

template <class F>
auto timed(F&& f) {
    const auto t0 = threadCpuTime();
    auto r = f();
    if (threadCpuTime() - t0 > kCallBound) __builtin_trap();
    return r;
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline double fromBits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

inline bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Position and both clock offsets of a solution table.
inline bool finite(const tblCrdPnt_t& p) { return finite3(p.crd) && std::isfinite(p.dt) && std::isfinite(p.dtGps); }

// Field by field: a copy of a whole table may carry other padding bytes.
// sameHead compares all but the position and the clock offsets.
inline bool sameHead(const tblCrdPnt_t& a, const tblCrdPnt_t& b) {
    return a.length == b.length && a.actual == b.actual && a.sys == b.sys && a.numGlo == b.numGlo &&
           a.numGps == b.numGps && a.pdop == b.pdop && std::memcmp(a.satGlo, b.satGlo, sizeof a.satGlo) == 0 &&
           std::memcmp(a.satGps, b.satGps, sizeof a.satGps) == 0;
}

inline bool samePnt(const tblCrdPnt_t& a, const tblCrdPnt_t& b) {
    bool same = sameHead(a, b) && sameBits(a.dt, b.dt) && sameBits(a.dtGps, b.dtGps);
    for (int k = 0; k < 3; ++k) same = same && sameBits(a.crd[k], b.crd[k]);
    return same;
}

// A round's time tag from the one before: below 200 one second on, below 220
// the same, below 240 `raw` seconds on (modulo 2^32), above that `raw` itself.
inline std::uint32_t nextTag(std::uint32_t tag, std::uint8_t step, std::uint32_t raw) {
    if (step < 200) return tag + 1;
    if (step < 220) return tag;
    if (step < 240) return tag + raw;
    return raw;
}

// A point on the WGS-84 ellipsoid's surface or above it, ECEF, m: latitude
// -80 .. 80 degrees in 255 steps, longitude 0 .. 360 degrees in 256, height
// in 10 m.
inline void receiverPosition(std::uint8_t lat, std::uint8_t lon, std::uint8_t height, double pos[3]) {
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    constexpr double kWgsA = 6378137.0;          // WGS-84 semi-major axis, m
    constexpr double kWgsE2 = 6.69437999014e-3;  // WGS-84 first eccentricity squared
    const double la = (-80.0 + 160.0 * lat / 255.0) * kDeg;
    const double lo = (360.0 * lon / 256.0) * kDeg;
    const double h = 10.0 * height;
    const double n = kWgsA / std::sqrt(1.0 - kWgsE2 * std::sin(la) * std::sin(la));
    pos[0] = (n + h) * std::cos(la) * std::cos(lo);
    pos[1] = (n + h) * std::cos(la) * std::sin(lo);
    pos[2] = (n * (1.0 - kWgsE2) + h) * std::sin(la);
}

}  // namespace fuzzsupport
