// Fault detection and exclusion (raimComb) on real receiver data, beside RTKLIB's raim_fde.
//
// The stations' RINEX data are composed into 0x0C recordings as the real-data comparison does
// (realdata_test.cpp) and run through the host's chain (converter, coordinate service with the
// setting's last position as its reference point). At every real epoch the setting's
// coordinate list is taken, and for each bias of kBiases a seeded draw picks some epochs and,
// in each, one satellite among those the setting uses: the bias goes onto that entry's
// corrected pseudorange before the library's solver sees the list, and onto the same
// satellite's L1 code in RTKLIB's observations. The epochs not picked are the clean ones.
//
// Per station, setting and bias the library's monitor is scored on
//   - detection: the faulty entry ends excluded (by the 50 m residual gate or by the subset
//     search), whatever the result;
//   - wrong exclusion: some other entry ends excluded (instead or as well);
//   - refusal: -32, -128, or 0 with no verdict (the solution's actual 0);
//   - false alarm on the clean epochs: -32, any exclusion, or -128 after the gate excluded;
//   - the 3D error of the solution of the faulty list without the monitor, and of the solution
//     it accepted (refused epochs are counted, not scored).
// RTKLIB's pntpos runs on the same epochs with and without raim_fde (posopt[4]). Without it a
// solution whose residuals fail the chi-square test comes back with status none (refused) but
// with its position; raim_fde runs only then, and only with 6 observations or more in the
// epoch (of any system), and leaves out the satellite whose omission gives the smallest residual
// RMS among the subsets that pass. pntpos marks the satellites of its solution in ssat[].vs:
// excluded are those its run without raim_fde used and its run with raim_fde did not.
//
// The draws come from std::mt19937's raw output (its sequence is fixed by the standard; the
// distributions of <random> are not), so every standard library gives the same epochs and
// satellites. The figures asserted are those measured when this test was written, with the
// margins below, so that a change in the monitor or in what feeds it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pipeline.hpp"
#include "qelsim/rinexcompose.hpp"
#include "recording.hpp"
#include "rtklib_spp.hpp"
#include "support/data.hpp"
#include "support/error_stats.hpp"

namespace {

using qeltest::distance;
using qeltest::Score;
using qeltest::scoreOf;
using qeltest::sharedData;

constexpr double kMask = 15.0;           // degrees, as the real-data comparison and RTKLIB's runs
// m/s: the stations are static, and a solution's velocity comes from the Doppler shifts, which
// the pseudorange faults leave alone; the limit only keeps out a subset whose velocity failed.
constexpr double kSpeedLimit = 10.0;
constexpr std::uint32_t kSeed = 20240101u;
constexpr std::uint32_t kPickOneIn = 3;  // each epoch is faulty for a bias with probability 1/3
constexpr double kBiases[] = {20.0, 60.0, 100.0, 300.0};  // m
constexpr std::size_t kNumBiases = std::size(kBiases);

struct Setting {
  const char* name;
  int setting;     // the library's: 1 GPS, 0 GLONASS, 10 both
  int rtkSystems;  // RTKLIB's navsys
};
constexpr Setting kSettings[] = {
    {"GPS", 1, SYS_GPS},
    {"GLONASS", 0, SYS_GLO},
    {"GPS+GLONASS", 10, SYS_GPS | SYS_GLO},
};
constexpr std::size_t kNumSettings = std::size(kSettings);

// ---------------------------------------------------------------- statistics

double percent(std::size_t k, std::size_t n) {
  return n == 0 ? 0.0 : 100.0 * static_cast<double>(k) / static_cast<double>(n);
}

// ---------------------------------------------------------------- data sets

// What one setting reached on a station when this test was written, % of the faulty epochs:
// the library's detection at 100 and 300 m, its solutions accepted at 300 m, the epochs at 300 m
// in which it excluded a good satellite, RTKLIB's raim_fde detection at 300 m (the faults reach
// RTKLIB's observations). False alarms were none anywhere.
struct Expected {
  double detected100, detected300, accepted300, wrong300, rtkDetected300;
};

struct Station {
  const char* name;
  const char* observations;
  const char* navigation;
  double reference[3];  // antenna, ITRF / WGS-84, m (tests/data/README.md)
  Expected expected[kNumSettings];  // GPS, GLONASS, GPS+GLONASS
};

// Margins on the measured figures, percentage points: a rate may drop by kRateMargin (one or
// two epochs of the shorter recordings), false alarms may rise from the measured none by
// kFalseAlarmMargin. A solution the monitor accepts at 300 m has an RMS error at most
// 1/kErrorFactor of the faulty list's plain solution (measured 12 times smaller or more), and
// none holds the faulty satellite.
constexpr double kRateMargin = 5.0;
constexpr double kFalseAlarmMargin = 2.0;
constexpr double kErrorFactor = 5.0;
constexpr std::size_t kBias100 = 2, kBias300 = 3;  // indices into kBiases

void PrintTo(const Station& s, std::ostream* os) { *os << s.name; }

// One epoch of one setting: the coordinate list the chain computed (its reference point the
// setting's last accepted position), kept when the chain's own solution was a fix.
struct EpochList {
  std::int64_t gpsSeconds = 0;
  unsigned tmQel = 0;
  std::vector<tblCrdSat_t> entries;
};

// Whether an entry is one a solution of the setting uses.
bool usedBy(int setting, const tblCrdSat_t& e) {
  if (e.onExcl != 0) return false;
  return setting == 10 ? (e.sys == 0 || e.sys == 1) : e.sys == static_cast<unsigned>(setting);
}

std::vector<std::size_t> candidatesOf(int setting, const std::vector<tblCrdSat_t>& entries) {
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < entries.size(); ++j)
    if (usedBy(setting, entries[j])) out.push_back(j);
  return out;
}

