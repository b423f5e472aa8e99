// The RINEX 3.04 writer and the 1 Hz twin of a composed recording: windows of the real RINEX
// files composed with the RINEX frame writer, the twin read back with the reader of rinex.hpp
// and checked against the frames themselves, read with the independent wire reader: one epoch
// per frame at its second, the frame's satellites in its order, each signal's pseudorange,
// phase and Doppler equal to the frame's fields and its C/N0 to 20 log10 of the frame's
// amplitude, within the half unit of the third decimal that F14.3 rounds to (plus 1e-7 of
// decimal-to-binary slack). The recording's bytes do not change with the observer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qelsim/frame.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/rinexwrite.hpp"
#include "qelsim/time.hpp"
#include "support/data.hpp"
#include "wire_reader.hpp"

namespace {

using namespace qelsim;

// Scales from wire integers to physical units. Every scale here is finer than the twin's third
// decimal: a pseudorange count is 2^-32 ms of light travel, about 7e-5 m, a Doppler count about
// 6e-5 Hz and a phase count about 1.5e-5 cycles. The rounding of the text therefore dominates the
// comparison.
constexpr double kC = 299792458.0;
constexpr double kPsrUnit = kC * 0x1p-32 / 1000.0;  // m
constexpr double kDopUnit = 0x1p-24 * 1000.0;       // Hz
constexpr double kPhaseUnit = 0x1p-16;              // cycles
constexpr double kF143 = 0.0005 + 1e-7;             // F14.3 rounding

// One signal of a frame as the wire carries it.
struct WireSignal {
  // A phase, Doppler or amplitude of 0 stands for a value not carried. Whether the signal exists
  // at all is told by its key in WireSat::sig, not by psr.
  double psr = 0.0, dop = 0.0, phase = 0.0;
  unsigned amplitude = 0;
};
struct WireSat {
  char system = 'G';
  int number = 0;
  // Keyed by sub-block index 0 to 3, the same index as the slots of CompositionLayout::codes. A
  // missing key means the sub-block was absent from the frame.
  std::map<int, WireSignal> sig;
};

// Sub-blocks 0 and 2: psr int48 at 1, Doppler int32 at 7, phase int64 at 11, amplitude u16 at
// 19; 1 and 3: difference int32 at 1, Doppler at 5, phase at 9, amplitude at 17; sub-block 7:
// the full uint48 pseudoranges of signals 1 (at 1) and 3 (at 7).
std::vector<WireSat> wireSatellites(const std::vector<std::uint8_t>& bytes) {
  std::vector<WireSat> out;
  // Blocks are taken in wire order and not sorted, because the test pairs them with the twin's
  // satellites by position.
  for (const wire::Block& b : wire::parse(bytes).blocks) {
    WireSat s;
    s.system = b.gps() ? 'G' : 'R';
    s.number = b.number();
    // The even sub-blocks go first: 1 and 3 may hold just a difference to the pseudorange of 0 and
    // 2, which must already be in s.sig by then.
    for (int i : {0, 2, 1, 3}) {
      if (!b.sub[static_cast<std::size_t>(i)]) continue;
      const std::size_t o = b.at(i);
      WireSignal w;
      if (i == 0 || i == 2) {
        w = {static_cast<double>(wire::s(bytes, o + 1, 6)) * kPsrUnit, static_cast<double>(wire::s(bytes, o + 7, 4)) * kDopUnit,
             static_cast<double>(wire::s(bytes, o + 11, 8)) * kPhaseUnit, static_cast<unsigned>(wire::u(bytes, o + 19, 2))};
      } else {
        // With sub-block 7 the pseudorange is absolute and unsigned. Without it, the signed 32-bit
        // difference is added to the signal one index lower and reaches about 149.9 km either way
        // (2^31 counts). If that base signal is missing, at() throws instead of yielding a wrong
        // range.
        const double psr = b.sub[7] ? static_cast<double>(wire::u(bytes, b.at(7) + (i == 1 ? 1 : 7), 6)) * kPsrUnit
                                    : s.sig.at(i - 1).psr + static_cast<double>(wire::s(bytes, o + 1, 4)) * kPsrUnit;
        w = {psr, static_cast<double>(wire::s(bytes, o + 5, 4)) * kDopUnit,
             static_cast<double>(wire::s(bytes, o + 9, 8)) * kPhaseUnit, static_cast<unsigned>(wire::u(bytes, o + 17, 2))};
      }
      s.sig[i] = w;
    }
    out.push_back(s);
  }
  return out;
}

// Hands the composer's frames to the RINEX writer and keeps the layout it was told.
class Keeping final : public FrameObserver {
 public:
  // The writer is borrowed, so it has to outlive this object, and closing it stays with the test.
  explicit Keeping(RinexFrameWriter& w) : writer_(w) {}
  void begin(const CompositionLayout& l) override {
    // Kept by value, so the test can still map slots to codes and channels after the composition
    // has returned.
    layout = l;
    writer_.begin(l);
  }
  void frame(const FrameObservations& f) override {
    // Counted independently of the writer, so that writer.epochs() can be compared with the number
    // of frames really handed over.
    ++frames;
    writer_.frame(f);
  }
  CompositionLayout layout;
  std::size_t frames = 0;

