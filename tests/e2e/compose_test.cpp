// `qel compose` end to end on small fixtures made at run time from the real files of the shared
// data folder (tests/support/rinex_fixture.hpp): what it says on standard error, its exit code
// and whether it writes the recording, for inputs as they come from public archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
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
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Compose, ::testing::ValuesIn(kCases), e2e::CaseName{});

}  // namespace
