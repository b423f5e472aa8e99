// The output formats of `qel solve` on epochs built by hand: NMEA through gpsd's gpsdecode (an
// independent parser) and a checksum recomputed here, JSON through a strict reader of the
// grammar, pos and csv read back column by column, and the UTC calendar of the GPS seconds.
//
// Truth values: the fixes are the cases' own numbers (ECEF from the closed-form WGS-84
// conversion); the calendar rows come from Unix times (`date -u -d @T`): GPS seconds = Unix
// seconds - 315964800 (the GPS epoch 1980-01-06) + GPS-UTC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "solution_format.hpp"
#include "strict_json.hpp"

namespace {

using qeltool::SolutionEpoch;
using qeltool::SolutionFormat;
using qeltool::SolutionRunInfo;
using qeltool::TrackedSatellite;

constexpr double kPi = 3.14159265358979323846;
// Degrees times kDeg gives radians, which the trigonometric functions take; an angle from atan2
// divided by kDeg gives degrees again, as the expected course over ground needs.
constexpr double kDeg = kPi / 180.0;

// 2024-01-01 12:00:00 UTC: Unix 1704110400 - 315964800 + 18 (GPS week 2295, which began on
// Sunday 2023-12-31, day 1 at 12:00:18 GPS time).
constexpr std::int64_t kNoon2024 = 1388145618;

// Decides whether a missing external program fails a test or skips it. The value has to be exactly
// "true": with CI unset, or set to "1", the result is false and QEL_REQUIRE_TOOL skips. The null
// test comes first because a std::string cannot be built from a null pointer.
bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Skips the test when the tool is missing, fails in CI (where the ./dev setup packages are
// installed).
#define QEL_REQUIRE_TOOL(path, name, package)                                                  \
  do {                                                                                         \
    if ((path).empty()) {                                                                      \
      if (inCi()) FAIL() << "missing tool " << (name) << " (Debian package " << (package) << ")"; \
      GTEST_SKIP() << (name) << " not found (Debian package " << (package) << ")";             \
    }                                                                                          \
  } while (0)

// Walks PATH from left to right and returns the first entry holding an executable of this name, as
// a shell would. With no match the result is empty, which is the condition QEL_REQUIRE_TOOL tests.
// An unset PATH falls back to /usr/bin and /bin.
std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory, hence the ".": without it the candidate
    // would become "/name" in the root directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Epochs

// WGS-84 geodetic to Earth-centred coordinates (closed form).
void toEcef(double lat, double lon, double h, double (&xyz)[3]) {
  // e2 is the squared eccentricity and n the radius of curvature in the prime vertical. At
  // latitude 0, longitude 0, height 0, n equals a and the result is (6378137, 0, 0). Angles come
  // in degrees, height in metres above the ellipsoid.
  constexpr double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  const double sp = std::sin(lat * kDeg), cp = std::cos(lat * kDeg);
  const double n = a / std::sqrt(1.0 - e2 * sp * sp);
  xyz[0] = (n + h) * cp * std::cos(lon * kDeg);
  xyz[1] = (n + h) * cp * std::sin(lon * kDeg);
  // The factor 1 - e2 applies to the z axis alone. At the pole it makes z = a * sqrt(1 - e2),
  // about 6356752.314 m, the polar semi-axis; without it the height would be off by some 21 km or
  // more there.
  xyz[2] = (n * (1.0 - e2) + h) * sp;
}

// East, north, up at (lat, lon) to Earth-fixed.
void enuToEcef(double lat, double lon, const double (&enu)[3], double (&d)[3]) {
  // A pure rotation without translation, so it serves velocities and position offsets alike. At
  // latitude 0 and longitude 0 east becomes +y, north +z and up +x. The pos test of the reference
  // error applies the transposed matrix to go the other way.
  const double sp = std::sin(lat * kDeg), cp = std::cos(lat * kDeg);
  const double sl = std::sin(lon * kDeg), cl = std::cos(lon * kDeg);
  d[0] = -sl * enu[0] - sp * cl * enu[1] + cp * cl * enu[2];
  d[1] = cl * enu[0] - sp * sl * enu[1] + cp * sl * enu[2];
  d[2] = cp * enu[1] + sp * enu[2];
}

// One row of truth values shared by the NMEA, gpsdecode, JSON, pos and csv tests. fixEpoch turns a
// row into the epoch that is written, and the tests compare the text that comes back with the row
// itself.
struct FixCase {
  const char* name;
  // Signed degrees, north and east positive, and metres above the ellipsoid. The sign is what
  // decides the expected N/S and E/W letters.
  double lat, lon, h;
  int system;
  // The used count must not exceed the view count of the same system: skyOf marks the first so
  // many satellites as used and adds none to reach the number.
  int gpsView, gpsUsed, gloView, gloUsed;
  // False leaves the velocity fields of the epoch at their defaults, and the formats then differ:
  // pos prints zeros with vflag 0, csv leaves the cells empty, NMEA leaves speed and course empty,
  // and JSON drops the members.
  bool velocity;
  // Order east, north, up. The expected course is atan2(east, north), so swapping the first two
  // would mirror it about the north-east line.
  double venu[3];  // m/s
  double pdop;
  // GN stands for a fix from both systems, GP and GL for one alone. GSA and GSV do not use this
  // value; their talker follows the system whose satellites they list.
  const char* talker;  // of GGA and RMC
};

// Mixed (9 GPS + 6 GLONASS in view) near 43.56 N 1.48 E, GPS alone near 35.13 N 136.98 E,
// GLONASS alone south and west near 33.9 S 70.6 W.
const FixCase kFixes[] = {
    {"MixedNorthEast", 43.561234567, 1.481234567, 152.3456, qeltool::kSysBoth, 9, 8, 6, 5, true,
     {3.0, 4.0, 0.25}, 1.7, "GN"},
    {"GpsNorthEast", 35.132109876, 136.987654321, 48.1234, qeltool::kSysGps, 7, 6, 0, 0, false, {}, 2.3,
     "GP"},
    {"GlonassSouthWest", -33.912345678, -70.612345678, 571.0009, qeltool::kSysGlonass, 0, 0, 7, 6, true,
     {-1.5, -2.0, -0.125}, 3.1, "GL"},
};

// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

// GPS PRNs 2, 5, 8, ...; GLONASS slots 1, 4, 7, ...; the first `used` of each system used.
std::vector<TrackedSatellite> skyOf(const FixCase& c) {
  // The order matters: GPS first, then GLONASS, numbers ascending. The JSON test compares
  // satellites by index, and the NMEA test expects the same order within the GSA and GSV groups.
  std::vector<TrackedSatellite> sats;
  // The members are system, number, elevation, azimuth, signal level and used flag. fmod keeps the
  // azimuth below 360: the ninth GPS satellite gets 12.2 + 381.6 = 393.8, which becomes 33.8. The
  // fractions make the writers round, as NMEA prints whole degrees and JSON tenths.
  for (int i = 0; i < c.gpsView; ++i)
    sats.push_back({qeltool::kSysGps, 2 + 3 * i, 5.0 + 9.3 * i, std::fmod(12.2 + 47.7 * i, 360.0),
                    28.0 + 2.4 * i, i < c.gpsUsed});
  // Slots start at 1 and step by 3, so the seven satellites of the GLONASS case end at slot 19. In
  // NMEA numbering that is 65 to 83, within the range 65 to 88 that the tests demand.
  for (int i = 0; i < c.gloView; ++i)
    sats.push_back({qeltool::kSysGlonass, 1 + 3 * i, 7.0 + 11.1 * i, std::fmod(200.4 + 61.3 * i, 360.0),
                    31.0 + 1.7 * i, i < c.gloUsed});
  return sats;
}

// Builds the epoch that a solver would deliver for this case. Fields that describe the same thing
// twice, such as geodetic and Earth-fixed position, are derived from one source so that they
// agree, since the tests check both against each other's truth.
SolutionEpoch fixEpoch(const FixCase& c, std::int64_t gpsSeconds) {
  SolutionEpoch e;
  e.gpsSeconds = gpsSeconds;
  // Matches kNoon2024, which includes 18 leap seconds. UtcTime overwrites the field to try other
  // values.
  e.leapSeconds = 18;
  e.fix = true;
  e.system = c.system;
  e.latitude = c.lat;
  e.longitude = c.lon;
  e.height = c.h;
  toEcef(c.lat, c.lon, c.h, e.ecef);
  // In seconds. The formats print nanoseconds: 123456.789 in pos and csv to three decimals, and
  // the whole number 123457 in JSON.
  e.clockOffset = 1.234567891e-4;
  // The offset between the two system times is non-zero in the mixed case alone; 3.21e-8 s reads
  // back as 32.1 in the nanosecond columns of pos and csv.
  e.gpsOffset = c.system == qeltool::kSysBoth ? 3.21e-8 : 0.0;
  // With the factors 0.6 and 0.8 below, 0.36 + 0.64 = 1 keeps the relation exact. A PDOP of 1.7
  // gives HDOP 1.02 and VDOP 1.36, three values that still differ after rounding to one decimal,
  // so exchanged columns show up.
  e.pdop = c.pdop;
  // HDOP and VDOP below PDOP, as the geometry gives them (HDOP^2 + VDOP^2 = PDOP^2).
  e.hdop = 0.6 * c.pdop;
  e.vdop = 0.8 * c.pdop;
  e.usedGps = c.gpsUsed;
  e.usedGlonass = c.gloUsed;
  e.velocity = c.velocity;
  if (c.velocity) {
    for (int i = 0; i < 3; ++i) e.velocityEnu[i] = c.venu[i];
    // Rotated with the case's own latitude and longitude, so the Earth-fixed velocity describes
    // the same motion as the local one and both sets of JSON members can be checked.
    enuToEcef(c.lat, c.lon, c.venu, e.velocityEcef);
    // Seconds per second, that is 2.2 ns/s, which the JSON test expects as the whole number 2.
    e.clockDrift = 2.2e-9;
  }
  e.satellites = skyOf(c);
  return e;
}

// An epoch with tracked satellites and no solution, as opposed to a refused one: refused is not
// set, so pos and csv write no line for it, while NMEA and JSON still report its time. leapSeconds
// keeps its default, which has to be 18 for the expected 12:00:00 to come out.
SolutionEpoch noFixEpoch(std::int64_t gpsSeconds) {
  SolutionEpoch e;
  e.gpsSeconds = gpsSeconds;
  e.fix = false;
  // Elevation and azimuth are 0 because they are unknown without a position; the signal level is
  // real. The JSON test therefore expects "ss" and no "el" or "az".
  e.satellites = {{qeltool::kSysGps, 3, 0.0, 0.0, 35.0, false}, {qeltool::kSysGlonass, 9, 0.0, 0.0, 30.0, false}};
  return e;
}

// A solution refused for its PDOP, as real GLONASS-only data gave one: four satellites in a
// narrow cone, PDOP 5589.0 and a position 17 842 km off (an NMEA altitude of 17 785 607 m).
// The position fields are left filled, so that a writer that printed any of them shows.
SolutionEpoch refusedEpoch(std::int64_t gpsSeconds) {
  // A copy, so the shared table stays as it is. The height is replaced before fixEpoch runs, which
  // carries the absurd value into the Earth-fixed coordinates as well.
  FixCase c = kFixes[2];
  c.h = 17785607.0;
  c.gpsView = 0, c.gpsUsed = 0, c.gloView = 4, c.gloUsed = 4;
  c.pdop = 5589.0;  // four digits: wider than any accepted PDOP
  SolutionEpoch e = fixEpoch(c, gpsSeconds);
  // fix and refused are set together: fix false hides the position, refused true makes pos and csv
  // write a line where noFixEpoch would get none.
  e.fix = false;
  e.refused = true;
  // The flags are cleared but usedGlonass stays at 4. The two are reported differently: pos and
  // csv show the 4 satellites that the refused solution took, while JSON's uSat is expected to be
  // 0.
  for (TrackedSatellite& s : e.satellites) s.used = false;
  return e;
}

// raim and maxPdop are left at their defaults. The tests rely on both: no integrity columns unless
// a test turns them on, and a PDOP limit of 30 in the pos header and the JSON run object.
SolutionRunInfo runInfo(bool reference = false) {
  SolutionRunInfo info;
  info.program = "qel solve 9.8.7";
  info.input = "walk.x0c";
  info.systems = "GPS+GLONASS";
  info.corrections = "broadcast ionosphere (GPS), Saastamoinen troposphere";
  if (reference) {
    info.hasReference = true;
    // A few metres from the first fix of kFixes and thousands of kilometres from the others, so
    // the error columns are tested with small and with very large values.
    toEcef(43.5612, 1.4812, 150.0, info.reference);
  }
  return info;
}

// Runs a writer through its full order of calls, header, epochs, footer, and returns the bytes as
// text. The writer takes a FILE*, so the output goes to a stream in memory instead of a file.
std::string render(SolutionFormat f, const SolutionRunInfo& info, const std::vector<SolutionEpoch>& epochs) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buf, &size);
  if (out == nullptr) throw std::runtime_error("open_memstream");
  {
    // The inner block destroys the writer before fclose below, so that whatever it may still do
    // with the stream at the end of its life happens while the stream is open.
    auto w = qeltool::makeSolutionWriter(f, out);
    w->header(info);
    for (const SolutionEpoch& e : epochs) w->epoch(e);
    w->footer();
  }
  // buf and size are set by the stream when it is flushed or closed, so they must not be read
  // before this line. The buffer then belongs to the caller and is released with free, after the
  // copy into the string.
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

// Keeps empty fields, which carry meaning in NMEA and csv: "a,,b," gives "a", "", "b", "". An
// empty string gives one empty field. Dropping empties would shift the indices that the tests use.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no separator after it, so it is added here, even when it is empty. That
  // makes the count one more than the number of separators.
  out.push_back(cur);
  return out;
}

