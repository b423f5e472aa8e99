// `qel solve` over several recordings at once: each recording's solutions and summary are
// exactly what it gives alone, the lines on standard error name every recording, and one bad
// recording fails alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;

// The sample's first n frames, as a recording.
std::vector<std::uint8_t> sampleHead(std::size_t n) {
  // The result is plain concatenation with nothing added between frames. An n past the end of the
  // sample gives the whole sample. At one frame per second, n is also the length in seconds.
  std::vector<std::uint8_t> out;
  const auto& frames = solvetest::sampleFrames();
  for (std::size_t k = 0; k < n && k < frames.size(); ++k) out.insert(out.end(), frames[k].begin(), frames[k].end());
  return out;
}

// Counts matches that do not overlap, since each search resumes just past the last match. The text
// sought must not be empty, or the position would never advance.
std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

TEST(SolveMany, EachRecordingGetsWhatItGetsAlone) {
  const ScratchDir dir;
  // Different recordings: the whole sample, its first five minutes, its first minute.
  solvetest::copySample(dir, "whole.x0c");
  dir.write("five.x0c", sampleHead(300));
  dir.write("one.x0c", sampleHead(60));
  const std::vector<std::string> names = {"whole", "five", "one"};
  // Both passes write into the same out directory. The solution files differ by extension, but the
  // .summary names are the same, so each pass has to compare them before the next one runs.
  for (const char* format : {"pos", "csv"}) {
    const Result many = runQel(dir, {"solve", "-f", format, "--ref-llh", solvetest::kSampleRefLlh, "-j", "3", "-o",
                                     "out", "whole.x0c", "five.x0c", "one.x0c"});
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_EQ(many.out, "");
    for (const std::string& n : names) {
      // Without -o the solutions come on standard output and the summary on standard error, which
      // is what the two files of the joint run are compared with, byte for byte.
      const Result alone = runQel(dir, {"solve", "-f", format, "--ref-llh", solvetest::kSampleRefLlh, n + ".x0c"});
      ASSERT_EQ(alone.exitCode, 0) << alone.err;
      EXPECT_EQ(e2e::readFile(dir.path("out/" + n + "." + format)), alone.out) << n << " " << format;
      EXPECT_EQ(e2e::readFile(dir.path("out/" + n + ".summary")), alone.err) << n << " " << format;
      std::string line = "qel: ";
      line.append(n).append(".x0c: ");
      // The colon and space after the name keep this to lines that open with the recording's name,
      // so one that is missing or repeated fails here.
      EXPECT_EQ(countOf(many.err, line), 1u) << many.err;
    }
    // 900 + 300 + 60 frames, one epoch each, make the 1260.
    EXPECT_NE(many.err.find("qel: total: 3 recordings (0 failed, 0 without a fix), 1260 epochs"), std::string::npos)
        << many.err;
  }
}

TEST(SolveMany, OneThreadAndManyThreadsWriteTheSame) {
  const ScratchDir dir;
  const std::vector<std::string> stems = {"r0", "r1", "r2", "r3", "r4", "r5"};
  std::vector<std::string> inputs;
  // Lengths run from 120 frames for r0 to 420 for r5, so no two inputs are alike and swapped
  // outputs would differ between the runs.
  for (std::size_t i = 0; i < stems.size(); ++i) {
    inputs.push_back(stems[i] + ".x0c");
    dir.write(inputs.back(), sampleHead(120 + 60 * i));
  }
  // The job count also names the directory, out1 or out6, so the second run does not overwrite the
  // first.
  for (const char* jobs : {"1", "6"}) {
    std::string out = "out";
    out.append(jobs);
    std::vector<std::string> a = {"solve", "-q", "-j", jobs, "-o", out};
    a.insert(a.end(), inputs.begin(), inputs.end());
    const Result r = runQel(dir, a);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // -q: no lines
  }
  for (const std::string& stem : stems) {
    const std::string n = stem + ".pos";
    EXPECT_EQ(e2e::readFile(dir.path("out1/" + n)), e2e::readFile(dir.path("out6/" + n))) << n;
  }
}

TEST(SolveMany, ABadRecordingFailsAloneAndTheOthersAreWritten) {
  const ScratchDir dir;
  solvetest::copySample(dir, "good.x0c");
  dir.write("empty.x0c", std::vector<std::uint8_t>{});
  // missing.x0c is never created, while empty.x0c exists with no bytes: one fails on opening, the
  // other on its content. The good recording comes first, yet the exit status is still 1.
  const Result r = runQel(dir, {"solve", "-o", "out", "good.x0c", "missing.x0c", "empty.x0c"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.path("out/good.pos")));
  EXPECT_NE(r.err.find("qel: missing.x0c: failed, see out/missing.summary"), std::string::npos) << r.err;
  // Standard error only points to the summary file; the reason itself is in there.
  EXPECT_NE(e2e::readFile(dir.path("out/missing.summary")).find("missing.x0c: cannot open"), std::string::npos);
  EXPECT_NE(r.err.find("qel: empty.x0c: failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(2 failed, 0 without a fix)"), std::string::npos) << r.err;
}

// One command line that must be rejected. prepare may be null; otherwise it runs once a.x0c and
// b.x0c are in place. message needs to be only a part of standard error.
struct BadCall {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const ScratchDir&)> prepare;
  const char* message;
};

TEST(SolveMany, BadCallsExit2WithTheReason) {
  // SameNameTwice clashes because both inputs have the stem a and so map to out/a.pos, though
  // their directories differ. The job counts 0 and 257 lie just outside the accepted 1 to 256.
  const std::vector<BadCall> cases = {
      {"NoOutput", {"solve", "a.x0c", "b.x0c"}, nullptr, "several recordings (or -j) need -o DIR"},
      {"OutputStdout", {"solve", "-o", "-", "a.x0c", "b.x0c"}, nullptr, "need -o DIR"},
      {"JobsWithoutDir", {"solve", "-j", "2", "a.x0c"}, nullptr, "need -o DIR"},
      {"OutputIsAFile", {"solve", "-o", "file", "a.x0c", "b.x0c"},
       [](const ScratchDir& d) { d.write("file", std::string("x")); }, "not a directory"},
      {"StdinAmongThem", {"solve", "-o", "out", "a.x0c", "-"}, nullptr, "standard input cannot be one of several"},
      {"SameNameTwice", {"solve", "-o", "out", "a.x0c", "sub/a.x0c"},
       [](const ScratchDir& d) { std::filesystem::create_directory(d.path("sub")); }, "two recordings would write"},
      {"JobsZero", {"solve", "-j", "0", "-o", "out", "a.x0c"}, nullptr, "--jobs '0': expected a number of threads"},
      {"JobsText", {"solve", "--jobs", "many", "-o", "out", "a.x0c"}, nullptr, "--jobs 'many'"},
      {"JobsTooMany", {"solve", "-j", "257", "-o", "out", "a.x0c"}, nullptr, "1 to 256"},
  };
  for (const BadCall& c : cases) {
    // A new directory for each case, so the file or subdirectory one case prepares cannot affect
    // the next.
    const ScratchDir dir;
    solvetest::copySample(dir, "a.x0c");
    solvetest::copySample(dir, "b.x0c");
    if (c.prepare) c.prepare(dir);
    const Result r = runQel(dir, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // a.x0c is a good recording, so its output would exist if solving had begun before the
    // arguments were rejected.
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/a.pos"))) << c.name;
  }
}

}  // namespace
