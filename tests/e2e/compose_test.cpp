// `qel compose` end to end on small fixtures made at run time from the real files of tests/data
// (tests/support/rinex_fixture.hpp): what it says on standard error, its exit code
// and whether it writes the recording, for inputs as they come from public archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "support/data.hpp"
#include "support/rinex_fixture.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

const char* const kEsbcObs = "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx";
const char* const kEsbcNav = "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx";

// The number of times `part` occurs in `text`.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// One run: the fixture files it writes into the scratch directory, the arguments after
// "compose", and what must come of it. Messages name the fixture files by the relative names
// given here.
struct Case {
  std::string name;
  std::function<void(const ScratchDir&)> make;
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> once;     // each on standard error exactly once
  std::vector<std::string> absent;   // none of these on standard error
  bool written;                      // the recording exists afterwards
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The first epochs of ESBC's 30-s file (two minutes), with an edit.
std::function<void(const ScratchDir&)> esbc(std::size_t epochs,
                                            const std::function<void(qeltest::RinexObsText&)>& edit) {
  return [epochs, edit](const ScratchDir& dir) {
    qeltest::RinexObsText t = qeltest::RinexObsText::read(qeltest::sharedData(kEsbcObs)).keepEpochs(0, epochs);
    edit(t);
    t.write(dir.path("obs.rnx"));
  };
}

const std::string kNav = qeltest::sharedData(kEsbcNav);

// ESBC's navigation file, edited, as nav.rnx (RINEX 4.00 with `rinex4`).
std::function<void(const ScratchDir&)> esbcNav(const std::function<void(qeltest::RinexNavText&)>& edit,
                                               bool rinex4 = false) {
  return [edit, rinex4](const ScratchDir& dir) {
    qeltest::RinexNavText t = qeltest::RinexNavText::read(kNav);
    edit(t);
    if (rinex4) {
      t.writeRinex4(dir.path("nav.rnx"));
    } else {
      t.write(dir.path("nav.rnx"));
    }
  };
}

// Several fixture makers in turn.
std::function<void(const ScratchDir&)> both(std::function<void(const ScratchDir&)> a,
                                            std::function<void(const ScratchDir&)> b) {
  return [a, b](const ScratchDir& dir) {
    a(dir);
    b(dir);
  };
}

const auto withChannels = [](qeltest::RinexObsText& t) {
  const auto channel = [](int n) { return std::to_string(n % 12 + 1) + ".000"; };
  t.insertType('G', 1, "X1", channel).insertType('R', 1, "X1", channel);
};

const std::vector<Case> kCases = {
    {"UnknownTypeNotedOnce",
     esbc(5, withChannels),
     {"obs.rnx", kNav, "-o", "rec.x0c"},
     0,
     {"qel: compose: note: obs.rnx:14: observation type X1 (GPS, GLONASS) is not used: its values are read past\n"},
     {"warning"},
     true},
    {"UnknownTypeQuiet", esbc(5, withChannels), {"-q", "obs.rnx", kNav, "-o", "rec.x0c"}, 0, {}, {"X1", "note"}, true},
    {"NoDopplerNotedOncePerSystem",
     esbc(5, [](qeltest::RinexObsText& t) { t.removeKind('D'); }),
     {"obs.rnx", kNav, "-o", "rec.x0c"},
     0,
     {"qel: compose: note: obs.rnx: no GPS Doppler D1C, D2W: derived, ",
      "qel: compose: note: obs.rnx: no GLONASS Doppler D1C, D2P: derived, "},
     {"warning"},
     true},
    {"Rinex4",
     both(esbc(5, [](qeltest::RinexObsText& t) { t.setVersion("4.00"); }),
          esbcNav([](qeltest::RinexNavText&) {}, true)),
     {"obs.rnx", "nav.rnx", "-o", "rec.x0c"},
     0,
     {"qel compose: 121 frames (5 from real epochs), "},
     {"warning", "note", "not supported"},
     true},
    {"NavigationOfAnotherDay",
     both(esbc(5, [](qeltest::RinexObsText&) {}), esbcNav([](qeltest::RinexNavText& t) { t.shiftDays(1); })),
     {"obs.rnx", "nav.rnx", "-o", "rec.x0c"},
     1,
     {"qel: compose: warning: nav.rnx: no GPS navigation record within 4 h of the observations (2020-06-25 00:00:00 .. "
      "2020-06-25 00:02:00 GPST); the nearest is at ",
      "qel: compose: warning: nav.rnx: no GLONASS navigation record within 4 h of the observations",
      "qel: compose: obs.rnx: no frame carries a satellite: no satellite with a usable broadcast ephemeris"},
     {"qel compose: "},
     false},
    // -q leaves the warnings and the error.
    {"NavigationOfAnotherDayQuiet",
     both(esbc(5, [](qeltest::RinexObsText&) {}), esbcNav([](qeltest::RinexNavText& t) { t.shiftDays(-2); })),
     {"-q", "obs.rnx", "nav.rnx", "-o", "rec.x0c", "--rinex", "twin.rnx"},
     1,
     {"warning: nav.rnx: no GPS navigation record within 4 h", "warning: nav.rnx: no GLONASS navigation record within 4 h",
      "obs.rnx: no frame carries a satellite: "},
     {},
     false},
    {"NoGlonassNavigation",
     both(esbc(5, [](qeltest::RinexObsText&) {}), esbcNav([](qeltest::RinexNavText& t) { t.dropSystem('R'); })),
     {"obs.rnx", "nav.rnx", "-o", "rec.x0c"},
     0,
     {"qel: compose: warning: nav.rnx: no GLONASS navigation record, though obs.rnx has GLONASS observations: GLONASS "
      "satellites are left out\n"},
     {"GPS navigation", "no frame"},
     true},
    {"NoGlonassNavigationGpsOnly",
     both(esbc(5, [](qeltest::RinexObsText&) {}), esbcNav([](qeltest::RinexNavText& t) { t.dropSystem('R'); })),
     {"--gps-only", "obs.rnx", "nav.rnx", "-o", "rec.x0c"},
     0,
     {},
     {"warning"},
     true},
    {"MeteoOutsideWhatAFrameCarries",
     esbc(5, [](qeltest::RinexObsText&) {}),
     {"--meteo", "20,1100,50", "obs.rnx", kNav, "-o", "rec.x0c"},
     2,
     {"qel: compose: --meteo '20,1100,50': expected T,P,RH: temperature -60..60 C, pressure 600..1100 hPa, humidity "
      "0..100 %\n"},
     {},
     false},
    {"MeteoNotThreeNumbers", esbc(5, [](qeltest::RinexObsText&) {}), {"--meteo", "20,1000", "obs.rnx", kNav, "-o", "rec.x0c"}, 2,
     {"qel: compose: --meteo '20,1000': expected T,P,RH"}, {}, false},
    // A directory in place of a file is named as such, not as an empty file.
    {"NavigationIsADirectory",
     both(esbc(5, [](qeltest::RinexObsText&) {}), [](const ScratchDir& d) { std::filesystem::create_directory(d.path("nav.d")); }),
     {"obs.rnx", "nav.d", "-o", "rec.x0c"},
     1,
     {"qel: compose: nav.d: cannot read: Is a directory\n"},
     {"empty file"},
     false},
    {"ObservationsAreADirectory",
     [](const ScratchDir& d) { std::filesystem::create_directory(d.path("obs.d")); },
     {"obs.d", kNav, "-o", "rec.x0c"},
     1,
     {"qel: compose: obs.d: cannot read: Is a directory\n"},
     {"empty file"},
     false},
    {"StdoutTwice",
     esbc(5, [](qeltest::RinexObsText&) {}),
     {"obs.rnx", kNav, "-o", "-", "--epochs", "-"},
     2,
     {"qel: compose: -o - and --epochs - both name standard output\n"},
     {},
     false},
    {"NoDopplerQuiet",
     esbc(5, [](qeltest::RinexObsText& t) { t.removeKind('D'); }),
     {"-q", "obs.rnx", kNav, "-o", "rec.x0c"},
     0,
     {},
     {"Doppler", "note"},
     true},
};

class Compose : public ::testing::TestWithParam<Case> {};

TEST_P(Compose, MessagesAndExitCode) {
  const Case& c = GetParam();
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcObs));
  QEL_REQUIRE_DATA(kNav);
  const ScratchDir dir;
  c.make(dir);
  std::vector<std::string> args = {"compose"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = runQel(dir, args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  for (const std::string& s : c.once) EXPECT_EQ(count(r.err, s), 1u) << "'" << s << "' in:\n" << r.err;
  for (const std::string& s : c.absent) EXPECT_EQ(r.err.find(s), std::string::npos) << "'" << s << "' in:\n" << r.err;
  EXPECT_EQ(std::filesystem::exists(dir.path("rec.x0c")), c.written);
  EXPECT_FALSE(!c.written && std::filesystem::exists(dir.path("twin.rnx"))) << "the RINEX twin stayed";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Compose, ::testing::ValuesIn(kCases), e2e::CaseName{});

// "-o -" writes the recording to standard output (here a file, as a pipe into `qel solve -`
// would be): the same bytes as -o FILE, and nothing else on standard output.
TEST(ComposeToStdout, WritesTheSameRecording) {
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcObs));
  QEL_REQUIRE_DATA(kNav);
  const ScratchDir dir;
  esbc(5, [](qeltest::RinexObsText&) {})(dir);
  const Result file = runQel(dir, {"compose", "obs.rnx", kNav, "-o", "rec.x0c"});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const Result piped = runQel(dir, {"compose", "obs.rnx", kNav, "-o", "-"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, e2e::readFile(dir.path("rec.x0c")));
  EXPECT_EQ(piped.err, file.err);
}

}  // namespace