// Unlike split, this treats a run of blanks as one separator, which suits pos: its columns are
// padded with a varying number of spaces, and a missing value is written as "-" instead of being
// left blank.
std::vector<std::string> tokens(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

double num(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end pointer must reach the end of
  // the text: "12.5x" and an empty cell both count as failures. The check is non-fatal, and the
  // test goes on with the value parsed so far.
  EXPECT_TRUE(!s.empty() && end == s.c_str() + s.size()) << "not a number: '" << s << "'";
  return v;
}

// Searches the whole output, headers included, for the letters "nan" and "inf" in either case. A
// header that contained a word such as "info" would therefore be reported too.
bool hasNonFinite(const std::string& text) {
  std::string low = text;
  // tolower is defined for unsigned char values and EOF, so the cast matters for bytes above 0x7f
  // where char is signed.
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low.find("nan") != std::string::npos || low.find("inf") != std::string::npos;
}

// GLONASS slots are shifted by 64 so that they do not collide with GPS numbers: slot 1 becomes 65,
// slot 24 becomes 88. The JSON "PRN" and gpsd's report use the same numbering.
int nmeaId(const TrackedSatellite& s) { return s.system == qeltool::kSysGlonass ? s.number + 64 : s.number; }

// ---------------------------------------------------------------------------------------------
// Format names

TEST(SolutionFormatName, ParsesTheFourNamesOnly) {
  struct Row {
    const char* text;
    bool ok;
    SolutionFormat format;
  };
  // The rejected rows cover upper case, the empty string, a longer name starting with a valid one,
  // a mere beginning of one and a leading blank, so the comparison has to be exact.
  const Row rows[] = {
      {"pos", true, SolutionFormat::Pos},   {"csv", true, SolutionFormat::Csv},
      {"nmea", true, SolutionFormat::Nmea}, {"json", true, SolutionFormat::Json},
      {"POS", false, {}},                   {"", false, {}},
      {"nmea0183", false, {}},              {"js", false, {}},
      {" csv", false, {}},
  };
  for (const Row& r : rows) {
    // Set to a known value before each call, because a rejected name must leave the result
    // untouched.
    SolutionFormat f = SolutionFormat::Json;
    EXPECT_EQ(qeltool::parseSolutionFormat(r.text, f), r.ok) << r.text;
    EXPECT_EQ(f, r.ok ? r.format : SolutionFormat::Json) << "'" << r.text << "' changed the result";
  }
}

// ---------------------------------------------------------------------------------------------
// NMEA, read here

struct Sentence {
  // The address field "GNRMC" splits into talker "GN" and type "RMC". The fields are counted from
  // 0 after the address, so field 1 in a description of the sentence is fields[0] here.
  std::string talker, type;
  std::vector<std::string> fields;  // after the address field
};

// Checks framing and checksum of every line (recomputed here: XOR of the bytes between '$'
// and '*') and returns the sentences.
std::vector<Sentence> readNmea(const std::string& text) {
  // Failures are recorded without stopping the caller. A malformed line is left out of the result,
  // so the tests that use it check the number of sentences before they index.
  std::vector<Sentence> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CRLF at byte " << pos;
      break;
    }
    const std::string line = text.substr(pos, end - pos);
    // Moved on before the checks, so that the continue for a malformed line goes to the next line
    // instead of reading the same one again.
    pos = end + 2;
    // NMEA's limit of 82 counts the CR and LF, which the line no longer contains, hence the + 2.
    EXPECT_LE(line.size() + 2, 82u) << "longer than NMEA's 82 characters: " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "line feed inside a sentence";
    // The size test stands first because the two index expressions need it. "$", a five-character
    // address and "*hh" make 9, so 10 asks for at least one character more.
    if (line.size() < 10 || line[0] != '$' || line[line.size() - 3] != '*') {
      ADD_FAILURE() << "not a sentence: " << line;
      continue;
    }
    // Drops the "$" in front and "*hh" behind, 1 + 3 = 4 characters. The checksum covers what
    // remains.
    const std::string body = line.substr(1, line.size() - 4);
    unsigned sum = 0;
    for (char c : body) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7f && c != '$' && c != '*' && c != '!') << "reserved character in " << line;
      sum ^= static_cast<unsigned char>(c);
    }
    char expected[3];
    // Two digits with a leading zero and in upper case: a sum of 10 must read "0A". The XOR of
    // bytes fits in two hex digits, so three characters hold the text and its terminator.
    std::snprintf(expected, sizeof expected, "%02X", sum);
    EXPECT_EQ(line.substr(line.size() - 2), expected) << line;
    std::vector<std::string> f = split(body, ',');
    Sentence s;
    s.talker = f[0].substr(0, 2);
    s.type = f[0].substr(2);
    s.fields.assign(f.begin() + 1, f.end());
    out.push_back(s);
  }
  EXPECT_EQ(pos, text.size());
  return out;
}

// (d)ddmm.mmmmm and N/S/E/W to signed degrees.
double nmeaDegrees(const std::string& value, const std::string& hemisphere, int degreeDigits) {
  // "mm.mmmmm" takes 8 characters after the degrees, and degreeDigits is 2 for latitude and 3 for
  // longitude. "4333.67407" splits into 43 and 33.67407, which gives 43.5612345.
  EXPECT_EQ(value.size(), static_cast<std::size_t>(degreeDigits + 8)) << value;
  EXPECT_EQ(value[static_cast<std::size_t>(degreeDigits) + 2], '.') << value;
  const double deg = num(value.substr(0, static_cast<std::size_t>(degreeDigits)));
  const double min = num(value.substr(static_cast<std::size_t>(degreeDigits)));
  // A writer that rounds the minutes without carrying would print "4360.00000" for an angle just
  // below 44 degrees; the value would still add up, so the range is checked by itself.
  EXPECT_LT(min, 60.0) << value;
  const double v = deg + min / 60.0;
  return hemisphere == "S" || hemisphere == "W" ? -v : v;
}

// Half the last printed unit of NMEA's minutes, in degrees.
constexpr double kNmeaAngleTol = 0.5e-5 / 60.0 + 1e-12;

class NmeaFix : public ::testing::TestWithParam<FixCase> {};

