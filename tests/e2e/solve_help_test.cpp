// The help of `qel solve`, `qel compose`, `qel sky` and `qel convert` against the options their
// sources parse: every entry of the option table of tools/solve.cpp (tools/compose.cpp,
// tools/sky.cpp, tools/convert.cpp) is listed in the command's
// --help (with its short form when it has one), every option the help lists is in the table,
// and `qel --help` lists the command.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "qel.h"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

// (short form or '\0', long name) of the entries `{'o', "output", ...}` and `{0, "sys", ...}`
// of the option table of a command's source.
std::set<std::pair<char, std::string>> parsedOptions(const char* path) {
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

// One command's help beside its source: the option table, the words the help must hold (the
// exit statuses the command returns, and the like).
struct HelpCase {
  const char* name;    // the command
  const char* source;  // the file with its option table
  std::size_t minOptions;
  std::vector<const char*> words;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class CommandHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelp, ListsEveryOptionTheCommandParses) {
  const HelpCase& c = GetParam();
  const std::string command = c.name;
  const std::set<std::pair<char, std::string>> parsed = parsedOptions(c.source);
  ASSERT_GE(parsed.size(), c.minOptions) << "the option table of " << c.source << " was not read";
  const ScratchDir dir;
  const Result r = runQel(dir, {command, "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind("Usage: qel " + command + " ", 0), 0u) << r.out;
  const std::set<std::pair<char, std::string>> listed = listedOptions(r.out);
  for (const auto& o : parsed) EXPECT_EQ(listed.count(o), 1u) << named(o) << " is parsed but not in the help";
  for (const auto& o : listed) EXPECT_EQ(parsed.count(o), 1u) << named(o) << " is in the help but not parsed";
  for (const char* word : c.words) EXPECT_NE(r.out.find(word), std::string::npos) << word;
  // `qel --help` lists it, and `qel help CMD` and `qel CMD -h` are its help.
  const Result top = runQel(dir, {"--help"});
  EXPECT_TRUE(std::regex_search(top.out, std::regex("(^|\\n)  " + command + " +\\S"))) << top.out;
  EXPECT_EQ(runQel(dir, {"help", command}).out, r.out);
  EXPECT_EQ(runQel(dir, {command, "-h"}).out, r.out);
}

const HelpCase kHelpCases[] = {
    // Beside the exit statuses, every format the parser takes.
    {"solve", QEL_SOLVE_SOURCE, 10,
     {"0 success", "1 input", "2 bad arguments", "3 no epoch with a fix", "pos", "csv", "nmea", "json"}},
    {"compose", QEL_COMPOSE_SOURCE, 10, {"0 success", "1 input", "2 bad arguments"}},
    {"sky", QEL_SKY_SOURCE, 10, {"0 success", "1 input", "2 bad arguments", "3 no almanac"}},
    // Beside the exit statuses, every code the conversion writes.
    {"convert", QEL_CONVERT_SOURCE, 5,
     {"0 success", "1 input", "2 bad arguments", "C1C", "C2X", "C1W", "C2W", "C2C", "C1P", "C2P"}},
};

INSTANTIATE_TEST_SUITE_P(Qel, CommandHelp, ::testing::ValuesIn(kHelpCases), e2e::CaseName());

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

// The man page qel(1) that the install puts in place, against the help texts: every command
// `qel --help` lists has a subsection (and no other subsection is there), each subsection
// lists the options of the command's --help and no others, and the top-level options it
// lists are taken by qel itself.
using OptionSet = std::set<std::pair<char, std::string>>;

struct ManPage {
  std::map<std::string, OptionSet> commands;  // ".SS NAME" subsections of COMMANDS
  OptionSet topLevel;                         // the OPTIONS section
};

// Options are written ".TP" then "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR" or "\fB\-\-sys\fR ...".
ManPage readManPage(const std::string& roff) {
  ManPage page;
  const std::regex withShort(R"(^\\fB\\-(.)\\fR, \\fB\\-\\-([a-z0-9\\-]+)\\fR.*$)");
  const std::regex longOnly(R"(^\\fB\\-\\-([a-z0-9\\-]+)\\fR.*$)");
  std::string section, subsection;
  bool afterTp = false;
  for (const std::string& l : e2e::lines(roff)) {
    if (l.rfind(".SH ", 0) == 0) {
      section = l.substr(4);
      subsection.clear();
    } else if (l.rfind(".SS ", 0) == 0 && section == "COMMANDS") {
      subsection = l.substr(4);
      page.commands[subsection];
    } else if (afterTp) {
      std::smatch m;
      std::pair<char, std::string> o;
      if (std::regex_match(l, m, withShort))
        o = {m[1].str()[0], m[2].str()};
      else if (std::regex_match(l, m, longOnly))
        o = {'\0', m[1].str()};
      // roff spells the hyphens of a long name "\-".
      o.second = std::regex_replace(o.second, std::regex(R"(\\-)"), "-");
      if (!o.second.empty()) {
        if (section == "OPTIONS") page.topLevel.insert(o);
        if (section == "COMMANDS" && !subsection.empty()) page.commands[subsection].insert(o);
      }
    }
    afterTp = l == ".TP";
  }
  return page;
}

TEST(ManPage, ListsTheOptionsOfEveryCommandsHelp) {
  const ManPage page = readManPage(e2e::readFile(QEL_MAN_PAGE));
  const ScratchDir dir;
  const Result top = runQel(dir, {"--help"});
  ASSERT_EQ(top.exitCode, 0) << top.err;
  std::set<std::string> listedCommands;
  const std::regex commandLine(R"(^  ([a-z]+) +\S.*$)");
  bool inCommands = false;
  for (const std::string& l : e2e::lines(top.out)) {
    std::smatch m;
    if (l == "Commands:") inCommands = true;
    else if (l.empty()) inCommands = false;
    else if (inCommands && std::regex_match(l, m, commandLine)) listedCommands.insert(m[1].str());
  }
  ASSERT_GE(listedCommands.size(), 4u) << top.out;

  for (const std::string& name : listedCommands) {
    SCOPED_TRACE("qel " + name);
    const auto section = page.commands.find(name);
    ASSERT_NE(section, page.commands.end()) << "qel(1) has no subsection for the command";
    const Result help = runQel(dir, {name, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const OptionSet listed = listedOptions(help.out);
    ASSERT_FALSE(listed.empty()) << help.out;
    for (const auto& o : listed) EXPECT_EQ(section->second.count(o), 1u) << named(o) << " is in the help, not in qel(1)";
    for (const auto& o : section->second) EXPECT_EQ(listed.count(o), 1u) << named(o) << " is in qel(1), not in the help";
  }
  for (const auto& [name, options] : page.commands)
    EXPECT_EQ(listedCommands.count(name), 1u) << "qel(1) describes '" << name << "', which qel --help does not list";

  // The top-level options the page lists: each one's short and long form is taken by qel.
  EXPECT_GE(page.topLevel.size(), 2u);
  for (const auto& o : page.topLevel) {
    std::vector<std::string> spellings = {"--" + o.second};
    if (o.first != '\0') spellings.push_back(std::string("-") + o.first);
    for (const std::string& arg : spellings) {
      const Result r = runQel(dir, {arg});
      EXPECT_EQ(r.exitCode, 0) << arg << ": " << r.err;
      EXPECT_FALSE(r.out.empty()) << arg;
    }
  }
}

// `qel --version` shows the version of project(VERSION), which qel.h's QEL_VERSION carries;
// the man page's footer carries the same.
TEST(ManPage, VersionIsTheProjectsEverywhere) {
  const ScratchDir dir;
  const Result r = runQel(dir, {"--version"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string("qel ") + QEL_PROJECT_VERSION + "\n");
  EXPECT_EQ(runQel(dir, {"-V"}).out, r.out);
  EXPECT_STREQ(QEL_VERSION, QEL_PROJECT_VERSION);
  std::string th;
  for (const std::string& l : e2e::lines(e2e::readFile(QEL_MAN_PAGE)))
    if (l.rfind(".TH ", 0) == 0) th = l;
  EXPECT_NE(th.find(std::string("\"qel ") + QEL_PROJECT_VERSION + "\""), std::string::npos) << th;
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
