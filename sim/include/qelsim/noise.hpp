// Deterministic pseudo-random numbers for the synthetic scenarios.
//
// Every draw is a pure function of a seed and a key (epoch, satellite, signal, ...), so any
// epoch of a scenario can be computed on its own and in any order, and the same on every
// compiler and standard library: the generators are fixed (SplitMix64 to derive states,
// xoshiro256** to draw), the integer-to-double conversions exact, and the one Gaussian transform
// is written out here instead of std::normal_distribution, whose algorithm each library picks.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace qelsim {

// SplitMix64 (S. Vigna): one 64-bit state, step 0x9E3779B97F4A7C15.
class SplitMix64 {
 public:
  explicit constexpr SplitMix64(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// A 64-bit key from a seed and a list of integers: each folded in through a SplitMix64 step.
constexpr std::uint64_t mixKey(std::uint64_t seed, std::initializer_list<std::uint64_t> parts) {
  std::uint64_t h = SplitMix64(seed).next();
  for (const std::uint64_t p : parts) h = SplitMix64(h ^ p).next();
  return h;
}

// xoshiro256** 1.0 (D. Blackman, S. Vigna), its state filled from SplitMix64 of the key.
class RandomStream {
 public:
  explicit constexpr RandomStream(std::uint64_t key) {
    SplitMix64 sm(key);
    for (auto& w : s_) w = sm.next();
  }

  constexpr std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform on [0, 1): the top 53 bits times 2^-53, exact.
  constexpr double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform on [lo, hi).
  constexpr double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Integer uniform on [lo, hi] (hi - lo below 2^32; the modulo bias is below 2^-32).
  constexpr std::int64_t integer(std::int64_t lo, std::int64_t hi) {
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>((next() >> 32) % span);
  }

  // Standard normal deviate, Box-Muller: sqrt(-2 ln u1) cos(2 pi u2) with u1 in (0, 1].
  double gaussian() {
    const double u1 = 1.0 - uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

  // A normal deviate of standard deviation sigma rounded to a whole number of `step`s. The
  // rounding makes the value an exact multiple of the step: a last-bit difference in the
  // library's log or cos can change it only at an exact tie, never by an ulp.
  double gaussian(double sigma, double step) {
    return static_cast<double>(std::llround(gaussian() * sigma / step)) * step;
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4]{};
};

}  // namespace qelsim
