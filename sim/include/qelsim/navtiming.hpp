// Which navigation message a satellite is sending at a given instant.
//
// GPS LNAV (IS-GPS-200, 20.3.4.1): 6-s subframes, five to a 30-s frame; subframe 1 starts at
// every whole 30 s of GPS time counted from the start of the week, so the subframe ID is
// (start / 6) mod 5 + 1. Subframes 4 and 5 carry 25 pages, one per frame; the page cycle
// restarts with page 1 at the start of every week whatever page came before, so
//   page = (floor(time of week / 30) mod 25) + 1.
// A week holds 20160 frames = 806 superframes of 12.5 min and 10 frames: the last superframe
// of a week stops after page 10. The HOW of a subframe carries the TOW count of the start of
// the *next* subframe in units of 6 s; the HOW of the week's last subframe carries 0.
//
// GLONASS (GLONASS ICD, 4.3): 2-s strings, fifteen to a 30-s frame, five frames to a 2.5-min
// superframe; superframes start at 00:00:00 of every day in GLONASS time (a day holds exactly
// 576), so at the library's time tag t (seconds since 2000-01-01 00:00:00 GLONASS time):
//   string on the air         k = (t mod 30) div 2 + 1       (the 2-s interval holding t)
//   frame                     f = (t mod 150) div 30 + 1
// The receiver delivers a string after its last bit: the string the library's unpacker expects
// in the frame stamped t is the last one that had ended by t - 1 s, numbered
//   E = ((t - 1) mod 30) div 2,  with 0 read as 15,
// so string k (ending at frame start + 2k) is delivered with the tags frame start + 2k + 1 and
// + 2k + 2, and string 15 of a frame with the first two tags of the next frame.
//
// Time tags: GPS seconds since 1980-01-06 = tag + 630709200 + (GPS - UTC) (tag 0 is
// 1999-12-31 21:00:00 UTC; see time.hpp). All functions here take signed 64-bit seconds and
// use floor division, so instants before an epoch are handled too.
#pragma once

#include <cstdint>

#include "qelsim/time.hpp"

namespace qelsim {

// Continuous GPS seconds of 2000-01-01 00:00:00 GLONASS time, before the leap seconds:
// kTimeTagOffset - kGlonassMinusUtcSeconds.
inline constexpr std::int64_t kGpsSecondsOfTimeTagZero = 630709200;

inline constexpr int kGpsSubframeSeconds = 6;
inline constexpr int kGpsFrameSeconds = 30;
inline constexpr int kGpsPagesPerSuperframe = 25;
inline constexpr std::uint32_t kGpsTowCountsPerWeek = 100800;  // 604800 s / 6 s

inline constexpr int kGlonassStringSeconds = 2;
inline constexpr int kGlonassFrameSeconds = 30;
inline constexpr int kGlonassStringsPerFrame = 15;
inline constexpr int kGlonassFramesPerSuperframe = 5;
inline constexpr int kGlonassSuperframeSeconds = 150;

namespace detail {
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }
}  // namespace detail

// Continuous GPS seconds of a library time tag.
constexpr std::int64_t gpsSecondsFromTimeTag(std::int64_t tag, int gpsMinusUtc) {
  return tag + kGpsSecondsOfTimeTagZero + gpsMinusUtc;
}

// One GPS LNAV subframe interval.
struct GpsSubframeSlot {
  std::int64_t start = 0;          // continuous GPS seconds of its first bit (multiple of 6)
  int week = 0;                    // full GPS week of the start
  std::int64_t tow = 0;            // seconds of week of the start, 0..604794
  int subframeId = 1;              // 1..5
  int page = 1;                    // 1..25: the page of subframes 4/5 sent in this frame
  std::uint32_t howTowCount = 0;   // HOW TOW count: (tow + 6) / 6 mod 100800
};

// The subframe whose 6-s interval holds the GPS instant (continuous seconds since 1980-01-06).
constexpr GpsSubframeSlot gpsSubframeAt(std::int64_t gpsSeconds) {
  GpsSubframeSlot s;
  s.start = detail::floorDiv(gpsSeconds, kGpsSubframeSeconds) * kGpsSubframeSeconds;
  s.week = static_cast<int>(detail::floorDiv(s.start, kSecondsPerWeek));
  s.tow = s.start - static_cast<std::int64_t>(s.week) * kSecondsPerWeek;
  s.subframeId = static_cast<int>((s.tow / kGpsSubframeSeconds) % 5) + 1;
  s.page = static_cast<int>((s.tow / kGpsFrameSeconds) % kGpsPagesPerSuperframe) + 1;
  s.howTowCount =
      static_cast<std::uint32_t>((s.tow / kGpsSubframeSeconds + 1) % kGpsTowCountsPerWeek);
  return s;
}

// The last subframe that had ended by the GPS instant (its end <= gpsSeconds): the one before
// gpsSubframeAt(gpsSeconds).
constexpr GpsSubframeSlot gpsSubframeEndedBy(std::int64_t gpsSeconds) {
  return gpsSubframeAt(gpsSubframeAt(gpsSeconds).start - kGpsSubframeSeconds);
}

// gpsSubframeAt of a library time tag, with GPS - UTC in force at that instant.
constexpr GpsSubframeSlot gpsSubframeAtTimeTag(std::int64_t tag, int gpsMinusUtc) {
  return gpsSubframeAt(gpsSecondsFromTimeTag(tag, gpsMinusUtc));
}

// One GLONASS string interval; all times are library time tags (GLONASS time).
struct GlonassStringSlot {
  std::int64_t start = 0;       // first bit of the string (even)
  int string = 1;               // string number 1..15 within its frame
  std::int64_t frameStart = 0;  // first bit of its frame (multiple of 30)
  int frame = 1;                // frame number 1..5 within its superframe
  std::int64_t superframeStart = 0;  // multiple of 150
};

// The string whose 2-s interval holds the time tag.
constexpr GlonassStringSlot glonassStringAt(std::int64_t tag) {
  GlonassStringSlot s;
  s.start = detail::floorDiv(tag, kGlonassStringSeconds) * kGlonassStringSeconds;
  s.frameStart = detail::floorDiv(tag, kGlonassFrameSeconds) * kGlonassFrameSeconds;
  s.superframeStart = detail::floorDiv(tag, kGlonassSuperframeSeconds) * kGlonassSuperframeSeconds;
  s.string = static_cast<int>((s.start - s.frameStart) / kGlonassStringSeconds) + 1;
  s.frame = static_cast<int>((s.frameStart - s.superframeStart) / kGlonassFrameSeconds) + 1;
  return s;
}

// The string the receiver delivers in the frame stamped with the time tag: the last one that
// had ended by tag - 1 (see the header comment).
constexpr GlonassStringSlot glonassStringDeliveredAt(std::int64_t tag) {
  const std::int64_t end = detail::floorDiv(tag - 1, kGlonassStringSeconds) * kGlonassStringSeconds;
  return glonassStringAt(end - kGlonassStringSeconds);
}

// The string number of glonassStringDeliveredAt(tag) in the library's own form:
// E = ((tag - 1) mod 30) div 2, 0 read as 15.
constexpr int glonassDeliveredStringNumber(std::int64_t tag) {
  const int e = static_cast<int>(detail::floorMod(tag - 1, kGlonassFrameSeconds) / 2);
  return e == 0 ? kGlonassStringsPerFrame : e;
}

}  // namespace qelsim
