// The filter family on real receiver data: what the GLONASS observation smoother
// (KalmanFilterObs0), the position and clock filter (KalmanFilterCrdPnt0) and the static
// averager (initStatic / staticFilter) do to the stations' solutions, and whether the position
// filter follows a car.
//
// The stations' RINEX data are composed into 1 Hz recordings (qelsim/rinexcompose.hpp) and run
// frame by frame through a host's chain written out here: the converter, then (in the smoothed
// chain) KalmanFilterObs0 on the converter's list in place, the coordinate service with each
// setting's last accepted position as its reference point (a first fix is solved a second time
// from its own position), the solver of each setting (GPS, GLONASS, GPS+GLONASS) and the host's
// PDOP limit of 30, as the host's chain (tools/pipeline.hpp) does; the GPS ranges take the
// navigation file's ionosphere coefficients until the frames deliver their own page 18. The
// position filter and the averager take copies of the unsmoothed chain's fixes, one filter
// handle per setting; a filtered position never becomes a reference point.
//
// Epochs scored. TLSE and mosaic are 1 Hz files: every frame is a real epoch. ESBC is a 30 s
// file: the composer gives each second the observations of the nearest real epoch carried to
// it along the satellite's Doppler (P(t) = P(t0) - lambda D (t - t0)), so 29 frames in 30 are
// straight-line extrapolations, which change slope (and step a little) at the midpoint between
// two real epochs.
// The filters run on every frame; positions are scored at the real epochs only (every 30 s),
// and ESBC's pseudorange second differences, taken over consecutive frames as everywhere, show
// the composer's seams rather than the receiver's noise. The car's file has epochs about 0.2 s
// apart: each second takes the nearest one carried to the second along its Doppler (0.15 s at
// most), and every frame is scored against the reference trajectory interpolated at the
// frame's instant.
//
// What the figures show. The smoother's filters have no process noise: each is a constant-rate
// line fitted to every sample since its start, so a smoothed GLONASS pseudorange departs from
// the measured one as the range's curvature builds up (by a T^2 / 12 after T seconds, with a
// range acceleration a of about 0.1 m/s^2), until it lies beyond the 150 m gate for four epochs
// and the filter starts again from the measurement. The ranges come out quieter from second to
// second but tens of metres off, and the GLONASS and combined positions through the smoother
// are 4 to 40 times worse than without it. The position filter quiets a static station's
// position from second to second and leaves its error about as it was; on the car its
// straight-line prediction leaves the car at every turn and stop, and the restart after four
// rejections is what brings it back.
//
// The figures asserted are the ones measured when this test was written, within the margins
// given beside each, so that a change in the filters or in what feeds them shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geodesy.hpp"
#include "ionosphere_seed.hpp"
#include "pipeline.hpp"
#include "qel.h"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "support/data.hpp"
#include "support/error_stats.hpp"
#include "support/trajectory.hpp"

