// The help of `qel solve`, `qel compose` and `qel sky` against the options their sources parse:
// every entry of the option table of tools/solve.cpp (tools/compose.cpp, tools/sky.cpp) is listed in the command's
// --help (with its short form when it has one), every option the help lists is in the table,
// and `qel --help` lists the command.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

// (short form or '\0', long name) of the entries `{'o', "output", ...}` and `{0, "sys", ...}`
// of the option table of a command's source.
std::set<std::pair<char, std::string>> parsedOptions(const char* path = QEL_SOLVE_SOURCE) {
  const std::string source = e2e::readFile(path);
  const std::size_t table = source.find("const Option options[] = {");
  EXPECT_NE(table, std::string::npos) << "no option table in " << path;
  const std::size_t end = source.find("};", table);
  const std::string body = source.substr(table, end - table);
  std::set<std::pair<char, std::string>> out;
  const std::regex entry(R"re(\{\s*(?:'(.)'|0)\s*,\s*"([a-z0-9-]+)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string shortForm = (*it)[1].str();
    out.insert({shortForm.empty() ? '\0' : shortForm[0], (*it)[2].str()});
  }
  return out;
}

// The same of the help's option lines: "  -o, --output FILE  ..." and "      --sys SYS  ...".
std::set<std::pair<char, std::string>> listedOptions(const std::string& help) {
  std::set<std::pair<char, std::string>> out;
  const std::regex line(R"(^  (?:-(.), |    )--([a-z0-9-]+)(?:[ =].*)?$)");
  for (const std::string& l : e2e::lines(help)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    const std::string shortForm = m[1].str();
    out.insert({shortForm.empty() ? '\0' : shortForm[0], m[2].str()});
  }
  return out;
}

std::string named(const std::pair<char, std::string>& o) {
  return (o.first != '\0' ? std::string("-") + o.first + ", " : std::string()) + "--" + o.second;
}

TEST(SolveHelp, ListsEveryOptionTheCommandParses) {
  const std::set<std::pair<char, std::string>> parsed = parsedOptions();
  ASSERT_GE(parsed.size(), 10u) << "the option table of tools/solve.cpp was not read";
  const ScratchDir dir;
  const Result r = runQel(dir, {"solve", "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind("Usage: qel solve ", 0), 0u) << r.out;
  const std::set<std::pair<char, std::string>> listed = listedOptions(r.out);
  for (const auto& o : parsed) EXPECT_EQ(listed.count(o), 1u) << named(o) << " is parsed but not in the help";
  for (const auto& o : listed) EXPECT_EQ(parsed.count(o), 1u) << named(o) << " is in the help but not parsed";
  // The exit statuses the command returns.
  for (const char* status : {"0 success", "1 input", "2 bad arguments", "3 no epoch with a fix"})
    EXPECT_NE(r.out.find(status), std::string::npos) << status;
  // Every format the parser takes.
  for (const char* format : {"pos", "csv", "nmea", "json"}) EXPECT_NE(r.out.find(format), std::string::npos);
}

TEST(ComposeHelp, ListsEveryOptionTheCommandParses) {
  const std::set<std::pair<char, std::string>> parsed = parsedOptions(QEL_COMPOSE_SOURCE);
  ASSERT_GE(parsed.size(), 10u) << "the option table of tools/compose.cpp was not read";
  const ScratchDir dir;
  const Result r = runQel(dir, {"compose", "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.rfind("Usage: qel compose ", 0), 0u) << r.out;
  const std::set<std::pair<char, std::string>> listed = listedOptions(r.out);
  for (const auto& o : parsed) EXPECT_EQ(listed.count(o), 1u) << named(o) << " is parsed but not in the help";
  for (const auto& o : listed) EXPECT_EQ(parsed.count(o), 1u) << named(o) << " is in the help but not parsed";
}

TEST(SkyHelp, ListsEveryOptionTheCommandParses) {
  const std::set<std::pair<char, std::string>> parsed = parsedOptions(QEL_SKY_SOURCE);
  ASSERT_GE(parsed.size(), 10u) << "the option table of tools/sky.cpp was not read";
  const ScratchDir dir;
  const Result r = runQel(dir, {"sky", "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind("Usage: qel sky ", 0), 0u) << r.out;
  const std::set<std::pair<char, std::string>> listed = listedOptions(r.out);
  for (const auto& o : parsed) EXPECT_EQ(listed.count(o), 1u) << named(o) << " is parsed but not in the help";
  for (const auto& o : listed) EXPECT_EQ(parsed.count(o), 1u) << named(o) << " is in the help but not parsed";
  for (const char* status : {"0 success", "1 input", "2 bad arguments", "3 no almanac"})
    EXPECT_NE(r.out.find(status), std::string::npos) << status;
  // `qel --help` lists it, and `qel help sky` is its help.
  const Result top = runQel(dir, {"--help"});
  EXPECT_TRUE(std::regex_search(top.out, std::regex(R"((^|\n)  sky +\S)"))) << top.out;
  EXPECT_EQ(runQel(dir, {"help", "sky"}).out, r.out);
}

TEST(SolveHelp, ShortHelpAndHelpCommandAreTheSame) {
  const ScratchDir dir;
  const Result longForm = runQel(dir, {"solve", "--help"});
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"solve", "-h"}, {"help", "solve"}, {"solve", "--sys", "gps", "--help"}}) {
    const Result r = runQel(dir, args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1];
    EXPECT_EQ(r.out, longForm.out) << args[0] << " " << args[1];
  }
}

TEST(SolveHelp, TopLevelHelpListsSolve) {
  const ScratchDir dir;
  const Result r = runQel(dir, {"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::regex solveLine(R"(^  solve +\S.*$)");
  bool found = false;
  for (const std::string& l : e2e::lines(r.out)) found = found || std::regex_match(l, solveLine);
  EXPECT_TRUE(found) << r.out;
}

}  // namespace

namespace {

// `./dev` without a command prints its usage, the comment block at its top, and nothing of the
// script itself, from wherever it is started.
TEST(DevUsage, PrintsTheCommentBlockOnly) {
  const e2e::ScratchDir dir;
  const e2e::Result r = e2e::run(QEL_DEV_SCRIPT, dir, {});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = e2e::lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("Developer entry point", 0), 0u) << r.out;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("set -"), std::string::npos) << l;
    EXPECT_EQ(l.rfind("#", 0), std::string::npos) << l;
  }
  for (const char* cmd : {"./dev sample", "./dev test", "./dev asan", "./dev fuzz", "./dev bench", "./dev setup"})
    EXPECT_NE(r.out.find(cmd), std::string::npos) << cmd;
}

}  // namespace
