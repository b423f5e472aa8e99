// The geodesy of the coordinate service beside RTKLIB's on WGS-84:
// geodetic to Cartesian (pos2ecef), Cartesian to geodetic (ecef2pos), the
// local frame (ecef2enu) and the elevation (satazel, given the geocentric
// latitude, whose up axis is the geocentric radius).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "position/crdsat.hpp"
#include "qel_rtklib.h"

namespace {

using qel::crdsat_t;

// Points from pole to pole, every quadrant of longitude, heights from the
// Dead Sea to the GPS orbit; the latitudes include the bands around 0, 45
// and 90 degrees where the latitude iteration keeps its first correction.
constexpr double kLats[] = {-90.0, -89.9999, -88.7, -75.0, -60.0, -46.3, -45.0, -44.0, -30.0, -15.0, -1.289, -0.001,
                            0.0,   0.001,    1.289, 7.5,   22.5,  33.0,  43.7,  45.0,  46.3,  55.6,  67.5,  80.0,
                            88.7,  89.9999,  90.0};
constexpr double kLons[] = {0.0,   0.0001, 12.6,  22.5,  67.5,  89.0,  90.0,  112.5, 135.0, 179.9999,
                            180.0, 202.5,  247.5, 269.0, 270.0, 292.5, 315.0, 337.5, 359.9999};
constexpr double kHeights[] = {-430.0, 0.0, 1234.5, 9000.0, 3.6e5, 2.02e7};

// Tolerances.  Geodetic to Cartesian is closed form in both: 1e-4 m.  The
// latitude: RTKLIB iterates to 1e-4 m (1.6e-11 rad); the latitude iteration
// here stops when successive corrections differ by at most 1e-12 rad and
// keeps the latitude without that last correction, which contracts by
// q <= 0.0068 per pass, so the kept latitude is off by up to about 1e-12
// rad: 1e-9 degrees holds with room.  The height, projected on the normal of
// that latitude, is off only to second order, (N + H) dB^2 / 2 < 1.4e-5 m:
// 1e-4 m.  The longitude comes from arcsin(Y / p) and the quadrant, RTKLIB's
// from atan2: 1e-9 degrees (away from the poles, where longitude has no
// meaning).
constexpr double kXyzTol = 1e-4;                   // m
constexpr double kLatTol = 1e-9;                   // degrees
constexpr double kLonTol = 1e-9;                   // degrees
constexpr double kHeightTol = 1e-4;                // m

double lon360(double lonRad) {
    double deg = lonRad * R2D;
    if (deg < 0.0) deg += 360.0;
    return deg;
}

TEST(GeodesyRtklib, BlhXyzEqualsPos2ecef) {
    double worst = 0.0;
    for (double B : kLats)
        for (double L : kLons)
            for (double H : kHeights) {
                const double blh[3] = {B, L, H};
                const double pos[3] = {B * D2R, L * D2R, H};
                double ours[3];
                double theirs[3];
                crdsat_t::blh_xyz(blh, crdsat_t::kWgs84, ours);
                pos2ecef(pos, theirs);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(ours[i], theirs[i], kXyzTol) << B << " " << L << " " << H << " " << i;
                    worst = std::fmax(worst, std::fabs(ours[i] - theirs[i]));
                }
            }
    std::printf("blh_xyz - pos2ecef: largest difference %.3g m\n", worst);
}

TEST(GeodesyRtklib, XyzBlhEqualsEcef2pos) {
    double worstB = 0.0;
    double worstL = 0.0;
    double worstH = 0.0;
    for (double B : kLats)
        for (double L : kLons)
            for (double H : kHeights) {
                const double pos[3] = {B * D2R, L * D2R, H};
                double xyz[3];
                pos2ecef(pos, xyz);
                double theirs[3];
                ecef2pos(xyz, theirs);
                double ours[3];
                crdsat_t::xyz_blh(xyz, crdsat_t::kWgs84, ours);
                SCOPED_TRACE(std::to_string(B) + " " + std::to_string(L) + " " + std::to_string(H));
                // Within 0.01 degree of a pole the geocentric latitude comes
                // from an arcsine of a value near 1, whose rounding grows as
                // 1 / cos B: a few 1e-9 degrees at 89.9999.
                const double nearPole = 1.2e-16 / std::cos(B / R2D) * R2D;
                EXPECT_LE(std::fabs(ours[0] - theirs[0] * R2D), std::fmax(kLatTol, nearPole));
                EXPECT_NEAR(ours[2], theirs[2], kHeightTol);
                EXPECT_GE(ours[1], 0.0);
                EXPECT_LT(ours[1], 360.0);
                worstB = std::fmax(worstB, std::fabs(ours[0] - theirs[0] * R2D));
                worstH = std::fmax(worstH, std::fabs(ours[2] - theirs[2]));
                if (std::fabs(B) < 90.0) {
                    double dL = std::fabs(ours[1] - lon360(theirs[1]));
                    dL = std::fmin(dL, 360.0 - dL);
                    EXPECT_LE(dL, kLonTol);
                    worstL = std::fmax(worstL, dL);
                }
            }
    std::printf("xyz_blh - ecef2pos: largest differences B %.3g deg (%.3g rad), L %.3g deg, H %.3g m\n", worstB,
                worstB * D2R, worstL, worstH);
}

