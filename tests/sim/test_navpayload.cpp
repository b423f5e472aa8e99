// Navigation payloads of a scenario (qelsim/navpayload.hpp): every block carries the unit its
// satellite's receiver delivers at that second, encoded from the data in effect.
// Truth: the receiver timing of navtiming.hpp and glonavha.hpp, the scenario's broadcast
// ephemerides, and this test's own reading of the ICD bit positions (glonav_rows.hpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "glonav_rows.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/payload.hpp"
#include "qelsim/scenario.hpp"

namespace {

using namespace qelsim;

// Two lowercase digits per byte, so the 11 bytes give the 22 digits handed to
// IcdBits::fromFrameHex; buf has room for the two digits and the terminating NUL.
std::string hexOf(const std::array<std::uint8_t, 11>& b) {
  std::string hex;
  char buf[3];
  for (const std::uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02x", x);
    hex += buf;
  }
  return hex;
}

// Built on the first call and then shared by the tests. The provider is set inside the
// initializer, before a frame can be requested, and the const reference keeps one test from
// changing the scenario under another.
const Scenario& scenario() {
  static const Scenario s = [] {
    ScenarioConfig c;
    c.durationSeconds = 200;
    Scenario sc(c);
    sc.setPayloadProvider(navigationPayloadProvider());
    return sc;
  }();
  return s;
}

TEST(NavPayload, GlonassStringsFollowTheReceiversTiming) {
  const Scenario& s = scenario();
  int strings = 0, ephemerisStrings = 0;
  for (std::int64_t k = 0; k < s.epochCount(); ++k) {
    const Frame f = s.frame(k);
    const std::int64_t tag = timeTagFromReceiverTime(f.header.receiverTime);
    for (const Block& b : f.blocks) {
      if (b.system != System::Glonass) continue;
      SCOPED_TRACE("tag " + std::to_string(tag) + " slot " + std::to_string(b.number));
      const GlonassString str = GlonassString::fromFrame(b.glonassString);
      ASSERT_EQ(str.syndrome(), 0);
      ASSERT_EQ(str.stringNumber(), glonassDeliveredStringNumber(tag));
      const glorows::IcdBits bits = glorows::IcdBits::fromFrameHex(hexOf(b.glonassString));
      const GlonassStringSlot slot = glonassStringDeliveredAt(tag);
      // The lookup time is the start of the string's own frame, not the tag: at tag 31 the
      // delivered string 15 belongs to the frame that began at 0, although the next one began at
      // 30.
      const GloEphemeris& eph = s.glonassEphemerisAt(b.number, slot.frameStart + kTimeTagOffset);
      switch (str.stringNumber()) {
        case 1:
          EXPECT_EQ(bits.tk(), static_cast<std::uint32_t>(slot.frameStart % 86400));
          // The field counts 2^-11 km, and the factor 1000 turns that into metres. Exact equality
          // holds only while the scenario's coordinates are whole multiples of this step.
          EXPECT_EQ(bits.sm(35, 9, 0x1.0p-11 * 1000.0), eph.x);
          ++ephemerisStrings;
          break;
        case 2:
          // tb is sent in 15-minute units, so a field of 45 means 40500 s.
          EXPECT_EQ(static_cast<std::uint32_t>(bits.i(76, 70) * 900), eph.tb);
          EXPECT_EQ(bits.sm(35, 9, 0x1.0p-11 * 1000.0), eph.y);
          ++ephemerisStrings;
          break;
        case 4:
          EXPECT_EQ(bits.sm(80, 59, 0x1.0p-30), eph.tauN);
          EXPECT_EQ(bits.i(15, 11), b.number);
          ++ephemerisStrings;
          break;
        case 6:
          // Five almanac satellites per frame: string 6 of frame 1 starts with slot 1, of frame 2
          // with slot 6, of frame 5 with slot 21.
          EXPECT_EQ(bits.i(77, 73), 5 * (slot.frame - 1) + 1);
          break;
        default:
          break;
      }
      const GloHaString ha(b.glonassHighAccuracyString);
      ASSERT_EQ(ha.syndrome(), 0);
      EXPECT_EQ(ha.stringNumber(), gloHaStringDeliveredAt(tag).string);
      ++strings;
    }
  }
  // Without a lower bound the test would also pass if no GLONASS block had been compared.
  EXPECT_GT(strings, 1000);
  EXPECT_GT(ephemerisStrings, 100);
}

TEST(NavPayload, GpsSubframesFollowTheReceiversTiming) {
  const Scenario& s = scenario();
  int subframes = 0;
  for (std::int64_t k = 0; k < s.epochCount(); ++k) {
    const Epoch e = s.observe(k);
    const Frame f = s.frame(e);
    for (const Block& b : f.blocks) {
      if (b.system != System::Gps) continue;
      // The unit delivered at a second is the subframe already complete by then: at 30 s into a
      // week it is the one that began at 24 s, ID 5.
      const GpsSubframeSlot slot = gpsSubframeEndedBy(e.gpsSeconds);
      // Words come as 24 data bits without parity, so a shift by 7 leaves the 17-bit TOW count and
      // a shift by 2 brings the 3-bit subframe ID to the bottom.
      const std::uint32_t how = gpsSubframeWord(b.gpsSubframe, 2);
      EXPECT_EQ(gpsSubframeWord(b.gpsSubframe, 1) >> 16, kLnavPreamble);
      EXPECT_EQ(how >> 7, slot.howTowCount) << "epoch " << k;
      EXPECT_EQ((how >> 2) & 7u, static_cast<std::uint32_t>(slot.subframeId)) << "epoch " << k;
      EXPECT_EQ(b.parityStatus, 0);
      if (slot.subframeId == 2) {
        // Subframe 2 begins 6 s into its frame, and the ephemeris is chosen by the frame's start.
        const std::int64_t frameStart = slot.start - 6;
        // toe fills the top 16 bits of word 10 in units of 16 s: 7200 s is sent as 450.
        EXPECT_EQ(gpsSubframeWord(b.gpsSubframe, 10) >> 8,
                  s.gpsEphemerisAt(b.number, frameStart).toe / 16);
      }
      ++subframes;
    }
  }
  EXPECT_GT(subframes, 1000);
}

TEST(NavPayload, P3FollowsTheFrame) {
  const Scenario& s = scenario();
  const GloEphemeris& eph = s.glonass().front();
  for (int f = 1; f <= 5; ++f) {
    const GloBroadcast b = gloBroadcastFrom(eph, s.glonassTime(), s.glonassAlmanac(), f);
    // Frames 1 to 4 carry five almanac satellites each and frame 5 the remaining four of 24, which
    // P3 = 0 signals.
    EXPECT_EQ(b.eph.p3, f == 5 ? 0 : 1);
    EXPECT_EQ(b.eph.p1, 1);  // 30 min between tb
    for (int j = 0; j < 24; ++j) {
      const GloAlmanacRecord& a = b.almanac[static_cast<std::size_t>(j)];
      EXPECT_EQ(a.num, j + 1);
      const int channel = glonassChannelOfSlot(j + 1);
      // Negative channels wrap modulo 32 in the almanac field: -7 is sent as 25 and -1 as 31.
      EXPECT_EQ(a.lit, channel < 0 ? channel + 32 : channel);
    }
  }
}

}  // namespace
