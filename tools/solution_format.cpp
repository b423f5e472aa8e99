// The output formats of `qel solve`; see solution_format.hpp.
#include "solution_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace qeltool {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kKnot = 1852.0 / 3600.0;  // m/s per knot (international nautical mile)
constexpr double kNsPerS = 1e9;

// ---------------------------------------------------------------------------------------------
// Time

// Days from 1970-01-01 to the GPS epoch 1980-01-06 (GPS time starts at midnight of 5/6 January
// 1980 UTC, IS-GPS-200; 1972 and 1976 are leap years: 3652 + 5 days).
constexpr std::int64_t kGpsEpochDays = 3657;
constexpr std::int64_t kSecondsPerDay = 86400;

struct Utc {
  int year, month, day, hour, minute, second;
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Proleptic Gregorian calendar of a day count since 1970-01-01 (the era algorithm of
// H. Hinnant's "chrono-compatible low-level date algorithms").
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;                                 // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);          // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                               // [0, 11]
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// "YYYY-MM-DD hh:mm:ss" with the date separator and the one before the hour given, as printf's
// "%04d-%02d-%02d %02d:%02d:%02d" writes it, into out (at least 20 bytes); snprintf writes a
// year outside 0-9999.
void calendarText(const Utc& u, char dateSep, char middle, char* out, std::size_t size) {
  if (u.year < 0 || u.year > 9999 || size < 20) {
    std::snprintf(out, size, "%04d%c%02d%c%02d%c%02d:%02d:%02d", u.year, dateSep, u.month, dateSep, u.day, middle,
                  u.hour, u.minute, u.second);
    return;
  }
  const auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(out, u.year / 100);
  two(out + 2, u.year % 100);
  out[4] = dateSep;
  two(out + 5, u.month);
  out[7] = dateSep;
  two(out + 8, u.day);
  out[10] = middle;
  two(out + 11, u.hour);
  out[13] = ':';
  two(out + 14, u.minute);
  out[16] = ':';
  two(out + 17, u.second);
  out[19] = '\0';
}

Utc utcOf(const SolutionEpoch& e) {
  const std::int64_t t = e.gpsSeconds - e.leapSeconds;
  const std::int64_t days = floorDiv(t, kSecondsPerDay);
  const std::int64_t sod = t - days * kSecondsPerDay;
  Utc u{};
  civilFromDays(days + kGpsEpochDays, u.year, u.month, u.day);
  u.hour = static_cast<int>(sod / 3600);
  u.minute = static_cast<int>(sod / 60 % 60);
  u.second = static_cast<int>(sod % 60);
  return u;
}

// ---------------------------------------------------------------------------------------------
// What of an epoch may be written

bool finite(double v) { return std::isfinite(v); }
bool allFinite(const double (&v)[3]) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }

bool hasFix(const SolutionEpoch& e) {
  return e.fix && !e.refused && finite(e.latitude) && finite(e.longitude) && finite(e.height) && allFinite(e.ecef) &&
         std::fabs(e.latitude) <= 90.0 && std::fabs(e.longitude) <= 180.0 && finite(e.clockOffset) &&
         finite(e.gpsOffset);
}

bool hasVelocity(const SolutionEpoch& e) {
  return hasFix(e) && e.velocity && allFinite(e.velocityEcef) && allFinite(e.velocityEnu);
}

// PDOP, or 0 when unknown.
double pdopOf(const SolutionEpoch& e) { return finite(e.pdop) && e.pdop > 0.0 ? e.pdop : 0.0; }

// A solution refused for its PDOP: pos and csv give it a line that says so, the other
// formats write it as an epoch without a fix.
bool isRefused(const SolutionEpoch& e) { return e.refused; }

// What integrity monitoring said, and why a solution was refused, as the formats write them.
const char* raimText(const SolutionEpoch& e) {
  switch (e.raim) {
    case RaimVerdict::kAccepted: return "accepted";
    case RaimVerdict::kExcluded: return "excluded";
    case RaimVerdict::kRefused: return "refused";
    case RaimVerdict::kNotRun: break;
  }
  return "unchecked";
}

const char* refusalText(const SolutionEpoch& e) {
  if (!e.refused) return "-";
  if (e.raim == RaimVerdict::kRefused) return "raim";
  switch (e.implausible) {
    case Implausible::kHeight: return "height";
    case Implausible::kTime: return "time";
    case Implausible::kSpeed: return "speed";
    case Implausible::kMoved: return "moved";
    case Implausible::kNone: break;
  }
  return "pdop";
}

// "G05,R12": the satellites integrity monitoring excluded; "-" for none.
std::string excludedText(const SolutionEpoch& e, char separator) {
  std::string out;
  for (const SatelliteKey& k : e.raimExcluded) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%02d", k.system == kSysGlonass ? 'R' : 'G', k.number);
    if (!out.empty()) out += separator;
    out += buf;
  }
  return out.empty() ? "-" : out;
}

