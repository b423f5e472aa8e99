// A deterministic noise in -1 .. 1 from a round, an index and a seed: an
// integer hash (the finalizer of a 32-bit murmur-style mix) scaled to the
// interval, so that a synthetic input is the same on every run and machine.
#pragma once

#include <cstdint>

namespace qeltest {

inline double noise(std::uint32_t round, std::uint32_t index, std::uint32_t seed = 0) {
    std::uint32_t x = seed ^ (round * 0x9E3779B1u) ^ (index * 0x85EBCA77u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return static_cast<double>(x) / 2147483648.0 - 1.0;
}

}  // namespace qeltest
