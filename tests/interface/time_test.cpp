// Time tags to calendar dates, and GLONASS almanac dates to calendar dates.
// Truth: the edge cases below are worked out by hand; the sweeps compare
// with the proleptic Gregorian calendar of <chrono>, which agrees with the
// library's every-fourth-year rule from 2000 through 2099.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "qel.h"

namespace {

using Date6 = std::array<unsigned, 6>;
using Date3 = std::array<unsigned, 3>;

Date6 chronoDate(unsigned t) {
    using namespace std::chrono;
    const sys_seconds s = sys_days(year(2000) / January / 1) + seconds(t);
    const sys_days d = floor<days>(s);
    const year_month_day ymd(d);
    const hh_mm_ss hms(s - d);
    return {static_cast<unsigned>(static_cast<int>(ymd.year())), static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()), static_cast<unsigned>(hms.hours().count()),
            static_cast<unsigned>(hms.minutes().count()), static_cast<unsigned>(hms.seconds().count())};
}

struct TagCase {
    unsigned t;
    Date6 date;
};

TEST(TimeTag, CalendarEdgeCases) {
    const TagCase cases[] = {
        {1u, {2000, 1, 1, 0, 0, 1}},
        {31622399u, {2000, 12, 31, 23, 59, 59}},
        {31622400u, {2001, 1, 1, 0, 0, 0}},
        {31622400u + 31536000u - 1u, {2001, 12, 31, 23, 59, 59}},
        {126230399u, {2003, 12, 31, 23, 59, 59}},
        {126230400u, {2004, 1, 1, 0, 0, 0}},
        {126230400u + 59u * 86400u, {2004, 2, 29, 0, 0, 0}},
        {126230400u + 60u * 86400u, {2004, 3, 1, 0, 0, 0}},
        {2678400u - 1u, {2000, 1, 31, 23, 59, 59}},
        {2678400u, {2000, 2, 1, 0, 0, 0}},
        // The every-fourth-year rule is kept past 2099: 2100-02-29 exists.
        {(36525u + 59u) * 86400u, {2100, 2, 29, 0, 0, 0}},
        // Largest tag: 49710 days and 23295 s.
        {4294967295u, {2136, 2, 6, 6, 28, 15}},
    };
    for (const auto& c : cases) {
        Date6 got{};
        ASSERT_EQ(tmQelToDate(c.t, got.data()), 1) << c.t;
        EXPECT_EQ(got, c.date) << "t = " << c.t;
    }
}

TEST(TimeTag, ZeroIsNoTimeAndLeavesTheDate) {
    Date6 got{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(tmQelToDate(0u, got.data()), 0);
    EXPECT_EQ(got, (Date6{7, 7, 7, 7, 7, 7}));
}

TEST(TimeTag, AgreesWithGregorianCalendarTo2099) {
    // Steps that visit every time of day, day of month and year position.
    for (unsigned long long t = 1; t < 3155760000ull; t += 86400ull * 13 + 3607ull) {
        Date6 got{};
        ASSERT_EQ(tmQelToDate(static_cast<unsigned>(t), got.data()), 1);
        ASSERT_EQ(got, chronoDate(static_cast<unsigned>(t))) << "t = " << t;
    }
}

struct AlmCase {
    unsigned n4;
    int na;
    Date3 date;
};

TEST(AlmanacDate, IntervalCases) {
    const AlmCase cases[] = {
        {7, 1, {2020, 1, 1}},      {7, 31, {2020, 1, 31}},    {7, 32, {2020, 2, 1}},
        {7, 60, {2020, 2, 29}},    {7, 61, {2020, 3, 1}},     {7, 366, {2020, 12, 31}},
        {7, 367, {2021, 1, 1}},    {7, 425, {2021, 2, 28}},   {7, 426, {2021, 3, 1}},
        {7, 731, {2021, 12, 31}},  {7, 732, {2022, 1, 1}},    {7, 1096, {2022, 12, 31}},
        {7, 1097, {2023, 1, 1}},   {7, 1461, {2023, 12, 31}}, {0, 1, {1992, 1, 1}},
        {1, 1, {1996, 1, 1}},
    };
    for (const auto& c : cases) {
        Date3 got{};
        EXPECT_EQ(DateAlmGloToDate(c.n4, c.na, got.data()), static_cast<int>(c.date[2]));
        EXPECT_EQ(got, c.date) << "N4 " << c.n4 << " NA " << c.na;
    }
}

TEST(AlmanacDate, DayNumbersOutsideTheInterval) {
    // 0 and negative day numbers stay in January of the interval's first year.
    Date3 got{};
    EXPECT_EQ(DateAlmGloToDate(7, 0, got.data()), 0);
    EXPECT_EQ(got, (Date3{2020, 1, 0}));
    EXPECT_EQ(DateAlmGloToDate(7, -5, got.data()), -5);
    EXPECT_EQ(got[1], 1u);
    // Beyond 1461 the month walk stops in December of the first year and
    // keeps the rest as the day: 1462 - 335 (January to November of a leap
    // year) = 1127.
    EXPECT_EQ(DateAlmGloToDate(7, 1462, got.data()), 1127);
    EXPECT_EQ(got, (Date3{2020, 12, 1127}));
    EXPECT_EQ(DateAlmGloToDate(7, 2147483647, got.data()), 2147483647 - 335);
    EXPECT_EQ(got[1], 12u);
}

TEST(AlmanacDate, AgreesWithGregorianCalendar) {
    using namespace std::chrono;
    for (unsigned n4 = 0; n4 <= 26; ++n4) {
        const sys_days start = sys_days(year(static_cast<int>(1992 + 4 * n4)) / January / 1);
        for (int na = 1; na <= 1461; ++na) {
            const year_month_day ymd(start + days(na - 1));
            Date3 got{};
            DateAlmGloToDate(n4, na, got.data());
            ASSERT_EQ(got, (Date3{static_cast<unsigned>(static_cast<int>(ymd.year())),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())}))
                << "N4 " << n4 << " NA " << na;
        }
    }
}

}  // namespace