// HDOP or VDOP, 0 when unknown.
double dopOf(double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; }

// The run's PDOP limit as text ("30", "2.5"); "" when there is none.
std::string pdopLimitText(const SolutionRunInfo& info) {
  if (!finite(info.maxPdop) || info.maxPdop <= 0.0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", info.maxPdop);
  return buf;
}

// The error against the reference: the solver's when it gave one, else the solution minus the
// reference rotated into east, north, up at the solution's position (the two rotations differ
// by the error's angular size, far below the printed millimetre for any plausible error).
bool errorOf(const SolutionEpoch& e, const SolutionRunInfo& info, double (&enu)[3]) {
  if (e.hasError && allFinite(e.errorEnu)) {
    for (int i = 0; i < 3; ++i) enu[i] = e.errorEnu[i];
    return true;
  }
  if (!info.hasReference || !allFinite(info.reference)) return false;
  const double d[3] = {e.ecef[0] - info.reference[0], e.ecef[1] - info.reference[1],
                       e.ecef[2] - info.reference[2]};
  const double sp = std::sin(e.latitude * kDeg), cp = std::cos(e.latitude * kDeg);
  const double sl = std::sin(e.longitude * kDeg), cl = std::cos(e.longitude * kDeg);
  enu[0] = -sl * d[0] + cl * d[1];
  enu[1] = -sp * cl * d[0] - sp * sl * d[1] + cp * d[2];
  enu[2] = cp * cl * d[0] + cp * sl * d[1] + sp * d[2];
  return allFinite(enu);
}

// NMEA and gpsd number GLONASS satellites as slot + 64 (NMEA 0183 4.10, GSV: 65..96 reserved
// for GLONASS, of which the 24 slots use 65..88). GPS keeps its PRN.
constexpr int kGlonassIdOffset = 64;

bool validSatellite(const TrackedSatellite& s) {
  if (s.system == kSysGps) return s.number >= 1 && s.number <= 32;
  if (s.system == kSysGlonass) return s.number >= 1 && s.number <= 24;
  return false;
}

int satelliteId(const TrackedSatellite& s) {
  return s.system == kSysGlonass ? s.number + kGlonassIdOffset : s.number;
}

// An azimuth in [0, 360) degrees.
double normalAzimuth(double az) {
  az = std::fmod(az, 360.0);
  return az < 0.0 ? az + 360.0 : az;
}

// An angle of [0, 360) rounded to a multiple of unit, 360 itself wrapping to 0, so that the
// printed text never reads 360.
double roundedAngle(double deg, double unit) {
  const double r = std::round(deg / unit) * unit;
  return r >= 360.0 ? 0.0 : r;
}

// Horizontal speed, m/s, and course over ground, degrees from north through east.
void groundTrack(const SolutionEpoch& e, double& speed, double& course) {
  const double ve = e.velocityEnu[0], vn = e.velocityEnu[1];
  speed = std::hypot(ve, vn);
  course = std::atan2(ve, vn) / kDeg;
  if (course < 0.0) course += 360.0;
  if (course >= 360.0) course -= 360.0;
}

std::string formatInt(const char* fmt, long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Header text on one line: control characters would end a header line early.
std::string oneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// ---------------------------------------------------------------------------------------------
// pos

// One fixed-width column of the table: name in the header, right-aligned in width.
struct PosColumn {
  const char* name;
  int width;
};

// pdop holds the largest PDOP the library reports, 6553.5 (refused solutions reach it).
constexpr PosColumn kPosColumns[] = {
    {"latitude(deg)", 14}, {"longitude(deg)", 15}, {"height(m)", 11}, {"x-ecef(m)", 14},
    {"y-ecef(m)", 14},     {"z-ecef(m)", 14},      {"clock(ns)", 16}, {"dtgps(ns)", 14},
    {"pdop", 6},           {"hdop", 6},            {"vdop", 6},       {"ngps", 4},
    {"nglo", 4},           {"ve(m/s)", 10},        {"vn(m/s)", 10},   {"vu(m/s)", 10},
    {"vflag", 5},          {"fix", 3},
};
// With integrity monitoring: its verdict, the satellites it excluded, and why a refused
// solution was refused.
constexpr PosColumn kPosRaimColumns[] = {{"raim", 9}, {"excluded", 12}, {"refusal", 7}};
constexpr PosColumn kPosErrorColumns[] = {{"de(m)", 14}, {"dn(m)", 14}, {"du(m)", 14}};
constexpr int kPosTimeWidth = 23;  // "YYYY/MM/DD hh:mm:ss.sss"

class PosWriter final : public SolutionWriter {
 public:
  explicit PosWriter(std::FILE* out) : out_(out) {}

  void header(const SolutionRunInfo& info) override {
    info_ = info;
    std::fprintf(out_, "%% program    : %s\n", oneLine(info.program).c_str());
    std::fprintf(out_, "%% input      : %s\n", oneLine(info.input).c_str());
    std::fprintf(out_, "%% systems    : %s\n", oneLine(info.systems).c_str());
    std::fprintf(out_, "%% corrections: %s\n", oneLine(info.corrections).c_str());
    if (info.hasReference && allFinite(info.reference))
      std::fprintf(out_, "%% reference  : %s %s %s (x/y/z-ecef, m, WGS-84)\n", format("%.4f", info.reference[0]).c_str(),
                   format("%.4f", info.reference[1]).c_str(), format("%.4f", info.reference[2]).c_str());
    const std::string limit = pdopLimitText(info);
    if (limit.empty())
      std::fprintf(out_, "%% pdop limit : none (every solution is a fix)\n");
    else
      std::fprintf(out_, "%% pdop limit : %s (a solution with a higher pdop is refused: no fix)\n", limit.c_str());
    if (!info.stages.empty()) std::fprintf(out_, "%% stages     : %s\n", oneLine(info.stages).c_str());
    std::fprintf(out_,
                 "%% (time=UTC, lat/lon/height=WGS-84 ellipsoidal, x/y/z-ecef=WGS-84,\n"
                 "%%  clock=receiver clock offset against the time scale of the satellites used,\n"
                 "%%  dtgps=additional offset of the GPS ranges in combined solutions,\n"
                 "%%  pdop/hdop/vdop=0.0 when unknown, ngps/nglo=satellites used,\n"
                 "%%  ve/vn/vu=velocity east/north/up, vflag=1 when valid (0: ve/vn/vu are 0),\n"
                 "%s%s"
                 "%%  fix=1 a position fix, 0 a solution refused for its pdop%s: its line starts with '%%'\n"
                 "%%  as this header does, so that readers of the table pass over it, and shows the\n"
                 "%%  time, pdop, ngps and nglo of the refused solution, '-' in place of the others)\n",
                 info.raim ? "%  raim=accepted, excluded (excluded=the satellites left out), refused, or\n"
                             "%   unchecked (fewer than 6 satellites), refusal=pdop, raim, height, time, speed\n"
                             "%   or moved for a refused solution, else '-',\n"
                           : "",
                 info.hasReference ? "%  de/dn/du=solution minus reference east/north/up,\n" : "",
                 info.raim ? ", integrity or plausibility" : "");
    std::string line = "%  UTC";
    line.resize(kPosTimeWidth, ' ');
    for (const PosColumn& c : kPosColumns) appendRight(line, c.name, c.width);
    if (info.raim)
      for (const PosColumn& c : kPosRaimColumns) appendRight(line, c.name, c.width);
    if (info.hasReference)
      for (const PosColumn& c : kPosErrorColumns) appendRight(line, c.name, c.width);
    std::fprintf(out_, "%s\n", line.c_str());
  }

  void epoch(const SolutionEpoch& e) override {
    if (isRefused(e)) return refusedLine(e);
    if (!hasFix(e)) return;  // as RTKLIB's files: an epoch without a position has no line
    std::string line = timeOf(e);
    const bool v = hasVelocity(e);
    const std::string values[] = {
        format("%.9f", e.latitude),
        format("%.9f", e.longitude),
        format("%.4f", e.height),
        format("%.4f", e.ecef[0]),
        format("%.4f", e.ecef[1]),
        format("%.4f", e.ecef[2]),
        format("%.3f", e.clockOffset * kNsPerS),
        format("%.3f", e.gpsOffset * kNsPerS),
        format("%.1f", pdopOf(e)),
        format("%.1f", dopOf(e.hdop)),
        format("%.1f", dopOf(e.vdop)),
        std::to_string(e.usedGps),
        std::to_string(e.usedGlonass),
        format("%.3f", v ? e.velocityEnu[0] : 0.0),
        format("%.3f", v ? e.velocityEnu[1] : 0.0),
        format("%.3f", v ? e.velocityEnu[2] : 0.0),
        v ? "1" : "0",
        "1",
    };
    static_assert(std::size(values) == std::size(kPosColumns));
    for (std::size_t i = 0; i < std::size(values); ++i) appendRight(line, values[i], kPosColumns[i].width);
    raimColumns(line, e);
    if (info_.hasReference) {
      double enu[3] = {};
      const bool ok = errorOf(e, info_, enu);  // 0 only if the reference itself is not finite
      for (int i = 0; i < 3; ++i) appendRight(line, format("%.4f", ok ? enu[i] : 0.0), kPosErrorColumns[i].width);
    }
    std::fprintf(out_, "%s\n", line.c_str());
  }

 private:
  static std::string timeOf(const SolutionEpoch& e) {
    char time[40];
    calendarText(utcOf(e), '/', ' ', time, sizeof time);
    return std::string(time) + ".000";
  }

  // A refused solution: the columns of a fix with '-' for every value of the position, behind
  // "% " (taken from the latitude's leading blanks, so that the columns stay in line). A reader
  // that splits on blanks never sees a '-' (which awk would read as 0), since it passes over
  // '%' lines as it does the header.
  void refusedLine(const SolutionEpoch& e) {
    std::string line = timeOf(e);
    const std::string dash = "-";
    const std::string values[] = {
        dash, dash, dash, dash, dash, dash, dash, dash,
        format("%.1f", pdopOf(e)),
        dash, dash,
        std::to_string(e.usedGps),
        std::to_string(e.usedGlonass),
        dash, dash, dash,
        "0",
        "0",
    };
    static_assert(std::size(values) == std::size(kPosColumns));
    for (std::size_t i = 0; i < std::size(values); ++i) appendRight(line, values[i], kPosColumns[i].width);
    raimColumns(line, e);
    if (info_.hasReference)
      for (const PosColumn& c : kPosErrorColumns) appendRight(line, dash, c.width);
    // The latitude column is 14 wide and holds one character here: room for the two.
    line.erase(static_cast<std::size_t>(kPosTimeWidth), 2);
    std::fprintf(out_, "%% %s\n", line.c_str());
  }

  void raimColumns(std::string& line, const SolutionEpoch& e) const {
    if (!info_.raim) return;
    appendRight(line, raimText(e), kPosRaimColumns[0].width);
    appendRight(line, excludedText(e, ','), kPosRaimColumns[1].width);
    appendRight(line, refusalText(e), kPosRaimColumns[2].width);
  }

  // A space, then text right-aligned in width (a wider value widens its column on that line;
  // the space keeps the columns apart for a whitespace-splitting reader).
  static void appendRight(std::string& line, const std::string& text, int width) {
    line += ' ';
    if (static_cast<int>(text.size()) < width) line.append(static_cast<std::size_t>(width) - text.size(), ' ');
    line += text;
  }

  std::FILE* out_;
  SolutionRunInfo info_;
};

// ---------------------------------------------------------------------------------------------
// csv

class CsvWriter final : public SolutionWriter {
 public:
  explicit CsvWriter(std::FILE* out) : out_(out) {}

  void header(const SolutionRunInfo& info) override {
    info_ = info;
    // QGIS pairs the first numeric column whose name contains "lon" with the one named alike
    // with "lat": lon_deg and lat_deg, ahead of any other name containing "lon".
    std::fprintf(out_,
                 "utc,lat_deg,lon_deg,height_m,x_m,y_m,z_m,clock_ns,gps_offset_ns,pdop,hdop,vdop,used_gps,"
                 "used_glonass,vel_e_mps,vel_n_mps,vel_u_mps,fix%s%s\n",
                 info.raim ? ",raim,raim_excluded,refusal" : "", info.hasReference ? ",err_e_m,err_n_m,err_u_m" : "");
  }

  // fix is 1 for a position fix and 0 for a refused solution, whose row has the time, pdop,
  // used_gps and used_glonass (and with integrity monitoring its three cells) and empty cells
  // for the rest: QGIS leaves a row
  // without coordinates off the map, spreadsheets leave empty cells out of charts and sums.
  void epoch(const SolutionEpoch& e) override {
    const bool refused = isRefused(e);
    if (!refused && !hasFix(e)) return;
    const Utc u = utcOf(e);
    char time[40];
    calendarText(u, '-', 'T', time, sizeof time);
    std::strcat(time, "Z");
    // Unknown values are empty cells.
    const double pdop = pdopOf(e);
    if (refused) {
      std::vector<std::string> cells(kCsvColumns);
      cells[0] = time;
      cells[9] = pdop > 0.0 ? format("%.1f", pdop) : "";
      cells[12] = std::to_string(e.usedGps);
      cells[13] = std::to_string(e.usedGlonass);
      cells[17] = "0";
      raimCells(cells, e);
      if (info_.hasReference) cells.resize(cells.size() + 3);
      return row(cells);
    }
    const bool v = hasVelocity(e);
    std::vector<std::string> cells = {
        time,
        format("%.9f", e.latitude),
        format("%.9f", e.longitude),
        format("%.4f", e.height),
        format("%.4f", e.ecef[0]),
        format("%.4f", e.ecef[1]),
        format("%.4f", e.ecef[2]),
        format("%.3f", e.clockOffset * kNsPerS),
        format("%.3f", e.gpsOffset * kNsPerS),
        pdop > 0.0 ? format("%.1f", pdop) : "",
        dopOf(e.hdop) > 0.0 ? format("%.1f", e.hdop) : "",
        dopOf(e.vdop) > 0.0 ? format("%.1f", e.vdop) : "",
        std::to_string(e.usedGps),
        std::to_string(e.usedGlonass),
        v ? format("%.3f", e.velocityEnu[0]) : "",
        v ? format("%.3f", e.velocityEnu[1]) : "",
        v ? format("%.3f", e.velocityEnu[2]) : "",
        "1",
    };
    raimCells(cells, e);
    if (info_.hasReference) {
      double enu[3] = {};
      const bool ok = errorOf(e, info_, enu);
      for (double d : enu) cells.push_back(ok ? format("%.4f", d) : "");
    }
    row(cells);
  }

 private:
  static constexpr std::size_t kCsvColumns = 18;  // without the integrity and error columns

  // The verdict, the excluded satellites (separated by spaces) and the refusal's cause.
  void raimCells(std::vector<std::string>& cells, const SolutionEpoch& e) const {
    if (!info_.raim) return;
    const std::string excluded = excludedText(e, ' ');
    cells.push_back(raimText(e));
    cells.push_back(excluded == "-" ? "" : excluded);
    cells.push_back(e.refused ? refusalText(e) : "");
  }

  void row(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      line += cells[i];
    }
    std::fprintf(out_, "%s\n", line.c_str());
  }

  std::FILE* out_;
  SolutionRunInfo info_;
};

// ---------------------------------------------------------------------------------------------
// nmea

// Degrees as NMEA's (d)ddmm.mmmmm and the hemisphere letter; rounded once in units of the last
// printed digit so that 59.999995 minutes carries into the degrees.
std::string nmeaAngle(double deg, int degreeDigits, char positive, char negative) {
  constexpr std::int64_t kUnitsPerMinute = 100000;
  const std::int64_t units = std::llround(std::fabs(deg) * 60.0 * kUnitsPerMinute);
  const std::int64_t d = units / (60 * kUnitsPerMinute);
  const std::int64_t rest = units % (60 * kUnitsPerMinute);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%0*lld%02lld.%05lld,%c", degreeDigits, static_cast<long long>(d),
                static_cast<long long>(rest / kUnitsPerMinute), static_cast<long long>(rest % kUnitsPerMinute),
                deg < 0.0 ? negative : positive);
  return buf;
}

