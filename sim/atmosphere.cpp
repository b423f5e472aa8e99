// Signal delays of the synthetic scenarios; see qelsim/atmosphere.hpp.
#include "qelsim/atmosphere.hpp"

#include <cmath>

#include "qelsim/frame.hpp"  // kSpeedOfLight
#include "qelsim/lnav.hpp"   // kGpsPi

namespace qelsim {

namespace {
constexpr double kLowestMappedElevation = 3.0;  // degrees
}  // namespace

KlobucharParameters scenarioKlobuchar() {
  KlobucharParameters k;
  k.alpha = {12.0 * 0x1.0p-30, 1.0 * 0x1.0p-27, -1.0 * 0x1.0p-24, -1.0 * 0x1.0p-24};
  k.beta = {44.0 * 0x1.0p11, 1.0 * 0x1.0p14, -3.0 * 0x1.0p16, -1.0 * 0x1.0p16};
  return k;
}

double klobucharDelay(const KlobucharParameters& k, const Geodetic& site, const LookAngles& look,
                      double towSeconds) {
  // Everything in semicircles, as the ICD writes the algorithm.
  const double el = look.elevation / 180.0;
  const double az = look.azimuth * kDegree;
  const double phiU = site.latitude / 180.0;
  const double lambdaU = site.longitude / 180.0;
  const double psi = 0.0137 / (el + 0.11) - 0.022;  // Earth angle to the pierce point
  double phiI = phiU + psi * std::cos(az);
  if (phiI > 0.416) phiI = 0.416;
  if (phiI < -0.416) phiI = -0.416;
  const double lambdaI = lambdaU + psi * std::sin(az) / std::cos(phiI * kGpsPi);
  const double phiM = phiI + 0.064 * std::cos((lambdaI - 1.617) * kGpsPi);  // geomagnetic
  double t = std::fmod(4.32e4 * lambdaI + towSeconds, 86400.0);
  if (t < 0.0) t += 86400.0;
  const double f = 1.0 + 16.0 * (0.53 - el) * (0.53 - el) * (0.53 - el);
  double per = k.beta[0] + phiM * (k.beta[1] + phiM * (k.beta[2] + phiM * k.beta[3]));
  if (per < 72000.0) per = 72000.0;
  double amp = k.alpha[0] + phiM * (k.alpha[1] + phiM * (k.alpha[2] + phiM * k.alpha[3]));
  if (amp < 0.0) amp = 0.0;
  const double x = 2.0 * kGpsPi * (t - 50400.0) / per;
  const double delay = std::fabs(x) < 1.57
                           ? f * (5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0))
                           : f * 5e-9;
  return delay * kSpeedOfLight;
}

SurfaceMeteo meteoAtHeight(const SurfaceMeteo& sea, double height) {
  const double h = height < 0.0 ? 0.0 : height;
  SurfaceMeteo m;
  m.pressure = sea.pressure * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
  m.temperature = sea.temperature - 6.5e-3 * h;
  m.humidity = sea.humidity;
  return m;
}

double saastamoinenDelay(const Geodetic& site, double elevationDegrees, const SurfaceMeteo& sea) {
  const double h = site.height < 0.0 ? 0.0 : site.height;
  const SurfaceMeteo at = meteoAtHeight(sea, site.height);
  const double pressure = at.pressure;
  const double temperature = at.temperature + 273.16;  // K
  const double humidity = at.humidity / 100.0;
  const double vapour =
      6.108 * humidity * std::exp((17.15 * temperature - 4684.0) / (temperature - 38.45));
  // 1/sin(el) has no meaning at the horizon (and diverges there): below 3 degrees the mapping
  // is held at its 3-degree value, so a satellite rising through a 0-degree mask stays finite.
  const double el = elevationDegrees < kLowestMappedElevation ? kLowestMappedElevation
                                                              : elevationDegrees;
  const double cosZ = std::sin(el * kDegree);  // cosine of the zenith angle
  const double lat = site.latitude * kDegree;
  const double hydrostatic =
      0.0022768 * pressure / (1.0 - 0.00266 * std::cos(2.0 * lat) - 0.00028 * h / 1e3) / cosZ;
  const double wet = 0.002277 * (1255.0 / temperature + 0.05) * vapour / cosZ;
  return hydrostatic + wet;
}

}  // namespace qelsim
