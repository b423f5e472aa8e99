// Calendar text of time tags as the host prints it: GLONASS time from the library's
// conversion, UTC three hours earlier, including the hours before the library's epoch in UTC.
#include <gtest/gtest.h>

#include <string>

#include "qelsim/time.hpp"
#include "timefmt.hpp"

namespace {

struct TagCase {
  unsigned tag;
  const char* glonass;
  const char* utc;
};

// Truth: tag 0 is 2000-01-01 00:00:00 GLONASS time = 1999-12-31 21:00:00 UTC; 2000 is a leap
// year of 31622400 s.
constexpr TagCase kCases[] = {
    {0, "", ""},  // no time
    {1, "2000-01-01 00:00:01", "1999-12-31 21:00:01"},
    {3599, "2000-01-01 00:59:59", "1999-12-31 21:59:59"},
    {3600, "2000-01-01 01:00:00", "1999-12-31 22:00:00"},
    {10799, "2000-01-01 02:59:59", "1999-12-31 23:59:59"},
    {10800, "2000-01-01 03:00:00", "2000-01-01 00:00:00"},
    {10801, "2000-01-01 03:00:01", "2000-01-01 00:00:01"},
    {31622399, "2000-12-31 23:59:59", "2000-12-31 20:59:59"},
    {31622400 + 10800, "2001-01-01 03:00:00", "2001-01-01 00:00:00"},
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << "tag " << c.tag; }

class TagTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagTable, GlonassAndUtc) {
  EXPECT_EQ(qeltool::glonassDate(GetParam().tag), GetParam().glonass);
  EXPECT_EQ(qeltool::utcDate(GetParam().tag), GetParam().utc);
}

INSTANTIATE_TEST_SUITE_P(Tags, TagTable, ::testing::ValuesIn(kCases));

TEST(TimeText, ReceiverTimeOfAUtcInstant) {
  // The composer's receiver time for 2021-06-30 23:59:59 UTC, through the library's time tag.
  const std::uint32_t rt = qelsim::receiverTimeFromUtc({2021, 6, 30, 23, 59, 59});
  const unsigned tag = qelsim::timeTagFromReceiverTime(rt);
  EXPECT_EQ(qeltool::glonassDate(tag), "2021-07-01 02:59:59");
  EXPECT_EQ(qeltool::utcDate(tag), "2021-06-30 23:59:59");
}

TEST(TimeText, EveryTagHasTheFixedWidth) {
  for (unsigned tag : {1u, 86399u, 123456789u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(qeltool::glonassDate(tag).size(), static_cast<std::size_t>(qeltool::kDateWidth)) << tag;
    EXPECT_EQ(qeltool::utcDate(tag).size(), static_cast<std::size_t>(qeltool::kDateWidth)) << tag;
  }
}

}  // namespace
