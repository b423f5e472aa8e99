// Which subframe / string is on the air or delivered at an instant (qelsim/navtiming.hpp).
// Truth: closed-form values worked out by hand from IS-GPS-200 20.3.4.1 and the GLONASS ICD's
// frame structure (noted per row), and the timestamps of real receivers in tests/data/navbits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qelsim/lnav.hpp"
#include "qelsim/navtiming.hpp"
#include "support/data.hpp"
#include "support/jsonl.hpp"

namespace {

using namespace qelsim;

constexpr std::int64_t kWeek = 604800;

// Evaluated at compile time as well.
static_assert(gpsSubframeAt(6).subframeId == 2);
static_assert(glonassDeliveredStringNumber(1) == 15);
static_assert(glonassStringDeliveredAt(3).string == 1);

struct GpsCase {
  const char* what;
  std::int64_t gpsSeconds;
  int week;
  std::int64_t tow;  // of the subframe start
  int subframeId;
  int page;
  std::uint32_t howTowCount;
};

const GpsCase kGpsCases[] = {
    {"week start", 2000 * kWeek, 2000, 0, 1, 1, 1},
    {"last second of the first subframe", 2000 * kWeek + 5, 2000, 0, 1, 1, 1},
    {"second subframe", 2000 * kWeek + 6, 2000, 6, 2, 1, 2},
    {"subframe 5 of the first frame", 2000 * kWeek + 29, 2000, 24, 5, 1, 5},
    {"second frame carries page 2", 2000 * kWeek + 30, 2000, 30, 1, 2, 6},
    // 749 s: frame 24 -> page 25, subframe 124 -> ID 5, next subframe at 750 s -> 125.
    {"page 25 closes the superframe", 2000 * kWeek + 749, 2000, 744, 5, 25, 125},
    {"superframe 2 starts with page 1", 2000 * kWeek + 750, 2000, 750, 1, 1, 126},
    // Frame 20159 of the week: 20159 mod 25 = 9 -> page 10, the week's last superframe.
    {"last frame of the week is page 10", 2000 * kWeek + 604770, 2000, 604770, 1, 10, 100796},
    // Subframe 100799 -> ID 5; the next subframe starts the next week: TOW count 0.
    {"last subframe of the week", 2000 * kWeek + 604799, 2000, 604794, 5, 10, 0},
    {"the next week restarts with page 1", 2001 * kWeek + 30, 2001, 30, 1, 2, 6},
    {"before the GPS epoch", -1, -1, 604794, 5, 10, 0},
};

TEST(NavTimingGps, SubframeOnTheAir) {
  for (const GpsCase& c : kGpsCases) {
    SCOPED_TRACE(c.what);
    const GpsSubframeSlot s = gpsSubframeAt(c.gpsSeconds);
    EXPECT_EQ(s.week, c.week);
    EXPECT_EQ(s.tow, c.tow);
    EXPECT_EQ(s.start, static_cast<std::int64_t>(c.week) * kWeek + c.tow);
    EXPECT_EQ(s.subframeId, c.subframeId);
    EXPECT_EQ(s.page, c.page);
    EXPECT_EQ(s.howTowCount, c.howTowCount);
  }
}

TEST(NavTimingGps, SubframeEndedBy) {
  // At the first second of a subframe the one before it has just ended.
  const GpsSubframeSlot s = gpsSubframeEndedBy(2000 * kWeek + 30);
  EXPECT_EQ(s.tow, 24);
  EXPECT_EQ(s.subframeId, 5);
  EXPECT_EQ(s.page, 1);
  const GpsSubframeSlot w = gpsSubframeEndedBy(2001 * kWeek);
  EXPECT_EQ(w.week, 2000);
  EXPECT_EQ(w.tow, 604794);
}

TEST(NavTimingGps, FromTimeTag) {
  // Tag 0 = 1999-12-31 21:00:00 UTC; with 13 leap seconds GPS 630709213 s = week 1042
  // (630201600 s) + 507613 s. Subframe 84602 (ID 3), frame 16920 (page 21), TOW count 84603.
  const GpsSubframeSlot s = gpsSubframeAtTimeTag(0, 13);
  EXPECT_EQ(s.week, 1042);
  EXPECT_EQ(s.tow, 507612);
  EXPECT_EQ(s.subframeId, 3);
  EXPECT_EQ(s.page, 21);
  EXPECT_EQ(s.howTowCount, 84603u);
  // A leap second moves the GPS instant, not the tag.
  EXPECT_EQ(gpsSecondsFromTimeTag(100, 18) - gpsSecondsFromTimeTag(100, 17), 1);
  EXPECT_EQ(gpsSecondsFromTimeTag(0, 0), 630709200);
}

struct GloCase {
  std::int64_t tag;
  int onAirString, onAirFrame;
  int deliveredString, deliveredFrame;
  std::int64_t deliveredStart;
};

// Strings of 2 s from every 30 s; the superframe from every 150 s (a multiple of the day).
const GloCase kGloCases[] = {
    {0, 1, 1, 14, 5, -4},   // delivers string 14 of the previous superframe's frame 5
    {1, 1, 1, 15, 5, -2},   // string 15 ended at 0: delivered from tag 1
    {2, 2, 1, 15, 5, -2},
    {3, 2, 1, 1, 1, 0},     // string 1 ended at 2: delivered at 3 and 4
    {4, 3, 1, 1, 1, 0},
    {5, 3, 1, 2, 1, 2},
    {29, 15, 1, 14, 1, 26},
    {30, 1, 2, 14, 1, 26},
    {31, 1, 2, 15, 1, 28},
    {33, 2, 2, 1, 2, 30},
    {149, 15, 5, 14, 5, 146},
    {151, 1, 1, 15, 5, 148},
    {86400 + 3, 2, 1, 1, 1, 86400},
};

TEST(NavTimingGlonass, StringOnTheAirAndDelivered) {
  for (const GloCase& c : kGloCases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag));
    const GlonassStringSlot air = glonassStringAt(c.tag);
    EXPECT_EQ(air.string, c.onAirString);
    EXPECT_EQ(air.frame, c.onAirFrame);
    const GlonassStringSlot got = glonassStringDeliveredAt(c.tag);
    EXPECT_EQ(got.string, c.deliveredString);
    EXPECT_EQ(got.frame, c.deliveredFrame);
    EXPECT_EQ(got.start, c.deliveredStart);
    EXPECT_EQ(glonassDeliveredStringNumber(c.tag), c.deliveredString);
  }
}

