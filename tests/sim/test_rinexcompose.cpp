// Recordings composed from the real RINEX files, read back with the independent wire reader:
// frame counts and instants, which seconds carry real epochs, the observations against the
// RINEX values (within the field's rounding: half of 2^-32 ms of light travel, 2^-24 kHz,
// 2^-16 cycle), the propagated ones against P - lambda D dt and L - D dt, the signal slots
// and the elevation mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "qelsim/frame.hpp"
#include "qelsim/orbit_glo.hpp"
#include "qelsim/orbit_gps.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/time.hpp"
#include "support/data.hpp"
#include "support/rinex_fixture.hpp"
#include "wire_reader.hpp"

namespace {

using namespace qelsim;

constexpr double kC = 299792458.0;
constexpr double kPsrUnit = kC * 0x1p-32 / 1000.0;  // m
constexpr double kDopUnit = 0x1p-24 * 1000.0;       // Hz
constexpr double kPhaseUnit = 0x1p-16;              // cycles

const char* kTlseObs = "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx";
const char* kTlseNav = "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx";
const char* kEsbcObs = "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx";
const char* kEsbcNav = "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx";
const char* kMosaicObs = "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx";
const char* kMosaicNav = "rinex/mosaicx5_2024176/mosaic_base_GR.nav";
const char* kBerlinObs = "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs";
const char* kBerlinNavN = "rinex/smartloc_berlin_2016158/brdc1580.16n";
const char* kBerlinNavG = "rinex/smartloc_berlin_2016158/brdc1580.16g";

// One signal as the wire carries it, converted back.
struct WireSignal {
  double psr = 0.0, dop = 0.0, phase = 0.0;
};
struct WireSat {
  bool gps = false;
  int number = 0;
  int channelByte = 0;
  std::uint16_t mask = 0;
  double elevation = 0.0;
  std::map<int, WireSignal> sig;
};

std::vector<WireSat> readFrame(const std::vector<std::uint8_t>& bytes) {
  const wire::Frame f = wire::parse(bytes);
  std::vector<WireSat> out;
  for (const wire::Block& b : f.blocks) {
    WireSat s;
    s.gps = b.gps();
    s.number = b.number();
    s.channelByte = b.byte1;
    s.mask = b.mask;
    for (int i : {0, 2}) {
      if (!b.sub[static_cast<std::size_t>(i)]) continue;
      const std::size_t o = b.at(i);
      s.sig[i] = {static_cast<double>(wire::s(bytes, o + 1, 6)) * kPsrUnit,
                  static_cast<double>(wire::s(bytes, o + 7, 4)) * kDopUnit,
                  static_cast<double>(wire::s(bytes, o + 11, 8)) * kPhaseUnit};
    }
    if (b.sub[0]) s.elevation = static_cast<double>(wire::u(bytes, b.at(0) + (s.gps ? 51 : 34), 2)) / 10.0;
    for (int i : {1, 3}) {
      if (!b.sub[static_cast<std::size_t>(i)]) continue;
      const std::size_t o = b.at(i);
      double psr = 0.0;
      if (b.sub[7]) {
        psr = static_cast<double>(wire::u(bytes, b.at(7) + (i == 1 ? 1 : 7), 6)) * kPsrUnit;
      } else {
        psr = s.sig.at(i - 1).psr + static_cast<double>(wire::s(bytes, o + 1, 4)) * kPsrUnit;
      }
      s.sig[i] = {psr, static_cast<double>(wire::s(bytes, o + 5, 4)) * kDopUnit,
                  static_cast<double>(wire::s(bytes, o + 9, 8)) * kPhaseUnit};
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> framesOf(const ComposedRecording& rec) {
  return RecordingReader(rec.recording.bytes()).all();
}

RinexComposeOptions optionsFor(const char* obs, std::vector<const char*> nav) {
  RinexComposeOptions o;
  o.observationFile = qeltest::sharedData(obs);
  for (const char* n : nav) o.navigationFiles.push_back(qeltest::sharedData(n));
  return o;
}

#define REQUIRE_ALL(o)                                   \
  QEL_REQUIRE_DATA((o).observationFile);                 \
  for (const std::string& n_ : (o).navigationFiles) QEL_REQUIRE_DATA(n_)

// The RINEX values of one satellite at one epoch, by type.
std::optional<double> rinexValue(const RinexObservations& obs, const RinexSatelliteObservations& s, const char* type) {
  const int i = obs.typeIndex(s.system, type);
  if (i < 0) return std::nullopt;
  return s.values.at(static_cast<std::size_t>(i));
}

const RinexEpoch& epochAt(const RinexObservations& obs, std::int64_t seconds, double fraction = 0.0) {
  for (const RinexEpoch& e : obs.epochs)
    if (e.time.seconds == seconds && std::fabs(e.time.fraction - fraction) < 1e-6) return e;
  throw std::out_of_range("no such epoch");
}

// The standard atmosphere at a height, as the frame header's tenths: 15 - 6.5e-3 h degrees
// Celsius, 1013.25 (1 - 2.2557e-5 h)^5.2568 hPa (the closed form of the standard atmosphere).
struct StationMeteo {
  int temperature, pressure;
};
StationMeteo standardAtmosphere(double h) {
  return {static_cast<int>(std::llround(10.0 * (15.0 - 6.5e-3 * h))),
          static_cast<int>(std::llround(10.0 * 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568)))};
}

// The expected slot of each code, per file and system, and the codes behind them.
struct Slots {
  char system;
  const char* codes[4];  // slot 0..3; nullptr = absent
};

struct DataSet {
  const char* name;
  const char* obs;
  std::vector<const char*> nav;
  std::int64_t span;  // frames composed (from the first epoch)
  Slots gps, glo;
};

const DataSet kSets[] = {
    // TLSE lists C2W before C2X: C2W -> slot 3, C2X (L2C) -> slot 1; GLONASS C2P -> 3, C2C -> 1.
    {"TLSE", kTlseObs, {kTlseNav}, 40, {'G', {"C1C", "C2X", nullptr, "C2W"}}, {'R', {"C1C", "C2C", nullptr, "C2P"}}},
    {"ESBC", kEsbcObs, {kEsbcNav}, 61, {'G', {"C1C", nullptr, nullptr, "C2W"}}, {'R', {"C1C", nullptr, nullptr, "C2P"}}},
    {"mosaic", kMosaicObs, {kMosaicNav}, 30, {'G', {"C1C", nullptr, nullptr, "C2W"}}, {'R', {"C1C", "C2C", nullptr, nullptr}}},
};

void PrintTo(const DataSet& d, std::ostream* os) { *os << d.name; }

class ComposedDataSet : public ::testing::TestWithParam<DataSet> {};

// Every real epoch's satellites in the frame at its second carry the RINEX values in the slot
// of their code; the propagated seconds carry the formula's values from the nearest epoch.
TEST_P(ComposedDataSet, ObservationsInTheirSlots) {
  const DataSet& set = GetParam();
  RinexComposeOptions o = optionsFor(set.obs, set.nav);
  REQUIRE_ALL(o);
  const RinexObservations obs = readRinexObservations(o.observationFile);
  const std::int64_t first = obs.epochs.front().time.seconds;
  o.startGps = first;
  o.endGps = first + set.span - 1;
  const ComposedRecording rec = composeFromRinex(o);
  const auto frames = framesOf(rec);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(set.span));
  ASSERT_EQ(rec.epochs.size(), frames.size());
  const StationMeteo meteo = standardAtmosphere(geodeticFromEcef(rec.receiverPosition).height);
  std::size_t checkedSignals = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const ComposedEpoch& ce = rec.epochs[k];
    ASSERT_EQ(ce.gpsSeconds, first + static_cast<std::int64_t>(k));
    const wire::Frame header = wire::parse(frames[k]);
    EXPECT_EQ(header.receiverTime, receiverTimeFromGpsSeconds(ce.gpsSeconds, rec.leapSeconds));
    EXPECT_EQ(header.gpsMinusUtc, 18);
    EXPECT_EQ(header.temperature, meteo.temperature);
    EXPECT_EQ(header.pressure, meteo.pressure);
    EXPECT_EQ(header.humidity, 500);
    const std::int64_t source = ce.gpsSeconds - static_cast<std::int64_t>(std::llround(ce.sourceOffset));
    const RinexEpoch& ep = epochAt(obs, source);
    const double dt = ce.sourceOffset;
    const std::vector<WireSat> sats = readFrame(frames[k]);
    EXPECT_EQ(sats.size(), ce.gps + ce.glonass);
    for (const WireSat& w : sats) {
      const char sys = w.gps ? 'G' : 'R';
      const RinexSatelliteObservations* s = nullptr;
      for (const auto& x : ep.satellites)
        if (x.system == sys && x.number == w.number) s = &x;
      ASSERT_NE(s, nullptr) << sys << w.number;
      const int channel = w.gps ? 0 : (w.channelByte > 24 ? w.channelByte - 32 : w.channelByte);
      if (!w.gps) {
        EXPECT_EQ(channel, obs.glonassChannels.at(w.number));
      }
      const Slots& slots = w.gps ? set.gps : set.glo;
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(std::string(set.name) + " " + sys + std::to_string(w.number) + " slot " + std::to_string(i) +
                     " frame " + std::to_string(k));
        const char* code = slots.codes[i];
        const std::optional<double> p = code ? rinexValue(obs, *s, code) : std::nullopt;
        const bool expected = p.has_value();
        ASSERT_EQ(w.sig.count(i) == 1, expected);
        if (!expected) continue;
        std::string band(code);
        band[0] = 'D';
        const double d = rinexValue(obs, *s, band.c_str()).value();
        band[0] = 'L';
        const std::optional<double> l = rinexValue(obs, *s, band.c_str());
        const bool l1 = i == 0 || i == 2;
        const double f = w.gps ? (l1 ? kGpsL1 : kGpsL2) : (l1 ? glonassL1(channel) : glonassL2(channel));
        const WireSignal& g = w.sig.at(i);
        EXPECT_NEAR(g.psr, *p - kC / f * d * dt, 0.5 * kPsrUnit + 1e-6);
        EXPECT_NEAR(g.dop, d, 0.5 * kDopUnit + 1e-9);
        EXPECT_NEAR(g.phase, l ? *l - d * dt : 0.0, 0.5 * kPhaseUnit + 1e-6);
        ++checkedSignals;
      }
      EXPECT_GE(w.elevation, o.elevationMask);
    }
  }
  EXPECT_GT(checkedSignals, 100u);
}

