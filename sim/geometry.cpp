// Geodesy of the synthetic scenarios; see qelsim/geometry.hpp.
#include "qelsim/geometry.hpp"

#include <cmath>
#include <stdexcept>

namespace qelsim {

namespace {
// Converts positions between geodetic coordinates on the WGS84 ellipsoid and Earth-centred
// Cartesian axes, and turns a site and a target into azimuth and elevation. Angles enter and leave
// in degrees and are radians inside. The way to Cartesian is a closed formula, the way back
// iterates on the latitude.
constexpr double kE2 = kWgs84Flattening * (2.0 - kWgs84Flattening);  // first eccentricity^2
constexpr int kLatitudePasses = 20;
constexpr double kLatitudeTolerance = 1e-14;  // rad
}  // namespace

Vec3 ecefFromGeodetic(const Geodetic& g) {
  const double lat = g.latitude * kDegree;
  const double lon = g.longitude * kDegree;
  const double sinLat = std::sin(lat);
  // Radius of curvature across the meridian: the semi-major axis at the equator, growing by 1 /
  // sqrt(1 - kE2) towards the poles.
  const double n = kWgs84SemiMajorAxis / std::sqrt(1.0 - kE2 * sinLat * sinLat);
  const double rho = (n + g.height) * std::cos(lat);
  return {rho * std::cos(lon), rho * std::sin(lon), (n * (1.0 - kE2) + g.height) * sinLat};
}

Geodetic geodeticFromEcef(const Vec3& r) {
  const double p = std::sqrt(r.x * r.x + r.y * r.y);
  // A point with p zero but z nonzero lies on the polar axis and passes, since atan2 then gives
  // +90 or -90 degrees.
  if (p == 0.0 && r.z == 0.0) throw std::invalid_argument("qelsim: geodetic of the Earth's centre");
  // Exact for height zero, so points near the surface start close to the solution.
  double lat = std::atan2(r.z, p * (1.0 - kE2));
  double n = kWgs84SemiMajorAxis;
  for (int pass = 0; pass < kLatitudePasses; ++pass) {
    const double sinLat = std::sin(lat);
    n = kWgs84SemiMajorAxis / std::sqrt(1.0 - kE2 * sinLat * sinLat);
    const double next = std::atan2(r.z + n * kE2 * sinLat, p);
    if (std::fabs(next - lat) < kLatitudeTolerance) {
      lat = next;
      const double s = std::sin(lat);
      n = kWgs84SemiMajorAxis / std::sqrt(1.0 - kE2 * s * s);
      // Height along the normal, in the form that stays accurate at any latitude.
      const double h = p * std::cos(lat) + r.z * s - kWgs84SemiMajorAxis * std::sqrt(1.0 - kE2 * s * s);
      return {lat / kDegree, std::atan2(r.y, r.x) / kDegree, h};
    }
    lat = next;
  }
  throw std::runtime_error("qelsim: geodetic latitude iteration did not converge");
}

// The caller must pass the same point in both forms: site turns the axes, siteEcef is the origin
// of the difference.
LookAngles lookAngles(const Geodetic& site, const Vec3& siteEcef, const Vec3& target) {
  const double lat = site.latitude * kDegree;
  const double lon = site.longitude * kDegree;
  const Vec3 d = target - siteEcef;
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  const double east = -so * d.x + co * d.y;
  const double north = -sl * co * d.x - sl * so * d.y + cl * d.z;
  const double up = cl * co * d.x + cl * so * d.y + sl * d.z;
  double az = std::atan2(east, north) / kDegree;
  // atan2 gives -180 to 180; due west, east = -1 and north = 0, comes out as -90 and becomes 270.
  if (az < 0.0) az += 360.0;
  const double el = std::atan2(up, std::sqrt(east * east + north * north)) / kDegree;
  return {az, el};
}

}  // namespace qelsim
