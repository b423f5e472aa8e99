// `qel sky` end to end: its table against the library's prognosis run directly on the almanacs
// the same frames bring, the --nav almanacs against the broadcast ephemerides they are made
// from, the plan's counts against the table, the sky plot as an XML document, and the exit
// codes with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "qel.h"
#include "qelsim/navpayload.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/scenario.hpp"
#include "solve_support.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

// The sample's first 15 minutes hold a whole GLONASS almanac but no whole GPS superframe after
// a page 1; this scenario (the sample's, 28 minutes) holds both.
const std::vector<std::uint8_t>& longRecording() {
  static const std::vector<std::uint8_t> bytes = [] {
    qelsim::ScenarioConfig config;
    config.durationSeconds = 28 * 60;
    qelsim::Scenario scenario(config);
    scenario.setPayloadProvider(qelsim::navigationPayloadProvider());
    qelsim::RecordingWriter writer;
    for (std::int64_t k = 0; k < scenario.epochCount(); ++k) writer.append(scenario.frame(scenario.observe(k)));
    return writer.bytes();
  }();
  return bytes;
}

std::vector<std::vector<std::uint8_t>> framesOf(const std::vector<std::uint8_t>& bytes) {
  return qelsim::RecordingReader(bytes).all();
}

// The table's lines without the '%' header.
std::vector<std::string> dataLines(const std::string& out) {
  std::vector<std::string> v;
  for (const std::string& l : e2e::lines(out))
    if (!l.empty() && l[0] != '%') v.push_back(l);
  return v;
}

std::string utcOfTag(unsigned tag) {
  unsigned d[6] = {};
  tmQelToDate(tag - 10800, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", d[0], d[1], d[2], d[3], d[4], d[5]);
  return buf;
}

// What `qel sky` should print for the frames: the newest almanacs the prognosis family
// collects over all of them, GPS-UTC from the GPS almanac's source (else the frame headers),
// then prgns_get2 at every step from the first epoch, GPS before GLONASS, by number.
std::vector<std::string> expectedTable(const std::vector<std::vector<std::uint8_t>>& frames, int hours, int step,
                                       unsigned mask, bool& sawGps) {
  int* cnv = cnvx0c_init();
  int* prg = prgns_init();
  tblAlmGlo_t glo{};
  tblAlmGps_t gps{};
  tblTimePrmGps_t tp{};
  bool haveGlo = false, haveGps = false;
  int headerLeap = 18;
  unsigned first = 0;
  for (std::vector<std::uint8_t> f : frames) {
    auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(cnv, f.data()));
    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(cnv));
    if (utc->actual == 1) headerLeap = static_cast<int>(utc->dtGpsUtc);
    const unsigned tag = getTmQel(lst);
    if (tag == 0) continue;
    if (first == 0) first = tag;
    const auto* g = static_cast<const tblAlmGlo_t*>(prgns_getAlmanGlo(prg, lst));
    if (g->actual == 1) glo = *g, haveGlo = true;
    tblTimePrmGps_t t{};
    const auto* a = static_cast<const tblAlmGps_t*>(prgns_getAlmanGps(prg, lst, &t));
    if (a->actual == 1) gps = *a, haveGps = true, tp = t;
  }
  const int leap = haveGps && tp.actual == 1 ? tp.dtLs : headerLeap;
  double llh[3] = {48.0, 11.0, 550.0};
  prgns_set(prg, llh, 1, 0, mask);
  std::vector<std::string> out;
  sawGps = false;
  for (int k = 0; k * step <= hours * 3600; ++k) {
    const unsigned tag = first + static_cast<unsigned>(k * step);
    const auto* lst = static_cast<const lsttblPrgSat_t*>(
        prgns_get2(prg, haveGlo ? &glo : nullptr, haveGps ? &gps : nullptr, tag, leap));
    std::map<std::pair<int, int>, std::string> sorted;
    for (unsigned i = 0; i < lst->num; ++i) {
      const tblPrgSat_t& e = lst->tbl[i];
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s  %c %3d %8.2f %7.2f %11.1f", utcOfTag(tag).c_str(), e.sys == 1 ? 'G' : 'R',
                    e.num, e.az, e.um, e.dop);
      sorted[{e.sys == 1 ? 0 : 1, e.num}] = buf;
      sawGps = sawGps || e.sys == 1;
    }
    for (const auto& [key, line] : sorted) out.push_back(line);
  }
  prgns_finit(prg);
  cnvx0c_finit(cnv);
  return out;
}