INSTANTIATE_TEST_SUITE_P(RealData, ComposedDataSet, ::testing::ValuesIn(kSets),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RinexCompose, EsbcThirtySecondEpochsOneInThirtyReal) {
  RinexComposeOptions o = optionsFor(kEsbcObs, {kEsbcNav});
  REQUIRE_ALL(o);
  const ComposedRecording rec = composeFromRinex(o);
  // 00:00:00 .. 00:59:30 GPST at 1 Hz.
  ASSERT_EQ(rec.epochs.size(), 3571u);
  for (std::size_t k = 0; k < rec.epochs.size(); ++k) {
    const ComposedEpoch& e = rec.epochs[k];
    const std::int64_t inCycle = static_cast<std::int64_t>(k % 30);
    EXPECT_EQ(e.real, inCycle == 0) << k;
    // The nearest epoch; the earlier one at the 15-s tie.
    EXPECT_DOUBLE_EQ(e.sourceOffset, static_cast<double>(inCycle <= 15 ? inCycle : inCycle - 30)) << k;
  }
  EXPECT_EQ(rec.leapSeconds, 18);
  EXPECT_NE(rec.description.find("ESBC00DNK"), std::string::npos);
}

TEST(RinexCompose, BerlinEpochsBroughtToWholeSeconds) {
  RinexComposeOptions o = optionsFor(kBerlinObs, {kBerlinNavN, kBerlinNavG});
  REQUIRE_ALL(o);
  const RinexObservations obs = readRinexObservations(o.observationFile);
  const ComposedRecording rec = composeFromRinex(o);
  // 11:10:41.7 rounds to :42, 11:15:25.099 to :25: 284 seconds. The file gives no position
  // and no GLONASS channels: the composer fixes a position and takes the channels from the
  // navigation records; GPS - UTC is the navigation header's 17 s.
  ASSERT_EQ(rec.epochs.size(), 284u);
  EXPECT_EQ(rec.leapSeconds, 17);
  EXPECT_EQ(norm(rec.approximatePosition), 0.0);
  // Potsdamer Platz, within a few km.
  EXPECT_LT(norm(rec.receiverPosition - Vec3{3783000.0, 899000.0, 5038000.0}), 5000.0);
  const auto frames = framesOf(rec);
  std::size_t glonass = 0, real = 0;
  for (std::size_t k = 0; k < rec.epochs.size(); ++k) {
    const ComposedEpoch& e = rec.epochs[k];
    EXPECT_LE(std::fabs(e.sourceOffset), 0.15 + 1e-9);
    real += e.real ? 1 : 0;
    glonass += e.glonass;
    // Its source epoch exists and no other epoch is nearer to the second.
    double nearest = 1e9;
    for (const RinexEpoch& ep : obs.epochs) nearest = std::min(nearest, std::fabs(ep.time.since(e.gpsSeconds)));
    EXPECT_NEAR(std::fabs(e.sourceOffset), nearest, 1e-9);
    // Only L1 C/A in this file.
    for (const WireSat& w : readFrame(frames[k])) EXPECT_EQ(w.mask & 0x0E, 0);
  }
  EXPECT_GT(real, 50u);
  EXPECT_LT(real, 284u);
  EXPECT_GT(glonass, 0u);
  // The first frame: its value moved from its source epoch with the Doppler.
  const ComposedEpoch& e = rec.epochs[2];
  if (!e.real) {
    const double whole = std::floor(-e.sourceOffset);
    const RinexEpoch& ep = epochAt(obs, e.gpsSeconds + static_cast<std::int64_t>(whole), -e.sourceOffset - whole);
    for (const WireSat& w : readFrame(frames[2])) {
      if (!w.gps) continue;
      for (const auto& s : ep.satellites) {
        if (s.system != 'G' || s.number != w.number) continue;
        const double p = rinexValue(obs, s, "C1C").value(), d = rinexValue(obs, s, "D1C").value();
        EXPECT_NEAR(w.sig.at(0).psr, p - kC / kGpsL1 * d * e.sourceOffset, 0.5 * kPsrUnit + 1e-6);
      }
    }
  }
}