// RTKLIB's satellite number of a coordinate entry (GPS number 0 stands for PRN 32).
int rtkSatOf(const tblCrdSat_t& e) {
  if (e.sys == 1) return satno(SYS_GPS, e.num == 0 ? 32 : e.num);
  return satno(SYS_GLO, e.num);
}

// ---------------------------------------------------------------- the library's side

struct OurEpoch {
  bool solvedWithout = false;  // the plain solution of the (faulty) list
  double errorWithout = 0.0;
  int result = 0;
  bool accepted = false;    // result 0 with actual 1
  bool noVerdict = false;   // result 0 with actual 0
  bool faultyExcluded = false;
  bool otherExcluded = false;
  bool anyExcluded = false;
  double errorWith = 0.0;   // accepted only
};

class OurSetting {
 public:
  explicit OurSetting(int setting) : setting_(setting), solver_(crdpnt_init()), raim_(raim_init()) {
    crdpnt_set(solver_, setting);
  }
  ~OurSetting() {
    raim_finit(raim_);
    crdpnt_finit(solver_);
  }
  OurSetting(const OurSetting&) = delete;
  OurSetting& operator=(const OurSetting&) = delete;

  // fault: the entry that carries the bias, or -1.
  OurEpoch run(const EpochList& e, long fault, double bias, const double* reference) {
    std::array<tblCrdSat_t, QEL_NUM_SLOTS> tbl{};
    const std::size_t n = std::min<std::size_t>(e.entries.size(), QEL_NUM_SLOTS);
    std::copy_n(e.entries.begin(), n, tbl.begin());
    if (fault >= 0) tbl[static_cast<std::size_t>(fault)].psvd += bias;
    lsttblCrdSat_t lst{sizeof(lsttblCrdSat_t), tbl.data(), static_cast<unsigned>(n), e.tmQel};
    tblCrdPnt_t pnt = *static_cast<const tblCrdPnt_t*>(crdpnt_get(solver_, &lst));
    OurEpoch out;
    out.solvedWithout = pnt.actual == 1;
    if (out.solvedWithout) out.errorWithout = errorOf(pnt, reference);
    out.result = raimComb(raim_, &lst, &pnt, kSpeedLimit, setting_);
    out.accepted = out.result == 0 && pnt.actual == 1;
    out.noVerdict = out.result == 0 && pnt.actual != 1;
    if (out.accepted) out.errorWith = errorOf(pnt, reference);
    for (std::size_t j = 0; j < n; ++j) {
      if (tbl[j].onExcl == 0 || e.entries[j].onExcl != 0) continue;
      out.anyExcluded = true;
      if (static_cast<long>(j) == fault)
        out.faultyExcluded = true;
      else
        out.otherExcluded = true;
    }
    return out;
  }

