// The synthetic GPS constellation: broadcast ephemerides and almanacs, and satellite positions
// and clocks computed from them with the IS-GPS-200 user algorithm (20.3.3.4.3).
//
// The broadcast parameters are the truth: a satellite's position at any instant is what the
// user algorithm gives for the ephemeris in effect, so a decoder that receives the ephemeris
// computes the same position (to the last bits of its arithmetic). Every parameter is an exact
// multiple of its LNAV scale factor (IS-GPS-200 Tables 20-I, 20-III, 20-VI), so encoding loses
// nothing. Angles are in radians as tblOprGps_t and the LNAV encoder take them; the
// semicircle fields are multiples of 2^-k semicircles times the ICD's pi.
#pragma once

#include <cstdint>
#include <vector>

#include "qelsim/geometry.hpp"

namespace qelsim {

// IS-GPS-200 20.3.3.4.3 (WGS-84 values).
inline constexpr double kGpsMu = 3.986005e14;              // m^3/s^2
inline constexpr double kGpsEarthRotation = 7.2921151467e-5;  // rad/s
inline constexpr double kGpsRelativityF = -4.442807633e-10;   // s/m^1/2, 20.3.3.3.3.1
inline constexpr double kGpsL1 = 1575.42e6;                   // Hz
inline constexpr double kGpsL2 = 1227.60e6;                   // Hz
// L1/L2 group delay ratio gamma = (f1/f2)^2 = (77/60)^2 (20.3.3.3.3.2).
inline constexpr double kGpsGamma = (77.0 / 60.0) * (77.0 / 60.0);

// One broadcast ephemeris and clock set (subframes 1-3). Names and units as tblOprGps_t.
struct GpsEphemeris {
  int prn = 0;
  int week = 0;             // full GPS week of toe and toc (not modulo 1024)
  std::uint32_t toe = 0;    // s of week, multiple of 16
  std::uint32_t toc = 0;    // s of week, multiple of 16
  double sqrtA = 0.0;       // m^1/2
  double e = 0.0;
  double i0 = 0.0;          // rad
  double omega0 = 0.0;      // rad, longitude of the ascending node at the weekly epoch
  double omega = 0.0;       // rad, argument of perigee
  double m0 = 0.0;          // rad
  double dn = 0.0;          // rad/s
  double omegaDot = 0.0;    // rad/s
  double idot = 0.0;        // rad/s
  double cuc = 0.0, cus = 0.0;  // rad
  double crc = 0.0, crs = 0.0;  // m
  double cic = 0.0, cis = 0.0;  // rad
  double af0 = 0.0;         // s
  double af1 = 0.0;         // s/s
  double af2 = 0.0;         // s/s^2
  double tgd = 0.0;         // s, L1-L2 group delay differential
  int iode = 0;             // 8 bits
  int iodc = 0;             // 10 bits, low 8 bits = iode
  int uraIndex = 0;         // 4 bits (0: 2.4 m)
  int health = 0;           // 6 bits, 0 = all signals OK
  int l2Code = 1;           // codes on L2: 1 = P code
  bool l2pDataFlag = false;
  bool fitFlag = false;     // 0 = 4-hour curve fit

  // Continuous GPS seconds (since 1980-01-06 00:00) of toe and toc.
  std::int64_t toeTime() const { return std::int64_t{week} * 604800 + toe; }
  std::int64_t tocTime() const { return std::int64_t{week} * 604800 + toc; }
};

// One PRN's almanac (subframe 4/5 page). Names and units as tblAlmGpsRec_t.
struct GpsAlmanac {
  int prn = 0;
  int wna = 0;              // full GPS week of toa
  std::uint32_t toa = 0;    // s of week, multiple of 4096
  double e = 0.0;
  double dI = 0.0;          // rad, inclination minus 0.3 semicircles
  double omegaDot = 0.0;    // rad/s
  double sqrtA = 0.0;       // m^1/2
  double omega0 = 0.0;      // rad
  double omega = 0.0;       // rad
  double m0 = 0.0;          // rad
  double af0 = 0.0;         // s
  double af1 = 0.0;         // s/s
  int health = 0;           // 8 bits