TEST(RinexCompose, OptionsSelectSignalsSystemsAndMask) {
  RinexComposeOptions o = optionsFor(kTlseObs, {kTlseNav});
  REQUIRE_ALL(o);
  const RinexObservations obs = readRinexObservations(o.observationFile);
  o.startGps = obs.epochs.front().time.seconds;
  o.endGps = *o.startGps + 4;
  const auto base = framesOf(composeFromRinex(o));
  const auto count = [](const std::vector<std::vector<std::uint8_t>>& frames, bool gps) {
    std::size_t n = 0;
    for (const auto& f : frames)
      for (const WireSat& w : readFrame(f)) n += w.gps == gps ? 1 : 0;
    return n;
  };
  ASSERT_GT(count(base, true), 0u);
  ASSERT_GT(count(base, false), 0u);

  RinexComposeOptions l1 = o;
  l1.l1Only = true;
  for (const auto& f : framesOf(composeFromRinex(l1)))
    for (const WireSat& w : readFrame(f)) EXPECT_EQ(w.mask & 0x0A, 0) << w.number;

  RinexComposeOptions gpsOnly = o;
  gpsOnly.glonass = false;
  const auto g = framesOf(composeFromRinex(gpsOnly));
  EXPECT_EQ(count(g, false), 0u);
  EXPECT_EQ(count(g, true), count(base, true));

  // A higher mask only removes satellites, and every one left is above it.
  RinexComposeOptions high = o;
  high.elevationMask = 40.0;
  const auto h = framesOf(composeFromRinex(high));
  for (std::size_t k = 0; k < h.size(); ++k) {
    const std::vector<WireSat> low = readFrame(base[k]);
    for (const WireSat& w : readFrame(h[k])) {
      EXPECT_GE(w.elevation, 40.0);
      bool inBase = false;
      for (const WireSat& b : low) inBase = inBase || (b.gps == w.gps && b.number == w.number);
      EXPECT_TRUE(inBase);
    }
    std::size_t above = 0;
    for (const WireSat& b : low) above += b.elevation >= 40.05 ? 1 : 0;
    EXPECT_GE(readFrame(h[k]).size(), above);
    EXPECT_LT(readFrame(h[k]).size(), low.size());
  }

  RinexComposeOptions few = o;
  few.channels = 5;
  for (const auto& f : framesOf(composeFromRinex(few))) EXPECT_EQ(readFrame(f).size(), 5u);

  RinexComposeOptions leap = o;
  leap.leapSeconds = 17;
  EXPECT_EQ(wire::parse(framesOf(composeFromRinex(leap)).front()).gpsMinusUtc, 17);
}

