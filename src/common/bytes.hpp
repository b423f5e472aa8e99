// Bounded little-endian reader over a byte range supplied from outside.
// Every read is checked against the range: a read that would reach past the
// end yields 0 instead of touching memory beyond it.  Callers that must
// react to short data test has() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel {

class Bytes {
public:
    constexpr Bytes() noexcept = default;
    constexpr Bytes(const std::uint8_t* data, std::size_t size) noexcept : p_(data), n_(size) {}

    constexpr std::size_t size() const noexcept { return n_; }
    constexpr const std::uint8_t* data() const noexcept { return p_; }

    // True when [off, off + len) lies inside the range.
    constexpr bool has(std::size_t off, std::size_t len) const noexcept {
        return off <= n_ && len <= n_ - off;
    }

    // The sub-range [off, off + len), clipped to this range.
    constexpr Bytes sub(std::size_t off, std::size_t len) const noexcept {
        if (off >= n_) return Bytes(p_ + n_, 0);
        const std::size_t room = n_ - off;
        return Bytes(p_ + off, len < room ? len : room);
    }

    constexpr std::uint8_t u8(std::size_t off) const noexcept { return off < n_ ? p_[off] : 0; }

    constexpr std::uint16_t u16(std::size_t off) const noexcept {
        return static_cast<std::uint16_t>(le(off, 2));
    }
    constexpr std::int16_t s16(std::size_t off) const noexcept {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(le(off, 2)));
    }
    constexpr std::uint32_t u32(std::size_t off) const noexcept {
        return static_cast<std::uint32_t>(le(off, 4));
    }
    constexpr std::int32_t s32(std::size_t off) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(le(off, 4)));
    }
    constexpr std::uint64_t u48(std::size_t off) const noexcept { return le(off, 6); }
    // Two's complement 48-bit field, sign-extended.
    constexpr std::int64_t s48(std::size_t off) const noexcept {
        const std::uint64_t v = le(off, 6);
        return (v & 0x800000000000ull) != 0
                   ? static_cast<std::int64_t>(v | 0xFFFF000000000000ull)
                   : static_cast<std::int64_t>(v);
    }
    constexpr std::int64_t s64(std::size_t off) const noexcept {
        return static_cast<std::int64_t>(le(off, 8));
    }

    // Copies [off, off + len) to dst when the whole span is inside the range.
    bool copy(std::size_t off, std::size_t len, void* dst) const noexcept {
        if (!has(off, len)) return false;
        if (len != 0) std::memcpy(dst, p_ + off, len);
        return true;
    }

private:
    constexpr std::uint64_t le(std::size_t off, unsigned width) const noexcept {
        if (!has(off, width)) return 0;
        std::uint64_t v = 0;
        for (unsigned k = 0; k < width; ++k) v |= static_cast<std::uint64_t>(p_[off + k]) << (8u * k);
        return v;
    }

    const std::uint8_t* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace qel
