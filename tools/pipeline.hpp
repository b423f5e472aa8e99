// The library's processing chain for one receiver, as a host drives it: frame converter ->
// satellite coordinates -> navigation solution, for one or more system settings side by side.
//
// Per frame: the converter unpacks it; GPS - UTC comes from its GPS-UTC record (else the
// last one seen, else the host's default); for each setting the coordinate service gets the
// setting's last position as its reference point (so troposphere and ionosphere are corrected
// from the second fix on; the first fix of a setting is computed a second time from its own
// position), computes the coordinate list, and the setting's solver solves it.
//
// A solution whose PDOP is above the limit is refused: the epoch has no fix (its record says
// refused, with the solution's PDOP and satellites), and the position never becomes a
// reference point. Four satellites close together on the sky give PDOPs in the thousands and
// positions thousands of kilometres off, and corrections computed from such a point would
// spoil the epochs after it; the setting keeps its last accepted position instead.
//
// The further stages of a receiver host, each chosen in ChainOptions, run in this order:
//   - raimSat on the converter's list: satellites below the elevation mask (the frame header's
//     elevation) and those tracked for fewer than minTrack consecutive epochs are withdrawn;
//   - KalmanFilterObs0 on that list (GLONASS pseudorange smoothing);
//   - the coordinate service and the solver, as above;
//   - raimComb (fault detection and exclusion, with the speed limit), then raimStats (the
//     30-epoch residual windows); a satellite the windows exclude from a solution that used it
//     is left out and the list solved again;
//   - the host's plausibility checks: a height outside -500 m .. 100 km of the ellipsoid, a
//     time tag that does not advance, a speed above the limit (the solution's Doppler velocity,
//     or its distance from the last accepted position over the time since);
//   - KalmanFilterCrdPnt0 on the accepted solution, or the static averager (initStatic at the
//     first accepted fix or the host's start point, then staticFilter).
// A solution the integrity check or the plausibility checks refuse is no fix, as one refused
// for its PDOP: only accepted, unfiltered positions become reference points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geodesy.hpp"
#include "ionosphere_seed.hpp"
#include "qel.h"
#include "solution.hpp"

namespace qeltool {

// PZ-90 to WGS-84, m: the translation the library's coordinate service applies.
inline constexpr double kPz90ToWgs84[3] = {-0.36, 0.08, 0.18};

// PDOP above which a solution is refused, unless the host gives another limit. RTKLIB's
// default rejects solutions with a GDOP above 30 (pos2-rejgdop); GDOP is never below PDOP, so
// this limit refuses no solution RTKLIB would keep.
inline constexpr double kDefaultMaxPdop = 30.0;

// Speed limit of the integrity check and of the plausibility check, m/s, unless the host gives
// another: 100 m/s (360 km/h) is above any road vehicle and below the kilometre-per-second
// jumps that a faulty range gives.
inline constexpr double kDefaultMaxSpeed = 100.0;

// Heights a receiver on or above the Earth can have, m above the ellipsoid.
inline constexpr double kMinPlausibleHeight = -500.0;
inline constexpr double kMaxPlausibleHeight = 100000.0;

// The static averager's defaults: weights falling from 1 to 0.01 over 300 epochs (so that after
// five minutes a new epoch moves the average by a hundredth of its offset), solutions with a
// PDOP above 10 left out; a solution farther than 30 m from the average, or with a Doppler speed
// above 1 m/s, shows a receiver that moved and is refused.
inline constexpr unsigned kDefaultStaticEpochs = 300;
inline constexpr double kDefaultStaticWeight = 0.01;
inline constexpr unsigned kDefaultStaticPdop = 10;
inline constexpr double kStaticRadius = 30.0;  // m
inline constexpr double kStaticSpeed = 1.0;    // m/s

enum class PositionFilter { kNone, kKalman, kStatic };

// The stages of the chain beyond converter, coordinates and solver. The default value is the
// plain chain (no stage); defaultChain() is what `qel solve` runs unless told otherwise.
struct ChainOptions {
  double mask = 0.0;        // degrees, raimSat's elevation mask; screening runs when mask > 0
  unsigned minTrack = 0;    // epochs, raimSat's minimum tracking; screening runs when > 0
  bool smooth = false;      // KalmanFilterObs0
  bool raim = false;        // raimComb then raimStats
  bool plausibility = false;  // the host's height, time and speed checks
  double maxSpeed = kDefaultMaxSpeed;  // m/s, for raimComb and the speed check
  PositionFilter filter = PositionFilter::kNone;
  // Static averager: start point (WGS-84 ECEF, m; without one the first accepted fix), nMax,
  // final weight of every coordinate and clock, PDOP limit.
  bool hasStaticStart = false;
  double staticStart[3] = {};
  unsigned staticEpochs = kDefaultStaticEpochs;
  double staticWeight = kDefaultStaticWeight;
  unsigned staticPdop = kDefaultStaticPdop;

