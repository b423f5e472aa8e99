// The subframe 4/5 assemblers: almanac week extension.
#include <gtest/gtest.h>

#include "navinf/almgps.hpp"

namespace {

using qel::AlmGps_t;

TEST(AlmGpsWeek, ExtensionAroundThe256WeekBlock) {
    struct Case {
        std::uint32_t wn, wna8, wna;
    };
    const Case cases[] = {
        {600, 250, 506},  // lo 88, d = 162: the previous block
        {752, 5, 773},    // lo 240, d = -235: the next block
        {600, 216, 728},  // d = 128 keeps the block
        {600, 88, 600},   // the same week
        {600, 0, 512},    // d = -88
        {255, 127, 127},  // d = -128 keeps the block
        {256, 0, 256},
        {1023, 255, 1023},
        // Before week 256 a step down would leave week 0: stored as 0, an
        // almanac week no current one can lose against.
        {10, 250, 0},
        {100, 240, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AlmGps_t::extendWeek(c.wn, c.wna8), c.wna) << c.wn << " " << c.wna8;
}

}  // namespace
