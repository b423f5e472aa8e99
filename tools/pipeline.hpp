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
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

// Continuous GPS seconds of a library time tag, given GPS - UTC.
std::int64_t gpsSecondsOfTag(unsigned tag, int leapSeconds);

class Pipeline {
 public:
  // settings: library setting values (0 GLONASS, 1 GPS, 10 both); defaultLeap: GPS - UTC
  // until a frame's GPS-UTC record says it; leapFixed: always use defaultLeap; maxPdop: solutions
  // with a PDOP above are refused (the PDOP as the library reports it, truncated to 0.1; an
  // unknown PDOP of 0 is not refused); 0 or less: no limit.
  Pipeline(std::span<const int> settings, int defaultLeap, bool leapFixed, double maxPdop = kDefaultMaxPdop);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // GPS ionosphere coefficients the host knows, used while no satellite of a frame's list has
  // delivered its own page 18 (ionosphere_seed.hpp).
  void seedIonosphere(const double (&alpha)[4], const double (&beta)[4]) { seed_.emplace(alpha, beta); }

  // Runs one frame through the chain; false when the frame listed no satellite (no time).
  bool process(std::span<const std::uint8_t> frame);

  unsigned tag() const { return tag_; }
  int leapSeconds() const { return leap_; }
  double maxPdop() const { return maxPdop_; }
  std::int64_t gpsSeconds() const { return gpsSecondsOfTag(tag_, leap_); }
  std::size_t settingCount() const { return solvers_.size(); }
  // The epoch of setting i, in plain values (WGS-84); satellites from that setting's list.
  const SolutionEpoch& epoch(std::size_t i) const { return epochs_[i]; }
  // The point setting i's coordinate lists are corrected from: its last accepted position, in
  // the setting's frame (WGS-84 for GPS, PZ-90 otherwise); nullptr before its first.
  const double* referencePoint(std::size_t i) const { return havePoint_[i] ? point_[i].data() : nullptr; }
  // The library's tables of setting i for this frame.
  const tblCrdPnt_t& solution(std::size_t i) const { return *solutions_[i]; }
  const lsttblCrdSat_t& coordinates(std::size_t i) const { return coordinates_[i]; }
  const lsttblSat_t* satellites() const { return sats_; }

 private:
  void solveSetting(std::size_t i);
  void fillEpoch(std::size_t i, const tblCrdPnt_t& pnt, const tblSpdPnt_t& spd);
  bool solved(const tblCrdPnt_t& pnt) const;   // a finite position
  bool refused(const tblCrdPnt_t& pnt) const;  // solved, PDOP above the limit

  int* converter_ = nullptr;
  int* service_ = nullptr;
  std::vector<int*> solvers_;
  std::vector<int> settings_;
  std::vector<bool> havePoint_;
  std::vector<std::array<double, 3>> point_;  // last position, in the setting's frame
  std::vector<const tblCrdPnt_t*> solutions_;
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
};

}  // namespace qeltool