// Checks the sentences of one epoch in their fixed order: ZDA, RMC, GGA, then GSA for the systems
// used and GSV for the systems in view. The index i walks through the last two groups, so an
// extra, absent or misplaced sentence shows.
TEST_P(NmeaFix, SentencesTalkersAndFields) {
  const FixCase& c = GetParam();
  const SolutionEpoch e = fixEpoch(c, kNoon2024);
  const std::vector<Sentence> s = readNmea(render(SolutionFormat::Nmea, runInfo(), {e}));
  // ZDA, RMC, GGA and at least one GSA. The assertion is fatal because the entries are indexed
  // right after it.
  ASSERT_GE(s.size(), 4u);

  ASSERT_EQ(s[0].type, "ZDA");
  EXPECT_EQ(s[0].talker, c.talker);
  EXPECT_EQ(s[0].fields, (std::vector<std::string>{"120000.00", "01", "01", "2024", "00", "00"}));

  ASSERT_EQ(s[1].type, "RMC");
  EXPECT_EQ(s[1].talker, c.talker);
  ASSERT_EQ(s[1].fields.size(), 12u);
  EXPECT_EQ(s[1].fields[0], "120000.00");
  EXPECT_EQ(s[1].fields[1], "A");
  EXPECT_NEAR(nmeaDegrees(s[1].fields[2], s[1].fields[3], 2), c.lat, kNmeaAngleTol);
  EXPECT_NEAR(nmeaDegrees(s[1].fields[4], s[1].fields[5], 3), c.lon, kNmeaAngleTol);
  if (c.velocity) {
    // Knots to metres per second: one knot is 1852 m in 3600 s. An east speed of 3 and a north
    // speed of 4 give 5 m/s, or 9.719 knots. The tolerance is half of the third decimal in knots,
    // converted with a factor rounded up.
    EXPECT_NEAR(num(s[1].fields[6]) * 1852.0 / 3600.0, std::hypot(c.venu[0], c.venu[1]), 0.0005 * 0.515);
    // A course runs clockwise from north, so east is the first argument. (3, 4) gives 36.87
    // degrees; (-1.5, -2) gives -143.13, and adding 360 makes it 216.87.
    double course = std::atan2(c.venu[0], c.venu[1]) / kDeg;
    if (course < 0) course += 360.0;
    EXPECT_NEAR(num(s[1].fields[7]), course, 0.005 + 1e-9);
  } else {
    // Without a velocity the fields must be empty, as a 0 would claim that the receiver stands
    // still.
    EXPECT_EQ(s[1].fields[6], "");
    EXPECT_EQ(s[1].fields[7], "");
  }
  EXPECT_EQ(s[1].fields[8], "010124");
  EXPECT_EQ(s[1].fields[11], "A");

  ASSERT_EQ(s[2].type, "GGA");
  EXPECT_EQ(s[2].talker, c.talker);
  ASSERT_EQ(s[2].fields.size(), 14u);
  EXPECT_EQ(s[2].fields[0], "120000.00");
  EXPECT_EQ(s[2].fields[1], s[1].fields[2]);
  EXPECT_EQ(s[2].fields[2], c.lat < 0 ? "S" : "N");
  EXPECT_EQ(s[2].fields[4], c.lon < 0 ? "W" : "E");
  EXPECT_EQ(s[2].fields[5], "1");
  // The total over both systems, 8 + 5 = 13 in the mixed case, although one GSA sentence has room
  // for 12 satellites.
  EXPECT_EQ(num(s[2].fields[6]), c.gpsUsed + c.gloUsed);
  // GGA splits the height above the ellipsoid into altitude above sea level and geoid separation.
  // Their sum must return the case's height, whatever geoid value the writer uses.
  EXPECT_NEAR(num(s[2].fields[8]) + num(s[2].fields[10]), c.h, 0.0005 + 1e-9);  // altitude + separation

  // GSA: one per system used, with its talker and system ID; then GSV per system in view.
  std::size_t i = 3;
  // GPS stands before GLONASS because the sentences are expected in that order. The id is NMEA's
  // system ID in the last GSA field, which tells the lists of the two systems apart.
  const struct {
    const char* talker;
    int system;
    const char* id;
    int view, used;
  } systems[] = {{"GP", qeltool::kSysGps, "1", c.gpsView, c.gpsUsed},
                 {"GL", qeltool::kSysGlonass, "2", c.gloView, c.gloUsed}};
  for (const auto& sys : systems) {
    if (sys.used == 0) continue;
    ASSERT_LT(i, s.size());
    const Sentence& g = s[i++];
    EXPECT_EQ(g.type, "GSA");
    EXPECT_EQ(g.talker, sys.talker);
    // Mode, fix type, 12 satellite numbers, PDOP, HDOP, VDOP and system ID: 2 + 12 + 3 + 1 = 18.
    ASSERT_EQ(g.fields.size(), 18u);
    EXPECT_EQ(g.fields[0], "A");
    EXPECT_EQ(g.fields[1], "3");
    std::vector<std::string> expectIds;
    for (const TrackedSatellite& t : e.satellites)
      if (t.system == sys.system && t.used) expectIds.push_back((nmeaId(t) < 10 ? "0" : "") + std::to_string(nmeaId(t)));
    // Unused places stay as empty fields. The mixed case uses 8 GPS satellites, so 4 empty strings
    // follow "23".
    expectIds.resize(12);
    EXPECT_EQ(std::vector<std::string>(g.fields.begin() + 2, g.fields.begin() + 14), expectIds);
    EXPECT_NEAR(num(g.fields[14]), c.pdop, 0.05);
    EXPECT_EQ(g.fields[17], sys.id);
  }
  for (const auto& sys : systems) {
    if (sys.view == 0) continue;
    // Rounds up at four satellites per sentence: 9 in view need 3 sentences, 6 or 7 need 2.
    const int sentences = (sys.view + 3) / 4;
    std::vector<const TrackedSatellite*> expect;
    for (const TrackedSatellite& t : e.satellites)
      if (t.system == sys.system) expect.push_back(&t);
    for (int m = 0; m < sentences; ++m) {
      ASSERT_LT(i, s.size());
      const Sentence& g = s[i++];
      EXPECT_EQ(g.type, "GSV");
      EXPECT_EQ(g.talker, sys.talker);
      EXPECT_EQ(g.fields[0], std::to_string(sentences));
      EXPECT_EQ(g.fields[1], std::to_string(m + 1));
      EXPECT_EQ(num(g.fields[2]), sys.view);
      // The last sentence holds what is left and is not padded. With 9 satellites and m = 2 that
      // is 9 - 8 = 1, so 3 + 4 = 7 fields are expected.
      const std::size_t inThis = std::min<std::size_t>(4, expect.size() - 4 * static_cast<std::size_t>(m));
      ASSERT_EQ(g.fields.size(), 3 + 4 * inThis);
      for (std::size_t k = 0; k < inThis; ++k) {
        const TrackedSatellite& t = *expect[4 * static_cast<std::size_t>(m) + k];
        const int id = static_cast<int>(num(g.fields[3 + 4 * k]));
        EXPECT_EQ(id, nmeaId(t));
        if (t.system == qeltool::kSysGlonass) {
          EXPECT_TRUE(id >= 65 && id <= 88) << id;
        }
        EXPECT_EQ(num(g.fields[4 + 4 * k]), std::round(t.elevation));
        EXPECT_EQ(num(g.fields[5 + 4 * k]), std::round(t.azimuth));
        // The azimuth has three digits with leading zeros, so 12 degrees must read "012"; the
        // numeric comparison above would also accept "12".
        EXPECT_EQ(g.fields[5 + 4 * k].size(), 3u);
        EXPECT_EQ(num(g.fields[6 + 4 * k]), std::round(t.snr));
      }
    }
  }
  EXPECT_EQ(i, s.size()) << "sentences after the GSV groups";
}

INSTANTIATE_TEST_SUITE_P(Fixes, NmeaFix, ::testing::ValuesIn(kFixes), e2e::CaseName());

// An epoch without a position, and a solution refused for its PDOP, which is written as one:
// RMC void, GGA quality 0 without position, GSA fix mode 1, no GSV.
struct WithoutFixCase {
  // The epoch is stored as a function of the time, not as a value, because the gpsdecode test
  // needs the same epoch at several successive seconds.
  const char* name;
  SolutionEpoch (*make)(std::int64_t gpsSeconds);
};
const WithoutFixCase kWithoutFix[] = {{"NoSolution", noFixEpoch}, {"RefusedForPdop", refusedEpoch}};

TEST(Nmea, EpochWithoutFix) {
  for (const WithoutFixCase& c : kWithoutFix) {
    SCOPED_TRACE(c.name);
    const std::string text = render(SolutionFormat::Nmea, runInfo(), {c.make(kNoon2024)});
    // refusedEpoch leaves its height filled in, so these digits would appear if the writer printed
    // the position in spite of the refusal. For noFixEpoch the check holds trivially.
    EXPECT_EQ(text.find("17785607"), std::string::npos) << "the refused height\n" << text;
    const std::vector<Sentence> s = readNmea(text);
    ASSERT_EQ(s.size(), 4u) << "ZDA, RMC, GGA, GSA; no GSV without a fix";
    EXPECT_EQ(s[0].type, "ZDA");
    EXPECT_EQ(s[0].fields[3], "2024");
    EXPECT_EQ(s[1].type, "RMC");
    EXPECT_EQ(s[1].fields[1], "V");
    EXPECT_EQ(s[1].fields[2], "");
    EXPECT_EQ(s[1].fields[8], "010124");
    EXPECT_EQ(s[1].fields[11], "N");
    EXPECT_EQ(s[2].type, "GGA");
    EXPECT_EQ(s[2].fields[0], "120000.00");
    // Latitude, N/S, longitude, E/W, HDOP and altitude. They must be empty and not zero, since 0,
    // 0 is a real place.
    for (int k : {1, 2, 3, 4, 7, 8}) EXPECT_EQ(s[2].fields[static_cast<std::size_t>(k)], "") << k;
    EXPECT_EQ(s[2].fields[5], "0");
    EXPECT_EQ(s[3].type, "GSA");
    EXPECT_EQ(s[3].fields[1], "1");  // no fix
    EXPECT_EQ(s[3].fields[14], "");  // no PDOP
  }
}

// Angles round once, in the last printed digit of the minutes, carrying into the degrees.
TEST(Nmea, AnglesRoundAndCarry) {
  struct Row {
    double lat, lon;
    const char* latText;
    const char* ns;
    const char* lonText;
    const char* ew;
  };
  // The first row has 59.99999994 minutes, which round to 60.00000 and must become "4400.00000".
  // The second has an angle that rounds to zero and still keeps the letter of its sign, S. In the
  // last, 0.3456789 degrees times 60 is 20.740734, printed as 20.74073.
  const Row rows[] = {
      {43.999999999, -179.999999999, "4400.00000", "N", "18000.00000", "W"},
      {-0.000000001, 0.000000001, "0000.00000", "S", "00000.00000", "E"},
      {-89.5, 7.25, "8930.00000", "S", "00715.00000", "E"},
      {12.3456789, -100.0000167, "1220.74073", "N", "10000.00100", "W"},
  };
  for (const Row& r : rows) {
    // Any case with a fix would do; latitude and longitude are replaced before fixEpoch, so the
    // Earth-fixed coordinates follow them. The text is read from GGA, the third sentence.
    FixCase c = kFixes[2];
    c.lat = r.lat;
    c.lon = r.lon;
    const std::vector<Sentence> s = readNmea(render(SolutionFormat::Nmea, runInfo(), {fixEpoch(c, kNoon2024)}));
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[2].fields[1], r.latText) << r.lat;
    EXPECT_EQ(s[2].fields[2], r.ns) << r.lat;
    EXPECT_EQ(s[2].fields[3], r.lonText) << r.lon;
    EXPECT_EQ(s[2].fields[4], r.ew) << r.lon;
  }
}

// A satellite below the horizon, a missing signal level and more than 12 used satellites of a
// system: empty fields, and a second GSA for the same system.
TEST(Nmea, EmptyFieldsAndLongGsa) {
  FixCase c = kFixes[1];
  SolutionEpoch e = fixEpoch(c, kNoon2024);
  e.satellites.clear();
  // Fourteen used satellites exceed the 12 places of a GSA sentence by two, so the second sentence
  // is expected to hold 13 and 14 and then empty fields.
  for (int prn = 1; prn <= 14; ++prn) e.satellites.push_back({qeltool::kSysGps, prn, 20.0 + prn, 10.0 * prn, 40.0, true});
  // The fifteenth satellite is in view but unused, so it must appear in GSV and not in GSA. It
  // combines a negative elevation, an azimuth that rounds up to 360 and a signal level of 0, which
  // means that none was measured.
  e.satellites.push_back({qeltool::kSysGps, 30, -3.2, 359.7, 0.0, false});
  // The list was replaced after fixEpoch had set the count to the case's 6, so the count has to
  // follow by hand.
  e.usedGps = 14;
  const std::vector<Sentence> s = readNmea(render(SolutionFormat::Nmea, runInfo(), {e}));
  std::vector<const Sentence*> gsa, gsv;
  for (const Sentence& x : s) {
    if (x.type == "GSA") gsa.push_back(&x);
    if (x.type == "GSV") gsv.push_back(&x);
  }
  ASSERT_EQ(gsa.size(), 2u);
  EXPECT_EQ(gsa[0]->fields[2], "01");
  EXPECT_EQ(gsa[0]->fields[13], "12");
  EXPECT_EQ(gsa[1]->fields[2], "13");
  EXPECT_EQ(gsa[1]->fields[3], "14");
  EXPECT_EQ(gsa[1]->fields[4], "");
  // 15 satellites at four per sentence make 4 sentences, the last with 3. Its third satellite
  // starts at field 3 + 4 * 2 = 11.
  ASSERT_EQ(gsv.size(), 4u);
  const Sentence& last = *gsv[3];
  ASSERT_EQ(last.fields.size(), 3u + 4u * 3u);  // 13, 14 and 30
  EXPECT_EQ(last.fields[11], "30");
  EXPECT_EQ(last.fields[12], "");     // below the horizon
  EXPECT_EQ(last.fields[13], "000");  // 359.7 rounds to 360 = 000
  EXPECT_EQ(last.fields[14], "");     // no signal level
}