TEST(RinexCompose, ErrorsNameTheFile) {
  RinexComposeOptions o = optionsFor(kTlseObs, {"rinex/no_such_nav.rnx"});
  QEL_REQUIRE_DATA(o.observationFile);
  try {
    (void)composeFromRinex(o);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_nav.rnx"), std::string::npos);
  }
  RinexComposeOptions none = optionsFor(kTlseObs, {kTlseNav});
  none.gps = none.glonass = false;
  EXPECT_THROW(composeFromRinex(none), std::invalid_argument);
}

// A column the composer does not use (a receiver's channel number "X1") changes nothing in the
// recording; the composition tells it once.
TEST(RinexCompose, UnusedTypeLeavesTheRecordingAsItIs) {
  RinexComposeOptions o = optionsFor(kEsbcObs, {kEsbcNav});
  REQUIRE_ALL(o);
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText text = qeltest::RinexObsText::read(o.observationFile).keepEpochs(0, 4);
  text.write(dir.path("plain.rnx"));
  text.insertType('R', 4, "X1", [](int slot) { return std::to_string(slot) + ".000"; });
  text.write(dir.path("x1.rnx"));
  o.observationFile = dir.path("plain.rnx");
  const ComposedRecording plain = composeFromRinex(o);
  o.observationFile = dir.path("x1.rnx");
  const ComposedRecording x1 = composeFromRinex(o);
  EXPECT_TRUE(plain.messages.empty());
  ASSERT_EQ(x1.messages.size(), 1u);
  EXPECT_NE(x1.messages.front().text.find("X1 (GLONASS)"), std::string::npos) << x1.messages.front().text;
  EXPECT_EQ(x1.recording.bytes(), plain.recording.bytes());
  EXPECT_GT(plain.epochs.size(), 60u);
}