// The talker of a sentence about the whole fix: GP, GL, or GN when both systems are used.
const char* fixTalker(const SolutionEpoch& e) {
  if (e.usedGps > 0 && e.usedGlonass > 0) return "GN";
  if (e.usedGlonass > 0) return "GL";
  if (e.usedGps > 0) return "GP";
  return e.system == kSysGps ? "GP" : e.system == kSysGlonass ? "GL" : "GN";
}

// NMEA 0183 4.10 GNSS system ID of GSA.
int nmeaSystemId(int system) { return system == kSysGlonass ? 2 : 1; }
const char* systemTalker(int system) { return system == kSysGlonass ? "GL" : "GP"; }

constexpr int kGsaSlots = 12;     // satellite ID fields of one GSA sentence
constexpr int kGsvPerSentence = 4;

class NmeaWriter final : public SolutionWriter {
 public:
  explicit NmeaWriter(std::FILE* out) : out_(out) {}

  void header(const SolutionRunInfo&) override {}

  void epoch(const SolutionEpoch& e) override {
    const Utc u = utcOf(e);
    char time[16], date[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", u.hour, u.minute, u.second);
    std::snprintf(date, sizeof date, "%02d%02d%02d", u.day, u.month, u.year % 100);
    const bool fix = hasFix(e);
    const char* talker = fixTalker(e);
    const double pdop = pdopOf(e);
    const std::string pdopText = pdop > 0.0 ? format("%.1f", pdop) : "";

    // ZDA first: the date with a four-digit year, with or without a fix (readers such as gpsd
    // take RMC's date only from a valid RMC, and GGA's time has no date). Zone fields 00.
    {
      char zda[64];
      std::snprintf(zda, sizeof zda, "ZDA,%s,%02d,%02d,%04d,00,00", time, u.day, u.month, u.year);
      sentence(std::string(talker) + zda);
    }

    // RMC, NMEA 2.3 with the mode indicator: A autonomous, N not valid.
    std::string sog, cog;
    if (hasVelocity(e)) {
      double speed = 0.0, course = 0.0;
      groundTrack(e, speed, course);
      sog = format("%.3f", speed / kKnot);
      cog = format("%.2f", roundedAngle(course, 0.01));
    }
    if (fix)
      sentence(std::string(talker) + "RMC," + time + ",A," + nmeaAngle(e.latitude, 2, 'N', 'S') + "," +
               nmeaAngle(e.longitude, 3, 'E', 'W') + "," + sog + "," + cog + "," + date + ",,,A");
    else
      sentence(std::string(talker) + "RMC," + time + ",V,,,,,,," + date + ",,,N");

    // GGA. The library gives ellipsoidal heights and the host carries no geoid model, so the
    // altitude field holds the height above the ellipsoid with a geoid separation of 0: a
    // reader that adds the two (altitude + separation = ellipsoidal height) gets it back.
    // HDOP and VDOP are the host's, from the used satellites' geometry; a solution refused by
    // integrity monitoring or as implausible has quality 0 as any epoch without a fix.
    const std::string hdopText = dopOf(e.hdop) > 0.0 ? format("%.1f", e.hdop) : "";
    const std::string vdopText = dopOf(e.vdop) > 0.0 ? format("%.1f", e.vdop) : "";
    if (fix) {
      const int used = e.usedGps + e.usedGlonass;
      sentence(std::string(talker) + "GGA," + time + "," + nmeaAngle(e.latitude, 2, 'N', 'S') + "," +
               nmeaAngle(e.longitude, 3, 'E', 'W') + ",1," + formatInt("%02ld", used) +
               "," + hdopText + "," + format("%.3f", e.height) + ",M,0.000,M,,");
    } else {
      sentence(std::string(talker) + "GGA," + time + ",,,,,0,00,,,M,,M,,");
    }

    // GSA: one per system with the system's talker and its NMEA 4.10 system ID, so that a
    // reader of either generation assigns the satellites; more than 12 used satellites of a
    // system continue in a further sentence. Satellites integrity monitoring excluded are not
    // used.
    bool anyGsa = false;
    if (fix) {
      for (int system : {kSysGps, kSysGlonass}) {
        std::vector<int> ids;
        for (const TrackedSatellite& s : e.satellites)
          if (s.used && s.system == system && validSatellite(s)) ids.push_back(satelliteId(s));
        for (std::size_t first = 0; first < ids.size(); first += kGsaSlots) {
          std::string body = std::string(systemTalker(system)) + "GSA,A,3";
          for (std::size_t k = first; k < first + kGsaSlots; ++k)
            body += k < ids.size() ? formatInt(",%02ld", ids[k]) : ",";
          body += "," + pdopText + "," + hdopText + "," + vdopText + "," + std::to_string(nmeaSystemId(system));
          sentence(body);
          anyGsa = true;
        }
      }
    }
    if (!anyGsa) {
      std::string body = std::string(talker) + "GSA,A," + (fix ? "3" : "1");
      for (int k = 0; k < kGsaSlots; ++k) body += ",";
      body += "," + (fix ? pdopText + "," + hdopText + "," + vdopText : std::string(",,"));
      sentence(body);
    }

    // GSV per system, four satellites a sentence, GPS before GLONASS as receivers order them.
    // Only with a fix: elevation and azimuth are seen from the solution's position, and a group
    // without them is what gpsd discards as a receiver fault (all azimuths 0). An elevation
    // below the horizon, which NMEA's 00..90 cannot carry, and an unknown signal level are
    // left empty.
    if (!fix) return;
    for (int system : {kSysGps, kSysGlonass}) {
      std::vector<const TrackedSatellite*> sats;
      for (const TrackedSatellite& s : e.satellites)
        if (s.system == system && validSatellite(s)) sats.push_back(&s);
      const std::size_t count = sats.size();
      const std::size_t sentences = (count + kGsvPerSentence - 1) / kGsvPerSentence;
      for (std::size_t m = 0; m < sentences; ++m) {
        std::string body = std::string(systemTalker(system)) + "GSV," + std::to_string(sentences) + "," +
                           std::to_string(m + 1) + "," + formatInt("%02ld", static_cast<long>(count));
        for (std::size_t k = m * kGsvPerSentence; k < count && k < (m + 1) * kGsvPerSentence; ++k) {
          const TrackedSatellite& s = *sats[k];
          body += formatInt(",%02ld", satelliteId(s));
          const long el = finite(s.elevation) && std::fabs(s.elevation) <= 90.0 ? std::lround(s.elevation) : -1;
          body += el >= 0 ? formatInt(",%02ld", el) : ",";
          const long az = finite(s.azimuth) ? std::lround(normalAzimuth(s.azimuth)) % 360 : -1;
          body += az >= 0 ? formatInt(",%03ld", az) : ",";
          const long ss = finite(s.snr) && s.snr > 0.0 ? std::lround(std::min(s.snr, 99.0)) : 0;
          body += ss > 0 ? formatInt(",%02ld", ss) : ",";
        }
        sentence(body);
      }
    }
  }

 private:
  // "$" body "*hh" CRLF; the checksum is the XOR of the bytes between '$' and '*'.
  void sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    std::fprintf(out_, "$%s*%02X\r\n", body.c_str(), sum);
  }

