// Whole-recording regression of `qel solve`: the output and the closing summary of fixed runs,
// compared byte for byte with expected files under tests/e2e/golden/ (NAME.FORMAT for standard
// output, NAME.summary for standard error). Also `qel dump --tables` over the sample's first
// minute, where every satellite's tables and the GLONASS almanac collection fill.
//
// The runs: the embedded sample recording, whole in pos and a minute in csv, NMEA and JSON
// (the minute from 10:05:00 UTC holds epochs without a fix, GLONASS-only fixes and the first
// combined ones), and that minute in pos and csv with its GLONASS-only solutions refused for
// their PDOP, through the chain's further stages, and through the plain chain; and a few
// minutes of each real station, composed here from the real data folder with `qel compose`
// and solved against the station's known antenna position, by default and with further stages.
//
// The expected files are the program's own output, checked once by hand and by the other
// tests (RTKLIB beside the real stations, gpsdecode on the NMEA): they catch any change, and
// a change is made on purpose. To regenerate them, run the test with QEL_UPDATE_GOLDEN=1 and
// say in the commit message why the output changed. A missing file is written (and fails in
// CI, where it must be in the tree). The one part normalised is the program's version in the
// headers, so that a release does not rewrite every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

const std::filesystem::path kGoldenDir = QEL_GOLDEN_DIR;

bool updating() {
  const char* u = std::getenv("QEL_UPDATE_GOLDEN");
  return u != nullptr && std::string(u) == "1";
}

// "0.1.0", from `qel --version`.
std::string qelVersion() {
  static const std::string v = [] {
    const ScratchDir dir;
    const Result r = runQel(dir, {"--version"});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.rfind("qel ", 0) == 0 ? out.substr(4) : std::string();
  }();
  return v;
}

// The text with "qel solve <version>" written "qel solve VERSION".
std::string normalised(std::string text) {
  const std::string version = qelVersion();
  if (version.empty()) return text;
  const std::string from = "qel solve " + version, to = "qel solve VERSION";
  for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
    text.replace(p, from.size(), to);
  return text;
}

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  ASSERT_TRUE(f) << "cannot write " << p.string();
}

