// The host on a terminal: standard output and standard error on one pseudo-terminal, as a
// user at a shell has them. The progress bar must not be drawn into the solutions' lines, and
// a binary recording is not written onto the terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"

namespace {

struct TerminalRun {
  int exitCode = -1;
  std::string text;  // all the terminal showed
};

// Runs qel with its standard input, output and error on a new pseudo-terminal.
TerminalRun onTerminal(const e2e::ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> store = {QEL_CLI_PATH};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = dir.path(".").string();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun r;
  if (pid < 0) return r;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed its side
    r.text.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Terminal, NoProgressBarAmongTheSolutions) {
  const e2e::ScratchDir dir;
  solvetest::copySample(dir);
  const TerminalRun shown = onTerminal(dir, {"solve", "-f", "csv", "sample.x0c"});
  EXPECT_EQ(shown.exitCode, 0) << shown.text;
  EXPECT_NE(shown.text.find("2023-06-14T10:05:09Z,"), std::string::npos) << "the solutions are on the terminal";
  EXPECT_EQ(shown.text.find("[#"), std::string::npos) << "a progress bar among the solutions";
  EXPECT_EQ(shown.text.find('\r' + std::string("[")), std::string::npos);
  // With the solutions in a file the terminal has only the bar and the summary.
  const TerminalRun toFile = onTerminal(dir, {"solve", "-o", "out.pos", "sample.x0c"});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.text;
  EXPECT_NE(toFile.text.find("[##############################] 100%"), std::string::npos) << toFile.text;
  EXPECT_NE(toFile.text.find("qel: sample.x0c: 900 frames"), std::string::npos) << toFile.text;
}

TEST(Terminal, ComposeWritesNoRecordingOntoIt) {
  const e2e::ScratchDir dir;
  dir.write("obs.rnx", std::string("unused: refused before it is read\n"));
  const TerminalRun r = onTerminal(dir, {"compose", "obs.rnx", "obs.rnx", "-o", "-"});
  EXPECT_EQ(r.exitCode, 2) << r.text;
  EXPECT_NE(r.text.find("qel: compose: -o -: standard output is a terminal; a recording is binary"), std::string::npos)
      << r.text;
}

}  // namespace