// ---------------------------------------------------------------------------------------------
// NMEA through gpsdecode

struct Decoded {
  // The TPV and SKY reports in the order in which they were printed; the tests take the last SKY
  // as the settled state. The log is kept to explain failures.
  std::vector<e2e::JsonValue> tpv, sky;
  std::string log;
};

// gpsdecode -D 6 echoes every packet its lexer accepts ("<= GPS: $..."), logs the driver's
// complaints (WARN, "Unknown sentence", "too short") and prints its reports as JSON lines.
Decoded gpsdecode(const std::string& program, const std::string& nmea, const std::vector<Sentence>& sentences) {
  // Passes our sentences through gpsd's decoder and checks in two ways that they were understood:
  // the packets echoed in the log must equal the sentences written, and no complaint may appear.
  // The parsed reports are then left to the caller to compare.
  e2e::ScratchDir dir;
  const std::string file = dir.write("fix.nmea", nmea).string();
  const e2e::Result r = e2e::run(program, dir, {"-D", "6"}, file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Decoded d;
  d.log = r.err;
  // Every sentence passed gpsd's lexer (framing and checksum), in order.
  std::vector<std::string> echoed;
  for (const std::string& line : e2e::lines(r.err)) {
    const std::size_t p = line.find("<= GPS: $");
    if (p == std::string::npos) continue;
    // "<= GPS: " is 8 characters long, so the packet begins at the "$" that ended the search text.
    // Trailing CR and LF are stripped next, because the written sentences are compared without
    // them.
    std::string packet = line.substr(p + 8);
    while (!packet.empty() && (packet.back() == '\r' || packet.back() == '\n')) packet.pop_back();
    echoed.push_back(packet);
  }
  std::vector<std::string> written;
  std::size_t pos = 0;
  while (pos < nmea.size()) {
    const std::size_t end = nmea.find("\r\n", pos);
    written.push_back(nmea.substr(pos, end - pos));
    pos = end + 2;
  }
  // Compares whole vectors, so a sentence that was dropped, repeated or moved fails as well as one
  // whose text changed.
  EXPECT_EQ(echoed, written);
  EXPECT_EQ(written.size(), sentences.size());
  for (const char* complaint : {":WARN:", ":ERROR:", "Unknown sentence", "too short", "checksum"})
    EXPECT_EQ(r.err.find(complaint), std::string::npos) << complaint << " in\n" << r.err;
  for (const std::string& line : e2e::lines(r.out)) {
    if (line.empty() || line[0] != '{') continue;
    std::string error;
    const auto v = e2e::StrictJson::parse(line, error);
    if (!v) {
      ADD_FAILURE() << error << ": " << line;
      continue;
    }
    // Reports of other classes are passed over; TPV holds the fix and SKY the satellites.
    const std::string cls = v->at("class").text;
    if (cls == "TPV") d.tpv.push_back(*v);
    if (cls == "SKY") d.sky.push_back(*v);
  }
  return d;
}

// Valid for 0 to 59, since the number goes straight into the seconds and does not carry into the
// minutes. The tests stay at 8 or below.
std::string isoTime(std::int64_t secondsAfterNoon) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-01-01T12:00:%02lld.000Z", static_cast<long long>(secondsAfterNoon));
  return buf;
}

// gpsd reports a cycle once it has seen where cycles end, so each fix goes out three times,
// a second apart; the reports after the first must all carry the fix.
constexpr int kRepeats = 3;

class GpsdecodeFix : public ::testing::TestWithParam<FixCase> {};

