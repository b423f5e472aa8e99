/*
 * Turns two compact time counts into calendar dates: seconds since the start of 2000, and a
 * GLONASS four-year interval with a day number inside it. Both conversions first settle the year
 * within a cycle that opens with a leap year, then walk a local copy of the month lengths. They
 * share no state and write to the caller's array.
 */
#include "common/tmqel.hpp"

namespace qel {

namespace {

constexpr std::uint32_t kDay = 86400u;
constexpr std::uint32_t kYear = 365u * kDay;           // 31536000
constexpr std::uint32_t kLeapYear = 366u * kDay;       // 31622400
constexpr std::uint32_t kFourYears = 1461u * kDay;     // 126230400

constexpr std::uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

int TmQel::tmQelToDate(std::uint32_t t, std::uint32_t date[6]) noexcept {
    // Zero yields no date: date stays unwritten and the result is 0.
    if (t == 0) return 0;
    std::uint32_t days[12];
    for (int i = 0; i < 12; ++i) days[i] = kMonthDays[i];

    // Each four-year cycle from 2000 opens with its leap year.
    const std::uint32_t q = t / kFourYears;
    std::uint32_t year = 2000u + 4u * q;
    std::uint32_t r = t - kFourYears * q;
    // Past the leap year, the rest splits into 365-day years: t = 31622400 leaves r = 0 and n = 0,
    // so 1 January 2001.
    if (r > kLeapYear - 1u) {
        r -= kLeapYear;
        const std::uint32_t n = r / kYear;
        year += n + 1u;
        r -= kYear * n;
    } else {
        days[1] = 29;
    }

    std::uint32_t month = 1;
    for (int i = 0; i < 11; ++i) {
        const std::uint32_t len = days[i] * kDay;
        if (r < len) break;
        r -= len;
        ++month;
    }

    date[0] = year;
    date[1] = month;
    date[2] = r / kDay + 1u;
    r %= kDay;
    date[3] = r / 3600u;
    r %= 3600u;
    date[4] = r / 60u;
    date[5] = r % 60u;
    return 1;
}

void TmQel::DateAlmGloToDate(std::uint32_t n4, std::int32_t na, std::uint32_t date[3]) noexcept {
    std::uint32_t days[12];
    for (int i = 0; i < 12; ++i) days[i] = kMonthDays[i];

    std::uint32_t year = 1992u + 4u * n4;
    std::int32_t d = na;
    if (na >= 1 && na <= 366) {
    } else if (na >= 367 && na <= 731) {
        year += 1u;
        // For n4 = 8, day 400 becomes day 34 of 2025, which the walk below turns into 3 February.
        d = na - 366;
    } else if (na >= 732 && na <= 1096) {
        year += 2u;
        d = na - 731;
    } else if (na >= 1097 && na <= 1461) {
        year += 3u;
        d = na - 1096;
    }
    if (year % 4u == 0) days[1] = 29;

    // A day number beyond 1461 keeps the interval's first year; the walk
    // stops in December and leaves the rest of the count as its day.
    std::uint32_t month = 1;
    if (d > 31) {
        for (int i = 0; i < 11 && d > static_cast<std::int32_t>(days[i]); ++i) {
            d -= static_cast<std::int32_t>(days[i]);
            ++month;
        }
    }
    date[0] = year;
    date[1] = month;
    date[2] = static_cast<std::uint32_t>(d);
}

}  // namespace qel
