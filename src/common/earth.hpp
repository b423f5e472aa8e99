// The Earth models several subsystems share: the WGS-84 and PZ-90
// ellipsoids, geodetic to Cartesian coordinates, the local north/up/east
// frame and the elevation above the geocentric horizon.
#pragma once

#include <algorithm>
#include <cmath>

namespace qel::earth {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// Semi-major axis (m) and squared first eccentricity 2f - f^2.
struct Ellipsoid {
    double a;
    double e2;
};

constexpr Ellipsoid ellipsoidOf(double a, double inverseFlattening) noexcept {
    const double f = 1.0 / inverseFlattening;
    return Ellipsoid{a, 2.0 * f - f * f};
}

// WGS-84 as GPS uses it (NIMA TR8350.2); PZ-90 as the GLONASS ICD gives it.
inline constexpr Ellipsoid kWgs84 = ellipsoidOf(6378137.0, 298.257223563);
inline constexpr Ellipsoid kPz90 = ellipsoidOf(6378136.0, 298.25784);

// Frame codes: 0 WGS-84, 1 PZ-90; null for any other.
inline const Ellipsoid* ellipsoidOfFrame(unsigned frame) noexcept {
    if (frame == 0) return &kWgs84;
    if (frame == 1) return &kPz90;
    return nullptr;
}

// Latitude, longitude (degrees) and height (m) to X, Y, Z (m).  All of the
// input is read before any output is written: blh and xyz may be the same.
inline void blhToXyz(const Ellipsoid& ell, const double* blh, double* xyz) noexcept {
    const double B = blh[0] * kDegToRad;
    const double L = blh[1] * kDegToRad;
    const double H = blh[2];
    const double sinB = std::sin(B);
    const double cosB = std::cos(B);
    const double N = ell.a / std::sqrt(1.0 - ell.e2 * sinB * sinB);
    xyz[0] = (N + H) * cosB * std::cos(L);
    xyz[1] = (N + H) * cosB * std::sin(L);
    xyz[2] = (N * (1.0 - ell.e2) + H) * sinB;
}

// The sines and cosines of a latitude and longitude (degrees), which the
// topocentric frame there is made of.
struct LocalFrame {
    double sinB, cosB, sinL, cosL;
};
inline LocalFrame localFrameOf(const double* blh) noexcept {
    const double B = blh[0] * kDegToRad;
    const double L = blh[1] * kDegToRad;
    return LocalFrame{std::sin(B), std::cos(B), std::sin(L), std::cos(L)};
}

// An Earth-fixed vector in the topocentric frame f: north, up, east.  The
// result may replace the vector.
inline void toNorthUpEast(const LocalFrame& f, const double* vec, double* neu) noexcept {
    const double sinB = f.sinB;
    const double cosB = f.cosB;
    const double sinL = f.sinL;
    const double cosL = f.cosL;
    const double vx = vec[0];
    const double vy = vec[1];
    const double vz = vec[2];
    neu[0] = -sinB * cosL * vx - sinB * sinL * vy + cosB * vz;
    neu[1] = cosB * cosL * vx + cosB * sinL * vy + sinB * vz;
    neu[2] = -sinL * vx + cosL * vy;
}

// The same at latitude and longitude blh (degrees).
inline void toNorthUpEast(const double* blh, const double* vec, double* neu) noexcept {
    toNorthUpEast(localFrameOf(blh), vec, neu);
}

// Sine of the elevation of sat above the geocentric horizon of rcv, and the
// unit line of sight in los.
inline double sinElevation(const double* sat, const double* rcv, double* los) noexcept {
    const double d[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
    const double range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) los[i] = d[i] / range;
    const double rcvNorm = std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
    const double s = (los[0] * rcv[0] + los[1] * rcv[1] + los[2] * rcv[2]) / rcvNorm;
    // A satellite straight overhead can round the product of two unit
    // vectors just past 1, where the arcsine has no value.  Not-a-number
    // (coinciding points, a receiver at the centre) stays one.
    return std::isnan(s) ? s : std::clamp(s, -1.0, 1.0);
}

// Elevation above the geocentric horizon, degrees.
inline double elevation(const double* sat, const double* rcv) noexcept {
    double los[3];
    return std::asin(sinElevation(sat, rcv, los)) * 180.0 / kPi;
}

}  // namespace qel::earth