// Lines with their terminators (NMEA ends its lines with CR LF), so that a difference in the
// line ends is one too.
std::vector<std::string> rawLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string shown(std::string line) {
  std::string out;
  for (char c : line) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Compares the output with the expected file golden/NAME, or writes the file (see the top).
void expectGolden(const std::string& name, const std::string& output) {
  const std::filesystem::path path = kGoldenDir / name;
  const std::string actual = normalised(output);
  const bool exists = std::filesystem::exists(path);
  if (updating() || !exists) {
    if (!exists && qeltest::inCi())
      FAIL() << "missing expected file tests/e2e/golden/" << name
             << ": run the test with QEL_UPDATE_GOLDEN=1 and commit the file";
    ASSERT_NO_FATAL_FAILURE(writeText(path, actual));
    std::cout << "[ golden   ] wrote tests/e2e/golden/" << name << "\n";
    return;
  }
  const std::string expected = e2e::readFile(path);
  if (actual == expected) return;
  // The first line that differs, rather than two whole files.
  const std::vector<std::string> a = rawLines(actual), e = rawLines(expected);
  std::size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  ADD_FAILURE() << "output differs from tests/e2e/golden/" << name << " (" << e.size() << " lines expected, "
                << a.size() << " written) first at line " << i + 1
                << ":\n  expected: " << (i < e.size() ? shown(e[i]) : std::string("(end of file)"))
                << "\n  written:  " << (i < a.size() ? shown(a[i]) : std::string("(end of output)"))
                << "\nIf the change is intended, rerun with QEL_UPDATE_GOLDEN=1 and give the reason in the commit.";
}

// Runs `qel solve ARGS`, expects success and compares standard output and error.
void solveAndCompare(const ScratchDir& dir, const std::string& name, const std::string& extension,
                     const std::vector<std::string>& solveArgs) {
  std::vector<std::string> args = {"solve"};
  args.insert(args.end(), solveArgs.begin(), solveArgs.end());
  const Result r = runQel(dir, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Standard error is not a terminal here: no progress bar, only the summary.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  expectGolden(name + "." + extension, r.out);
  expectGolden(name + ".summary", r.err);
}

// ---------------------------------------------------------------------------------------------
// The sample recording

struct SampleCase {
  std::string name;
  std::string extension;
  std::vector<std::string> args;  // before the recording's name
};

const std::vector<SampleCase> kSampleCases = {
    {"sample_pos", "pos", {"--ref-llh", solvetest::kSampleRefLlh}},
    {"sample_csv",
     "csv",
     {"-f", "csv", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:00", "--end",
      "2023-06-14T10:06:00"}},
    {"sample_nmea",
     "nmea",
     {"--format", "nmea", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:00", "--end",
      "2023-06-14T10:06:00"}},
    {"sample_json",
     "json",
     {"--format=json", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14 10:05:00", "--end",
      "2023/06/14 10:06:00"}},
    // One system alone: the header's corrections, the output's talkers and the summary differ.
    {"sample_gps_csv",
     "csv",
     {"-f", "csv", "--sys", "gps", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:20", "--end",
      "2023-06-14T10:05:50"}},
    {"sample_glo_nmea",
     "nmea",
     {"-f", "nmea", "--sys", "glo", "--start", "2023-06-14T10:05:20", "--end", "2023-06-14T10:05:50"}},
    // A PDOP limit between the GLONASS-only solutions of the first minute (1.9) and the
    // combined ones (1.1, 1.2): refused lines, then fixes, in pos and csv.
    {"sample_refused_pos",
     "pos",
     {"--max-pdop", "1.5", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:00", "--end",
      "2023-06-14T10:06:00"}},
    {"sample_refused_csv",
     "csv",
     {"-f", "csv", "--max-pdop", "1.5", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:00",
      "--end", "2023-06-14T10:06:00"}},
    // The chain's further stages: screening (no fix until ten epochs of tracking, then only the
    // satellites above 20 degrees), smoothing and the position filter; the static averager
    // over two minutes; and the plain chain without the integrity columns.
    {"sample_stages_pos",
     "pos",
     {"--mask", "20", "--min-track", "10", "--smooth", "--filter", "--ref-llh", solvetest::kSampleRefLlh, "--start",
      "2023-06-14T10:05:00", "--end", "2023-06-14T10:06:00"}},
    {"sample_static_csv",
     "csv",
     {"-f", "csv", "--static", "--static-epochs", "60", "--static-pdop", "5", "--ref-llh", solvetest::kSampleRefLlh,
      "--start", "2023-06-14T10:05:00", "--end", "2023-06-14T10:07:00"}},
    {"sample_plain_pos",
     "pos",
     {"--plain", "--ref-llh", solvetest::kSampleRefLlh, "--start", "2023-06-14T10:05:00", "--end",
      "2023-06-14T10:06:00"}},
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SolveGoldenSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SolveGoldenSample, OutputAndSummary) {
  const SampleCase& c = GetParam();
  const ScratchDir dir;
  solvetest::copySample(dir);
  std::vector<std::string> args = c.args;
  args.push_back("sample.x0c");
  solveAndCompare(dir, c.name, c.extension, args);
}

INSTANTIATE_TEST_SUITE_P(Runs, SolveGoldenSample, ::testing::ValuesIn(kSampleCases), e2e::CaseName{});

// The file of -o holds what standard output would (the same expected file).
TEST(SolveGoldenSampleFile, OutputOptionWritesTheSameText) {
  const ScratchDir dir;
  solvetest::copySample(dir);
  const Result r = runQel(dir, {"solve", "-o", "out.pos", "--ref-llh", solvetest::kSampleRefLlh, "sample.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  if (!std::filesystem::exists(kGoldenDir / "sample_pos.pos")) GTEST_SKIP() << "no expected file yet";
  EXPECT_EQ(normalised(e2e::readFile(dir.path("out.pos"))), e2e::readFile(kGoldenDir / "sample_pos.pos"));
  EXPECT_EQ(normalised(r.err), e2e::readFile(kGoldenDir / "sample_pos.summary"));
}

// ---------------------------------------------------------------------------------------------
// Real stations

class SolveGoldenStation : public ::testing::TestWithParam<solvetest::Station> {};

TEST_P(SolveGoldenStation, WindowInPos) {
  const solvetest::Station& s = GetParam();
  QEL_REQUIRE_DATA(qeltest::sharedData(s.observations));
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(solvetest::composeStation(dir, s));
  solveAndCompare(dir, s.name, "pos",
                  {"--ref", s.reference, "--start", s.start, "--end", s.end, std::string(s.name) + ".x0c"});
}

struct StationName {
  std::string operator()(const ::testing::TestParamInfo<solvetest::Station>& p) const { return p.param.name; }
};

INSTANTIATE_TEST_SUITE_P(Stations, SolveGoldenStation, ::testing::ValuesIn(solvetest::stations()), StationName{});

// A station's window through the further stages: TLSE averaged as the static receiver it is,
// ESBC with screening and the position filter.
struct StationStages {
  std::string name;  // of the expected files
  std::size_t station;  // index into solvetest::stations()
  std::vector<std::string> args;
};

const std::vector<StationStages> kStationStages = {
    {"tlse_static", 0, {"--static"}},
    {"esbc_stages", 2, {"--mask", "20", "--min-track", "30", "--filter", "-f", "csv"}},
};

void PrintTo(const StationStages& c, std::ostream* os) { *os << c.name; }

class SolveGoldenStationStages : public ::testing::TestWithParam<StationStages> {};

TEST_P(SolveGoldenStationStages, WindowWithStages) {
  const StationStages& c = GetParam();
  const solvetest::Station& s = solvetest::stations()[c.station];
  QEL_REQUIRE_DATA(qeltest::sharedData(s.observations));
  const ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(solvetest::composeStation(dir, s));
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--ref", s.reference, "--start", s.start, "--end", s.end, std::string(s.name) + ".x0c"});
  const bool csv = std::find(args.begin(), args.end(), "csv") != args.end();
  solveAndCompare(dir, c.name, csv ? "csv" : "pos", args);
}

INSTANTIATE_TEST_SUITE_P(Stations, SolveGoldenStationStages, ::testing::ValuesIn(kStationStages), e2e::CaseName{});

// ---------------------------------------------------------------------------------------------
// The library's tables, printed by `qel dump --tables`

TEST(DumpTablesGolden, SampleFirstMinute) {
  const ScratchDir dir;
  const auto& frames = solvetest::sampleFrames();
  ASSERT_GE(frames.size(), 60u);
  std::vector<std::uint8_t> minute;
  for (std::size_t k = 0; k < 60; ++k) minute.insert(minute.end(), frames[k].begin(), frames[k].end());
  dir.write("minute.x0c", minute);
  const Result r = runQel(dir, {"dump", "--tables", "minute.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectGolden("sample_minute.tables", r.out);
}

}  // namespace
