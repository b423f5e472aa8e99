// Two-body orbits: the nominal orbits the synthetic constellations are laid out with, and the
// closed forms the tests check the broadcast models against.
#pragma once

#include "qelsim/geometry.hpp"

namespace qelsim {

// Classical elements of an osculating orbit. The node longitude is measured in whichever frame
// the state is wanted in (inertial, or an Earth-fixed frame at the instant it coincides with it).
struct KeplerElements {
  double semiMajorAxis = 0.0;  // m
  double eccentricity = 0.0;
  double inclination = 0.0;    // rad
  double node = 0.0;           // longitude of the ascending node, rad
  double perigee = 0.0;        // argument of perigee, rad
  double meanAnomaly = 0.0;    // rad
};

// Eccentric anomaly E of Kepler's equation M = E - e sin E (0 <= e < 1): Newton's method, at
// most 30 passes to |dE| < 1e-15 rad; throws std::runtime_error when it does not converge and
// std::invalid_argument for e outside [0, 1).
double eccentricAnomaly(double meanAnomaly, double eccentricity);
double trueAnomalyFromEccentric(double eccentricAnomalyRad, double eccentricity);
double eccentricAnomalyFromTrue(double trueAnomaly, double eccentricity);

// Position and velocity of the orbit in the frame its node is given in, gravitational
// parameter mu (m^3/s^2).
StateVector keplerState(const KeplerElements& k, double mu);

// The same elements advanced by dt seconds of two-body motion (only the mean anomaly moves).
KeplerElements advanceKepler(const KeplerElements& k, double mu, double dt);

// A state given in an inertial frame expressed in the Earth-fixed frame that coincides with it
// at this instant and turns at `omega` rad/s about z: same position, velocity v - omega x r.
StateVector earthFixedFromInertial(const StateVector& inertial, double omega);

// Angle reduced to [-pi, pi).
double wrapPi(double angle);

}  // namespace qelsim