  bool screening() const { return mask > 0.0 || minTrack > 0; }
};

// The chain `qel solve` runs by default, chosen from the measurements of the README's table:
// integrity monitoring and the plausibility checks; no screening, smoothing or filtering.
ChainOptions defaultChain();

// The stages that ran, as the pos header names them: "converter, coordinates, solver, raim
// (max speed 100 m/s), plausibility".
std::string chainDescription(const ChainOptions& c);

// The system settings a host can ask for (--sys gps, glo, both), the library's setting values
// and the names the outputs give them, by index.
inline constexpr int kSettings[3] = {kSysGps, kSysGlonass, kSysBoth};
inline constexpr const char* kSettingNames[3] = {"GPS", "GLONASS", "GPS+GLONASS"};

// "gps", "glo" or "both" as an index into kSettings; false for any other text.
inline bool parseSystems(const std::string& text, std::size_t& index) {
  const char* const names[3] = {"gps", "glo", "both"};
  for (std::size_t i = 0; i < 3; ++i)
    if (text == names[i]) return index = i, true;
  return false;
}

// Continuous GPS seconds of a library time tag, given GPS - UTC.
std::int64_t gpsSecondsOfTag(unsigned tag, int leapSeconds);

class Pipeline {
 public:
  // settings: library setting values (0 GLONASS, 1 GPS, 10 both); defaultLeap: GPS - UTC
  // until a frame's GPS-UTC record says it; leapFixed: always use defaultLeap; maxPdop: solutions
  // with a PDOP above are refused (the PDOP as the library reports it, truncated to 0.1; an
  // unknown PDOP of 0 is not refused); 0 or less: no limit.
  // chain: the stages beyond the plain chain (ChainOptions' default: none).
  Pipeline(std::span<const int> settings, int defaultLeap, bool leapFixed, double maxPdop = kDefaultMaxPdop,
           const ChainOptions& chain = ChainOptions{});
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // GPS ionosphere coefficients the host knows, used while no satellite of a frame's list has
  // delivered its own page 18 (ionosphere_seed.hpp).
  void seedIonosphere(const double (&alpha)[4], const double (&beta)[4]) { seed_.emplace(alpha, beta); }

  // Runs one frame through the chain; false when the frame listed no satellite (no time).
  bool process(std::span<const std::uint8_t> frame);

  // Whether each tracked satellite of an epoch gets its elevation and azimuth from the
  // solution's position and its signal level (on unless turned off): outputs that show no sky
  // (pos, csv) need not have them found, and leave them at 0.
  void setSkyDetails(bool on) { skyDetails_ = on; }