TEST_P(GpsdecodeFix, DecodesOurValues) {
  const std::string program = findInPath("gpsdecode");
  // Must stand in the test body itself: the skip and the failure in the macro return from the
  // function they are in, and from a helper the test would simply go on.
  QEL_REQUIRE_TOOL(program, "gpsdecode", "gpsd-clients");
  const FixCase& c = GetParam();
  std::vector<SolutionEpoch> epochs;
  for (int k = 0; k < kRepeats; ++k) epochs.push_back(fixEpoch(c, kNoon2024 + k));
  const std::string nmea = render(SolutionFormat::Nmea, runInfo(), epochs);
  const Decoded d = gpsdecode(program, nmea, readNmea(nmea));

  std::set<std::string> times;
  // Three epochs are sent and the first may pass without a report, so two are the least to expect.
  ASSERT_GE(d.tpv.size(), 2u) << d.log;
  for (const e2e::JsonValue& t : d.tpv) {
    const std::string time = t.at("time").text;
    times.insert(time);
    EXPECT_EQ(t.at("mode").number, 3) << time;
    ASSERT_TRUE(t.has("lat") && t.has("lon") && t.has("altHAE")) << time;
    // Two roundings add up: ours in the fifth decimal of the minutes, then gpsd's in the ninth
    // decimal of the degrees, half of which is 5e-10.
    EXPECT_NEAR(t.at("lat").number, c.lat, kNmeaAngleTol + 5e-10);
    EXPECT_NEAR(t.at("lon").number, c.lon, kNmeaAngleTol + 5e-10);
    EXPECT_NEAR(t.at("altHAE").number, c.h, 0.0005 + 0.00005 + 1e-9);  // ours 3 decimals, gpsd's 4
    if (c.velocity) {
      ASSERT_TRUE(t.has("speed") && t.has("track")) << time;
      // The first term is half of our third decimal in knots, converted to m/s; the second is half
      // of gpsd's third decimal in m/s.
      EXPECT_NEAR(t.at("speed").number, std::hypot(c.venu[0], c.venu[1]), 0.0005 * 0.515 + 0.0005);
      double course = std::atan2(c.venu[0], c.venu[1]) / kDeg;
      if (course < 0) course += 360.0;
      EXPECT_NEAR(t.at("track").number, course, 0.005 + 0.00005);
    } else {
      EXPECT_FALSE(t.has("track")) << time;
    }
  }
  std::set<std::string> ours;
  for (int k = 0; k < kRepeats; ++k) ours.insert(isoTime(k));
  // The set removes repeated reports of the same second. Each time must be one that was sent, and
  // the last second must be among them, which shows that the input was read to its end.
  for (const std::string& t : times) EXPECT_EQ(ours.count(t), 1u) << t;
  EXPECT_EQ(times.count(isoTime(kRepeats - 1)), 1u) << "no report of the last epoch";

  // The sky of the last report: every satellite, numbered as gpsd numbers them.
  ASSERT_FALSE(d.sky.empty()) << d.log;
  const e2e::JsonValue& sky = d.sky.back();
  EXPECT_EQ(sky.at("nSat").number, c.gpsView + c.gloView);
  EXPECT_EQ(sky.at("uSat").number, c.gpsUsed + c.gloUsed);
  // Our GSA carries one decimal, an error of up to 0.05, and gpsd's second decimal adds up to
  // 0.005.
  EXPECT_NEAR(sky.at("pdop").number, c.pdop, 0.05 + 0.005);
  const auto& list = sky.at("satellites").items;
  const std::vector<TrackedSatellite> sats = skyOf(c);
  ASSERT_EQ(list.size(), sats.size());
  for (const TrackedSatellite& s : sats) {
    // Looked up by number, so the test does not depend on the order in which gpsd lists the
    // satellites.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const e2e::JsonValue& v) { return v.at("PRN").number == nmeaId(s); });
    ASSERT_NE(it, list.end()) << "PRN " << nmeaId(s);
    EXPECT_EQ(it->at("el").number, std::round(s.elevation)) << nmeaId(s);
    EXPECT_EQ(it->at("az").number, std::round(s.azimuth)) << nmeaId(s);
    EXPECT_EQ(it->at("ss").number, std::round(s.snr)) << nmeaId(s);
    EXPECT_EQ(it->at("used").boolean, s.used) << nmeaId(s);
    // gpsd derives both identifiers from our NMEA number: 65 must come back as system 6, GLONASS,
    // and satellite 1, while GPS is system 0 with the number unchanged.
    EXPECT_EQ(it->at("gnssid").number, s.system == qeltool::kSysGlonass ? 6 : 0) << nmeaId(s);
    EXPECT_EQ(it->at("svid").number, s.number) << nmeaId(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixes, GpsdecodeFix, ::testing::ValuesIn(kFixes), e2e::CaseName());

TEST(Gpsdecode, EpochsWithoutFix) {
  const std::string program = findInPath("gpsdecode");
  QEL_REQUIRE_TOOL(program, "gpsdecode", "gpsd-clients");
  for (const WithoutFixCase& c : kWithoutFix) {
    SCOPED_TRACE(c.name);
    std::vector<SolutionEpoch> epochs;
    for (int k = 0; k < kRepeats; ++k) epochs.push_back(c.make(kNoon2024 + k));
    const std::string nmea = render(SolutionFormat::Nmea, runInfo(), epochs);
    const Decoded d = gpsdecode(program, nmea, readNmea(nmea));
    ASSERT_FALSE(d.tpv.empty()) << d.log;
    for (const e2e::JsonValue& t : d.tpv) {
      EXPECT_EQ(t.at("mode").number, 1);
      EXPECT_FALSE(t.has("lat"));
      EXPECT_FALSE(t.has("altHAE"));
    }
    // Even without a position the time must get through, up to the last epoch.
    EXPECT_EQ(d.tpv.back().at("time").text, isoTime(kRepeats - 1));
  }
}

// Fixes, then refused solutions, then fixes again: gpsd reports the refused seconds without a
// position (it carries no earlier fix into them) and takes the fixes up again after them.
TEST(Gpsdecode, RefusedSolutionsBetweenFixes) {
  const std::string program = findInPath("gpsdecode");
  QEL_REQUIRE_TOOL(program, "gpsdecode", "gpsd-clients");
  const FixCase& c = kFixes[2];
  std::vector<SolutionEpoch> epochs;
  // Nine seconds in three groups of three: k / kRepeats is 0 for 0 to 2, 1 for 3 to 5 and 2 for 6
  // to 8, and the middle group is refused.
  for (int k = 0; k < 3 * kRepeats; ++k)
    epochs.push_back(k / kRepeats == 1 ? refusedEpoch(kNoon2024 + k) : fixEpoch(c, kNoon2024 + k));
  const std::string nmea = render(SolutionFormat::Nmea, runInfo(), epochs);
  const Decoded d = gpsdecode(program, nmea, readNmea(nmea));
  ASSERT_FALSE(d.tpv.empty()) << d.log;
  std::set<std::string> refused, fixed;
  for (const e2e::JsonValue& t : d.tpv) {
    const std::string time = t.at("time").text;
    // Finds the epoch a report belongs to by its time. -1 remains when the time is none of ours,
    // and the assertion after the loop stops the test.
    int k = -1;
    for (int i = 0; i < 3 * kRepeats; ++i)
      if (time == isoTime(i)) k = i;
    ASSERT_GE(k, 0) << time;
    if (k / kRepeats == 1) {
      refused.insert(time);
      EXPECT_EQ(t.at("mode").number, 1) << time;
      EXPECT_FALSE(t.has("lat") || t.has("lon") || t.has("altHAE")) << time;
    } else if (t.at("mode").number == 3) {
      fixed.insert(time);
      EXPECT_NEAR(t.at("altHAE").number, c.h, 0.0005 + 0.00005 + 1e-9) << time;
    }
  }
  // Two of the three refused seconds are enough. Without this lower limit the checks in the loop
  // could pass because no refused second had been reported.
  EXPECT_GE(refused.size(), 2u) << d.log;
  EXPECT_EQ(fixed.count(isoTime(3 * kRepeats - 1)), 1u) << "no fix reported after the refused seconds\n" << d.log;
}

// ---------------------------------------------------------------------------------------------
// JSON

std::vector<e2e::JsonValue> readJson(const std::string& text) {
  // Reads the output as one JSON object per line. A line that does not parse is recorded as a
  // failure and left out, so the callers' checks of the count fail as well.
  std::vector<e2e::JsonValue> out;
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (const std::string& line : e2e::lines(text)) {
    std::string error;
    const auto v = e2e::StrictJson::parse(line, error);
    if (!v) {
      ADD_FAILURE() << error << ": " << line;
      continue;
    }
    EXPECT_EQ(v->type, e2e::JsonValue::Type::Object) << line;
    EXPECT_TRUE(v->has("class")) << line;
    out.push_back(*v);
  }
  return out;
}

TEST(Json, RunObjectFirst) {
  SolutionRunInfo info = runInfo(true);
  info.input = "odd \"name\"\\\t.x0c";
  // Without epochs nothing but the run object is expected, which shows that the header does not
  // depend on data.
  const std::vector<e2e::JsonValue> v = readJson(render(SolutionFormat::Json, info, {}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].at("class").text, "RUN");
  EXPECT_EQ(v[0].at("program").text, info.program);
  EXPECT_EQ(v[0].at("input").text, "odd \"name\"\\\\u0009.x0c");  // the reader keeps \u escapes
  EXPECT_EQ(v[0].at("systems").text, info.systems);
  EXPECT_EQ(v[0].at("corrections").text, info.corrections);
  const auto& ref = v[0].at("reference").items;
  ASSERT_EQ(ref.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ref[static_cast<std::size_t>(i)].number, info.reference[i], 5e-5);
  EXPECT_EQ(v[0].at("maxpdop").number, 30);
  // JSON keeps the number 0 for a missing limit, where the pos header writes "none".
  info.maxPdop = 0.0;  // no limit
  EXPECT_EQ(readJson(render(SolutionFormat::Json, info, {}))[0].at("maxpdop").number, 0);
}

class JsonFix : public ::testing::TestWithParam<FixCase> {};

TEST_P(JsonFix, TpvAndSkyCarryTheEpoch) {
  const FixCase& c = GetParam();
  const SolutionEpoch e = fixEpoch(c, kNoon2024);
  const std::vector<e2e::JsonValue> v = readJson(render(SolutionFormat::Json, runInfo(), {e}));
  // The run object, then TPV and SKY for the one epoch. The order is relied on below by index.
  ASSERT_EQ(v.size(), 3u);
  const e2e::JsonValue& tpv = v[1];
  EXPECT_EQ(tpv.at("class").text, "TPV");
  EXPECT_EQ(tpv.at("mode").number, 3);
  EXPECT_EQ(tpv.at("time").text, "2024-01-01T12:00:00.000Z");
  EXPECT_EQ(tpv.at("leapseconds").number, 18);
  // Half of the last printed unit: nine decimals for angles, and four for the lengths that follow.
  EXPECT_NEAR(tpv.at("lat").number, c.lat, 5e-10);
  EXPECT_NEAR(tpv.at("lon").number, c.lon, 5e-10);
  EXPECT_NEAR(tpv.at("altHAE").number, c.h, 5e-5);
  EXPECT_NEAR(tpv.at("ecefx").number, e.ecef[0], 5e-5);
  EXPECT_NEAR(tpv.at("ecefy").number, e.ecef[1], 5e-5);
  EXPECT_NEAR(tpv.at("ecefz").number, e.ecef[2], 5e-5);
  EXPECT_EQ(tpv.at("clockbias").number, 123457);  // 123456.789 ns
  if (c.velocity) {
    EXPECT_NEAR(tpv.at("velE").number, c.venu[0], 5e-4);
    EXPECT_NEAR(tpv.at("velN").number, c.venu[1], 5e-4);
    // Down is the negative of up, so an upward speed of 0.25 reads -0.25 here and +0.25 in
    // "climb".
    EXPECT_NEAR(tpv.at("velD").number, -c.venu[2], 5e-4);
    EXPECT_NEAR(tpv.at("climb").number, c.venu[2], 5e-4);
    EXPECT_NEAR(tpv.at("ecefvx").number, e.velocityEcef[0], 5e-4);
    EXPECT_NEAR(tpv.at("ecefvy").number, e.velocityEcef[1], 5e-4);
    EXPECT_NEAR(tpv.at("ecefvz").number, e.velocityEcef[2], 5e-4);
    EXPECT_NEAR(tpv.at("speed").number, std::hypot(c.venu[0], c.venu[1]), 5e-4);
    double course = std::atan2(c.venu[0], c.venu[1]) / kDeg;
    if (course < 0) course += 360.0;
    EXPECT_NEAR(tpv.at("track").number, course, 5e-5);
    EXPECT_EQ(tpv.at("clockdrift").number, 2);
  } else {
    for (const char* k : {"velN", "velE", "velD", "speed", "track", "climb", "ecefvx", "clockdrift"})
      EXPECT_FALSE(tpv.has(k)) << k;
  }

  const e2e::JsonValue& sky = v[2];
  EXPECT_EQ(sky.at("class").text, "SKY");
  EXPECT_EQ(sky.at("time").text, tpv.at("time").text);
  EXPECT_EQ(sky.at("nSat").number, c.gpsView + c.gloView);
  EXPECT_EQ(sky.at("uSat").number, c.gpsUsed + c.gloUsed);
  EXPECT_NEAR(sky.at("pdop").number, c.pdop, 0.05);
  const auto& list = sky.at("satellites").items;
  ASSERT_EQ(list.size(), e.satellites.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TrackedSatellite& s = e.satellites[i];
    const e2e::JsonValue& j = list[i];
    EXPECT_EQ(j.at("PRN").number, nmeaId(s));
    if (s.system == qeltool::kSysGlonass) {
      EXPECT_TRUE(j.at("PRN").number >= 65 && j.at("PRN").number <= 96);
    }
    EXPECT_EQ(j.at("gnssid").number, s.system == qeltool::kSysGlonass ? 6 : 0);
    EXPECT_EQ(j.at("svid").number, s.number);
    EXPECT_NEAR(j.at("el").number, s.elevation, 0.05);
    EXPECT_NEAR(j.at("az").number, s.azimuth, 0.05);
    EXPECT_NEAR(j.at("ss").number, s.snr, 0.05);
    EXPECT_EQ(j.at("used").boolean, s.used);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixes, JsonFix, ::testing::ValuesIn(kFixes), e2e::CaseName());

TEST(Json, EpochWithoutFix) {
  for (const WithoutFixCase& c : kWithoutFix) {
    SCOPED_TRACE(c.name);
    const SolutionEpoch e = c.make(kNoon2024);
    const std::vector<e2e::JsonValue> v = readJson(render(SolutionFormat::Json, runInfo(), {e}));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].at("class").text, "TPV");
    EXPECT_EQ(v[1].at("mode").number, 1);
    EXPECT_EQ(v[1].at("time").text, "2024-01-01T12:00:00.000Z");
    for (const char* k : {"lat", "lon", "altHAE", "ecefx", "speed", "clockbias", "velN", "climb"})
      EXPECT_FALSE(v[1].has(k)) << k;
    // For the refused epoch the satellites' flags decide, not the count of 4 in usedGlonass.
    EXPECT_EQ(v[2].at("uSat").number, 0);
    EXPECT_EQ(v[2].at("nSat").number, static_cast<double>(e.satellites.size()));
    EXPECT_FALSE(v[2].has("pdop"));
    for (const e2e::JsonValue& s : v[2].at("satellites").items) {
      // The satellites of refusedEpoch do have elevations and azimuths, but these were computed
      // from the refused position and must be left out with it.
      EXPECT_FALSE(s.has("el"));
      EXPECT_FALSE(s.has("az"));
      EXPECT_FALSE(s.at("used").boolean);
      EXPECT_TRUE(s.has("ss"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Values that are not finite, in every format

TEST(NonFinite, NeverPrintedInAnyFormat) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // Four epochs, one second apart, each spoiled in another part: position, clock, velocity, and
  // details such as DOP, satellites and error. The time of a row tells afterwards which epoch it
  // came from.
  std::vector<SolutionEpoch> epochs;
  SolutionEpoch badPosition = fixEpoch(kFixes[0], kNoon2024);
  badPosition.latitude = nan;
  epochs.push_back(badPosition);
  SolutionEpoch badClock = fixEpoch(kFixes[0], kNoon2024 + 1);
  badClock.clockOffset = inf;
  epochs.push_back(badClock);
  SolutionEpoch badVelocity = fixEpoch(kFixes[0], kNoon2024 + 2);
  badVelocity.velocityEnu[1] = inf;
  badVelocity.clockDrift = nan;
  epochs.push_back(badVelocity);
  SolutionEpoch badDetails = fixEpoch(kFixes[2], kNoon2024 + 3);
  badDetails.pdop = nan;
  badDetails.satellites[0].elevation = nan;
  badDetails.satellites[1].azimuth = -inf;
  badDetails.satellites[2].snr = nan;
  badDetails.hasError = true;
  badDetails.errorEnu[0] = nan;
  epochs.push_back(badDetails);

  // Rendered with a reference, so that the error columns are written and the NaN in errorEnu has a
  // chance to show.
  for (SolutionFormat f : {SolutionFormat::Pos, SolutionFormat::Csv, SolutionFormat::Nmea, SolutionFormat::Json}) {
    const std::string text = render(f, runInfo(true), epochs);
    EXPECT_FALSE(hasNonFinite(text)) << text;
  }
  // The first two epochs have no position; the third keeps its position, not its velocity.
  const std::string pos = render(SolutionFormat::Pos, runInfo(), epochs);
  std::vector<std::string> rows;
  for (const std::string& l : e2e::lines(pos))
    if (!l.empty() && l[0] != '%') rows.push_back(l);
  // The epochs at :00 and :01 are dropped, since a position or clock that is not finite counts as
  // no fix. Those at :02 and :03 remain.
  ASSERT_EQ(rows.size(), 2u) << pos;
  EXPECT_EQ(tokens(rows[0])[1], "12:00:02.000");
  // Token 18 is vflag: date and time take two tokens and 16 columns stand before it. The position
  // is kept while the spoiled velocity is marked as absent.
  EXPECT_EQ(tokens(rows[0])[18], "0");     // vflag
  EXPECT_EQ(tokens(rows[1])[10], "0.0");   // pdop unknown

  const std::vector<e2e::JsonValue> json = readJson(render(SolutionFormat::Json, runInfo(), epochs));
  // One run object and a TPV with a SKY for each of the four epochs: 1 + 4 * 2 = 9. TPV stands at
  // the odd indices, SKY at the even ones from 2.
  ASSERT_EQ(json.size(), 9u);
  EXPECT_EQ(json[1].at("mode").number, 1);
  EXPECT_EQ(json[3].at("mode").number, 1);
  EXPECT_EQ(json[5].at("mode").number, 3);
  EXPECT_FALSE(json[5].has("speed"));
  EXPECT_FALSE(json[8].has("pdop"));
}

// A value that rounds to zero prints as 0, not -0 (spreadsheets and diff tools see a change).
TEST(NegativeZero, PrintsWithoutSign) {
  // Covers two ways to a minus zero: a true -0.0, and small negatives that round to zero, such as
  // -0.0001 m/s at three decimals or a GPS offset of -1e-14 s, which is -0.00001 ns.
  SolutionEpoch e = fixEpoch(kFixes[0], kNoon2024);
  e.velocityEnu[0] = -0.0001;
  e.velocityEnu[1] = -0.0;
  e.velocityEnu[2] = -0.0004;
  e.velocityEcef[0] = -0.0;
  e.gpsOffset = -1e-14;
  for (SolutionFormat f : {SolutionFormat::Pos, SolutionFormat::Csv, SolutionFormat::Json}) {
    const std::string text = render(f, runInfo(), {e});
    // The comma catches csv cells and JSON members, the blank pos columns, and the colon the start
    // of a JSON value. The last check makes sure that a zero was printed, as the others would also
    // pass on output without one.
    EXPECT_EQ(text.find("-0.000,"), std::string::npos) << text;
    EXPECT_EQ(text.find("-0.000 "), std::string::npos) << text;
    EXPECT_EQ(text.find(":-0.000"), std::string::npos) << text;
    EXPECT_NE(text.find("0.000"), std::string::npos) << text;
  }
}

// The numbers are written without printf, digit for digit as printf writes them: halfway cases
// in binary (ties to even), decimal halves that are not exact in binary, carries into a new
// digit, the largest values of each column, non-finite values, and a million random values of
// the magnitudes the columns hold.
TEST(NumberText, SameDigitsAsPrintf) {
  // The reference text: what printf gives, with two rules added. The sign goes when nothing but
  // zeros and the point follow it, so "-0.00" becomes "0.00" and "-0.05" stays. The result is cut
  // at 63 characters, which matters for 1e300 with its 301 digits.
  const auto printfText = [](const char* fmt, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    std::string s = buf;
    if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    return s.substr(0, 63);
  };
  const char* fmts[] = {"%.1f", "%.2f", "%.3f", "%.4f", "%.9f", "%.0f"};
  // With "%.2f", 0.125 and 0.375 are exact ties and go to the even digit, 0.12 and 0.38, while
  // 2.675 lies slightly below its decimal value in binary and gives 2.67. 5e-324 is the smallest
  // positive double.
  const double fixed[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 0.05, 0.15, 0.25, 0.35, 1.0005,
                          2.675, 9.9999999995, 99.95, -99.95, 4197522.62915, 4197522.62925, 1e15, -1e15,
                          1e300, 5e-324, 123456789.123456789, 0.00005, -0.00005, 47.9999988915,
                          std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (const char* fmt : fmts)
    for (double v : fixed) EXPECT_EQ(qeltool::format(fmt, v), printfText(fmt, v)) << fmt << " of " << v;
  // A linear congruential generator with a fixed start, so each run tests the same numbers and a
  // failure can be repeated. The arithmetic is unsigned, where wrapping around is well defined.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 1000000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The upper 53 bits are as many as a double's mantissa holds, so the conversion is exact, and
    // scaling by 2^-53 keeps the result below 1.
    const double unit = static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
    const double scale[] = {1.0, 100.0, 1e4, 1e7, 1e9};
    const double v = (unit - 0.5) * scale[i % 5];
    // i % 5 picks the magnitude and i / 5 the format, so the 25 pairs of the two are gone through
    // in turn, 40000 values for each.
    const char* fmt = fmts[(i / 5) % 5];
    // Fatal, so that an error in the formatting stops at its first value instead of filling the
    // log with up to a million messages.
    ASSERT_EQ(qeltool::format(fmt, v), printfText(fmt, v)) << fmt << " of " << v;
  }
}

// ---------------------------------------------------------------------------------------------
// pos

struct PosTable {
  std::vector<std::string> header;   // the '%' lines before the data
  std::vector<std::string> names;    // column names after the time
  std::vector<std::string> rows;     // what a reader that passes over '%' lines reads
  std::vector<std::string> refused;  // '%' lines of refused solutions: "% YYYY/..."
};

// Sorts the lines as a reader of the table would meet them: refused solutions, header, data. A
// refused line starts with "% " and the digit of its year, which tells it from header text; these
// may stand between data rows, while a header line after the first row is a failure.
PosTable readPos(const std::string& text) {
  PosTable t;
  for (const std::string& line : e2e::lines(text)) {
    if (line.empty()) continue;
    if (line.size() > 2 && line.compare(0, 2, "% ") == 0 && std::isdigit(static_cast<unsigned char>(line[2]))) {
      t.refused.push_back(line);
    } else if (line[0] == '%') {
      EXPECT_TRUE(t.rows.empty()) << "header line after data: " << line;
      t.header.push_back(line);
    } else {
      t.rows.push_back(line);
    }
  }
  if (!t.header.empty()) {
    const std::vector<std::string> n = tokens(t.header.back());
    EXPECT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], "%");
    EXPECT_EQ(n[1], "UTC");
    // The last header line names the columns. The "%" and "UTC" are skipped, and as the time is
    // two tokens in a row, date and clock, a data row has names.size() + 2 tokens and a refused
    // line, with its "%", one more.
    t.names.assign(n.begin() + 2, n.end());
  }
  return t;
}

// Where each whitespace-separated token of a line ends.
std::vector<std::size_t> tokenEnds(const std::string& line) {
  // Offsets one past the last character of each token: "ab  c" gives 2 and 5. Right-aligned
  // columns agree in these ends even where the widths of the values differ, so comparing them
  // checks the alignment.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ends.push_back(i + 1);
  return ends;
}

TEST(Pos, HeaderSaysWhatWasUsed) {
  // Run with and without a reference, because the reference line and the three error columns must
  // appear together or not at all.
  for (bool reference : {false, true}) {
    const SolutionRunInfo info = runInfo(reference);
    const PosTable t = readPos(render(SolutionFormat::Pos, info, {}));
    std::string all;
    for (const std::string& h : t.header) all += h + "\n";
    for (const std::string& part : {info.program, info.input, info.systems, info.corrections})
      EXPECT_NE(all.find(part), std::string::npos) << part;
    EXPECT_NE(all.find("clock(ns)"), std::string::npos);
    EXPECT_NE(all.find("UTC"), std::string::npos);
    EXPECT_EQ(all.find("reference  :") != std::string::npos, reference);
    if (reference) {
      char xyz[128];
      std::snprintf(xyz, sizeof xyz, "%.4f %.4f %.4f", info.reference[0], info.reference[1], info.reference[2]);
      EXPECT_NE(all.find(xyz), std::string::npos) << all;
    }
    const std::vector<std::string> expect = {"latitude(deg)", "longitude(deg)", "height(m)", "x-ecef(m)", "y-ecef(m)",
                                             "z-ecef(m)",     "clock(ns)",      "dtgps(ns)", "pdop",      "hdop",
                                             "vdop",          "ngps",           "nglo",      "ve(m/s)",   "vn(m/s)",
                                             "vu(m/s)",       "vflag",          "fix"};
    std::vector<std::string> names = expect;
    if (reference) names.insert(names.end(), {"de(m)", "dn(m)", "du(m)"});
    EXPECT_EQ(t.names, names);
    EXPECT_TRUE(t.rows.empty());
    // The blank after the number belongs to the search text: without it a limit of 300 would match
    // as well.
    EXPECT_NE(all.find("% pdop limit : 30 "), std::string::npos) << all;
    EXPECT_NE(all.find("fix=1 a position fix, 0 a solution refused"), std::string::npos) << all;
  }
  // The limit as given; none.
  for (const auto& [limit, text] : std::vector<std::pair<double, std::string>>{{2.5, "2.5 "}, {0.0, "none "}}) {
    SolutionRunInfo info = runInfo();
    info.maxPdop = limit;
    const PosTable t = readPos(render(SolutionFormat::Pos, info, {}));
    std::string all;
    for (const std::string& h : t.header) all += h + "\n";
    EXPECT_NE(all.find("% pdop limit : " + text), std::string::npos) << all;
  }
}

// A refused solution: a '%' line in the table's columns, with its time, PDOP and satellites
// and '-' for every value of the position, so that a reader that passes over the header's
// '%' lines reads the fixes alone.
TEST(Pos, RefusedSolutionLine) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "with reference" : "without reference");
    // The four epochs show the three outcomes: a fix gives a row, a refused solution a "%" line,
    // and an epoch without any solution nothing.
    const std::vector<SolutionEpoch> epochs = {fixEpoch(kFixes[2], kNoon2024), refusedEpoch(kNoon2024 + 1),
                                               noFixEpoch(kNoon2024 + 2), fixEpoch(kFixes[2], kNoon2024 + 3)};
    const std::string text = render(SolutionFormat::Pos, runInfo(reference), epochs);
    EXPECT_EQ(text.find("17785607"), std::string::npos) << "the refused height\n" << text;
    const PosTable t = readPos(text);
    ASSERT_EQ(t.rows.size(), 2u) << text;
    EXPECT_EQ(tokens(t.rows[0])[1], "12:00:00.000");
    EXPECT_EQ(tokens(t.rows[1])[1], "12:00:03.000");
    ASSERT_EQ(t.refused.size(), 1u) << text;
    const std::string& line = t.refused[0];

    std::vector<std::string> expect = {"%", "2024/01/01", "12:00:01.000"};
    for (int i = 0; i < 8; ++i) expect.push_back("-");  // position, ECEF, clock, dtgps
    // PDOP, HDOP and VDOP, satellites of GPS and GLONASS, three velocities, vflag and fix. The
    // velocity is withheld too, although refusedEpoch carries one.
    expect.insert(expect.end(), {"5589.0", "-", "-", "0", "4", "-", "-", "-", "0", "0"});
    if (reference) expect.insert(expect.end(), {"-", "-", "-"});
    EXPECT_EQ(tokens(line), expect);
    // In the columns of the header, the time shifted by the "% ".
    const std::vector<std::size_t> ends = tokenEnds(line), headerEnds = tokenEnds(t.header.back());
    ASSERT_EQ(ends.size(), t.names.size() + 3) << line;
    // The timestamp "2024/01/01 12:00:01.000" has 23 characters, and the "% " in front moves its
    // end to 25. The next column takes up the shift in its padding, so the ends after the time
    // must equal those of the header.
    EXPECT_EQ(ends[2], 25u) << line;
    EXPECT_EQ(std::vector<std::size_t>(ends.begin() + 3, ends.end()),
              std::vector<std::size_t>(headerEnds.begin() + 2, headerEnds.end()))
        << t.header.back() << "\n" << line;
  }
}

