// GLONASS standard-accuracy message (GLONASS ICD, 4.4): the immediate data
// of strings 1-4 as an ephemeris, and the time parameters of string 5 and
// of string 14 of frame 5.
#pragma once

#include <cstdint>

#include "navinf/navinf.hpp"
#include "qel.h"

namespace qel {

// Frame start tk of string 1 (seconds of the day) and the number 1-5 of
// the 30-s frame it opens within the 2.5-min superframe.
std::uint32_t gloStringTk(const std::uint8_t* string1) noexcept;
std::uint32_t gloFrameOfTk(std::uint32_t tk) noexcept;

class OprGloCt_t {
public:
    OprGloCt_t() noexcept { clear(); }

    // Files strings 1-4; string 1 starts a new set.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // Strings 1-4 held, received in order within one 30-s frame.
    bool isCmplt() const noexcept;
    // Decodes a complete set; false when a value lies outside its ICD range
    // (the header then carries 0x30 and the set is dropped).
    bool getTbl(tblOprGlo_t* tbl, tblHdr_t* hdr) noexcept;
    void clear() noexcept;
    // The next getTbl decodes in full (after this assembler was copied from
    // another one, whose table it does not fill).
    void forgetDecoded() noexcept { decodedInto_ = nullptr; }
    // Decodes four caller-supplied 10-byte images; returns getTbl's verdict.
    bool check(const std::uint8_t* images, tblOprGlo_t* tbl, tblHdr_t* hdr) noexcept;

    // Accuracy in metres of the 4-bit FT index (GLONASS ICD Table 4.4).
    static double uraOfFt(unsigned ft) noexcept;

private:
    NavInfStr_t str_[4];
    // The table that holds the decoding of the string images it carries:
    // while they equal the strings held, the set is not decoded again.
    const tblOprGlo_t* decodedInto_ = nullptr;
};

class TmPrmGloCt_t {
public:
    static constexpr std::uint32_t kNoFrame = 0xFFFFFFFFu;

    TmPrmGloCt_t() noexcept { clear(); }

    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    bool isCmplt() const noexcept;
    // Always true; the header is not read.
    bool getTbl(tblTmPrmGlo_t* tbl, tblHdr_t* hdr) const noexcept;
    void clear() noexcept;

private:
    NavInfStr_t str5_;
    NavInfStr_t str14_;
    std::uint32_t numPageNow_ = kNoFrame;
};

}  // namespace qel