namespace {

using qeltest::distance;
using qeltest::Score;
using qeltest::scoreOf;
using qeltest::sharedData;
using qeltest::Trajectory;
using qeltest::horizontal;

constexpr double kMask = 15.0;  // degrees, as the other real-data tests

struct Setting {
  const char* name;
  int setting;  // the library's: 1 GPS, 0 GLONASS, 10 both
};
constexpr Setting kSettings[] = {{"GPS", 1}, {"GLONASS", 0}, {"GPS+GLONASS", 10}};
constexpr std::size_t kNumSettings = std::size(kSettings);
constexpr std::size_t kGlonass = 1, kBoth = 2;  // indices into kSettings (GPS is 0)

// The static averager's parameters: weights falling from 1 to 0.01 over 300 epochs on X, Y, Z,
// dt and dtGps, solutions with a PDOP above 10 left out.
constexpr unsigned kStaticEpochs = 300;
constexpr double kStaticWeight = 0.01;
constexpr unsigned kStaticPdop = 10;
constexpr int kStaticMarks[] = {60, 300, 900};  // s after the averager's start

// Margins on the figures measured when this test was written. Errors (m) may grow by 10 % plus
// 5 cm; second-to-second figures (pseudorange second differences, position scatter) by 10 %
// plus 2 cm. kQuieter: on the 1 Hz files the smoothed ranges' 95 % second difference and the
// filtered positions' scatter are under half the unfiltered ones (measured 0.20 to 0.39 times
// the ranges', 0.07 to 0.44 times the positions'; the highest on mosaic's two minutes, where the
// position filter has had the fewest epochs). kDepartureCeiling: the smoothed ranges
// stay within the pseudorange filter's 150 m gate plus the drift of the three epochs it writes
// its prediction before a restart (measured 178 m at most). kOneSystemEpochs: the combined
// setting's fixes from one system only at the start (measured 8).
constexpr double kErrorMargin = 1.10, kErrorSlack = 0.05;
constexpr double kNoiseMargin = 1.10, kNoiseSlack = 0.02;
constexpr double kQuieter = 0.5;
constexpr double kDepartureCeiling = 200.0;
constexpr std::size_t kOneSystemEpochs = 10;

// ---------------------------------------------------------------- statistics

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A solution's position in WGS-84 (GPS solutions are WGS-84, the others PZ-90: the host's
// translation).
std::array<double, 3> wgs84Of(const tblCrdPnt_t& p, std::size_t s) {
  std::array<double, 3> out{};
  for (int k = 0; k < 3; ++k) out[k] = p.crd[k] + (kSettings[s].setting == 1 ? 0.0 : qeltool::kPz90ToWgs84[k]);
  return out;
}

// ---------------------------------------------------------------- the chain

// One setting's solution of one frame.
struct Fix {
  bool fix = false;
  tblCrdPnt_t pnt{};
};

// A GLONASS pseudorange of one frame, as it came and as the smoother left it.
struct RangeSample {
  int slot = 0, signal = 0;
  double raw = 0.0, smoothed = 0.0;
};

class Chain {
 public:
  Chain(bool smooth, const std::optional<qelsim::KlobucharParameters>& klobuchar, int leapSeconds)
      : leap_(leapSeconds), frame_(65535), entries_(QEL_NUM_SLOTS) {
    converter_ = cnvx0c_init();
    service_ = crdsat_init();
    if (smooth) smoother_ = filter_init();
    if (converter_ == nullptr || service_ == nullptr || (smooth && smoother_ == nullptr)) throw std::bad_alloc();
    for (std::size_t s = 0; s < kNumSettings; ++s) {
      solvers_[s] = crdpnt_init();
      if (solvers_[s] == nullptr) throw std::bad_alloc();
      crdpnt_set(solvers_[s], kSettings[s].setting);
    }
    if (klobuchar) {
      double alpha[4], beta[4];
      for (int k = 0; k < 4; ++k) alpha[k] = klobuchar->alpha[k], beta[k] = klobuchar->beta[k];
      seed_.emplace(alpha, beta);
    }
  }
  ~Chain() {
    for (int* s : solvers_) crdpnt_finit(s);
    if (smoother_ != nullptr) filter_finit(smoother_);
    crdsat_finit(service_);
    cnvx0c_finit(converter_);
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // One frame; false when it gave no epoch. ranges, when given, receives the GLONASS
  // pseudoranges that came in the frame, before and after the smoother (smoothed chain only).
  bool process(std::span<const std::uint8_t> frame, std::vector<RangeSample>* ranges) {
    for (Fix& f : fixes_) f.fix = false;
    const std::size_t n = std::min(frame.size(), frame_.size());
    std::memcpy(frame_.data(), frame.data(), n);
    auto* sats = static_cast<lsttblSat_t*>(cnvx0c_upx0c(converter_, frame_.data()));
    const auto* utc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(converter_));
    if (utc->actual == 1) leap_ = static_cast<int>(utc->dtGpsUtc);
    tag_ = getTmQel(sats);
    const bool measurement = frame.size() >= 3 && (frame[0] & 0x0F) == 12 && (frame[0] & 0x80) == 0;
    if (!measurement || tag_ == 0) return false;
    if (smoother_ != nullptr) {
      const std::size_t first = ranges != nullptr ? ranges->size() : 0;
      if (ranges != nullptr) collect(*sats, *ranges, false);
      KalmanFilterObs0(smoother_, sats);
      if (ranges != nullptr) {
        std::vector<RangeSample> after;
        collect(*sats, after, true);
        // The smoother writes back in place and never adds or drops a signal of the frame.
        for (std::size_t j = 0; j < after.size() && first + j < ranges->size(); ++j)
          (*ranges)[first + j].smoothed = after[j].smoothed;
      }
    }
    forService_ = seed_ ? seed_->apply(sats) : sats;
    for (std::size_t s = 0; s < kNumSettings; ++s) solve(s);
    return true;
  }

  unsigned tag() const { return tag_; }
  const Fix& fix(std::size_t s) const { return fixes_[s]; }

 private:
  static void collect(const lsttblSat_t& sats, std::vector<RangeSample>& out, bool smoothed) {
    for (unsigned e = 0; e < sats.numGlo && e < QEL_NUM_SLOTS; ++e) {
      const tblSatGlo_t& g = sats.glo[e];
      if (g.hdr == nullptr || g.obs == nullptr) continue;
      for (int k = 0; k < QEL_NUM_SIG; ++k) {
        if (g.obs->actual[k] != 1) continue;
        RangeSample r;
        r.slot = g.hdr->num;
        r.signal = k;
        (smoothed ? r.smoothed : r.raw) = g.obs->psvd[k];
        out.push_back(r);
      }
    }
  }

  // The host's rule: a solution with a PDOP above 30 is refused and never becomes the point
  // the coordinate list is corrected from.
  static bool accepted(const tblCrdPnt_t& p) {
    return p.actual == 1 && finite3(p.crd) && !(p.pdop / 10.0 > qeltool::kDefaultMaxPdop);
  }

