// WGS-84 geodesy of the host; see geodesy.hpp.
#include "geodesy.hpp"

#include <cmath>

namespace qeltool {

namespace {

// Converts between Earth-centred metres and latitude, longitude and height on the ellipsoid, and
// turns the vector between two points into local directions. No state is kept between calls.
// Angles are radians inside, so kDeg is applied where degrees enter and leave. The look-angle
// overloads chain: a position becomes degrees, degrees become a frame, and the frame rotates the
// difference vector.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kWgs84A = 6378137.0;                   // semi-major axis, m
constexpr double kWgs84F = 1.0 / 298.257223563;         // flattening
constexpr double kWgs84E2 = kWgs84F * (2.0 - kWgs84F);  // first eccentricity squared

}  // namespace

void ecefToGeodetic(const double* xyz, double& latDeg, double& lonDeg, double& height) {
  const double p = std::hypot(xyz[0], xyz[1]);
  // This starting latitude is already exact at zero height, so points near the surface settle
  // quickly.
  double lat = std::atan2(xyz[2], p * (1.0 - kWgs84E2));
  double h = 0.0;
  // Bowring-type fixed point: converges to below a micrometre within a few passes anywhere
  // outside the Earth's core; 20 passes bound it.
  for (int pass = 0; pass < 20; ++pass) {
    const double s = std::sin(lat);
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
    const double c = std::cos(lat);
    // Near a pole both p and cos(lat) vanish and p / c loses its meaning, so the height is
    // measured along the axis instead: there n * (1 - e2) is the polar radius, about 6356752 m.
    h = std::fabs(c) > 1e-12 ? p / c - n : std::fabs(xyz[2]) - n * (1.0 - kWgs84E2);
    const double next = std::atan2(xyz[2], p * (1.0 - kWgs84E2 * n / (n + h)));
    const bool done = std::fabs(next - lat) < 1e-14;
    lat = next;
    if (done) break;
  }
  latDeg = lat / kDeg;
  lonDeg = std::atan2(xyz[1], xyz[0]) / kDeg;
  height = h;
}

void geodeticToEcef(double latDeg, double lonDeg, double height, double* xyz) {
  const double b = latDeg * kDeg, l = lonDeg * kDeg;
  const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * std::sin(b) * std::sin(b));
  xyz[0] = (n + height) * std::cos(b) * std::cos(l);
  xyz[1] = (n + height) * std::cos(b) * std::sin(l);
  xyz[2] = (n * (1.0 - kWgs84E2) + height) * std::sin(b);
}

EnuFrame enuFrameAt(double latDeg, double lonDeg) {
  const double b = latDeg * kDeg, l = lonDeg * kDeg;
  return EnuFrame{std::sin(b), std::cos(b), std::sin(l), std::cos(l)};
}

void ecefToEnu(double latDeg, double lonDeg, const double* d, double* enu) {
  ecefToEnu(enuFrameAt(latDeg, lonDeg), d, enu);
}

// enu must not overlap d, because enu[0] is written before d[0] is read again. At latitude 0,
// longitude 0, d = {1, 0, 0} gives {0, 0, 1}, straight up.
void ecefToEnu(const EnuFrame& f, const double* d, double* enu) {
  const double sb = f.sinLat, cb = f.cosLat, sl = f.sinLon, cl = f.cosLon;
  enu[0] = -sl * d[0] + cl * d[1];
  enu[1] = -sb * cl * d[0] - sb * sl * d[1] + cb * d[2];
  enu[2] = cb * cl * d[0] + cb * sl * d[1] + sb * d[2];
}

void lookAngles(const double* rcv, const double* sat, double& elevation, double& azimuth) {
  double lat, lon, h;
  ecefToGeodetic(rcv, lat, lon, h);
  lookAngles(rcv, lat, lon, sat, elevation, azimuth);
}

void lookAngles(const double* rcv, double lat, double lon, const double* sat, double& elevation, double& azimuth) {
  lookAngles(rcv, enuFrameAt(lat, lon), sat, elevation, azimuth);
}

void lookAngles(const double* rcv, const EnuFrame& f, const double* sat, double& elevation, double& azimuth) {
  const double d[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
  double enu[3];
  ecefToEnu(f, d, enu);
  elevation = std::atan2(enu[2], std::hypot(enu[0], enu[1])) / kDeg;
  // East is the first argument, so the angle runs clockwise from north: due west gives -90, which
  // becomes 270 below.
  azimuth = std::atan2(enu[0], enu[1]) / kDeg;
  if (azimuth < 0.0) azimuth += 360.0;
}

}  // namespace qeltool
