// A wrong fix is never written as a good one: the embedded sample recording corrupted as a
// damaged link or file would corrupt it, solved by the host's default chain (integrity
// monitoring and the plausibility checks) beside the plain chain.
//
// The sample is the synthetic scenario of sim/make_sample (its default configuration, with the
// navigation payloads): each case recomposes the frames it damages from the scenario, changes
// one field as a flipped bit or a changed byte would, and keeps every other frame as the
// sample has it. The receiver stands still at the scenario's point, so a fix's error is its
// distance from that point.
//
// Per case the table gives the frames damaged; an epoch is bad when the plain chain's fix of
// it lies more than kBad from the antenna. The default chain must write no fix that far off,
// and must keep the good epochs: those the plain chain solved within kGood are fixes of the
// default chain too, but for at most `lost` of them (the epochs after a damaged one whose
// judgement depends on it: the time check's next frame, the speed check's distance from the
// last accepted fix).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pipeline.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/payload.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/scenario.hpp"
#include "recording.hpp"

namespace {

constexpr double kBad = 100.0;  // m: a fix this far from the antenna is wrong
constexpr double kGood = 30.0;  // m: a fix this near is a good one
constexpr int kBoth[] = {qeltool::kSysBoth};

const std::vector<std::vector<std::uint8_t>>& sampleFrames() {
  static const std::vector<std::vector<std::uint8_t>> frames =
      qelsim::RecordingReader::fromFile(QEL_SAMPLE_PATH).all();
  return frames;
}

qelsim::Scenario& scenario() {
  static qelsim::Scenario* sc = [] {
    auto* s = new qelsim::Scenario(qelsim::ScenarioConfig{});
    s->setPayloadProvider(qelsim::navigationPayloadProvider());
    return s;
  }();
  return *sc;
}

double antenna(int k) {
  const qelsim::Vec3& r = scenario().receiverEcef();
  return k == 0 ? r.x : k == 1 ? r.y : r.z;
}

// One damage: which frames, and what it does to the scenario's frame k.
struct Damage {
  std::int64_t from = 0, to = 0;  // frames [from, to)
  std::function<void(qelsim::Frame&, std::int64_t)> apply;
};

std::vector<std::vector<std::uint8_t>> damaged(const Damage& d) {
  std::vector<std::vector<std::uint8_t>> frames = sampleFrames();
  for (std::int64_t k = d.from; k < d.to && k < static_cast<std::int64_t>(frames.size()); ++k) {
    qelsim::Frame f = scenario().frame(k);
    d.apply(f, k);
    frames[static_cast<std::size_t>(k)] = qelsim::compose(f);
  }
  return frames;
}

// What a chain made of one epoch (frame index).
struct Outcome {
  double error = -1.0;  // the fix's distance from the antenna, m; -1 without a fix
  bool refused = false;
  qeltool::RaimVerdict raim = qeltool::RaimVerdict::kNotRun;
  qeltool::Implausible implausible = qeltool::Implausible::kNone;
};

std::vector<Outcome> solve(const std::vector<std::vector<std::uint8_t>>& frames, const qeltool::ChainOptions& chain) {
  qeltool::Pipeline pipe(kBoth, 18, false, qeltool::kDefaultMaxPdop, chain);
  std::vector<Outcome> out(frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (!pipe.process(frames[k])) continue;
    const qeltool::SolutionEpoch& e = pipe.epoch(0);
    Outcome& o = out[k];
    if (e.fix) o.error = std::hypot(e.ecef[0] - antenna(0), e.ecef[1] - antenna(1), e.ecef[2] - antenna(2));
    o.refused = e.refused;
    o.raim = e.raim;
    o.implausible = e.implausible;
  }
  return out;
}

// The first GPS / GLONASS block of the frame with signal 0 whose number is n.
qelsim::Block* blockOf(qelsim::Frame& f, qelsim::System sys, int n) {
  for (qelsim::Block& b : f.blocks)
    if (b.system == sys && b.number == n && b.signals[0]) return &b;
  return nullptr;
}

void flipPseudorangeBit(qelsim::Frame& f, qelsim::System sys, int n, int bit) {
  qelsim::Block* b = blockOf(f, sys, n);
  if (b == nullptr) return;
  qelsim::Signal& s = *b->signals[0];
  s.pseudorange = qelsim::pseudorangeFromRaw(qelsim::pseudorangeToRaw(s.pseudorange.physical()) ^ (std::int64_t{1} << bit));
}

// One case: a damage, and what was measured when this test was written: the plain chain's bad
// epochs (at least; the damage must matter), and the good epochs the default chain may lose.
struct Case {
  std::string name;
  Damage damage;
  int plainBad;  // epochs the plain chain solved more than kBad off (measured)
  int lost;      // good epochs the default chain may lose (measured: 0, or 1 after a time flip)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Damage pseudorangeBit(qelsim::System sys, int n, int bit) {
  return {300, 301, [=](qelsim::Frame& f, std::int64_t) { flipPseudorangeBit(f, sys, n, bit); }};
}

// One byte of GPS PRN 5's navigation payload changed in the six frames that carry one subframe:
// the receiver's parity verdict stays 0, so the converter takes the changed word in.
Damage navigationByte(int byte) {
  return {300, 306, [=](qelsim::Frame& f, std::int64_t) {
            if (qelsim::Block* b = blockOf(f, qelsim::System::Gps, 5))
              b->gpsSubframe[static_cast<std::size_t>(byte)] ^= 0x5A;
          }};
}

Damage timeBit(int bit) {
  return {300, 301, [=](qelsim::Frame& f, std::int64_t) { f.header.receiverTime ^= (1u << bit); }};
}

// Measured with the plain chain: GPS pseudorange bit 24 220 m off, bit 28 3.5 km; GLONASS slot 1
// (its L1/L2 ionosphere-free range) bit 22 0.12 km, bit 26 1.9 km; the changed navigation bytes 30 epochs up to 0.8 km off; the time flips
// 0.7 and 5.3 km off at a time out of order.
const Case kCases[] = {
    {"GpsPseudorangeBit24", pseudorangeBit(qelsim::System::Gps, 5, 24), 1, 0},
    {"GpsPseudorangeBit28", pseudorangeBit(qelsim::System::Gps, 5, 28), 1, 0},
    {"GlonassPseudorangeBit22", pseudorangeBit(qelsim::System::Glonass, 1, 22), 1, 0},
    {"GlonassPseudorangeBit26", pseudorangeBit(qelsim::System::Glonass, 1, 26), 1, 0},
    {"GpsNavigationByte5", navigationByte(5), 30, 0},
    {"GpsNavigationByte20", navigationByte(20), 30, 0},
    {"TimeBit0", timeBit(0), 1, 1},
    {"TimeBit3", timeBit(3), 1, 1},
};

class CorruptedSample : public ::testing::TestWithParam<Case> {};

TEST_P(CorruptedSample, BadEpochsRefusedOrExcludedGoodOnesKept) {
  const Case& c = GetParam();
  const auto frames = damaged(c.damage);
  const std::vector<Outcome> plain = solve(frames, qeltool::ChainOptions{});
  const std::vector<Outcome> chain = solve(frames, qeltool::defaultChain());
  int bad = 0, lost = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_LE(chain[k].error, kBad) << "a wrong fix written as a good one";
    if (plain[k].error > kBad) {
      ++bad;
      // Refused (integrity or plausibility), or solved again without the damaged satellite.
      const bool refused = chain[k].refused && (chain[k].raim == qeltool::RaimVerdict::kRefused ||
                                                chain[k].implausible != qeltool::Implausible::kNone);
      const bool excluded = chain[k].error >= 0.0 && chain[k].raim == qeltool::RaimVerdict::kExcluded;
      EXPECT_TRUE(refused || excluded) << "plain chain " << plain[k].error << " m off";
    }
    if (plain[k].error >= 0.0 && plain[k].error < kGood && chain[k].error < 0.0) ++lost;
  }
  EXPECT_GE(bad, c.plainBad) << "the damage no longer spoils the plain chain's fixes";
  EXPECT_LE(lost, c.lost);
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptedSample, ::testing::ValuesIn(kCases), e2e::CaseName{});