 private:
  double errorOf(const tblCrdPnt_t& pnt, const double* reference) const {
    // GPS solutions are WGS-84, the others PZ-90 (the host's translation).
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = pnt.crd[k] + (setting_ == 1 ? 0.0 : qeltool::kPz90ToWgs84[k]);
    return distance(p, reference);
  }

  int setting_;
  int* solver_;
  int* raim_;
};

// ---------------------------------------------------------------- RTKLIB's side

struct RtkEpoch {
  bool converged = false;  // a position came back (also when the residual test failed)
  bool valid = false;      // sol.stat not none
  double error = 0.0;
  std::vector<int> used;   // ssat[].vs of the setting's satellites
};

class RtkRunner {
 public:
  explicit RtkRunner(qeltest::rtk::RinexSet& set) : set_(set), ssat_(MAXSAT) {}

  RtkEpoch run(int first, int count, const nav_t& nav, int systems, int faultySat, double bias, bool fde,
               const double* reference) {
    obs_.assign(set_.obs().data + first, set_.obs().data + first + count);
    if (faultySat > 0)
      for (obsd_t& o : obs_)
        if (o.sat == faultySat && o.P[0] != 0.0) o.P[0] += bias;
    prcopt_t opt = prcopt_default;
    opt.mode = PMODE_SINGLE;
    opt.navsys = systems;
    opt.elmin = kMask * D2R;
    opt.ionoopt = IONOOPT_BRDC;
    opt.tropopt = TROPOPT_SAAS;
    opt.sateph = EPHOPT_BRDC;
    opt.posopt[4] = fde ? 1 : 0;
    sol_t sol{};
    char msg[128] = "";
    pntpos(obs_.data(), count, &nav, &opt, &sol, nullptr, ssat_.data(), msg);
    RtkEpoch out;
    out.valid = sol.stat != SOLQ_NONE;
    out.converged = sol.rr[0] != 0.0 || sol.rr[1] != 0.0 || sol.rr[2] != 0.0;
    if (out.converged) out.error = distance(sol.rr, reference);
    for (const obsd_t& o : obs_)
      if ((satsys(o.sat, nullptr) & systems) != 0 && ssat_[static_cast<std::size_t>(o.sat - 1)].vs != 0)
        out.used.push_back(o.sat);
    return out;
  }

 private:
  qeltest::rtk::RinexSet& set_;
  std::vector<obsd_t> obs_;
  std::vector<ssat_t> ssat_;
};

// ---------------------------------------------------------------- tallies

struct OurTally {
  std::size_t faulty = 0, detected = 0, wrong = 0, accepted = 0, noVerdict = 0, noSubset = 0, tooFew = 0;
  std::size_t missed = 0;  // accepted with the faulty entry still in
  std::size_t clean = 0, falseAlarm = 0, cleanNoVerdict = 0;
  std::vector<double> without, with;

  void addFaulty(const OurEpoch& e) {
    ++faulty;
    detected += e.faultyExcluded ? 1 : 0;
    wrong += e.otherExcluded ? 1 : 0;
    accepted += e.accepted ? 1 : 0;
    missed += e.accepted && !e.faultyExcluded ? 1 : 0;
    noVerdict += e.noVerdict ? 1 : 0;
    noSubset += e.result == -32 ? 1 : 0;
    tooFew += e.result == -128 ? 1 : 0;
    if (e.solvedWithout) without.push_back(e.errorWithout);
    if (e.accepted) with.push_back(e.errorWith);
  }
  void addClean(const OurEpoch& e) {
    ++clean;
    falseAlarm += (e.result == -32 || e.anyExcluded) ? 1 : 0;
    cleanNoVerdict += e.noVerdict ? 1 : 0;
  }
};

