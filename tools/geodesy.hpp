// WGS-84 geodesy of the host: geodetic and Earth-centred coordinates, local east/north/up,
// look angles. The host computes these itself; the library's own geodesy is not exported.
#pragma once

namespace qeltool {

// Degrees and metres throughout.
void ecefToGeodetic(const double* xyz, double& latDeg, double& lonDeg, double& height);
void geodeticToEcef(double latDeg, double lonDeg, double height, double* xyz);
// East, north, up components of the vector d at the geodetic point.
void ecefToEnu(double latDeg, double lonDeg, const double* d, double* enu);
// The sines and cosines of a point's latitude and longitude, found once for many vectors at the
// point: ecefToEnu and lookAngles with it give the same numbers as with the degrees.
struct EnuFrame {
  double sinLat, cosLat, sinLon, cosLon;
};
EnuFrame enuFrameAt(double latDeg, double lonDeg);
void ecefToEnu(const EnuFrame& f, const double* d, double* enu);
// Elevation and azimuth (degrees) of sat seen from rcv (both ECEF).
void lookAngles(const double* rcv, const double* sat, double& elevation, double& azimuth);
// The same, with the receiver's latitude and longitude (degrees) already found by
// ecefToGeodetic: for many satellites seen from one point.
void lookAngles(const double* rcv, double latDeg, double lonDeg, const double* sat, double& elevation,
                double& azimuth);
void lookAngles(const double* rcv, const EnuFrame& f, const double* sat, double& elevation, double& azimuth);

}  // namespace qeltool