// The GPS subframe or GLONASS string a block carries (sub-block 0 bytes 21..50 / 21..31).
std::vector<std::uint8_t> navigationBytes(const std::vector<std::uint8_t>& frame, const wire::Block& b) {
  const std::size_t o = b.at(0) + 21;
  return {frame.begin() + static_cast<std::ptrdiff_t>(o), frame.begin() + static_cast<std::ptrdiff_t>(o + (b.gps() ? 30 : 11))};
}

// ESBC's 30-s file without its Doppler columns, as IGS and EUREF 30-s files often come: the
// composer derives the Dopplers, so the seconds between the epochs carry the satellites, and
// their navigation data, as the recording of the file with Dopplers does. Five minutes.
TEST(RinexCompose, DerivedDopplersCarryTheSecondsBetweenEpochs) {
  RinexComposeOptions o = optionsFor(kEsbcObs, {kEsbcNav});
  REQUIRE_ALL(o);
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText text = qeltest::RinexObsText::read(o.observationFile).keepEpochs(0, 11);
  text.write(dir.path("with.rnx"));
  text.removeKind('D').write(dir.path("without.rnx"));
  o.observationFile = dir.path("with.rnx");
  const ComposedRecording with = composeFromRinex(o);
  o.observationFile = dir.path("without.rnx");
  const ComposedRecording without = composeFromRinex(o);
  EXPECT_TRUE(with.messages.empty());
  ASSERT_EQ(without.messages.size(), 2u);
  EXPECT_EQ(without.messages[0].text.rfind(dir.path("without.rnx") + ": no GPS Doppler D1C, D2W: derived, ", 0), 0u)
      << without.messages[0].text;
  EXPECT_EQ(without.messages[1].text.rfind(dir.path("without.rnx") + ": no GLONASS Doppler D1C, D2P: derived, ", 0), 0u)
      << without.messages[1].text;

  const auto a = framesOf(with), b = framesOf(without);
  ASSERT_EQ(a.size(), 301u);
  ASSERT_EQ(b.size(), a.size());
  // At the real epochs the derived Dopplers differ from the receiver's by up to 1 Hz, nearly
  // all of it common to every satellite (the receiver clock's frequency wanders within the
  // 60 s of a central difference; a velocity solution takes it into its clock drift). Taken
  // away as the mean range-rate difference of the epoch, what remains per signal is the noise
  // of the receiver's instantaneous Doppler against a 60-s mean rate (measured: 0.18 m/s
  // common, 0.046 m/s per signal). The moved seconds' pseudoranges differ by what the Dopplers
  // do times up to 15 s (measured: 2.9 m).
  constexpr double kCommonMode = 0.25;  // m/s, |mean range-rate difference| of an epoch
  constexpr double kPerSignal = 0.08;   // m/s, each signal's range-rate difference beside it
  constexpr double kMoved = 4.0;        // m, pseudorange of a moved second
  double worstCommon = 0.0, worstSignal = 0.0, worstMoved = 0.0;
  std::size_t blocks = 0, rates = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const wire::Frame fa = wire::parse(a[k]), fb = wire::parse(b[k]);
    ASSERT_EQ(fa.blocks.size(), fb.blocks.size());
    const std::vector<WireSat> sa = readFrame(a[k]), sb = readFrame(b[k]);
    std::vector<double> rate;  // m/s, derived minus the receiver's, by signal
    for (std::size_t j = 0; j < sa.size(); ++j) {
      ASSERT_EQ(sb[j].gps, sa[j].gps);
      ASSERT_EQ(sb[j].number, sa[j].number);
      ASSERT_EQ(sb[j].mask, sa[j].mask);
      EXPECT_EQ(navigationBytes(b[k], fb.blocks[j]), navigationBytes(a[k], fa.blocks[j]));
      ++blocks;
      const int channel = sa[j].gps ? 0 : (sa[j].channelByte > 24 ? sa[j].channelByte - 32 : sa[j].channelByte);
      for (const auto& [slot, sig] : sa[j].sig) {
        const WireSignal& d = sb[j].sig.at(slot);
        if (with.epochs[k].real) {
          EXPECT_EQ(d.psr, sig.psr);
          const bool l1 = slot == 0 || slot == 2;
          const double f = sa[j].gps ? (l1 ? kGpsL1 : kGpsL2) : (l1 ? glonassL1(channel) : glonassL2(channel));
          rate.push_back(kC / f * (d.dop - sig.dop));
        } else {
          worstMoved = std::max(worstMoved, std::fabs(d.psr - sig.psr));
        }
      }
    }
    if (rate.empty()) continue;
    double mean = 0.0;
    for (double r : rate) mean += r / static_cast<double>(rate.size());
    worstCommon = std::max(worstCommon, std::fabs(mean));
    for (double r : rate) worstSignal = std::max(worstSignal, std::fabs(r - mean));
    rates += rate.size();
  }
  EXPECT_LT(worstCommon, kCommonMode);
  EXPECT_LT(worstSignal, kPerSignal);
  EXPECT_LT(worstMoved, kMoved);
  EXPECT_GT(rates, 350u);
  EXPECT_GT(blocks, 3000u);
}

