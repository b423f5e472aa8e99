// `qel dump` run as a user runs it: exit codes and messages for bad input and bad arguments,
// the text it prints for composed recordings, and that no input makes it crash.
//
// Truth of the printed values: the composer writes the physical values asked for; their wire
// units (2^-32 ms of light travel, about 0.07 mm, and 2^-24 kHz, about 0.06 mHz) are finer
// than the three printed decimals, so the library hands back exactly the values asked for at
// that precision. Times: the composer's default receiver time is 2021-01-01 00:00:00 UTC,
// 03:00:00 in GLONASS time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/scenario.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;
using qelsim::Block;
using qelsim::Frame;

// One GLONASS satellite on channel -7 with C1 and C2, one GPS satellite with C1, B1 and B2;
// the receiver time `second` seconds after the default.
Frame sampleFrame(int second) {
  // Both blocks are the same in each sample frame and only the time moves, which is why
  // expectedSampleDump can reuse one pair of satellite lines for all three. A change to a value
  // here has to be carried over to kSampleSatellites, and to the 202-byte length if it alters the
  // size.
  Frame f;
  f.header.receiverTime += static_cast<std::uint32_t>(second);
  Block& r = f.addBlock(Block::glonass(1, -7));
  r.signal(qelsim::kSigC1).pseudorange = 20000000.125;
  r.signal(qelsim::kSigC1).doppler = -1234.5;
  r.signal(qelsim::kSigC2).pseudorange = 20000003.25;
  r.elevation = 45.5;
  // GPS satellite 32 gets no C2, so its line shows how an absent signal in the middle looks: "--"
  // among the signals and "-" in the C2 column, with B1 and B2 still in their own columns.
  Block& g = f.addBlock(Block::gps(32));
  g.signal(qelsim::kSigC1).pseudorange = 21000000.5;
  g.signal(qelsim::kSigC1).doppler = 2500.25;
  g.signal(qelsim::kSigB1).pseudorange = 21000000.75;
  g.signal(qelsim::kSigB2).pseudorange = 21000004.0;
  g.elevation = 5.0;
  return f;
}

// Three sample frames, a frame of type 5, a frame without blocks, a frame with bit 7 set.
Bytes sampleRecording() {
  // The order fixes every index and offset the tests below expect: the sample frames start at 0,
  // 202 and 404, the three 25-byte frames at 606, 631 and 656, and the end is at 681. A new frame
  // in the middle would shift the expected text and also the figures in the summary test.
  qelsim::RecordingWriter w;
  for (int i = 0; i < 3; ++i) w.append(sampleFrame(i));
  Frame other;
  other.header.type = 5;
  w.append(other);
  w.append(Frame{});
  Frame notUnpacked;
  notUnpacked.header.doNotUnpack = true;
  w.append(notUnpacked);
  return w.bytes();
}

// The seven legend lines stand between the size line and the first frame line. SatelliteTable
// finds its satellite line by counting them, so a line added here moves that index as well.
const char* const kLegend =
    "# frame INDEX at byte OFFSET, length, time (GLONASS, UTC), satellites per system,\n"
    "#   meteo ok|invalid temperature pressure humidity, gps-utc ok|invalid difference\n"
    "# sys num  ch  signals                  C1 m             C2 m             B1 m             B2 m    dop C1 Hz   elev  status       tables\n"
    "#   status: navigation status bytes (hex) of the standard-accuracy string or GPS subframe,\n"
    "#   the high-accuracy string and the L3 string; tables: 1 = actual, - = not, for the\n"
    "#   ephemeris E, time parameters T, almanac A and ionosphere I (GLONASS: standard, then\n"
    "#   high-accuracy message)\n";

// One GLONASS and one GPS line, appended after each of the three sample frame lines. A "-" in a
// measurement column stands for a signal the block lacks.
const char* const kSampleSatellites =
    // No navigation data in these blocks: the GLONASS strings are absent
    // (0x10), the GPS subframe of zeros passes as a subframe 0.
    "  R     1  -7  C1 C2 -- --      20000000.125     20000003.250                -                -    -1234.500   45.5"
    "  10 10 00     E -- T -- A --\n"
    "  G    32   -  C1 -- B1 B2      21000000.500                -     21000000.750     21000004.000     2500.250    5.0"
    "  00 -- --     E -  T -  A -  I -\n";

// The seconds field is the only part of the time that varies, so `second` has to stay below 60.
// Length 202 and one satellite of each system are written in, which ties this line to sampleFrame.
std::string sampleFrameLine(int index, int offset, int second) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "frame %5d at byte %8d  len   202  2021-01-01 03:00:%02d GLONASS  2021-01-01 00:00:%02d UTC  glo  1 gps  1"
                "  meteo ok       15.0 C 1013.0 hPa  50.0 %%  gps-utc ok       18 s\n",
                index, offset, second, second);
  return buf;
}

// `name` is what the first line calls the input: the file name as given on the command line, or
// "stdin" when the recording comes from standard input. The size of 681 bytes is fixed and holds
// for sampleRecording only.
std::string expectedSampleDump(const std::string& name) {
  std::string s = "# qel dump of " + name + ": 681 bytes\n";
  s += kLegend;
  // With 202 bytes per frame the offsets come out as 0, 202 and 404, and the frame index doubles
  // as the second within the minute.
  for (int i = 0; i < 3; ++i) s += sampleFrameLine(i, 202 * i, i) + kSampleSatellites;
  s += "frame     3 at byte      606  len    25  type 5, not a measurement frame: ignored\n";
  // A frame without satellites has a "-" for both times and an invalid gps-utc, yet the header's
  // 18 s is still shown behind the marker. Its meteo values do not depend on satellites and stay
  // ok.
  s += "frame     4 at byte      631  len    25  -                   GLONASS  -                   UTC  glo  0 gps  0"
       "  meteo ok       15.0 C 1013.0 hPa  50.0 %  gps-utc invalid  18 s\n";
  s += "frame     5 at byte      656  len    25  not unpacked: bit 7 of byte 0 is set\n";
  return s;
}