 private:
  RinexFrameWriter& writer_;
};

// One composed stretch of a station's data and the header types its twin must show.
struct Window {
  const char* name;
  const char* obs;
  // A list, since a station may supply GPS and GLONASS navigation in separate files, as Berlin
  // does.
  std::vector<const char*> nav;
  std::int64_t offset, frames;  // s after the first epoch; frames composed
  // Compared exactly, order included: four types per code (C, L, D, S), the codes in slot order.
  std::vector<std::string> gpsTypes, gloTypes;  // the twin's SYS / # / OBS TYPES
};

// The offset and length pick the seconds composed. For ESBC, 590 with 61 frames covers seconds 590
// to 650, so the 30-s epochs at 600 and 630 fall inside and the frames between them have no epoch
// of their own.
const Window kWindows[] = {
    // TLSE: GPS C2X in slot 1 and C2W in slot 3 (slot order), GLONASS C2C and C2P.
    {"TLSE", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"}, 0, 40,
     {"C1C", "L1C", "D1C", "S1C", "C2X", "L2X", "D2X", "S2X", "C2W", "L2W", "D2W", "S2W"},
     {"C1C", "L1C", "D1C", "S1C", "C2C", "L2C", "D2C", "S2C", "C2P", "L2P", "D2P", "S2P"}},
    // ESBC at 30 s: 29 of every 30 seconds moved with the Doppler.
    {"ESBC", "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"}, 590, 61,
     {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W", "S2W"},
     {"C1C", "L1C", "D1C", "S1C", "C2P", "L2P", "D2P", "S2P"}},
    // Berlin: epochs off the second, no GLONASS channels in the header (the navigation
    // records give them), L1 only.
    {"Berlin", "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs",
     {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"}, 1, 30,
     {"C1C", "L1C", "D1C", "S1C"},
     {"C1C", "L1C", "D1C", "S1C"}},
};

// GoogleTest finds this overload through the namespace of Window and prints the name in place of a
// byte dump.
void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

class RinexTwin : public ::testing::TestWithParam<Window> {};

// Composes the same window twice, first without and then with the observer, so the two recordings
// can be compared byte for byte. The twin written during the second run is then read back and
// walked in step with that run's frames, satellite by satellite and slot by slot.
TEST_P(RinexTwin, ReadsBackAsTheFramesCarryIt) {
  const Window& win = GetParam();
  RinexComposeOptions o;
  o.observationFile = qeltest::sharedData(win.obs);
  for (const char* n : win.nav) o.navigationFiles.push_back(qeltest::sharedData(n));
  QEL_REQUIRE_DATA(o.observationFile);
  for (const std::string& n : o.navigationFiles) QEL_REQUIRE_DATA(n);
  const RinexObservations source = readRinexObservations(o.observationFile);
  const Instant t0 = source.epochs.front().time;
  // Rounds the first epoch to the nearest whole second, as source epochs may lie off it: a
  // fraction of 0.6 moves the start up by one second, 0.4 leaves it.
  o.startGps = t0.seconds + static_cast<std::int64_t>(std::llround(t0.fraction)) + win.offset;
  // The end is inclusive, hence the -1: 40 frames from second s end at s + 39.
  o.endGps = *o.startGps + win.frames - 1;
  // Must run before o.observer is set, as this is the reference without an observer.
  const ComposedRecording plain = composeFromRinex(o);

  // The window's name keeps the parameterised cases from writing to the same file when they run in
  // parallel.
  const std::string path = ::testing::TempDir() + "twin_" + win.name + ".rnx";
  RinexFrameWriter writer(path, "qelsim test", "20240101 000000 UTC", {"a comment"});
  Keeping keep(writer);
  // The options hold a plain pointer, so keep and writer have to stay alive through the next call.
  o.observer = &keep;
  const ComposedRecording rec = composeFromRinex(o);
  // Closed before the path is opened for reading below, so the reader gets the finished file.
  writer.close();
  EXPECT_EQ(rec.recording.bytes(), plain.recording.bytes());
  ASSERT_EQ(keep.frames, static_cast<std::size_t>(win.frames));
  EXPECT_EQ(writer.epochs(), keep.frames);

  const RinexObservations twin = readRinexObservations(path);
  EXPECT_DOUBLE_EQ(twin.version, 3.04);
  EXPECT_EQ(twin.markerName, source.markerName);
  EXPECT_EQ(twin.timeSystem, "GPS");
  EXPECT_EQ(twin.interval, 1.0);
  // Fatal on failure, because the next lines dereference the optional.
  ASSERT_TRUE(twin.firstObservation.has_value());
  EXPECT_EQ(twin.firstObservation->seconds, *o.startGps);
  EXPECT_EQ(twin.firstObservation->fraction, 0.0);
  EXPECT_LT(norm(twin.approximatePosition - rec.receiverPosition), 5e-5 + 1e-9);
  EXPECT_EQ(twin.types.at('G'), win.gpsTypes);
  EXPECT_EQ(twin.types.at('R'), win.gloTypes);
  EXPECT_EQ(twin.glonassChannels, keep.layout.glonassChannels);
  EXPECT_GE(twin.glonassChannels.size(), 10u);

  const auto frames = RecordingReader(rec.recording.bytes()).all();
  // Fatal on failure, because twin.epochs is indexed with the frame number below. The same holds
  // for the satellite count of each frame.
  ASSERT_EQ(twin.epochs.size(), frames.size());
  std::size_t checked = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const RinexEpoch& ep = twin.epochs[k];
    EXPECT_EQ(ep.time.seconds, rec.epochs[k].gpsSeconds);
    EXPECT_EQ(ep.time.fraction, 0.0);
    EXPECT_EQ(ep.flag, 0);
    const std::vector<WireSat> sats = wireSatellites(frames[k]);
    ASSERT_EQ(ep.satellites.size(), sats.size()) << "frame " << k;
    for (std::size_t j = 0; j < sats.size(); ++j) {
      const WireSat& w = sats[j];
      const RinexSatelliteObservations& r = ep.satellites[j];
      ASSERT_EQ(r.system, w.system);
      ASSERT_EQ(r.number, w.number);
      // A GLONASS satellite must have its frequency channel in the twin's header. GPS satellites
      // pass through the second condition.
      EXPECT_EQ(twin.glonassChannels.count(w.number) == 1 || w.system == 'G', true) << w.number;
      const std::array<std::string, 4>& codes = keep.layout.codes.at(w.system);
      // Position in the satellite's row of values. It advances by four for every slot that has a
      // code, so an empty slot takes no columns. TLSE GPS with slots 0, 1 and 3 in use has C1C at
      // 0, C2X at 4 and C2W at 8.
      std::size_t column = 0;
      for (int i = 0; i < 4; ++i) {
        // An empty code means the layout has no signal in this slot for the system, so the wire
        // must not carry one either.
        if (codes[static_cast<std::size_t>(i)].empty()) {
          EXPECT_EQ(w.sig.count(i), 0u);
          continue;
        }
        SCOPED_TRACE(std::string(win.name) + " frame " + std::to_string(k) + " " + w.system + std::to_string(w.number) +
                     " " + codes[static_cast<std::size_t>(i)]);
        // at() turns a row that is too short into an exception instead of a read past its end.
        const std::optional<double> c = r.values.at(column), l = r.values.at(column + 1), d = r.values.at(column + 2),
                                    s = r.values.at(column + 3);
        // Advanced before the check for a missing signal: a signal this satellite lacks still
        // occupies its four blank columns, and skipping the step would shift all later slots.
        column += 4;
        const auto found = w.sig.find(i);
        if (found == w.sig.end()) {
          EXPECT_FALSE(c || l || d || s);
          continue;
        }
        const WireSignal& g = found->second;
        // Unlike the other three values, the pseudorange has no blank form here: a signal present
        // in the frame must have one.
        ASSERT_TRUE(c.has_value());
        EXPECT_NEAR(*c, g.psr, kF143);
        // A zero field is a value the frame does not carry: blank in the twin.
        EXPECT_EQ(l.has_value(), g.phase != 0.0);
        if (l) {
          EXPECT_NEAR(*l, g.phase, kF143);
        }
        EXPECT_EQ(d.has_value(), g.dop != 0.0);
        if (d) {
          EXPECT_NEAR(*d, g.dop, kF143);
        }
        EXPECT_EQ(s.has_value(), g.amplitude != 0);
        if (s) {
          // Example: an amplitude of 200 gives 46.0206 dB, written as 46.021, which is 0.0004 off
          // and within kF143.
          EXPECT_NEAR(*s, 20.0 * std::log10(static_cast<double>(g.amplitude)), kF143);
        }
        ++checked;
      }
      // The slots must account for the whole row, so surplus columns fail here.
      EXPECT_EQ(column, r.values.size());
    }
  }
  // Keeps the test from passing on nearly empty frames. Over the 40 frames of TLSE it asks for
  // more than 7.5 signals per frame on average.
  EXPECT_GT(checked, 300u);
  std::remove(path.c_str());
}

// The window's name becomes the test's suffix, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(RealData, RinexTwin, ::testing::ValuesIn(kWindows),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that cannot be opened gives an empty string, which makes the text searches of the callers
// fail.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A hand-made file: the continuation lines of SYS / # / OBS TYPES (more than 13 types) and
// GLONASS SLOT / FRQ # (more than 8 slots), blanks, negative values and the column layout.
TEST(RinexObservationWriter, LaysOutHeaderAndRecords) {
  RinexObservationHeader h;
  h.markerName = "TEST";
  h.receiverType = "RX";
  h.approximatePosition = {4627852.3986, 119640.3423, 4372994.4588};
  const std::vector<std::string> many = {"C1C", "L1C", "D1C", "S1C", "C2W", "L2W", "D2W",
                                         "S2W", "C2X", "L2X", "D2X", "S2X", "C1W", "L1W"};
  h.types['G'] = many;
  h.types['R'] = {"C1C", "L1C"};
  // Slots 1 to 10 get channels -7 to 2, which covers negative, zero and positive numbers and
  // spills two slots onto a second line.
  for (int slot = 1; slot <= 10; ++slot) h.glonassChannels[slot] = slot - 8;
  h.firstGps = secondsSinceGpsEpochDate({2024, 1, 1, 12, 0, 0});
  h.lastGps = h.firstGps + 59;
  h.interval = 1.0;
  const std::string path = ::testing::TempDir() + "writer_layout.rnx";
  {
    RinexObservationWriter w(path, h);
    // Starts with all 14 values blank. Filling just 0, 1 and 13 leaves a gap of eleven columns
    // inside the line.
    std::vector<std::optional<double>> g(many.size());
    g[0] = 20000000.123;
    // Rounded to three decimals this takes exactly the 14 characters of the field, sign included.
    g[1] = -123456789.1234;
    // Rounds to 0.000 and must still be printed: a small value is not a blank.
    g[13] = 0.0004;
    w.epoch(h.firstGps + 59, {{'G', 7, g}, {'R', 24, {21000000.5, std::nullopt}}});
    w.close();
  }
  const std::string text = slurp(path);
  const std::string epoch = "> 2024 01 01 12 00 59.0000000  0  2\n";
  // A column is 16 characters: 14 for the value and 2 for the flags. The gap is the 2 flag
  // characters of the second value plus eleven blank columns, 178 spaces in total.
  const std::string gps = "G07  20000000.123  -123456789.123" + std::string(2 + 16 * 11, ' ') + "         0.000\n";
  // The blank second value leaves no trailing spaces: the line ends after its last value.
  const std::string glo = "R24  21000000.500\n";
  // Searching for the three lines joined together also proves their order and that nothing stands
  // between them.
  EXPECT_NE(text.find(epoch + gps + glo), std::string::npos) << text;
  EXPECT_NE(text.find("  2024    01    01    12    00   00.0000000     GPS         TIME OF FIRST OBS   \n"),
            std::string::npos);
  // Eight slots fit on a line. The count of 10 appears on the first line alone, and the
  // continuation is indented to the same columns.
  EXPECT_NE(text.find(" 10 R01 -7 R02 -6 R03 -5 R04 -4 R05 -3 R06 -2 R07 -1 R08  0 GLONASS SLOT / FRQ #\n"
                      "    R09  1 R10  2"),
            std::string::npos);
  // Cut off before the first epoch, because the 80-character width holds for header lines and not
  // for the records.
  std::istringstream header(text.substr(0, text.find(epoch)));
  for (std::string l; std::getline(header, l);) EXPECT_EQ(l.size(), 80u) << l;

  const RinexObservations back = readRinexObservations(path);
  EXPECT_EQ(back.types.at('G'), many);
  EXPECT_EQ(back.glonassChannels.size(), 10u);
  EXPECT_EQ(back.glonassChannels.at(1), -7);
  EXPECT_EQ(back.glonassChannels.at(10), 2);
  ASSERT_EQ(back.epochs.size(), 1u);
  const RinexEpoch& e = back.epochs[0];
  EXPECT_EQ(e.time.seconds, h.firstGps + 59);
  ASSERT_EQ(e.satellites.size(), 2u);
  EXPECT_EQ(e.satellites[0].values.size(), many.size());
  // The fourth decimal was lost in writing, so the value expected back is the rounded one.
  EXPECT_DOUBLE_EQ(e.satellites[0].values[1].value(), -123456789.123);
  EXPECT_FALSE(e.satellites[0].values[2].has_value());
  // value() throws on a blank, so this also checks that the printed 0.000 is read as a value.
  EXPECT_DOUBLE_EQ(e.satellites[0].values[13].value(), 0.0);
  EXPECT_EQ(e.satellites[1].number, 24);
  EXPECT_FALSE(e.satellites[1].values[1].has_value());
  std::remove(path.c_str());
}

TEST(RinexObservationWriter, RejectsWhatItCannotWrite) {
  RinexObservationHeader h;
  h.types['G'] = {"C1C", "L1C"};
  const std::string path = ::testing::TempDir() + "writer_errors.rnx";
  struct Row {
    const char* what;
    RinexSatelliteObservations sat;
  };
  // Each row breaks one rule. Two need a fifteenth character: 1e10 prints as 10000000000.000 and
  // -1e9 as -1000000000.000. The last has a number too long for the two digits after the system
  // letter.
  const Row rows[] = {
      {"a system without types", {'R', 1, {1.0, 2.0}}},
      {"too few values", {'G', 1, {1.0}}},
      {"too many values", {'G', 1, {1.0, 2.0, 3.0}}},
      {"a value beyond F14.3", {'G', 1, {1e10, 2.0}}},
      {"a negative value beyond F14.3", {'G', 1, {1.0, -1e9}}},
      {"not a number", {'G', 1, {std::nan(""), 2.0}}},
      {"a number of three digits", {'G', 100, {1.0, 2.0}}},
  };
  // One writer serves all rows, so it has to go on refusing bad records after an earlier refusal.
  RinexObservationWriter w(path, h);
  for (const Row& r : rows) {
    try {
      // Time 0 is the start of GPS time, which is the date the message must name beside the file.
      w.epoch(0, {r.sat});
      // Records a failure without leaving the loop, so the remaining rows still run.
      ADD_FAILURE() << r.what << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("writer_errors.rnx"), std::string::npos) << r.what;
      EXPECT_NE(std::string(e.what()).find("1980-01-06 00:00:00"), std::string::npos) << r.what;
    }
  }
  w.close();
  // The largest value the field holds still goes out.
  RinexObservationWriter ok(path, h);
  // Both values fill their 14 characters completely, so the first follows the satellite's number
  // without a space.
  EXPECT_NO_THROW(ok.epoch(0, {{'G', 1, {9999999999.999, -999999999.999}}}));
  ok.close();
  EXPECT_NE(slurp(path).find("G019999999999.999  -999999999.999\n"), std::string::npos);

