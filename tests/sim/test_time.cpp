// Receiver-time helpers. Truth values: the calendar edge cases of the time tag (tag = receiver
// time - 630720000, tag 0 = 2000-01-01 00:00:00 GLONASS time), GLONASS time = UTC + 3 h, and
// the GPS week/TOW of 2024-01-01 00:00:00 UTC (week 2295 began on Sunday 2023-12-31; GPS - UTC
// was 18 s), counted by hand from 1980-01-06.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "qelsim/frame.hpp"
#include "qelsim/time.hpp"

namespace {

using qelsim::CalendarTime;

// Usable at compile time, for fixtures.
static_assert(qelsim::receiverTimeFromGlonass({2000, 1, 1, 0, 0, 0}) == 630720000u);

TEST(Time, GlonassCalendarToTimeTag) {
  struct Row {
    CalendarTime glonass;
    std::uint32_t tag;
  };
  const Row rows[] = {
      {{2000, 1, 1, 0, 0, 0}, 0},
      {{2000, 1, 1, 0, 0, 1}, 1},
      {{2000, 12, 31, 23, 59, 59}, 31622399},
      {{2001, 1, 1, 0, 0, 0}, 31622400},
      {{2004, 1, 1, 0, 0, 0}, 126230400},
      {{2004, 2, 29, 0, 0, 0}, 126230400 + 59 * 86400},
      {{2004, 3, 1, 12, 30, 15}, 126230400 + 60 * 86400 + 45015},
  };
  for (const Row& r : rows) {
    const std::uint32_t rt = qelsim::receiverTimeFromGlonass(r.glonass);
    EXPECT_EQ(qelsim::timeTagFromReceiverTime(rt), r.tag) << r.tag;
    EXPECT_EQ(qelsim::receiverTimeFromTimeTag(r.tag), rt) << r.tag;
  }
}

TEST(Time, EpochsOfTheScales) {
  EXPECT_EQ(qelsim::receiverTimeFromGlonass({1980, 1, 6, 0, 0, 0}), 0u);
  EXPECT_EQ(qelsim::receiverTimeFromUtc({1980, 1, 6, 0, 0, 0}), 10800u);
  EXPECT_EQ(qelsim::receiverTimeFromGps(0, 0, 0), 10800u);
  // Tag 0 is 21:00 UTC the evening before.
  EXPECT_EQ(qelsim::receiverTimeFromUtc({1999, 12, 31, 21, 0, 0}), 630720000u);
  // Before 2000 the tag wraps, as the library's unsigned subtraction does.
  EXPECT_EQ(qelsim::timeTagFromReceiverTime(630719999u), 0xFFFFFFFFu);
}

TEST(Time, UtcAndGpsAgree) {
  struct Row {
    CalendarTime utc;
    int week;
    std::int64_t tow;
    int leap;
    std::uint32_t receiverTime;
  };
  const Row rows[] = {
      {{2024, 1, 1, 0, 0, 0}, 2295, 86418, 18, 1388113200u},
      // Around the leap second at the end of 2016 (GPS - UTC 17 -> 18): one receiver second
      // but two GPS seconds pass from 23:59:59 to 00:00:00.
      {{2017, 1, 1, 0, 0, 0}, 1930, 18, 18, 1167274800u},
      {{2016, 12, 31, 23, 59, 59}, 1930, 16, 17, 1167274799u},
  };
  for (const Row& r : rows) {
    const std::uint32_t fromUtc = qelsim::receiverTimeFromUtc(r.utc);
    const std::uint32_t fromGps = qelsim::receiverTimeFromGps(r.week, r.tow, r.leap);
    EXPECT_EQ(fromUtc, fromGps) << r.week << " " << r.tow;
    EXPECT_EQ(fromUtc, r.receiverTime);
    // The relation the library uses: GPS seconds = tag + 630709200 + (GPS - UTC).
    const std::int64_t gpsSeconds = r.week * std::int64_t{604800} + r.tow;
    EXPECT_EQ(std::int64_t{qelsim::timeTagFromReceiverTime(fromGps)} + 630709200 + r.leap, gpsSeconds);
    EXPECT_EQ(qelsim::gpsSecondsFromReceiverTime(fromGps, r.leap), gpsSeconds);
  }
}

TEST(Time, OutOfDomainThrows) {
  EXPECT_THROW(qelsim::receiverTimeFromUtc({2023, 2, 29, 0, 0, 0}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromUtc({2024, 13, 1, 0, 0, 0}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromUtc({2024, 4, 31, 0, 0, 0}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromUtc({2016, 12, 31, 23, 59, 60}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromUtc({2016, 12, 31, 24, 0, 0}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGlonass({1980, 1, 5, 23, 59, 59}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGlonass({2116, 3, 1, 0, 0, 0}), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGps(2295, 604800, 18), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGps(2295, -1, 18), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGps(-1, 0, 0), std::out_of_range);
  EXPECT_THROW(qelsim::receiverTimeFromGpsSeconds(-10801, 0), std::out_of_range);  // a second before 1980-01-06 00:00 GLONASS time
  EXPECT_NO_THROW(qelsim::receiverTimeFromGlonass({2116, 2, 12, 6, 28, 15}));  // 2^32 - 1
  EXPECT_EQ(qelsim::receiverTimeFromGlonass({2116, 2, 12, 6, 28, 15}), 0xFFFFFFFFu);
  EXPECT_THROW(qelsim::receiverTimeFromGlonass({2116, 2, 12, 6, 28, 16}), std::out_of_range);
  EXPECT_TRUE(qelsim::daysSinceGpsEpoch(2000, 2, 29) > 0);
  EXPECT_THROW(qelsim::daysSinceGpsEpoch(1900, 2, 29), std::out_of_range);  // not a leap year
}

TEST(Time, HeaderConveniences) {
  qelsim::Header h;
  h.setUtc({2024, 1, 1, 0, 0, 0}, 18);
  EXPECT_EQ(h.receiverTime, 1388113200u);
  EXPECT_EQ(h.gpsMinusUtc, 18);
  h.setGps(2295, 86418 + 1, 17);
  EXPECT_EQ(h.receiverTime, 1388113200u + 2);
  EXPECT_EQ(h.gpsMinusUtc, 17);
  EXPECT_THROW(h.setUtc({2024, 1, 1, 0, 0, 0}, 256), std::out_of_range);
  // The default header time is a valid instant after 2000, so default frames are unpacked.
  EXPECT_EQ(qelsim::Header{}.receiverTime, qelsim::receiverTimeFromUtc({2021, 1, 1, 0, 0, 0}));
}

// Seconds back to the calendar: the instants around month, leap-day and century ends, before
// the GPS epoch included, each the inverse of secondsSinceGpsEpochDate.
TEST(Time, CalendarFromSeconds) {
  const CalendarTime rows[] = {
      {1980, 1, 6, 0, 0, 0},    {1980, 1, 5, 23, 59, 59}, {1979, 12, 31, 0, 0, 1}, {2000, 2, 29, 12, 30, 15},
      {2000, 3, 1, 0, 0, 0},    {2020, 6, 25, 23, 55, 0}, {2024, 1, 1, 12, 14, 59}, {2100, 2, 28, 23, 59, 59},
      {2100, 3, 1, 0, 0, 0},
  };
  for (const CalendarTime& c : rows) {
    const CalendarTime back = qelsim::calendarFromSecondsSinceGpsEpoch(qelsim::secondsSinceGpsEpochDate(c));
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(back.hour, c.hour);
    EXPECT_EQ(back.minute, c.minute);
    EXPECT_EQ(back.second, c.second);
  }
  // Week 2111, day 4 (Thursday), 00:00 GPS: the ESBC day.
  const CalendarTime esbc = qelsim::calendarFromSecondsSinceGpsEpoch(2111 * qelsim::kSecondsPerWeek + 4 * 86400);
  EXPECT_EQ(esbc.year * 10000 + esbc.month * 100 + esbc.day, 20200625);
}

}  // namespace