  void solve(std::size_t s) {
    const unsigned frame = kSettings[s].setting == 1 ? 0u : 1u;  // WGS-84 for GPS, PZ-90 otherwise
    const tblCrdPnt_t* pnt = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      const bool hadPoint = havePoint_[s];
      if (hadPoint) crdsat_setPnt(service_, point_[s].data(), 0, frame);
      const auto* list = static_cast<const lsttblCrdSat_t*>(
          crdsat_get(service_, const_cast<lsttblSat_t*>(forService_), tag_, leap_));
      const unsigned num = std::min<unsigned>(list->num, QEL_NUM_SLOTS);
      std::memcpy(entries_.data(), list->tbl, num * sizeof(tblCrdSat_t));
      lsttblCrdSat_t copy{sizeof(lsttblCrdSat_t), entries_.data(), num, list->tmQel};
      pnt = static_cast<const tblCrdPnt_t*>(crdpnt_get(solvers_[s], &copy));
      if (accepted(*pnt)) {
        for (int k = 0; k < 3; ++k) point_[s][k] = pnt->crd[k];
        havePoint_[s] = true;
      } else if (!hadPoint) {
        havePoint_[s] = false;
      }
      if (hadPoint || !havePoint_[s]) break;
    }
    fixes_[s].fix = accepted(*pnt);
    fixes_[s].pnt = *pnt;
  }

  int* converter_ = nullptr;
  int* service_ = nullptr;
  int* smoother_ = nullptr;
  int* solvers_[kNumSettings] = {};
  bool havePoint_[kNumSettings] = {};
  std::array<double, 3> point_[kNumSettings] = {};
  Fix fixes_[kNumSettings];
  std::optional<qeltool::IonosphereSeed> seed_;
  const lsttblSat_t* forService_ = nullptr;
  int leap_;
  unsigned tag_ = 0;
  std::vector<std::uint8_t> frame_;
  std::vector<tblCrdSat_t> entries_;
};

// ---------------------------------------------------------------- runs of a recording

// One frame of a run: its instant, whether it holds a real epoch, the fixes of both chains.
struct FrameResult {
  std::int64_t gpsSeconds = 0;
  bool real = false;
  unsigned tag = 0;
  Fix plain[kNumSettings], smoothed[kNumSettings];
};

struct RunResult {
  std::vector<FrameResult> frames;
  // GLONASS pseudoranges per (slot, signal): GPS second -> raw and smoothed value.
  std::map<std::pair<int, int>, std::map<std::int64_t, std::pair<double, double>>> ranges;
  std::string description;
};

struct Recording {
  const char* observations;
  std::vector<const char*> navigation;
  std::optional<qelsim::Vec3> position;
};

RunResult runRecording(const Recording& r, bool withSmoother) {
  qelsim::RinexComposeOptions o;
  o.observationFile = sharedData(r.observations);
  for (const char* n : r.navigation) o.navigationFiles.push_back(sharedData(n));
  o.elevationMask = kMask;
  o.position = r.position;
  const qelsim::ComposedRecording rec = qelsim::composeFromRinex(o);
  const qelsim::RinexNavigation nav = qelsim::readRinexNavigation(o.navigationFiles);

  Chain plain(false, nav.klobuchar, rec.leapSeconds);
  std::optional<Chain> smoothed;
  if (withSmoother) smoothed.emplace(true, nav.klobuchar, rec.leapSeconds);
  RunResult out;
  out.description = rec.description;
  qeltool::FrameReader reader(rec.recording.bytes());
  std::size_t k = 0;
  std::vector<RangeSample> ranges;
  while (auto f = reader.next()) {
    const std::size_t i = k++;
    if (i >= rec.epochs.size()) break;
    FrameResult fr;
    fr.gpsSeconds = rec.epochs[i].gpsSeconds;
    fr.real = rec.epochs[i].real;
    // A frame that gave no epoch stays in the series without fixes, so that "consecutive"
    // keeps meaning one second apart.
    if (!plain.process(f->bytes, nullptr)) {
      out.frames.push_back(fr);
      continue;
    }
    fr.tag = plain.tag();
    for (std::size_t s = 0; s < kNumSettings; ++s) fr.plain[s] = plain.fix(s);
    if (smoothed) {
      ranges.clear();
      smoothed->process(f->bytes, &ranges);
      for (std::size_t s = 0; s < kNumSettings; ++s) fr.smoothed[s] = smoothed->fix(s);
      for (const RangeSample& x : ranges)
        out.ranges[{x.slot, x.signal}][fr.gpsSeconds] = {x.raw, x.smoothed};
    }
    out.frames.push_back(fr);
  }
  EXPECT_FALSE(reader.problem().has_value()) << r.observations;
  EXPECT_EQ(k, rec.epochs.size()) << r.observations;
  return out;
}