// A break in the carrier phase of one satellite between two epochs: the Dopplers derived at the
// epochs on either side of it come from the phase on their other side, as close to the central
// difference over the unbroken phase as a one-sided rate over two steps comes; a rate across
// the break would be off by the jump over the 60 s of the central difference. The composer
// sees a break by the loss-of-lock indicator, or by the phase and pseudorange changes parting.
TEST(RinexCompose, DerivedDopplersSkipPhaseBreaks) {
  RinexComposeOptions o = optionsFor(kEsbcObs, {kEsbcNav});
  REQUIRE_ALL(o);
  struct Row {
    const char* name;
    double jump;  // cycles added to G05 L1C from epoch 5 on
    int lli;      // loss-of-lock indicator written at epoch 5
  };
  // 20 cycles are 3.8 m, within what phase and code may part by over 30 s; 1000 are not.
  const Row rows[] = {{"jump seen by the pseudorange", 1000.0, 0}, {"loss of lock flagged", 20.0, 1}};
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText clean = qeltest::RinexObsText::read(o.observationFile).keepEpochs(0, 11);
  clean.removeKind('D').write(dir.path("clean.rnx"));
  o.observationFile = dir.path("clean.rnx");
  const auto reference = framesOf(composeFromRinex(o));
  const auto dopplerOfG05 = [](const std::vector<std::uint8_t>& frame) {
    for (const WireSat& w : readFrame(frame))
      if (w.gps && w.number == 5) return w.sig.at(0).dop;
    throw std::out_of_range("no G05");
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qeltest::RinexObsText broken = clean;
    for (std::size_t k = 5; k < 11; ++k) {
      broken.editValue(k, "G05", "L1C", [&](double& v, int& lli) {
        v += row.jump;
        if (k == 5) lli = row.lli;
      });
    }
    broken.write(dir.path("broken.rnx"));
    o.observationFile = dir.path("broken.rnx");
    const auto frames = framesOf(composeFromRinex(o));
    for (std::size_t k : {4u, 5u}) {
      const double d = dopplerOfG05(frames[30 * k]), ref = dopplerOfG05(reference[30 * k]);
      EXPECT_NEAR(d, ref, 0.1) << "epoch " << k;  // measured: 0.05 Hz; across the break 0.33 Hz and up
    }
    EXPECT_EQ(dopplerOfG05(frames[30 * 8]), dopplerOfG05(reference[30 * 8]));  // far from the break
  }
}

// RINEX 4.00 versions of trimmed RINEX 3 files (tests/support/rinex_fixture.hpp writes them,
// with records of other kinds a reader must read past) compose the same recording as the
// RINEX 3 files, byte for byte, in every pairing: ESBC's navigation is RINEX 3.05 (GLONASS
// records with their fourth orbit line), TLSE's and mosaic's 3.04 (without; TLSE's with D
// exponents).
struct Rinex4Row {
  const char* name;
  const char* obs;
  const char* nav;
  std::size_t epochs;
};
const Rinex4Row kRinex4Rows[] = {
    {"ESBC", kEsbcObs, kEsbcNav, 5},
    {"TLSE", kTlseObs, kTlseNav, 60},
    {"mosaic", kMosaicObs, kMosaicNav, 60},
};