// The time flip that goes back is refused as a time that does not advance.
TEST(CorruptedSample, TimeGoingBackIsRefusedAsSuch) {
  const auto frames = damaged(timeBit(3));
  const std::vector<Outcome> chain = solve(frames, qeltool::defaultChain());
  // Bit 3 of frame 300's time is set in the sample: clearing it puts the frame 8 s back.
  EXPECT_TRUE(chain[300].refused);
  EXPECT_EQ(chain[300].implausible, qeltool::Implausible::kTime);
  EXPECT_GE(chain[301].error, 0.0) << "the next frame advances again";
}

// A hundred copies of the sample, each with ten bits flipped at random offsets (std::mt19937's
// raw output from a fixed seed, the same on every standard library): the recording reader
// stops at a frame whose length or type is spoiled, and every frame before it is solved.
// Measured when this test was written: the plain chain wrote fixes more than 100 m off in 30
// copies (the worst 3563 km off); the default chain in none (worst 38 m), and kept all but 12
// of the plain chain's 88733 fixes.
TEST(CorruptedSample, RandomlyFlippedBitsGiveNoWrongFix) {
  std::vector<std::uint8_t> bytes;
  for (const auto& f : sampleFrames()) bytes.insert(bytes.end(), f.begin(), f.end());
  std::mt19937 gen(20231214u);
  constexpr int kCopies = 100, kFlips = 10;
  int copiesBadPlain = 0;
  long fixesPlain = 0, fixesChain = 0;
  for (int copy = 0; copy < kCopies; ++copy) {
    std::vector<std::uint8_t> c = bytes;
    for (int j = 0; j < kFlips; ++j) {
      const std::size_t at = gen() % c.size();
      c[at] ^= static_cast<std::uint8_t>(1u << (gen() % 8));
    }
    std::vector<std::vector<std::uint8_t>> frames;
    qeltool::FrameReader reader(c);
    while (auto f = reader.next()) frames.emplace_back(f->bytes.begin(), f->bytes.end());
    const std::vector<Outcome> plain = solve(frames, qeltool::ChainOptions{});
    const std::vector<Outcome> chain = solve(frames, qeltool::defaultChain());
    bool badPlain = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_LE(chain[k].error, kBad) << "copy " << copy << " frame " << k;
      badPlain = badPlain || plain[k].error > kBad;
      fixesPlain += plain[k].error >= 0.0;
      fixesChain += chain[k].error >= 0.0;
    }
    copiesBadPlain += badPlain;
  }
  EXPECT_GE(copiesBadPlain, 20) << "the flips no longer spoil the plain chain's fixes";
  // Good epochs kept: at most 0.1 % of the plain chain's fixes lost.
  EXPECT_GE(static_cast<double>(fixesChain), 0.999 * static_cast<double>(fixesPlain));
}

