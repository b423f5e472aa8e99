// `qel solve` on broken input and bad arguments: the exit status (1 input unreadable or
// corrupt, 2 bad arguments, 3 no epoch with a fix) and a message that names the file and the
// byte offset or the argument. The broken recordings are cut and patched from the sample's
// own frames (split by the composer's recording reader, joined by its writer), so every byte
// before the damage is a real frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "qelsim/recording.hpp"
#include "solve_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;
using solvetest::noise;
using solvetest::sampleFrames;

// Frame index at which the sample's first fix comes, per setting: the combined and the
// GLONASS settings fix at 10:05:09 UTC (frame 9), once GLONASS strings 1-5 of four
// satellites are in; GPS at 10:05:30 (frame 30), after subframes 1-3 (measured, and the
// sample.pos expected file starts there).
constexpr std::size_t kFirstFix = 9;
constexpr std::size_t kFirstGpsFix = 30;
// Where the cut recordings are cut.
constexpr std::size_t kCutFrame = 100;

std::size_t offsetOfFrame(std::size_t index) {
  std::size_t off = 0;
  for (std::size_t i = 0; i < index; ++i) off += sampleFrames()[i].size();
  return off;
}

// The first n frames of the sample, then the given bytes.
Bytes samplePrefix(std::size_t n, const Bytes& tail = {}) {
  qelsim::RecordingWriter w;
  for (std::size_t i = 0; i < n; ++i) w.appendBytes(sampleFrames()[i]);
  if (!tail.empty()) w.appendBytes(tail);
  return w.bytes();
}

// The first bytes of frame `index` of the sample.
Bytes headOfFrame(std::size_t index, std::size_t bytes) {
  const Bytes& f = sampleFrames()[index];
  return Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, f.size())));
}

// Frame `index` of the sample with its length field (bytes 1-2, little-endian) set to length.
Bytes withLength(std::size_t index, unsigned length) {
  Bytes f = sampleFrames()[index];
  f[1] = static_cast<std::uint8_t>(length & 0xFF);
  f[2] = static_cast<std::uint8_t>(length >> 8);
  return f;
}

// Where a reader that trusts nothing but the length fields stops in data: the frame index
// and offset of the first frame it cannot delimit.
std::pair<std::size_t, std::size_t> firstUndelimited(const Bytes& data) {
  std::size_t off = 0, index = 0;
  while (data.size() - off >= 3) {
    const std::size_t len = data[off + 1] | static_cast<std::size_t>(data[off + 2]) << 8;
    if (len < 25 || len > data.size() - off) break;
    off += len;
    ++index;
  }
  return {index, off};
}

std::string str(std::size_t v) { return std::to_string(v); }

// ---------------------------------------------------------------------------------------------
// The table

struct ExitCase {
  using Setup = std::function<void(const ScratchDir&)>;
  using Messages = std::function<std::vector<std::string>()>;
  ExitCase(std::string n, Setup s, std::vector<std::string> a, int code, Messages m, bool quiet = false,
           std::string in = "")
      : name(std::move(n)),
        setup(std::move(s)),
        args(std::move(a)),
        exitCode(code),
        messages(std::move(m)),
        quietStdout(quiet),
        input(std::move(in)) {}

