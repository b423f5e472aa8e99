// Calendar text of time tags; see timefmt.hpp.
#include "timefmt.hpp"

#include <cstdio>
#include <optional>

#include "qel.h"

namespace qeltool {

namespace {

std::string format(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                   unsigned second) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
  return buf;
}

}  // namespace

std::string glonassDate(unsigned tag) {
  unsigned d[6] = {};
  if (tmQelToDate(tag, d) != 1) return {};
  return format(d[0], d[1], d[2], d[3], d[4], d[5]);
}

std::string utcDate(unsigned tag) {
  if (tag == 0) return {};
  if (tag > kGlonassMinusUtc) return glonassDate(tag - kGlonassMinusUtc);
  // Before the library's epoch in UTC: the last three hours of 1999 and midnight.
  if (tag == kGlonassMinusUtc) return format(2000, 1, 1, 0, 0, 0);
  const unsigned s = 21 * 3600 + tag;
  return format(1999, 12, 31, s / 3600, s / 60 % 60, s % 60);
}

// Continuous GPS seconds of a UTC calendar time given as text; nothing when it is not one of
// the accepted forms or not a valid date.
std::optional<std::int64_t> parseUtc(const std::string& text, int leap, bool roundUp) {
  int y, mo, d, h, mi, s;
  char sep1, sep2, sep3;
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c%2d:%2d:%2d%n", &y, &sep1, &mo, &sep2, &d, &sep3, &h, &mi,
                            &s, &used);
  if (n != 9) return std::nullopt;
  const bool iso = sep1 == '-' && sep2 == '-' && (sep3 == 'T' || sep3 == ' ');
  const bool slash = sep1 == '/' && sep2 == '/' && sep3 == ' ';
  if (!iso && !slash) return std::nullopt;
  // The tail the host's own outputs write: a fraction of the second (pos ".000", JSON
  // ".000Z") and the UTC designator Z of ISO 8601 (csv, JSON).
  std::size_t at = static_cast<std::size_t>(used);
  bool fraction = false;
  if (at < text.size() && text[at] == '.') {
    const std::size_t digits = text.find_first_not_of("0123456789", at + 1);
    const std::size_t end = digits == std::string::npos ? text.size() : digits;
    if (end == at + 1) return std::nullopt;
    fraction = text.find_first_not_of('0', at + 1) < end;
    at = end;
  }
  if (at < text.size() && text[at] == 'Z' && iso) ++at;
  if (at != text.size()) return std::nullopt;
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return std::nullopt;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leapYear = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] + (mo == 2 && leapYear ? 1 : 0)) return std::nullopt;
  // Days from civil (proleptic Gregorian), relative to 1980-01-06.
  const int yy = y - (mo <= 2 ? 1 : 0);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;  // since 1970-01-01
  const std::int64_t gpsDays = days - 3657;                                           // 1980-01-06
  return gpsDays * 86400 + h * 3600 + mi * 60 + s + leap + (fraction && roundUp ? 1 : 0);
}

}  // namespace qeltool
