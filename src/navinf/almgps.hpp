// The subcommutated part of the GPS message (subframes 4 and 5, 25 pages
// of the 12.5-min superframe): almanac, GPS-UTC parameters and ionosphere
// coefficients (IS-GPS-200, 20.3.3.5).
#pragma once

#include <cstdint>

#include "navinf/navinf.hpp"
#include "qel.h"

namespace qel {

class AlmGps_t {
public:
    static constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;

    AlmGps_t() noexcept { clear(); }

    // Files subframe 1 (which fixes the page of its 30-s frame) and the
    // almanac pages of subframes 4 and 5 by that page.
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    // One whole superframe held: pages 1-25 since a page 1.
    bool isCmplt() const noexcept;
    void getTbl(tblAlmGps_t* tbl) const noexcept;
    void clear() noexcept;

    // Almanac week from the 8-bit WNa and the 10-bit week of subframe 1.
    static std::uint32_t extendWeek(std::uint32_t wn, std::uint32_t wna8) noexcept;

private:
    NavInfStr_t sf1_;
    NavInfStr_t sf4p25_;
    NavInfStr_t sf5p25_;
    NavInfStr_t prn_[32];
    std::uint32_t numPageNow_ = kNoPage;
};

// Subframe 4 page 18 (SV ID 56): GPS-UTC parameters.
class TmPrmGps_t {
public:
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    bool isCmplt() const noexcept { return page18_.isCmplt(); }
    void getTbl(tblTimePrmGps_t* tbl) const noexcept;
    void clear() noexcept { page18_.clear(); }

private:
    NavInfStr_t page18_;
};

// Subframe 4 page 18 (SV ID 56): Klobuchar coefficients.
class IonGps_t {
public:
    void upx0c(const x0c::Block& block, std::uint32_t tm) noexcept;
    bool isCmplt() const noexcept { return page18_.isCmplt(); }
    void getTbl(tblIonGps_t* tbl) const noexcept;
    void clear() noexcept { page18_.clear(); }

private:
    NavInfStr_t page18_;
};

}  // namespace qel