  unsigned tag() const { return tag_; }
  int leapSeconds() const { return leap_; }
  double maxPdop() const { return maxPdop_; }
  const ChainOptions& chain() const { return chain_; }
  std::int64_t gpsSeconds() const { return gpsSecondsOfTag(tag_, leap_); }
  std::size_t settingCount() const { return solvers_.size(); }
  // The epoch of setting i, in plain values (WGS-84); satellites from that setting's list.
  const SolutionEpoch& epoch(std::size_t i) const { return epochs_[i]; }
  // The point setting i's coordinate lists are corrected from: its last accepted position, in
  // the setting's frame (WGS-84 for GPS, PZ-90 otherwise); nullptr before its first.
  const double* referencePoint(std::size_t i) const { return havePoint_[i] ? point_[i].data() : nullptr; }
  // The library's tables of setting i for this frame: the solution as the chain's stages left
  // it (RAIM's accepted solution, the filtered or averaged position).
  const tblCrdPnt_t& solution(std::size_t i) const { return sol_[i]; }
  const lsttblCrdSat_t& coordinates(std::size_t i) const { return coordinates_[i]; }
  const lsttblSat_t* satellites() const { return sats_; }

 private:
  // Why an epoch's solution is no fix, in the order the checks run.
  enum class Refusal { kNone, kPdop, kTime, kRaim, kHeight, kSpeed, kMoved };

  void solveSetting(std::size_t i);
  const tblCrdPnt_t* solveList(std::size_t i, const double* point);
  Refusal judge(std::size_t i);
  Refusal integrity(std::size_t i);
  Refusal plausible(std::size_t i) const;
  Refusal filterPosition(std::size_t i);
  void fillEpoch(std::size_t i, Refusal why, const tblSpdPnt_t& spd);
  bool solved(const tblCrdPnt_t& pnt) const;   // a finite position
  bool refused(const tblCrdPnt_t& pnt) const;  // solved, PDOP above the limit

  int* converter_ = nullptr;
  int* service_ = nullptr;
  int* screen_ = nullptr;    // raimSat's tracking counters
  int* smoother_ = nullptr;  // KalmanFilterObs0's smoothers
  std::vector<int*> monitors_;  // per setting: raimComb / raimStats
  std::vector<int*> filters_;   // per setting: KalmanFilterCrdPnt0 / the static averager
  std::vector<tblCrdPnt_t> sol_;  // per setting: the epoch's solution as the stages leave it
  std::vector<std::vector<SatelliteKey>> excluded_;  // per setting: excluded by integrity
  std::vector<RaimVerdict> verdict_;
  std::vector<bool> staticStarted_;
  std::vector<bool> haveAccepted_;       // per setting: an accepted fix so far
  std::vector<std::int64_t> acceptedAt_;  // its GPS seconds
  std::vector<std::array<double, 3>> accepted_;  // its raw position, setting's frame
  std::vector<std::array<double, 3>> average_;   // the static averager's position, setting's frame
  bool timeAdvanced_ = true;  // this frame's tag is after the previous frame's
  unsigned prevTag_ = 0;
  ChainOptions chain_;
  std::vector<int*> solvers_;
  std::vector<int> settings_;
  std::vector<bool> havePoint_;
  std::vector<std::array<double, 3>> point_;  // last position, in the setting's frame
  std::vector<const tblCrdPnt_t*> solutions_;  // the solver's tables
  std::vector<lsttblCrdSat_t> coordinates_;   // copies of the list header per setting
  std::vector<std::vector<tblCrdSat_t>> entries_;  // and of its entries
  std::vector<SolutionEpoch> epochs_;
  std::vector<std::uint8_t> frame_;  // writable copy of the frame being unpacked
  const lsttblSat_t* sats_ = nullptr;
  const lsttblSat_t* forService_ = nullptr;  // sats_, or the seeded copy of it
  std::optional<IonosphereSeed> seed_;
  bool gpsIonosphere_ = false;  // this frame's GPS ranges are corrected for the ionosphere
  unsigned tag_ = 0;
  int leap_ = 18;
  bool leapFixed_ = false;
  double maxPdop_ = kDefaultMaxPdop;  // 0: no limit
  bool skyDetails_ = true;
};

}  // namespace qeltool
