// `qel sky`: which satellites an observer sees over a span of hours, predicted from almanacs.
//
// The almanacs come from a recording (every frame through the frame converter, the newest GPS
// and GLONASS almanacs collected by the library's prognosis family as the frames bring them) or
// from a RINEX navigation file (the composer's almanacs of the file's ephemerides, as `qel
// compose` would broadcast them). The library then predicts each step of the span
// (prgns_get2); the host writes one line per satellite and step, or with --plan one line per
// step with the counts and PDOPs of the visible geometry, and with --svg a polar sky plot.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "qel.h"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "sky_plot.hpp"
#include "timefmt.hpp"

namespace qeltool {

namespace {

// The text ends up on standard output through runSky; usageError prints its own messages for wrong
// arguments. The limits quoted here are repeated by hand in the checks of runSky (2160 hours,
// 1..86400 seconds, 0..90 degrees), so a change to one needs the other.
constexpr std::string_view kHelp =
    "Usage: qel sky --ref-llh LAT,LON,H [OPTIONS] RECORDING\n"
    "       qel sky --ref-llh LAT,LON,H [OPTIONS] --nav NAV\n"
    "\n"
    "Predicts the satellites above the observer's elevation mask at every step of a span,\n"
    "from almanacs alone: GPS by the almanac orbit of IS-GPS-200, GLONASS by the almanac\n"
    "motion of the GLONASS ICD (the library's prognosis). The almanacs are the newest the\n"
    "recording holds at its end, or at --start when one was complete by then; with --nav,\n"
    "those the frame composer makes from the navigation file's ephemerides for the start.\n"
    "RECORDING \"-\" reads standard input.\n"
    "\n"
    "Options:\n"
    "      --ref-llh LAT,LON,H\n"
    "                      the observer: latitude, longitude (degrees) and ellipsoidal height\n"
    "                      (m), WGS-84; required\n"
    "      --nav NAV       take the almanacs from the RINEX navigation file NAV (RINEX 2, 3\n"
    "                      or 4) instead of a recording\n"
    "      --start TIME    first step, UTC: YYYY-MM-DDTHH:MM:SS or \"YYYY/MM/DD HH:MM:SS\"\n"
    "                      (default: the recording's first epoch; with --nav, the first\n"
    "                      navigation record's epoch)\n"
    "      --hours N       length of the span in hours, up to 2160 (default 12)\n"
    "      --step S        seconds between steps, 1..86400 (default 300)\n"
    "      --mask DEG      elevation mask, whole degrees 0..90 (default 10)\n"
    "  -o, --output FILE   write the table to FILE instead of standard output\n"
    "      --svg FILE      also draw the satellites' tracks as a polar sky plot (SVG 1.1):\n"
    "                      north up, east right, rings at 0, 30 and 60 degrees of elevation\n"
    "      --plan          one line per step in place of one per satellite: the satellites\n"
    "                      visible (GPS, GLONASS, both) and the PDOP of their geometry (with\n"
    "                      --svg, a chart of the counts below the sky plot)\n"
    "      --strict        stop reading the recording at its first damaged place (exit 1)\n"
    "                      instead of skipping to its next good frame\n"
    "  -q, --quiet         no summary on standard error\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "The table starts with '%' lines saying what was used: the almanacs (GPS week and toa,\n"
    "GLONASS day), GPS-UTC, the observer, the mask and the span. Then per step and visible\n"
    "satellite: UTC date and time, system (G GPS, R GLONASS), PRN or slot, azimuth and\n"
    "elevation (degrees) and the Doppler shift at L1 (Hz). PDOP: from the directions alone,\n"
    "all satellites weighted alike; GPS and GLONASS alone with four unknowns (position and\n"
    "clock), both together with five (a GPS clock offset beside the GLONASS clock), or four\n"
    "when one system has no satellite; '-' when too few satellites fix the geometry.\n"
    "\n"
    "A damaged stretch of the recording is skipped up to its next good 0x0C frame, as `qel\n"
    "solve` does; a line on standard error gives the byte range.\n"
    "\n"
    "Exit status: 0 success, 1 input unreadable or corrupt (the message names the file),\n"
    "2 bad arguments, 3 no almanac in the input.\n";

// GPS seconds at 2000-01-01 00:00:00 UTC without leap seconds, and GLONASS time minus UTC:
// a time tag is UTC seconds since 2000 plus three hours.
constexpr std::int64_t kGpsSecondsAt2000 = 630720000;
// GPS-UTC when the input supplies none. almanacsOfNavigation also uses it as a first guess for
// putting GLONASS epochs on the GPS scale, before the real value is settled.
constexpr int kDefaultLeap = 18;
// The same bound in hours: 90 days times 24 is 2160. The limit applies to the length of the span,
// as given with --hours.
constexpr double kMaxHours = 2160.0;  // the library predicts 90 days either side of an almanac
// Size of the working copy handed to the converter; the copy of each frame is clamped to it.
constexpr std::size_t kMaxFrame = 65535;
constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

// A positive decimal number no larger than max.
bool parsePositive(const std::string& text, double max, double& out) {
  // The character test comes first because strtod by itself also takes leading blanks, signs,
  // exponents, hexadecimal, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Text such as "1.2.3" passes the character test, but strtod stops at the second point and
  // leaves *end at '.', which is refused here; a lone "." fails the same way. Writing the test as
  // !(v > 0.0) refuses zero, and out stays untouched on every refusal.
  if (*end != '\0' || errno == ERANGE || !(v > 0.0) || v > max) return false;
  out = v;
  return true;
}

// A whole number lo..hi.
bool parseWhole(const std::string& text, long lo, long hi, long& out) {
  // Nine digits at most fit even a 32-bit long, so strtol cannot overflow and needs no errno
  // check. Leading zeros count towards the nine, and a sign is refused as a non-digit.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// The format must hold exactly one conversion for a double. Results longer than 63 characters are
// cut by snprintf, not overrun.
std::string formatted(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// What the almanacs came from, for the header and the messages.
struct Almanacs {
  // The two tables have meaning only when the matching have flag is set. runSky passes a null
  // pointer to the predictor for a system whose flag is false.
  tblAlmGlo_t glo{};
  tblAlmGps_t gps{};
  bool haveGlo = false, haveGps = false;
  std::string gloFrom, gpsFrom;  // "slot 3", "PRN 5", "ephemerides of NAV"
  int leap = kDefaultLeap;
  std::string leapFrom;
  // Zero doubles as "no epoch yet", which is why almanacsOfRecording drops frames with tag 0
  // before storing here.
  unsigned firstTag = 0, lastTag = 0;  // the recording's epochs; 0 with --nav
  std::size_t frames = 0;
  std::size_t skips = 0, skippedBytes = 0;  // damaged stretches of the recording passed over
};

// Counts the records in use for the header line; the table has a place for each satellite, filled
// or marked empty.
int countGps(const tblAlmGps_t& a) {
  int n = 0;
  for (const tblAlmGpsRec_t& r : a.alm) n += r.onEmpty == 1 ? 0 : 1;
  return n;
}

int countGlo(const tblAlmGlo_t& a) {
  int n = 0;
  // A GLONASS record must also be free of the data error mark to count. Tables built from a
  // navigation file leave that mark at zero, so there only onEmpty decides.
  for (const tblAlmGloRec_t& r : a.alm) n += r.onEmpty == 1 || r.onErrData == 1 ? 0 : 1;
  return n;
}

// The snapshot of one system's almanac: the newest held at or before the start, and the newest
// held at all.
template <class T>
struct Held {
  // atStart is refreshed from latest as long as the epochs do not pass the start, and then stays
  // put while latest moves on. Without a start it remains empty.
  std::optional<T> atStart, latest;
  // The satellite number the almanac was collected from. The 255 is only a filler until one is
  // stored; the numbers are read only when the matching optional holds a value.
  unsigned fromAtStart = 255, fromLatest = 255;
  // Kept beside the GPS almanac so that GPS-UTC is taken from the same moment as the almanac
  // chosen. The GLONASS instance leaves both empty.
  std::optional<tblTimePrmGps_t> tpAtStart, tpLatest;
};

// Reads the recording's almanacs; returns an exit code other than kExitOk on failure, with the
// message printed. A read problem after some frames is reported but what came before is used.
int almanacsOfRecording(const std::string& path, std::optional<unsigned> startTag, bool strict, Almanacs& out,
                        bool& damaged) {
  const std::string name = displayName(path);
  FrameStream reader;
  reader.setResync(!strict);
  std::string why;
  if (!reader.open(path, why)) {
    error(name + ": " + why);
    return kExitInput;
  }
  int* converter = cnvx0c_init();
  int* prg = prgns_init();
  // One test covers both handles, so the one that was created is released when the other failed.
  if (converter == nullptr || prg == nullptr) {
    if (converter != nullptr) cnvx0c_finit(converter);
    if (prg != nullptr) prgns_finit(prg);
    error("out of memory");
    return kExitInput;
  }
  std::vector<std::uint8_t> copy(kMaxFrame);
  Held<tblAlmGlo_t> glo;
  Held<tblAlmGps_t> gps;
  // Minus one means that no frame header has given GPS-UTC; a real value of 0 must stay
  // distinguishable from that.
  int headerLeap = -1;
  while (const std::optional<Frame> frame = reader.next()) {
    // A skip is reported together with the good frame that follows it, so the messages come in the
    // order of the recording.
    if (reader.lastSkip()) error(name + ": " + reader.lastSkip()->describe());
    ++out.frames;
    // The converter may correct navigation bits in place: it works on a copy.
    std::memcpy(copy.data(), frame->bytes.data(), std::min(frame->bytes.size(), copy.size()));
    auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(converter, copy.data()));
    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(converter));
    // This is read before the test for measurement frames below, so frames of other kinds can
    // supply the leap seconds too. The last valid value wins.
    if (utc->actual == 1) headerLeap = static_cast<int>(utc->dtGpsUtc);
    const unsigned tag = getTmQel(lst);
    // Frames without an epoch or without measurements have already been counted and converted, but
    // they neither move the recorded span nor reach the almanac collectors.
    if (tag == 0 || !frame->isMeasurement()) continue;
    if (out.firstTag == 0) out.firstTag = tag;
    out.lastTag = tag;
    // An epoch equal to the start still counts as before it. When no start was given this is false
    // throughout, and the newest almanac of the whole recording is used.
    const bool beforeStart = startTag && tag <= *startTag;
    const auto* g = static_cast<const tblAlmGlo_t*>(prgns_getAlmanGlo(prg, lst));
    if (g->actual == 1) {
      // The table is stored by value, so the snapshot does not depend on what the collector holds
      // after later frames, nor on the handle released after the loop.
      glo.latest = *g;
      glo.fromLatest = prgns_getnumalmglo(prg);
      if (beforeStart) glo.atStart = glo.latest, glo.fromAtStart = glo.fromLatest;
    }
    // Filled by the call below along with the almanac; its length must be set beforehand. It is
    // made anew for each frame so that no time parameters carry over from an earlier one.
    tblTimePrmGps_t tp{};
    tp.length = sizeof tp;
    const auto* a = static_cast<const tblAlmGps_t*>(prgns_getAlmanGps(prg, lst, &tp));
    if (a->actual == 1) {
      gps.latest = *a;
      gps.fromLatest = prgns_getnumalmgps(prg);
      gps.tpLatest = tp;
      if (beforeStart) gps.atStart = gps.latest, gps.fromAtStart = gps.fromLatest, gps.tpAtStart = tp;
    }
  }
  // When the stream ends after a damaged stretch, the loop body does not run again, so that last
  // skip is reported here.
  if (reader.lastSkip()) error(name + ": " + reader.lastSkip()->describe());
  out.skips = reader.skips();
  out.skippedBytes = reader.skippedBytes();
  cnvx0c_finit(converter);
  prgns_finit(prg);
  // Reading stopped early, but the almanacs gathered so far are still used. The flag travels back
  // to runSky, which writes the table and then returns the input error code.
  if (reader.problem()) {
    error(name + ": " + reader.problem()->describe());
    damaged = true;
  }
  if (!reader.readError().empty()) {
    error(name + ": " + reader.readError());
    damaged = true;
  }
  // Nothing can be predicted without an epoch. A damaged recording has had its message already and
  // gives exit code 1; an intact one gets a message here and gives 3.
  if (out.firstTag == 0) {
    if (!damaged) error(name + ": no epoch in the recording");
    return damaged ? kExitInput : kExitNoSolution;
  }
  const bool useStart = startTag.has_value();
  // Each system is chosen by itself: if no almanac was complete by the start, the newest of the
  // recording takes its place. GPS may therefore come from the start while GLONASS comes from a
  // later moment.
  if (const auto& g = useStart && glo.atStart ? glo.atStart : glo.latest) {
    out.glo = *g;
    out.haveGlo = true;
    out.gloFrom = "slot " + std::to_string(useStart && glo.atStart ? glo.fromAtStart : glo.fromLatest);
  }
  const bool gpsAtStart = useStart && gps.atStart.has_value();
  if (const auto& a = gpsAtStart ? gps.atStart : gps.latest) {
    out.gps = *a;
    out.haveGps = true;
    out.gpsFrom = "PRN " + std::to_string(gpsAtStart ? gps.fromAtStart : gps.fromLatest);
    const std::optional<tblTimePrmGps_t>& tp = gpsAtStart ? gps.tpAtStart : gps.tpLatest;
    // GPS-UTC is taken from the chosen almanac's page first, then from the frame headers, then
    // from the default. An empty leapFrom tells the block below that this first source gave
    // nothing.
    if (tp && tp->actual == 1) {
      out.leap = tp->dtLs;
      out.leapFrom = "the GPS-UTC page (subframe 4 page 18) of " + out.gpsFrom;
    }
  }
  if (out.leapFrom.empty()) {
    if (headerLeap >= 0) {
      out.leap = headerLeap;
      out.leapFrom = "the recording's frame headers";
    } else {
      out.leapFrom = "default (no GPS-UTC in the recording)";
    }
  }
  return kExitOk;
}

// The composer's almanacs of a navigation file for the start (continuous GPS seconds; the
// first record's epoch when none is given), as the library's tables.
int almanacsOfNavigation(const std::string& path, std::optional<std::int64_t>& startGps, Almanacs& out) {
  // The start is an in and out argument: when the caller gives none, the earliest record's epoch
  // is written back, and runSky derives its time tag from that.
  qelsim::RinexNavigation nav;
  try {
    nav = qelsim::readRinexNavigation(path);
  } catch (const std::exception& ex) {
    error(ex.what());
    return kExitInput;
  }
  const std::string name = displayName(path);
  if (!startGps) {
    std::optional<std::int64_t> first;
    for (const qelsim::RinexGpsRecord& r : nav.gps)
      if (!first || r.eph.toeTime() < *first) first = r.eph.toeTime();
    // GLONASS epochs are UTC and GPS ones continuous, so the leap seconds are added before the two
    // are compared. The guess serves only this search for the earliest record; out.leap is settled
    // afterwards, because the table lookup needs the start.
    const int guess = nav.leapSeconds ? nav.leapSeconds->deltaTls : kDefaultLeap;
    for (const qelsim::RinexGloRecord& r : nav.glonass)
      if (!first || r.utc.seconds + guess < *first) first = r.utc.seconds + guess;
    if (!first) {
      error(name + ": no GPS or GLONASS navigation record");
      return kExitNoSolution;
    }
    startGps = *first;
  }
  if (nav.leapSeconds) {
    out.leap = nav.leapSeconds->deltaTls;
    out.leapFrom = "the navigation file's header";
  } else {
    out.leap = qelsim::gpsMinusUtcAt(*startGps);
    out.leapFrom = "the table of leap seconds (none in the navigation file)";
  }
  qelsim::RinexAlmanacs alm;
  try {
    // Both the start and out.leap must be settled before this call, since the almanacs are made
    // for that instant.
    alm = qelsim::almanacsFromRinex(nav, *startGps, out.leap);
  } catch (const std::exception& ex) {
    error(name + ": " + ex.what());
    return kExitInput;
  }
  if (!alm.gps.empty()) {
    tblAlmGps_t& t = out.gps;
    t.length = sizeof t;
    t.actual = 1;
    // Splits continuous GPS seconds into week and seconds of week, then keeps ten bits of the week
    // as a broadcast almanac does. For 1391445504 s the week is 2300, toa is 405504 and wna is
    // 2300 - 2048 = 252; fullWeek restores the 2300 for the header.
    const std::int64_t week = alm.toaTime / 604800;
    t.toa = static_cast<unsigned>(alm.toaTime - week * 604800);
    t.wna = static_cast<unsigned>(week % 1024);
    // All 32 places are first marked empty but numbered, so a satellite without an ephemeris is
    // still a well-formed record that countGps leaves out. The loop below clears the mark for
    // those present.
    for (int k = 0; k < 32; ++k) {
      t.alm[k].length = sizeof(tblAlmGpsRec_t);
      t.alm[k].onEmpty = 1;
      t.alm[k].num = static_cast<unsigned char>(k + 1);
    }
    for (const qelsim::GpsAlmanac& a : alm.gps) {
      // Guards the index prn - 1: a number outside 1..32 has no place in the table.
      if (a.prn < 1 || a.prn > 32) continue;
      tblAlmGpsRec_t& r = t.alm[a.prn - 1];
      r.onEmpty = 0;
      r.healL = static_cast<unsigned char>(a.health);
      r.toa = a.toa;
      r.af0 = a.af0;
      r.af1 = a.af1;
      r.m0 = a.m0;
      r.omega = a.omega;
      r.omega0 = a.omega0;
      r.sqrtA = a.sqrtA;
      r.omegaDot = a.omegaDot;
      r.dI = a.dI;
      r.e = a.e;
    }
    out.haveGps = true;
    out.gpsFrom = "ephemerides of " + name;
  }
  if (!alm.glonass.empty()) {
    tblAlmGlo_t& t = out.glo;
    t.length = sizeof t;
    t.actual = 1;
    t.na = static_cast<unsigned>(alm.gloDay.n);
    t.n4 = static_cast<unsigned>(alm.gloDay.n4);
    // The same preparation for the 24 GLONASS slots: numbered and empty until an almanac fills
    // them.
    for (int k = 0; k < 24; ++k) {
      t.alm[k].length = sizeof(tblAlmGloRec_t);
      t.alm[k].onEmpty = 1;
      t.alm[k].num = static_cast<unsigned char>(k + 1);
    }
    for (const qelsim::GloAlmanac& a : alm.glonass) {
      if (a.slot < 1 || a.slot > 24) continue;
      tblAlmGloRec_t& r = t.alm[a.slot - 1];
      r.onEmpty = 0;
      // The flag keeps the sense of healthy, 1 for usable, whereas the GPS record above carries
      // the health code itself, where 0 means healthy.
      r.onSystem = a.healthy ? 1 : 0;
      // HnA is five bits: channels -7..-1 are sent as 25..31 (GLONASS ICD Table 4.9).
      r.lit = static_cast<unsigned char>(a.channel < 0 ? a.channel + 32 : a.channel);
      r.lambda = a.lambda;
      r.lambdaT = a.lambdaT;
      r.dI = a.dI;
      r.dT = a.dT;
      r.dTdot = a.dTdot;
      r.e = a.e;
      r.omega = a.omega;
      r.tau = a.tau;
    }
    out.haveGlo = true;
    out.gloFrom = "ephemerides of " + name;
  }
  return kExitOk;
}

// PDOP of unit vectors toward the satellites (east, north, up), all weighted alike: position
// and one clock per system in the rows; nothing when the geometry fixes no solution.
std::optional<double> pdopOf(const std::vector<SkyPoint>& sats, bool useGps, bool useGlo) {
  std::vector<std::array<double, 5>> rows;
  bool anyGps = false, anyGlo = false;
  for (const SkyPoint& s : sats) {
    // The same filter stands in both loops. The first pass only finds which systems are present,
    // because the number of unknowns must be known before the rows are built.
    if ((s.gps && !useGps) || (!s.gps && !useGlo)) continue;
    anyGps = anyGps || s.gps;
    anyGlo = anyGlo || !s.gps;
  }
  // Five unknowns only when both systems are there: one clock per system present.
  const bool two = anyGps && anyGlo;
  const int n = two ? 5 : 4;
  for (const SkyPoint& s : sats) {
    if ((s.gps && !useGps) || (!s.gps && !useGlo)) continue;
    const double el = s.elevation * kRadPerDeg, az = s.azimuth * kRadPerDeg;
    // A row holds the derivatives of a pseudorange: minus the unit vector (east, north, up), then
    // 1 for the common clock. The fifth column is the extra GPS clock offset; with one system n is
    // 4 and that column is never read.
    rows.push_back({-std::cos(el) * std::sin(az), -std::cos(el) * std::cos(az), -std::sin(el), 1.0,
                    two && s.gps ? 1.0 : 0.0});
  }
  // Fewer satellites than unknowns cannot fix a solution: four are needed for one system, five for
  // both together.
  if (static_cast<int>(rows.size()) < n) return std::nullopt;
  // Holds the normal matrix in the left n columns and the identity in the next n. Elimination
  // turns the left half into the identity and the right half into the inverse.
  double m[5][10] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      for (const auto& r : rows) m[i][j] += r[static_cast<std::size_t>(i)] * r[static_cast<std::size_t>(j)];
    m[i][n + i] = 1.0;
  }
  // Gauss-Jordan with partial pivoting; a pivot this small relative to the trace is a
  // singular geometry (all satellites in one plane, a system with one satellite, ...).
  double scale = 0.0;
  for (int i = 0; i < n; ++i) scale += m[i][i];
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    // The comparison is relative to the trace, so it does not depend on how many satellites were
    // summed. It comes before the division by the pivot below, which would otherwise divide by
    // almost zero.
    if (std::fabs(m[p][c]) <= 1e-10 * scale) return std::nullopt;
    if (p != c)
      for (int k = 0; k < 2 * n; ++k) std::swap(m[p][k], m[c][k]);
    const double d = m[c][c];
    for (int k = 0; k < 2 * n; ++k) m[c][k] /= d;
    // Clears the column above and below the pivot, so no back substitution is needed afterwards.
    for (int r = 0; r < n; ++r) {
      if (r == c || m[r][c] == 0.0) continue;
      const double f = m[r][c];
      for (int k = 0; k < 2 * n; ++k) m[r][k] -= f * m[c][k];
    }
  }
  // The first three diagonal terms of the inverse are the east, north and up variances for unit
  // measurement error; the clock terms are left out. Terms of 1, 1 and 2 would give q = 4 and a
  // PDOP of 2.
  const double q = m[0][n] + m[1][n + 1] + m[2][n + 2];
  if (!(q > 0.0) || !std::isfinite(q)) return std::nullopt;
  return std::sqrt(q);
}

// The full GPS week of a ten-bit almanac week: the one of its 1024-week block nearest the
// instant (a time tag), as the library takes it.
long long fullWeek(unsigned wna, unsigned tag, int leap) {
  // A tag runs three hours ahead of UTC and has no leap seconds, so the hours come off and the
  // leap seconds go on to reach continuous GPS seconds, then whole weeks.
  const std::int64_t now = (kGpsSecondsAt2000 + static_cast<std::int64_t>(tag) - kGlonassMinusUtc + leap) / 604800;
  const std::int64_t w = wna % 1024u;
  // Adding 512 before the division rounds to the nearest block. With week 2300 now and wna 252,
  // (2048 + 512) / 1024 is 2 and the result 2300. Just after a rollover, with week 2048 now and
  // wna 1023, (1025 + 512) / 1024 is 1 and the result 2047, not 3071.
  const std::int64_t blocks = (now - w + 512) / 1024;
  return static_cast<long long>(w + 1024 * (blocks > 0 ? blocks : 0));
}

// Both forms are eight characters wide, so the plan's columns stay aligned when a PDOP is missing.
std::string pdopText(const std::optional<double>& p) { return p ? formatted("%8.2f", *p) : "       -"; }

}  // namespace

