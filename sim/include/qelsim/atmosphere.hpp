// Signal delays of the synthetic scenarios: the broadcast (Klobuchar) ionosphere and a
// Saastamoinen troposphere.
#pragma once

#include <array>

#include "qelsim/geometry.hpp"

namespace qelsim {

// Klobuchar coefficients as subframe 4 page 18 carries them (IS-GPS-200 20.3.3.5.1.7), exact
// multiples of their scale factors. Units as tblIonGps_t.
struct KlobucharParameters {
  std::array<double, 4> alpha{};  // s, s/semicircle, s/semicircle^2, s/semicircle^3
  std::array<double, 4> beta{};   // s, s/semicircle, s/semicircle^2, s/semicircle^3
};

// The scenarios' coefficients: alpha = 12 * 2^-30, 2^-27, -2^-24, -2^-24 and
// beta = 44 * 2^11, 2^14, -3 * 2^16, -2^16, values of a moderately active mid-latitude day
// (a vertical delay of about 4 m in the early afternoon, 1.5 m at night).
KlobucharParameters scenarioKlobuchar();

// IS-GPS-200 20.3.3.5.2.5: ionospheric group delay on GPS L1, m (the ICD's time delay times c),
// for a receiver at `site`, a satellite in direction `look`, at GPS time of week `towSeconds`.
// Semicircles with the ICD's pi. Other frequencies f scale it by (1575.42 MHz / f)^2.
double klobucharDelay(const KlobucharParameters& k, const Geodetic& site, const LookAngles& look,
                      double towSeconds);

// Surface meteorology; by default the standard atmosphere at sea level, which the scenario's
// frames carry.
struct SurfaceMeteo {
  double temperature = 15.0;  // degrees Celsius
  double pressure = 1013.25;  // hPa
  double humidity = 50.0;     // percent
};

// Sea-level values carried to a height with the standard atmosphere: pressure
// p0 (1 - 2.2557e-5 h)^5.2568, temperature T0 - 6.5e-3 h (lapse 6.5 K/km), the same relative
// humidity; h in metres above the ellipsoid, taken as 0 below it (as RTKLIB's tropmodel).
SurfaceMeteo meteoAtHeight(const SurfaceMeteo& sea, double height);

// Saastamoinen's hydrostatic and wet zenith delays for the sea-level values carried to the
// site's height with the standard atmosphere (meteoAtHeight), mapped with 1 / sin(elevation), m. The same
// model as RTKLIB's tropmodel, so a solver using it removes the delay the scenario put in.
// Below 3 degrees of elevation the mapping keeps its 3-degree value.
double saastamoinenDelay(const Geodetic& site, double elevationDegrees, const SurfaceMeteo& sea);

}  // namespace qelsim
