// Geometry of the synthetic scenarios: Earth-fixed vectors, WGS-84 geodetic coordinates, the
// direction of a satellite seen from the receiver, and instants kept as whole plus fractional
// seconds.
//
// Frames: every position is Earth-centred, Earth-fixed. GPS orbits live in WGS-84, GLONASS
// orbits in PZ-90; the scenarios take the two frames as identical (they differ by centimetres
// since PZ-90.11), so one receiver position serves both systems.
#pragma once

#include <cmath>
#include <cstdint>

namespace qelsim {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Coordinates of a fixed vector in a frame turned by `angle` (rad) about z, counter-clockwise
// seen from +z. With angle = OmegaE * tau this carries a satellite position computed in the
// Earth-fixed frame of the transmission instant into the frame of the reception instant.
inline Vec3 rotateFrameZ(const Vec3& v, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return {c * v.x + s * v.y, -s * v.x + c * v.y, v.z};
}

// Position and velocity in one frame, m and m/s.
struct StateVector {
  Vec3 position;
  Vec3 velocity;
};

// A satellite at one instant: Earth-fixed position and velocity, and its clock's offset from
// its system's time scale (satellite time minus system time) with the offset's rate.
struct SatelliteState {
  Vec3 position;             // m, ECEF
  Vec3 velocity;             // m/s, ECEF
  double clockBias = 0.0;    // s
  double clockDrift = 0.0;   // s/s
};

// An instant of one time scale: whole seconds since 1980-01-06 00:00 of that scale (GPS time
// for GPS, GLONASS time for GLONASS) and a fraction of a second. Keeping the whole seconds apart
// keeps differences of instants exact: a double holding 1.4e9 s resolves only 0.24 us, which
// a satellite covers in a millimetre.
struct Instant {
  std::int64_t seconds = 0;
  double fraction = 0.0;  // s; may be negative or exceed 1

  // This instant minus `reference` whole seconds, s.
  double since(std::int64_t reference) const {
    return static_cast<double>(seconds - reference) + fraction;
  }
  Instant plus(double dt) const { return {seconds, fraction + dt}; }
};

// ---------------------------------------------------------------------------------------------
// WGS-84 ellipsoid (NIMA TR8350.2).
inline constexpr double kWgs84SemiMajorAxis = 6378137.0;          // m
inline constexpr double kWgs84Flattening = 1.0 / 298.257223563;

inline constexpr double kDegree = 3.14159265358979323846 / 180.0;  // rad

// Geodetic coordinates on the WGS-84 ellipsoid.
struct Geodetic {
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
  double height = 0.0;     // m above the ellipsoid
};

Vec3 ecefFromGeodetic(const Geodetic& g);
// Bowring-style fixed-point iteration on the latitude, at most 20 passes to 1e-14 rad; throws
// std::runtime_error when it does not settle (it settles in 3-4 passes anywhere near the
// Earth) and std::invalid_argument at the centre of the Earth.
Geodetic geodeticFromEcef(const Vec3& r);

// Direction of `target` from a point on the ellipsoid: azimuth from north through east,
// 0..360 degrees, and elevation above the local horizontal plane (normal to the ellipsoid).
struct LookAngles {
  double azimuth = 0.0;    // degrees
  double elevation = 0.0;  // degrees
};
LookAngles lookAngles(const Geodetic& site, const Vec3& siteEcef, const Vec3& target);

}  // namespace qelsim