namespace {

// One solution of a pos output: ECEF position and velocity east/north/up, by UTC time text.
struct Solution {
  double ecef[3];
  double venu[3];
};

std::map<std::string, Solution> solutions(const std::string& pos) {
  std::map<std::string, Solution> out;
  for (const std::string& line : e2e::lines(pos)) {
    if (line.empty() || line[0] == '%') continue;
    std::istringstream in(line);
    std::string date, time;
    double lat = 0, lon = 0, h = 0, clock = 0, dtgps = 0, pdop = 0, hdop = 0, vdop = 0;
    int ngps = 0, nglo = 0;
    Solution s{};
    in >> date >> time >> lat >> lon >> h >> s.ecef[0] >> s.ecef[1] >> s.ecef[2] >> clock >> dtgps >> pdop >> hdop >>
        vdop >> ngps >> nglo >> s.venu[0] >> s.venu[1] >> s.venu[2];
    if (in) out[date + " " + time] = s;
  }
  return out;
}

// ESBC's 30-s file without its Doppler columns, as IGS and EUREF archives often give it, beside
// the same five minutes with them: composed and solved as a user runs the two commands, the
// fixes at the real epochs are the same. Positions come from the real epochs' pseudoranges and
// the navigation data the seconds before them delivered, both the same in the two recordings
// (measured: equal to the 0.1 mm the pos output prints); the Dopplers enter the velocity only,
// where a derived one (a 60-s mean of the phase rate) differs from the receiver's instantaneous
// one by its noise (measured: 0.017 m/s at most).
TEST(ComposeWithoutDoppler, SolutionsAtTheRealEpochsAsWithIt) {
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcObs));
  QEL_REQUIRE_DATA(kNav);
  constexpr double kPosition = 0.001;  // m
  constexpr double kVelocity = 0.05;   // m/s, each component
  const ScratchDir dir;
  qeltest::RinexObsText t = qeltest::RinexObsText::read(qeltest::sharedData(kEsbcObs)).keepEpochs(0, 11);
  t.write(dir.path("with.rnx"));
  t.removeKind('D').write(dir.path("without.rnx"));
  std::map<std::string, Solution> fixes[2];
  const char* const names[2] = {"with", "without"};
  for (int i = 0; i < 2; ++i) {
    const std::string name = names[i];
    const Result c = runQel(dir, {"compose", "-q", "--mask", "15", name + ".rnx", kNav, "-o", name + ".x0c"});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const Result s = runQel(dir, {"solve", "--ref", "3582104.9284,532590.1229,5232755.3090", name + ".x0c"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
    fixes[i] = solutions(s.out);
  }
  // The real epochs: every 30 s of GPS time, 18 s after the UTC half minute.
  std::size_t compared = 0;
  for (const auto& [time, a] : fixes[0]) {
    const int second = std::stoi(time.substr(time.size() - 6, 2));
    if ((second + 18) % 30 != 0) continue;
    SCOPED_TRACE(time);
    const auto it = fixes[1].find(time);
    ASSERT_NE(it, fixes[1].end()) << "no fix without the Dopplers";
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(it->second.ecef[k], a.ecef[k], kPosition);
      EXPECT_NEAR(it->second.venu[k], a.venu[k], kVelocity);
    }
    ++compared;
  }
  EXPECT_GE(compared, 9u);
}

}  // namespace