struct RtkTally {
  std::size_t faulty = 0, detected = 0, wrong = 0, refusedPlain = 0, refusedFde = 0;
  std::size_t missed = 0;  // valid with raim_fde and the faulty satellite still used
  std::size_t unused = 0;  // faulty epochs where RTKLIB did not use the satellite (left out)
  std::size_t clean = 0, falseAlarmPlain = 0, falseAlarmFde = 0;
  std::vector<double> converged, fde;

  // excluded: satellites the plain run used that the raim_fde run did not.
  static std::vector<int> excludedOf(const RtkEpoch& plain, const RtkEpoch& fde) {
    std::vector<int> out;
    for (int s : plain.used)
      if (std::find(fde.used.begin(), fde.used.end(), s) == fde.used.end()) out.push_back(s);
    return out;
  }
  static bool uses(const RtkEpoch& r, int sat) { return std::find(r.used.begin(), r.used.end(), sat) != r.used.end(); }
  void addFaulty(const RtkEpoch& p, const RtkEpoch& f, int faultySat) {
    // A satellite RTKLIB leaves out by itself (an ephemeris it holds too old, an elevation it
    // computes below the mask) carries no fault into its solution.
    if (!uses(p, faultySat)) {
      ++unused;
      return;
    }
    ++faulty;
    missed += f.valid && uses(f, faultySat) ? 1 : 0;
    const std::vector<int> ex = f.valid ? excludedOf(p, f) : std::vector<int>{};
    detected += std::find(ex.begin(), ex.end(), faultySat) != ex.end() ? 1 : 0;
    wrong += std::any_of(ex.begin(), ex.end(), [&](int s) { return s != faultySat; }) ? 1 : 0;
    refusedPlain += p.valid ? 0 : 1;
    refusedFde += f.valid ? 0 : 1;
    if (p.converged) converged.push_back(p.error);
    if (f.valid) fde.push_back(f.error);
  }
  void addClean(const RtkEpoch& p, const RtkEpoch& f) {
    ++clean;
    falseAlarmPlain += p.valid ? 0 : 1;
    falseAlarmFde += (!f.valid || !excludedOf(p, f).empty()) ? 1 : 0;
  }
};

struct Outcome {
  std::size_t realEpochs = 0;
  std::size_t evaluated[kNumSettings] = {};
  std::size_t satellites[kNumSettings] = {};  // summed over the evaluated epochs: entries the setting uses
  OurTally ours[kNumSettings][kNumBiases];
  RtkTally theirs[kNumSettings][kNumBiases];
};

// ---------------------------------------------------------------- one station

// The coordinate lists of the real epochs, per setting, from the host's chain.
struct Lists {
  std::vector<EpochList> epochs[kNumSettings];
  std::size_t realEpochs = 0;
};

Lists listsOf(const Station& st) {
  qelsim::RinexComposeOptions o;
  o.observationFile = sharedData(st.observations);
  o.navigationFiles.push_back(sharedData(st.navigation));
  o.elevationMask = kMask;
  o.position = qelsim::Vec3{st.reference[0], st.reference[1], st.reference[2]};
  const qelsim::ComposedRecording rec = qelsim::composeFromRinex(o);

  const int settings[kNumSettings] = {kSettings[0].setting, kSettings[1].setting, kSettings[2].setting};
  qeltool::Pipeline pipe(settings, rec.leapSeconds, false);
  Lists out;
  qeltool::FrameReader reader(rec.recording.bytes());
  std::size_t k = 0;
  while (auto f = reader.next()) {
    const bool real = k < rec.epochs.size() && rec.epochs[k].real;
    ++k;
    if (!pipe.process(f->bytes) || !real) continue;
    ++out.realEpochs;
    for (std::size_t s = 0; s < kNumSettings; ++s) {
      if (!pipe.epoch(s).fix) continue;
      const lsttblCrdSat_t& c = pipe.coordinates(s);
      EpochList e;
      e.gpsSeconds = pipe.epoch(s).gpsSeconds;
      e.tmQel = c.tmQel;
      e.entries.assign(c.tbl, c.tbl + c.num);
      out.epochs[s].push_back(std::move(e));
    }
  }
  EXPECT_FALSE(reader.problem().has_value()) << st.name;
  return out;
}

