// Layout of a satellite block of the receiver's 0x0C frame, shared by the
// frame unpacker and the navigation-string finder.
//
// A block: byte 0 system bit and satellite number, byte 1 frequency channel,
// bytes 2-3 the sub-block mask (bit i = sub-block i present), then the
// present sub-blocks in increasing order, each opening with a length byte
// that counts the whole sub-block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/bytes.hpp"

namespace qel::x0c {

inline constexpr std::size_t kBlockHead = 4;  // bytes before the first sub-block
inline constexpr unsigned kNumSubBlocks = 16;
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Fixed frame header fields (byte offsets).
inline constexpr std::size_t kHdrType = 0;
inline constexpr std::size_t kHdrLength = 1;
inline constexpr std::size_t kHdrFirstBlock = 3;
inline constexpr std::size_t kHdrRsvrTime = 4;
inline constexpr std::size_t kHdrNumBlocks = 9;
inline constexpr std::size_t kHdrGpsUtc = 14;
inline constexpr std::size_t kHdrTemp = 19;
inline constexpr std::size_t kHdrPress = 21;
inline constexpr std::size_t kHdrHumid = 23;
inline constexpr std::size_t kHdrFixed = 25;  // bytes of the fixed header
inline constexpr std::uint8_t kFrameType = 12;

inline std::uint16_t mask(Bytes block) noexcept { return block.u16(2); }

// Length of the block that starts at the beginning of `rest`, or 0 when the
// block does not lie wholly inside `rest` (a sub-block or its length byte
// beyond the end) or one of its sub-blocks has the length 0.
inline std::size_t blockLength(Bytes rest) noexcept {
    if (!rest.has(0, kBlockHead)) return 0;
    const std::uint16_t m = mask(rest);
    std::size_t off = kBlockHead;
    for (unsigned i = 0; i < kNumSubBlocks; ++i) {
        if ((m & (1u << i)) == 0) continue;
        if (!rest.has(off, 1)) return 0;
        const std::size_t len = rest.u8(off);
        if (len == 0 || !rest.has(off, len)) return 0;
        off += len;
    }
    return off;
}

// A block checked to lie inside its frame, with the place of every present
// sub-block found in one pass.
struct Block {
    Bytes bytes;                          // the block, exactly its length
    std::uint16_t mask = 0;
    std::uint16_t off[kNumSubBlocks] = {};  // offset of sub-block i; meaningful when present
    // Verdicts of the navigation-string checks already made on this block,
    // by string kind (0 not yet, 1 passed, 2 refused): every assembler of a
    // satellite looks at the same string of the same frame.
    mutable std::uint8_t navVerdict[4] = {};
    mutable const std::uint8_t* navString[4] = {};  // where a passed string lies
    mutable std::uint8_t navNumber[4] = {};         // and its number

    bool has(unsigned i) const noexcept { return (mask & (1u << i)) != 0; }
    // Blocks are parsed only from the host's frame, which the interface
    // takes as writable memory: a single-bit correction of a GLONASS string
    // is written back there.
    std::uint8_t* writable(std::size_t at) const noexcept {
        return const_cast<std::uint8_t*>(bytes.data()) + at;
    }
    // Sub-block i as its own range (empty when absent).
    Bytes sub(unsigned i) const noexcept {
        return has(i) ? bytes.sub(off[i], bytes.u8(off[i])) : Bytes();
    }
};

// Checks the block at the start of `rest` as blockLength() does and records
// its sub-blocks; false when it does not lie wholly inside `rest`.
inline bool parseBlock(Bytes rest, Block& out) noexcept {
    if (!rest.has(0, kBlockHead)) return false;
    out.mask = mask(rest);
    std::size_t off = kBlockHead;
    for (unsigned m = out.mask; m != 0; m &= m - 1) {
        const auto i = static_cast<unsigned>(std::countr_zero(m));
        if (!rest.has(off, 1)) return false;
        const std::size_t len = rest.u8(off);
        if (len == 0 || !rest.has(off, len)) return false;
        out.off[i] = static_cast<std::uint16_t>(off);
        off += len;
    }
    out.bytes = rest.sub(0, off);
    for (auto& v : out.navVerdict) v = 0;
    return true;
}

// Offset of sub-block i within the block, or kNone when it is absent or
// does not lie inside the block.
inline std::size_t subBlockOffset(Bytes block, unsigned i) noexcept {
    if (i >= kNumSubBlocks || !block.has(0, kBlockHead)) return kNone;
    const std::uint16_t m = mask(block);
    if ((m & (1u << i)) == 0) return kNone;
    std::size_t off = kBlockHead;
    for (unsigned k = 0; k < i; ++k) {
        if ((m & (1u << k)) == 0) continue;
        const std::size_t len = block.u8(off);
        if (len == 0 || !block.has(off, len)) return kNone;
        off += len;
    }
    const std::size_t len = block.u8(off);
    if (len == 0 || !block.has(off, len)) return kNone;
    return off;
}

}  // namespace qel::x0c