// ---------------------------------------------------------------- the position filter

// The position filter's output for one frame of one setting.
struct Filtered {
  bool used = false;       // KalmanFilterCrdPnt0 took the solution
  bool predicted = false;  // a coordinate's measurement was rejected: its prediction written
  bool restarted = false;  // a coordinate's filter started again from the solution
  tblCrdPnt_t pnt{};
};

struct FilterCounts {
  std::size_t offered = 0, used = 0, predicted = 0, restarted = 0;
  std::size_t longestPredicted = 0;  // most consecutive epochs taken with a prediction written
};

// The fixes of one setting through a fresh position filter, frame by frame.
std::vector<Filtered> positionFiltered(const std::vector<FrameResult>& frames, std::size_t s, FilterCounts& counts) {
  int* h = filter_init();
  if (h == nullptr) throw std::bad_alloc();
  std::vector<Filtered> out(frames.size());
  int lastErr[3] = {0, 0, 0};
  bool started = false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Fix& f = frames[i].plain[s];
    if (!f.fix) continue;
    ++counts.offered;
    Filtered& o = out[i];
    o.pnt = f.pnt;
    const auto* k = static_cast<const tblKalmanPnt_t*>(KalmanFilterCrdPnt0(h, frames[i].tag, &o.pnt));
    if (k == nullptr) continue;
    o.used = true;
    ++counts.used;
    for (int c = 0; c < 3; ++c) {
      const tblKalman2_t& flt = k->flt[c];
      // A rejection adds one to the count; a restart clears it and starts at this instant.
      if (flt.err > lastErr[c]) o.predicted = true;
      if (started && flt.tmInit == frames[i].tag && flt.err == 0) o.restarted = true;
      lastErr[c] = flt.err;
    }
    started = true;
    counts.predicted += o.predicted ? 1 : 0;
    run = o.predicted ? run + 1 : 0;
    counts.longestPredicted = std::max(counts.longestPredicted, run);
    counts.restarted += o.restarted ? 1 : 0;
  }
  filter_finit(h);
  return out;
}

// ---------------------------------------------------------------- static stations

// What the filters gave on a station when this test was written (m).
struct SignalExpected {
  int signal;          // GLONASS signal index
  double rawRms;       // RMS second difference of the measured pseudoranges
  double smoothedP95;  // 95 % of |second difference| of the smoothed ones
};

struct Expected {
  std::vector<SignalExpected> signals;
  double plainError[2], obs0Error[2];  // GLONASS, GPS+GLONASS: mean 3D error without / with KalmanFilterObs0
  double unfilteredError[kNumSettings], filteredError[kNumSettings];  // mean 3D error without / with CrdPnt0
  double filteredScatter[kNumSettings];  // RMS of the filtered positions' epoch-to-epoch difference
  double staticMinute[kNumSettings];     // averaged position's 3D error one minute after the start
  double staticEnd[kNumSettings];        // and at the recording's end
};

struct Station {
  const char* name;
  Recording recording;
  double reference[3];  // antenna, ITRF / WGS-84, m (tests/data/README.md)
  bool everyFrameReal;  // a 1 Hz file: consecutive frames are consecutive receiver epochs
  Expected expected;
};

void PrintTo(const Station& s, std::ostream* os) { *os << s.name; }

const Station kStations[] = {
    {"TLSE_1Hz_15min",
     {"rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
      {"rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx"},
      qelsim::Vec3{4627852.3986, 119640.3423, 4372994.4588}},
     {4627852.3986, 119640.3423, 4372994.4588},
     true,
     {{{0, 0.311, 0.162}, {1, 0.480, 0.185}, {3, 0.281, 0.156}},
      {2.68, 2.06},
      {94.80, 39.69},
      {3.62, 2.68, 2.06},
      {3.78, 2.33, 2.37},
      {0.02, 0.09, 0.04},
      {3.38, 2.09, 2.90},
      {3.24, 3.02, 0.68}}},
    {"mosaic_1Hz_2min",
     {"rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
      {"rinex/mosaicx5_2024176/mosaic_base_GR.nav"},
      qelsim::Vec3{-3817681.1213, 3562839.4311, 3650159.1593}},
     {-3817681.1213, 3562839.4311, 3650159.1593},
     true,
     {{{0, 0.190, 0.151}, {1, 0.225, 0.156}},
      {9.16, 2.68},
      {46.89, 11.92},
      {4.36, 9.16, 2.68},
      {4.31, 9.04, 2.90},
      {0.05, 0.26, 0.21},
      {4.31, 9.51, 2.21},
      {4.70, 8.47, 1.80}}},
    {"ESBC_30s_1h_at_1Hz",
     {"rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
      {"rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx"},
      qelsim::Vec3{3582104.9284, 532590.1229, 5232755.3090}},
     {3582104.9284, 532590.1229, 5232755.3090},
     false,
     {{{0, 0.816, 0.344}, {3, 0.790, 0.352}},
      {2.48, 1.95},
      {93.59, 45.83},
      {2.61, 2.48, 1.95},
      {3.22, 3.89, 3.57},
      {0.25, 0.57, 0.44},
      {2.08, 5.20, 2.69},
      {2.28, 2.29, 2.12}}},
};

