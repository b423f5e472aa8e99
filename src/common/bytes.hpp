// Bounded little-endian reader over a byte range supplied from outside.
// Every read is checked against the range: a read that would reach past the
// end yields 0 instead of touching memory beyond it.  Callers that must
// react to short data test has() first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel {

// W bytes from p, little-endian.
template <unsigned W>
inline std::uint64_t loadLe(const std::uint8_t* p) noexcept {
    static_assert(W >= 1 && W <= 8);
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, W);
    } else {
        for (unsigned k = 0; k < W; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8u * k);
    }
    return v;
}

// Little-endian fields in terms of the reader's le<W>(off).
template <class Reader>
class LeFields {
public:
    std::uint16_t u16(std::size_t off) const noexcept { return static_cast<std::uint16_t>(get<2>(off)); }
    std::int16_t s16(std::size_t off) const noexcept {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(get<2>(off)));
    }
    std::uint32_t u32(std::size_t off) const noexcept { return static_cast<std::uint32_t>(get<4>(off)); }
    std::int32_t s32(std::size_t off) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(get<4>(off)));
    }
    std::uint64_t u48(std::size_t off) const noexcept { return get<6>(off); }
    // Two's complement 48-bit field, sign-extended.
    std::int64_t s48(std::size_t off) const noexcept {
        const std::uint64_t v = get<6>(off);
        return (v & 0x800000000000ull) != 0 ? static_cast<std::int64_t>(v | 0xFFFF000000000000ull)
                                            : static_cast<std::int64_t>(v);
    }
    std::int64_t s64(std::size_t off) const noexcept { return static_cast<std::int64_t>(get<8>(off)); }

private:
    template <unsigned W>
    std::uint64_t get(std::size_t off) const noexcept {
        return static_cast<const Reader*>(this)->template le<W>(off);
    }
};

class Bytes : public LeFields<Bytes> {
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

    // Little-endian unsigned field of W bytes; 0 when it does not fit.
    template <unsigned W>
    std::uint64_t le(std::size_t off) const noexcept {
        return has(off, W) ? loadLe<W>(p_ + off) : 0;
    }

    // Copies [off, off + len) to dst when the whole span is inside the range.
    bool copy(std::size_t off, std::size_t len, void* dst) const noexcept {
        if (!has(off, len)) return false;
        if (len != 0) std::memcpy(dst, p_ + off, len);
        return true;
    }

private:
    const std::uint8_t* p_ = nullptr;
    std::size_t n_ = 0;
};

// The same reads without bounds checks, for a range already checked to
// hold every offset read (the frame unpacker's complete sub-blocks).
class CheckedSpan : public LeFields<CheckedSpan> {
public:
    explicit CheckedSpan(const std::uint8_t* data) noexcept : p_(data) {}

    std::uint8_t u8(std::size_t off) const noexcept { return p_[off]; }
    template <unsigned W>
    std::uint64_t le(std::size_t off) const noexcept {
        return loadLe<W>(p_ + off);
    }

private:
    const std::uint8_t* p_;
};

}  // namespace qel