  std::int64_t toaTime() const { return std::int64_t{wna} * 604800 + toa; }
};

// IS-GPS-200 20.3.3.4.3: ECEF position at a GPS instant. tk is taken as the exact difference of
// the instant and toe in continuous time (which the ICD's +-302400 s rule reproduces within a
// week of toe). Kepler's equation by eccentricAnomaly() (kepler.hpp).
Vec3 gpsSatellitePosition(const GpsEphemeris& eph, const Instant& gpsTime);
// Satellite clock offset (20.3.3.3.3.1): af0 + af1 tc + af2 tc^2 + F e sqrtA sin E, s. It is
// the offset of the L1/L2 ionosphere-free combination; the L1 signal leaves tgd earlier, the L2
// signal gamma * tgd earlier (20.3.3.3.3.2), so their offsets are this minus tgd and minus
// gamma * tgd.
double gpsSatelliteClock(const GpsEphemeris& eph, const Instant& gpsTime);
// Position and clock as above; velocity and clock drift as central differences over +-0.5 s
// (below 1 mm/s and 1e-15 s/s from the derivative).
SatelliteState gpsSatelliteState(const GpsEphemeris& eph, const Instant& gpsTime);
// The almanac form of the same algorithm (20.3.3.5.2.3): no harmonic terms, no dn, inclination
// 0.3 semicircles + dI.
Vec3 gpsAlmanacPosition(const GpsAlmanac& alm, const Instant& gpsTime);

// The constellation: 31 satellites in six planes A-F at 55 degrees (the 24 slots of the baseline
// constellation, four per plane at unequal spacing, and seven expandable slots), PRN 1-31,
// semi-major axes 26559.7 km +- 0.3 km, eccentricities 0.002-0.018.
//
// Each satellite has nominal elements at the reference time (the start of a GPS week): mean
// anomaly, node longitude, inclination; its sqrtA, e, omega, dn, omegaDot (the J2 regression of
// the node), idot, the six harmonic coefficients, af1 and tgd are the same in all its sets.
// A set for toe takes the mean anomaly advanced at the broadcast mean motion, the node and
// inclination advanced at omegaDot and idot, and af0 advanced at af1, each then rounded to
// its field; consecutive sets thus describe the same orbit to the rounding of m0, omega0, i0
// (centimetres) and af0 (0.14 m).
//
// Timing of sets: toe falls on every even hour of GPS time; the set with toe = T is broadcast
// from T - 2 h to T (the first half of its 4-hour fit interval), as the control segment does.
// toc = toe; IODE = (toe / 7200 s) mod 256 counted from the GPS epoch, IODC = IODE.
// A satellite's orbit and clock before they are cut into broadcast sets.
struct GpsNominalOrbit {
  int prn = 0;
  // Constant over all sets, already exact multiples of their scale factors.
  double sqrtA = 0.0, e = 0.0, omega = 0.0, dn = 0.0, omegaDot = 0.0, idot = 0.0;
  double cuc = 0.0, cus = 0.0, crc = 0.0, crs = 0.0, cic = 0.0, cis = 0.0;
  double af1 = 0.0, tgd = 0.0;
  // At the reference time.
  double meanAnomaly = 0.0;  // rad
  double node = 0.0;         // rad, Earth-fixed longitude of the ascending node
  double inclination = 0.0;  // rad
  double clock = 0.0;        // s
};

class GpsConstellation {
 public:
  // referenceTime: continuous GPS seconds of the start of a week.
  explicit GpsConstellation(std::int64_t referenceTime);

  std::int64_t referenceTime() const { return reference_; }
  const std::vector<GpsNominalOrbit>& orbits() const { return orbits_; }  // by increasing PRN
  // The set with the given toe (continuous GPS seconds, a multiple of 16); throws
  // std::out_of_range for a PRN without a satellite.
  GpsEphemeris ephemeris(int prn, std::int64_t toeTime) const;
  // The almanac page for the given toa (continuous GPS seconds, a multiple of 4096), taken from
  // the same nominal orbit: mean anomaly at toa advanced with the broadcast mean motion.
  GpsAlmanac almanac(int prn, std::int64_t toaTime) const;

  // toe of the set broadcast at a GPS instant (continuous seconds): the next even hour after it.
  static std::int64_t toeInEffect(std::int64_t gpsSeconds);

 private:
  const GpsNominalOrbit& orbit(int prn) const;
  std::int64_t reference_;
  std::vector<GpsNominalOrbit> orbits_;
};

}  // namespace qelsim