// Which epochs are faulty for each bias, and the raw draw that picks the satellite per setting.
struct Draw {
  bool picked = false;
  std::uint32_t satellite[kNumSettings] = {};
};

Outcome run(const Station& st) {
  const Lists lists = listsOf(st);
  qeltest::rtk::RinexSet set(sharedData(st.observations), {sharedData(st.navigation)});
  qeltest::rtk::BroadcastSelection broadcast(set.nav());
  std::map<std::int64_t, std::pair<int, int>> rtkEpochs;
  for (const auto& [first, count] : set.epochs())
    rtkEpochs[std::llround(qeltest::rtk::gpsSecondsOf(set.obs().data[first].time))] = {first, count};

  // One draw per real epoch (GPS second) and bias, made in a fixed order whatever the settings
  // solved: the same epoch is faulty for a bias in all three settings.
  std::map<std::int64_t, std::array<Draw, kNumBiases>> draws;
  for (const auto& e : lists.epochs[0]) draws[e.gpsSeconds];
  for (const auto& e : lists.epochs[1]) draws[e.gpsSeconds];
  for (const auto& e : lists.epochs[2]) draws[e.gpsSeconds];
  std::mt19937 rng(kSeed);
  for (std::size_t b = 0; b < kNumBiases; ++b)
    for (auto& [t, d] : draws) {
      d[b].picked = rng() % kPickOneIn == 0;
      for (std::size_t s = 0; s < kNumSettings; ++s) d[b].satellite[s] = static_cast<std::uint32_t>(rng());
    }

  Outcome out;
  out.realEpochs = lists.realEpochs;
  RtkRunner rtk(set);
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    const Setting& setting = kSettings[s];
    OurSetting ours(setting.setting);
    for (const EpochList& e : lists.epochs[s]) {
      const auto rt = rtkEpochs.find(e.gpsSeconds);
      const std::vector<std::size_t> cand = candidatesOf(setting.setting, e.entries);
      if (rt == rtkEpochs.end() || cand.empty()) continue;
      ++out.evaluated[s];
      out.satellites[s] += cand.size();
      const auto [first, count] = rt->second;
      const nav_t& nav = broadcast.at(set.obs().data[first].time);
      // The clean epoch, for the biases that did not pick it.
      const OurEpoch ourClean = ours.run(e, -1, 0.0, st.reference);
      const RtkEpoch plainClean = rtk.run(first, count, nav, setting.rtkSystems, 0, 0.0, false, st.reference);
      const RtkEpoch fdeClean = rtk.run(first, count, nav, setting.rtkSystems, 0, 0.0, true, st.reference);
      const std::array<Draw, kNumBiases>& d = draws.at(e.gpsSeconds);
      for (std::size_t b = 0; b < kNumBiases; ++b) {
        if (!d[b].picked) {
          out.ours[s][b].addClean(ourClean);
          out.theirs[s][b].addClean(plainClean, fdeClean);
          continue;
        }
        const std::size_t j = cand[d[b].satellite[s] % cand.size()];
        const int sat = rtkSatOf(e.entries[j]);
        out.ours[s][b].addFaulty(ours.run(e, static_cast<long>(j), kBiases[b], st.reference));
        const RtkEpoch p = rtk.run(first, count, nav, setting.rtkSystems, sat, kBiases[b], false, st.reference);
        const RtkEpoch f = rtk.run(first, count, nav, setting.rtkSystems, sat, kBiases[b], true, st.reference);
        out.theirs[s][b].addFaulty(p, f, sat);
      }
    }
  }
  return out;
}

