// Receiver time of the 0x0C frame and the time scales around it.
//
// The receiver stamps each frame with whole seconds since 1980-01-06 00:00 counted in the
// GLONASS system time scale (UTC + 3 h, no leap-second jumps inside the count: a day is
// always 86400 s). The library's time tag is that count minus 630720000 (the 7300 days from
// 1980-01-06 to 2000-01-01), so tag 0 is 2000-01-01 00:00:00 GLONASS time.
//
// GPS time is a continuous count from 1980-01-06 00:00 UTC; GPS - UTC is the number of leap
// seconds (18 since 2017-01-01). Hence
//   receiver time = GPS seconds - (GPS - UTC) + 10800.
//
// Every function here throws std::out_of_range for inputs outside its domain or results that
// do not fit the unsigned 32-bit receiver time.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace qelsim {

inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr std::int64_t kSecondsPerWeek = 604800;
// GLONASS system time runs 3 hours ahead of UTC (GLONASS ICD, section 3.3.3).
inline constexpr std::int64_t kGlonassMinusUtcSeconds = 10800;
// Receiver time of 2000-01-01 00:00:00 GLONASS time: 7300 days after 1980-01-06.
inline constexpr std::uint32_t kTimeTagOffset = 630720000;

// A calendar instant, proleptic Gregorian, whole seconds. Which scale it is in (UTC or
// GLONASS time) is said by the function that takes it.
struct CalendarTime {
  int year = 1980;
  int month = 1;   // 1..12
  int day = 6;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59 (a leap second 23:59:60 has no receiver time of its own)
};

namespace detail {
constexpr bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int daysInMonth(int y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && isLeapYear(y)) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d (H. Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(int y, int m, int d) {
  const std::int64_t yy = static_cast<std::int64_t>(y) - (m <= 2 ? 1 : 0);
  const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const std::int64_t yoe = yy - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

constexpr std::uint32_t toReceiverTime(std::int64_t seconds) {
  if (seconds < 0 || seconds > static_cast<std::int64_t>(UINT32_MAX)) {
    throw std::out_of_range("qelsim: instant outside the 32-bit receiver time");
  }
  return static_cast<std::uint32_t>(seconds);
}
}  // namespace detail

// Days from 1980-01-06 (the GPS epoch date) to the given date; negative before it.
constexpr std::int64_t daysSinceGpsEpoch(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > detail::daysInMonth(year, month)) {
    throw std::out_of_range("qelsim: no such calendar date");
  }
  return detail::daysFromCivil(year, month, day) - detail::daysFromCivil(1980, 1, 6);
}

// Seconds of the calendar instant since 1980-01-06 00:00 of the same scale.
constexpr std::int64_t secondsSinceGpsEpochDate(const CalendarTime& t) {
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
      t.second > 59) {
    throw std::out_of_range("qelsim: no such time of day");
  }
  return daysSinceGpsEpoch(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 +
         t.minute * 60 + t.second;
}

// The calendar instant of seconds since 1980-01-06 00:00 of a scale (the inverse of
// secondsSinceGpsEpochDate; H. Hinnant's civil_from_days).
constexpr CalendarTime calendarFromSecondsSinceGpsEpoch(std::int64_t seconds) {
  const std::int64_t q = seconds / kSecondsPerDay;
  const std::int64_t day = (seconds % kSecondsPerDay != 0 && seconds < 0) ? q - 1 : q;
  const std::int64_t sod = seconds - day * kSecondsPerDay;
  const std::int64_t z = day + detail::daysFromCivil(1980, 1, 6) + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  CalendarTime t;
  t.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.hour = static_cast<int>(sod / 3600);
  t.minute = static_cast<int>(sod / 60 % 60);
  t.second = static_cast<int>(sod % 60);
  return t;
}

// Receiver time of a calendar instant given in GLONASS time (UTC + 3 h).
constexpr std::uint32_t receiverTimeFromGlonass(const CalendarTime& glonassTime) {
  return detail::toReceiverTime(secondsSinceGpsEpochDate(glonassTime));
}

// Receiver time of a calendar instant given in UTC.
constexpr std::uint32_t receiverTimeFromUtc(const CalendarTime& utc) {
  return detail::toReceiverTime(secondsSinceGpsEpochDate(utc) + kGlonassMinusUtcSeconds);
}

// Receiver time of a GPS time given as seconds since 1980-01-06 00:00 UTC (continuous GPS
// count), with the GPS - UTC leap-second difference in force at that instant.
constexpr std::uint32_t receiverTimeFromGpsSeconds(std::int64_t gpsSeconds, int gpsMinusUtc) {
  return detail::toReceiverTime(gpsSeconds - gpsMinusUtc + kGlonassMinusUtcSeconds);
}

// Receiver time of a GPS week (full count since 1980-01-06, not modulo 1024) and time of week
// in whole seconds (0 .. 604799).
constexpr std::uint32_t receiverTimeFromGps(int week, std::int64_t towSeconds, int gpsMinusUtc) {
  if (week < 0 || towSeconds < 0 || towSeconds >= kSecondsPerWeek) {
    throw std::out_of_range("qelsim: GPS week or time of week out of range");
  }
  return receiverTimeFromGpsSeconds(week * kSecondsPerWeek + towSeconds, gpsMinusUtc);
}

// Continuous GPS seconds of a receiver time (the inverse of receiverTimeFromGpsSeconds).
constexpr std::int64_t gpsSecondsFromReceiverTime(std::uint32_t receiverTime, int gpsMinusUtc) {
  return static_cast<std::int64_t>(receiverTime) + gpsMinusUtc - kGlonassMinusUtcSeconds;
}

// The library's time tag of a receiver time, in unsigned 32-bit arithmetic as the library
// forms it (receiver times before 2000-01-01 wrap around).
constexpr std::uint32_t timeTagFromReceiverTime(std::uint32_t receiverTime) {
  return receiverTime - kTimeTagOffset;
}

// The receiver time that yields a given time tag.
constexpr std::uint32_t receiverTimeFromTimeTag(std::uint32_t timeTag) {
  return timeTag + kTimeTagOffset;
}

}  // namespace qelsim