// Position error and epoch-to-epoch scatter of one series at the scored epochs: error against
// the reference, and the 3D difference of consecutive scored positions (1 s apart on the 1 Hz
// files, 30 s on ESBC's real epochs).
struct SeriesScore {
  Score error, scatter;
};

SeriesScore seriesScore(const std::vector<std::optional<std::array<double, 3>>>& pos,
                        const std::vector<FrameResult>& frames, const double* reference) {
  std::vector<double> err, step;
  std::optional<std::array<double, 3>> last;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].real) continue;
    if (!pos[i]) {
      last.reset();
      continue;
    }
    err.push_back(distance(pos[i]->data(), reference));
    if (last) step.push_back(distance(pos[i]->data(), last->data()));
    last = pos[i];
  }
  return {scoreOf(err), scoreOf(step)};
}

// Second differences of the GLONASS pseudoranges over consecutive seconds, pooled per signal,
// and how far the smoothed ranges lie from the measured ones.
struct RangeScatter {
  std::size_t n = 0, satellites = 0;
  Score raw, smoothed;  // |second difference|, m
  Score departure;      // |smoothed - measured|, m, over every range of the signal
};

std::map<int, RangeScatter> rangeScatter(const RunResult& run) {
  std::map<int, std::vector<double>> raw, sm, dep;
  std::map<int, std::size_t> sats;
  for (const auto& [key, series] : run.ranges) {
    bool any = false;
    for (auto it = series.begin(); it != series.end(); ++it) {
      dep[key.second].push_back(std::fabs(it->second.second - it->second.first));
      const auto prev = series.find(it->first - 1), next = series.find(it->first + 1);
      if (prev == series.end() || next == series.end()) continue;
      raw[key.second].push_back(std::fabs(next->second.first - 2.0 * it->second.first + prev->second.first));
      sm[key.second].push_back(std::fabs(next->second.second - 2.0 * it->second.second + prev->second.second));
      any = true;
    }
    sats[key.second] += any ? 1 : 0;
  }
  std::map<int, RangeScatter> out;
  for (const auto& [sig, v] : raw) {
    RangeScatter& r = out[sig];
    r.n = v.size();
    r.satellites = sats[sig];
    r.raw = scoreOf(v);
    r.smoothed = scoreOf(sm[sig]);
    r.departure = scoreOf(dep[sig]);
  }
  return out;
}

struct StationOutcome {
  std::map<int, RangeScatter> ranges;
  SeriesScore plain[kNumSettings], smoothed[kNumSettings];   // both chains' fixes, common epochs
  SeriesScore unfiltered[kNumSettings], filtered[kNumSettings];  // the position filter's epochs
  FilterCounts filterCounts[kNumSettings];
  // The static averager: per mark, the averaged and the single-epoch errors and the elapsed
  // seconds at which they were taken (0: the recording ended before the mark).
  double staticError[kNumSettings][std::size(kStaticMarks)] = {};
  double singleError[kNumSettings][std::size(kStaticMarks)] = {};
  int staticElapsed[kNumSettings][std::size(kStaticMarks)] = {};
  double staticEnd[kNumSettings] = {}, singleEnd[kNumSettings] = {};
  int staticEndElapsed[kNumSettings] = {};
  std::map<int, std::size_t> staticCodes[kNumSettings];  // staticFilter's results, counted
  std::size_t realEpochs = 0, frames = 0;
};