  std::string name;
  Setup setup;                    // writes the files the run reads
  std::vector<std::string> args;  // after "solve"
  int exitCode;
  Messages messages;  // texts the standard error must hold
  bool quietStdout;   // nothing at all on standard output
  std::string input;  // a file of the directory as standard input, or ""
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

auto sample = [](const ScratchDir& d) { solvetest::copySample(d); };
auto bytesFile(const std::string& name, std::function<Bytes()> make) {
  return [name, make](const ScratchDir& d) { d.write(name, make()); };
}
auto texts(std::vector<std::string> t) {
  return [t] { return t; };
}
const std::string kTry = "Try 'qel solve --help'.";

// The sample's first kCutFrame frames and half of the next one.
Bytes cutRecording() { return samplePrefix(kCutFrame, headOfFrame(kCutFrame, sampleFrames()[kCutFrame].size() / 2)); }
// The same with only two bytes of the next frame: too few to hold its length.
Bytes leftoverRecording() { return samplePrefix(kCutFrame, headOfFrame(kCutFrame, 2)); }
Bytes garbage() { return noise(4096, 20240101); }

// The rows read the sample only when they run (not when the tests are listed).
std::vector<ExitCase> exitCases() {
  return {
      // Input unreadable or corrupt: exit 1, the file and the place named (--strict: by
      // default damage is skipped, solve_resync_test.cpp).
      {"CutMidFrame",
       bytesFile("cut.x0c", cutRecording),
       {"--strict", "cut.x0c"},
       1,
       [] {
         return std::vector<std::string>{"qel: cut.x0c: frame " + str(kCutFrame) + " at byte " +
                                         str(offsetOfFrame(kCutFrame)) + ": length " +
                                         str(sampleFrames()[kCutFrame].size()) + " runs past end of file (" +
                                         str(cutRecording().size()) + " bytes)\n"};
       }},
      {"LeftoverBytes",
       bytesFile("left.x0c", leftoverRecording),
       {"--strict", "left.x0c"},
       1,
       [] {
         return std::vector<std::string>{"qel: left.x0c: frame " + str(kCutFrame) + " at byte " +
                                         str(offsetOfFrame(kCutFrame)) + ": 2 leftover bytes at end of file (" +
                                         str(leftoverRecording().size()) + " bytes), too few for a length field\n"};
       }},
      {"ZeroLengthField",
       bytesFile("zero.x0c", [] { return samplePrefix(5, withLength(5, 0)); }),
       {"--strict", "zero.x0c"},
       1,
       texts({"qel: zero.x0c: frame 5 at byte " + str(offsetOfFrame(5)) + ": length field is 0\n"})},
      {"LengthBelowHeader",
       bytesFile("short.x0c", [] { return samplePrefix(7, withLength(7, 24)); }),
       {"--strict", "short.x0c"},
       1,
       texts({"qel: short.x0c: frame 7 at byte " + str(offsetOfFrame(7)) +
              ": length 24 is below the 25-byte frame header\n"})},
      {"GarbageBytes",
       bytesFile("noise.x0c", garbage),
       {"--strict", "noise.x0c"},
       1,
       [] {
         const auto [index, off] = firstUndelimited(garbage());
         return std::vector<std::string>{"qel: noise.x0c: frame " + str(index) + " at byte " + str(off) + ": "};
       }},
      {"TextFile",
       [](const ScratchDir& d) { d.write("notes.x0c", std::string("this is not a recording\n")); },
       {"--strict", "notes.x0c"},
       1,
       // 'h' 'i' as a little-endian length: 0x6968.
       texts({"qel: notes.x0c: frame 0 at byte 0: length 26984 runs past end of file (24 bytes)\n"})},
      {"EmptyFile",
       [](const ScratchDir& d) { d.write("empty.x0c", std::string()); },
       {"empty.x0c"},
       1,
       texts({"qel: empty.x0c: empty file, no frame at byte 0\n"})},
      {"MissingFile",
       [](const ScratchDir&) {},
       {"missing.x0c"},
       1,
       texts({"qel: missing.x0c: cannot open: No such file or directory\n"}),
       true},
      {"Directory",
       [](const ScratchDir& d) { std::filesystem::create_directory(d.path("rec.d")); },
       {"rec.d"},
       1,
       texts({"qel: rec.d: cannot read: Is a directory\n"}),
       true},
      {"OutputNotWritable",
       sample,
       {"-o", "no-such-dir/out.pos", "sample.x0c"},
       1,
       texts({"qel: no-such-dir/out.pos: cannot open for writing"}),
       true},
      // Writes that fail are noticed, at the latest when the output is closed.
      {"OutputDeviceFull",
       sample,
       {"-q", "-o", "/dev/full", "sample.x0c"},
       1,
       texts({"qel: /dev/full: cannot write: No space left on device\n"}),
       true},

      // Bad arguments: exit 2, the argument named, nothing read or written.
      {"UnknownOption",
       sample,
       {"--bogus", "sample.x0c"},
       2,
       texts({"qel: solve: unknown option '--bogus'\n", kTry}),
       true},
      {"UnknownShortOption", sample, {"-x", "sample.x0c"}, 2, texts({"qel: solve: unknown option", kTry}), true},
      {"MissingOptionArgument",
       sample,
       {"sample.x0c", "--sys"},
       2,
       texts({"qel: solve: option '--sys' needs an argument\n", kTry}),
       true},
      {"BadSys",
       sample,
       {"--sys", "gal", "sample.x0c"},
       2,
       texts({"qel: solve: --sys 'gal': expected gps, glo or both\n", kTry}),
       true},
      {"BadFormat",
       sample,
       {"--format", "kml", "sample.x0c"},
       2,
       texts({"qel: solve: --format 'kml': expected pos, csv, nmea or json\n", kTry}),
       true},
      {"BadRefTwoNumbers",
       sample,
       {"--ref", "4197522,815915", "sample.x0c"},
       2,
       texts({"qel: solve: --ref '4197522,815915': expected X,Y,Z in m\n", kTry}),
       true},
      {"BadRefText", sample, {"--ref", "a,b,c", "sample.x0c"}, 2, texts({"qel: solve: --ref 'a,b,c'", kTry}), true},
      {"RefAtEarthCentre",
       sample,
       {"--ref", "0,0,0", "sample.x0c"},
       2,
       texts({"qel: solve: --ref '0,0,0': point is not near the Earth's surface\n", kTry}),
       true},
      // 100 km is the limit either side of the ellipsoid (48 N 11 E at the heights given).
      {"RefAboveTheAtmosphere",
       sample,
       {"--ref", "4263501.3,828740.7,4791934.0", "sample.x0c"},
       2,
       texts({"qel: solve: --ref '4263501.3,828740.7,4791934.0': point is not near the Earth's surface\n", kTry}),
       true},
      {"RefBelowTheSurface",
       sample,
       {"--ref", "4130820.3,802950.1,4641818.7", "sample.x0c"},
       2,
       texts({"qel: solve: --ref '4130820.3,802950.1,4641818.7': point is not near the Earth's surface\n", kTry}),
       true},
      {"RefInGpsOrbit",
       sample,
       {"--ref", "17465264,3394903,19728402", "sample.x0c"},
       2,
       texts({"qel: solve: --ref '17465264,3394903,19728402': point is not near the Earth's surface\n", kTry}),
       true},
      {"RefLlhAboveTheAtmosphere",
       sample,
       {"--ref-llh", "48,11,101000", "sample.x0c"},
       2,
       texts({"qel: solve: --ref-llh '48,11,101000': point is not near the Earth's surface\n", kTry}),
       true},
      {"RefJustInside",
       sample,
       {"--ref", "4262187.7,828485.4,4790447.7", "-o", "out.pos", "sample.x0c"},
       0,
       texts({"qel: error vs reference (m): horizontal mean "})},
      {"QuietAndVerbose",
       sample,
       {"-q", "-v", "sample.x0c"},
       2,
       texts({"qel: solve: -q and -v given together: they ask for opposite things\n", kTry}),
       true},
      {"TwoFormats",
       sample,
       {"-f", "csv", "--format=json", "sample.x0c"},
       2,
       texts({"qel: solve: -f/--format given more than once: a run writes one format\n", kTry}),
       true},
      {"TheSameFormatTwice",
       sample,
       {"-f", "csv", "-fcsv", "sample.x0c"},
       2,
       texts({"qel: solve: -f/--format given more than once", kTry}),
       true},
      {"BadRefLlhLatitude",
       sample,
       {"--ref-llh", "91,11,550", "sample.x0c"},
       2,
       texts({"qel: solve: --ref-llh '91,11,550': expected LAT,LON,H", kTry}),
       true},
      {"RefAndRefLlh",
       sample,
       {"--ref", "4197522,815915,4717285", "--ref-llh", "48,11,550", "sample.x0c"},
       2,
       texts({"qel: solve: --ref and --ref-llh given together\n", kTry}),
       true},
      {"StartAfterEnd",
       sample,
       {"--start", "2023-06-14T10:10:00", "--end", "2023-06-14T10:05:00", "sample.x0c"},
       2,
       texts({"qel: solve: --end is before --start\n", kTry}),
       true},
      {"BadStartDate",
       sample,
       {"--start", "2023-02-29T10:00:00", "sample.x0c"},
       2,
       texts({"qel: solve: --start '2023-02-29T10:00:00': expected YYYY-MM-DDTHH:MM:SS (UTC)\n", kTry}),
       true},
      {"BadEndForm",
       sample,
       {"--end", "10:05:00", "sample.x0c"},
       2,
       texts({"qel: solve: --end '10:05:00': expected YYYY-MM-DDTHH:MM:SS (UTC)\n", kTry}),
       true},
      {"BadLeap",
       sample,
       {"--leap", "256", "sample.x0c"},
       2,
       texts({"qel: solve: --leap '256': expected whole seconds 0..255\n", kTry}),
       true},
      {"BadMaxPdopText",
       sample,
       {"--max-pdop", "high", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop 'high': expected a PDOP such as 30 or 2.5 (0: no limit)\n", kTry}),
       true},
      {"BadMaxPdopNegative",
       sample,
       {"--max-pdop=-1", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop '-1': expected a PDOP", kTry}),
       true},
      {"BadMaxPdopEmpty", sample, {"--max-pdop=", "sample.x0c"}, 2, texts({"qel: solve: --max-pdop '':", kTry}), true},
      {"BadMaxPdopNotANumber",
       sample,
       {"--max-pdop", "nan", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop 'nan':", kTry}),
       true},
      {"BadMaxPdopInfinite",
       sample,
       {"--max-pdop", "inf", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop 'inf':", kTry}),
       true},
      {"BadMaxPdopTwoPoints",
       sample,
       {"--max-pdop", "2.5.1", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop '2.5.1':", kTry}),
       true},
      {"BadMaxPdopWithUnit",
       sample,
       {"--max-pdop", "30 ", "sample.x0c"},
       2,
       texts({"qel: solve: --max-pdop '30 ':", kTry}),
       true},
      {"MissingMaxPdop",
       sample,
       {"sample.x0c", "--max-pdop"},
       2,
       texts({"qel: solve: option '--max-pdop' needs an argument\n", kTry}),
       true},
      {"NoRecording", sample, {"--sys", "gps"}, 2, texts({"qel: solve: no recording given\n", kTry}), true},
      {"TwoRecordings",
       sample,
       {"sample.x0c", "sample.x0c"},
       2,
       texts({"qel: solve: several recordings (or -j) need -o DIR, the directory of their solutions\n", kTry}),
       true},
      {"OutputIsTheInput",
       sample,
       {"-o", "sample.x0c", "sample.x0c"},
       2,
       texts({"qel: solve: sample.x0c: output would overwrite the input\n", kTry}),
       true},

      // Read to the end, but no fix in the setting asked for: exit 3.
      {"BeforeTheFirstEphemerides",
       bytesFile("first.x0c", [] { return samplePrefix(kFirstFix); }),
       {"first.x0c"},
       3,
       texts({"qel: first.x0c: " + str(kFirstFix) + " frames, " + str(kFirstFix) +
                  " epochs; fix 0 (GPS+GLONASS)\n",
              "qel: first.x0c: no epoch with a fix (GPS+GLONASS)\n"})},
      {"GpsBeforeItsEphemerides",
       bytesFile("first.x0c", [] { return samplePrefix(kFirstGpsFix); }),
       {"--sys", "gps", "first.x0c"},
       3,
       texts({" epochs; fix 0 (GPS)\n",
              "qel: first.x0c: no epoch with a fix (GPS)\n"})},
      {"WindowOutsideTheRecording",
       sample,
       {"--start", "2024-01-01T00:00:00", "sample.x0c"},
       3,
       texts({"qel: sample.x0c: 900 frames, 0 epochs;", "qel: sample.x0c: no epoch with a fix (GPS+GLONASS)\n"})},
      // Every solution refused for its PDOP (the sample's are 1.1 to 1.9): read, solved, no fix,
      // and the message says why.
      {"EveryFixRefused",
       sample,
       {"--max-pdop", "1", "sample.x0c"},
       3,
       texts({"qel: sample.x0c: 900 frames, 900 epochs; fix 0 (GPS+GLONASS)\n",
              "qel: refused for PDOP > 1: 891\n",
              "qel: sample.x0c: no epoch with a fix (GPS+GLONASS): 891 solutions refused for PDOP > 1 (--max-pdop)\n"})},
      // Every frame delimited, its contents after the length field noise: with --strict read,
      // solved, no fix (by default their blocks do not fill them, and all is skipped).
      {"NoiseInsideFrames",
       bytesFile("scrambled.x0c",
                 [] {
                   qelsim::RecordingWriter w;
                   for (std::size_t i = 0; i < sampleFrames().size(); ++i) {
                     Bytes f = sampleFrames()[i];
                     const Bytes n = noise(f.size(), static_cast<unsigned>(i));
                     std::copy(n.begin() + 3, n.end(), f.begin() + 3);
                     w.appendBytes(f);
                   }
                   return w.bytes();
                 }),
       {"--strict", "scrambled.x0c"},
       3,
       texts({"qel: scrambled.x0c: 900 frames,", "qel: scrambled.x0c: no epoch with a fix (GPS+GLONASS)\n"})},

      // The same recording through standard input is read as any other.
      // A limit the solutions stay within, and none: every fix written.
      {"LimitAboveEveryPdop",
       sample,
       {"--max-pdop", "1.9", "-o", "out.pos", "sample.x0c"},
       0,
       texts({"fix 891 (GPS+GLONASS)\n",
              "qel: refused for PDOP > 1.9: 0\n"})},
      {"NoLimit",
       sample,
       {"--max-pdop", "0", "-o", "out.pos", "sample.x0c"},
       0,
       texts({"fix 891 (GPS+GLONASS)\nqel: raim (GPS+GLONASS)"})},
      {"StandardInput",
       [](const ScratchDir& d) { d.write("first.x0c", samplePrefix(kFirstGpsFix)); },
       {"--sys", "glo", "-"},
       0,
       texts({"qel: stdin: " + str(kFirstGpsFix) + " frames"}),
       false,
       "first.x0c"},
  };
}

class SolveExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SolveExit, StatusAndMessage) {
  const ExitCase& c = GetParam();
  const ScratchDir dir;
  c.setup(dir);
  std::vector<std::string> args = {"solve"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const std::string in = c.input.empty() ? std::string() : dir.path(c.input).string();
  const Result r = runQel(dir, args, in);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  for (const std::string& m : c.messages())
    EXPECT_NE(r.err.find(m), std::string::npos) << "no '" << m << "' in\n" << r.err;
  if (c.quietStdout) {
    EXPECT_EQ(r.out, "");
  }
  // Argument messages say the command; input messages start with the file.
  if (c.exitCode != 0) {
    EXPECT_EQ(r.err.find("qel: solve: ") == std::string::npos, c.exitCode != 2) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SolveExit, ::testing::ValuesIn(exitCases()), e2e::CaseName{});

// A recording cut mid-frame: what came before the cut is solved and written as if the
// recording had ended there, then the run fails.
TEST(SolveExitCut, SolutionsBeforeTheCutAreWritten) {
  const ScratchDir dir;
  dir.write("whole.x0c", samplePrefix(kCutFrame));
  dir.write("cut.x0c", samplePrefix(kCutFrame, headOfFrame(kCutFrame, sampleFrames()[kCutFrame].size() / 2)));
  for (const char* format : {"pos", "csv", "nmea", "json"}) {
    const Result whole = runQel(dir, {"solve", "-f", format, "--ref-llh", solvetest::kSampleRefLlh, "whole.x0c"});
    const Result cut =
        runQel(dir, {"solve", "--strict", "-f", format, "--ref-llh", solvetest::kSampleRefLlh, "cut.x0c"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    std::string expected = whole.out;
    // The header names the input.
    for (std::size_t p = 0; (p = expected.find("whole.x0c", p)) != std::string::npos;)
      expected.replace(p, 9, "cut.x0c");
    EXPECT_EQ(cut.out, expected) << format;
    // The summary too counts the frames before the cut, then the problem follows it.
    const std::vector<std::string> errLines = e2e::lines(cut.err);
    ASSERT_EQ(errLines.size(), e2e::lines(whole.err).size() + 1) << cut.err;
    EXPECT_EQ(errLines[0].rfind("qel: cut.x0c: " + str(kCutFrame) + " frames, " + str(kCutFrame) + " epochs; ", 0), 0u)
        << cut.err;
    EXPECT_EQ(errLines.back().rfind("qel: cut.x0c: frame " + str(kCutFrame) + " at byte ", 0), 0u) << cut.err;
  }
  // The pos lines are the full run's first lines: nothing of the cut frame came out.
  const Result cut = runQel(dir, {"solve", "--strict", "cut.x0c"});
  std::size_t lines = 0;
  for (const std::string& l : e2e::lines(cut.out)) lines += !l.empty() && l[0] != '%' ? 1 : 0;
  EXPECT_EQ(lines, kCutFrame - kFirstFix);
}

// -q leaves standard error to the problem alone.
TEST(SolveExitCut, QuietKeepsTheProblem) {
  const ScratchDir dir;
  const Bytes cut = samplePrefix(kCutFrame, headOfFrame(kCutFrame, 40));
  dir.write("cut.x0c", cut);
  const Result r = runQel(dir, {"solve", "--strict", "-q", "cut.x0c"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qel: cut.x0c: frame " + str(kCutFrame) + " at byte " + str(offsetOfFrame(kCutFrame)) + ": length " +
                       str(sampleFrames()[kCutFrame].size()) + " runs past end of file (" + str(cut.size()) +
                       " bytes)\n");
}

// --start and --end take the times the outputs write (pos, csv, JSON), so that a window can be
// copied from one run's output into the next run's command line. A fraction of a second moves
// the start to the next whole second and the end back to the last one.
TEST(SolveWindow, TakesTheOutputsOwnTimeForms) {
  struct Case {
    const char* start;
    const char* end;
    const char* first;  // csv times of the first and last rows written
    const char* last;
  };
  const Case cases[] = {
      {"2023-06-14T10:10:00", "2023-06-14T10:10:05", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},
      {"2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},  // csv
      {"2023-06-14T10:10:00.000Z", "2023-06-14T10:10:05.000Z", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},  // JSON
      {"2023/06/14 10:10:00.000", "2023/06/14 10:10:05.000", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},  // pos
      {"2023-06-14 10:10:00Z", "2023-06-14 10:10:05Z", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},
      {"2023-06-14T10:09:59.5Z", "2023-06-14T10:10:05.999Z", "2023-06-14T10:10:00Z", "2023-06-14T10:10:05Z"},
  };
  const ScratchDir dir;
  solvetest::copySample(dir);
  for (const Case& c : cases) {
    const Result r = runQel(dir, {"solve", "-q", "-f", "csv", "--start", c.start, "--end", c.end, "sample.x0c"});
    ASSERT_EQ(r.exitCode, 0) << c.start << "\n" << r.err;
    std::vector<std::string> rows;
    for (const std::string& l : e2e::lines(r.out))
      if (!l.empty() && l.rfind("utc,", 0) != 0) rows.push_back(l.substr(0, l.find(',')));
    ASSERT_FALSE(rows.empty()) << c.start;
    EXPECT_EQ(rows.front(), c.first) << c.start;
    EXPECT_EQ(rows.back(), c.last) << c.end;
    EXPECT_EQ(rows.size(), 6u) << c.start;
  }
  // Tails that are none of these stay refused.
  for (const char* bad : {"2023-06-14T10:10:00ZZ", "2023-06-14T10:10:00.", "2023-06-14T10:10:00.5.5",
                          "2023/06/14 10:10:00Z", "2023-06-14T10:10:00 Z", "2023-06-14T10:10:00+01:00"}) {
    const Result r = runQel(dir, {"solve", "--start", bad, "sample.x0c"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find(std::string("--start '") + bad + "': expected"), std::string::npos) << r.err;
  }
}

}  // namespace