TEST(DumpOutput, SampleRecording) {
  const ScratchDir dir;
  const Bytes rec = sampleRecording();
  ASSERT_EQ(rec.size(), 681u) << "the composer's frames changed size; the expected text below assumes 3 x 202 + 3 x 25";
  dir.write("rec.x0c", rec);
  const Result r = runQel(dir, {"dump", "rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expectedSampleDump("rec.x0c"));
  // The closing line on standard error counts all 6 frames but only 5 as measurement frames,
  // because the one of type 5 is left out. The frame that is not unpacked still counts as one.
  EXPECT_EQ(r.err,
            "qel: rec.x0c: 6 frames (5 measurement), 2021-01-01 03:00:00 .. 2021-01-01 03:00:02 GLONASS, up to 2 "
            "satellites\n");
}

TEST(DumpOutput, QuietLeavesStandardErrorEmpty) {
  const ScratchDir dir;
  dir.write("rec.x0c", sampleRecording());
  // Quiet drops only the closing line on standard error; the dump itself has to stay the same to
  // the byte.
  for (const char* q : {"-q", "--quiet"}) {
    const Result r = runQel(dir, {"dump", q, "rec.x0c"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expectedSampleDump("rec.x0c"));
    EXPECT_EQ(r.err, "");
  }
}

TEST(DumpOutput, OutputFileOption) {
  const ScratchDir dir;
  dir.write("rec.x0c", sampleRecording());
  // The option may come before or after the recording, and its argument may be a word of its own,
  // joined to the short form or joined by "=" to the long form.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dump", "-o", "out.txt", "rec.x0c"},
           {"dump", "rec.x0c", "-o", "out.txt"},
           {"dump", "-oout.txt", "rec.x0c"},
           {"dump", "--output", "out.txt", "rec.x0c"},
           {"dump", "--output=out.txt", "rec.x0c"},
       }) {
    // The file left by the previous spelling would hold the right text already, so without the
    // removal a spelling that wrote nothing would still pass.
    std::filesystem::remove(dir.path("out.txt"));
    const Result r = runQel(dir, args);
    EXPECT_EQ(r.exitCode, 0) << args[1] << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_EQ(e2e::readFile(dir.path("out.txt")), expectedSampleDump("rec.x0c")) << args[1];
  }
}

TEST(DumpOutput, StandardInput) {
  const ScratchDir dir;
  const auto path = dir.write("rec.x0c", sampleRecording());
  // The third argument of runQel names the file used as standard input. The size line still gives
  // 681 bytes here, whereas the pipe in the DumpStream test below is announced as "a stream".
  const Result r = runQel(dir, {"dump", "-q", "-"}, path.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expectedSampleDump("stdin"));
}

TEST(DumpOutput, DoubleDashEndsOptions) {
  const ScratchDir dir;
  // The recording is itself named "-q". If "--" did not end the options, that name would be taken
  // as the quiet flag and the run would end with exit code 2 for want of a recording.
  dir.write("-q", sampleRecording());
  const Result r = runQel(dir, {"dump", "--quiet", "--", "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expectedSampleDump("-q"));
}

TEST(DumpOutput, Summary) {
  const ScratchDir dir;
  dir.write("rec.x0c", sampleRecording());
  for (const char* opt : {"-s", "--summary"}) {
    const Result r = runQel(dir, {"dump", opt, "rec.x0c"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // How the counts come about: 5 measurement frames are the 3 samples, the empty one and the one
    // not unpacked, and the last two are the 2 without satellites. Meteo is ok in 4 frames because
    // the frame that is not unpacked is not judged. Standard error stays empty here even without
    // the quiet option.
    EXPECT_EQ(r.out,
              "# qel dump summary of rec.x0c: 681 bytes\n"
              "frames      6: 5 measurement (1 not unpacked, 2 without satellites), 1 of other types\n"
              "time        2021-01-01 03:00:00 .. 2021-01-01 03:00:02 GLONASS\n"
              "            2021-01-01 00:00:00 .. 2021-01-01 00:00:02 UTC\n"
              "satellites  up to 2 per frame\n"
              "GLONASS     1: 1\n"
              "GPS         1: 32\n"
              "meteo       ok in 4 frames, invalid in 0\n"
              "gps-utc     18 s\n");
  }
}

// With no satellite in any frame, the times and the GPS-UTC difference have nothing to be taken
// from and show as "-". The 99.0 C lies above the limit of 60, so both frames count as invalid in
// meteo. Two bare headers of 25 bytes make the 50 bytes.
TEST(DumpOutput, SummaryOfARecordingWithoutSatellites) {
  const ScratchDir dir;
  qelsim::RecordingWriter w;
  Frame f;
  f.header.temperature = 99.0;  // out of the receiver's range
  w.append(f).append(f);
  dir.write("rec.x0c", w.bytes());
  const Result r = runQel(dir, {"dump", "--summary", "rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "# qel dump summary of rec.x0c: 50 bytes\n"
            "frames      2: 2 measurement (0 not unpacked, 2 without satellites), 0 of other types\n"
            "time        - GLONASS\n"
            "            - UTC\n"
            "satellites  up to 0 per frame\n"
            "GLONASS     0\n"
            "GPS         0\n"
            "meteo       ok in 0 frames, invalid in 2\n"
            "gps-utc     -\n");
}

// The frame line of a frame without satellites, from its header alone.
std::string frameLineOf(const Frame& f) {
  // Legend lines start with "#" and satellite lines with spaces, so the first line that starts
  // with "frame " is the wanted one, also when the frame has blocks. EXPECT is used because the
  // ASSERT macros return without a value and do not compile in a function that returns a string.
  const ScratchDir dir;
  dir.write("rec.x0c", qelsim::compose(f));
  const Result r = runQel(dir, {"dump", "-q", "rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& line : e2e::lines(r.out))
    if (line.rfind("frame ", 0) == 0) return line;
  // Without a frame line the empty string makes the callers' searches fail, so the problem shows
  // up as an ordinary test failure.
  return "";
}

// `text` is searched for as a part of the frame line, spaces included, so it also holds the
// padding of the columns.
struct MeteoCase {
  const char* name;
  double temp, press, humid;
  const char* text;  // as the frame line shows it
};

// GoogleTest finds this overload through the argument's type and prints the case name; otherwise
// it would fall back to dumping the bytes of the struct.
void PrintTo(const MeteoCase& c, std::ostream* os) { *os << c.name; }

class MeteoTable : public ::testing::TestWithParam<MeteoCase> {};

// The receiver's ranges: -60..60 C, 600..1100 hPa (or 60..110 in the alternative unit, scaled
// by 1000/76), 0..100 %; values out of range are still shown.
TEST_P(MeteoTable, MarkerAndValues) {
  const MeteoCase& c = GetParam();
  Frame f;
  f.header.temperature = c.temp;
  f.header.pressure = c.press;
  f.header.humidity = c.humid;
  // The message is evaluated only when the check fails, so the second run of qel costs nothing in
  // a passing test.
  EXPECT_NE(frameLineOf(f).find(c.text), std::string::npos) << frameLineOf(f);
}

// The limits are not treated alike: -60.0 C and 100.0 % are still ok, while 1100.0 hPa is already
// invalid and 1099.9 is the last tenth that passes. In the alternative unit 76.0 becomes 76 * 1000
// / 76 = 1000.0 hPa. The far values, -32768 and 32767 tenths, are wider than their columns and
// push the rest of the line to the right.
INSTANTIATE_TEST_SUITE_P(
    Values, MeteoTable,
    ::testing::Values(MeteoCase{"Typical", 15.0, 1013.0, 50.0, "meteo ok       15.0 C 1013.0 hPa  50.0 %"},
                      MeteoCase{"Limits", -60.0, 1099.9, 100.0, "meteo ok      -60.0 C 1099.9 hPa 100.0 %"},
                      MeteoCase{"TooWarm", 60.1, 1013.0, 50.0, "meteo invalid  60.1 C 1013.0 hPa  50.0 %"},
                      MeteoCase{"PressureAtUpperLimit", 15.0, 1100.0, 50.0, "meteo invalid  15.0 C 1100.0 hPa  50.0 %"},
                      MeteoCase{"NegativeHumidity", 15.0, 1013.0, -0.1, "meteo invalid  15.0 C 1013.0 hPa  -0.1 %"},
                      MeteoCase{"AlternativePressureUnit", 15.0, 76.0, 50.0, "meteo ok       15.0 C 1000.0 hPa  50.0 %"},
                      MeteoCase{"FarOutOfRange", -3276.8, -3276.8, 3276.7,
                                "meteo invalid -3276.8 C -3276.8 hPa 3276.7 %"}),
    e2e::CaseName());

// `block` is a function, so the block is built when the test runs and not while the table is set
// up. `line` is only the start of the expected satellite line, up to the elevation.
struct SatelliteCase {
  const char* name;
  std::function<Block()> block;
  const char* line;
};

void PrintTo(const SatelliteCase& c, std::ostream* os) { *os << c.name; }

class SatelliteTable : public ::testing::TestWithParam<SatelliteCase> {};

TEST_P(SatelliteTable, Line) {
  const ScratchDir dir;
  Frame f;
  f.addBlock(GetParam().block());
  dir.write("rec.x0c", qelsim::compose(f));
  const Result r = runQel(dir, {"dump", "-q", "rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto l = e2e::lines(r.out);
  // Ten lines are the size line, seven legend lines, the frame line and the one satellite line,
  // which is therefore l[9]. The count has to be an ASSERT because the index below relies on it.
  ASSERT_EQ(l.size(), 10u) << r.out;
  // The measurement columns; the navigation status and tables that follow
  // are held by the sample dump above.
  const std::string expected = GetParam().line;
  EXPECT_EQ(l[9].substr(0, expected.size()), expected);
  // Two spaces must follow the compared part. Without this check a last column that ran on, such
  // as an elevation with more decimals, would still match as a prefix.
  EXPECT_EQ(l[9].substr(expected.size(), 2), "  ");
}

// Doppler and elevation are left at their defaults. Since C1 is present they print as 0.000 and
// 0.0, not as "-".
Block glonassC1(int channel) {
  Block b = Block::glonass(7, channel);
  b.signal(qelsim::kSigC1).pseudorange = 19100200.3;
  return b;
}

// The channel cases sit at the edges of the mapping. A byte from 25 on has 32 taken off, so 25
// gives -7 and 31 gives -1, while 24 is the last value shown unchanged.
INSTANTIATE_TEST_SUITE_P(
    Satellites, SatelliteTable,
    ::testing::Values(
        // Channel byte 25..31 stands for -7..-1; up to 24 it is the channel itself.
        SatelliteCase{"ChannelMinus7", [] { return glonassC1(-7); },
                      "  R     7  -7  C1 -- -- --      19100200.300                -                -                -"
                      "        0.000    0.0"},
        SatelliteCase{"ChannelMinus1", [] { return glonassC1(-1); },
                      "  R     7  -1  C1 -- -- --      19100200.300                -                -                -"
                      "        0.000    0.0"},
        SatelliteCase{"Channel0", [] { return glonassC1(0); },
                      "  R     7   0  C1 -- -- --      19100200.300                -                -                -"
                      "        0.000    0.0"},
        SatelliteCase{"Channel24", [] { return glonassC1(24); },
                      "  R     7  24  C1 -- -- --      19100200.300                -                -                -"
                      "        0.000    0.0"},
        SatelliteCase{"OnlyHighAccuracySignals",
                      [] {
                        Block b = Block::glonass(24, 6);
                        // The two values lie just below and just above 20000000 m, so a printout
                        // that lost the third decimal would show at once.
                        b.signal(qelsim::kSigB1).pseudorange = 19999999.999;
                        b.signal(qelsim::kSigB2).pseudorange = 20000001.001;
                        return b;
                      },
                      // Doppler and elevation come with C1 only.
                      "  R    24   6  -- -- B1 B2                 -                -     19999999.999     20000001.001"
                      "            -      -"},
        SatelliteCase{"GpsAllSignals",
                      [] {
                        Block b = Block::gps(1);
                        // The four pseudoranges differ in their decimals, so two columns exchanged
                        // by mistake cannot give the expected line.
                        b.signal(qelsim::kSigC1).pseudorange = 23456789.012;
                        b.signal(qelsim::kSigC1).doppler = -4321.125;
                        b.signal(qelsim::kSigC2).pseudorange = 23456790.5;
                        b.signal(qelsim::kSigB1).pseudorange = 23456789.25;
                        b.signal(qelsim::kSigB2).pseudorange = 23456791.75;
                        b.elevation = 89.9;
                        return b;
                      },
                      "  G     1   -  C1 C2 B1 B2      23456789.012     23456790.500     23456789.250     23456791.750"
                      "    -4321.125   89.9"},
        SatelliteCase{"ExtremeFields",
                      [] {
                        // The largest 48-bit pseudorange, the most negative Doppler and the
                        // largest elevation field the frame can carry keep the columns:
                        // (2^47 - 1) * c * 2^-32 / 1000 m, -2^31 * 2^-24 * 1000 Hz, 6553.5 deg.
                        Block b = Block::gps(127);
                        // Value::raw sets the field in wire units. 2^47 units of 2^-32 ms are
                        // 32768 ms, times 299792.458 m per ms gives 9823599263.744 m; the one unit
                        // less is about 0.07 mm and vanishes in the rounding.
                        b.signal(qelsim::kSigC1).pseudorange = qelsim::Value::raw((std::int64_t{1} << 47) - 1);
                        // 2^31 units of 2^-24 kHz are 128 kHz, hence the -128000.000 Hz in the
                        // expected line.
                        b.signal(qelsim::kSigC1).doppler = qelsim::Value::raw(INT32_MIN);
                        b.elevation = qelsim::Value::raw(65535);
                        return b;
                      },
                      "  G   127   -  C1 -- -- --    9823599263.744                -                -                -"
                      "  -128000.000 6553.5"}),
    e2e::CaseName());

// The same frame is dumped twice and gains only the GPS block in between, so that block alone
// turns the marker from invalid to ok. 17 s differs from the default of 18 and shows that the
// header's value is printed.
TEST(DumpOutput, GpsUtcNeedsAGpsSatellite) {
  Frame f;
  f.header.gpsMinusUtc = 17;
  f.addBlock(glonassC1(1));
  EXPECT_NE(frameLineOf(f).find("gps-utc invalid"), std::string::npos) << frameLineOf(f);
  f.addBlock(Block::gps(3)).signal(qelsim::kSigC1).pseudorange = 22e6;
  EXPECT_NE(frameLineOf(f).find("gps-utc ok       17 s"), std::string::npos) << frameLineOf(f);
}

// ---------------------------------------------------------------------------------------------
// Exit codes and messages.

struct ExitCase {
  const char* name;
  // May be empty for cases that need no file; the test checks for that before the call.
  std::function<void(const ScratchDir&)> setup;  // writes the files the arguments name
  std::vector<std::string> args;
  int exitCode;
  // Left empty for the case without a command, where the test looks for the usage text instead of
  // comparing this field.
  std::string err;       // standard error, exactly
  // When false, nothing is claimed about standard output; it does not mean that the output is
  // empty.
  bool stdoutHasFrames;  // frames before the problem are still printed
};

// The tail always begins at byte 606 as frame 3, which is where the expected messages place the
// problem.
Bytes threeFramesThen(const Bytes& tail) {
  qelsim::RecordingWriter w;
  for (int i = 0; i < 3; ++i) w.append(sampleFrame(i));
  w.appendBytes(tail);
  return w.bytes();
}

// The bytes are cut while the length field keeps saying 202. A cut to 150 therefore gives a file
// of 606 + 150 = 756 bytes with a frame that runs past its end, and a cut to 2 ends inside the
// length field, which occupies bytes 1 and 2.
Bytes cutSampleFrame(std::size_t size) {
  Frame f = sampleFrame(3);
  f.truncate = size;
  return qelsim::compose(f);
}

// The parameter type lets a case write {} for an empty file. ScratchDir::write is also called with
// strings, so there the bare braces would not say which kind is meant.
void writeFile(const ScratchDir& d, const std::string& name, const Bytes& b) { d.write(name, b); }

const char* const kTryDump = "Try 'qel dump --help'.\n";

// Exit code 1 stands for trouble with the input or output files, 2 for arguments that are refused.
// The messages are compared whole, including the hint line that follows an argument error.
// /dev/full can be opened but fails every write for lack of space, so it reaches the write error
// and not the open error.
std::vector<ExitCase> exitCases() {
  const auto rec = [](const ScratchDir& d) { writeFile(d, "rec.x0c", sampleRecording()); };
  return {
      {"Success", rec, {"dump", "-q", "rec.x0c"}, 0, "", true},
      // Unreadable or corrupt input: 1, naming the file and where the problem is.
      {"MissingFile", [](const ScratchDir&) {}, {"dump", "missing.x0c"}, 1,
       "qel: missing.x0c: cannot open: No such file or directory\n", false},
      {"Directory", [](const ScratchDir& d) { std::filesystem::create_directory(d.path("dir.x0c")); },
       {"dump", "dir.x0c"}, 1, "qel: dir.x0c: cannot read: Is a directory\n", false},
      {"EmptyFile", [](const ScratchDir& d) { writeFile(d, "empty.x0c", {}); }, {"dump", "empty.x0c"}, 1,
       "qel: empty.x0c: empty file, no frame at byte 0\n", false},
      {"Garbage", [](const ScratchDir& d) { d.write("garbage.x0c", std::string("this is not a recording\n")); },
       {"dump", "garbage.x0c"}, 1,
       // Bytes 1-2 are "hi": 0x6968 = 26984.
       "qel: garbage.x0c: frame 0 at byte 0: length 26984 runs past end of file (24 bytes)\n", false},
      {"TruncatedLastFrame", [](const ScratchDir& d) { writeFile(d, "cut.x0c", threeFramesThen(cutSampleFrame(150))); },
       {"dump", "cut.x0c"}, 1, "qel: cut.x0c: frame 3 at byte 606: length 202 runs past end of file (756 bytes)\n", true},
      {"TruncatedInTheLengthField",
       [](const ScratchDir& d) { writeFile(d, "cut.x0c", threeFramesThen(cutSampleFrame(2))); }, {"dump", "cut.x0c"}, 1,
       "qel: cut.x0c: frame 3 at byte 606: 2 leftover bytes at end of file (608 bytes), too few for a length field\n",
       true},
      {"ZeroLengthField", [](const ScratchDir& d) { writeFile(d, "zero.x0c", threeFramesThen(Bytes(64, 0))); },
       {"dump", "zero.x0c"}, 1, "qel: zero.x0c: frame 3 at byte 606: length field is 0\n", true},
      {"LengthBelowHeader",
       [](const ScratchDir& d) {
         Frame f;
         // Overrides only the length field. 24 is the largest value that is still too small, since
         // the header alone takes 25 bytes.
         f.frameLength = 24;
         writeFile(d, "short.x0c", threeFramesThen(qelsim::compose(f)));
       },
       {"dump", "short.x0c"}, 1, "qel: short.x0c: frame 3 at byte 606: length 24 is below the 25-byte frame header\n",
       true},
      {"SummaryOfACorruptFile", [](const ScratchDir& d) { writeFile(d, "cut.x0c", threeFramesThen(cutSampleFrame(9))); },
       {"dump", "--summary", "cut.x0c"}, 1,
       "qel: cut.x0c: frame 3 at byte 606: length 202 runs past end of file (615 bytes)\n", false},
      {"UnwritableOutput", rec, {"dump", "-o", "no-such-dir/out.txt", "rec.x0c"}, 1,
       "qel: no-such-dir/out.txt: cannot open for writing: No such file or directory\n", false},
      {"OutputDeviceFull", rec, {"dump", "-q", "-o", "/dev/full", "rec.x0c"}, 1,
       "qel: /dev/full: cannot write: No space left on device\n", false},
      // Bad arguments: 2.
      {"NoRecording", {}, {"dump"}, 2, std::string("qel: dump: no recording given\n") + kTryDump, false},
      {"TwoRecordings", rec, {"dump", "rec.x0c", "rec.x0c"}, 2,
       std::string("qel: dump: more than one recording given\n") + kTryDump, false},
      {"UnknownOption", rec, {"dump", "--frobnicate", "rec.x0c"}, 2,
       std::string("qel: dump: unknown option '--frobnicate'\n") + kTryDump, false},
      {"UnknownShortOption", rec, {"dump", "-x", "rec.x0c"}, 2,
       std::string("qel: dump: unknown option '-x'\n") + kTryDump, false},
      {"OutputWithoutFile", rec, {"dump", "rec.x0c", "-o"}, 2,
       std::string("qel: dump: option '-o' needs an argument\n") + kTryDump, false},
      {"FlagWithArgument", rec, {"dump", "--quiet=yes", "rec.x0c"}, 2,
       std::string("qel: dump: option '--quiet' takes no argument\n") + kTryDump, false},
      {"SatWithoutReference", rec, {"dump", "--sat", "rec.x0c"}, 2,
       std::string("qel: dump: --sat needs a reference point: --ref X,Y,Z or --ref-llh LAT,LON,H\n") + kTryDump,
       false},
      {"SatWithMalformedRef", rec, {"dump", "--sat", "--ref", "4000000,800000", "rec.x0c"}, 2,
       std::string("qel: dump: --ref '4000000,800000': expected X,Y,Z in m\n") + kTryDump, false},
      {"SatWithNonNumericRef", rec, {"dump", "--sat", "--ref=a,b,c", "rec.x0c"}, 2,
       std::string("qel: dump: --ref 'a,b,c': expected X,Y,Z in m\n") + kTryDump, false},
      {"SatWithEmptyRef", rec, {"dump", "--sat", "--ref=", "rec.x0c"}, 2,
       std::string("qel: dump: --ref '': expected X,Y,Z in m\n") + kTryDump, false},
      {"SatWithTrailingRef", rec, {"dump", "--sat", "--ref", "4000000,800000,4800000,1", "rec.x0c"}, 2,
       std::string("qel: dump: --ref '4000000,800000,4800000,1': expected X,Y,Z in m\n") + kTryDump, false},
      {"SatWithRefAtTheCentre", rec, {"dump", "--sat", "--ref", "0,0,0", "rec.x0c"}, 2,
       std::string("qel: dump: --ref '0,0,0': point is not near the Earth's surface\n") + kTryDump, false},
      {"SatWithMalformedRefLlh", rec, {"dump", "--sat", "--ref-llh", "95,11,550", "rec.x0c"}, 2,
       std::string("qel: dump: --ref-llh '95,11,550': expected LAT,LON,H (latitude -90..90, longitude in degrees, "
                   "height in m)\n") +
           kTryDump,
       false},
      {"SatWithBothReferences", rec, {"dump", "--sat", "--ref", "4000000,800000,4800000", "--ref-llh", "48,11,550",
                                      "rec.x0c"},
       2, std::string("qel: dump: --ref and --ref-llh given together\n") + kTryDump, false},
      {"SatWithMalformedLeap", rec, {"dump", "--sat", "--ref-llh", "48,11,550", "--leap", "x", "rec.x0c"}, 2,
       std::string("qel: dump: --leap 'x': expected whole seconds 0..255\n") + kTryDump, false},
      {"RefWithoutSat", rec, {"dump", "--ref", "4000000,800000,4800000", "rec.x0c"}, 2,
       std::string("qel: dump: --ref, --ref-llh and --leap need --sat\n") + kTryDump, false},
      {"SatOptionWithArgument", rec, {"dump", "--sat=yes", "--ref-llh", "48,11,550", "rec.x0c"}, 2,
       std::string("qel: dump: option '--sat' takes no argument\n") + kTryDump, false},
      {"OutputOverInput", rec, {"dump", "-o", "./rec.x0c", "rec.x0c"}, 2,
       std::string("qel: dump: ./rec.x0c: output would overwrite the input\n") + kTryDump, false},
      {"NoCommand", {}, {}, 2, "", false},  // the usage text goes to standard error
      {"UnknownCommand", {}, {"frobnicate"}, 2, "qel: unknown command 'frobnicate'\nTry 'qel --help'.\n", false},
      {"UnknownGlobalOption", {}, {"--frobnicate"}, 2, "qel: unknown option '--frobnicate'\nTry 'qel --help'.\n", false},
  };
}

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitTable : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTable, CodeAndMessage) {
  const ExitCase& c = GetParam();
  const ScratchDir dir;
  // Calling an empty std::function would throw std::bad_function_call.
  if (c.setup) c.setup(dir);
  const Result r = runQel(dir, c.args);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // The usage text is matched by its first words only, so that a change to the help does not break
  // this table.
  if (c.args.empty()) {
    EXPECT_NE(r.err.find("Usage: qel COMMAND"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(r.err, c.err);
  }
  if (c.stdoutHasFrames) {
    EXPECT_EQ(r.out.rfind("# qel dump of ", 0), 0u) << r.out;
    // The third sample frame is the last one before the tail, at byte 404. Finding its line shows
    // that the dump got as far as the broken frame before it stopped.
    EXPECT_NE(r.out.find(sampleFrameLine(2, 404, 2)), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitTable, ::testing::ValuesIn(exitCases()),
                         e2e::CaseName());

// Opening a file for writing normally empties it, so the clash of names has to be noticed before
// the output is opened. The exit code alone would not show that; comparing the bytes afterwards
// does.
TEST(Exit, OutputOverInputLeavesTheInputIntact) {
  const ScratchDir dir;
  const Bytes rec = sampleRecording();
  dir.write("rec.x0c", rec);
  EXPECT_EQ(runQel(dir, {"dump", "-o", "rec.x0c", "rec.x0c"}).exitCode, 2);
  const std::string after = e2e::readFile(dir.path("rec.x0c"));
  EXPECT_EQ(Bytes(after.begin(), after.end()), rec);
}

TEST(Exit, MissingInputCreatesNoOutputFile) {
  const ScratchDir dir;
  // The input has to be opened before the output is created, or a mistyped recording name would
  // leave an empty file behind.
  EXPECT_EQ(runQel(dir, {"dump", "-o", "out.txt", "missing.x0c"}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path("out.txt")));
}

// ---------------------------------------------------------------------------------------------
// Help and version.

TEST(Help, TopLevel) {
  const ScratchDir dir;
  for (const char* h : {"--help", "-h", "help"}) {
    const Result r = runQel(dir, {h});
    EXPECT_EQ(r.exitCode, 0) << h;
    EXPECT_EQ(r.err, "") << h;
    EXPECT_EQ(r.out.rfind("Usage: qel COMMAND", 0), 0u) << r.out;
    // The line break and the two spaces tie the match to an entry of the command list, so the word
    // "dump" elsewhere in the text does not count.
    EXPECT_NE(r.out.find("\n  dump "), std::string::npos) << "every command is listed: " << r.out;
  }
}

TEST(Help, Dump) {
  const ScratchDir dir;
  // The last form names a recording that does not exist: help has to win before any file is
  // opened.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"dump", "--help"}, {"dump", "-h"}, {"help", "dump"}, {"dump", "x", "-h"}}) {
    const Result r = runQel(dir, args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: qel dump [OPTIONS] FILE\n", 0), 0u) << r.out;
    for (const char* opt : {"--output", "--summary", "--quiet", "--sat", "--ref", "--ref-llh", "--leap", "--help"})
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  }
}

TEST(Help, UnknownCommand) {
  const ScratchDir dir;
  const Result r = runQel(dir, {"help", "frobnicate"});
  EXPECT_EQ(r.exitCode, 2);
  // The same text as for an unknown command given directly; see UnknownCommand in exitCases.
  EXPECT_EQ(r.err, "qel: unknown command 'frobnicate'\nTry 'qel --help'.\n");
}

TEST(Help, Version) {
  const ScratchDir dir;
  for (const char* v : {"--version", "-V"}) {
    const Result r = runQel(dir, {v});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind("qel ", 0), 0u) << r.out;
    // "qel MAJOR.MINOR.PATCH\n"
    const std::string ver = r.out.substr(4);
    // Must stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(ver.empty());
    EXPECT_EQ(ver.back(), '\n');
    // Digits, dots and the line break are the only characters allowed, and together with the two
    // dots counted below this admits a form such as 1.2.3 but no suffix like "-dev".
    EXPECT_EQ(ver.find_first_not_of("0123456789.\n"), std::string::npos) << ver;
    EXPECT_EQ(std::count(ver.begin(), ver.end(), '.'), 2) << ver;
  }
}

// ---------------------------------------------------------------------------------------------
// --sat: the library's satellite coordinates of a composed scenario recording with real
// navigation messages, seen from the scenario's antenna.

struct SatRun {
  qelsim::Vec3 antenna;
  qelsim::Geodetic geodetic;
  // The dump of the same recording without --sat, the baseline for the check that --sat only adds
  // lines.
  std::string withoutSat;
  Result r;
};

// One frame per epoch. A GPS ephemeris can take up to 48 s to arrive, so 60 leaves about 12 epochs
// in which GPS coordinates can appear; a much shorter run would leave none for the checks below.
constexpr std::int64_t kSatEpochs = 60;

// One run per reference option; the scenario and its recording are made once.
const std::map<std::string, SatRun>& satRuns() {
  // A function-local static is initialised on the first call, so runs that filter out these tests
  // do not pay for the scenario. The scratch directory ends with the lambda, hence the results are
  // kept as strings and not as paths.
  static const std::map<std::string, SatRun> runs = [] {
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = kSatEpochs;
    qelsim::Scenario sc(cfg);
    // Has to be set before the first frame is made, or the early frames would lack the navigation
    // messages from which the ephemerides are decoded.
    sc.setPayloadProvider(qelsim::navigationPayloadProvider());
    qelsim::RecordingWriter w;
    for (std::int64_t k = 0; k < kSatEpochs; ++k) w.append(sc.frame(k));
    const ScratchDir dir;
    dir.write("scn.x0c", w.bytes());
    const qelsim::Vec3 a = sc.receiverEcef();
    const qelsim::Geodetic g = sc.receiverGeodetic();
    char ecef[128];
    // Four decimals round each coordinate to within 0.05 mm, while the 17 digits used for the
    // geodetic form carry a double without loss. The two references therefore differ very
    // slightly.
    std::snprintf(ecef, sizeof ecef, "%.4f,%.4f,%.4f", a.x, a.y, a.z);
    std::ostringstream llh;
    llh.precision(17);
    llh << g.latitude << ',' << g.longitude << ',' << g.height;
    const std::string plain = runQel(dir, {"dump", "-q", "scn.x0c"}).out;
    std::map<std::string, SatRun> m;
    // The keys are the parameters of the DumpSat tests, and at() throws for a name that is missing
    // here. One run gives the reference as a separate word and the other joined by "=", so both
    // spellings are used.
    m["ref"] = SatRun{a, g, plain, runQel(dir, {"dump", "-q", "--sat", "--ref", ecef, "scn.x0c"})};
    m["ref-llh"] = SatRun{a, g, plain, runQel(dir, {"dump", "-q", "--sat", "--ref-llh=" + llh.str(), "scn.x0c"})};
    return m;
  }();
  return runs;
}

// A coordinate line split into its fields.
struct CrdLine {
  // The defaults remain in the fields that a failed parse did not reach; a line is used only if
  // parseCrdLine returns true.
  char sys = '?';
  unsigned num = 0;
  double x = 0.0, y = 0.0, z = 0.0, elev = 0.0, psr = 0.0;
  bool excl = false;
};

bool parseCrdLine(const std::string& line, CrdLine& c) {
  if (line.rfind("  crd ", 0) != 0) return false;
  // Room for the seven characters that %7s may store and the terminating zero.
  char excl[8] = "";
  const int n = std::sscanf(line.c_str(), "  crd %c %u %lf %lf %lf %lf %lf %7s", &c.sys, &c.num, &c.x, &c.y, &c.z,
                            &c.elev, &c.psr, excl);
  c.excl = n == 8 && std::string(excl) == "excl";
  // sscanf returns the number of fields it converted: 7 for a plain line, 8 when a word follows.
  // An eighth word other than "excl" is refused, so an unexpected flag ends up among the bad lines
  // and does not pass unnoticed.
  return n == 7 || (n == 8 && c.excl);
}

// Per frame: the elevation column of each satellite line and the coordinate lines.
struct SatEpoch {
  std::map<std::pair<char, unsigned>, double> elev;
  std::vector<CrdLine> crd;
  std::vector<std::string> bad;  // coordinate-like lines that do not parse
};

// A frame line opens a new epoch, and the lines after it are filed under that epoch until the next
// frame line. The result has one entry per frame line, also for frames with no coordinates.
std::vector<SatEpoch> satEpochs(const std::string& out) {
  std::vector<SatEpoch> epochs;
  for (const std::string& line : e2e::lines(out)) {
    if (line.rfind("frame ", 0) == 0) {
      epochs.emplace_back();
      continue;
    }
    // Skips the size line and the legend. It also guards back(), which is undefined on an empty
    // vector.
    if (epochs.empty()) continue;
    CrdLine c;
    if (line.rfind("  crd ", 0) == 0) {
      if (parseCrdLine(line, c))
        epochs.back().crd.push_back(c);
      else
        epochs.back().bad.push_back(line);
      // Lines that look like coordinates are dealt with here in full, parsed or bad, and never
      // tried as satellite lines.
      continue;
    }
    char sys = 0;
    unsigned num = 0;
    if (std::sscanf(line.c_str(), "  %c %u", &sys, &num) == 2 && (sys == 'R' || sys == 'G')) {
      // The elevation is the 6-wide column before the status bytes.
      const std::size_t end = line.find("  ", 110);
      const double e = std::atof(line.substr(end - 6, 6).c_str());
      epochs.back().elev[{sys, num}] = e;
    }
  }
  return epochs;
}

class DumpSat : public ::testing::TestWithParam<std::string> {};

TEST_P(DumpSat, CoordinatesOnceEphemeridesAreDecoded) {
  const SatRun& run = satRuns().at(GetParam());
  ASSERT_EQ(run.r.exitCode, 0) << run.r.err;
  EXPECT_EQ(run.r.err, "");
  const std::vector<SatEpoch> epochs = satEpochs(run.r.out);
  ASSERT_EQ(epochs.size(), static_cast<std::size_t>(kSatEpochs));
  // A GLONASS ephemeris takes strings 1-4 (8 s), a GPS one subframes 1-3 (up to 48 s).
  std::size_t withGlo = 0, withGps = 0;
  for (std::size_t k = 0; k < epochs.size(); ++k) {
    const SatEpoch& e = epochs[k];
    // front() is safe to name here because the message is evaluated only if the list is not empty.
    EXPECT_TRUE(e.bad.empty()) << "epoch " << k << ": " << e.bad.front();
    bool gloSeen = false, gpsSeen = false;
    for (const CrdLine& c : e.crd) {
      ASSERT_TRUE(c.sys == 'R' || c.sys == 'G');
      if (c.sys == 'R') {
        // Within a frame all GLONASS coordinate lines come before the GPS ones; a GLONASS line
        // after a GPS line breaks that order.
        EXPECT_FALSE(gpsSeen) << "epoch " << k << ": GLONASS line after a GPS line";
        gloSeen = true;
      } else {
        gpsSeen = true;
      }
      // Every coordinate line is of a satellite of the frame.
      const auto it = e.elev.find({c.sys, c.num});
      // Has to stop the test, since the next line reads through the iterator.
      ASSERT_NE(it, e.elev.end()) << "epoch " << k << ": " << c.sys << c.num << " not in the frame";
      EXPECT_NEAR(c.elev, it->second, 0.5) << "epoch " << k << ": " << c.sys << c.num;
      const double r = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
      // GLONASS orbits have a radius of about 25500 km and GPS orbits about 26600 km, so 20000 to
      // 28000 km holds both and rules out a wrong unit or a position near the ground.
      EXPECT_GT(r, 2.0e7) << c.sys << c.num;
      EXPECT_LT(r, 2.8e7) << c.sys << c.num;
      // The distance runs from about 19000 km for a GLONASS satellite overhead to just under 26000
      // km for a GPS satellite at the horizon.
      EXPECT_GT(c.psr, 1.9e7) << c.sys << c.num;
      EXPECT_LT(c.psr, 2.6e7) << c.sys << c.num;
    }
    // Counts epochs with at least one line of the system, not the lines themselves.
    withGlo += gloSeen ? 1 : 0;
    withGps += gpsSeen ? 1 : 0;
  }
  EXPECT_TRUE(epochs.front().crd.empty()) << "no ephemeris is decoded from the first frame";
  EXPECT_GE(withGlo, 30u) << "GLONASS coordinates from the first seconds on";
  EXPECT_GE(withGps, 5u) << "GPS coordinates once subframes 1-3 came";
  // Without this check the comparison below would also hold for a last frame with neither
  // coordinates nor satellites.
  EXPECT_FALSE(epochs.back().crd.empty());
  // Once there, a satellite's coordinates stay: the last frame covers every satellite of it.
  EXPECT_EQ(epochs.back().crd.size(), epochs.back().elev.size());
}

TEST_P(DumpSat, LeavesTheOtherLinesAsTheyWere) {
  const SatRun& run = satRuns().at(GetParam());
  ASSERT_EQ(run.r.exitCode, 0) << run.r.err;
  // Collects all lines except the three kinds that --sat adds. What remains must equal the plain
  // dump byte for byte, so a new kind of line printed by --sat has to be added to the condition
  // below.
  std::string rest;
  for (const std::string& line : e2e::lines(run.r.out)) {
    if (line.rfind("  crd ", 0) == 0 || line.rfind("# crd ", 0) == 0 ||
        line.rfind("# satellite coordinates from ", 0) == 0)
      continue;
    rest += line + "\n";
  }
  EXPECT_EQ(rest, run.withoutSat);
}

INSTANTIATE_TEST_SUITE_P(Reference, DumpSat, ::testing::Values("ref", "ref-llh"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "ref-llh" cannot be used as it is.
                           return p.param == "ref" ? std::string("Ecef") : std::string("Geodetic");
                         });

// A plain TEST beside the parameterised ones of the same name: those are registered with the
// prefix "Reference/", so the two do not clash. The tolerances allow for the rounding of the ECEF
// reference in satRuns, which can change a last printed digit.
TEST(DumpSat, BothReferenceFormsAgree) {
  const std::vector<SatEpoch> a = satEpochs(satRuns().at("ref").r.out);
  const std::vector<SatEpoch> b = satEpochs(satRuns().at("ref-llh").r.out);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Stops the test before the loop below would index past the shorter list.
    ASSERT_EQ(a[k].crd.size(), b[k].crd.size()) << "epoch " << k;
    for (std::size_t i = 0; i < a[k].crd.size(); ++i) {
      EXPECT_EQ(a[k].crd[i].sys, b[k].crd[i].sys);
      EXPECT_EQ(a[k].crd[i].num, b[k].crd[i].num);
      EXPECT_NEAR(a[k].crd[i].elev, b[k].crd[i].elev, 0.011);
      EXPECT_NEAR(a[k].crd[i].x, b[k].crd[i].x, 0.01);
      EXPECT_NEAR(a[k].crd[i].psr, b[k].crd[i].psr, 0.01);
    }
  }
}

TEST(DumpSat, LegendNamesTheColumnsAndTheReference) {
  const std::string& out = satRuns().at("ref").r.out;
  // The leading line break ties the match to the start of a line, and substr keeps a failure from
  // printing the whole dump.
  EXPECT_NE(out.find("\n# satellite coordinates from "), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find("\n# crd sys num "), std::string::npos) << out.substr(0, 2000);
}

// Asking for coordinates when no ephemeris ever arrives is not an error: the run succeeds and
// simply has no coordinate lines. The search text cannot match the legend, whose line starts with
// "# crd".
TEST(DumpSat, SampleFramesWithoutEphemeridesGiveNoCoordinates) {
  const ScratchDir dir;
  dir.write("rec.x0c", sampleRecording());
  const Result r = runQel(dir, {"dump", "-q", "--sat", "--ref-llh", "48,11,550", "--leap", "18", "rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("\n  crd "), std::string::npos) << r.out;
}

TEST(DumpSat, SummaryIsUnchanged) {
  const ScratchDir dir;
  dir.write("rec.x0c", sampleRecording());
  const Result plain = runQel(dir, {"dump", "--summary", "rec.x0c"});
  // In a summary --sat is accepted but changes nothing on standard output.
  const Result sat = runQel(dir, {"dump", "--summary", "--sat", "--ref-llh", "48,11,550", "rec.x0c"});
  EXPECT_EQ(sat.exitCode, 0) << sat.err;
  EXPECT_EQ(sat.out, plain.out);
}

// ---------------------------------------------------------------------------------------------
// No input makes dump crash: delimited frames of arbitrary content (mostly typed 0x0C, so
// they reach the unpacker), and arbitrary bytes cut anywhere.

Bytes randomRecording(std::uint32_t seed, std::size_t frames) {
  // A fixed seed makes a failure repeatable with the same standard library; the distributions are
  // not specified to give the same numbers in another one.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  // No frame is shorter than the header, because such a length is an input error with exit code 1
  // and would end the dump before the later frames were reached.
  std::uniform_int_distribution<std::size_t> size(qelsim::kHeaderSize, 700);
  Bytes out;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t n = size(rng);
    Bytes f(n);
    for (auto& b : f) b = static_cast<std::uint8_t>(byte(rng));
    // About nine frames in ten get the measurement type. The mask keeps bits 4 to 6 random, and
    // clears the low four bits for the type and bit 7, which would mark the frame as not unpacked.
    // A first byte of 0xE5 becomes 0x6C.
    if (byte(rng) < 230) f[0] = static_cast<std::uint8_t>((f[0] & 0x70) | qelsim::kFrameType);
    // The true length goes in after the random fill, low byte first: 300 is 0x012C and is stored
    // as 0x2C, 0x01. This keeps the reader in step from frame to frame, however odd the content.
    f[1] = static_cast<std::uint8_t>(n & 0xFF);
    f[2] = static_cast<std::uint8_t>(n >> 8);
    // Half of the frames get a value here from the real header size up to 7 above it; the others
    // keep a random byte.
    if (byte(rng) < 128) f[3] = static_cast<std::uint8_t>(qelsim::kHeaderSize + byte(rng) % 8);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(Robustness, ArbitraryFrameContent) {
  const ScratchDir dir;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    dir.write("rec.x0c", randomRecording(seed, 300));
    const Result r = runQel(dir, {"dump", "-q", "rec.x0c"});
    EXPECT_EQ(r.signal, 0) << "seed " << seed;
    // Since all lengths are right, nonsense inside a frame must not count as a corrupt recording.
    EXPECT_EQ(r.exitCode, 0) << "seed " << seed << ": " << r.err;
    // 300 frames give at least one line each, on top of the heading.
    EXPECT_EQ(e2e::lines(r.out).size() >= 304, true) << "seed " << seed;
  }
}

TEST(Robustness, ComposedFramesWithBrokenBlocks) {
  // Block walks that end early: sub-block length bytes of 0 or reaching past the frame, block
  // counts above the blocks present, more than 24 satellites.
  qelsim::RecordingWriter w;
  Frame f = sampleFrame(0);
  // A length of 0 would keep a careless walk on the same spot for ever.
  f.blocks[0].sub[qelsim::kSigC1].lengthByte = 0;
  w.append(f);
  f = sampleFrame(1);
  f.blocks[1].sub[qelsim::kSigB1].lengthByte = 255;
  w.append(f);
  f = sampleFrame(2);
  // Claims 200 blocks where two are present, so the walk has to stop at the end of the frame and
  // not at the count.
  f.blockCount = 200;
  w.append(f);
  f = Frame{};
  // Thirty satellites with different numbers. The channel n % 14 - 7 stays within -7..6: n = 13
  // gives 6 and n = 14 gives -7.
  for (int n = 1; n <= 30; ++n) f.addBlock(glonassC1(n % 14 - 7)).number = static_cast<std::uint8_t>(n);
  w.append(f);
  // The same thirty blocks again, now with a header length that points well beyond the real
  // header.
  f.headerLength = 255;
  w.append(f);
  const ScratchDir dir;
  dir.write("rec.x0c", w.bytes());
  const Result r = runQel(dir, {"dump", "-q", "rec.x0c"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Robustness, ArbitraryBytesCutAnywhere) {
  const ScratchDir dir;
  const Bytes whole = randomRecording(99, 40);
  std::mt19937 rng(7);
  // A cut at 0 is left out because an empty file has a message of its own that does not begin with
  // a frame, and the full size is left out because nothing would be cut.
  std::uniform_int_distribution<std::size_t> cut(1, whole.size() - 1);
  for (int i = 0; i < 15; ++i) {
    const std::size_t n = cut(rng);
    dir.write("rec.x0c", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    const Result r = runQel(dir, {"dump", "-q", "rec.x0c"});
    EXPECT_EQ(r.signal, 0) << "cut at " << n;
    // 0 is right when the cut happens to fall between two frames; anywhere else the last frame is
    // incomplete and the code is 1.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "cut at " << n;
    if (r.exitCode == 1) {
      EXPECT_EQ(r.err.rfind("qel: rec.x0c: frame ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" at byte "), std::string::npos) << r.err;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading frame by frame: a stream is printed as it comes, and memory does not grow with the
// recording.

namespace streaming {

using e2e::LiveQel;

// The sample's frames, one by one, into a running `qel dump -`: each frame's line is out before
// the next frame is written, and the closing summary counts them all.
TEST(DumpStream, PrintsEachFrameOfAPipeBeforeTheNextComes) {
  const ScratchDir dir;
  const std::vector<std::uint8_t> rec = sampleRecording();
  // Splits the recording at its frame boundaries, so that each write below hands over exactly one
  // whole frame.
  const std::vector<std::vector<std::uint8_t>> frames = qelsim::RecordingReader(rec).all();
  ASSERT_GE(frames.size(), 3u);
  LiveQel live(dir, {"dump", "-"});
  // The heading has to appear before anything is written, so it cannot wait for the input or give
  // its size.
  ASSERT_TRUE(live.waitFor("# qel dump of stdin: a stream\n", 10000)) << live.out();
  std::size_t offset = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    live.write(frames[k]);
    char line[64];
    std::snprintf(line, sizeof line, "frame %5zu at byte %8zu", k, offset);
    // The next frame is held back until this line shows, so a dump that read one frame ahead or
    // kept its output in a buffer would run into the time limit.
    EXPECT_TRUE(live.waitFor(line, 10000)) << "frame " << k << " not printed before the next was written";
    offset += frames[k].size();
  }
  const Result r = live.finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(frames.size()) + " frames"), std::string::npos) << r.err;
  // The same lines as from the file, but for the legend's size.
  std::string expected = expectedSampleDump("stdin");
  // Replaces the text up to the first line break, that is the line with the 681 bytes, and leaves
  // the rest of the expected dump as it is.
  expected.replace(0, expected.find('\n'), "# qel dump of stdin: a stream");
  EXPECT_EQ(r.out, expected);
}

// A 3 GB recording (sparse: a few real frames, then zeros, which no frame can start with)
// under a 400 MB address-space limit: the frames are printed, the zeros end the run with
// exit 1 and a message, as a file too large to hold would not.
TEST(DumpStream, AHugeFileUnderAMemoryLimitEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  // The limit set below applies to address space, not to memory in use, so the reservation alone
  // would stop the program.
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  const ScratchDir dir;
  const std::vector<std::uint8_t> rec = sampleRecording();
  const auto path = dir.write("huge.x0c", rec);
  // Growing the file fills it with zeros. The cast is needed because 3 << 30 does not fit in a
  // 32-bit int.
  std::filesystem::resize_file(path, std::uintmax_t{3} << 30);
  // ulimit -v counts in units of 1024 bytes. The word after the command string becomes $0, here
  // the path of qel, and exec puts qel in the shell's place so that the exit code and signal are
  // its own.
  const Result r = e2e::run("/bin/sh", dir, {"-c", "ulimit -v 400000 && exec \"$0\" dump -q huge.x0c", QEL_CLI_PATH});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.signal, 0);
  // The six real frames end at byte 681, so the zeros begin as frame 6.
  EXPECT_NE(r.err.find("huge.x0c: frame 6 at byte 681: length field is 0"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("frame     5 at byte"), std::string::npos);
#endif
}

}  // namespace streaming