  std::FILE* out_;
};

// ---------------------------------------------------------------------------------------------
// json

// A JSON string literal (RFC 8259: quote, backslash and control characters escaped).
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Members of one JSON object; a number that is not finite leaves its member out.
class JsonObject {
 public:
  explicit JsonObject(const char* cls) { text_ = "{\"class\":" + jsonString(cls); }
  void str(const char* key, const std::string& v) { member(key, jsonString(v)); }
  void num(const char* key, double v, const char* fmt) {
    if (finite(v)) member(key, format(fmt, v));
  }
  void integer(const char* key, long long v) { member(key, std::to_string(v)); }
  void raw(const char* key, const std::string& json) { member(key, json); }
  std::string done() const { return text_ + "}"; }

 private:
  void member(const char* key, const std::string& value) {
    text_ += ',';
    text_ += jsonString(key);
    text_ += ':';
    text_ += value;
  }
  std::string text_;
};

// gpsd's GNSS identifiers (its "gnssid", after u-blox's numbering).
constexpr int kGnssIdGps = 0;
constexpr int kGnssIdGlonass = 6;

class JsonWriter final : public SolutionWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  // What the run used, as an object of its own class ahead of the reports; gpsd's clients
  // dispatch on "class" and pass over classes they do not know.
  void header(const SolutionRunInfo& info) override {
    info_ = info;
    JsonObject o("RUN");
    o.str("program", info.program);
    o.str("input", info.input);
    o.str("systems", info.systems);
    o.str("corrections", info.corrections);
    // Solutions with a PDOP above are written as epochs without a fix; 0: no limit.
    o.num("maxpdop", finite(info.maxPdop) && info.maxPdop > 0.0 ? info.maxPdop : 0.0, "%g");
    if (!info.stages.empty()) o.str("stages", info.stages);
    if (info.hasReference && allFinite(info.reference)) {
      std::string xyz;
      for (int i = 0; i < 3; ++i) {
        xyz += i == 0 ? '[' : ',';
        xyz += format("%.4f", info.reference[i]);
      }
      o.raw("reference", xyz + "]");
    }
    write(o);
  }

  void epoch(const SolutionEpoch& e) override {
    const Utc u = utcOf(e);
    char time[40];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", u.year, u.month, u.day, u.hour,
                  u.minute, u.second);
    const bool fix = hasFix(e);

    JsonObject tpv("TPV");
    tpv.integer("mode", fix ? 3 : 1);  // gpsd: 1 no fix, 3 three-dimensional fix
    tpv.str("time", time);
    tpv.integer("leapseconds", e.leapSeconds);
    if (fix) {
      tpv.num("lat", e.latitude, "%.9f");
      tpv.num("lon", e.longitude, "%.9f");
      tpv.num("altHAE", e.height, "%.4f");
      tpv.num("ecefx", e.ecef[0], "%.4f");
      tpv.num("ecefy", e.ecef[1], "%.4f");
      tpv.num("ecefz", e.ecef[2], "%.4f");
      // gpsd's clock bias and drift are whole ns and ns/s.
      tpv.num("clockbias", std::round(e.clockOffset * kNsPerS), "%.0f");
      if (hasVelocity(e)) {
        tpv.num("ecefvx", e.velocityEcef[0], "%.3f");
        tpv.num("ecefvy", e.velocityEcef[1], "%.3f");
        tpv.num("ecefvz", e.velocityEcef[2], "%.3f");
        tpv.num("velN", e.velocityEnu[1], "%.3f");
        tpv.num("velE", e.velocityEnu[0], "%.3f");
        tpv.num("velD", -e.velocityEnu[2], "%.3f");
        double speed = 0.0, course = 0.0;
        groundTrack(e, speed, course);
        tpv.num("speed", speed, "%.3f");
        tpv.num("track", roundedAngle(course, 1e-4), "%.4f");
        tpv.num("climb", e.velocityEnu[2], "%.3f");
        tpv.num("clockdrift", std::round(e.clockDrift * kNsPerS), "%.0f");
      }
    }
    // Integrity monitoring's verdict and the satellites it excluded (as SKY numbers them), and
    // why a refused solution is no fix: members of this program's own, which gpsd's clients
    // pass over.
    if (info_.raim && (fix || e.refused)) {
      tpv.str("raim", raimText(e));
      std::string ids = "[";
      for (const SatelliteKey& k : e.raimExcluded) {
        if (ids.size() > 1) ids += ",";
        ids += std::to_string(k.system == kSysGlonass ? k.number + kGlonassIdOffset : k.number);
      }
      tpv.raw("excluded", ids + "]");
    }
    if (e.refused) tpv.str("refused", refusalText(e));
    write(tpv);

    JsonObject sky("SKY");
    sky.str("time", time);
    int nSat = 0, uSat = 0;
    std::string list = "[";
    for (const TrackedSatellite& s : e.satellites) {
      if (!validSatellite(s)) continue;
      const bool glonass = s.system == kSysGlonass;
      const bool used = fix && s.used;
      std::string item = "{\"PRN\":" + std::to_string(satelliteId(s));
      if (fix && finite(s.elevation)) item += ",\"el\":" + format("%.1f", s.elevation);
      if (fix && finite(s.azimuth)) {
        item += ",\"az\":" + format("%.1f", roundedAngle(normalAzimuth(s.azimuth), 0.1));
      }
      if (finite(s.snr) && s.snr > 0.0) item += ",\"ss\":" + format("%.1f", s.snr);
      item += std::string(",\"used\":") + (used ? "true" : "false");
      item += ",\"gnssid\":" + std::to_string(glonass ? kGnssIdGlonass : kGnssIdGps);
      item += ",\"svid\":" + std::to_string(s.number) + "}";
      if (nSat > 0) list += ",";
      list += item;
      ++nSat;
      if (used) ++uSat;
    }
    list += "]";
    if (fix && pdopOf(e) > 0.0) sky.num("pdop", pdopOf(e), "%.1f");
    if (fix && dopOf(e.hdop) > 0.0) sky.num("hdop", e.hdop, "%.1f");
    if (fix && dopOf(e.vdop) > 0.0) sky.num("vdop", e.vdop, "%.1f");
    sky.integer("nSat", nSat);
    sky.integer("uSat", uSat);
    sky.raw("satellites", list);
    write(sky);
  }

 private:
  void write(const JsonObject& o) { std::fprintf(out_, "%s\n", o.done().c_str()); }

  std::FILE* out_;
  SolutionRunInfo info_;
};

}  // namespace

