// Fields of a stored GPS subframe image: the ten 24-bit words without
// parity, word 10 first, each least significant byte first, so that
// subframe data bit p (1..240, IS-GPS-200 numbering, word 1 first) is
// stored bit 240 - p counted from bit 0 of byte 0.  A field is then one
// contiguous little-endian run of stored bits, even across two words.
#pragma once

#include <cstdint>

namespace qel::gpsbits {

inline constexpr double kPi = 3.141592653589793;  // IS-GPS-200 semicircle to radian

// Unsigned field of `width` bits (at most 32) whose lowest stored bit is `lo`.
inline std::uint32_t u(const std::uint8_t* img, unsigned lo, unsigned width) noexcept {
    // The bytes that hold the field, least significant first (at most 5).
    const unsigned first = lo / 8, last = (lo + width - 1) / 8;
    std::uint64_t v = 0;
    for (unsigned b = last + 1; b-- > first;) v = (v << 8) | img[b];
    v >>= lo % 8;
    return static_cast<std::uint32_t>(width >= 32 ? v : v & ((std::uint64_t{1} << width) - 1));
}

// Two's complement field (IS-GPS-200 20.3.3: signed values are two's complement).
inline std::int32_t s(const std::uint8_t* img, unsigned lo, unsigned width) noexcept {
    const std::uint32_t v = u(img, lo, width);
    if (width < 32 && (v >> (width - 1)) != 0)
        return static_cast<std::int32_t>(static_cast<std::int64_t>(v) - (std::int64_t{1} << width));
    return static_cast<std::int32_t>(v);
}

// Stored bit positions of the HOW and word 3 fields used by several decoders.
inline constexpr unsigned kHowTow = 199;  // word 2 bits 1-17
inline constexpr unsigned kWeek = 182;    // subframe 1 word 3 bits 1-10

}  // namespace qel::gpsbits
