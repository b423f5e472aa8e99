// The synthetic GPS constellation and the IS-GPS-200 user algorithm; see qelsim/orbit_gps.hpp.
#include "qelsim/orbit_gps.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "qelsim/kepler.hpp"
#include "qelsim/lnav.hpp"  // kGpsPi, the ICD's pi of the semicircle fields
#include "qelsim/noise.hpp"
#include "quantize.hpp"

namespace qelsim {

namespace {

using quantize::Sign;
using quantize::toField;

// A multiple of 16 s, as ephemeris() requires of a toe.
constexpr std::int64_t kSetInterval = 7200;  // s between toes

// Nominal orbit: semi-major axis 26559.7 km, inclination 55 degrees. Earth's J2 (WGS-84, EGM96
// C20 = -484.16685e-6 normalised) and equatorial radius give the node's regression.
constexpr double kNominalA = 26559700.0;      // m
constexpr double kNominalInclination = 55.0;  // degrees
// Used only for the node regression in the constructor.
constexpr double kEarthJ2 = 1.08262668e-3;
// Fixed seed of the constellation's per-satellite draws, independent of the noise seed.
constexpr std::uint64_t kConstellationSeed = 0x47505343u;  // "GPSC"

// Slots: plane A-F (node longitudes 60 degrees apart) and argument of latitude at the reference
// time. Rows 1-4 of each plane are the baseline 24-slot layout, the rest expandable slots
// placed in the widest gaps.
struct Slot {
  // Also selects the satellite's random stream, so rows can be reordered without changing the
  // draws.
  int prn;
  int plane;            // 0 = A ... 5 = F
  double argLatitude;   // degrees
};
constexpr double kPlaneNode[6] = {272.847, 332.847, 32.847, 92.847, 152.847, 212.847};  // deg
constexpr Slot kSlots[] = {
    {9, 0, 268.126},  {31, 0, 161.786}, {8, 0, 11.676},   {30, 0, 41.806},  {3, 0, 101.796},
    {2, 1, 80.956},   {27, 1, 173.336}, {12, 1, 309.976}, {25, 1, 204.376}, {28, 1, 15.466},
    {29, 2, 111.876}, {16, 2, 11.796},  {19, 2, 339.666}, {17, 2, 241.556}, {6, 2, 176.716},
    {24, 3, 135.226}, {4, 3, 265.446},  {1, 3, 35.156},   {21, 3, 167.356}, {11, 3, 330.301},
    {20, 4, 197.046}, {22, 4, 302.596}, {5, 4, 66.066},   {10, 4, 333.686}, {18, 4, 131.556},
    {15, 5, 238.886}, {14, 5, 345.226}, {7, 5, 105.206},  {13, 5, 135.346}, {23, 5, 45.216},
    {26, 5, 292.056},
};

// Field widths and scale factors (IS-GPS-200 Tables 20-I, 20-III, 20-VI).
constexpr double kP5 = 0x1.0p-5, kP11 = 0x1.0p-11, kP19 = 0x1.0p-19, kP20 = 0x1.0p-20;
constexpr double kP21 = 0x1.0p-21, kP23 = 0x1.0p-23, kP29 = 0x1.0p-29, kP31 = 0x1.0p-31;
constexpr double kP33 = 0x1.0p-33, kP38 = 0x1.0p-38, kP43 = 0x1.0p-43;

// A rate or an inclination in a semicircle field; angles on the full circle go through angle().
double semicircles(double rad, double lsb, int bits, const char* field) {
  return quantize::toSemicircleField(rad, kGpsPi, lsb, bits, Sign::TwosComplement, field);
}
double angle(double rad, double lsb, int bits) {
  return quantize::toSemicircleAngle(rad, kGpsPi, lsb, bits);
}

// The eccentric anomaly is returned with the position because the relativistic clock term needs
// it, which saves solving Kepler's equation again.
struct OrbitPoint {
  Vec3 position;
  double eccentricAnomaly;
};

// IS-GPS-200 Table 20-IV; the almanac form is the same with no harmonics and dn = 0.
OrbitPoint userAlgorithm(double sqrtA, double e, double m0, double dn, double omega, double i0,
                         double idot, double omega0, double omegaDot, double cuc, double cus,
                         double crc, double crs, double cic, double cis, double tk, double toe) {
  // The time tk counts from the reference epoch and may be negative. toe is the second of the week
  // and enters only the node longitude.
  const double a = sqrtA * sqrtA;
  const double n = std::sqrt(kGpsMu / (a * a * a)) + dn;
  const double mk = m0 + n * tk;
  const double ek = eccentricAnomaly(mk, e);
  const double vk = trueAnomalyFromEccentric(ek, e);
  const double phi = vk + omega;
  const double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
  // The harmonic corrections to the argument of latitude, the radius and the inclination vary with
  // twice the uncorrected argument phi.
  const double uk = phi + cus * s2 + cuc * c2;
  const double rk = a * (1.0 - e * std::cos(ek)) + crs * s2 + crc * c2;
  const double ik = i0 + cis * s2 + cic * c2 + idot * tk;
  const double xp = rk * std::cos(uk), yp = rk * std::sin(uk);
  // omega0 refers to the start of the week, so the Earth's rotation up to toe is taken off as well
  // as that during tk. For a toe of 7200 s this is about 0.525 rad, or 30 degrees.
  const double ok = omega0 + (omegaDot - kGpsEarthRotation) * tk - kGpsEarthRotation * toe;
  const double co = std::cos(ok), so = std::sin(ok), ci = std::cos(ik);
  // Turns the point from the orbital plane into Earth-fixed axes, by the inclination and then the
  // node longitude.
  return {{xp * co - yp * ci * so, xp * so + yp * ci * co, yp * std::sin(ik)}, ek};
}

OrbitPoint orbitPoint(const GpsEphemeris& eph, const Instant& t) {
  return userAlgorithm(eph.sqrtA, eph.e, eph.m0, eph.dn, eph.omega, eph.i0, eph.idot, eph.omega0,
                       eph.omegaDot, eph.cuc, eph.cus, eph.crc, eph.crs, eph.cic, eph.cis,
                       t.since(eph.toeTime()), static_cast<double>(eph.toe));
}

// Clock polynomial around toc plus the relativistic term of the eccentric orbit. The group delay
// tgd is not included.
double clockAt(const GpsEphemeris& eph, const Instant& t, double eccentricAnomalyRad) {
  const double tc = t.since(eph.tocTime());
  return eph.af0 + eph.af1 * tc + eph.af2 * tc * tc +
         kGpsRelativityF * eph.e * eph.sqrtA * std::sin(eccentricAnomalyRad);
}

// Division rounding down, so that times before the epoch fall in the right week: second -1 gives
// week -1, not 0.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

Vec3 gpsSatellitePosition(const GpsEphemeris& eph, const Instant& gpsTime) {
  return orbitPoint(eph, gpsTime).position;
}

double gpsSatelliteClock(const GpsEphemeris& eph, const Instant& gpsTime) {
  return clockAt(eph, gpsTime, orbitPoint(eph, gpsTime).eccentricAnomaly);
}

// Position and clock bias come directly from the algorithm, velocity and clock drift from central
// differences over half a second either side. The three points use the same ephemeris, so a change
// of set cannot put a jump into the rates.
SatelliteState gpsSatelliteState(const GpsEphemeris& eph, const Instant& gpsTime) {
  constexpr double kHalf = 0.5;
  const OrbitPoint now = orbitPoint(eph, gpsTime);
  const OrbitPoint before = orbitPoint(eph, gpsTime.plus(-kHalf));
  const OrbitPoint after = orbitPoint(eph, gpsTime.plus(kHalf));
  SatelliteState s;
  s.position = now.position;
  // The positions are Earth-fixed, so this velocity is relative to the rotating Earth. The divisor
  // is 1 s.
  s.velocity = (1.0 / (2.0 * kHalf)) * (after.position - before.position);
  s.clockBias = clockAt(eph, gpsTime, now.eccentricAnomaly);
  // Differencing the whole clock model includes the change of the relativistic term, which af1
  // alone would miss.
  s.clockDrift = (clockAt(eph, gpsTime.plus(kHalf), after.eccentricAnomaly) -
                  clockAt(eph, gpsTime.plus(-kHalf), before.eccentricAnomaly)) /
                 (2.0 * kHalf);
  return s;
}

// Reuses the ephemeris algorithm with dn, idot and the six harmonics at zero. The almanac gives
// the inclination as an offset from 0.3 semicircles, that is 54 degrees.
Vec3 gpsAlmanacPosition(const GpsAlmanac& alm, const Instant& gpsTime) {
  return userAlgorithm(alm.sqrtA, alm.e, alm.m0, 0.0, alm.omega, 0.3 * kGpsPi + alm.dI, 0.0,
                       alm.omega0, alm.omegaDot, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                       gpsTime.since(alm.toaTime()), static_cast<double>(alm.toa))
      .position;
}

// Draws the nominal orbits at a week start. Elements that go unchanged into each set are rounded
// to their broadcast fields here; inclination, node, mean anomaly and clock stay unrounded because
// ephemeris() and almanac() move them in time first.
GpsConstellation::GpsConstellation(std::int64_t referenceTime) : reference_(referenceTime) {
  // Needed because ephemeris() treats the stored node as an Earth-fixed longitude at a week start
  // and removes the Earth's rotation in whole weeks from there.
  if (referenceTime % 604800 != 0) {
    throw std::invalid_argument("qelsim: GPS constellation reference not at a week start");
  }
  for (const Slot& slot : kSlots) {
    // One stream per PRN keeps the satellites independent. Within a satellite the order of the
    // draws is fixed: a new draw in the middle would change those after it.
    RandomStream r(mixKey(kConstellationSeed, {static_cast<std::uint64_t>(slot.prn)}));
    GpsNominalOrbit o;
    o.prn = slot.prn;
    const double a = kNominalA + r.uniform(-300.0, 300.0);
    // 32 bits with a step of 2^-19 reach 8192, above the square root of the semi-major axis at
    // about 5154.
    o.sqrtA = toField(std::sqrt(a), kP19, 32, Sign::Unsigned, "sqrtA");
    o.e = toField(r.uniform(0.002, 0.018), kP33, 32, Sign::Unsigned, "e");
    o.omega = angle(r.uniform(-kGpsPi, kGpsPi), kP31, 32);
    o.dn = semicircles(r.uniform(3.6e-9, 5.4e-9), kP43, 16, "dn");
    o.inclination = (kNominalInclination + r.uniform(-1.0, 1.0)) * kDegree;
    const double p = a * (1.0 - o.e * o.e);
    const double n0 = std::sqrt(kGpsMu / (a * a * a));
    // Mean J2 drift of the node, about -7.8e-9 rad/s at 55 degrees; the minus sign makes it move
    // westward. It uses the rounded eccentricity through p.
    const double regression = -1.5 * n0 * kEarthJ2 * (kWgs84SemiMajorAxis / p) *
                              (kWgs84SemiMajorAxis / p) * std::cos(o.inclination);
    o.omegaDot = semicircles(regression, kP43, 24, "omegaDot");
    o.idot = semicircles(r.uniform(-4e-10, 4e-10), kP43, 14, "idot");
    o.cuc = toField(r.uniform(-7e-6, 3e-6), kP29, 16, Sign::TwosComplement, "cuc");
    o.cus = toField(r.uniform(2e-6, 1.1e-5), kP29, 16, Sign::TwosComplement, "cus");
    o.crc = toField(r.uniform(150.0, 340.0), kP5, 16, Sign::TwosComplement, "crc");
    o.crs = toField(r.uniform(-130.0, 120.0), kP5, 16, Sign::TwosComplement, "crs");
    o.cic = toField(r.uniform(-1.9e-7, 1.9e-7), kP29, 16, Sign::TwosComplement, "cic");
    o.cis = toField(r.uniform(-1.9e-7, 1.9e-7), kP29, 16, Sign::TwosComplement, "cis");
    o.clock = r.uniform(-4.5e-4, 4.5e-4);
    // A whole number of steps, so the rate is exact in its field, as is tgd below.
    o.af1 = static_cast<double>(r.integer(-80, 80)) * kP43;
    o.tgd = static_cast<double>(r.integer(-24, 8)) * kP31;
    // Mean anomaly from the slot's argument of latitude u = true anomaly + omega.
    const double nu = slot.argLatitude * kDegree - o.omega;
    const double ea = eccentricAnomalyFromTrue(nu, o.e);
    o.meanAnomaly = wrapPi(ea - o.e * std::sin(ea));
    o.node = wrapPi(kPlaneNode[slot.plane] * kDegree);
    orbits_.push_back(o);
  }
  // Puts the orbits in PRN order, since the table is arranged by plane. orbit() does not rely on
  // the order.
  std::sort(orbits_.begin(), orbits_.end(),
            [](const GpsNominalOrbit& x, const GpsNominalOrbit& y) { return x.prn < y.prn; });
}

// Linear search that throws for a PRN not in the table, such as 32. The reference points into this
// constellation and must not outlive it.
const GpsNominalOrbit& GpsConstellation::orbit(int prn) const {
  for (const GpsNominalOrbit& o : orbits_) {
    if (o.prn == prn) return o;
  }
  throw std::out_of_range("qelsim: no GPS satellite with PRN " + std::to_string(prn));
}

// Returns the next two-hour boundary strictly after the time, so a set is used before its toe:
// 7199 gives 7200, while 7200 already gives 14400.
std::int64_t GpsConstellation::toeInEffect(std::int64_t gpsSeconds) {
  return (floorDivide(gpsSeconds, kSetInterval) + 1) * kSetInterval;
}

// Moves the nominal orbit from the reference time to toe and rounds the results to the broadcast
// fields. Successive sets start from the same unrounded values, so rounding errors do not build up
// from set to set.
GpsEphemeris GpsConstellation::ephemeris(int prn, std::int64_t toeTime) const {
  // The broadcast toe field counts in units of 16 s, so other times could not be sent.
  if (toeTime % 16 != 0) throw std::invalid_argument("qelsim: toe not a multiple of 16 s");
  const GpsNominalOrbit& o = orbit(prn);
  const std::int64_t week = floorDivide(toeTime, 604800);
  const double dt = static_cast<double>(toeTime - reference_);
  // Node longitude at the weekly epoch: the node's Earth-fixed longitude at toe plus the Earth
  // rotation since the week start, i.e. the longitude at toe carried back at the inertial rate.
  const double weeks = static_cast<double>(week * 604800 - reference_);
  GpsEphemeris eph;
  eph.prn = prn;
  eph.week = static_cast<int>(week);
  // The week is rounded down, so the second of the week is not negative even for times before the
  // epoch.
  eph.toe = static_cast<std::uint32_t>(toeTime - week * 604800);
  eph.toc = eph.toe;
  eph.sqrtA = o.sqrtA;
  eph.e = o.e;
  eph.omega = o.omega;
  eph.dn = o.dn;
  eph.omegaDot = o.omegaDot;
  eph.idot = o.idot;
  eph.cuc = o.cuc;
  eph.cus = o.cus;
  eph.crc = o.crc;
  eph.crs = o.crs;
  eph.cic = o.cic;
  eph.cis = o.cis;
  const double a = o.sqrtA * o.sqrtA;
  // Includes dn, as the user algorithm does; without it the mean anomaly would jump between
  // successive sets.
  const double n = std::sqrt(kGpsMu / (a * a * a)) + o.dn;
  eph.m0 = angle(wrapPi(o.meanAnomaly + n * dt), kP31, 32);
  // Only the rotation over whole weeks is removed here, because userAlgorithm takes off the part
  // from the week start to toe. In the reference week the term is zero.
  eph.omega0 = angle(wrapPi(o.node + o.omegaDot * dt - kGpsEarthRotation * weeks), kP31, 32);
  eph.i0 = semicircles(o.inclination + o.idot * dt, kP31, 32, "i0");
  // 22 bits with a step of 2^-31 reach about 9.8e-4 s, roughly twice the largest initial offset of
  // 4.5e-4 s.
  eph.af0 = toField(o.clock + o.af1 * dt, kP31, 22, Sign::TwosComplement, "af0");
  eph.af1 = o.af1;
  eph.af2 = 0.0;
  eph.tgd = o.tgd;
  // Counts the two-hour sets, so successive sets differ: toe 14400 gives 2. The number repeats
  // after 256 sets.
  eph.iode = static_cast<int>(floorDivide(toeTime, kSetInterval) % 256);
  // The low eight bits of IODC must equal IODE for a receiver to accept the subframes as one set.
  eph.iodc = eph.iode;
  return eph;
}

// Same motion of the nominal orbit as in ephemeris(), taken to toa and rounded to the coarser
// almanac fields.
GpsAlmanac GpsConstellation::almanac(int prn, std::int64_t toaTime) const {
  const GpsNominalOrbit& o = orbit(prn);
  const std::int64_t week = floorDivide(toaTime, 604800);
  const std::int64_t toa = toaTime - week * 604800;
  // The test is on the second of the week, because a week is not a multiple of 4096 s: time 604800
  // is valid with toa 0, though 604800 leaves a remainder of 2688.
  if (toa % 4096 != 0) throw std::invalid_argument("qelsim: toa not a multiple of 4096 s");
  const double dt = static_cast<double>(toaTime - reference_);
  const double weeks = static_cast<double>(week * 604800 - reference_);
  const double a = o.sqrtA * o.sqrtA;
  // The almanac has no dn field. Including dn here makes m0 right at toa, and the error of leaving
  // it out grows with distance from toa.
  const double n = std::sqrt(kGpsMu / (a * a * a)) + o.dn;
  GpsAlmanac alm;
  alm.prn = prn;
  alm.wna = static_cast<int>(week);
  alm.toa = static_cast<std::uint32_t>(toa);
  alm.e = toField(o.e, kP21, 16, Sign::Unsigned, "almanac e");
  // Offset from 54 degrees; a 55 degree orbit gives about 1 degree, and the field holds up to
  // 11.25 degrees.
  alm.dI = semicircles(o.inclination + o.idot * dt - 0.3 * kGpsPi, kP19, 16, "almanac dI");
  alm.omegaDot = semicircles(o.omegaDot, kP38, 16, "almanac omegaDot");
  alm.sqrtA = toField(o.sqrtA, kP11, 24, Sign::Unsigned, "almanac sqrtA");
  alm.omega0 = angle(wrapPi(o.node + o.omegaDot * dt - kGpsEarthRotation * weeks), kP23, 24);
  alm.omega = angle(o.omega, kP23, 24);
  alm.m0 = angle(wrapPi(o.meanAnomaly + n * dt), kP23, 24);
  alm.af0 = toField(o.clock + o.af1 * dt, kP20, 11, Sign::TwosComplement, "almanac af0");
  alm.af1 = toField(o.af1, kP38, 11, Sign::TwosComplement, "almanac af1");
  // Zero marks the satellite as healthy.
  alm.health = 0;
  return alm;
}

}  // namespace qelsim