void printOutcome(const Station& st, const Outcome& o) {
  const auto mean = [&](std::size_t s) {
    return o.evaluated[s] == 0 ? 0.0 : static_cast<double>(o.satellites[s]) / static_cast<double>(o.evaluated[s]);
  };
  std::printf("%s: %zu real epochs; evaluated (mean satellites) GPS %zu (%.1f), GLONASS %zu (%.1f), GPS+GLONASS %zu"
              " (%.1f); seed %u, 1 in %u faulty per bias, speed limit %.0f m/s\n",
              st.name, o.realEpochs, o.evaluated[0], mean(0), o.evaluated[1], mean(1), o.evaluated[2], mean(2), kSeed,
              kPickOneIn, kSpeedLimit);
  std::printf("  library, raimComb. Faulty epochs: n, det(ected) and wrong(ly excluded) in %%, counts of -32, -128, no"
              " verdict, and of solutions accepted with the fault in (missed). Clean epochs: n, false alarms and no"
              " verdicts in %%. 3D error, m: without the monitor (the faulty list solved); of the solutions it"
              " accepted (acc)\n");
  std::printf("  %-11s %4s | %4s %6s %6s %4s %4s %4s %6s | %4s %5s %5s | %4s %7s %7s %7s %7s | %4s %6s %6s %6s %6s\n",
              "setting", "bias", "n", "det", "wrong", "-32", "-128", "nov", "missed", "n", "fa", "nov", "n", "mean",
              "rms", "p95", "max", "acc", "mean", "rms", "p95", "max");
  for (std::size_t s = 0; s < kNumSettings; ++s)
    for (std::size_t b = 0; b < kNumBiases; ++b) {
      const OurTally& t = o.ours[s][b];
      const Score w = scoreOf(t.without), r = scoreOf(t.with);
      std::printf("  %-11s %4.0f | %4zu %6.1f %6.1f %4zu %4zu %4zu %6zu | %4zu %5.1f %5.1f | %4zu %7.2f %7.2f %7.2f"
                  " %7.2f | %4zu %6.2f %6.2f %6.2f %6.2f\n",
                  kSettings[s].name, kBiases[b], t.faulty, percent(t.detected, t.faulty), percent(t.wrong, t.faulty),
                  t.noSubset, t.tooFew, t.noVerdict, t.missed, t.clean, percent(t.falseAlarm, t.clean),
                  percent(t.cleanNoVerdict, t.clean), w.n, w.mean, w.rms, w.p95, w.max, r.n, r.mean, r.rms, r.p95,
                  r.max);
    }
  std::printf("  RTKLIB pntpos. Faulty epochs (those where it used the faulty satellite; unused: the others): n,"
              " refused (status none) without and with raim_fde, det and wrong by raim_fde in %%, valid with raim_fde"
              " and the fault in (missed). Clean epochs: n, false alarms without (status none) and with raim_fde"
              " (none or an exclusion) in %%. 3D error, m: of every converged solution without raim_fde (conv), of"
              " the valid ones with it (val)\n");
  std::printf("  %-11s %4s | %4s %6s %6s %6s %6s %6s %6s | %4s %5s %5s | %4s %7s %7s %7s %7s | %4s %6s %6s %6s %6s\n",
              "setting", "bias", "n", "unused", "ref", "refFDE", "det", "wrong", "missed", "n", "fa", "faFDE", "conv",
              "mean", "rms", "p95", "max", "val", "mean", "rms", "p95", "max");
  for (std::size_t s = 0; s < kNumSettings; ++s)
    for (std::size_t b = 0; b < kNumBiases; ++b) {
      const RtkTally& t = o.theirs[s][b];
      const Score c = scoreOf(t.converged), f = scoreOf(t.fde);
      std::printf("  %-11s %4.0f | %4zu %6zu %6.1f %6.1f %6.1f %6.1f %6zu | %4zu %5.1f %5.1f | %4zu %7.2f %7.2f %7.2f"
                  " %7.2f | %4zu %6.2f %6.2f %6.2f %6.2f\n",
                  kSettings[s].name, kBiases[b], t.faulty, t.unused, percent(t.refusedPlain, t.faulty),
                  percent(t.refusedFde, t.faulty), percent(t.detected, t.faulty), percent(t.wrong, t.faulty), t.missed,
                  t.clean, percent(t.falseAlarmPlain, t.clean), percent(t.falseAlarmFde, t.clean), c.n, c.mean, c.rms,
                  c.p95, c.max, f.n, f.mean, f.rms, f.p95, f.max);
    }
}

