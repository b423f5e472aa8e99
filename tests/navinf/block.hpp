// A composed frame holding one satellite block, parsed as the unpacker
// parses it, so the navigation classes can be fed directly.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/x0c.hpp"
#include "qelsim/frame.hpp"

namespace qeltest {

class ComposedBlock {
public:
    explicit ComposedBlock(const qelsim::Block& b) {
        qelsim::Frame f;
        f.blocks.push_back(b);
        qelsim::Layout layout;
        bytes_ = qelsim::compose(f, &layout);
        const std::size_t off = layout.blocks[0].offset;
        const qel::Bytes frame(bytes_.data(), bytes_.size());
        ok_ = qel::x0c::parseBlock(frame.sub(off, frame.size() - off), block_);
        EXPECT_TRUE(ok_);
        subOff_ = layout.blocks[0].sub;
    }
    const qel::x0c::Block& block() const { return block_; }
    // The frame byte at offset `at` of sub-block `sb` (to see corrections).
    std::uint8_t& at(int sb, std::size_t at) { return bytes_[subOff_[sb].offset + at]; }

private:
    std::vector<std::uint8_t> bytes_;
    qel::x0c::Block block_;
    std::array<qelsim::SubBlockLayout, qelsim::kSubBlockCount> subOff_{};
    bool ok_ = false;
};

// A GPS block carrying one subframe (30 bytes in the frame's order).
inline qelsim::Block gpsBlock(int prn, const std::array<std::uint8_t, 30>& subframe, std::uint16_t parity = 0) {
    qelsim::Block b = qelsim::Block::gps(static_cast<std::uint8_t>(prn));
    b.signal(0).pseudorange = 2.2e7;
    b.gpsSubframe = subframe;
    b.parityStatus = parity;
    return b;
}

// A GLONASS block carrying one standard-accuracy string (frame order).
inline qelsim::Block gloBlock(int slot, const std::array<std::uint8_t, 11>& str) {
    qelsim::Block b = qelsim::Block::glonass(static_cast<std::uint8_t>(slot), 1);
    b.signal(0).pseudorange = 2.1e7;
    b.glonassString = str;
    return b;
}

}  // namespace qeltest
