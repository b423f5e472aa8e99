// Calendar text of time tags; see timefmt.hpp.
#include "timefmt.hpp"

#include <cstdio>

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

}  // namespace qeltool