TEST(RinexCompose, Rinex4ComposesAsRinex3) {
  for (const Rinex4Row& row : kRinex4Rows) {
    SCOPED_TRACE(row.name);
    RinexComposeOptions o = optionsFor(row.obs, {row.nav});
    REQUIRE_ALL(o);
    const qeltest::FixtureDir dir;
    const qeltest::RinexObsText obs = qeltest::RinexObsText::read(o.observationFile).keepEpochs(0, row.epochs);
    obs.write(dir.path("obs3.rnx"));
    qeltest::RinexObsText(obs).setVersion("4.00").write(dir.path("obs4.rnx"));
    const std::int64_t t0 = qelsim::secondsSinceGpsEpochDate(
        {std::stoi(obs.epochs.front().front().substr(2, 4)), std::stoi(obs.epochs.front().front().substr(7, 2)),
         std::stoi(obs.epochs.front().front().substr(10, 2)), 0, 0, 0});
    qeltest::RinexNavText nav = qeltest::RinexNavText::read(o.navigationFiles.front());
    nav.keepWithin(t0 - 6 * 3600, t0 + 30 * 3600);  // the day, and the records before it that count
    nav.write(dir.path("nav3.rnx"));
    nav.writeRinex4(dir.path("nav4.rnx"));
    std::vector<std::uint8_t> reference;
    for (const char* v_obs : {"obs3.rnx", "obs4.rnx"}) {
      for (const char* v_nav : {"nav3.rnx", "nav4.rnx"}) {
        SCOPED_TRACE(std::string(v_obs) + " " + v_nav);
        o.observationFile = dir.path(v_obs);
        o.navigationFiles = {dir.path(v_nav)};
        const ComposedRecording rec = composeFromRinex(o);
        EXPECT_TRUE(rec.messages.empty());
        if (reference.empty()) {
          reference = rec.recording.bytes();
          std::size_t blocks = 0;
          for (const ComposedEpoch& e : rec.epochs) blocks += e.gps + e.glonass;
          EXPECT_GT(blocks, 500u);
        } else {
          EXPECT_EQ(rec.recording.bytes(), reference);
        }
      }
    }
  }
}

// Navigation data that does not fit the observations: another day's file (the records moved by
// whole days, as the same satellites' broadcast of that day), or a file without one system's
// records. Each selected system observed without a record within 4 h is warned of, naming the
// navigation file; when no frame can carry a satellite, the composition says why.
TEST(RinexCompose, NavigationThatDoesNotFitIsWarnedOf) {
  struct Row {
    const char* name;
    int shiftDays;
    bool dropGlonass;
    bool glonass;                       // composed
    std::vector<std::string> warnings;  // one each, in order
    bool satellites;                    // some frame carries one
  };
  const Row rows[] = {
      {"next day", 1, false, true, {"no GPS navigation record within 4 h", "no GLONASS navigation record within 4 h"}, false},
      {"three days before", -3, false, true, {"no GPS navigation record within 4 h", "no GLONASS navigation record within 4 h"}, false},
      {"GPS only", 0, true, true, {"no GLONASS navigation record, though "}, true},
      {"GPS only, GPS composed", 0, true, false, {}, true},
      {"as it is", 0, false, true, {}, true},
  };
  RinexComposeOptions base = optionsFor(kEsbcObs, {kEsbcNav});
  REQUIRE_ALL(base);
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText::read(base.observationFile).keepEpochs(0, 5).write(dir.path("obs.rnx"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qeltest::RinexNavText nav = qeltest::RinexNavText::read(base.navigationFiles.front());
    if (row.shiftDays != 0) nav.shiftDays(row.shiftDays);
    if (row.dropGlonass) nav.dropSystem('R');
    nav.write(dir.path("nav.rnx"));
    RinexComposeOptions o = base;
    o.observationFile = dir.path("obs.rnx");
    o.navigationFiles = {dir.path("nav.rnx")};
    o.glonass = row.glonass;
    const ComposedRecording rec = composeFromRinex(o);
    ASSERT_EQ(rec.messages.size(), row.warnings.size());
    for (std::size_t i = 0; i < row.warnings.size(); ++i) {
      EXPECT_EQ(rec.messages[i].kind, RinexMessage::Kind::warning);
      EXPECT_EQ(rec.messages[i].text.rfind(dir.path("nav.rnx") + ": " + row.warnings[i], 0), 0u) << rec.messages[i].text;
    }
    std::size_t gps = 0, glonass = 0;
    for (const ComposedEpoch& e : rec.epochs) gps += e.gps, glonass += e.glonass;
    EXPECT_EQ(gps + glonass > 0, row.satellites);
    EXPECT_EQ(rec.noSatelliteReason.empty(), row.satellites) << rec.noSatelliteReason;
    if (row.dropGlonass) {
      EXPECT_EQ(glonass, 0u);
    }
  }
}

// The frame headers' meteorology: the standard atmosphere at the receiver's height (the
// header's APPROX POSITION, or the position option), kept within what the receiver's reader
// takes as valid (pressure from 600 hPa); or the values asked for, which must fit.
TEST(RinexCompose, FramesCarryTheStandardAtmosphereAtTheReceiver) {
  struct Row {
    const char* name;
    std::optional<double> height;  // position option 46.5 N 8 E at this height; else TLSE's header
    std::optional<SurfaceMeteo> meteo;
    int temperature, pressure, humidity;  // tenths in the header; humidity 0 when refused
  };
  const StationMeteo tlse = standardAtmosphere(geodeticFromEcef({4627852.5264, 119640.5140, 4372994.8358}).height);
  const Row rows[] = {
      {"TLSE's APPROX POSITION", std::nullopt, std::nullopt, tlse.temperature, tlse.pressure, 500},
      {"1650 m", 1650.0, std::nullopt, 43, 8301, 500},       // 4.275 C, 830.09 hPa
      {"5000 m: 540 hPa kept at 600", 5000.0, std::nullopt, -175, 6000, 500},
      {"below the ellipsoid, as at 0 m", -30.0, std::nullopt, 150, 10133, 500},
      {"given", 1650.0, SurfaceMeteo{21.5, 1020.0, 80.0}, 215, 10200, 800},
      {"given, the edges", 1650.0, SurfaceMeteo{-60.0, 1099.94, 0.0}, -600, 10999, 0},
  };
  RinexComposeOptions o = optionsFor(kTlseObs, {kTlseNav});
  REQUIRE_ALL(o);
  const qeltest::FixtureDir dir;
  qeltest::RinexObsText::read(o.observationFile).keepEpochs(0, 3).write(dir.path("obs.rnx"));
  o.observationFile = dir.path("obs.rnx");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RinexComposeOptions r = o;
    if (row.height) r.position = ecefFromGeodetic({46.5, 8.0, *row.height});
    r.meteo = row.meteo;
    const ComposedRecording rec = composeFromRinex(r);
    for (const auto& f : framesOf(rec)) {
      const wire::Frame h = wire::parse(f);
      EXPECT_EQ(h.temperature, row.temperature);
      EXPECT_EQ(h.pressure, row.pressure);
      EXPECT_EQ(h.humidity, row.humidity);
    }
  }
  // Values a frame cannot carry, or the receiver would refuse, are refused.
  for (const SurfaceMeteo& bad : {SurfaceMeteo{60.1, 1000.0, 50.0}, SurfaceMeteo{15.0, 1099.95, 50.0},
                                  SurfaceMeteo{15.0, 599.9, 50.0}, SurfaceMeteo{15.0, 1000.0, 100.1},
                                  SurfaceMeteo{15.0, 1000.0, -0.1}, SurfaceMeteo{std::nan(""), 1000.0, 50.0}}) {
    RinexComposeOptions r = o;
    r.meteo = bad;
    EXPECT_THROW(composeFromRinex(r), std::invalid_argument) << bad.temperature << " " << bad.pressure << " " << bad.humidity;
  }
}

