// GPS ephemeris from subframes 1-3 (IS-GPS-200, 20.3.3.3 and 20.3.3.4).
#pragma once

#include <cstdint>

#include "navinf/navinf.hpp"
#include "qel.h"

namespace qel {

class OprGps_t {
public:
    OprGps_t() noexcept { clear(); }

    // Files a subframe 1, 2 or 3 found in the block; a subframe 1 starts a
    // fresh set.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // Subframes 1, 2 and 3 held, 2 and 3 received within 750 s after 1.
    bool isCmplt() const noexcept;
    // Decodes the set into the table when complete; else leaves it alone.
    void getTbl(tblOprGps_t* tbl) const noexcept;
    void clear() noexcept;
    // The next getTbl decodes in full (after this assembler was copied from
    // another one, whose table it does not fill).
    void forgetDecoded() noexcept { decodedInto_ = nullptr; }
    // Decodes three caller-supplied 24-byte images (stored bytes 0-23 of
    // subframes 1, 2, 3).
    void check(const std::uint8_t* images, tblOprGps_t* tbl) noexcept;

    // Nominal user range accuracy of a 4-bit URA index (IS-GPS-200 20.3.3.3.1.3).
    static double uraOf(unsigned index) noexcept;

private:
    NavInfStr_t sf_[3];  // subframes 1, 2, 3
    // The table that holds the decoding of the subframe images it carries:
    // while they equal the subframes held, the set is not decoded again.
    mutable const tblOprGps_t* decodedInto_ = nullptr;
};

}  // namespace qel