// The local frame: north, up, east against RTKLIB's east, north, up.
TEST(GeodesyRtklib, GcskTcskEqualsEcef2enu) {
    const double vecs[][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {-1.2e7, 2.1e7, 3.3e6}, {0.3, -0.4, 0.5}};
    double worst = 0.0;
    for (double B : kLats)
        for (double L : kLons)
            for (const auto& v : vecs) {
                const double blh[3] = {B, L, 0.0};
                const double pos[3] = {B * D2R, L * D2R, 0.0};
                double neu[3];
                double enu[3];
                crdsat_t::gcsk_tcsk(blh, v, neu);
                ecef2enu(pos, v, enu);
                const double scale = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                const double d[3] = {neu[0] - enu[1], neu[1] - enu[2], neu[2] - enu[0]};
                for (int i = 0; i < 3; ++i) {
                    EXPECT_LE(std::fabs(d[i]), 1e-14 * scale) << B << " " << L << " " << i;
                    worst = std::fmax(worst, std::fabs(d[i]) / scale);
                }
            }
    std::printf("gcsk_tcsk - ecef2enu: largest relative difference %.3g\n", worst);
}

// The elevation above the geocentric horizon equals RTKLIB's satazel given
// the receiver's geocentric latitude: its up axis is then the unit radius.
// With the geodetic latitude RTKLIB's elevation differs by up to the angle
// between normal and radius, 0.19 degrees.  Tolerance 1e-9 degrees below 89
// degrees; above, the arcsine of a sine near 1 magnifies rounding to about
// 1e-6 degrees.
TEST(GeodesyRtklib, CalcUmEqualsSatazelOnTheGeocentricVertical) {
    const double sats[][3] = {{1.5e7, 1.0e7, 1.8e7}, {-2.0e7, 5.0e6, 1.6e7}, {2.6e7, 0.0, 0.0},
                              {0.0, -2.6e7, 1.0e3}, {3.0e6, 4.0e6, -2.5e7}, {1.0e7, -1.2e7, 2.0e7}};
    double worst = 0.0;
    double worstGeodetic = 0.0;
    for (double B : kLats)
        for (double L : kLons) {
            const double pos[3] = {B * D2R, L * D2R, 100.0};
            double rcv[3];
            pos2ecef(pos, rcv);
            const double c = std::atan2(rcv[2], std::hypot(rcv[0], rcv[1]));
            const double geocentric[3] = {c, L * D2R, 0.0};
            for (const auto& sat : sats) {
                double e[3];
                geodist(sat, rcv, e);
                double azel[2];
                satazel(geocentric, e, azel);
                const double ours = crdsat_t::calcUm(sat, rcv);
                const double theirs = azel[1] * R2D;
                const double tol = std::fabs(theirs) < 89.0 ? 1e-9 : 2e-6;
                EXPECT_NEAR(ours, theirs, tol) << B << " " << L;
                if (std::fabs(theirs) < 89.0) worst = std::fmax(worst, std::fabs(ours - theirs));
                double azelGeodetic[2];
                satazel(pos, e, azelGeodetic);
                worstGeodetic = std::fmax(worstGeodetic, std::fabs(ours - azelGeodetic[1] * R2D));
            }
        }
    EXPECT_GT(worstGeodetic, 0.15);
    EXPECT_LT(worstGeodetic, 0.2);
    std::printf("calcUm - satazel (geocentric): largest difference %.3g deg; against the geodetic normal %.3g deg\n",
                worst, worstGeodetic);
}

}  // namespace
