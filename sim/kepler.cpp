// Two-body orbits; see qelsim/kepler.hpp.
#include "qelsim/kepler.hpp"

#include <cmath>
#include <stdexcept>

namespace qelsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kKeplerPasses = 30;
constexpr double kKeplerTolerance = 1e-15;  // rad
}  // namespace

// Result lies in [-pi, pi). fmod keeps the sign of its first argument, so a negative remainder
// gets one more turn. For 3pi/2: 5pi/2 leaves pi/2, giving -pi/2; pi itself becomes -pi.
double wrapPi(double angle) {
  double a = std::fmod(angle + kPi, 2.0 * kPi);
  if (a < 0.0) a += 2.0 * kPi;
  return a - kPi;
}

double eccentricAnomaly(double meanAnomaly, double eccentricity) {
  // Written as a negated range test so that NaN fails it too.
  if (!(eccentricity >= 0.0 && eccentricity < 1.0)) {
    throw std::invalid_argument("qelsim: eccentricity outside [0, 1)");
  }
  const double m = meanAnomaly;
  // Newton from m overshoots when 1 - e cos E is close to zero (high eccentricity, small m); at pi
  // that slope is at its largest.
  double e = eccentricity > 0.8 ? kPi : m;
  for (int pass = 0; pass < kKeplerPasses; ++pass) {
    const double step = (e - eccentricity * std::sin(e) - m) / (1.0 - eccentricity * std::cos(e));
    e -= step;
    if (std::fabs(step) < kKeplerTolerance) return e;
  }
  throw std::runtime_error("qelsim: Kepler's equation did not converge");
}

// Both atan2 arguments carry the same positive factor, which cancels while the quadrant survives.
double trueAnomalyFromEccentric(double eccentricAnomalyRad, double eccentricity) {
  return std::atan2(std::sqrt(1.0 - eccentricity * eccentricity) * std::sin(eccentricAnomalyRad),
                    std::cos(eccentricAnomalyRad) - eccentricity);
}

double eccentricAnomalyFromTrue(double trueAnomaly, double eccentricity) {
  return std::atan2(std::sqrt(1.0 - eccentricity * eccentricity) * std::sin(trueAnomaly),
                    eccentricity + std::cos(trueAnomaly));
}

StateVector keplerState(const KeplerElements& k, double mu) {
  const double a = k.semiMajorAxis;
  const double e = k.eccentricity;
  const double ea = eccentricAnomaly(k.meanAnomaly, e);
  const double cosE = std::cos(ea), sinE = std::sin(ea);
  const double rootE = std::sqrt(1.0 - e * e);
  // Perifocal coordinates (x towards perigee).
  const double px = a * (cosE - e);
  const double py = a * rootE * sinE;
  // Rate of E, from differentiating Kepler's equation: mean motion over 1 - e cos E. vx and vy are
  // the time derivatives of px and py through it.
  const double edot = std::sqrt(mu / (a * a * a)) / (1.0 - e * cosE);
  const double vx = -a * sinE * edot;
  const double vy = a * rootE * cosE * edot;
  const double cw = std::cos(k.perigee), sw = std::sin(k.perigee);
  const double cn = std::cos(k.node), sn = std::sin(k.node);
  const double ci = std::cos(k.inclination), si = std::sin(k.inclination);
  // Columns of the perifocal-to-frame rotation R3(-node) R1(-i) R3(-perigee).
  const Vec3 p{cn * cw - sn * sw * ci, sn * cw + cn * sw * ci, sw * si};
  // q is p with the perigee turned 90 degrees further: cw becomes -sw, sw becomes cw.
  const Vec3 q{-cn * sw - sn * cw * ci, -sn * sw + cn * cw * ci, cw * si};
  return {px * p + py * q, vx * p + vy * q};
}

KeplerElements advanceKepler(const KeplerElements& k, double mu, double dt) {
  KeplerElements out = k;
  const double a = k.semiMajorAxis;
  // Two-body motion changes the mean anomaly alone; dt may be negative.
  out.meanAnomaly = wrapPi(k.meanAnomaly + std::sqrt(mu / (a * a * a)) * dt);
  return out;
}

StateVector earthFixedFromInertial(const StateVector& inertial, double omega) {
  const Vec3 w{0.0, 0.0, omega};
  // The two frames' axes are taken as coincident at this instant, so the position is unchanged and
  // only the velocity loses the rotation term.
  return {inertial.position, inertial.velocity - cross(w, inertial.position)};
}

}  // namespace qelsim