// The same damage through `qel solve` as a user runs it: the epoch's pos line says which
// satellite integrity monitoring excluded, NMEA's GSA leaves it out, and the summary counts it.
TEST(CorruptedSample, QelSolveNamesTheExcludedSatellite) {
  const auto frames = damaged(pseudorangeBit(qelsim::System::Gps, 5, 28));
  qelsim::RecordingWriter w;
  for (const auto& f : frames) w.appendBytes(f);
  const e2e::ScratchDir dir;
  dir.write("damaged.x0c", w.bytes());
  const e2e::Result pos = e2e::runQel(dir, {"solve", "--start", "2023-06-14T10:09:59", "--end", "2023-06-14T10:10:01",
                                            "damaged.x0c"});
  ASSERT_EQ(pos.exitCode, 0) << pos.err;
  std::string line;
  for (const std::string& l : e2e::lines(pos.out))
    if (l.rfind("2023/06/14 10:10:00", 0) == 0) line = l;
  EXPECT_NE(line.find(" excluded          G05 "), std::string::npos) << pos.out;
  EXPECT_NE(pos.err.find("fixes with a satellite excluded 1,"), std::string::npos) << pos.err;
  const e2e::Result nmea = e2e::runQel(dir, {"solve", "-q", "-f", "nmea", "--start", "2023-06-14T10:10:00", "--end",
                                             "2023-06-14T10:10:00", "damaged.x0c"});
  ASSERT_EQ(nmea.exitCode, 0) << nmea.err;
  std::size_t gpsGsa = 0;
  for (const std::string& l : e2e::lines(nmea.out)) {
    if (l.rfind("$GPGSA,", 0) != 0) continue;
    ++gpsGsa;
    EXPECT_EQ(l.find(",05,"), std::string::npos) << l;
  }
  EXPECT_EQ(gpsGsa, 1u) << nmea.out;
}

}  // namespace
