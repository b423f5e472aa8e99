// The synthetic GLONASS constellation: broadcast ephemerides (state vectors at tb) and almanacs,
// with satellite positions from integrating the GLONASS ICD equations of motion (Appendix
// A.3.1.2) from the broadcast state.
//
// As for GPS, the broadcast parameters are the truth: a satellite's position at any instant is
// the broadcast state of the ephemeris in effect carried to that instant by glonassPropagate()
// (fourth-order Runge-Kutta, 30 s steps), and every parameter is an exact multiple of its
// string field's scale factor (GLONASS ICD Tables 4.5 and 4.9). Positions and velocities are in
// metres in PZ-90, which the scenarios take as identical to WGS-84 (geometry.hpp).
//
// Time: tb and every instant here are GLONASS time, UTC(SU) + 3 h, as whole seconds since
// 1980-01-06 00:00 GLONASS time (time.hpp); the GLONASS day starts at 00:00 of that scale.
#pragma once

#include <cstdint>
#include <vector>

#include "qelsim/geometry.hpp"
#include "qelsim/kepler.hpp"

namespace qelsim {

// PZ-90 constants of the GLONASS ICD (PZ-90.02 values of the equations of motion).
inline constexpr double kGloMu = 398600.4418e9;         // m^3/s^2
inline constexpr double kGloEarthRadius = 6378136.0;    // m, ae
inline constexpr double kGloJ2 = 1082625.75e-9;         // second zonal harmonic, -C20
inline constexpr double kGloEarthRotation = 7.292115e-5;  // rad/s
inline constexpr double kGloStep = 30.0;                // s, Runge-Kutta step

// Carrier frequencies of frequency channel k (GLONASS ICD 3.3.1.4), Hz.
inline constexpr double glonassL1(int k) { return 1602.0e6 + k * 0.5625e6; }
inline constexpr double glonassL2(int k) { return 1246.0e6 + k * 0.4375e6; }
// The frequency channel of each orbital slot 1-24 (antipodal slots share a channel).
int glonassChannelOfSlot(int slot);

// One broadcast ephemeris (strings 1-4 and 5's time parameters are in Scenario). Names and
// units as tblOprGlo_t.
struct GloEphemeris {
  int slot = 0;              // n, 1..24
  int channel = 0;           // frequency channel H, -7..+6
  std::int64_t tbTime = 0;   // continuous GLONASS seconds of tb
  std::uint32_t tb = 0;      // s of the GLONASS day, 900 * (odd number): hh:15 or hh:45
  int nt = 0;                // day of tb within the four-year interval, 1..1461
  int n4 = 0;                // four-year interval number (1 = 1996-1999)
  double x = 0.0, y = 0.0, z = 0.0;     // position at tb, m, PZ-90
  double vx = 0.0, vy = 0.0, vz = 0.0;  // velocity at tb, m/s, PZ-90
  double ax = 0.0, ay = 0.0, az = 0.0;  // lunisolar acceleration at tb, m/s^2, PZ-90 (0 here)
  double tauN = 0.0;         // s: satellite time minus GLONASS time is -tauN + gammaN (t - tb)
  double gammaN = 0.0;       // relative carrier frequency deviation
  double dTauN = 0.0;        // s, L2-L1 delay difference (0: both signals leave together)
  int bn = 0;                // health word Bn (0 = healthy)
  int ln = 0;                // health flag of GLONASS-M
  int p1 = 30;               // minutes between adjacent tb (flag P1 = 01)
  int p2 = 1;                // 1 when tb / 15 min is odd
  int p3 = 1;                // five almanac satellites per frame
  int p4 = 0;                // no ephemeris upload since the last tb
  int ft = 2;                // accuracy index F_T (2.5 m)
  int en = 0;                // age of the data, days
  int m = 1;                 // satellite type: 1 = GLONASS-M

