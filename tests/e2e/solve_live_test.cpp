// `qel solve -` on live input: frames written into a pipe one at a time, with a pause after
// each, as a receiver's serial port delivers them. Every epoch's output must come out of the
// other pipe before the next frame goes in (in every format), and the process must not grow
// with the frames it has read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "solve_support.hpp"

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN_CLANG 1
#endif
#endif

namespace {

using solvetest::sampleFrames;

// The first epoch of the sample with a fix (10:05:09 UTC); pos and csv write no line before.
constexpr std::size_t kFirstFix = 9;

// qel solve with its standard input and output on pipes held here.
class LiveSolve {
 public:
  explicit LiveSolve(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&a, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&a, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&a, fd);
    std::vector<std::string> store = {QEL_CLI_PATH, "solve"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &a, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&a);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~LiveSolve() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void write(const std::vector<std::uint8_t>& b) {
    std::size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::write(in_, b.data() + done, b.size() - done);
      if (n <= 0) throw std::runtime_error("write");
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until the output so far holds text, or the time runs out; true when it came.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return out.find(text) != std::string::npos;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Resident memory of the process, kB.
  long residentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  int finish() {
    ::close(in_);
    in_ = -1;
    waitFor("\x01", std::chrono::milliseconds(20000));  // to the end of the output
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// The text that opens epoch i (10:05:00 + i s) in each format.
std::string epochMark(const std::string& format, std::size_t i) {
  const std::size_t s = 5 * 60 + i;
  const unsigned h = static_cast<unsigned>(10 + s / 3600), m = static_cast<unsigned>(s / 60 % 60),
                 sec = static_cast<unsigned>(s % 60);
  char buf[64];
  if (format == "pos") std::snprintf(buf, sizeof buf, "\n2023/06/14 %02u:%02u:%02u.000 ", h, m, sec);
  if (format == "csv") std::snprintf(buf, sizeof buf, "\n2023-06-14T%02u:%02u:%02uZ,", h, m, sec);
  if (format == "nmea") std::snprintf(buf, sizeof buf, "ZDA,%02u%02u%02u.00,", h, m, sec);  // GN, GP or GL
  if (format == "json") std::snprintf(buf, sizeof buf, "\"time\":\"2023-06-14T%02u:%02u:%02u.000Z\"", h, m, sec);
  return buf;
}

class SolveLive : public ::testing::TestWithParam<const char*> {};

TEST_P(SolveLive, EveryEpochComesOutBeforeTheNextFrameGoesIn) {
  const std::string format = GetParam();
  constexpr std::size_t kFed = 40;
  LiveSolve qel({"-f", format, "-"});
  const bool everyEpoch = format == "nmea" || format == "json";  // pos, csv: fixes only
  for (std::size_t i = 0; i < kFed; ++i) {
    qel.write(sampleFrames()[i]);
    if (everyEpoch || i >= kFirstFix) {
      ASSERT_TRUE(qel.waitFor(epochMark(format, i), std::chrono::milliseconds(20000)))
          << format << ": epoch " << i << " not written while the next frame waits; so far:\n"
          << qel.out;
    }
    // Nothing of the next epoch before its frame.
    EXPECT_EQ(qel.out.find(epochMark(format, i + 1)), std::string::npos) << format << " " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(qel.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SolveLive, ::testing::Values("pos", "csv", "nmea", "json"));

// The process holds one window of frames whatever it has read: after the whole sample it is no
// larger than after its first hundred frames, beyond the allocator's noise (the sample is
// 1.3 MB, so a reader that kept what it read would show it).
TEST(SolveLiveMemory, StaysFlat) {
#if defined(__SANITIZE_ADDRESS__) || defined(QEL_ASAN_CLANG)
  GTEST_SKIP() << "the address sanitizer holds freed memory in quarantine: resident size says nothing here";
#endif
  LiveSolve qel({"-f", "json", "-"});
  long early = 0;
  for (std::size_t i = 0; i < sampleFrames().size(); ++i) {
    qel.write(sampleFrames()[i]);
    ASSERT_TRUE(qel.waitFor(epochMark("json", i), std::chrono::milliseconds(20000))) << i;
    if (i == 100) early = qel.residentKb();
    qel.out.clear();
  }
  const long late = qel.residentKb();
  ASSERT_GT(early, 0);
  EXPECT_LT(late - early, 512) << "resident " << early << " kB after 100 frames, " << late << " kB after "
                               << sampleFrames().size();
  EXPECT_EQ(qel.finish(), 0);
}

}  // namespace
