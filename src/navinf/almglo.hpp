// GLONASS almanac of the whole constellation, from either navigation
// message: the standard-accuracy strings 6-15 of the 2.5-min superframe
// (GLONASS ICD 5.1, 4.5) and the high-accuracy strings 8, 9 and
// 10 of the 12-min cycle of 10-s frames.  Both fill tblAlmGlo_t: element 0
// of a slot's almanac tables from the standard message, element 1 from the
// high-accuracy one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "navinf/navinf.hpp"
#include "navinf/oprglo.hpp"
#include "qel.h"

namespace qel {

// Standard accuracy: two strings per satellite record.  Frames 1-4 of the
// superframe carry records 5(f-1)+1 ... 5f in strings 6-15; frame 5
// carries records 21-24 in strings 6-13 (its strings 14 and 15 hold the
// time parameters and reserved bits).
class AlmGloCt_t {
public:
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
    static constexpr unsigned kRecords = 24;
    static constexpr unsigned kSlots = 2 * kRecords;
    static constexpr std::uint32_t kSuperframeS = 150, kFrameS = 30;  // s

    AlmGloCt_t() noexcept { clear(); }

    // Files string 1 (which fixes the frame within the superframe), string
    // 5 (NA, N4) and the almanac strings 6-15 by that frame.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // A whole superframe held since a frame 1, received in order and
    // within one superframe.
    bool isCmplt() const noexcept;
    // Decodes a complete set into the table; an incomplete one leaves it
    // untouched.  Always true: a bad parameter marks only its record.  The
    // header is not read.
    bool getTbl(tblAlmGlo_t* tbl, tblHdr_t* hdr) const noexcept;
    void clear() noexcept;
    // The next getTbl decodes in full (after this assembler was copied from
    // another one, whose table it does not fill).
    void forgetDecoded() noexcept { decodedInto_ = nullptr; }

    // Filling state, for diagnostic dumps: the current frame (kNoPage while
    // none is known), the string-5 slot, and almanac slot k (1-48; null
    // for any other k).
    std::uint32_t numPageNow() const noexcept { return numPageNow_; }
    const NavInfStr_t& str5() const noexcept { return str5_; }
    const NavInfStr_t* almSlot(unsigned k) const noexcept {
        return k >= 1 && k <= kSlots ? &alm_[k - 1] : nullptr;
    }

    // Frame 1-5 within the superframe of a frame starting at tk seconds of
    // the day (superframes of 150 s from the start of the day).
    static std::uint32_t frameOfTk(std::uint32_t tk) noexcept { return gloFrameOfTk(tk); }
    // tk of string 1 (ICD bits 76-65: hours, minutes, half-minute), seconds.
    static std::uint32_t tkOfString1(const std::uint8_t* image) noexcept { return gloStringTk(image); }

    // One line of the filling state for diagnostic dumps (defined with the
    // table printers, which the library itself does not carry).
    void print() const noexcept { print(stdout); }
    void print(std::FILE* out) const noexcept;

private:
    NavInfStr_t str5_;
    NavInfStr_t alm_[kSlots];  // slot 2j-1: first string of record j, slot 2j: second
    std::uint32_t numPageNow_ = kNoPage;
    // Bit k-1 set once slot k was filled after the last clear: completeness
    // is decided without walking the 48 slots on every frame.
    std::uint64_t filled_ = 0;
    // The images each record of the table decodedInto_ was last decoded
    // from.  A record is a function of its two strings (and, after a bad
    // parameter, of the values it held before, which are that same earlier
    // decoding), and outside this assembler only the table's actual flag is
    // written: a record whose strings are unchanged is not decoded again.
    static constexpr std::size_t kImage = 10;
    mutable const tblAlmGlo_t* decodedInto_ = nullptr;
    mutable std::uint8_t decodedFrom_[kRecords][2 * kImage] = {};
    static constexpr std::uint64_t kAllSlots = (std::uint64_t{1} << kSlots) - 1;
};

// High accuracy: three consecutive 10-s frames per satellite record, 72
// frames in 12 minutes.  Strings 8 and 9 of the record's three frames and
// the last string 10 among them make seven strings A0-A6.
class AlmGloVt_t {
public:
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
    static constexpr unsigned kRecords = 24;
    static constexpr unsigned kArrays = 7;
    static constexpr std::uint32_t kFrames = 3 * kRecords;  // 10-s frames of the cycle

    AlmGloVt_t() noexcept { clear(); }

    // Files string 1 (which fixes the frame within the cycle) and strings
    // 8, 9 and 10 by that frame.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // All 7 x 24 strings held.
    bool isCmplt() const noexcept;
    // Decodes a complete set; an incomplete one leaves the table untouched.
    // Always true; the header is not read.
    bool getTbl(tblAlmGlo_t* tbl, tblHdr_t* hdr) const noexcept;
    void clear() noexcept;

    // The current frame 0-71 of the cycle, kNoPage while none is known.
    std::uint32_t numPageNow() const noexcept { return numPageNow_; }

    // Frame index 0-71 within the 12-min cycle of a string 1, from its
    // count of 10-s steps within the minute and its minutes; kNoPage when
    // these are no time of day (a count above 5 or minutes above 59).
    static std::uint32_t frameOfString1(const std::uint8_t* image) noexcept;

private:
    NavInfStr_t a_[kArrays][kRecords];
    std::uint32_t numPageNow_ = kNoPage;
};

}  // namespace qel
