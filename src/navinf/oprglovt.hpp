// Ephemeris and time parameters from the GLONASS high-accuracy message:
// strings 1-10 of 10-s frames, the same quantities as the standard message
// with finer position and velocity.  They fill element 1 of a slot's
// tblOprGlo_t and tblTmPrmGlo_t (element 0 comes from the standard
// message).
#pragma once

#include <cstdint>

#include "navinf/navinf.hpp"
#include "qel.h"

namespace qel {

// Strings 1-7 and 10: time of day and clock (1), position and
// acceleration (2-4), velocity (5-7, with tb in 5 and gamma in 6), day
// number (10).
class OprGloVt_t {
public:
    static constexpr unsigned kSlots = 8;

    OprGloVt_t() noexcept { clear(); }

    // Files strings 1-7 and 10; a string 1 starts a fresh set.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // All eight held, each not earlier than the one before it and at most
    // 720 s after it.
    bool isCmplt() const noexcept;
    // Decodes a complete set; an incomplete one leaves the table untouched
    // and counts as success.  False when tb, a position, velocity or
    // acceleration is out of range: the table then has `actual` set and
    // the fields before the bad one decoded, and the strings are kept.
    // The header is not read.
    bool getTbl(tblOprGlo_t* tbl, tblHdr_t* hdr) const noexcept;
    void clear() noexcept;

private:
    NavInfStr_t str_[kSlots];  // strings 1, 2, 3, 4, 5, 6, 7, 10
};

// Time parameters from a 30-s cycle of three 10-s frames (phases 0, 1, 2):
// string 8 of each phase, string 9 of phase 2, and string 10 of phase 1
// (or 0) and of phase 2.
class TmPrmGloVt_t {
public:
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
    static constexpr unsigned kSlots = 6;

    TmPrmGloVt_t() noexcept { clear(); }

    // Files string 1 (which fixes the phase) and strings 8, 9 and 10 by it.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // All six held, none earlier than the first and none more than 720 s
    // after it.
    bool isCmplt() const noexcept;
    // Decodes a complete set; an incomplete one leaves the table untouched.
    // Always true; the header is not read.
    bool getTbl(tblTmPrmGlo_t* tbl, tblHdr_t* hdr) const noexcept;
    void clear() noexcept;

    // The phase 0-2 of the current frame, kNoPage while none is known.
    std::uint32_t numPageNow() const noexcept { return numPageNow_; }

private:
    // 1: string 8 of phase 0; 2: string 10 of phase 0 or 1, the later;
    // 3: string 8 of phase 1; 4, 5, 6: strings 8, 9, 10 of phase 2.
    NavInfStr_t str_[kSlots];
    std::uint32_t numPageNow_ = kNoPage;
};

}  // namespace qel