TEST(Pos, FixedColumnsAndValuesReadBack) {
  for (bool reference : {false, true}) {
    const SolutionRunInfo info = runInfo(reference);
    std::vector<SolutionEpoch> epochs;
    // Fixes and epochs without a solution alternate, with the index as the second. Since the
    // latter give no row, row r belongs to epochs[2 * r] and to the time 12:00:00 plus 2 * r
    // seconds.
    for (const FixCase& c : kFixes) {
      epochs.push_back(fixEpoch(c, kNoon2024 + static_cast<std::int64_t>(epochs.size())));
      epochs.push_back(noFixEpoch(kNoon2024 + static_cast<std::int64_t>(epochs.size())));
    }
    // The first epoch brings its own error, with values far from the actual distance to the
    // reference, so the test can tell that the writer prints them instead of computing its own.
    epochs[0].hasError = true;
    epochs[0].errorEnu[0] = 1.25;
    epochs[0].errorEnu[1] = -0.5;
    epochs[0].errorEnu[2] = 3.0625;
    const PosTable t = readPos(render(SolutionFormat::Pos, info, epochs));
    ASSERT_EQ(t.rows.size(), std::size(kFixes)) << "one line per epoch with a fix";
    const std::vector<std::size_t> headerEnds = tokenEnds(t.header.back());
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const std::string& row = t.rows[r];
      const FixCase& c = kFixes[r];
      const SolutionEpoch& e = epochs[2 * r];
      // Right-aligned under the names: the same token ends as the column line.
      std::vector<std::size_t> ends = tokenEnds(row);
      ASSERT_EQ(ends.size(), t.names.size() + 2) << row;
      EXPECT_EQ(ends[1], 23u) << row;
      EXPECT_EQ(std::vector<std::size_t>(ends.begin() + 2, ends.end()),
                std::vector<std::size_t>(headerEnds.begin() + 2, headerEnds.end()))
          << t.header.back() << "\n" << row;
      EXPECT_EQ(row.size(), t.header.back().size());

      const std::vector<std::string> v = tokens(row);
      char time[32];
      std::snprintf(time, sizeof time, "12:00:%02d.000", static_cast<int>(2 * r));
      EXPECT_EQ(v[0], "2024/01/01");
      EXPECT_EQ(v[1], time);
      EXPECT_NEAR(num(v[2]), c.lat, 5e-10);
      EXPECT_NEAR(num(v[3]), c.lon, 5e-10);
      EXPECT_NEAR(num(v[4]), c.h, 5e-5);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(num(v[5 + static_cast<std::size_t>(i)]), e.ecef[i], 5e-5);
      EXPECT_NEAR(num(v[8]), e.clockOffset * 1e9, 5e-4);
      EXPECT_NEAR(num(v[9]), e.gpsOffset * 1e9, 5e-4);
      EXPECT_NEAR(num(v[10]), c.pdop, 0.05);
      EXPECT_NEAR(num(v[11]), e.hdop, 0.05);
      EXPECT_NEAR(num(v[12]), e.vdop, 0.05);
      EXPECT_EQ(v[13], std::to_string(c.gpsUsed));
      EXPECT_EQ(v[14], std::to_string(c.gloUsed));
      // pos fills the velocity columns with 0.0 when there is none, to keep the number of columns,
      // and vflag tells this from a receiver at rest.
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(num(v[15 + static_cast<std::size_t>(i)]), c.velocity ? c.venu[i] : 0.0, 5e-4);
      EXPECT_EQ(v[18], c.velocity ? "1" : "0");
      EXPECT_EQ(v[19], "1");  // fix
      if (reference) {
        double enu[3];
        if (r == 0) {
          for (int i = 0; i < 3; ++i) enu[i] = e.errorEnu[i];
        } else {
          // Without the solver's error: the solution minus the reference in east, north, up.
          const double d[3] = {e.ecef[0] - info.reference[0], e.ecef[1] - info.reference[1],
                               e.ecef[2] - info.reference[2]};
          // The inverse of enuToEcef, taken at the latitude and longitude of the solution and not
          // of the reference. For the two distant fixes the axes differ so much between those
          // places that the choice decides the result.
          const double sp = std::sin(c.lat * kDeg), cp = std::cos(c.lat * kDeg);
          const double sl = std::sin(c.lon * kDeg), cl = std::cos(c.lon * kDeg);
          enu[0] = -sl * d[0] + cl * d[1];
          enu[1] = -sp * cl * d[0] - sp * sl * d[1] + cp * d[2];
          enu[2] = cp * cl * d[0] + cp * sl * d[1] + sp * d[2];
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(num(v[20 + static_cast<std::size_t>(i)]), enu[i], 5e-5) << r;
      }
    }
  }
}