namespace {

// The meteorology the frames carry, as `qel dump` shows it (the library's reading of it): by
// default the standard atmosphere at the height of ESBC's APPROX POSITION (59.48 m above the
// ellipsoid: 14.61 C, 1006.12 hPa), else --meteo's.
TEST(ComposeMeteo, FramesCarryTheStationsOrTheGivenValues) {
  QEL_REQUIRE_DATA(qeltest::sharedData(kEsbcObs));
  QEL_REQUIRE_DATA(kNav);
  struct Row {
    std::vector<std::string> options;
    std::string shown;
  };
  const Row rows[] = {
      {{}, "meteo ok       14.6 C 1006.1 hPa  50.0 %"},
      {{"--meteo", "-5.25,932,90"}, "meteo ok       -5.3 C  932.0 hPa  90.0 %"},
  };
  const ScratchDir dir;
  qeltest::RinexObsText::read(qeltest::sharedData(kEsbcObs)).keepEpochs(0, 2).write(dir.path("obs.rnx"));
  for (const Row& row : rows) {
    std::vector<std::string> args = {"compose", "-q", "obs.rnx", kNav, "-o", "rec.x0c"};
    args.insert(args.begin() + 1, row.options.begin(), row.options.end());
    const Result c = runQel(dir, args);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const Result d = runQel(dir, {"dump", "rec.x0c"});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(count(d.out, row.shown), 31u) << row.shown << " in\n" << d.out.substr(0, 2000);
  }
}

}  // namespace
