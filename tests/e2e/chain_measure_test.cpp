// Which chain gives the best positions: every station of the shared data folder, composed into
// a 1 Hz recording, solved by the host's chain (GPS+GLONASS, the default output) plain and with
// each stage added, then again with one satellite's pseudoranges biased by 100 m for five
// minutes. The figures are the README's table ("Choosing the default chain"); this test holds
// them within the margins below, so that a change in a stage, or in what feeds it, shows.
//
// Scored epochs: the 1 Hz files (TLSE, mosaic) every frame; ESBC's 30 s and 300 s files the
// real epochs only (the composer carries the seconds between them along the Doppler shifts);
// the smartLoc car every frame whose instant the reference trajectory covers. Errors are those
// of the fix against the station's antenna (the car's trajectory at the frame's instant), in
// east, north, up at the reference: horizontal the length of east and north, vertical |up|.
// Fix rate: fixes over scored epochs; worst: the largest 3D error of a fix.
//
// The fault: a seeded draw (std::mt19937's raw output, fixed by the standard) picks an epoch of
// the observation file and a satellite the clean recording's frame of that epoch carries; every pseudorange (C) of that satellite
// in the epochs of the five minutes from there grows by 100 m in the RINEX text before it is
// composed. On mosaic's two minutes the fault lasts the whole file; on ESBC's day at 300 s it is
// one epoch.
//
// Set QEL_PRINT_CHAIN_TABLE=1 to print the table as the README gives it and as this file's
// expected rows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geodesy.hpp"
#include "pipeline.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "support/data.hpp"
#include "support/error_stats.hpp"
#include "support/rinex_fixture.hpp"
#include "support/trajectory.hpp"