TEST(RinexCompose, TypesTheComposerUses) {
  struct Row {
    char sys;
    const char* type;
    bool used;
  };
  const Row rows[] = {{'G', "C1C", true},  {'G', "L2W", true},  {'G', "D2X", true},  {'G', "S1C", true},
                      {'G', "X1", false},  {'G', "C5Q", false}, {'G', "L5Q", false}, {'G', "C1", false},
                      {'R', "C2C", true},  {'R', "D1P", true},  {'R', "C2W", false}, {'R', "X1", false},
                      {'E', "C1C", false}, {'G', "W1C", false}};
  for (const Row& r : rows) EXPECT_EQ(rinexTypeUsed(r.sys, r.type), r.used) << r.sys << r.type;
}

TEST(RinexCompose, SlotMappingAndLeapTable) {
  struct Row {
    char sys;
    const char* code;
    int slot;
  };
  const Row rows[] = {{'R', "C1C", 0}, {'R', "C2C", 1}, {'R', "C1P", 2}, {'R', "C2P", 3}, {'G', "C1C", 0},
                      {'G', "C2L", 1}, {'G', "C2S", 1}, {'G', "C2X", 1}, {'G', "C1W", 2}, {'G', "C1P", 2},
                      {'G', "C2W", 3}, {'G', "C2P", 3}, {'G', "C5Q", -1}, {'R', "C2W", -1}, {'E', "C1C", -1}};
  for (const Row& r : rows) EXPECT_EQ(rinexSignalSlot(r.sys, r.code), r.slot) << r.sys << r.code;
  // 2016-12-31 23:59:59 UTC is GPS 17 s later; the leap second follows.
  const std::int64_t newYear = secondsSinceGpsEpochDate({2017, 1, 1, 0, 0, 0});
  EXPECT_EQ(gpsMinusUtcAt(newYear + 17), 17);
  EXPECT_EQ(gpsMinusUtcAt(newYear + 18), 18);
  EXPECT_EQ(gpsMinusUtcAt(secondsSinceGpsEpochDate({2016, 6, 6, 0, 0, 0})), 17);
}

}  // namespace
