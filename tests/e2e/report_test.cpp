// `qel report` without a browser: the page of the sample as an XML document (Python's
// ElementTree, an independent parser) with every chart present and nothing it would fetch;
// its figures beside `qel solve`'s summary of the same run; the integrity strip and the sky
// plot's thinning on records built here; the exit codes and messages.
//
// Truth values: the sample's antenna position is its truth file's (sim/make_sample.cpp); the
// fix counts and error statistics are `qel solve`'s on the same recording; the strip's marks
// follow from the records each case builds.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "report.hpp"
#include "solve_support.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;
using qeltool::Implausible;
using qeltool::RaimVerdict;
using qeltool::ReportCollector;
using qeltool::ReportData;
using qeltool::SatelliteKey;
using qeltool::SolutionEpoch;

// 2024-01-01 12:00:00 UTC as a library time tag: 8766 days after 2000-01-01 (six leap days),
// plus noon, plus three hours of GLONASS time.
constexpr unsigned kNoon2024Tag = 8766u * 86400u + 12u * 3600u + 10800u;

// The sample's antenna, from its truth file.
std::string sampleRef() {
  std::ifstream in(std::filesystem::path(solvetest::kSamplePath).parent_path() / "sample.truth");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ecef_m ", 0) != 0) continue;
    std::istringstream f(line.substr(7));
    std::string x, y, z;
    f >> x >> y >> z;
    return x + "," + y + "," + z;
  }
  ADD_FAILURE() << "no ecef_m line in the sample's truth file";
  return "";
}

// What ElementTree finds in a page, one fact per line: "svg ID WIDTH HEIGHT VIEWBOX",
// "row NAME|VALUE", "note TEXT", "svgnote TEXT", "event TEXT" (the integrity strip's marks),
// "tracks N" (sky plot polylines), "fetch TAG ATTR" for anything that names another resource.
constexpr const char* kProbe =
    "import sys, xml.etree.ElementTree as ET\n"
    "root = ET.parse(sys.argv[1]).getroot()\n"
    "print('root', root.tag)\n"
    "for el in root.iter():\n"
    "    for k in el.attrib:\n"
    "        if k in ('src', 'href', 'srcset', 'data', 'action') or k.endswith('}href'): print('fetch', el.tag, k)\n"
    "    if el.tag in ('script', 'link', 'img', 'iframe', 'object', 'embed', 'image', 'use', 'base'):\n"
    "        print('fetch', el.tag, '-')\n"
    "for s in root.iter('svg'):\n"
    "    print('svg', s.get('id'), s.get('width'), s.get('height'), s.get('viewBox'))\n"
    "    if s.get('id') == 'raim':\n"
    "        for t in s.iter('title'):\n"
    "            if t is not s.find('title'): print('event', t.text)\n"
    "    if s.get('id') == 'sky': print('tracks', len(list(s.iter('polyline'))))\n"
    "for p in root.iter('p'):\n"
    "    if p.get('class') == 'note': print('note', ''.join(p.itertext()))\n"
    "for t in root.iter('text'):\n"
    "    if t.get('class') == 'note': print('svgnote', ''.join(t.itertext()))\n"
    "for tr in root.iter('tr'):\n"
    "    print('row', tr.find('th').text + '|' + ''.join(tr.find('td').itertext()))\n";

struct Page {
  std::string root;
  std::map<std::string, std::string> svgs;  // id -> "WIDTH HEIGHT VIEWBOX"
  std::map<std::string, std::string> rows;  // summary name -> value
  std::vector<std::string> notes, svgNotes, events, fetches;
  int tracks = 0;
};