// A number in fmt; a value that rounds to zero prints without a sign ("0.000", not "-0.000").
namespace {

// printf's "%.Nf" of a finite v below 2^53 in magnitude into buf (at least 48 bytes), or false:
// the binary value m 2^e rounded to N decimals exactly, halfway cases to even, as glibc rounds.
bool fixedText(char* buf, double v, int decimals) {
  if (!std::isfinite(v) || !(std::fabs(v) < 0x1p53) || decimals < 0 || decimals > 9) return false;
  __extension__ typedef unsigned __int128 Wide;
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  int exp = 0;
  const double f = std::frexp(std::fabs(v), &exp);  // |v| = f 2^exp, f in [0.5, 1) (or 0)
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));  // exact: 53 bits
  const int shift = 53 - exp;                                      // |v| = m 2^-shift, shift >= 0
  const Wide product = static_cast<Wide>(m) * scale;               // below 2^83
  Wide units = 0;
  if (shift == 0) {
    units = product;
  } else if (shift < 120) {
    units = product >> shift;
    const Wide rest = product & ((static_cast<Wide>(1) << shift) - 1);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }  // else below half a unit of the last place: 0
  char digits[48];
  int n = 0;
  const Wide whole = units / scale;
  std::uint64_t frac = static_cast<std::uint64_t>(units % scale);
  for (int i = 0; i < decimals; ++i, frac /= 10) digits[n++] = static_cast<char>('0' + frac % 10);
  if (decimals > 0) digits[n++] = '.';
  Wide w = whole;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<unsigned>(w % 10));
    w /= 10;
  } while (w != 0);
  char* out = buf;
  if (std::signbit(v)) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return true;
}

}  // namespace