  h.types['E'] = {"C1C"};
  EXPECT_THROW(RinexObservationWriter(path, h), std::invalid_argument);
  // The unsupported system is taken out again, so that the next error can come from the path
  // alone. Bad content gives invalid_argument, a file that cannot be created runtime_error.
  h.types.erase('E');
  EXPECT_THROW(RinexObservationWriter(::testing::TempDir() + "no_such_dir/x.rnx", h), std::runtime_error);
  std::remove(path.c_str());
}

// The navigation writer beside the reader: the stations' navigation files (RINEX 3.05, 3.04
// merged IGS, RINEX 2 GPS and GLONASS) read, written and read back give every record's values
// again to the 12 decimals of D19.12 (a relative 1e-12, plus 1e-15 s for values that are 0 in
// one file and printed as 1e-20 in the other), and the header's values to the 4 decimals of
// the ionosphere's D12.4 and the 10 of TIME SYSTEM CORR.
struct NavFile {
  const char* name;
  // Files read together into one navigation set, which the test writes back as a single file.
  std::vector<const char*> paths;
};

void PrintTo(const NavFile& f, std::ostream* os) { *os << f.name; }

class RinexNavigationRoundTrip : public ::testing::TestWithParam<NavFile> {};

// The relative term covers the decimals printed and the constant covers values near zero. At a
// relative 1e-12 the two are equal for a magnitude of 1e-3; below that the constant governs.
void expectClose(double written, double read, double relative, const std::string& what) {
  EXPECT_NEAR(read, written, std::fabs(written) * relative + 1e-15) << what;
}