// The page parsed by ElementTree; fails the test when it is not well-formed.
Page probe(const ScratchDir& dir, const std::string& file) {
  Page page;
  const std::string python = solvetest::findInPath("python3");
  if (python.empty()) {
    ADD_FAILURE() << "python3 not found";
    return page;
  }
  dir.write("probe.py", kProbe);
  const Result x = e2e::run(python, dir, {"probe.py", file});
  EXPECT_EQ(x.exitCode, 0) << file << " is not well-formed XML: " << x.err;
  for (const std::string& l : e2e::lines(x.out)) {
    const std::size_t sp = l.find(' ');
    const std::string what = l.substr(0, sp), rest = sp == std::string::npos ? "" : l.substr(sp + 1);
    if (what == "root") page.root = rest;
    if (what == "svg") page.svgs[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
    if (what == "row") page.rows[rest.substr(0, rest.find('|'))] = rest.substr(rest.find('|') + 1);
    if (what == "note") page.notes.push_back(rest);
    if (what == "svgnote") page.svgNotes.push_back(rest);
    if (what == "event") page.events.push_back(rest);
    if (what == "fetch") page.fetches.push_back(rest);
    if (what == "tracks") page.tracks = std::stoi(rest);
  }
  return page;
}

// Text that would make a browser reach for something outside the page, whatever the element.
void expectSelfContained(const std::string& html) {
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* bad : {"http:", "https:", "ftp:", "file:", "data:", "//www", "src=", "href=", "<link", "<script",
                          "<img", "<iframe", "url(", "@import", "xmlns"})
    EXPECT_EQ(lower.find(bad), std::string::npos) << "the page holds '" << bad << "'";
}

// The first numbers after a word: "horizontal mean 0.82 rms 0.92 95% 1.56" -> {0.82, 0.92, 95, 1.56}.
std::vector<double> numbersAfter(const std::string& text, const std::string& word, std::size_t count) {
  std::vector<double> v;
  const std::size_t at = text.find(word);
  if (at == std::string::npos) return v;
  static const std::regex number(R"([0-9]+(\.[0-9]+)?)");
  const std::string tail = text.substr(at + word.size());
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), number); it != std::sregex_iterator() && v.size() < count;
       ++it)
    v.push_back(std::stod(it->str()));
  return v;
}

