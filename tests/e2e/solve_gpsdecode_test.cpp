// `qel solve --format nmea` read by gpsd's gpsdecode, an independent NMEA parser, beside the
// pos output of the same run: every sentence passes gpsd's lexer and driver, and the fixes
// gpsd decodes (time, position, speed, satellites used) are the pos table's within the
// precision the two formats print.
//
// Tolerances: NMEA writes latitude and longitude as degrees and minutes with five decimals
// (half a unit: 0.5e-5 / 60 degrees), the altitude with three decimals (0.0005 m), the speed
// in knots with three decimals; gpsd prints its values rounded to 9 decimals (angles), 4
// (altitude) and 3 (speed); pos prints 9 decimals of degrees, 4 of metres and 3 of m/s.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"
#include "strict_json.hpp"
#include "support/data.hpp"

namespace {

using e2e::JsonValue;
using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

constexpr double kAngleTol = 0.5e-5 / 60.0 + 5e-10 + 5e-10 + 1e-12;
constexpr double kHeightTol = 0.0005 + 0.00005 + 0.00005 + 1e-9;
constexpr double kKnot = 1852.0 / 3600.0;
// Our knots (3 decimals) and gpsd's m/s (3 decimals), and the pos table's east and north
// velocity, each within 0.0005 m/s, so their horizontal length within 0.0005 * sqrt(2).
constexpr double kSpeedTol = 0.0005 * kKnot + 0.0005 + 0.0005 * 1.4143 + 1e-9;

// One row of the pos table.
struct PosRow {
  double lat, lon, height, ve, vn;
  int used;
};

// The fixes of the pos table by their UTC time, written "YYYY-MM-DDTHH:MM:SS.sssZ" as gpsd
// writes it. Refused solutions are '%' lines, passed over with the header.
std::map<std::string, PosRow> readPos(const std::string& text) {
  std::map<std::string, PosRow> rows;
  for (const std::string& line : e2e::lines(text)) {
    if (line.empty() || line[0] == '%') continue;
    int y, mo, d, h, mi, ngps, nglo, vflag, fix;
    double s, lat, lon, height, x, yy, z, clock, dtgps, pdop, hdop, vdop, ve, vn, vu;
    const int n = std::sscanf(line.c_str(),
                              "%d/%d/%d %d:%d:%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %lf %lf %lf %d %d",
                              &y, &mo, &d, &h, &mi, &s, &lat, &lon, &height, &x, &yy, &z, &clock, &dtgps, &pdop, &hdop,
                              &vdop, &ngps, &nglo, &ve, &vn, &vu, &vflag, &fix);
    EXPECT_EQ(n, 24) << line;
    EXPECT_EQ(fix, 1) << line;
    if (n != 24) continue;
    char key[40];
    std::snprintf(key, sizeof key, "%04d-%02d-%02dT%02d:%02d:%06.3fZ", y, mo, d, h, mi, s);
    rows[key] = {lat, lon, height, ve, vn, ngps + nglo};
  }
  return rows;
}

// The sentences of the NMEA output, without their CR LF.
std::vector<std::string> sentences(const std::string& nmea) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < nmea.size()) {
    const std::size_t end = nmea.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "a sentence without CR LF at byte " << pos;
    if (end == std::string::npos) break;
    out.push_back(nmea.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

struct NmeaCase {
  std::string name;
  const solvetest::Station* station;  // nullptr: the sample
  std::vector<std::string> window;    // --start, --end and the like
};

void PrintTo(const NmeaCase& c, std::ostream* os) { *os << c.name; }

std::vector<NmeaCase> nmeaCases() {
  std::vector<NmeaCase> cases = {
      // No fix for nine epochs, GLONASS alone, then GPS too (the talkers change from GL to GN
      // and the count used from 8 to 18).
      {"SampleFirstMinute", nullptr, {"--start", "2023-06-14T10:05:00", "--end", "2023-06-14T10:06:00"}},
      {"SampleGpsOnly", nullptr, {"--sys", "gps", "--start", "2023-06-14T10:10:00", "--end", "2023-06-14T10:10:30"}},
      // The same first minute with its GLONASS-only solutions (PDOP 1.9) refused: no fix, then
      // the combined fixes (1.1 and 1.2).
      {"SampleFirstMinuteRefused",
       nullptr,
       {"--max-pdop", "1.5", "--start", "2023-06-14T10:05:00", "--end", "2023-06-14T10:06:00"}},
  };
  // The real stations' windows (in ESBC's a satellite sets: 14 used, then 13).
  for (const solvetest::Station& s : solvetest::stations())
    cases.push_back({s.name, &s, {"--start", s.start, "--end", s.end}});
  return cases;
}

class SolveThroughGpsdecode : public ::testing::TestWithParam<NmeaCase> {};

TEST_P(SolveThroughGpsdecode, SentencesAcceptedAndFixesEqualThePosOutput) {
  const std::string program = solvetest::findInPath("gpsdecode");
  QEL_SOLVE_REQUIRE_TOOL(program, "gpsdecode", "gpsd-clients");
  const NmeaCase& c = GetParam();
  const ScratchDir dir;
  std::string rec = "sample.x0c";
  if (c.station != nullptr) {
    QEL_REQUIRE_DATA(qeltest::sharedData(c.station->observations));
    ASSERT_NO_FATAL_FAILURE(solvetest::composeStation(dir, *c.station));
    rec = std::string(c.station->name) + ".x0c";
  } else {
    solvetest::copySample(dir);
  }
  std::vector<std::string> args = {"solve", "-q", "-o", "out.nmea", "-f", "nmea"};
  args.insert(args.end(), c.window.begin(), c.window.end());
  args.push_back(rec);
  const Result nmeaRun = runQel(dir, args);
  ASSERT_EQ(nmeaRun.exitCode, 0) << nmeaRun.err;
  args[3] = "out.pos";
  args[5] = "pos";
  const Result posRun = runQel(dir, args);
  ASSERT_EQ(posRun.exitCode, 0) << posRun.err;
  const std::string nmea = e2e::readFile(dir.path("out.nmea"));
  const std::map<std::string, PosRow> pos = readPos(e2e::readFile(dir.path("out.pos")));
  ASSERT_FALSE(pos.empty());

  // gpsdecode -D 6 echoes every packet its lexer accepts ("<= GPS: $...") on standard error,
  // with the driver's complaints, and prints its reports as JSON lines on standard output.
  const Result g = e2e::run(program, dir, {"-D", "6"}, dir.path("out.nmea").string());
  ASSERT_EQ(g.exitCode, 0) << g.err;
  std::vector<std::string> echoed;
  for (const std::string& line : e2e::lines(g.err)) {
    const std::size_t p = line.find("<= GPS: $");
    if (p == std::string::npos) continue;
    std::string packet = line.substr(p + 8);
    while (!packet.empty() && (packet.back() == '\r' || packet.back() == '\n')) packet.pop_back();
    echoed.push_back(packet);
  }
  const std::vector<std::string> written = sentences(nmea);
  EXPECT_EQ(echoed, written) << "a sentence gpsd's lexer did not accept";
  for (const char* complaint : {":WARN:", ":ERROR:", "Unknown sentence", "too short", "checksum"})
    EXPECT_EQ(g.err.find(complaint), std::string::npos) << complaint;

  // Reports: TPV objects, each followed by the SKY of its cycle (gpsd reports a cycle when
  // the next one begins, so the first epoch's fix never comes out as a TPV). The last SKY
  // before the next TPV is the cycle's: after epochs without a fix, whose cycles end with a
  // GSA, gpsd reports the first fix's sky once at its first GSA (the GPS satellites alone)
  // and again complete.
  std::vector<JsonValue> tpv;
  std::map<std::size_t, JsonValue> skyAfter;  // index into tpv
  for (const std::string& line : e2e::lines(g.out)) {
    if (line.empty() || line[0] != '{') continue;
    std::string error;
    const auto v = e2e::StrictJson::parse(line, error);
    ASSERT_TRUE(v) << error << ": " << line;
    const std::string cls = v->at("class").text;
    if (cls == "TPV") tpv.push_back(*v);
    if (cls == "SKY" && !tpv.empty()) skyAfter[tpv.size() - 1] = *v;
  }
  ASSERT_FALSE(tpv.empty()) << g.out;

  std::size_t fixes = 0, skies = 0;
  std::string previous;
  for (std::size_t i = 0; i < tpv.size(); ++i) {
    const JsonValue& t = tpv[i];
    const std::string time = t.at("time").text;
    EXPECT_LT(previous, time) << "reports out of order";
    previous = time;
    const auto row = pos.find(time);
    if (row == pos.end()) {
      // No pos line (or a refused solution's '%' line): no fix at that epoch, and gpsd must
      // not have one either.
      EXPECT_EQ(t.at("mode").number, 1) << time;
      EXPECT_FALSE(t.has("lat")) << time;
      continue;
    }
    ++fixes;
    const PosRow& p = row->second;
    EXPECT_EQ(t.at("mode").number, 3) << time;
    ASSERT_TRUE(t.has("lat") && t.has("lon") && t.has("altHAE") && t.has("speed")) << time;
    EXPECT_NEAR(t.at("lat").number, p.lat, kAngleTol) << time;
    EXPECT_NEAR(t.at("lon").number, p.lon, kAngleTol) << time;
    EXPECT_NEAR(t.at("altHAE").number, p.height, kHeightTol) << time;
    EXPECT_NEAR(t.at("speed").number, std::hypot(p.ve, p.vn), kSpeedTol) << time;
    if (skyAfter.count(i) != 0) {
      ++skies;
      EXPECT_EQ(skyAfter.at(i).at("uSat").number, p.used) << time;
    }
  }
  // Every fix but the first epoch's was reported, and (but perhaps the last) its sky.
  const bool firstIsFix = pos.begin()->first < tpv.front().at("time").text;
  EXPECT_EQ(fixes, pos.size() - (firstIsFix ? 1 : 0));
  EXPECT_GE(skies + 1, fixes);
}

INSTANTIATE_TEST_SUITE_P(Runs, SolveThroughGpsdecode, ::testing::ValuesIn(nmeaCases()), e2e::CaseName{});

}  // namespace