namespace {

using qeltest::sharedData;

constexpr double kComposeMask = 10.0;  // degrees, the composer's default
constexpr std::uint32_t kSeed = 20240101u;
constexpr double kFaultBias = 100.0;   // m
constexpr double kFaultSeconds = 300.0;
constexpr int kBoth[] = {qeltool::kSysBoth};

struct Station {
  const char* name;
  const char* observations;
  std::vector<const char*> navigation;
  std::array<double, 3> reference;  // antenna, WGS-84 ECEF, m (data/README.md); unused with a trajectory
  const char* trajectory;           // the car's truth file, or null
  bool realOnly;                    // score the real epochs only
};

const std::vector<Station>& stations() {
  static const std::vector<Station> s = {
      {"TLSE", "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
       {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
       {4627852.3986, 119640.3423, 4372994.4588}, nullptr, false},
      {"ESBC 1 h", "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
       {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
       {3582104.9284, 532590.1229, 5232755.3090}, nullptr, true},
      {"ESBC day", "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_300s.rnx",
       {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
       {3582104.9284, 532590.1229, 5232755.3090}, nullptr, true},
      {"mosaic", "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx", {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
       {-3817681.1213, 3562839.4311, 3650159.1593}, nullptr, false},
      {"smartLoc", "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs",
       {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"},
       {0.0, 0.0, 0.0}, "rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_truth.csv", false},
  };
  return s;
}

struct Chain {
  const char* name;
  qeltool::ChainOptions options;
};

std::vector<Chain> chains() {
  qeltool::ChainOptions plain, mask = plain, track = plain, smooth = plain, raim = plain, plaus = plain;
  mask.mask = 15.0;
  track.minTrack = 10;
  smooth.smooth = true;
  raim.raim = true;
  plaus.plausibility = true;
  qeltool::ChainOptions def = qeltool::defaultChain(), filter = def, stat = def;
  filter.filter = qeltool::PositionFilter::kKalman;
  stat.filter = qeltool::PositionFilter::kStatic;
  return {{"plain", plain},       {"+mask 15", mask},     {"+min track 10", track}, {"+smooth", smooth},
          {"+raim", raim},        {"+plausibility", plaus}, {"raim+plausibility (default)", def},
          {"default+filter", filter}, {"default+static", stat}};
}

struct Figures {
  double fixRate, hMean, hRms, h95, vMean, vRms, v95, worst;
};

// Epoch time of a RINEX 3 epoch line, continuous GPS seconds.
double epochSeconds(const std::string& line) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0.0;
  std::sscanf(line.c_str(), "> %d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s);
  return static_cast<double>(qelsim::secondsSinceGpsEpochDate({y, mo, d, h, mi, 0})) + s;
}

// The satellites each frame of a composition carries ("G05"), by the frame's GPS second.
class SatellitesSeen final : public qelsim::FrameObserver {
 public:
  void begin(const qelsim::CompositionLayout&) override {}
  void frame(const qelsim::FrameObservations& f) override {
    std::vector<std::string>& v = seen[f.gpsSeconds];
    for (const qelsim::FrameSatellite& s : f.satellites) {
      char id[8];
      std::snprintf(id, sizeof id, "%c%02d", s.system, s.number);
      v.push_back(id);
    }
  }
  std::map<std::int64_t, std::vector<std::string>> seen;
};

// The observation file with the fault, written into dir; returns its path and says what it did.
// The satellite is drawn among those the clean recording's frame of the first faulty epoch
// carries (so that the fault reaches the solutions).
std::string faulted(const Station& st, const qeltest::FixtureDir& dir, const SatellitesSeen& seen, std::string& what) {
  qeltest::RinexObsText t = qeltest::RinexObsText::read(sharedData(st.observations));
  std::mt19937 gen(kSeed);
  const double first = epochSeconds(t.epochs.front()[0]), last = epochSeconds(t.epochs.back()[0]);
  std::size_t candidates = 0;
  while (candidates < t.epochs.size() && epochSeconds(t.epochs[candidates][0]) <= last - kFaultSeconds) ++candidates;
  const std::size_t start = candidates == 0 ? 0 : gen() % candidates;
  const double t0 = epochSeconds(t.epochs[start][0]);
  const auto inFrame = seen.seen.find(static_cast<std::int64_t>(std::llround(t0)));
  if (inFrame == seen.seen.end() || inFrame->second.empty()) throw std::runtime_error("no frame at the fault's epoch");
  const std::string sat = inFrame->second[gen() % inFrame->second.size()];
  const auto types = t.types().at(sat[0]);
  std::size_t edited = 0;
  for (std::size_t e = start; e < t.epochs.size() && epochSeconds(t.epochs[e][0]) < t0 + kFaultSeconds; ++e) {
    for (std::size_t k = 1; k < t.epochs[e].size(); ++k) {
      std::string& l = t.epochs[e][k];
      if (l.compare(0, 3, sat) != 0) continue;
      // RINEX 3: after the satellite, 16 columns per type, the value in the first 14 (F14.3).
      for (std::size_t j = 0; j < types.size(); ++j) {
        const std::size_t at = 3 + 16 * j;
        if (types[j][0] != 'C' || l.size() < at + 14 || l.compare(at, 14, std::string(14, ' ')) == 0) continue;
        char field[32];
        std::snprintf(field, sizeof field, "%14.3f", std::stod(l.substr(at, 14)) + kFaultBias);
        l.replace(at, 14, field);
      }
      ++edited;
    }
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s +100 m from %.0f s into the file, %zu epochs", sat.c_str(), t0 - first, edited);
  what = buf;
  const std::string path = dir.path("faulted.rnx");
  t.write(path);
  return path;
}

qelsim::ComposedRecording compose(const Station& st, const std::string& observations,
                                  qelsim::FrameObserver* observer = nullptr) {
  qelsim::RinexComposeOptions o;
  o.observer = observer;
  o.observationFile = observations;
  for (const char* n : st.navigation) o.navigationFiles.push_back(sharedData(n));
  o.elevationMask = kComposeMask;
  if (st.trajectory == nullptr) o.position = qelsim::Vec3{st.reference[0], st.reference[1], st.reference[2]};
  return qelsim::composeFromRinex(o);
}

Figures measure(const Station& st, const qelsim::ComposedRecording& rec, const qeltool::ChainOptions& chain,
                const qeltest::Trajectory* truth) {
  qeltool::Pipeline pipe(kBoth, rec.leapSeconds, false, qeltool::kDefaultMaxPdop, chain);
  qeltool::FrameReader reader(rec.recording.bytes());
  std::vector<double> h, v;
  double worst = 0.0;
  std::size_t scored = 0, k = 0;
  while (auto f = reader.next()) {
    const std::size_t i = k++;
    const bool processed = pipe.process(f->bytes);
    if (st.realOnly && !(i < rec.epochs.size() && rec.epochs[i].real)) continue;
    const std::int64_t gps = i < rec.epochs.size() ? rec.epochs[i].gpsSeconds : 0;
    std::array<double, 3> ref = st.reference;
    if (truth != nullptr) {
      const auto q = truth->at(static_cast<double>(gps));
      if (!q) continue;
      ref = *q;
    }
    ++scored;
    if (!processed) continue;
    const qeltool::SolutionEpoch& e = pipe.epoch(0);
    if (!e.fix) continue;
    double lat = 0.0, lon = 0.0, height = 0.0, enu[3];
    qeltool::ecefToGeodetic(ref.data(), lat, lon, height);
    const double d[3] = {e.ecef[0] - ref[0], e.ecef[1] - ref[1], e.ecef[2] - ref[2]};
    qeltool::ecefToEnu(lat, lon, d, enu);
    h.push_back(std::hypot(enu[0], enu[1]));
    v.push_back(std::fabs(enu[2]));
    worst = std::max(worst, std::hypot(d[0], d[1], d[2]));
  }
  const qeltest::Score hs = qeltest::scoreOf(h), vs = qeltest::scoreOf(v);
  return {scored == 0 ? 0.0 : 100.0 * static_cast<double>(h.size()) / static_cast<double>(scored),
          hs.mean, hs.rms, hs.p95, vs.mean, vs.rms, vs.p95, worst};
}

// The figures measured when this test was written (the README's table).
struct Expected {
  const char* station;
  const char* chain;
  bool fault;
  Figures f;
};
constexpr Expected kExpected[] = {
    // station, chain, fault: fix rate %, horizontal mean, RMS, 95 %, vertical mean, RMS, 95 % (m), worst 3D (m)
    {"mosaic", "plain", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "plain", true, {85.0, 16.35, 16.83, 18.00, 36.79, 37.79, 40.27, 44.4}},
    {"mosaic", "+mask 15", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "+mask 15", true, {85.0, 16.35, 16.83, 18.00, 36.79, 37.79, 40.27, 44.4}},
    {"mosaic", "+min track 10", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "+min track 10", true, {85.0, 16.35, 16.83, 18.00, 36.79, 37.79, 40.27, 44.4}},
    {"mosaic", "+smooth", false, {85.0, 5.09, 7.27, 8.18, 16.38, 19.08, 31.18, 66.9}},
    {"mosaic", "+smooth", true, {85.0, 17.53, 18.84, 18.13, 37.44, 42.26, 66.51, 116.4}},
    {"mosaic", "+raim", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "+raim", true, {85.0, 2.75, 2.79, 3.56, 10.10, 10.12, 11.05, 12.0}},
    {"mosaic", "+plausibility", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "+plausibility", true, {85.0, 16.35, 16.83, 18.00, 36.79, 37.79, 40.27, 44.4}},
    {"mosaic", "raim+plausibility (default)", false, {85.0, 3.28, 3.30, 3.74, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "raim+plausibility (default)", true, {85.0, 2.75, 2.79, 3.56, 10.10, 10.12, 11.05, 12.0}},
    {"mosaic", "default+filter", false, {85.0, 3.54, 3.56, 3.96, 8.17, 8.18, 8.79, 9.9}},
    {"mosaic", "default+filter", true, {85.0, 2.91, 2.93, 3.58, 10.31, 10.33, 11.39, 11.9}},
    {"mosaic", "default+static", false, {85.0, 3.28, 3.30, 3.75, 8.32, 8.33, 9.09, 10.0}},
    {"mosaic", "default+static", true, {85.0, 2.75, 2.79, 3.56, 10.10, 10.12, 11.07, 12.0}},
    {"smartLoc", "plain", false, {95.1, 31.24, 36.62, 65.66, 58.41, 67.95, 118.47, 180.2}},
    {"smartLoc", "plain", true, {95.1, 31.94, 36.22, 61.99, 77.24, 91.43, 164.47, 218.0}},
    {"smartLoc", "+mask 15", false, {95.1, 31.08, 36.51, 65.66, 59.00, 68.47, 118.47, 180.2}},
    {"smartLoc", "+mask 15", true, {95.1, 31.78, 36.11, 61.99, 77.84, 91.81, 164.47, 218.0}},
    {"smartLoc", "+min track 10", false, {95.1, 31.46, 36.82, 65.72, 58.40, 68.08, 118.47, 180.2}},
    {"smartLoc", "+min track 10", true, {95.1, 32.20, 36.45, 61.99, 77.50, 91.96, 164.47, 218.0}},
    {"smartLoc", "+smooth", false, {95.1, 51.43, 57.99, 96.99, 97.36, 118.28, 233.57, 289.0}},
    {"smartLoc", "+smooth", true, {95.1, 52.47, 58.65, 96.99, 115.26, 134.19, 261.17, 304.5}},
    {"smartLoc", "+raim", false, {95.1, 31.18, 36.64, 64.47, 54.60, 63.88, 116.04, 178.7}},
    {"smartLoc", "+raim", true, {94.7, 30.74, 35.64, 61.15, 67.33, 81.28, 148.49, 202.0}},
    {"smartLoc", "+plausibility", false, {95.1, 31.24, 36.62, 65.66, 58.41, 67.95, 118.47, 180.2}},
    {"smartLoc", "+plausibility", true, {95.1, 31.94, 36.22, 61.99, 77.24, 91.43, 164.47, 218.0}},
    {"smartLoc", "raim+plausibility (default)", false, {94.7, 30.91, 36.15, 64.44, 54.26, 63.38, 115.99, 164.7}},
    {"smartLoc", "raim+plausibility (default)", true, {93.3, 30.63, 35.53, 61.15, 66.59, 80.40, 146.17, 202.0}},
    {"smartLoc", "default+filter", false, {94.7, 41.55, 50.59, 97.32, 53.36, 67.13, 115.24, 399.3}},
    {"smartLoc", "default+filter", true, {93.3, 39.19, 46.32, 85.91, 64.13, 77.41, 141.23, 201.9}},
    {"smartLoc", "default+static", false, {0.4, 27.52, 27.52, 27.52, 40.88, 40.88, 40.88, 49.3}},
    {"smartLoc", "default+static", true, {0.4, 27.52, 27.52, 27.52, 40.87, 40.87, 40.87, 49.3}},
    {"TLSE", "plain", false, {98.0, 0.80, 0.86, 1.30, 4.50, 5.11, 6.66, 10.2}},
    {"TLSE", "plain", true, {98.0, 1.87, 2.35, 4.06, 13.79, 19.06, 36.07, 37.4}},
    {"TLSE", "+mask 15", false, {98.0, 0.76, 0.80, 1.19, 2.09, 2.47, 4.19, 6.0}},
    {"TLSE", "+mask 15", true, {98.0, 1.92, 2.59, 5.52, 13.99, 22.16, 40.35, 42.4}},
    {"TLSE", "+min track 10", false, {98.0, 0.80, 0.86, 1.30, 4.50, 5.11, 6.66, 10.2}},
    {"TLSE", "+min track 10", true, {98.0, 1.87, 2.35, 4.06, 13.79, 19.06, 36.07, 37.4}},
    {"TLSE", "+smooth", false, {98.0, 19.22, 22.51, 37.45, 23.37, 31.60, 63.05, 141.4}},
    {"TLSE", "+smooth", true, {98.0, 19.55, 22.64, 38.53, 25.00, 34.32, 68.81, 153.4}},
    {"TLSE", "+raim", false, {98.0, 0.80, 0.86, 1.30, 4.50, 5.11, 6.66, 10.2}},
    {"TLSE", "+raim", true, {98.0, 0.87, 0.92, 1.32, 5.23, 5.93, 8.30, 10.2}},
    {"TLSE", "+plausibility", false, {98.0, 0.80, 0.86, 1.30, 4.50, 5.11, 6.66, 10.2}},
    {"TLSE", "+plausibility", true, {98.0, 1.87, 2.35, 4.06, 13.79, 19.06, 36.07, 37.4}},
    {"TLSE", "raim+plausibility (default)", false, {98.0, 0.80, 0.86, 1.30, 4.50, 5.11, 6.66, 10.2}},
    {"TLSE", "raim+plausibility (default)", true, {98.0, 0.87, 0.92, 1.32, 5.23, 5.93, 8.30, 10.2}},
    {"TLSE", "default+filter", false, {98.0, 0.74, 0.78, 1.06, 4.82, 5.07, 5.86, 10.2}},
    {"TLSE", "default+filter", true, {98.0, 0.85, 0.86, 1.06, 5.78, 5.93, 7.60, 10.2}},
    {"TLSE", "default+static", false, {98.0, 0.83, 0.86, 1.25, 4.95, 5.29, 6.53, 10.2}},
    {"TLSE", "default+static", true, {98.0, 0.90, 0.92, 1.25, 5.68, 5.96, 7.58, 10.2}},
    {"ESBC 1 h", "plain", false, {99.2, 1.46, 1.51, 2.02, 0.93, 1.23, 2.64, 4.6}},
    {"ESBC 1 h", "plain", true, {99.2, 1.82, 2.20, 5.87, 3.88, 10.56, 35.44, 39.7}},
    {"ESBC 1 h", "+mask 15", false, {99.2, 1.53, 1.58, 2.27, 1.47, 1.91, 4.02, 5.1}},
    {"ESBC 1 h", "+mask 15", true, {99.2, 1.92, 2.34, 5.99, 4.33, 10.46, 35.86, 36.8}},
    {"ESBC 1 h", "+min track 10", false, {99.2, 1.46, 1.51, 2.02, 0.93, 1.23, 2.64, 4.6}},
    {"ESBC 1 h", "+min track 10", true, {99.2, 1.82, 2.20, 5.87, 3.88, 10.56, 35.44, 39.7}},
    {"ESBC 1 h", "+smooth", false, {99.2, 18.62, 20.84, 37.57, 29.81, 36.81, 70.03, 110.5}},
    {"ESBC 1 h", "+smooth", true, {99.2, 18.78, 20.93, 37.57, 31.21, 38.32, 72.20, 110.5}},
    {"ESBC 1 h", "+raim", false, {99.2, 1.46, 1.51, 2.02, 0.93, 1.23, 2.64, 4.6}},
    {"ESBC 1 h", "+raim", true, {99.2, 1.46, 1.51, 2.02, 0.93, 1.22, 2.64, 4.6}},
    {"ESBC 1 h", "+plausibility", false, {99.2, 1.46, 1.51, 2.02, 0.93, 1.23, 2.64, 4.6}},
    {"ESBC 1 h", "+plausibility", true, {99.2, 1.82, 2.20, 5.87, 3.88, 10.56, 35.44, 39.7}},
    {"ESBC 1 h", "raim+plausibility (default)", false, {99.2, 1.46, 1.51, 2.02, 0.93, 1.23, 2.64, 4.6}},
    {"ESBC 1 h", "raim+plausibility (default)", true, {99.2, 1.46, 1.51, 2.02, 0.93, 1.22, 2.64, 4.6}},
    {"ESBC 1 h", "default+filter", false, {99.2, 2.61, 2.62, 2.97, 1.63, 2.54, 5.27, 6.5}},
    {"ESBC 1 h", "default+filter", true, {99.2, 2.61, 2.62, 2.97, 1.65, 2.56, 5.27, 6.5}},
    {"ESBC 1 h", "default+static", false, {99.2, 2.40, 2.45, 2.88, 1.83, 2.13, 4.02, 4.6}},
    {"ESBC 1 h", "default+static", true, {99.2, 2.40, 2.45, 2.88, 1.84, 2.14, 4.00, 4.6}},
    {"ESBC day", "plain", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "plain", true, {99.7, 1.02, 1.44, 2.02, 1.24, 1.57, 3.03, 16.6}},
    {"ESBC day", "+mask 15", false, {99.7, 0.98, 1.16, 2.19, 1.33, 1.74, 3.66, 5.2}},
    {"ESBC day", "+mask 15", true, {99.7, 1.04, 1.53, 2.20, 1.33, 1.75, 3.66, 17.2}},
    {"ESBC day", "+min track 10", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "+min track 10", true, {99.7, 1.02, 1.44, 2.02, 1.24, 1.57, 3.03, 16.6}},
    {"ESBC day", "+smooth", false, {99.7, 1.32, 2.83, 2.23, 1.95, 5.34, 3.55, 58.5}},
    {"ESBC day", "+smooth", true, {99.7, 1.37, 2.97, 2.24, 1.97, 5.35, 3.66, 58.5}},
    {"ESBC day", "+raim", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "+raim", true, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "+plausibility", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "+plausibility", true, {99.7, 1.02, 1.44, 2.02, 1.24, 1.57, 3.03, 16.6}},
    {"ESBC day", "raim+plausibility (default)", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "raim+plausibility (default)", true, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "default+filter", false, {99.7, 13.70, 16.16, 28.98, 10.47, 13.58, 28.86, 44.8}},
    {"ESBC day", "default+filter", true, {99.7, 13.72, 16.17, 28.98, 10.44, 13.55, 28.86, 44.8}},
    {"ESBC day", "default+static", false, {99.7, 0.97, 1.12, 1.98, 1.21, 1.53, 3.03, 4.5}},
    {"ESBC day", "default+static", true, {99.7, 0.97, 1.12, 1.98, 1.22, 1.53, 3.03, 4.5}},
};

// Margins: errors within 10 % plus 10 cm of the measured ones, either way; the worst epoch
// within 10 % plus 1 m; the fix rate within 1 percentage point.
constexpr double kRelative = 0.10, kErrorSlack = 0.10, kWorstSlack = 1.0, kRateSlack = 1.0;

const Expected* expected(const std::string& station, const std::string& chain, bool fault) {
  for (const Expected& e : kExpected)
    if (station == e.station && chain == e.chain && fault == e.fault) return &e;
  return nullptr;
}

class ChainMeasure : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChainMeasure, FiguresOfEachChain) {
  const Station& st = stations()[GetParam()];
  QEL_REQUIRE_DATA(sharedData(st.observations));
#ifdef QEL_CHAIN_SHORT_RUNS
  // A day of 1 Hz frames through eighteen chains takes minutes under the sanitizers.
  if (std::string(st.name) == "ESBC day") GTEST_SKIP() << "the day-long recording is left to the plain builds";
#endif
  const bool print = std::getenv("QEL_PRINT_CHAIN_TABLE") != nullptr;
  std::optional<qeltest::Trajectory> truth;
  if (st.trajectory != nullptr) truth.emplace(sharedData(st.trajectory));
  const qeltest::FixtureDir dir;
  std::string what;
  SatellitesSeen seen;
  const qelsim::ComposedRecording clean = compose(st, sharedData(st.observations), &seen);
  const std::string faultPath = faulted(st, dir, seen, what);
  const qelsim::ComposedRecording bad = compose(st, faultPath);
  std::printf("%s (fault: %s)\n", st.name, what.c_str());
  std::string rows;
  for (const Chain& c : chains()) {
    for (int fault = 0; fault < 2; ++fault) {
      SCOPED_TRACE(std::string(c.name) + (fault ? ", fault" : ", clean"));
      const Figures f = measure(st, fault ? bad : clean, c.options, truth ? &*truth : nullptr);
      std::printf("| %s | %s | %s | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f |\n", st.name, c.name,
                  fault ? "fault" : "clean", f.fixRate, f.hMean, f.hRms, f.h95, f.vMean, f.vRms, f.v95, f.worst);
      char row[320];
      std::snprintf(row, sizeof row, "    {\"%s\", \"%s\", %s, {%.1f, %.2f, %.2f, %.2f, %.2f, %.2f, %.2f, %.1f}},\n",
                    st.name, c.name, fault ? "true" : "false", f.fixRate, f.hMean, f.hRms, f.h95, f.vMean, f.vRms,
                    f.v95, f.worst);
      rows += row;
      const Expected* x = expected(st.name, c.name, fault != 0);
      if (x == nullptr) {
        ADD_FAILURE() << "no expected row";
        continue;
      }
      const auto near = [](double got, double want, double slack) {
        return std::fabs(got - want) <= kRelative * std::fabs(want) + slack;
      };
      EXPECT_NEAR(f.fixRate, x->f.fixRate, kRateSlack);
      const double got[] = {f.hMean, f.hRms, f.h95, f.vMean, f.vRms, f.v95};
      const double want[] = {x->f.hMean, x->f.hRms, x->f.h95, x->f.vMean, x->f.vRms, x->f.v95};
      for (std::size_t i = 0; i < std::size(got); ++i)
        EXPECT_TRUE(near(got[i], want[i], kErrorSlack)) << "figure " << i << ": " << got[i] << " against " << want[i];
      EXPECT_TRUE(near(f.worst, x->f.worst, kWorstSlack)) << f.worst << " against " << x->f.worst;
    }
  }
  if (print) std::printf("%s", rows.c_str());
}

INSTANTIATE_TEST_SUITE_P(Stations, ChainMeasure, ::testing::Range<std::size_t>(0, 5),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                           std::string n = stations()[p.param].name;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// What the table says of the stages, held as inequalities, so that the choice of the default
// is seen to follow from the figures: integrity monitoring takes the fault out (the faulted
// 95 % horizontal error of the default chain within 10 % of its clean one, where the plain
// chain's grows), and smoothing makes every station worse.
TEST(ChainMeasure, DefaultFollowsFromTheTable) {
  for (const Station& st : stations()) {
    SCOPED_TRACE(st.name);
    const Expected* plainClean = expected(st.name, "plain", false);
    const Expected* plainFault = expected(st.name, "plain", true);
    const Expected* defClean = expected(st.name, "raim+plausibility (default)", false);
    const Expected* defFault = expected(st.name, "raim+plausibility (default)", true);
    const Expected* smooth = expected(st.name, "+smooth", false);
    ASSERT_TRUE(plainClean && plainFault && defClean && defFault && smooth);
    EXPECT_LE(defFault->f.h95, plainFault->f.h95);
    EXPECT_LE(defFault->f.worst, plainFault->f.worst);
    EXPECT_LE(defClean->f.h95, plainClean->f.h95 * 1.01);
    EXPECT_GT(smooth->f.hRms, plainClean->f.hRms);
  }
}

}  // namespace