std::string format(const char* fmt, double v) {
  char buf[64];
  // "%.Nf" without printf's multiple-precision arithmetic: the same digits (NumberText tests
  // hold them to printf's).
  const bool fixed = fmt[0] == '%' && fmt[1] == '.' && fmt[2] >= '0' && fmt[2] <= '9' && fmt[3] == 'f' &&
                     fmt[4] == '\0';
  if (!fixed || !fixedText(buf, v, fmt[2] - '0')) std::snprintf(buf, sizeof buf, fmt, v);
  if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1)) return buf + 1;
  return buf;
}

bool parseSolutionFormat(std::string_view text, SolutionFormat& out) {
  struct Name {
    std::string_view name;
    SolutionFormat format;
  };
  constexpr Name kNames[] = {{"pos", SolutionFormat::Pos},
                             {"csv", SolutionFormat::Csv},
                             {"nmea", SolutionFormat::Nmea},
                             {"json", SolutionFormat::Json}};
  for (const Name& n : kNames) {
    if (n.name == text) {
      out = n.format;
      return true;
    }
  }
  return false;
}

std::unique_ptr<SolutionWriter> makeSolutionWriter(SolutionFormat f, std::FILE* out) {
  switch (f) {
    case SolutionFormat::Pos: return std::make_unique<PosWriter>(out);
    case SolutionFormat::Csv: return std::make_unique<CsvWriter>(out);
    case SolutionFormat::Nmea: return std::make_unique<NmeaWriter>(out);
    case SolutionFormat::Json: return std::make_unique<JsonWriter>(out);
  }
  return nullptr;
}

}  // namespace qeltool