class RaimRealData : public ::testing::TestWithParam<Station> {};

TEST_P(RaimRealData, FaultsBesideRtklib) {
  const Station& st = GetParam();
  QEL_REQUIRE_DATA(sharedData(st.observations));
  const Outcome o = run(st);
  printOutcome(st, o);
  ASSERT_GT(o.realEpochs, 0u);
  static_assert(kBiases[kBias100] == 100.0 && kBiases[kBias300] == 300.0);
  for (std::size_t s = 0; s < kNumSettings; ++s) {
    SCOPED_TRACE(kSettings[s].name);
    const Expected& x = st.expected[s];
    // Most real epochs are evaluated (the chain's fix and RTKLIB's epoch at the same second).
    EXPECT_GT(o.evaluated[s], o.realEpochs * 3 / 4);
    for (std::size_t b = 0; b < kNumBiases; ++b) {
      SCOPED_TRACE(kBiases[b]);
      const OurTally& t = o.ours[s][b];
      ASSERT_GT(t.faulty, 0u);
      ASSERT_GT(t.clean, 0u);
      EXPECT_LE(percent(t.falseAlarm, t.clean), kFalseAlarmMargin);
      EXPECT_LE(percent(t.cleanNoVerdict, t.clean), kFalseAlarmMargin);
    }
    const OurTally& f100 = o.ours[s][kBias100];
    const OurTally& f300 = o.ours[s][kBias300];
    EXPECT_GE(percent(f100.detected, f100.faulty), x.detected100 - kRateMargin);
    EXPECT_GE(percent(f300.detected, f300.faulty), x.detected300 - kRateMargin);
    EXPECT_GE(percent(f300.accepted, f300.faulty), x.accepted300 - kRateMargin);
    EXPECT_LE(percent(f300.wrong, f300.faulty), x.wrong300 + kRateMargin);
    EXPECT_EQ(f300.missed, 0u);
    if (x.accepted300 > 0.0) {
      ASSERT_GT(f300.with.size(), 0u);
      EXPECT_LT(scoreOf(f300.with).rms * kErrorFactor, scoreOf(f300.without).rms);
    }
    const RtkTally& r300 = o.theirs[s][kBias300];
    ASSERT_GT(r300.faulty, 0u);
    EXPECT_GE(percent(r300.detected, r300.faulty), x.rtkDetected300 - kRateMargin);
  }
}

const Station kStations[] = {
    {"TLSE_1Hz_15min",
     "rinex/tlse00fra_2024001/TLSE00FRA_R_20240011200_15M_01S_GR.rnx",
     "rinex/tlse00fra_2024001/BRDC00IGS_R_20240010000_01D_GR.rnx",
     {4627852.3986, 119640.3423, 4372994.4588},
     {{93.0, 100.0, 100.0, 0.0, 100.0}, {75.8, 75.5, 40.9, 24.5, 92.6}, {100.0, 100.0, 100.0, 0.0, 100.0}}},
    {"mosaic_1Hz_2min",
     "rinex/mosaicx5_2024176/mosaic_base_GR_1Hz_2min.rnx",
     "rinex/mosaicx5_2024176/mosaic_base_GR.nav",
     {-3817681.1213, 3562839.4311, 3650159.1593},
     {{92.3, 100.0, 100.0, 0.0, 100.0}, {100.0, 100.0, 100.0, 0.0, 100.0}, {100.0, 100.0, 100.0, 0.0, 100.0}}},
    {"ESBC_30s_1h",
     "rinex/esbc00dnk_2020177/ESBC00DNK_GR_20200625_0000_1h_30s.rnx",
     "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx",
     {3582104.9284, 532590.1229, 5232755.3090},
     {{95.2, 100.0, 100.0, 0.0, 100.0}, {95.2, 88.2, 58.8, 11.8, 100.0}, {100.0, 100.0, 100.0, 0.0, 100.0}}},
};

INSTANTIATE_TEST_SUITE_P(Stations, RaimRealData, ::testing::ValuesIn(kStations),
                         [](const ::testing::TestParamInfo<Station>& i) { return std::string(i.param.name); });

}  // namespace