// Arguments are checked before any input is read. Then the almanacs are collected, the span is
// laid out as time tags, and one loop predicts each step, prints it and stores it for the plot.
// The SVG is written last, from the stored steps.
int runSky(std::span<const std::string_view> args) {
  std::string refLlhText, navPath, startText, hoursText, stepText, maskText, outPath, svgPath;
  bool help = false, plan = false, quiet = false, strict = false;
  // These tell an option given with an empty value from one not given, which the texts alone
  // cannot do.
  bool hasRefLlh = false, hasNav = false, hasStart = false, hasHours = false, hasStep = false, hasMask = false,
       hasSvg = false;
  const Option options[] = {
      {0, "ref-llh", nullptr, &refLlhText, &hasRefLlh},
      {0, "nav", nullptr, &navPath, &hasNav},
      {0, "start", nullptr, &startText, &hasStart},
      {0, "hours", nullptr, &hoursText, &hasHours},
      {0, "step", nullptr, &stepText, &hasStep},
      {0, "mask", nullptr, &maskText, &hasMask},
      {'o', "output", nullptr, &outPath},
      {0, "svg", nullptr, &svgPath, &hasSvg},
      {0, "plan", &plan},
      {0, "strict", &strict},
      {'q', "quiet", &quiet},
      {'h', "help", &help},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("sky", "sky: " + message);
  // Help is answered before the checks below, so it works without an observer or an input.
  if (help) {
    std::fputs(std::string(kHelp).c_str(), stdout);
    return kExitOk;
  }
  if (hasNav && navPath.empty()) return usageError("sky", "sky: --nav: no navigation file named");
  if (hasNav && !operands.empty()) return usageError("sky", "sky: a recording and --nav given together");
  if (!hasNav && operands.size() != 1)
    return usageError("sky", operands.empty() ? "sky: no recording given (or --nav NAV)"
                                              : "sky: more than one recording given");
  if (!hasRefLlh) return usageError("sky", "sky: no observer given (--ref-llh LAT,LON,H)");
  double xyz[3];
  const std::string bad = parseReferencePoint(nullptr, &refLlhText, xyz);
  if (!bad.empty()) return usageError("sky", "sky: " + bad);
  double llh[3];
  // The result needs no check because parseReferencePoint has just accepted the same text. The
  // predictor takes the triple in degrees and metres, so llh is used from here on.
  parseTriple(refLlhText, llh);
  double hours = 12.0;
  if (hasHours && !parsePositive(hoursText, kMaxHours, hours))
    return usageError("sky", "sky: --hours '" + hoursText + "': expected hours above 0, up to 2160");
  long step = 300, mask = 10;
  if (hasStep && !parseWhole(stepText, 1, 86400, step))
    return usageError("sky", "sky: --step '" + stepText + "': expected whole seconds 1..86400");
  if (hasMask && !parseWhole(maskText, 0, 90, mask))
    return usageError("sky", "sky: --mask '" + maskText + "': expected whole degrees 0..90");
  std::optional<std::int64_t> startUtc;  // UTC seconds since 1980-01-06, no leap seconds
  if (hasStart && !(startUtc = parseUtc(startText, 0)))
    return usageError("sky", "sky: --start '" + startText + "': expected YYYY-MM-DDTHH:MM:SS (UTC)");
  if (hasSvg && svgPath.empty()) return usageError("sky", "sky: --svg: no file named");
  const std::string input = hasNav ? navPath : operands[0];
  // Checked before anything is opened for writing, since opening the output could destroy the
  // recording that is to be read.
  for (const std::string* o : {&outPath, &svgPath})
    if (sameFile(input, *o)) return usageError("sky", "sky: " + *o + ": output would overwrite the input");
  if (!outPath.empty() && outPath == svgPath) return usageError("sky", "sky: -o and --svg name the same file");

  // A time tag counts UTC seconds since 2000-01-01 plus three hours.
  const auto tagOfUtc = [](std::int64_t utc) {
    return static_cast<std::int64_t>(utc - kGpsSecondsAt2000 + kGlonassMinusUtc);
  };
  std::optional<unsigned> startTag;
  if (startUtc) {
    const std::int64_t t = tagOfUtc(*startUtc);
    if (t <= 0) return usageError("sky", "sky: --start '" + startText + "': before 2000-01-01 03:00 UTC");
    startTag = static_cast<unsigned>(t);
  }

  Almanacs alm;
  bool damaged = false;
  std::string inputText;
  if (hasNav) {
    std::optional<std::int64_t> startGps;
    if (startUtc) startGps = *startUtc + qelsim::gpsMinusUtcAt(*startUtc);
    if (const int rc = almanacsOfNavigation(navPath, startGps, alm); rc != kExitOk) return rc;
    // almanacsOfNavigation has by now filled in both the start and the leap seconds, so this must
    // follow the call. Taking the leap seconds off turns continuous GPS time back into UTC.
    if (!startTag) startTag = static_cast<unsigned>(tagOfUtc(*startGps - alm.leap));
    inputText = displayName(navPath) + " (RINEX navigation: the composer's almanacs of its ephemerides)";
  } else {
    if (const int rc = almanacsOfRecording(operands[0], startTag, strict, alm, damaged); rc != kExitOk) return rc;
    // Set only after reading: the recording was read without a start, so the table begins at the
    // first epoch but uses the newest almanacs held at the end.
    if (!startTag) startTag = alm.firstTag;
    inputText = displayName(operands[0]) + " (recording: " + std::to_string(alm.frames) + " frames, " +
                utcDate(alm.firstTag) + " .. " + utcDate(alm.lastTag) + " UTC)";
  }
  const std::string name = displayName(input);
  // One system is enough to go on; the other is then reported as "none" and left out of the
  // prediction.
  if (!alm.haveGlo && !alm.haveGps) {
    error(name + (hasNav ? ": no ephemeris gives an almanac for the start"
                         : ": no GPS or GLONASS almanac in the recording (a GPS almanac takes a whole 12.5-min "
                           "superframe, a GLONASS one a 2.5-min superframe)"));
    return damaged ? kExitInput : kExitNoSolution;
  }

  std::string why;
  Output out;
  // Opened only once almanacs are in hand, so the failures above return before the output is
  // touched.
  if (!out.open(outPath, why)) {
    error(why);
    return kExitInput;
  }
  int* prg = prgns_init();
  if (prg == nullptr) {
    error("out of memory");
    return kExitInput;
  }
  // Observer and mask are set once and hold for all steps. The mask is applied by the predictor,
  // so the loop below does not filter by elevation.
  prgns_set(prg, llh, 1, 0, static_cast<unsigned>(mask));

  const auto span = static_cast<std::int64_t>(std::llround(hours * 3600.0));
  // Both ends are included: 12 hours at 300 s give 43200 / 300 + 1 = 145 steps. If the step does
  // not divide the span, the last one falls short of its end: 1 hour at 1000 s gives 4 steps, the
  // last at 3000 s. A step longer than the span leaves one.
  const std::int64_t steps = span / step + 1;
  // The tag of the last step predicted, which may be earlier than the end of the span asked for;
  // the header and the plot show this one.
  const unsigned endTag = static_cast<unsigned>(*startTag + (steps - 1) * step);
  std::FILE* f = out.get();
  std::fprintf(f, "%% program    : qel sky %s\n", std::string(version()).c_str());
  std::fprintf(f, "%% input      : %s\n", inputText.c_str());
  std::string almText;
  if (alm.haveGps)
    almText += "GPS week " + std::to_string(fullWeek(alm.gps.wna, *startTag, alm.leap)) + " toa " + std::to_string(alm.gps.toa) + " s (" +
               std::to_string(countGps(alm.gps)) + " PRNs, from " + alm.gpsFrom + ")";
  else
    almText += "GPS none";
  if (alm.haveGlo) {
    unsigned d[3] = {};
    DateAlmGloToDate(alm.glo.n4, static_cast<int>(alm.glo.na), d);
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", d[0], d[1], d[2]);
    almText += "; GLONASS N4 " + std::to_string(alm.glo.n4) + " day " + std::to_string(alm.glo.na) + " = " + date +
               " (" + std::to_string(countGlo(alm.glo)) + " slots, from " + alm.gloFrom + ")";
  } else {
    almText += "; GLONASS none";
  }
  std::fprintf(f, "%% almanac    : %s\n", almText.c_str());
  std::fprintf(f, "%% gps-utc    : %d s, from %s\n", alm.leap, alm.leapFrom.c_str());
  std::fprintf(f, "%% observer   : lat %.6f lon %.6f height %.3f m (WGS-84)\n", llh[0], llh[1], llh[2]);
  std::fprintf(f, "%% mask       : %ld deg\n", mask);
  std::fprintf(f, "%% span       : %s .. %s UTC, step %ld s, %lld steps\n", utcDate(*startTag).c_str(),
               utcDate(endTag).c_str(), step, static_cast<long long>(steps));
  if (plan) {
    std::fprintf(f, "%%  (pdop: GPS and GLONASS alone with 4 unknowns, all with 5: a GPS clock offset)\n");
    std::fprintf(f, "%%  UTC                ngps nglo nall pdop_gps pdop_glo pdop_all\n");
  } else {
    std::fprintf(f, "%%  UTC                sys num  az(deg) el(deg) doppler(Hz)\n");
  }

  SkyPlotData plot;
  plot.title = "Sky plot: " + formatted("%.4f", std::fabs(llh[0])) + (llh[0] < 0 ? " S " : " N ") +
               formatted("%.4f", std::fabs(llh[1])) + (llh[1] < 0 ? " W " : " E ") + formatted("%.0f", llh[2]) + " m";
  plot.subtitle = utcDate(*startTag) + " .. " + utcDate(endTag) + " UTC, step " + std::to_string(step) +
                  " s, mask " + std::to_string(mask) + " deg";
  plot.mask = static_cast<double>(mask);
  std::size_t lines = 0, maxVisible = 0;
  for (std::int64_t k = 0; k < steps; ++k) {
    const unsigned tag = static_cast<unsigned>(*startTag + k * step);
    const auto* lst = static_cast<const lsttblPrgSat_t*>(
        prgns_get2(prg, alm.haveGlo ? &alm.glo : nullptr, alm.haveGps ? &alm.gps : nullptr, tag, alm.leap));
    std::vector<SkyPoint> visible;
    for (unsigned i = 0; i < lst->num; ++i) {
      const tblPrgSat_t& e = lst->tbl[i];
      // The entries are copied out of the predictor's list before the next call. System 1 is taken
      // as GPS and any other value as GLONASS.
      visible.push_back({e.sys == 1, e.num, e.az, e.um, e.dop});
    }
    // GPS first, then by number, so the table's order does not depend on the order of the
    // predictor's list.
    std::sort(visible.begin(), visible.end(), [](const SkyPoint& a, const SkyPoint& b) {
      return a.gps != b.gps ? a.gps : a.number < b.number;
    });
    const std::string when = utcDate(tag);
    SkyStep s;
    // The plot compares these indices to find where a track is interrupted, so they must rise by
    // one per step, including steps with nothing visible.
    s.index = static_cast<std::size_t>(k);
    s.satellites = visible;
    for (const SkyPoint& p : visible) (p.gps ? s.gps : s.glonass)++;
    if (plan) {
      std::fprintf(f, "%s %4d %4d %4d %s %s %s\n", when.c_str(), s.gps, s.glonass, s.gps + s.glonass,
                   pdopText(pdopOf(visible, true, false)).c_str(), pdopText(pdopOf(visible, false, true)).c_str(),
                   pdopText(pdopOf(visible, true, true)).c_str());
      ++lines;
    } else {
      for (const SkyPoint& p : visible) {
        std::fprintf(f, "%s  %c %3d %8.2f %7.2f %11.1f\n", when.c_str(), p.gps ? 'G' : 'R', p.number, p.azimuth,
                     p.elevation, p.doppler);
        ++lines;
      }
    }
    maxVisible = std::max(maxVisible, visible.size());
    // Stored even when no satellite is visible, so that the plan chart has a point for each step.
    // The step is moved from, and must not be used after this.
    plot.steps.push_back(std::move(s));
  }
  prgns_finit(prg);
  // Closing can reveal a write error that the prints did not. The plot is still written after such
  // a failure, and the exit code reports it at the end.
  const bool wrote = out.close(why);
  if (!wrote) error(why);

  bool svgOk = true;
  if (hasSvg) {
    plot.stepSeconds = static_cast<double>(step);
    // The five characters from position 11 are the hour and minute: "2024/05/01 06:30:00" gives
    // "06:30".
    plot.startText = utcDate(*startTag).substr(11, 5);
    plot.endText = utcDate(endTag).substr(11, 5);
    plot.withPlan = plan;
    std::FILE* svg = std::fopen(svgPath.c_str(), "w");
    if (svg == nullptr) {
      error(svgPath + ": cannot open for writing: " + std::strerror(errno));
      svgOk = false;
    } else {
      writeSkyPlot(svg, plot);
      // Flushed and tested before closing, because the stream may not be touched after fclose. The
      // condition below calls fclose first, so the file is closed even when data was lost already.
      const bool lost = std::fflush(svg) != 0 || std::ferror(svg) != 0;
      if (std::fclose(svg) != 0 || lost) {
        error(svgPath + ": cannot write: " + std::strerror(errno != 0 ? errno : EIO));
        svgOk = false;
      }
    }
  }
  if (!quiet)
    std::fprintf(stderr, "qel: %s: %lld steps, %zu lines, at most %zu satellites visible at once\n", name.c_str(),
                 static_cast<long long>(steps), lines, maxVisible);
  if (!quiet && alm.skips > 0)
    std::fprintf(stderr, "qel: damaged stretches skipped: %zu, %zu bytes\n", alm.skips, alm.skippedBytes);
  // A recording whose bad stretches were merely skipped still ends with 0. Only a read that
  // stopped early, or a failed output, gives 1, although the table may have been written.
  if (damaged || !wrote || !svgOk) return kExitInput;
  return kExitOk;
}

}  // namespace qeltool
