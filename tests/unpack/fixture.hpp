// Shared helpers of the unpacker tests: a converter handle and composed
// frames fed through a guarded buffer of exactly the frame's length.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qel.h"
#include "qelsim/frame.hpp"
#include "support/guarded.hpp"

namespace qeltest {

class Converter : public ::testing::Test {
protected:
    void SetUp() override {
        h = cnvx0c_init();
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override { cnvx0c_finit(h); }

    lsttblSat_t* feedBytes(const std::vector<std::uint8_t>& bytes) {
        GuardedFrame g(bytes);
        return static_cast<lsttblSat_t*>(cnvx0c_upx0c(h, g.data()));
    }
    lsttblSat_t* feed(const qelsim::Frame& f) { return feedBytes(qelsim::compose(f)); }
    tblGpsUtc_t* gpsUtc() { return static_cast<tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(h)); }

    int* h = nullptr;
};

// A GLONASS satellite with the standard-accuracy signal on L1.
inline qelsim::Block glo(std::uint8_t num, int channel, double psr = 21.0e6) {
    qelsim::Block b = qelsim::Block::glonass(num, channel);
    b.signal(qelsim::kSigC1).pseudorange = psr;
    b.elevation = 30.0;
    return b;
}

// A GPS satellite with L1 C/A.
inline qelsim::Block gps(std::uint8_t prn, double psr = 22.0e6) {
    qelsim::Block b = qelsim::Block::gps(prn);
    b.signal(qelsim::kSigC1).pseudorange = psr;
    b.elevation = 40.0;
    return b;
}

inline qelsim::Frame frameOf(std::vector<qelsim::Block> blocks, std::uint32_t rsvr = 1300000000u) {
    qelsim::Frame f;
    f.header.receiverTime = rsvr;
    f.blocks = std::move(blocks);
    return f;
}

}  // namespace qeltest