TEST(NavTimingGlonass, DeliveredStringIsTheLastEndedBeforeTheTag) {
  // Over two superframes on both sides of tag 0: the library's formula for E agrees with the
  // slot, and the slot is the latest string whose end is at most tag - 1.
  for (std::int64_t tag = -300; tag <= 300; ++tag) {
    SCOPED_TRACE("tag " + std::to_string(tag));
    const GlonassStringSlot s = glonassStringDeliveredAt(tag);
    EXPECT_EQ(glonassDeliveredStringNumber(tag), s.string);
    const std::int64_t end = s.start + kGlonassStringSeconds;
    EXPECT_LE(end, tag - 1);
    EXPECT_GT(end + kGlonassStringSeconds, tag - 1);
    EXPECT_EQ(s.start, s.frameStart + 2 * (s.string - 1));
    EXPECT_EQ(s.frameStart, s.superframeStart + 30 * (s.frame - 1));
    const GlonassStringSlot air = glonassStringAt(tag);
    EXPECT_LE(air.start, tag);
    EXPECT_LT(tag, air.start + kGlonassStringSeconds);
  }
}

// Seconds since 1980-01-06 of "YYYY/MM/DD hh:mm:ss".
std::int64_t secondsOf(const std::string& t) {
  const CalendarTime c{std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)),
                       std::stoi(t.substr(8, 2)), std::stoi(t.substr(11, 2)),
                       std::stoi(t.substr(14, 2)), std::stoi(t.substr(17, 2))};
  return secondsSinceGpsEpochDate(c);
}

TEST(NavTimingGlonass, UbloxTimestampsAreStringEnds) {
  // The u-blox F9 stamps each GLONASS string with its end (GPS time, 18 leap seconds in 2019).
  // The string that was on the air in the second before that instant must carry the number
  // the receiver decoded.
  const std::string path = qeltest::sharedData("navbits/ubloxrs_glo.jsonl");
  QEL_REQUIRE_DATA(path);
  int checked = 0;
  for (const auto& row : qeltest::readJsonLines(path)) {
    if (row.str("type") != "glo_string") continue;
    const auto when = row.str("time_gpst");
    if (!when) continue;  // the first string of each satellite has no time
    const auto hex = qeltest::fromHex(*row.str("hex85"));
    const int m = (hex[0] >> 3) & 0xF;  // ICD bits 84-81
    const std::int64_t tag =
        secondsOf(*when) - 18 + kGlonassMinusUtcSeconds - static_cast<std::int64_t>(kTimeTagOffset);
    SCOPED_TRACE(*row.str("sat") + " " + *when);
    EXPECT_EQ(tag % kGlonassStringSeconds, 0);
    EXPECT_EQ(glonassStringAt(tag - 1).string, m);
    ++checked;
  }
  EXPECT_EQ(checked, 14);
}

TEST(NavTimingGps, RealSubframesFollowTheSchedule) {
  // Every real subframe: its ID and HOW follow from the start of its interval, and a page of
  // subframes 4/5 carries the SV ID of Table 20-V for the page of that frame, or 0 (dummy SV)
  // on a page meant for an almanac.
  int checked = 0, pages = 0;
  for (const char* file : {"lea4t.jsonl", "oemv.jsonl", "ubloxrs_gps.jsonl", "ubloxrs_glo.jsonl"}) {
    const std::string path = qeltest::sharedData(std::string("navbits/") + file);
    QEL_REQUIRE_DATA(path);
    for (const auto& row : qeltest::readJsonLines(path)) {
      if (row.str("type") != "gps_subframe") continue;
      const auto towNext = static_cast<std::int64_t>(*row.num("tow_next"));
      const int sfid = static_cast<int>(*row.num("sfid"));
      SCOPED_TRACE(std::string(file) + " " + *row.str("sat") + " tow_next " + std::to_string(towNext));
      const std::int64_t start = (towNext == 0 ? kWeek : towNext) - 6;
      const GpsSubframeSlot s = gpsSubframeAt(1500 * kWeek + start);
      EXPECT_EQ(s.subframeId, sfid);
      EXPECT_EQ(static_cast<std::int64_t>(s.howTowCount) * 6, towNext);
      if (const auto svid = row.num("svid_page")) {
        const int scheduled = lnavScheduledSvId(sfid, s.page);
        if (static_cast<int>(*svid) == 0) {
          EXPECT_NE(lnavAlmanacPrnOfPage(sfid, s.page), 0);
        } else {
          EXPECT_EQ(static_cast<int>(*svid), scheduled) << "page " << s.page;
        }
        ++pages;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 568);
  EXPECT_EQ(pages, 146);
}

}  // namespace