struct TableCase {
  const char* name;
  bool longOne;  // the 28-minute scenario, else the sample
  int hours, step;
  unsigned mask;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class SkyTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(SkyTable, EqualsThePrognosisOfTheRecordingsAlmanacs) {
  const TableCase& c = GetParam();
  const ScratchDir dir;
  std::vector<std::vector<std::uint8_t>> frames;
  if (c.longOne) {
    dir.write("rec.x0c", longRecording());
    frames = framesOf(longRecording());
  } else {
    solvetest::copySample(dir, "rec.x0c");
    frames = solvetest::sampleFrames();
  }
  bool sawGps = false;
  const std::vector<std::string> expected = expectedTable(frames, c.hours, c.step, c.mask, sawGps);
  EXPECT_EQ(sawGps, c.longOne) << "the long scenario brings a GPS almanac, the sample none";
  const Result r = runQel(dir, {"sky", "--ref-llh", solvetest::kSampleRefLlh, "--hours", std::to_string(c.hours),
                                "--step", std::to_string(c.step), "--mask", std::to_string(c.mask), "rec.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(dataLines(r.out), expected);
  EXPECT_NE(r.out.find("% mask       : " + std::to_string(c.mask) + " deg"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(c.longOne ? "GPS week 2266 toa" : "GPS none"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GLONASS N4 7 day 1261 = 2023-06-14"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Recordings, SkyTable,
                         ::testing::Values(TableCase{"sample_defaults", false, 12, 300, 10},
                                           TableCase{"long_both_systems", true, 12, 300, 10},
                                           TableCase{"long_day_mask0_step_odd", true, 24, 997, 0},
                                           TableCase{"long_high_mask", true, 3, 60, 45}),
                         e2e::CaseName());

// The table as (time, system, number) -> (azimuth, elevation).
std::map<std::tuple<std::string, char, int>, std::pair<double, double>> parsed(const std::string& out) {
  std::map<std::tuple<std::string, char, int>, std::pair<double, double>> m;
  for (const std::string& l : dataLines(out)) {
    char date[16], time[16], sys = 0;
    int n = 0;
    double az = 0, el = 0, dop = 0;
    if (std::sscanf(l.c_str(), "%15s %15s %c %d %lf %lf %lf", date, time, &sys, &n, &az, &el, &dop) == 7)
      m[{std::string(date) + " " + time, sys, n}] = {az, el};
  }
  return m;
}

// The almanacs of --nav are made from the file's ephemerides at the start: over the next hours
// the prognosis stays within a fraction of a degree of the broadcast orbits themselves, seen
// from the same point (a wrong unit, week, channel code or day would put them tens of degrees
// off or leave them out).
TEST(SkyNav, AgreesWithTheBroadcastEphemerides) {
  const std::string nav = qeltest::sharedData("rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx");
  QEL_REQUIRE_DATA(nav);
  const ScratchDir dir;
  const Result r = runQel(dir, {"sky", "--ref-llh", "43.56,1.48,200", "--nav", nav, "--start", "2024-01-01T12:05:00",
                                "--hours", "3", "--step", "900", "--mask", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto table = parsed(r.out);
  const qelsim::RinexNavigation n = qelsim::readRinexNavigation(nav);
  const qelsim::Geodetic site{43.56, 1.48, 200.0};
  const qelsim::Vec3 siteXyz = qelsim::ecefFromGeodetic(site);
  // 2024-01-01 12:05:00 UTC: GPS - UTC 18 s.
  const std::int64_t startGps = 2295LL * 604800 + 86400 + 12 * 3600 + 5 * 60 + 18;
  std::size_t compared[2] = {0, 0};
  for (int k = 0; k * 900 <= 3 * 3600; ++k) {
    const std::int64_t t = startGps + k * 900;
    const std::string when = utcOfTag(static_cast<unsigned>(t - 18 - 630720000 + 10800));
    // GPS: the record of toe nearest t.
    std::map<int, const qelsim::RinexGpsRecord*> gps;
    for (const auto& rec : n.gps) {
      auto& best = gps[rec.eph.prn];
      if (best == nullptr || std::llabs(rec.eph.toeTime() - t) < std::llabs(best->eph.toeTime() - t)) best = &rec;
    }
    for (const auto& [prn, rec] : gps) {
      if (rec->eph.health != 0) continue;
      const qelsim::Vec3 p = qelsim::gpsSatellitePosition(rec->eph, qelsim::Instant{t, 0.0});
      const qelsim::LookAngles look = qelsim::lookAngles(site, siteXyz, p);
      const auto it = table.find({when, 'G', prn});
      if (look.elevation < 6.0 || look.elevation > 85.0) continue;  // clear of the mask and the zenith
      ASSERT_NE(it, table.end()) << when << " G" << prn << " at " << look.elevation << " deg is missing";
      EXPECT_NEAR(it->second.second, look.elevation, 0.5) << when << " G" << prn;
      EXPECT_NEAR(std::remainder(it->second.first - look.azimuth, 360.0), 0.0, 1.0) << when << " G" << prn;
      ++compared[0];
    }
    // GLONASS: the record of tb nearest the start, which the almanac is made from, carried to
    // t. (Not the record nearest t: this file's slot 19 holds the records of two different
    // orbits, 60 degrees of elevation apart from one half hour to the next.)
    const std::int64_t tGlo = t - 18 + 10800, startGlo = startGps - 18 + 10800;
    std::map<int, const qelsim::RinexGloRecord*> glo;
    for (const auto& rec : n.glonass) {
      auto& best = glo[rec.eph.slot];
      if (best == nullptr || std::llabs(rec.eph.tbTime - startGlo) < std::llabs(best->eph.tbTime - startGlo))
        best = &rec;
    }
    for (const auto& [slot, rec] : glo) {
      if (std::llabs(rec->eph.tbTime - startGlo) > 1800 || rec->eph.bn != 0) continue;
      const qelsim::SatelliteState s = qelsim::glonassSatelliteState(rec->eph, qelsim::Instant{tGlo, 0.0});
      const qelsim::LookAngles look = qelsim::lookAngles(site, siteXyz, s.position);
      if (look.elevation < 7.0 || look.elevation > 85.0) continue;
      const auto it = table.find({when, 'R', slot});
      ASSERT_NE(it, table.end()) << when << " R" << slot << " at " << look.elevation << " deg is missing";
      // The almanac motion keeps first-order J2 terms only, and the almanac is osculating
      // elements of one state vector: a few kilometres in three hours.
      EXPECT_NEAR(it->second.second, look.elevation, 1.0) << when << " R" << slot;
      EXPECT_NEAR(std::remainder(it->second.first - look.azimuth, 360.0), 0.0, 2.0) << when << " R" << slot;
      ++compared[1];
    }
  }
  EXPECT_GT(compared[0], 50u);
  EXPECT_GT(compared[1], 30u);
}

// --plan counts per step what the table lists per satellite.
TEST(SkyPlan, CountsEqualTheTable) {
  const ScratchDir dir;
  dir.write("rec.x0c", longRecording());
  const std::vector<std::string> common = {"sky", "--ref-llh", solvetest::kSampleRefLlh, "--step", "600", "rec.x0c"};
  const Result table = runQel(dir, common);
  std::vector<std::string> withPlan = common;
  withPlan.push_back("--plan");
  const Result plan = runQel(dir, withPlan);
  ASSERT_EQ(table.exitCode, 0) << table.err;
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::map<std::string, std::pair<int, int>> counted;
  for (const auto& [key, v] : parsed(table.out)) {
    auto& c = counted[std::get<0>(key)];
    (std::get<1>(key) == 'G' ? c.first : c.second)++;
  }
  const std::vector<std::string> rows = dataLines(plan.out);
  ASSERT_EQ(rows.size(), 73u);  // 12 h at 600 s, both ends
  for (const std::string& row : rows) {
    char date[16], time[16], pg[16], pr[16], pa[16];
    int g = -1, r = -1, all = -1;
    ASSERT_EQ(std::sscanf(row.c_str(), "%15s %15s %d %d %d %15s %15s %15s", date, time, &g, &r, &all, pg, pr, pa), 8)
        << row;
    const std::pair<int, int> want = counted[std::string(date) + " " + time];
    EXPECT_EQ(g, want.first) << row;
    EXPECT_EQ(r, want.second) << row;
    EXPECT_EQ(all, g + r) << row;
    // Enough satellites of each system for a PDOP, and a joint geometry better than either.
    ASSERT_STRNE(pa, "-") << row;
    const double both = std::atof(pa);
    EXPECT_GT(both, 0.5) << row;
    if (g >= 5 && std::strcmp(pg, "-") != 0) {
      EXPECT_LT(both, std::atof(pg)) << row;
    }
    if (r >= 5 && std::strcmp(pr, "-") != 0) {
      EXPECT_LT(both, std::atof(pr)) << row;
    }
  }
}

// The sky plot parsed as XML by Python's ElementTree: one document with the three rings and
// their labels, the four cardinal points, both systems' colours and a label for every
// satellite the table lists.
TEST(SkyPlot, IsWellFormedWithRingsColoursAndLabels) {
  const std::string python = solvetest::findInPath("python3");
  QEL_SOLVE_REQUIRE_TOOL(python, "python3", "python3");
  const ScratchDir dir;
  dir.write("rec.x0c", longRecording());
  const Result r = runQel(dir, {"sky", "--ref-llh", solvetest::kSampleRefLlh, "--svg", "sky.svg", "rec.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Result p = runQel(dir, {"sky", "--ref-llh", solvetest::kSampleRefLlh, "--svg", "plan.svg", "--plan",
                                "rec.x0c"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  dir.write("check.py",
            "import sys, xml.etree.ElementTree as ET\n"
            "ns = '{http://www.w3.org/2000/svg}'\n"
            "root = ET.parse(sys.argv[1]).getroot()\n"
            "assert root.tag == ns + 'svg', root.tag\n"
            "print('version', root.get('version'))\n"
            "for c in root.iter(ns + 'circle'):\n"
            "    if c.get('class') == 'ring': print('ring', c.get('id'))\n"
            "for t in root.iter(ns + 'text'):\n"
            "    cls = t.get('class') or ''\n"
            "    if cls == 'ring-label': print('ringlabel', t.text)\n"
            "    if cls == 'label': print('label', t.text)\n"
            "for g in root.iter(ns + 'g'):\n"
            "    if (g.get('class') or '').startswith('tracks '): print('tracks', g.get('class').split()[1], g.get('stroke'))\n"
            "    if g.get('class') == 'cardinal': print('cardinal', ''.join(t.text for t in g))\n"
            "    if g.get('class') == 'plan': print('plan', len(list(g.iter(ns + 'polyline'))))\n");
  std::set<std::string> inTable;
  for (const auto& [key, v] : parsed(r.out)) {
    char name[8];
    std::snprintf(name, sizeof name, "%c%02d", std::get<1>(key), std::get<2>(key));
    inTable.insert(name);
  }
  ASSERT_GT(inTable.size(), 30u);
  for (const char* file : {"sky.svg", "plan.svg"}) {
    const Result x = e2e::run(python, dir, {"check.py", file});
    ASSERT_EQ(x.exitCode, 0) << file << ": " << x.err;
    std::set<std::string> labels, rings, ringLabels;
    std::map<std::string, std::string> colours;
    std::string cardinal;
    int planLines = -1;
    for (const std::string& l : e2e::lines(x.out)) {
      std::istringstream in(l);
      std::string what, a, b;
      in >> what >> a;
      if (what == "label") labels.insert(a);
      if (what == "ring") rings.insert(a);
      if (what == "ringlabel") ringLabels.insert(a);
      if (what == "tracks") {
        in >> b;
        colours[a] = b;
      }
      if (what == "cardinal") cardinal = a;
      if (what == "plan") planLines = std::stoi(a);
      if (what == "version") {
        EXPECT_EQ(a, "1.1");
      }
    }
    EXPECT_EQ(rings, (std::set<std::string>{"ring-0", "ring-30", "ring-60"})) << file;
    EXPECT_EQ(ringLabels, (std::set<std::string>{"0\xC2\xB0", "30\xC2\xB0", "60\xC2\xB0"})) << file;
    EXPECT_EQ(cardinal, "NESW") << file;
    ASSERT_EQ(colours.size(), 2u) << x.out;
    EXPECT_NE(colours["gps"], colours["glonass"]) << file;
    EXPECT_EQ(labels, inTable) << file << ": every satellite of the table, and no other, is labelled";
    EXPECT_EQ(planLines, std::string(file) == "plan.svg" ? 3 : -1) << file;
  }
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;  // part of standard error
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class SkyExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SkyExit, CodeAndMessage) {
  const ExitCase& c = GetParam();
  const ScratchDir dir;
  solvetest::copySample(dir, "sample.x0c");
  // The sample cut inside its 11th frame, and its first 60 frames (no whole almanac yet).
  std::vector<std::uint8_t> cut, early;
  const auto& frames = solvetest::sampleFrames();
  for (std::size_t i = 0; i < 60; ++i) {
    early.insert(early.end(), frames[i].begin(), frames[i].end());
    if (i < 10) cut.insert(cut.end(), frames[i].begin(), frames[i].end());
  }
  cut.insert(cut.end(), frames[10].begin(), frames[10].begin() + 40);
  std::vector<std::uint8_t> tail;
  for (const auto& f : frames) tail.insert(tail.end(), f.begin(), f.end());
  tail.push_back(0x0C);
  dir.write("cut.x0c", cut);
  dir.write("early.x0c", early);
  dir.write("tail.x0c", tail);
  dir.write("bad.rnx", std::string("not a navigation file\n"));
  const Result r = runQel(dir, c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

const std::string kLlh = "48,11,550";

INSTANTIATE_TEST_SUITE_P(
    Cases, SkyExit,
    ::testing::Values(
        ExitCase{"ok", {"sky", "--ref-llh", kLlh, "-o", "out.txt", "sample.x0c"}, 0, "145 steps"},
        ExitCase{"no_observer", {"sky", "sample.x0c"}, 2, "no observer"},
        ExitCase{"bad_observer", {"sky", "--ref-llh", "48,11", "sample.x0c"}, 2, "--ref-llh '48,11'"},
        ExitCase{"no_input", {"sky", "--ref-llh", kLlh}, 2, "no recording given"},
        ExitCase{"two_inputs", {"sky", "--ref-llh", kLlh, "sample.x0c", "sample.x0c"}, 2, "more than one"},
        ExitCase{"recording_and_nav", {"sky", "--ref-llh", kLlh, "--nav", "bad.rnx", "sample.x0c"}, 2, "together"},
        ExitCase{"mask_fraction", {"sky", "--ref-llh", kLlh, "--mask", "7.5", "sample.x0c"}, 2, "--mask '7.5'"},
        ExitCase{"mask_high", {"sky", "--ref-llh", kLlh, "--mask", "91", "sample.x0c"}, 2, "--mask '91'"},
        ExitCase{"hours_zero", {"sky", "--ref-llh", kLlh, "--hours", "0", "sample.x0c"}, 2, "--hours '0'"},
        ExitCase{"hours_beyond_span", {"sky", "--ref-llh", kLlh, "--hours", "3000", "sample.x0c"}, 2, "--hours"},
        ExitCase{"step_zero", {"sky", "--ref-llh", kLlh, "--step", "0", "sample.x0c"}, 2, "--step '0'"},
        ExitCase{"bad_start", {"sky", "--ref-llh", kLlh, "--start", "2023-13-01T00:00:00", "sample.x0c"}, 2,
                 "--start"},
        ExitCase{"unknown_option", {"sky", "--ref-llh", kLlh, "--sys", "gps", "sample.x0c"}, 2, "unknown option"},
        ExitCase{"overwrite_input", {"sky", "--ref-llh", kLlh, "--svg", "sample.x0c", "sample.x0c"}, 2, "overwrite"},
        ExitCase{"missing_file", {"sky", "--ref-llh", kLlh, "none.x0c"}, 1, "none.x0c: cannot open"},
        // --strict stops at the damage; by default it is skipped and reported, and what came
        // before it is used (the cut recording's ten frames hold no almanac yet).
        ExitCase{"truncated", {"sky", "--strict", "--ref-llh", kLlh, "cut.x0c"}, 1, "cut.x0c: frame 10"},
        ExitCase{"leftover_tail", {"sky", "--strict", "--ref-llh", kLlh, "tail.x0c"}, 1, "tail.x0c:"},
        ExitCase{"truncated_skipped", {"sky", "--ref-llh", kLlh, "cut.x0c"}, 3,
                 "cut.x0c: bytes 14210..14249 skipped (40 bytes): frame 10 at byte 14210: length"},
        ExitCase{"leftover_tail_skipped", {"sky", "--ref-llh", kLlh, "-o", "out.txt", "tail.x0c"}, 0,
                 " skipped (1 byte): frame 900 at byte "},
        ExitCase{"no_almanac_yet", {"sky", "--ref-llh", kLlh, "early.x0c"}, 3, "early.x0c: no GPS or GLONASS almanac"},
        ExitCase{"nav_unreadable", {"sky", "--ref-llh", kLlh, "--nav", "bad.rnx"}, 1, "bad.rnx"},
        ExitCase{"nav_missing", {"sky", "--ref-llh", kLlh, "--nav", "none.rnx"}, 1, "none.rnx"},
        ExitCase{"svg_unwritable", {"sky", "--ref-llh", kLlh, "--svg", "no/such/dir.svg", "sample.x0c"}, 1,
                 "no/such/dir.svg: cannot open"}),
    e2e::CaseName());

}  // namespace