StationOutcome evaluate(const Station& st) {
  const RunResult run = runRecording(st.recording, true);
  StationOutcome out;
  out.frames = run.frames.size();
  for (const FrameResult& f : run.frames) out.realEpochs += f.real ? 1 : 0;
  out.ranges = rangeScatter(run);
  const std::size_t n = run.frames.size();
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    // 1. The GLONASS smoother: both chains on the epochs both solved.
    std::vector<std::optional<std::array<double, 3>>> a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
      const FrameResult& f = run.frames[i];
      if (!f.plain[s].fix || !f.smoothed[s].fix) continue;
      a[i] = wgs84Of(f.plain[s].pnt, s);
      b[i] = wgs84Of(f.smoothed[s].pnt, s);
    }
    out.plain[s] = seriesScore(a, run.frames, st.reference);
    out.smoothed[s] = seriesScore(b, run.frames, st.reference);

    // 2. The position filter on the unsmoothed chain's fixes, scored on the epochs it took.
    const std::vector<Filtered> flt = positionFiltered(run.frames, s, out.filterCounts[s]);
    std::vector<std::optional<std::array<double, 3>>> c(n), d(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!flt[i].used) continue;
      c[i] = wgs84Of(run.frames[i].plain[s].pnt, s);
      d[i] = wgs84Of(flt[i].pnt, s);
    }
    out.unfiltered[s] = seriesScore(c, run.frames, st.reference);
    out.filtered[s] = seriesScore(d, run.frames, st.reference);

    // 3. The static averager, started from the first fix at its instant.
    int* h = filter_init();
    if (h == nullptr) throw std::bad_alloc();
    std::optional<std::int64_t> start;
    std::array<double, 3> average{};
    std::size_t mark = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const FrameResult& f = run.frames[i];
      if (!f.plain[s].fix) continue;
      tblCrdPnt_t p = f.plain[s].pnt;
      if (!start) {
        double w[5] = {kStaticWeight, kStaticWeight, kStaticWeight, kStaticWeight, kStaticWeight};
        const char r = initStatic(h, p.crd, f.tag, w, kStaticEpochs, kStaticPdop,
                                  static_cast<unsigned char>(kSettings[s].setting));
        EXPECT_EQ(r, 0) << kSettings[s].name;
        start = f.gpsSeconds;
        for (int k = 0; k < 3; ++k) average[k] = p.crd[k];
      } else {
        const int r = staticFilter(h, &p, f.tag);
        ++out.staticCodes[s][r];
        if (r == 0)
          for (int k = 0; k < 3; ++k) average[k] = p.crd[k];
      }
      if (!f.real) continue;
      tblCrdPnt_t avg = f.plain[s].pnt;
      for (int k = 0; k < 3; ++k) avg.crd[k] = average[k];
      const double e = distance(wgs84Of(avg, s).data(), st.reference);
      const double single = distance(wgs84Of(f.plain[s].pnt, s).data(), st.reference);
      const int elapsed = static_cast<int>(f.gpsSeconds - *start);
      while (mark < std::size(kStaticMarks) && elapsed >= kStaticMarks[mark]) {
        out.staticError[s][mark] = e;
        out.singleError[s][mark] = single;
        out.staticElapsed[s][mark] = elapsed;
        ++mark;
      }
      out.staticEnd[s] = e;
      out.singleEnd[s] = single;
      out.staticEndElapsed[s] = elapsed;
    }
    filter_finit(h);
  }
  return out;
}

void printStation(const Station& st, const StationOutcome& o) {
  std::printf("%s: %zu frames, %zu real epochs scored\n", st.name, o.frames, o.realEpochs);
  std::printf("  GLONASS pseudorange second differences over consecutive seconds, |d2| in m, pooled over the"
              " satellites of each signal: before and after KalmanFilterObs0\n");
  std::printf("  (rms p95 max), and the smoothed ranges' departure from the measured ones (rms p95 max)\n");
  std::printf("  %6s %4s %6s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s\n", "signal", "sats", "n", "rms", "p95", "max",
              "rms", "p95", "max", "dep rms", "p95", "max");
  for (const auto& [sig, r] : o.ranges)
    std::printf("  %6d %4zu %6zu | %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f\n", sig, r.satellites, r.n,
                r.raw.rms, r.raw.p95, r.raw.max, r.smoothed.rms, r.smoothed.p95, r.smoothed.max, r.departure.rms,
                r.departure.p95, r.departure.max);
  const auto row = [](const char* name, const char* what, const SeriesScore& x) {
    std::printf("  %-12s %-10s %5zu %7.2f %7.2f %7.2f %7.2f | %5zu %7.2f %7.2f %7.2f\n", name, what, x.error.n,
                x.error.mean, x.error.rms, x.error.p95, x.error.max, x.scatter.n, x.scatter.rms, x.scatter.p95,
                x.scatter.max);
  };
  std::printf("  3D error against the station, m (n mean rms p95 max) | scatter: 3D difference of consecutive scored"
              " positions, m (n rms p95 max)\n");
  std::printf("  without and with KalmanFilterObs0, epochs both chains solved\n");
  for (std::size_t s : {kGlonass, kBoth}) {
    row(kSettings[s].name, "plain", o.plain[s]);
    row(kSettings[s].name, "Obs0", o.smoothed[s]);
  }
  std::printf("  without and with KalmanFilterCrdPnt0, epochs the filter took (fixes offered, taken, predicted,"
              " restarted)\n");
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    const FilterCounts& c = o.filterCounts[s];
    row(kSettings[s].name, "plain", o.unfiltered[s]);
    row(kSettings[s].name, "CrdPnt0", o.filtered[s]);
    std::printf("  %-12s counts: offered %zu, taken %zu, predicted %zu, restarted %zu\n", "", c.offered, c.used,
                c.predicted, c.restarted);
  }
  std::printf("  static averager (nMax %u, wMin %.2f, pdopMax %u) from the first fix: 3D error of the average |"
              " of the single epoch at the same time, m (elapsed s)\n",
              kStaticEpochs, kStaticWeight, kStaticPdop);
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    std::printf("  %-12s", kSettings[s].name);
    for (std::size_t m = 0; m < std::size(kStaticMarks); ++m) {
      if (o.staticElapsed[s][m] == 0)
        std::printf(" | %4d s:      -      -", kStaticMarks[m]);
      else
        std::printf(" | %4d s: %6.2f %6.2f", o.staticElapsed[s][m], o.staticError[s][m], o.singleError[s][m]);
    }
    std::printf(" | end %4d s: %6.2f %6.2f | codes", o.staticEndElapsed[s], o.staticEnd[s], o.singleEnd[s]);
    for (const auto& [code, count] : o.staticCodes[s]) std::printf(" %d:%zu", code, count);
    std::printf("\n");
  }
}

