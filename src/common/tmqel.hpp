// Time tags: seconds since 2000-01-01 00:00:00 in the GLONASS time scale
// (UTC + 3 h), 0 meaning no time, and their calendar conversions.
#pragma once

#include <cstdint>

namespace qel {

class TmQel {
public:
    // 7300 days from 1980-01-06 (receiver time origin) to 2000-01-01.
    static constexpr std::uint32_t kRsvrToTag = 630720000u;

    // Receiver time (s since 1980-01-06 00:00, same scale) to time tag,
    // in unsigned 32-bit arithmetic.
    static constexpr std::uint32_t tmRsvrTotmQel(std::uint32_t rsvr) noexcept {
        return rsvr - kRsvrToTag;
    }

    // Time tag to year, month, day, hour, minute, second.  Returns 1, or 0
    // for the tag 0 (date untouched).
    static int tmQelToDate(std::uint32_t t, std::uint32_t date[6]) noexcept;

    // GLONASS four-year interval N4 and day number NA to year, month, day.
    static void DateAlmGloToDate(std::uint32_t n4, std::int32_t na, std::uint32_t date[3]) noexcept;
};

}  // namespace qel