TEST_P(RinexNavigationRoundTrip, ReaderReadsBackWhatTheWriterWrote) {
  std::vector<std::string> paths;
  for (const char* p : GetParam().paths) {
    paths.push_back(qeltest::sharedData(p));
    QEL_REQUIRE_DATA(paths.back());
  }
  const RinexNavigation in = readRinexNavigation(paths);
  // Both systems must have records, otherwise the loops over them below would check nothing.
  ASSERT_FALSE(in.gps.empty());
  ASSERT_FALSE(in.glonass.empty());
  const std::string path = ::testing::TempDir() + "nav_round_trip_" + GetParam().name + ".rnx";
  RinexNavigationHeader h;
  h.program = "qelsim test";
  h.date = "20240101 000000 UTC";
  h.comments = {"a comment"};
  writeRinexNavigation(path, in, h);
  const RinexNavigation back = readRinexNavigation(path);

  const std::string text = slurp(path);
  // The header runs through the line break after END OF HEADER, so that line's width is checked
  // too.
  std::istringstream header(text.substr(0, text.find('\n', text.find("END OF HEADER")) + 1));
  for (std::string l; std::getline(header, l);) EXPECT_EQ(l.size(), 80u) << l;
  // rfind with position 0 tests whether the text begins with this line, without searching further.
  EXPECT_EQ(text.rfind("     3.04           N: GNSS NAV DATA    M: Mixed            RINEX VERSION / TYPE\n", 0), 0u);

  // Presence must match before the values are read: with a fatal check here, the block below does
  // not dereference an empty optional.
  ASSERT_EQ(back.klobuchar.has_value(), in.klobuchar.has_value());
  if (in.klobuchar) {
    for (std::size_t i = 0; i < 4; ++i) {
      expectClose(in.klobuchar->alpha[i], back.klobuchar->alpha[i], 5e-5, "alpha");
      expectClose(in.klobuchar->beta[i], back.klobuchar->beta[i], 5e-5, "beta");
    }
  }
  ASSERT_EQ(back.gpsUtc.has_value(), in.gpsUtc.has_value());
  if (in.gpsUtc) {
    expectClose(in.gpsUtc->a0, back.gpsUtc->a0, 1e-10, "A0");
    expectClose(in.gpsUtc->a1, back.gpsUtc->a1, 1e-9, "A1");
    EXPECT_EQ(back.gpsUtc->tot, in.gpsUtc->tot);
    EXPECT_EQ(back.gpsUtc->wnt, in.gpsUtc->wnt);
  }
  EXPECT_EQ(back.glonassUtc.has_value(), in.glonassUtc.has_value());
  if (in.glonassUtc) expectClose(*in.glonassUtc, *back.glonassUtc, 1e-10, "tau_C");
  ASSERT_EQ(back.leapSeconds.has_value(), in.leapSeconds.has_value());
  if (in.leapSeconds) {
    EXPECT_EQ(back.leapSeconds->deltaTls, in.leapSeconds->deltaTls);
    EXPECT_EQ(back.leapSeconds->wnLsf, in.leapSeconds->wnLsf);
  }

  // Records are paired by index, so the writer and reader must keep their number and order.
  ASSERT_EQ(back.gps.size(), in.gps.size());
  for (std::size_t k = 0; k < in.gps.size(); ++k) {
    const GpsEphemeris& a = in.gps[k].eph;
    const GpsEphemeris& b = back.gps[k].eph;
    const std::string at = "G" + std::to_string(a.prn) + " toe " + std::to_string(a.toeTime());
    // Fatal on a mismatch, since comparing the fields of two different satellites would just bury
    // the cause.
    ASSERT_EQ(b.prn, a.prn) << at;
    // Integer fields and the record's own times and accuracy have to survive exactly; the
    // real-valued fields follow with a tolerance.
    EXPECT_EQ(b.week, a.week) << at;
    EXPECT_EQ(b.toe, a.toe) << at;
    EXPECT_EQ(b.toc, a.toc) << at;
    EXPECT_EQ(b.iode, a.iode) << at;
    EXPECT_EQ(b.iodc, a.iodc) << at;
    EXPECT_EQ(b.health, a.health) << at;
    EXPECT_EQ(b.uraIndex, a.uraIndex) << at;
    EXPECT_EQ(b.l2Code, a.l2Code) << at;
    EXPECT_EQ(b.l2pDataFlag, a.l2pDataFlag) << at;
    EXPECT_EQ(b.fitFlag, a.fitFlag) << at;
    EXPECT_EQ(back.gps[k].transmission, in.gps[k].transmission) << at;
    EXPECT_EQ(back.gps[k].fitHours, in.gps[k].fitHours) << at;
    EXPECT_EQ(back.gps[k].accuracy, in.gps[k].accuracy) << at;
    // Pointers to members let one loop compare all these fields and name the failing one. A new
    // real-valued field is not compared until it gets a row here.
    const std::pair<const char*, double GpsEphemeris::*> fields[] = {
        {"sqrtA", &GpsEphemeris::sqrtA}, {"e", &GpsEphemeris::e},           {"i0", &GpsEphemeris::i0},
        {"omega0", &GpsEphemeris::omega0}, {"omega", &GpsEphemeris::omega}, {"m0", &GpsEphemeris::m0},
        {"dn", &GpsEphemeris::dn},       {"omegaDot", &GpsEphemeris::omegaDot}, {"idot", &GpsEphemeris::idot},
        {"cuc", &GpsEphemeris::cuc},     {"cus", &GpsEphemeris::cus},       {"crc", &GpsEphemeris::crc},
        {"crs", &GpsEphemeris::crs},     {"cic", &GpsEphemeris::cic},       {"cis", &GpsEphemeris::cis},
        {"af0", &GpsEphemeris::af0},     {"af1", &GpsEphemeris::af1},       {"af2", &GpsEphemeris::af2},
        {"tgd", &GpsEphemeris::tgd},
    };
    for (const auto& [name, field] : fields) expectClose(a.*field, b.*field, 1e-12, at + " " + name);
  }
  ASSERT_EQ(back.glonass.size(), in.glonass.size());
  for (std::size_t k = 0; k < in.glonass.size(); ++k) {
    const GloEphemeris& a = in.glonass[k].eph;
    const GloEphemeris& b = back.glonass[k].eph;
    const std::string at = "R" + std::to_string(a.slot) + " tb " + std::to_string(a.tbTime);
    ASSERT_EQ(b.slot, a.slot) << at;
    EXPECT_EQ(b.tbTime, a.tbTime) << at;
    EXPECT_EQ(b.tb, a.tb) << at;
    EXPECT_EQ(b.channel, a.channel) << at;
    EXPECT_EQ(b.bn, a.bn) << at;
    EXPECT_EQ(b.en, a.en) << at;
    EXPECT_EQ(back.glonass[k].utc.seconds, in.glonass[k].utc.seconds) << at;
    expectClose(in.glonass[k].frameTime, back.glonass[k].frameTime, 1e-12, at + " tk");
    // The GLONASS counterpart of the table above: position, velocity, acceleration and the clock
    // terms.
    const std::pair<const char*, double GloEphemeris::*> fields[] = {
        {"x", &GloEphemeris::x},   {"y", &GloEphemeris::y},   {"z", &GloEphemeris::z},
        {"vx", &GloEphemeris::vx}, {"vy", &GloEphemeris::vy}, {"vz", &GloEphemeris::vz},
        {"ax", &GloEphemeris::ax}, {"ay", &GloEphemeris::ay}, {"az", &GloEphemeris::az},
        {"tauN", &GloEphemeris::tauN}, {"gammaN", &GloEphemeris::gammaN},
    };
    for (const auto& [name, field] : fields) expectClose(a.*field, b.*field, 1e-12, at + " " + name);
  }
  std::remove(path.c_str());
}