class FilterRealData : public ::testing::TestWithParam<Station> {};

TEST_P(FilterRealData, FiltersOnStaticStations) {
  const Station& st = GetParam();
  QEL_REQUIRE_DATA(sharedData(st.recording.observations));
  const StationOutcome o = evaluate(st);
  printStation(st, o);
  ASSERT_GT(o.realEpochs, 0u);
  const Expected& x = st.expected;

  // 1. The smoother: the measured ranges' noise as measured; the smoothed ranges quieter from
  // second to second on the 1 Hz files, and never further from the measurement than the gate
  // allows (150 m, and the drift of the three predicted epochs before a restart).
  for (const SignalExpected& e : x.signals) {
    SCOPED_TRACE(e.signal);
    const auto it = o.ranges.find(e.signal);
    ASSERT_NE(it, o.ranges.end());
    const RangeScatter& r = it->second;
    ASSERT_GT(r.n, 0u);
    EXPECT_LE(r.raw.rms, e.rawRms * kNoiseMargin + kNoiseSlack);
    EXPECT_LE(r.smoothed.p95, e.smoothedP95 * kNoiseMargin + kNoiseSlack);
    if (st.everyFrameReal) {
      EXPECT_LT(r.smoothed.p95, kQuieter * r.raw.p95);
    }
    EXPECT_LT(r.departure.max, kDepartureCeiling);
  }
  EXPECT_EQ(o.ranges.size(), x.signals.size());
  for (std::size_t j = 0; j < 2; ++j) {
    const std::size_t s = j == 0 ? kGlonass : kBoth;
    SCOPED_TRACE(kSettings[s].name);
    EXPECT_GT(o.plain[s].error.n, o.realEpochs * 3 / 4);
    EXPECT_LE(o.plain[s].error.mean, x.plainError[j] * kErrorMargin + kErrorSlack);
    EXPECT_LE(o.smoothed[s].error.mean, x.obs0Error[j] * kErrorMargin + kErrorSlack);
  }
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    SCOPED_TRACE(kSettings[s].name);
    // 2. The position filter takes every fix of a static station (PDOP below 10), rejects
    // none, and quiets the position from epoch to epoch.
    const FilterCounts& c = o.filterCounts[s];
    EXPECT_GT(c.offered, 0u);
    EXPECT_EQ(c.used, c.offered);
    EXPECT_EQ(c.predicted, 0u);
    EXPECT_EQ(c.restarted, 0u);
    EXPECT_LE(o.filtered[s].error.mean, x.filteredError[s] * kErrorMargin + kErrorSlack);
    EXPECT_LE(o.unfiltered[s].error.mean, x.unfilteredError[s] * kErrorMargin + kErrorSlack);
    EXPECT_LE(o.filtered[s].scatter.rms, x.filteredScatter[s] * kNoiseMargin + kNoiseSlack);
    if (st.everyFrameReal) {
      EXPECT_LT(o.filtered[s].scatter.rms, kQuieter * o.unfiltered[s].scatter.rms);
    }
    // 3. The averager takes every later fix; of the combined setting's, the few that used one
    // system only are refused for their sys (-3).
    EXPECT_GT(o.staticElapsed[s][0], 0);
    EXPECT_LE(o.staticError[s][0], x.staticMinute[s] * kErrorMargin + kErrorSlack);
    EXPECT_LE(o.staticEnd[s], x.staticEnd[s] * kErrorMargin + kErrorSlack);
    std::size_t refused = 0;
    for (const auto& [code, count] : o.staticCodes[s]) {
      if (code == 0) continue;
      EXPECT_TRUE(code == -3 && s == kBoth) << "staticFilter returned " << code << " " << count << " times";
      refused += count;
    }
    EXPECT_LE(refused, kOneSystemEpochs);
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, FilterRealData, ::testing::ValuesIn(kStations),
                         [](const ::testing::TestParamInfo<Station>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the car

// What the position filter gave on the car when this test was written, per setting: 95 % and
// largest horizontal and 3D distances of the raw and the filtered positions (m) over the epochs
// the filter took, the epochs it wrote a prediction in, and the longest run of them.
struct CarExpected {
  double rawP95H, rawMaxH, rawP95, rawMax;
  double fltP95H, fltMaxH, fltP95, fltMax;
  std::size_t predicted, longestPredicted;
};
constexpr CarExpected kCar[kNumSettings] = {
    {83.73, 100.53, 98.71, 121.62, 98.65, 274.20, 114.12, 274.24, 55, 6},
    {78.34, 114.45, 177.42, 238.37, 102.64, 247.58, 191.57, 348.14, 82, 5},
    {66.16, 96.36, 127.61, 178.58, 86.19, 135.64, 135.04, 204.83, 101, 6},
};
// Margins: distances may grow by 10 % plus 1 m, the predicted epochs by 10 % plus 2, their
// longest run by 2. The filter follows the car when its 95 % horizontal distance stays within
// kFollow times the raw solutions' (measured 1.18 to 1.31): a filter that froze at its
// prediction would drift off along its last rate.
constexpr double kCarMargin = 1.10, kCarSlack = 1.0;
constexpr double kFollow = 1.5;

TEST(FilterRealDataCar, PositionFilterFollowsTheCar) {
  const Recording car{"rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_GR.obs",
                      {"rinex/smartloc_berlin_2016158/brdc1580.16n", "rinex/smartloc_berlin_2016158/brdc1580.16g"},
                      std::nullopt};
  QEL_REQUIRE_DATA(sharedData(car.observations));
  const Trajectory truth(sharedData("rinex/smartloc_berlin_2016158/smartLoc_Berlin_Potsdamer_Platz_truth.csv"));
  ASSERT_GT(truth.size(), 1000u);
  const RunResult run = runRecording(car, false);
  std::printf("smartLoc_Berlin: %zu frames (%s)\n", run.frames.size(), run.description.c_str());
  std::printf("  distance to the reference trajectory at the frame's instant, m: horizontal (n mean rms p95 max) |"
              " 3D (mean rms p95 max); raw over every fix, then raw and filtered over the epochs the filter took\n");
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    FilterCounts counts;
    const std::vector<Filtered> flt = positionFiltered(run.frames, s, counts);
    std::vector<double> hAll, dAll, hRaw, dRaw, hFlt, dFlt;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
      const FrameResult& f = run.frames[i];
      if (!f.plain[s].fix) continue;
      const auto q = truth.at(static_cast<double>(f.gpsSeconds));
      if (!q) continue;
      const auto p = wgs84Of(f.plain[s].pnt, s);
      hAll.push_back(horizontal(p.data(), q->data()));
      dAll.push_back(distance(p.data(), q->data()));
      if (!flt[i].used) continue;
      const auto r = wgs84Of(flt[i].pnt, s);
      hRaw.push_back(hAll.back());
      dRaw.push_back(dAll.back());
      hFlt.push_back(horizontal(r.data(), q->data()));
      dFlt.push_back(distance(r.data(), q->data()));
    }
    const auto row = [&](const char* what, const std::vector<double>& hv, const std::vector<double>& dv) {
      const Score h = scoreOf(hv), d = scoreOf(dv);
      std::printf("  %-12s %-8s %4zu %7.2f %7.2f %7.2f %7.2f | %7.2f %7.2f %7.2f %7.2f\n", kSettings[s].name, what,
                  h.n, h.mean, h.rms, h.p95, h.max, d.mean, d.rms, d.p95, d.max);
    };
    row("raw all", hAll, dAll);
    row("raw", hRaw, dRaw);
    row("CrdPnt0", hFlt, dFlt);
    std::printf("  %-12s counts: fixes %zu, taken %zu, predicted %zu (longest run %zu), restarted %zu\n", "",
                counts.offered, counts.used, counts.predicted, counts.longestPredicted, counts.restarted);

    SCOPED_TRACE(kSettings[s].name);
    const CarExpected& x = kCar[s];
    const Score rh = scoreOf(hRaw), rd = scoreOf(dRaw), fh = scoreOf(hFlt), fd = scoreOf(dFlt);
    ASSERT_GT(fh.n, counts.offered * 3 / 4);
    const auto within = [](double got, double measured) { return got <= measured * kCarMargin + kCarSlack; };
    EXPECT_PRED2(within, rh.p95, x.rawP95H);
    EXPECT_PRED2(within, rh.max, x.rawMaxH);
    EXPECT_PRED2(within, rd.p95, x.rawP95);
    EXPECT_PRED2(within, rd.max, x.rawMax);
    EXPECT_PRED2(within, fh.p95, x.fltP95H);
    EXPECT_PRED2(within, fh.max, x.fltMaxH);
    EXPECT_PRED2(within, fd.p95, x.fltP95);
    EXPECT_PRED2(within, fd.max, x.fltMax);
    EXPECT_LT(fh.p95, kFollow * rh.p95);
    EXPECT_LE(static_cast<double>(counts.predicted), static_cast<double>(x.predicted) * 1.1 + 2.0);
    EXPECT_LE(counts.longestPredicted, x.longestPredicted + 2);
    EXPECT_GT(counts.restarted, 0u);
  }
}

}  // namespace
