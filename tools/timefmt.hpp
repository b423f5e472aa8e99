// Calendar text of the library's time tags.
//
// A time tag counts seconds since 2000-01-01 00:00:00 in the GLONASS time scale, which runs
// 3 hours ahead of UTC with the same leap seconds; 0 means no time. Dates come from the
// library's own conversion (tmQelToDate), so the host shows exactly the calendar the library
// computes with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qeltool {

// GLONASS time minus UTC, seconds (GLONASS ICD, 3.3.3).
inline constexpr unsigned kGlonassMinusUtc = 10800;

// "YYYY-MM-DD hh:mm:ss" of a time tag in GLONASS time; empty for tag 0.
std::string glonassDate(unsigned tag);
// The same instant in UTC; empty for tag 0. Tags of the first three hours fall on
// 1999-12-31 UTC.
std::string utcDate(unsigned tag);

// Continuous GPS seconds (since 1980-01-06 00:00) of a UTC calendar time given as text,
// "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DD HH:MM:SS" or "YYYY/MM/DD HH:MM:SS", each optionally
// with a decimal fraction of the second (".000"), the first two also with a closing "Z" (the
// forms of the host's own pos, csv and JSON times), with leap seconds GPS - UTC added;
// nothing when the text is none of these or not a valid date (1980-2099). A fraction above
// zero is dropped, or with roundUp gives the next whole second (the first epoch at or after
// the instant).
std::optional<std::int64_t> parseUtc(const std::string& text, int leap, bool roundUp = false);

// Width of a date of the two functions above.
inline constexpr int kDateWidth = 19;

}  // namespace qeltool