const NavFile kNavFiles[] = {
    {"ESBC", {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"}},
    {"TLSE", {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"}},
    {"mosaic", {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"}},
    {"smartLoc", {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"}},
};

INSTANTIATE_TEST_SUITE_P(RealData, RinexNavigationRoundTrip, ::testing::ValuesIn(kNavFiles),
                         [](const auto& p) { return std::string(p.param.name); });

// A record the file cannot hold is refused before anything is written; so is a file that
// cannot be created.
TEST(RinexNavigationWriter, RejectsWhatItCannotWrite) {
  const std::string path = ::testing::TempDir() + "nav_errors.rnx";
  // Two acceptable records serve as templates. Each rejected case copies one and spoils a single
  // field, and the unspoiled pair is written successfully at the end, so the spoiled field is what
  // causes the error.
  RinexGpsRecord gps;
  gps.eph.prn = 5;
  gps.eph.week = 2295;
  RinexGloRecord glo;
  glo.eph.slot = 3;
  glo.eph.tbTime = secondsSinceGpsEpochDate({2024, 1, 1, 12, 15, 0});
  struct Row {
    const char* what;
    RinexNavigation nav;
  };
  std::vector<Row> rows;
  // The nearest numbers outside the range at either end.
  for (int prn : {0, 100}) {
    rows.push_back({"a GPS number outside 1..99", {}});
    rows.back().nav.gps.push_back(gps);
    rows.back().nav.gps.back().eph.prn = prn;
  }
  rows.push_back({"a GPS value not finite", {}});
  rows.back().nav.gps.push_back(gps);
  rows.back().nav.gps.back().eph.af1 = std::nan("");
  rows.push_back({"a GLONASS value not finite", {}});
  rows.back().nav.glonass.push_back(glo);
  rows.back().nav.glonass.back().eph.vz = HUGE_VAL;
  for (const Row& r : rows) {
    // Removes what an earlier row or run may have left, so a file found after the call was created
    // by that call.
    std::remove(path.c_str());
    try {
      writeRinexNavigation(path, r.nav, {});
      ADD_FAILURE() << r.what << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("nav_errors.rnx"), std::string::npos) << r.what << ": " << e.what();
    }
    EXPECT_FALSE(std::ifstream(path).good()) << r.what << ": a file was left";
  }
  RinexNavigation ok;
  ok.gps.push_back(gps);
  ok.glonass.push_back(glo);
  EXPECT_THROW(writeRinexNavigation(::testing::TempDir() + "no_such_dir/x.rnx", ok, {}), std::runtime_error);
  writeRinexNavigation(path, ok, {});
  const RinexNavigation back = readRinexNavigation(path);
  EXPECT_EQ(back.gps.size(), 1u);
  EXPECT_EQ(back.glonass.size(), 1u);
  // Values that were not set come back as absent, not as zeros.
  EXPECT_FALSE(back.klobuchar.has_value());
  EXPECT_FALSE(back.gpsUtc.has_value());
  EXPECT_FALSE(back.leapSeconds.has_value());
  std::remove(path.c_str());
}

}  // namespace