// The fallback error of a small known offset: the reference a known east/north/up away.
TEST(Pos, ErrorAgainstTheReference) {
  const FixCase& c = kFixes[0];
  const SolutionEpoch e = fixEpoch(c, kNoon2024);
  const double offset[3] = {1.5, -2.25, 0.75};
  double d[3];
  enuToEcef(c.lat, c.lon, offset, d);
  SolutionRunInfo info = runInfo();
  info.hasReference = true;
  // Placed so that the solution minus the reference is the rotated offset. Turning it back at the
  // solution's position must return the three numbers, here compared as text with four decimals.
  for (int i = 0; i < 3; ++i) info.reference[i] = e.ecef[i] - d[i];
  const PosTable t = readPos(render(SolutionFormat::Pos, info, {e}));
  ASSERT_EQ(t.rows.size(), 1u);
  const std::vector<std::string> v = tokens(t.rows[0]);
  ASSERT_EQ(v.size(), 23u);
  EXPECT_EQ(v[20], "1.5000");
  EXPECT_EQ(v[21], "-2.2500");
  EXPECT_EQ(v[22], "0.7500");
}

// ---------------------------------------------------------------------------------------------
// csv

TEST(Csv, HeaderRowsAndValues) {
  for (bool reference : {false, true}) {
    // The first epoch has no solution and gives no row. The header takes its place in the list of
    // lines, so rows[r], epochs[r] and kFixes[r - 1] belong together and r is also the second of
    // the time.
    std::vector<SolutionEpoch> epochs = {noFixEpoch(kNoon2024 - 1)};
    for (const FixCase& c : kFixes) epochs.push_back(fixEpoch(c, kNoon2024 + static_cast<std::int64_t>(epochs.size())));
    epochs[1].hasError = true;
    epochs[1].errorEnu[0] = -0.125;
    const std::vector<std::string> rows = e2e::lines(render(SolutionFormat::Csv, runInfo(reference), epochs));
    ASSERT_EQ(rows.size(), 1 + std::size(kFixes));
    std::string expectHeader =
        "utc,lat_deg,lon_deg,height_m,x_m,y_m,z_m,clock_ns,gps_offset_ns,pdop,hdop,vdop,used_gps,used_glonass,"
        "vel_e_mps,vel_n_mps,vel_u_mps,fix";
    if (reference) expectHeader += ",err_e_m,err_n_m,err_u_m";
    EXPECT_EQ(rows[0], expectHeader);
    const std::vector<std::string> names = split(rows[0], ',');

    // QGIS takes the first numeric column whose name contains "lon" as X and the column named
    // alike with "lat" as Y.
    const auto lon = std::find_if(names.begin(), names.end(),
                                  [](const std::string& n) { return n.find("lon") != std::string::npos; });
    ASSERT_NE(lon, names.end());
    EXPECT_EQ(*lon, "lon_deg");
    EXPECT_NE(std::find(names.begin(), names.end(), "lat_deg"), names.end());

    for (std::size_t r = 1; r < rows.size(); ++r) {
      const FixCase& c = kFixes[r - 1];
      const SolutionEpoch& e = epochs[r];
      const std::vector<std::string> f = split(rows[r], ',');
      ASSERT_EQ(f.size(), names.size()) << rows[r];
      char time[32];
      std::snprintf(time, sizeof time, "2024-01-01T12:00:%02dZ", static_cast<int>(r));
      EXPECT_EQ(f[0], time);
      EXPECT_NEAR(num(f[1]), c.lat, 5e-10);
      EXPECT_NEAR(num(f[2]), c.lon, 5e-10);
      EXPECT_NEAR(num(f[3]), c.h, 5e-5);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(num(f[4 + static_cast<std::size_t>(i)]), e.ecef[i], 5e-5);
      EXPECT_NEAR(num(f[7]), e.clockOffset * 1e9, 5e-4);
      EXPECT_NEAR(num(f[8]), e.gpsOffset * 1e9, 5e-4);
      EXPECT_NEAR(num(f[9]), c.pdop, 0.05);
      EXPECT_NEAR(num(f[10]), e.hdop, 0.05);
      EXPECT_NEAR(num(f[11]), e.vdop, 0.05);
      EXPECT_EQ(f[12], std::to_string(c.gpsUsed));
      EXPECT_EQ(f[13], std::to_string(c.gloUsed));
      for (int i = 0; i < 3; ++i) {
        const std::string& cell = f[14 + static_cast<std::size_t>(i)];
        // csv leaves the cells empty where pos prints zeros, so a spreadsheet does not take a
        // missing velocity for a standstill.
        if (c.velocity)
          EXPECT_NEAR(num(cell), c.venu[i], 5e-4);
        else
          EXPECT_EQ(cell, "") << "no velocity: empty cells";
      }
      EXPECT_EQ(f[17], "1");  // fix
      if (reference && r == 1) {
        EXPECT_EQ(f[18], "-0.1250");
      }
      // Rows after the first bring no error of their own, so a filled cell means that the writer
      // computed it from the reference.
      if (reference) {
        EXPECT_FALSE(f[20].empty());
      }
    }
  }
}

// A refused solution: a row with fix 0, its time, PDOP and satellites, and empty cells for the
// position, the clock, the velocity and the errors, which QGIS and spreadsheets pass over.
TEST(Csv, RefusedSolutionRow) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "with reference" : "without reference");
    const std::vector<SolutionEpoch> epochs = {refusedEpoch(kNoon2024), noFixEpoch(kNoon2024 + 1),
                                               fixEpoch(kFixes[2], kNoon2024 + 2)};
    const std::string text = render(SolutionFormat::Csv, runInfo(reference), epochs);
    EXPECT_EQ(text.find("17785607"), std::string::npos) << "the refused height\n" << text;
    const std::vector<std::string> rows = e2e::lines(text);
    ASSERT_EQ(rows.size(), 3u) << "header, the refused solution and the fix";
    const std::vector<std::string> names = split(rows[0], ',');
    const std::vector<std::string> f = split(rows[1], ',');
    ASSERT_EQ(f.size(), names.size()) << rows[1];
    // Goes by column name, so the error columns need no case of their own: with a reference they
    // fall into the last branch and must be empty like the position.
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      if (n == "utc") {
        EXPECT_EQ(f[i], "2024-01-01T12:00:00Z");
      } else if (n == "pdop") {
        EXPECT_EQ(f[i], "5589.0");
      } else if (n == "used_gps") {
        EXPECT_EQ(f[i], "0");
      } else if (n == "used_glonass") {
        EXPECT_EQ(f[i], "4");
      } else if (n == "fix") {
        EXPECT_EQ(f[i], "0");
      } else {
        EXPECT_EQ(f[i], "") << n;
      }
    }
    EXPECT_EQ(split(rows[2], ',')[17], "1");
  }
}

