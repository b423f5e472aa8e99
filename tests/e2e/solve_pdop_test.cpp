// Solutions refused for their PDOP, on real stations composed with a high elevation mask, so
// that a system is often left with four or five satellites in a narrow cone (the PDOPs of the
// thousands and the positions thousands of kilometres off that GLONASS-only station data gave
// before the limit).
//
// The host's chain (qeltool::Pipeline) with its default limit runs beside the same chain
// without one, epoch by epoch: exactly the solutions above the limit are refused, with their
// PDOP and satellites; every other epoch keeps its fix; and a refused position never becomes
// a setting's reference point. Then `qel solve` on the same recordings: the summary's counts,
// the refused lines of pos and csv, the -v line, and exit status 3 when every fix is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pipeline.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "support/data.hpp"

namespace {

using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;
using qeltest::sharedData;
using qeltool::SolutionEpoch;

constexpr double kLimit = qeltool::kDefaultMaxPdop;
constexpr std::size_t kSettings = 3;
constexpr int kSettingValues[kSettings] = {qeltool::kSysGps, qeltool::kSysGlonass, qeltool::kSysBoth};
constexpr const char* kSettingNames[kSettings] = {"GPS", "GLONASS", "GPS+GLONASS"};

// A station's files and its known antenna (tests/data/README.md), composed with the mask given.
struct Station {
  const char* observations;
  const char* navigation;
  double reference[3];  // m, ECEF
};

// ESBC, 1 h at 30 s: at a 35-degree mask GPS and GLONASS alone are refused for minutes at a
// time, the combined setting never.
const Station kEsbc = {"rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
                       "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx",
                       {3582104.9284, 532590.1229, 5232755.3090}};
constexpr double kEsbcMask = 35.0;
// mosaic-X5, 2 min at 1 Hz, GPS alone: at a 30-degree mask no GPS solution has a PDOP of 30
// or less.
const Station kMosaic = {"rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
                         "rinex/mosaicx5_2024176/mosaic_base_GR.nav",
                         {-3817681.1213, 3562839.4311, 3650159.1593}};
constexpr double kMosaicMask = 30.0;

qelsim::ComposedRecording compose(const Station& s, double mask, bool glonass = true) {
  qelsim::RinexComposeOptions o;
  o.observationFile = sharedData(s.observations);
  o.navigationFiles = {sharedData(s.navigation)};
  o.elevationMask = mask;
  o.position = qelsim::Vec3{s.reference[0], s.reference[1], s.reference[2]};
  o.glonass = glonass;
  return qelsim::composeFromRinex(o);
}

double distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// What the chain did per setting over a recording.
struct Counts {
  std::size_t epochs = 0;
  std::size_t fixes[kSettings] = {};
  std::size_t refused[kSettings] = {};
};

// The recording through the chain with the default limit, beside the chain without one; the
// per-epoch expectations are checked on the way.
Counts runBeside(const qelsim::ComposedRecording& rec, const double (&reference)[3]) {
  qeltool::Pipeline limited(kSettingValues, rec.leapSeconds, false);  // the default limit
  qeltool::Pipeline unlimited(kSettingValues, rec.leapSeconds, false, 0.0);
  EXPECT_EQ(limited.maxPdop(), kLimit);
  EXPECT_EQ(unlimited.maxPdop(), 0.0);
  Counts n;
  // The accepted position each setting's corrections must come from.
  std::optional<std::array<double, 3>> lastAccepted[kSettings];
  double worstRefused[kSettings] = {}, worstAccepted[kSettings] = {}, largestShift = 0.0;
  qeltool::FrameReader reader(rec.recording.bytes());
  while (auto f = reader.next()) {
    const bool a = limited.process(f->bytes), b = unlimited.process(f->bytes);
    EXPECT_EQ(a, b);
    if (!a) continue;
    ++n.epochs;
    for (std::size_t s = 0; s < kSettings; ++s) {
      SCOPED_TRACE(std::string(kSettingNames[s]) + " at GPS second " + std::to_string(limited.gpsSeconds()));
      const SolutionEpoch& l = limited.epoch(s);
      const SolutionEpoch& u = unlimited.epoch(s);
      const tblCrdPnt_t& pnt = limited.solution(s);
      EXPECT_FALSE(u.refused) << "refused without a limit";
      EXPECT_FALSE(l.fix && l.refused);
      // The same epochs solved, refused or not.
      EXPECT_EQ(l.fix || l.refused, u.fix);
      if (!u.fix) continue;
      // Refused exactly when the solution's own PDOP (0.1 steps) is above the limit. The
      // PDOPs of the two chains may differ in the last step: after a refusal they correct the
      // ranges from different points (and a refused PDOP of hundreds moves with the geometry).
      EXPECT_EQ(pnt.actual, 1);
      EXPECT_EQ(l.refused, pnt.pdop / 10.0 > kLimit) << "PDOP " << pnt.pdop / 10.0;
      EXPECT_EQ(l.pdop, pnt.pdop / 10.0);
      EXPECT_NEAR(l.pdop, u.pdop, 0.1 + 1e-3 * u.pdop);
      EXPECT_EQ(l.system, u.system);
      EXPECT_EQ(l.usedGps, u.usedGps);
      EXPECT_EQ(l.usedGlonass, u.usedGlonass);
      if (l.refused) {
        ++n.refused[s];
        EXPECT_FALSE(l.velocity);
        for (const qeltool::TrackedSatellite& t : l.satellites) EXPECT_FALSE(t.used);
        worstRefused[s] = std::max(worstRefused[s], distance(u.ecef, reference));
        // The refused position is not where the next corrections come from.
        const double* point = limited.referencePoint(s);
        EXPECT_EQ(point != nullptr, lastAccepted[s].has_value());
        if (point != nullptr && lastAccepted[s]) {
          for (int k = 0; k < 3; ++k) EXPECT_EQ(point[k], (*lastAccepted[s])[static_cast<std::size_t>(k)]);
        }
        continue;
      }
      ++n.fixes[s];
      // The same fix: the two chains differ only in the point the corrections were computed
      // from after a refusal (an old fix against the refused position), which moves the
      // troposphere's mapping of a few metres by far less than a centimetre here.
      const double shift = distance(l.ecef, u.ecef);
      largestShift = std::max(largestShift, shift);
      EXPECT_LT(shift, 0.01);  // 0.1 mm measured
      worstAccepted[s] = std::max(worstAccepted[s], distance(l.ecef, reference));
      // An accepted position is the reference point from now on.
      const double* point = limited.referencePoint(s);
      EXPECT_NE(point, nullptr);
      if (point == nullptr) continue;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(point[k], pnt.crd[k]);
      lastAccepted[s] = std::array<double, 3>{point[0], point[1], point[2]};
    }
  }
  EXPECT_FALSE(reader.problem().has_value());
  for (std::size_t s = 0; s < kSettings; ++s) {
    std::printf("%-12s fixes %5zu (worst 3D error %8.1f m), refused %5zu (worst %10.1f m)\n", kSettingNames[s],
                n.fixes[s], worstAccepted[s], n.refused[s], worstRefused[s]);
  }
  std::printf("largest shift of a fix between the two chains: %.4f m\n", largestShift);
  return n;
}

TEST(PdopLimit, RefusesExactlyTheSolutionsAboveItAndKeepsTheRest) {
  QEL_REQUIRE_DATA(sharedData(kEsbc.observations));
  const qelsim::ComposedRecording rec = compose(kEsbc, kEsbcMask);
  const Counts n = runBeside(rec, kEsbc.reference);
  ASSERT_GT(n.epochs, 3000u);
  // Both single systems lose minutes to the limit and keep most epochs; the combined setting
  // has satellites enough throughout.
  for (std::size_t s : {0u, 1u}) {
    EXPECT_GT(n.refused[s], 100u) << kSettingNames[s];
    EXPECT_GT(n.fixes[s], n.epochs / 3) << kSettingNames[s];
  }
  EXPECT_EQ(n.refused[2], 0u);
}

// Every GPS solution of the recording is refused: the setting never gets a reference point,
// and `qel solve --sys gps` finds no epoch with a fix.
TEST(PdopLimit, EverySolutionRefused) {
  QEL_REQUIRE_DATA(sharedData(kMosaic.observations));
  const qelsim::ComposedRecording rec = compose(kMosaic, kMosaicMask, false);
  const Counts n = runBeside(rec, kMosaic.reference);
  EXPECT_EQ(n.fixes[0], 0u);
  ASSERT_GT(n.refused[0], 60u);

  const ScratchDir dir;
  dir.write("mosaic.x0c", rec.recording.bytes());
  const Result r = runQel(dir, {"solve", "--plain", "--sys", "gps", "-o", "out.pos", "mosaic.x0c"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  const std::string refused = std::to_string(n.refused[0]);
  for (const std::string& m : std::vector<std::string>{
           " epochs; fix 0 (GPS)\n", "refused for PDOP > 30: " + refused + "\n",
        "qel: mosaic.x0c: no epoch with a fix (GPS): " + refused + " solutions refused for PDOP > 30 (--max-pdop)\n"})
    EXPECT_NE(r.err.find(m), std::string::npos) << "no '" << m << "' in\n" << r.err;
  // Without the limit the same recording has its (absurd) fixes.
  const Result all = runQel(dir, {"solve", "--plain", "--sys", "gps", "--max-pdop", "0", "-o", "out.pos", "mosaic.x0c"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.err.find("fix " + refused + " (GPS)"), std::string::npos) << all.err;
  EXPECT_EQ(all.err.find("refused"), std::string::npos) << all.err;
}

// `qel solve` on the ESBC recording: the summary counts what the chain refused per setting,
// pos and csv have a refused line per refused epoch, -v says it, and --max-pdop 0 turns every
// refused line back into a fix.
TEST(SolveMaxPdop, SummaryAndOutputsCountTheRefusals) {
  QEL_REQUIRE_DATA(sharedData(kEsbc.observations));
  const qelsim::ComposedRecording rec = compose(kEsbc, kEsbcMask);
  Counts n;
  {
    qeltool::Pipeline pipe(kSettingValues, rec.leapSeconds, false);
    qeltool::FrameReader reader(rec.recording.bytes());
    while (auto f = reader.next()) {
      if (!pipe.process(f->bytes)) continue;
      ++n.epochs;
      for (std::size_t s = 0; s < kSettings; ++s) {
        n.fixes[s] += pipe.epoch(s).fix ? 1 : 0;
        n.refused[s] += pipe.epoch(s).refused ? 1 : 0;
      }
    }
  }
  ASSERT_GT(n.refused[1], 0u);
  const ScratchDir dir;
  dir.write("esbc.x0c", rec.recording.bytes());
  const std::string ref = "--ref=3582104.9284,532590.1229,5232755.3090";
  // The tool solves only the setting it writes: the GLONASS counts.
  const std::string counts = "fix " + std::to_string(n.fixes[1]) + " (GLONASS)\n";
  const std::string refusedLine = "qel: refused for PDOP > 30: " + std::to_string(n.refused[1]) + "\n";

  auto countLines = [](const std::string& text, auto&& pred) {
    std::size_t c = 0;
    for (const std::string& l : e2e::lines(text)) c += pred(l) ? 1 : 0;
    return c;
  };
  auto isRefusedPos = [](const std::string& l) { return l.rfind("% 2020/", 0) == 0; };
  auto isDataPos = [](const std::string& l) { return l.rfind("2020/", 0) == 0; };

  const Result pos = runQel(dir, {"solve", "--plain", "-v", "--sys", "glo", ref, "esbc.x0c"});
  ASSERT_EQ(pos.exitCode, 0) << pos.err;
  EXPECT_NE(pos.err.find(counts), std::string::npos) << pos.err;
  EXPECT_NE(pos.err.find(refusedLine), std::string::npos) << pos.err;
  EXPECT_EQ(countLines(pos.out, isRefusedPos), n.refused[1]);
  EXPECT_EQ(countLines(pos.out, isDataPos), n.fixes[1]);
  EXPECT_EQ(countLines(pos.err, [](const std::string& l) { return l.find("  refused: used 0+") != std::string::npos; }),
            n.refused[1]);

  const Result csv = runQel(dir, {"solve", "--plain", "-q", "-f", "csv", "--sys", "glo", "esbc.x0c"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(countLines(csv.out, [](const std::string& l) { return l.find(",,,,,,,,,") != std::string::npos; }),
            n.refused[1]);
  EXPECT_EQ(countLines(csv.out, [](const std::string& l) { return l.size() > 2 && l.substr(l.size() - 2) == ",0"; }),
            n.refused[1]);

  // No limit: the refused lines are fixes again, and the summary has no refused line.
  const Result all = runQel(dir, {"solve", "--plain", "--max-pdop", "0", "--sys", "glo", ref, "esbc.x0c"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(countLines(all.out, isRefusedPos), 0u);
  EXPECT_EQ(countLines(all.out, isDataPos), n.fixes[1] + n.refused[1]);
  EXPECT_EQ(all.err.find("refused"), std::string::npos) << all.err;
  EXPECT_NE(all.out.find("% pdop limit : none"), std::string::npos);
}

}  // namespace
