// The synthetic GLONASS constellation and the ICD's equations of motion; see
// qelsim/orbit_glo.hpp.
#include "qelsim/orbit_glo.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "qelsim/noise.hpp"
#include "qelsim/time.hpp"
#include "quantize.hpp"

namespace qelsim {

namespace {

using quantize::Sign;
using quantize::toField;

constexpr double kPi = 3.14159265358979323846;
constexpr std::int64_t kTbSpacing = 1800;      // s between tb (P1 = 30 min)
constexpr std::int64_t kTbOffset = 900;        // tb at hh:15 and hh:45
// Limit on the time span of one glonassPropagate call, in either direction.
constexpr double kMaxPropagation = 2.0 * 86400.0;  // s

// Nominal orbit (GLONASS ICD 3.5): semi-major axis 25510 km, inclination 64.8 degrees.
constexpr double kNominalA = 25510000.0;      // m
constexpr double kNominalInclination = 64.8;  // degrees
// Almanac references (GLONASS ICD 4.5): inclination 63 degrees, draconian period 43200 s.
constexpr double kAlmanacInclination = 63.0;  // degrees
constexpr double kAlmanacPeriod = 43200.0;    // s
// Mixed with the slot number to seed each satellite's draws. Changing it changes the whole
// constellation.
constexpr std::uint64_t kConstellationSeed = 0x474C4F43u;  // "GLOC"

// PZ-90 longitudes of the three planes' ascending nodes at 00:00 GLONASS time, degrees.
constexpr double kPlaneNode[3] = {215.25, 335.25, 95.25};

// Frequency channels by slot, as assigned in the operational constellation.
constexpr int kChannelOfSlot[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1,
                                    -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};

// Scale factors of the ephemeris and almanac strings (GLONASS ICD Tables 4.5 and 4.9). The
// ephemeris gives km, km/s, km/s^2; here they are metres, so the steps are 1000 * 2^-k, still
// exact in binary.
constexpr double kPosLsb = 1000.0 * 0x1.0p-11;  // m
constexpr double kVelLsb = 1000.0 * 0x1.0p-20;  // m/s
constexpr double kTauLsb = 0x1.0p-30;           // s
constexpr double kGammaLsb = 0x1.0p-40;

// Time derivative of a state in the rotating Earth-fixed frame: the position part of the result
// holds the velocity, the velocity part the acceleration. The position must not be zero, since the
// terms divide by powers of its length.
StateVector derivative(const StateVector& s, const Vec3& lunisolar, double j2) {
  const Vec3& r = s.position;
  const Vec3& v = s.velocity;
  const double r2 = dot(r, r);
  const double rn = std::sqrt(r2);
  const double muR3 = kGloMu / (r2 * rn);
  // 3/2 J2 mu ae^2 / r^5 and 5 z^2 / r^2 of the J2 terms.
  const double j2Term = 1.5 * j2 * kGloMu * kGloEarthRadius * kGloEarthRadius / (r2 * r2 * rn);
  const double z5 = 5.0 * r.z * r.z / r2;
  const double w = kGloEarthRotation;
  const double w2 = w * w;
  Vec3 a;
  // The w2 term is the centrifugal and the 2 w term the Coriolis acceleration of the rotating
  // frame. The z axis is the rotation axis, so a.z has neither, and its J2 factor uses 3 where x
  // and y use 1.
  a.x = -muR3 * r.x - j2Term * r.x * (1.0 - z5) + w2 * r.x + 2.0 * w * v.y + lunisolar.x;
  a.y = -muR3 * r.y - j2Term * r.y * (1.0 - z5) + w2 * r.y - 2.0 * w * v.x + lunisolar.y;
  a.z = -muR3 * r.z - j2Term * r.z * (3.0 - z5) + lunisolar.z;
  return {v, a};
}

// Moves a state along derivative d for h seconds; gives the intermediate points of the Runge-Kutta
// step.
StateVector offset(const StateVector& s, double h, const StateVector& d) {
  return {s.position + h * d.position, s.velocity + h * d.velocity};
}

// One classic fourth-order Runge-Kutta step: slopes at the start, twice at the middle and at the
// end, weighted 1, 2, 2, 1. The lunisolar acceleration is held constant, and h may be negative to
// go back in time.
StateVector rungeKuttaStep(const StateVector& s, const Vec3& lunisolar, double h, double j2) {
  const StateVector k1 = derivative(s, lunisolar, j2);
  const StateVector k2 = derivative(offset(s, 0.5 * h, k1), lunisolar, j2);
  const StateVector k3 = derivative(offset(s, 0.5 * h, k2), lunisolar, j2);
  const StateVector k4 = derivative(offset(s, h, k3), lunisolar, j2);
  const double h6 = h / 6.0;
  return {s.position + h6 * (k1.position + 2.0 * k2.position + 2.0 * k3.position + k4.position),
          s.velocity + h6 * (k1.velocity + 2.0 * k2.velocity + 2.0 * k3.velocity + k4.velocity)};
}

// Integer division rounding down, where C++ rounds toward zero. For times before the epoch this
// matters: -1 / 86400 gives 0, but second -1 belongs to day -1.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// An angle in semicircles in a sign-magnitude field: wrapped to [-1, 1) and kept off the
// magnitude the field cannot hold.
double semicircleAngle(double sc, double lsb, int bits) {
  // The shift by 1 lets fmod wrap the angle. 1.25 becomes 2.25, then 0.25, then -0.75. fmod keeps
  // the sign of its argument, so a negative remainder is lifted by 2 first.
  double w = std::fmod(sc + 1.0, 2.0);
  if (w < 0.0) w += 2.0;
  w -= 1.0;
  // Largest magnitude once one bit is taken by the sign. With 21 bits and a step of 2^-20 it is 1
  // - 2^-20, so an angle of exactly -1 is moved to -(1 - 2^-20).
  const auto top = static_cast<double>((std::int64_t{1} << (bits - 1)) - 1) * lsb;
  if (w > top) w = top;
  if (w < -top) w = -top;
  return toField(w, lsb, bits, Sign::SignMagnitude, "angle");
}

}  // namespace

int glonassChannelOfSlot(int slot) {
  if (slot < 1 || slot > 24) throw std::out_of_range("qelsim: GLONASS slot outside 1..24");
  return kChannelOfSlot[slot - 1];
}

// Integrates the state over dt seconds, forward or backward, in steps of kGloStep with a shorter
// last step. A dt of zero returns the state unchanged.
StateVector glonassPropagate(const StateVector& s, const Vec3& lunisolar, double dt, double j2) {
  // Written as a negated comparison so that a NaN dt is rejected too.
  if (!(std::fabs(dt) <= kMaxPropagation)) {
    throw std::out_of_range("qelsim: GLONASS propagation beyond two days");
  }
  StateVector out = s;
  double remaining = dt;
  const double step = dt < 0.0 ? -kGloStep : kGloStep;
  // Upper bound on the loop count with some slack for rounding, so the loop cannot run forever.
  const auto maxSteps = static_cast<int>(kMaxPropagation / kGloStep) + 2;
  for (int n = 0; remaining != 0.0; ++n) {
    if (n > maxSteps) throw std::runtime_error("qelsim: GLONASS propagation did not end");
    // The last step takes exactly what remains, so remaining becomes exactly zero and the loop
    // condition holds without a tolerance.
    const double h = std::fabs(remaining) <= kGloStep ? remaining : step;
    out = rungeKuttaStep(out, lunisolar, h, j2);
    remaining -= h;
  }
  return out;
}

// Propagates from tb to the requested time with the broadcast acceleration held constant. tauN has
// the opposite sign of the clock bias, hence the minus. Times more than two days from tb throw.
SatelliteState glonassSatelliteState(const GloEphemeris& eph, const Instant& glonassTime) {
  const double dt = glonassTime.since(eph.tbTime);
  const StateVector sv = glonassPropagate(eph.state(), {eph.ax, eph.ay, eph.az}, dt);
  return {sv.position, sv.velocity, -eph.tauN + eph.gammaN * dt, eph.gammaN};
}

// Converts a time to the four-year interval number N4, counted from 1996, and the day within it,
// counted from 1. For 1 January 2023, N4 is 27 / 4 + 1 = 7, the interval starts in 2020 and the
// day is 366 + 365 + 365 + 1 = 1097.
GloDayNumber glonassDayNumber(std::int64_t glonassSeconds) {
  const std::int64_t day = floorDivide(glonassSeconds, kSecondsPerDay);
  int year = 1980;
  // Walks forward to the calendar year containing the day. Days before 1980 leave the loop at once
  // and are rejected by the 1996 check.
  while (daysSinceGpsEpoch(year + 1, 1, 1) <= day) {
    if (++year > 2400) throw std::out_of_range("qelsim: GLONASS day beyond 2400");
  }
  if (year < 1996) throw std::out_of_range("qelsim: GLONASS day before 1996");
  GloDayNumber d;
  d.n4 = (year - 1996) / 4 + 1;
  const int first = 1996 + 4 * (d.n4 - 1);
  d.n = static_cast<int>(day - daysSinceGpsEpoch(first, 1, 1)) + 1;
  return d;
}

// Returns the middle of the half-hour interval holding the time, so a set is used at most 900 s
// from its tb. Second 3700 lies in the interval from 3600 and gets tb 4500.
std::int64_t GloConstellation::tbInEffect(std::int64_t glonassSeconds) {
  return floorDivide(glonassSeconds, kTbSpacing) * kTbSpacing + kTbOffset;
}

// Draws the 24 nominal orbits and computes one reference state per slot for each tb from the day
// start to the one in effect at lastTime. Both vectors are filled in slot order, so slot - 1
// indexes them.
GloConstellation::GloConstellation(std::int64_t dayStart, std::int64_t lastTime)
    : dayStart_(dayStart) {
  if (dayStart % kSecondsPerDay != 0) {
    throw std::invalid_argument("qelsim: GLONASS constellation reference not at a day start");
  }
  const std::int64_t lastTb = tbInEffect(lastTime);
  const std::int64_t firstTb = dayStart + kTbOffset;
  if (lastTb < firstTb) throw std::invalid_argument("qelsim: GLONASS scenario ends before it starts");
  // Both ends are included. If lastTime is 3700 s into the day, lastTb is at 4500 s and the count
  // is 3600 / 1800 + 1 = 3.
  const auto count = static_cast<std::size_t>((lastTb - firstTb) / kTbSpacing + 1);
  for (int slot = 1; slot <= 24; ++slot) {
    // Each slot has its own stream, so its values do not depend on the other slots. The order of
    // the draws below does matter: moving or adding one changes those after it.
    RandomStream r(mixKey(kConstellationSeed, {static_cast<std::uint64_t>(slot)}));
    const int plane = (slot - 1) / 8;
    const int place = (slot - 1) % 8;
    GloNominalOrbit o;
    o.slot = slot;
    o.channel = kChannelOfSlot[slot - 1];
    KeplerElements& k = o.elements;
    k.semiMajorAxis = kNominalA + r.uniform(-150.0, 150.0);
    k.eccentricity = r.uniform(0.0002, 0.0019);
    k.inclination = (kNominalInclination + r.uniform(-0.3, 0.3)) * kDegree;
    k.perigee = r.uniform(-kPi, kPi);
    k.node = wrapPi(kPlaneNode[plane] * kDegree);
    // Slot numbers grow against the direction of motion; planes are staggered by 15 degrees.
    const double u = (22.5 - 45.0 * place + 15.0 * plane) * kDegree;
    // The argument of latitude minus the perigee is the true anomaly; Kepler's equation then turns
    // the eccentric anomaly into the mean anomaly.
    const double ea = eccentricAnomalyFromTrue(u - k.perigee, k.eccentricity);
    k.meanAnomaly = wrapPi(ea - k.eccentricity * std::sin(ea));
    o.clock = r.uniform(-2e-4, 2e-4);
    // Drawn as a whole number of field steps, so ephemeris() can send it without rounding.
    o.gammaN = static_cast<double>(r.integer(-3, 3)) * kGammaLsb;
    orbits_.push_back(o);

    // Reference trajectory: the osculating state at the day start, then the ICD equations.
    std::vector<StateVector> states;
    states.reserve(count);
    StateVector s = earthFixedFromInertial(keplerState(k, kGloMu), kGloEarthRotation);
    // The empty braces mean no lunisolar acceleration. This first step covers the 900 s from the
    // day start to the first tb.
    s = glonassPropagate(s, {}, static_cast<double>(kTbOffset));
    states.push_back(s);
    for (std::size_t i = 1; i < count; ++i) {
      // Each state continues from the previous unrounded one, which keeps every call far below the
      // two-day limit and avoids integrating again from the day start.
      s = glonassPropagate(s, {}, static_cast<double>(kTbSpacing));
      states.push_back(s);
    }
    reference_.push_back(std::move(states));
  }
}

// Finds the stored state by its distance from the first tb: a tb 4500 s into the day gives 3600 /
// 1800 = index 2. Times between tbs or outside the computed span throw.
StateVector GloConstellation::referenceState(int slot, std::int64_t tbTime) const {
  if (slot < 1 || slot > 24) throw std::out_of_range("qelsim: GLONASS slot outside 1..24");
  const std::int64_t since = tbTime - (dayStart_ + kTbOffset);
  const auto& states = reference_[static_cast<std::size_t>(slot - 1)];
  // The sign is tested before the cast, because a negative value would turn into a huge unsigned
  // index.
  if (since < 0 || since % kTbSpacing != 0 ||
      static_cast<std::size_t>(since / kTbSpacing) >= states.size()) {
    throw std::out_of_range("qelsim: no GLONASS ephemeris for tb " + std::to_string(tbTime));
  }
  return states[static_cast<std::size_t>(since / kTbSpacing)];
}

// Builds the broadcast set for one tb from the reference state and the nominal clock.
// referenceState has to come first, since it checks the slot used as an index on the next line.
GloEphemeris GloConstellation::ephemeris(int slot, std::int64_t tbTime) const {
  const StateVector s = referenceState(slot, tbTime);
  const GloNominalOrbit& o = orbits_[static_cast<std::size_t>(slot - 1)];
  GloEphemeris eph;
  eph.slot = slot;
  eph.channel = o.channel;
  eph.tbTime = tbTime;
  eph.tb = static_cast<std::uint32_t>(tbTime - floorDivide(tbTime, kSecondsPerDay) * kSecondsPerDay);
  const GloDayNumber day = glonassDayNumber(tbTime);
  eph.nt = day.n;
  eph.n4 = day.n4;
  // One of the 27 bits is the sign, so 2^26 steps of 2^-11 km reach 32768 km, enough for an orbit
  // radius of about 25510 km. The 24-bit velocities reach 8 km/s in the same way.
  eph.x = toField(s.position.x, kPosLsb, 27, Sign::SignMagnitude, "x");
  eph.y = toField(s.position.y, kPosLsb, 27, Sign::SignMagnitude, "y");
  eph.z = toField(s.position.z, kPosLsb, 27, Sign::SignMagnitude, "z");
  eph.vx = toField(s.velocity.x, kVelLsb, 24, Sign::SignMagnitude, "vx");
  eph.vy = toField(s.velocity.y, kVelLsb, 24, Sign::SignMagnitude, "vy");
  eph.vz = toField(s.velocity.z, kVelLsb, 24, Sign::SignMagnitude, "vz");
  // The clock offset runs linearly from the day start; tauN carries it with the sign reversed.
  const double clock = o.clock + o.gammaN * static_cast<double>(tbTime - dayStart_);
  eph.tauN = toField(-clock, kTauLsb, 22, Sign::SignMagnitude, "tauN");
  eph.gammaN = o.gammaN;
  // Parity of tb in units of 15 minutes. The tbs accepted here lie at hh:15 or hh:45, so it comes
  // out as 1.
  eph.p2 = static_cast<int>((eph.tb / 900) % 2);
  return eph;
}

// Derives the almanac from the nominal elements and the mean J2 drift rates, not from the
// integrated reference states. Its reference point is the first ascending node after the day
// start.
GloAlmanac GloConstellation::almanac(int slot) const {
  if (slot < 1 || slot > 24) throw std::out_of_range("qelsim: GLONASS slot outside 1..24");
  const GloNominalOrbit& o = orbits_[static_cast<std::size_t>(slot - 1)];
  const KeplerElements& k = o.elements;
  const double a = k.semiMajorAxis, e = k.eccentricity, ci = std::cos(k.inclination);
  const double n = std::sqrt(kGloMu / (a * a * a));
  const double p = a * (1.0 - e * e);
  const double j2n = 0.75 * n * kGloJ2 * (kGloEarthRadius / p) * (kGloEarthRadius / p);
  const double nodeRate = -2.0 * j2n * ci;
  const double perigeeRate = j2n * (5.0 * ci * ci - 1.0);
  const double meanRate = n + j2n * std::sqrt(1.0 - e * e) * (3.0 * ci * ci - 1.0);
  // Rate of the argument of latitude averaged over an orbit; a full turn at this rate is the
  // draconian period used for dT.
  const double latitudeRate = meanRate + perigeeRate;
  // First ascending node after the day start: mean anomaly of argument of latitude 0.
  const double eNode = eccentricAnomalyFromTrue(-k.perigee, e);
  double dm = std::fmod(eNode - e * std::sin(eNode) - k.meanAnomaly, 2.0 * kPi);
  // Keeps the node passage at or after the day start and within one revolution, so tNode fits the
  // unsigned lambdaT field.
  if (dm < 0.0) dm += 2.0 * kPi;
  const double tNode = dm / latitudeRate;
  // The longitude is Earth-fixed, so it drifts west by the Earth's rotation as well as by the
  // node's own motion.
  const double lambda = k.node + (nodeRate - kGloEarthRotation) * tNode;
  const GloDayNumber day = glonassDayNumber(dayStart_);

  GloAlmanac alm;
  alm.slot = slot;
  alm.channel = o.channel;
  alm.na = day.n;
  alm.n4 = day.n4;
  alm.tau = toField(-(o.clock + o.gammaN * tNode), 0x1.0p-18, 10, Sign::SignMagnitude, "tauA");
  alm.lambda = semicircleAngle(lambda / kPi, 0x1.0p-20, 21);
  alm.lambdaT = toField(tNode, 0x1.0p-5, 21, Sign::Unsigned, "lambdaT");
  // Sent as a difference from the 63 degree reference: 64.8 degrees gives 1.8 / 180 = 0.01
  // semicircles.
  alm.dI = toField((k.inclination / kDegree - kAlmanacInclination) / 180.0, 0x1.0p-20, 18,
                   Sign::SignMagnitude, "dI");
  alm.dT = toField(2.0 * kPi / latitudeRate - kAlmanacPeriod, 0x1.0p-9, 22, Sign::SignMagnitude,
                   "dT");
  alm.dTdot = 0.0;
  alm.e = toField(e, 0x1.0p-20, 15, Sign::Unsigned, "almanac e");
  alm.omega = semicircleAngle(k.perigee / kPi, 0x1.0p-15, 16);
  return alm;
}

}  // namespace qelsim