// ---------------------------------------------------------------------------------------------
// UTC calendar of the GPS seconds, in all four formats

struct TimeCase {
  const char* name;
  // Seconds since the start of GPS time, without leap seconds. UTC is this number minus leap,
  // counted from 1980-01-06.
  std::int64_t gpsSeconds;
  int leap;
  const char* utc;  // YYYY-MM-DD hh:mm:ss
};

// The rows sit on edges of the calendar. Five seconds into GPS time with 18 leap seconds is -13,
// which must go back to 23:59:47 of the day before and so needs division that rounds down. Others
// cross a year, a week, the 29th of February in 2000, a century leap year, and the same instant
// with one leap second less.
const TimeCase kTimes[] = {
    {"GpsEpoch", 0, 0, "1980-01-06 00:00:00"},
    {"BeforeGpsEpochInUtc", 5, 18, "1980-01-05 23:59:47"},
    {"Noon2024", kNoon2024, 18, "2024-01-01 12:00:00"},
    {"Noon2024OneLeapLess", kNoon2024, 17, "2024-01-01 12:00:01"},
    {"LastSecondOf2023", 1388102417, 18, "2023-12-31 23:59:59"},
    {"FirstSecondOf2024", 1388102418, 18, "2024-01-01 00:00:00"},
    {"Week2295StartsInGpsTime", 2295LL * 604800, 18, "2023-12-30 23:59:42"},
    {"Week2295StartsInUtc", 2295LL * 604800 + 18, 18, "2023-12-31 00:00:00"},
    {"Week1024Rollover", 1024LL * 604800, 13, "1999-08-21 23:59:47"},
    {"LeapDay2000Ends", 635904012, 13, "2000-02-29 23:59:59"},
    {"March2000", 635904013, 13, "2000-03-01 00:00:00"},
    {"LeapDay2024", 1393243218, 18, "2024-02-29 12:00:00"},
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class UtcTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTime, InEveryFormat) {
  const TimeCase& tc = GetParam();
  SolutionEpoch e = fixEpoch(kFixes[0], tc.gpsSeconds);
  // Replaces the 18 of fixEpoch, after which the expected text is cut into the pieces that the
  // four formats arrange differently.
  e.leapSeconds = tc.leap;
  const std::string utc = tc.utc;
  const std::string date = utc.substr(0, 10), clock = utc.substr(11);
  std::string slashed = date;
  std::replace(slashed.begin(), slashed.end(), '-', '/');

  const PosTable pos = readPos(render(SolutionFormat::Pos, runInfo(), {e}));
  ASSERT_EQ(pos.rows.size(), 1u);
  // The timestamp of pos is the first 23 characters: 10 for the date with slashes, a blank, and 12
  // for the clock with milliseconds.
  EXPECT_EQ(pos.rows[0].substr(0, 23), slashed + " " + clock + ".000");

  const std::vector<std::string> csv = e2e::lines(render(SolutionFormat::Csv, runInfo(), {e}));
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(split(csv[1], ',')[0], date + "T" + clock + "Z");

  const std::vector<Sentence> nmea = readNmea(render(SolutionFormat::Nmea, runInfo(), {e}));
  ASSERT_GE(nmea.size(), 3u);
  std::string hhmmss = clock;
  hhmmss.erase(std::remove(hhmmss.begin(), hhmmss.end(), ':'), hhmmss.end());
  EXPECT_EQ(nmea[0].fields, (std::vector<std::string>{hhmmss + ".00", date.substr(8, 2), date.substr(5, 2),
                                                      date.substr(0, 4), "00", "00"}));  // ZDA
  EXPECT_EQ(nmea[1].fields[0], hhmmss + ".00");                                                 // RMC
  // RMC writes ddmmyy with a two-digit year, so 1999-08-21 must read "210899". ZDA above carries
  // the year in full.
  EXPECT_EQ(nmea[1].fields[8], date.substr(8, 2) + date.substr(5, 2) + date.substr(2, 2));
  EXPECT_EQ(nmea[2].fields[0], hhmmss + ".00");  // GGA

  const std::vector<e2e::JsonValue> json = readJson(render(SolutionFormat::Json, runInfo(), {e}));
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[1].at("time").text, date + "T" + clock + ".000Z");
  EXPECT_EQ(json[1].at("leapseconds").number, tc.leap);
}

INSTANTIATE_TEST_SUITE_P(Calendar, UtcTime, ::testing::ValuesIn(kTimes), e2e::CaseName());

}  // namespace

// ---------------------------------------------------------------------------------------------
// Integrity monitoring's verdict and the refusal's cause, in pos, csv and JSON

namespace {

// One verdict with the text expected from it in three formats. fix decides which epoch is built,
// and refusal is the cause that must be named when it is false.
struct VerdictCase {
  std::string name;
  bool fix;
  qeltool::RaimVerdict raim;
  qeltool::Implausible implausible;
  std::vector<qeltool::SatelliteKey> excluded;
  std::string raimText, excludedPos, excludedCsv, refusal;  // as pos writes them; csv's cells alike
  std::string excludedJson;                                // the TPV's member
};

// The separators follow the format: pos joins the excluded satellites with a comma because blanks
// part its columns, and csv with a blank because commas do. JSON uses NMEA numbers, so R12 is 12 +
// 64 = 76. When neither the integrity check nor a plausibility test explains a refusal, the cause
// is "pdop", as in the last row.
const VerdictCase kVerdicts[] = {
    {"Accepted", true, qeltool::RaimVerdict::kAccepted, qeltool::Implausible::kNone, {}, "accepted", "-", "", "-", "[]"},
    {"Excluded", true, qeltool::RaimVerdict::kExcluded, qeltool::Implausible::kNone,
     {{qeltool::kSysGps, 5}, {qeltool::kSysGlonass, 12}}, "excluded", "G05,R12", "G05 R12", "-", "[5,76]"},
    {"Unchecked", true, qeltool::RaimVerdict::kNotRun, qeltool::Implausible::kNone, {}, "unchecked", "-", "", "-", "[]"},
    {"RefusedByRaim", false, qeltool::RaimVerdict::kRefused, qeltool::Implausible::kNone, {{qeltool::kSysGps, 7}},
     "refused", "G07", "G07", "raim", "[7]"},
    {"Height", false, qeltool::RaimVerdict::kAccepted, qeltool::Implausible::kHeight, {}, "accepted", "-", "", "height", "[]"},
    {"Time", false, qeltool::RaimVerdict::kNotRun, qeltool::Implausible::kTime, {}, "unchecked", "-", "", "time", "[]"},
    {"Speed", false, qeltool::RaimVerdict::kExcluded, qeltool::Implausible::kSpeed, {{qeltool::kSysGlonass, 3}},
     "excluded", "R03", "R03", "speed", "[67]"},
    {"Moved", false, qeltool::RaimVerdict::kAccepted, qeltool::Implausible::kMoved, {}, "accepted", "-", "", "moved", "[]"},
    {"Pdop", false, qeltool::RaimVerdict::kNotRun, qeltool::Implausible::kNone, {}, "unchecked", "-", "", "pdop", "[]"},
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class IntegrityColumns : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(IntegrityColumns, InPosCsvAndJson) {
  const VerdictCase& c = GetParam();
  // The epoch brings the position and the refused flag; the verdict fields are then set on top. A
  // refused row keeps the PDOP of 5589 whatever its cause, so the named cause has to come from the
  // verdict, with "pdop" as the last resort.
  SolutionEpoch e = c.fix ? fixEpoch(kFixes[0], kNoon2024) : refusedEpoch(kNoon2024);
  e.raim = c.raim;
  e.implausible = c.implausible;
  e.raimExcluded = c.excluded;
  SolutionRunInfo info = runInfo();
  // Turns the extra columns on. They stand at the end of the pos and csv lines, which is why the
  // last three names and cells are compared.
  info.raim = true;

  const PosTable t = readPos(render(SolutionFormat::Pos, info, {e}));
  ASSERT_GE(t.names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(t.names.end() - 3, t.names.end()),
            (std::vector<std::string>{"raim", "excluded", "refusal"}));
  // The epoch must give one line in total, either a data row or a refused "%" line; fix then says
  // where to look for it.
  ASSERT_EQ(t.rows.size() + t.refused.size(), 1u);
  const std::vector<std::string> v = tokens(c.fix ? t.rows.at(0) : t.refused.at(0));
  ASSERT_GE(v.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(v.end() - 3, v.end()),
            (std::vector<std::string>{c.raimText, c.excludedPos, c.refusal}));

  const std::vector<std::string> csv = e2e::lines(render(SolutionFormat::Csv, info, {e}));
  ASSERT_EQ(csv.size(), 2u);
  const std::vector<std::string> names = split(csv[0], ','), cells = split(csv[1], ',');
  ASSERT_EQ(cells.size(), names.size()) << csv[1];
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"raim", "raim_excluded", "refusal"}));
  // For an accepted fix csv leaves the refusal empty, while pos needs a "-" there to keep its
  // columns countable.
  EXPECT_EQ(std::vector<std::string>(cells.end() - 3, cells.end()),
            (std::vector<std::string>{c.raimText, c.excludedCsv, c.fix ? "" : c.refusal}));

  const std::vector<e2e::JsonValue> json = readJson(render(SolutionFormat::Json, info, {e}));
  ASSERT_EQ(json.size(), 3u);
  const e2e::JsonValue& tpv = json[1];
  EXPECT_EQ(tpv.at("raim").text, c.raimText);
  std::string ids = "[";
  // Rebuilds the array as text from the number literals, with a comma before each element but the
  // first. An empty list gives "[]", which also proves that the member is present.
  for (const e2e::JsonValue& id : tpv.at("excluded").items) ids += (ids.size() > 1 ? "," : "") + id.text;
  EXPECT_EQ(ids + "]", c.excludedJson);
  EXPECT_EQ(tpv.has("refused"), !c.fix);
  if (!c.fix) {
    EXPECT_EQ(tpv.at("refused").text, c.refusal);
  }
  EXPECT_EQ(tpv.at("mode").number, c.fix ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, IntegrityColumns, ::testing::ValuesIn(kVerdicts), e2e::CaseName{});

// Without integrity monitoring the formats keep their columns of before: no verdict anywhere.
TEST(IntegrityColumns, AbsentWithoutIntegrityMonitoring) {
  // The epoch does carry a verdict, but the run information leaves raim off. The switch must win,
  // or files written without monitoring would gain columns that their readers do not expect.
  SolutionEpoch e = fixEpoch(kFixes[0], kNoon2024);
  e.raim = qeltool::RaimVerdict::kAccepted;
  const SolutionRunInfo info = runInfo();
  EXPECT_EQ(render(SolutionFormat::Pos, info, {e}).find("accepted"), std::string::npos);
  EXPECT_EQ(render(SolutionFormat::Csv, info, {e}).find("raim"), std::string::npos);
  EXPECT_EQ(render(SolutionFormat::Json, info, {e}).find("\"raim\""), std::string::npos);
}

}  // namespace