TEST(ReportPage, SampleWithReferenceIsSelfContainedAndAgreesWithSolve) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const std::string ref = sampleRef();
  const Result r = runQel(dir, {"report", "--ref", ref, "-o", "report.html", "sample.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("report in report.html"), std::string::npos) << r.err;
  const std::string html = e2e::readFile(dir.path("report.html"));
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  expectSelfContained(html);
  const Page page = probe(dir, "report.html");
  EXPECT_EQ(page.root, "html");
  EXPECT_TRUE(page.fetches.empty()) << page.fetches.front();
  for (const char* id : {"track", "errors", "satellites", "raim", "sky"}) {
    ASSERT_EQ(page.svgs.count(id), 1u) << "no chart " << id;
    // "WIDTH HEIGHT 0 0 WIDTH HEIGHT": a size, and a view box of the same size from the origin.
    std::istringstream f(page.svgs.at(id));
    std::string w, h, box;
    f >> w >> h;
    std::getline(f >> std::ws, box);
    EXPECT_GT(std::atof(w.c_str()), 100) << id;
    EXPECT_GT(std::atof(h.c_str()), 100) << id;
    EXPECT_EQ(box, "0 0 " + w + " " + h) << id;
  }
  EXPECT_EQ(page.svgs.size(), 5u);
  EXPECT_GE(page.tracks, 18);  // the sample tracks 18 satellites with fixes throughout
  // The default chain checks every solution of six or more satellites: the clean sample passes
  // with all of them (the first nine epochs have no solution to check), and the strip draws
  // no event of integrity monitoring.
  EXPECT_EQ(page.rows.at("Integrity (RAIM)"), "accepted 891, a satellite excluded 0, refused 0, not checked 9");
  EXPECT_EQ(page.svgNotes.size(), 0u);
  for (const std::string& e : page.events) EXPECT_EQ(e.find("excluded"), std::string::npos) << e;
  // The first epochs have no fix (frames 0..8: the GLONASS strings are not all in yet).
  EXPECT_NE(std::find(page.events.begin(), page.events.end(), "no solution, 10:05:00 .. 10:05:08 UTC"),
            page.events.end());
  EXPECT_NE(std::find(page.events.begin(), page.events.end(), "accepted, 10:05:09 .. 10:19:59 UTC"), page.events.end());

  // The same chain as qel solve: the same fixes per setting and the same error statistics.
  const Result s = runQel(dir, {"solve", "--ref", ref, "-o", "sample.pos", "sample.x0c"});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  const std::string fixes = page.rows.at("Fixes");
  EXPECT_EQ(numbersAfter(fixes, "", 1), numbersAfter(s.err, "; fix", 1)) << fixes << "\n" << s.err;
  const std::vector<double> solveH = numbersAfter(s.err, "horizontal", 4);
  ASSERT_EQ(solveH.size(), 4u) << s.err;
  const std::vector<double> pageH = numbersAfter(page.rows.at("Horizontal error"), "mean", 4);
  EXPECT_EQ(pageH, solveH) << page.rows.at("Horizontal error") << "\n" << s.err;
}

TEST(ReportPage, WithoutReferenceDrawsAboutTheMeanAndToStandardOutput) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result r = runQel(dir, {"report", "sample.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  dir.write("stdout.html", r.out);
  expectSelfContained(r.out);
  const Page page = probe(dir, "stdout.html");
  for (const char* id : {"track", "satellites", "raim", "sky"}) EXPECT_EQ(page.svgs.count(id), 1u) << id;
  EXPECT_EQ(page.svgs.count("errors"), 0u);
  ASSERT_EQ(page.notes.size(), 1u);
  EXPECT_NE(page.notes[0].find("No reference point given"), std::string::npos) << page.notes[0];
  // About the mean of a static antenna: within a few metres of the truth (48 N 11 E 550 m).
  const std::vector<double> mean = numbersAfter(page.rows.at("Mean position"), "", 3);
  ASSERT_EQ(mean.size(), 3u) << page.rows.at("Mean position");
  EXPECT_NEAR(mean[0], 48.0, 5e-5);
  EXPECT_NEAR(mean[1], 11.0, 5e-5);
  EXPECT_NEAR(mean[2], 550.0, 5.0);
}

// A damaged recording still gives its page, with the epochs before the damage and the
// problem in the summary; a recording without a fix gives a page saying so.
TEST(ReportPage, DamagedAndFixlessRecordingsStillGiveAPage) {
  const ScratchDir dir;
  const std::vector<std::vector<std::uint8_t>>& frames = solvetest::sampleFrames();
  std::vector<std::uint8_t> cut, head;
  for (std::size_t i = 0; i < 100; ++i) cut.insert(cut.end(), frames[i].begin(), frames[i].end());
  const std::size_t damage = cut.size();
  cut.insert(cut.end(), frames[100].begin(), frames[100].begin() + 40);
  for (std::size_t i = 0; i < 5; ++i) head.insert(head.end(), frames[i].begin(), frames[i].end());
  dir.write("cut.x0c", cut);
  dir.write("head.x0c", head);

  const Result c = runQel(dir, {"report", "-o", "cut.html", "cut.x0c"});
  EXPECT_EQ(c.exitCode, 1) << c.err;
  EXPECT_NE(c.err.find("cut.x0c: frame 100 at byte " + std::to_string(damage)), std::string::npos) << c.err;
  const Page cutPage = probe(dir, "cut.html");
  EXPECT_EQ(cutPage.svgs.size(), 4u);
  ASSERT_EQ(cutPage.rows.count("Input problem"), 1u);
  EXPECT_NE(cutPage.rows.at("Input problem").find("byte " + std::to_string(damage)), std::string::npos);
  EXPECT_EQ(cutPage.rows.at("Epochs").rfind("100 of 100 frames", 0), 0u) << cutPage.rows.at("Epochs");

  const Result h = runQel(dir, {"report", "-o", "head.html", "head.x0c"});
  EXPECT_EQ(h.exitCode, 3) << h.err;
  EXPECT_NE(h.err.find("head.x0c: no epoch with a fix"), std::string::npos) << h.err;
  const Page headPage = probe(dir, "head.html");
  EXPECT_EQ(headPage.svgs.count("raim"), 1u);
  EXPECT_EQ(headPage.svgs.count("track"), 0u);
  ASSERT_FALSE(headPage.notes.empty());
  EXPECT_NE(headPage.notes[0].find("No epoch with a fix"), std::string::npos);
}

struct BadCall {
  std::string name;
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};

void PrintTo(const BadCall& b, std::ostream* os) { *os << b.name; }

class ReportExit : public ::testing::TestWithParam<BadCall> {};

TEST_P(ReportExit, CodeAndMessage) {
  const BadCall& b = GetParam();
  const ScratchDir dir;
  solvetest::copySample(dir);
  std::vector<std::string> args = {"report"};
  args.insert(args.end(), b.args.begin(), b.args.end());
  const Result r = runQel(dir, args);
  EXPECT_EQ(r.exitCode, b.exitCode) << r.err;
  EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  if (b.exitCode == 2) {
    EXPECT_NE(r.err.find("Try 'qel report --help'."), std::string::npos) << r.err;
  }
  EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Report, ReportExit,
    ::testing::Values(
        BadCall{"NoRecording", {}, 2, "report: no recording given"},
        BadCall{"TwoRecordings", {"sample.x0c", "sample.x0c"}, 2, "more than one recording"},
        BadCall{"UnknownOption", {"--bogus", "sample.x0c"}, 2, "unknown option '--bogus'"},
        BadCall{"OptionWithoutValue", {"sample.x0c", "-o"}, 2, "option '-o' needs an argument"},
        BadCall{"FlagWithValue", {"--quiet=1", "sample.x0c"}, 2, "option '--quiet' takes no argument"},
        BadCall{"BadSystem", {"--sys", "gal", "sample.x0c"}, 2, "--sys 'gal': expected gps, glo or both"},
        BadCall{"ShortReference", {"--ref", "1,2", "sample.x0c"}, 2, "--ref '1,2': expected X,Y,Z in m"},
        BadCall{"ReferenceAtTheCentre", {"--ref", "0,0,0", "sample.x0c"}, 2, "not near the Earth's surface"},
        BadCall{"BadLatitude", {"--ref-llh", "91,11,550", "sample.x0c"}, 2, "--ref-llh '91,11,550'"},
        BadCall{"TwoReferences", {"--ref", "1e6,1e6,1e6", "--ref-llh", "48,11,550", "sample.x0c"}, 2,
                "--ref and --ref-llh given together"},
        BadCall{"BadLeap", {"--leap", "256", "sample.x0c"}, 2, "--leap '256': expected whole seconds 0..255"},
        BadCall{"OutputOverInput", {"-o", "sample.x0c", "sample.x0c"}, 2, "output would overwrite the input"},
        BadCall{"MissingRecording", {"nothere.x0c"}, 1, "nothere.x0c: cannot open"},
        BadCall{"UnwritableOutput", {"-o", "nodir/report.html", "sample.x0c"}, 1, "nodir/report.html: cannot open"}),
    e2e::CaseName());

// Every option the help names is one the parser takes, and the help gives the exit codes.
TEST(ReportHelp, NamesOnlyOptionsTheParserTakes) {
  const ScratchDir dir;
  const Result h = runQel(dir, {"report", "--help"});
  ASSERT_EQ(h.exitCode, 0);
  EXPECT_NE(h.out.find("Exit status: 0 success, 1 input unreadable"), std::string::npos);
  EXPECT_NE(h.out.find("2 bad arguments, 3 no epoch with a fix"), std::string::npos);
  std::set<std::string> named;
  static const std::regex option(R"((^|[ ,])(--[a-z][a-z-]*))");
  for (const std::string& l : e2e::lines(h.out)) {
    // The option lines of the table: an option a few spaces in, not the prose below it.
    const std::size_t first = l.find_first_not_of(' ');
    if (first == std::string::npos || first < 2 || first > 6 || l[first] != '-') continue;
    for (auto it = std::sregex_iterator(l.begin(), l.end(), option); it != std::sregex_iterator(); ++it)
      named.insert((*it)[2]);
  }
  EXPECT_EQ(named, (std::set<std::string>{"--output", "--sys", "--ref", "--ref-llh", "--leap", "--quiet", "--help"}));
  for (const std::string& o : named) {
    const Result r = runQel(dir, {"report", o});
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << o << ": " << r.err;
  }
  const Result top = runQel(dir, {"--help"});
  EXPECT_NE(top.out.find("\n  report "), std::string::npos) << top.out;
  const Result viaHelp = runQel(dir, {"help", "report"});
  EXPECT_EQ(viaHelp.out, h.out);
}

// --- Pages of records built here ---

std::string pageOf(const ReportData& d) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  qeltool::writeReport(f, d);
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

// A fix 1 m east-ish of the reference, with two satellites.
SolutionEpoch fixRecord(const double (&ref)[3], double dx) {
  SolutionEpoch e;
  e.fix = true;
  e.ecef[0] = ref[0] + dx;
  e.ecef[1] = ref[1];
  e.ecef[2] = ref[2];
  e.pdop = 1.5;
  e.usedGps = 5;
  e.usedGlonass = 4;
  e.satellites.push_back({qeltool::kSysGps, 5, 40.0, 120.0, 45.0, true});
  e.satellites.push_back({qeltool::kSysGlonass, 12, 60.0, 250.0, 42.0, true});
  return e;
}

ReportData runInfo() {
  ReportData d;
  d.info.program = "qel report test";
  d.info.input = "built.x0c";
  d.info.systems = "GPS+GLONASS";
  d.info.hasReference = true;
  d.info.reference[0] = 4627852.3986;
  d.info.reference[1] = 119640.3423;
  d.info.reference[2] = 4372994.4588;
  d.frames = 1;
  return d;
}

// One epoch of a strip case: its verdict and what the host made of it.
struct Mark {
  RaimVerdict raim = RaimVerdict::kNotRun;
  std::vector<SatelliteKey> excluded;
  Implausible implausible = Implausible::kNone;
  bool fix = true;
  int repeat = 1;  // this many epochs in a row
};

struct StripCase {
  std::string name;
  std::vector<Mark> marks;
  std::vector<std::string> events;  // the strip's marks, row by row, each row in time order
  bool note;                        // "no integrity check ran"
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class ReportStrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(ReportStrip, MarksRunsOfEqualEvents) {
  const StripCase& c = GetParam();
  ReportData d = runInfo();
  ReportCollector collect(d);
  unsigned tag = kNoon2024Tag;
  for (const Mark& m : c.marks) {
    for (int k = 0; k < m.repeat; ++k) {
      SolutionEpoch e = fixRecord(d.info.reference, 0.5 * k);
      e.raim = m.raim;
      e.raimExcluded = m.excluded;
      e.implausible = m.implausible;
      e.fix = m.fix;
      collect.add(e, tag++);
    }
  }
  const ScratchDir dir;
  dir.write("page.html", pageOf(d));
  const Page page = probe(dir, "page.html");
  EXPECT_EQ(page.events, c.events);
  EXPECT_EQ(page.svgNotes.size(), c.note ? 1u : 0u);
  EXPECT_EQ(page.svgs.size(), 5u);
}

const SatelliteKey kG05{qeltool::kSysGps, 5};
const SatelliteKey kR12{qeltool::kSysGlonass, 12};

INSTANTIATE_TEST_SUITE_P(
    Report, ReportStrip,
    ::testing::Values(
        StripCase{"NoCheckRan", {{RaimVerdict::kNotRun, {}, Implausible::kNone, true, 30}}, {}, true},
        StripCase{"AcceptedThroughout",
                  {{RaimVerdict::kAccepted, {}, Implausible::kNone, true, 30}},
                  {"accepted, 12:00:00 .. 12:00:29 UTC"},
                  false},
        // Rows top to bottom: accepted, excluded, refused, implausible, PDOP, no solution.
        StripCase{"EveryKindOfEvent",
                  {{RaimVerdict::kAccepted, {}, Implausible::kNone, true, 10},
                   {RaimVerdict::kExcluded, {kG05}, Implausible::kNone, true, 3},
                   {RaimVerdict::kExcluded, {kG05, kR12}, Implausible::kNone, true, 2},
                   {RaimVerdict::kRefused, {}, Implausible::kNone, false, 2},
                   {RaimVerdict::kAccepted, {}, Implausible::kHeight, false, 1},
                   {RaimVerdict::kAccepted, {}, Implausible::kNone, true, 4},
                   {RaimVerdict::kNotRun, {}, Implausible::kNone, false, 1}},
                  {"accepted, 12:00:00 .. 12:00:09 UTC", "accepted, 12:00:17 .. 12:00:21 UTC",
                   "G05 excluded, 12:00:10 .. 12:00:12 UTC", "G05 R12 excluded, 12:00:13 .. 12:00:14 UTC",
                   "refused, 12:00:15 .. 12:00:16 UTC", "height outside -500 m .. 100 km, 12:00:17 UTC",
                   "no solution, 12:00:22 UTC"},
                  false}),
    e2e::CaseName());

// A long recording keeps a bounded sky plot (every 2^k-th epoch, up to its end) and a page
// whose size grows with the chart widths, not with the epochs: a day at 1 Hz.
TEST(ReportPage, DayAtOneHertzStaysSmall) {
  ReportData d = runInfo();
  ReportCollector collect(d);
  std::mt19937 rng(16);
  std::normal_distribution<double> noise(0.0, 2.0);
  constexpr unsigned kEpochs = 86400;
  for (unsigned k = 0; k < kEpochs; ++k) {
    SolutionEpoch e = fixRecord(d.info.reference, noise(rng));
    e.ecef[2] += noise(rng);
    for (qeltool::TrackedSatellite& t : e.satellites) t.azimuth = std::fmod(t.azimuth + k * 0.004, 360.0);
    // One outlier: a spike the thinned lines must keep.
    if (k == 40000) e.ecef[0] += 150.0;
    collect.add(e, kNoon2024Tag + k);
  }
  EXPECT_LE(d.sky.size(), 2000u);
  EXPECT_GE(d.sky.size(), 1000u);
  EXPECT_EQ(d.skyStride, 64u);
  for (const qeltool::SkyStep& s : d.sky) EXPECT_EQ(s.index % d.skyStride, 0u);
  EXPECT_GE(d.sky.back().index, kEpochs - d.skyStride);
  const std::string html = pageOf(d);
  // About 260 kB; the 3 x 86400 points of the error lines alone would be some 3 MB.
  EXPECT_LT(html.size(), 1000000u) << html.size();
  const ScratchDir dir;
  dir.write("day.html", html);
  const Page page = probe(dir, "day.html");
  EXPECT_EQ(page.svgs.size(), 5u);
  // The spike sets the errors chart's range: its tick labels reach 150 m.
  const std::size_t errors = html.find("<svg id=\"errors\"");
  ASSERT_NE(errors, std::string::npos);
  const std::string chart = html.substr(errors, html.find("</svg>", errors) - errors);
  EXPECT_NE(chart.find(">150</text>"), std::string::npos);
}

}  // namespace