  StateVector state() const { return {{x, y, z}, {vx, vy, vz}}; }
};

// One almanac position (strings 6-15). Names and units as tblAlmGloRec_t: angles in
// semicircles.
struct GloAlmanac {
  int slot = 0;              // nA
  int channel = 0;           // HnA
  bool healthy = true;       // Cn
  int m = 1;                 // MnA: GLONASS-M
  int na = 0;                // day of the almanac within the four-year interval
  int n4 = 0;
  double tau = 0.0;          // s, coarse satellite time minus GLONASS time correction
  double lambda = 0.0;       // semicircles, PZ-90 longitude of the first ascending node of day na
  double lambdaT = 0.0;      // s of day na, time of that node passage
  double dI = 0.0;           // semicircles, inclination minus 63 degrees
  double dT = 0.0;           // s/orbit, draconian period minus 43200 s
  double dTdot = 0.0;        // s/orbit^2
  double e = 0.0;
  double omega = 0.0;        // semicircles, argument of perigee
};

// Carries a PZ-90 state by dt seconds (either sign) under the ICD equations of motion: central
// field, J2 (given, default kGloJ2), Earth rotation and constant lunisolar accelerations;
// fourth-order Runge-Kutta with steps of kGloStep and one shorter last step, so the result
// varies continuously with dt. Throws std::out_of_range beyond 2 days.
StateVector glonassPropagate(const StateVector& s, const Vec3& lunisolar, double dt,
                             double j2 = kGloJ2);

// Position, velocity and clock at a GLONASS instant from the broadcast ephemeris: the state at
// tb propagated, clock -tauN + gammaN (t - tb), drift gammaN.
SatelliteState glonassSatelliteState(const GloEphemeris& eph, const Instant& glonassTime);

// A satellite's orbit before it is cut into broadcast sets.
struct GloNominalOrbit {
  int slot = 0;
  int channel = 0;
  KeplerElements elements;  // osculating at the day start, node as PZ-90 longitude
  double clock = 0.0;       // s, satellite time minus GLONASS time at the day start
  double gammaN = 0.0;      // clock rate, an exact multiple of 2^-40
};

// The constellation: 24 satellites, slots 1-8, 9-16, 17-24 in three planes 120 degrees apart,
// 45 degrees apart within a plane and 15 degrees between planes, semi-major axis 25510 km,
// inclination 64.8 degrees, eccentricities below 0.002.
//
// The nominal orbits are laid out at 00:00 of a GLONASS day (the same every day) and each
// satellite's reference trajectory is integrated from there with the equations of motion at
// 30-s steps; the ephemeris for tb is that trajectory's state at tb rounded to its fields
// (0.49 m, 0.95 mm/s). Consecutive ephemerides thus agree at their common boundary to the
// rounding carried over 15 minutes (a metre or so) rather than to the tens of metres by which a
// pure two-body orbit would miss the J2 field. tb falls at hh:15 and hh:45, the set for tb in
// effect from tb - 15 min to tb + 15 min.
class GloConstellation {
 public:
  // dayStart: continuous GLONASS seconds of 00:00 of a GLONASS day; reference trajectories are
  // integrated up to the tb in effect at lastTime.
  GloConstellation(std::int64_t dayStart, std::int64_t lastTime);

  std::int64_t dayStart() const { return dayStart_; }
  const std::vector<GloNominalOrbit>& orbits() const { return orbits_; }  // by slot
  // The ephemeris for tb (continuous GLONASS seconds) from its reference state; throws
  // std::out_of_range for a slot outside 1..24 or a tb not integrated.
  GloEphemeris ephemeris(int slot, std::int64_t tbTime) const;
  // The unrounded reference state at a tb.
  StateVector referenceState(int slot, std::int64_t tbTime) const;
  // The almanac of the day starting at dayStart, from the nominal orbit with the secular J2
  // rates of node, perigee and mean anomaly.
  GloAlmanac almanac(int slot) const;

  // tb of the ephemeris in effect at a GLONASS instant: the nearest hh:15 or hh:45.
  static std::int64_t tbInEffect(std::int64_t glonassSeconds);

 private:
  std::int64_t dayStart_;
  std::vector<GloNominalOrbit> orbits_;
  std::vector<std::vector<StateVector>> reference_;  // [slot - 1][tb index from the first tb]
};

// Day number within the four-year interval (1..1461, day 1 = 1 January of the leap year) and the
// interval number N4 (1 = 1996-1999) of the GLONASS day holding a GLONASS instant.
struct GloDayNumber {
  int n = 0;
  int n4 = 0;
};
GloDayNumber glonassDayNumber(std::int64_t glonassSeconds);

}  // namespace qelsim
