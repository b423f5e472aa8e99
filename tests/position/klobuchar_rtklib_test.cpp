// The Klobuchar ionospheric delay beside RTKLIB's ionmodel, fed the same
// azimuth and elevation (the elevation above the geocentric horizon, the
// azimuth in the local frame of the geodetic latitude and longitude), with
// the broadcast coefficients of a real RINEX header and with coefficients
// that drive the model's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "position/crdsat.hpp"
#include "qel_rtklib.h"
#include "support/data.hpp"

namespace {

using qel::crdsat_t;

constexpr const char* kEsbcNav = "rinex/esbc00dnk_2020177/ESBC00DNK_R_20201770000_01D_GR.rnx";

struct Coefficients {
    std::string name;
    double alpha[4];
    double beta[4];
};

// The broadcast coefficients from the navigation file's header (GPSA and
// GPSB lines), through RTKLIB's RINEX reader.
bool esbcCoefficients(Coefficients* out) {
    nav_t nav{};
    if (readrnx(qeltest::sharedData(kEsbcNav).c_str(), 1, "", nullptr, &nav, nullptr) == 0) return false;
    out->name = "ESBC 2020-06-25";
    for (int i = 0; i < 4; ++i) {
        out->alpha[i] = nav.ion_gps[i];
        out->beta[i] = nav.ion_gps[4 + i];
    }
    freenav(&nav, 0xFF);
    return true;
}

// The tolerance the two local times allow.  The model takes local time
// truncated to whole seconds, RTKLIB does not: the model's result is
// RTKLIB's at a time tau in (t - 1, t].  Within a branch the delay
// F (5e-9 + AMP (1 - x^2/2 + x^4/24)), x = 2 pi (t_l - 50400) / PER, changes
// with time at most by F AMP |x - x^3/6| 2 pi / PER per second, and
// |x - x^3/6| <= (2/3) sqrt 2 for |x| < 1.57.  With F <= 1 + 16 0.53^3 above
// the horizon, PER >= 72000 s and AMP <= sum |alpha_n| 0.48^n (|phi_m| <=
// 0.416 + 0.064), one second moves the delay by at most
//   (1 + 16 0.53^3) (sum |alpha_n| 0.48^n) (2/3) sqrt 2 (2 pi / 72000).
// Where the branch changes inside (t - 1, t] (|x| = 1.57 is crossed) the
// model's value is within that of RTKLIB's at t - 1 instead.  Both codes
// round differently by some 1e-16 of the delay: 1e-18 s on top.
double timeTolerance(const Coefficients& c) {
    const double fMax = 1.0 + 16.0 * 0.53 * 0.53 * 0.53;
    double ampMax = 0.0;
    for (int n = 0; n < 4; ++n) ampMax += std::fabs(c.alpha[n]) * std::pow(0.48, n);
    return fMax * ampMax * (2.0 / 3.0) * std::sqrt(2.0) * (2.0 * PI / 72000.0) + 1e-18;
}

// RTKLIB's delay in seconds at GPS week and seconds of week.
double rtklibDelay(const Coefficients& c, const double* pos, const double* azel, int week, double tow) {
    const double ion[8] = {c.alpha[0], c.alpha[1], c.alpha[2], c.alpha[3], c.beta[0], c.beta[1], c.beta[2], c.beta[3]};
    return ionmodel(gpst2time(week, tow), ion, pos, azel) / CLIGHT;
}

// The azimuth and elevation the model uses, from receiver and satellite.
void partAzel(const double* pos, const double* rcv, const double* sat, double* azel) {
    double u[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= n;
    const double rn = std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
    double enu[3];
    ecef2enu(pos, u, enu);
    azel[0] = std::atan2(enu[0], enu[1]);
    azel[1] = std::asin(std::clamp((u[0] * rcv[0] + u[1] * rcv[1] + u[2] * rcv[2]) / rn, -1.0, 1.0));
}

// A satellite 2.2e7 m away at azimuth az and elevation el (degrees, above
// the ellipsoid's horizon) from the receiver.
void satelliteAt(const double* pos, const double* rcv, double az, double el, double* sat) {
    const double enu[3] = {std::sin(az * D2R) * std::cos(el * D2R), std::cos(az * D2R) * std::cos(el * D2R),
                           std::sin(el * D2R)};
    double u[3];
    enu2ecef(pos, enu, u);
    for (int i = 0; i < 3; ++i) sat[i] = rcv[i] + 2.2e7 * u[i];
}

TEST(KlobucharRtklib, BroadcastCoefficientsReadFromTheHeader) {
    const std::string path = qeltest::sharedData(kEsbcNav);
    QEL_REQUIRE_DATA(path);
    Coefficients c;
    ASSERT_TRUE(esbcCoefficients(&c));
    // GPSA 4.6566e-09 1.4901e-08 -5.9605e-08 -1.1921E-07, GPSB 8.1920e+04
    // 9.8304e+04 -6.5536e+04 -5.2429E+05.
    const double alpha[4] = {4.6566e-09, 1.4901e-08, -5.9605e-08, -1.1921e-07};
    const double beta[4] = {8.1920e+04, 9.8304e+04, -6.5536e+04, -5.2429e+05};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(c.alpha[i], alpha[i]) << i;
        EXPECT_DOUBLE_EQ(c.beta[i], beta[i]) << i;
    }
}

// The grid: latitudes from pole to pole (those above 60 degrees looking
// poleward clamp the sub-ionospheric latitude), longitudes round the Earth,
// azimuths every 30 degrees, elevations from 1 to 90 degrees, and times of
// 2020-06-25 (GPS week 2111) every three hours plus a few odd seconds.
TEST(KlobucharRtklib, EqualsIonmodelOverAGrid) {
    const std::string path = qeltest::sharedData(kEsbcNav);
    QEL_REQUIRE_DATA(path);
    std::vector<Coefficients> sets(1);
    ASSERT_TRUE(esbcCoefficients(&sets[0]));
    sets.push_back({"zero period terms", {1.2e-8, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}});
    sets.push_back({"negative amplitude", {-2e-8, 1e-9, 0.0, 0.0}, {9e4, 0.0, 0.0, 0.0}});
    sets.push_back({"strong, all degrees", {3.0e-8, 2.2e-8, -1.2e-7, -6.0e-8}, {1.4e5, -6.5e4, -2.6e5, 2.0e5}});

    const double lats[] = {-89.0, -75.0, -60.0, -45.3, -20.0, -3.0, 0.0, 7.5, 33.0, 55.6, 60.0, 70.0, 84.0};
    const double lons[] = {0.0, 12.6, 90.0, 150.5, 200.0, 271.0, 359.5};
    const double els[] = {1.0, 5.0, 15.0, 30.0, 60.0, 85.0, 90.0};
    const int week = 2111;
    const double thursday = 4.0 * 86400.0;  // 2020-06-25
    std::vector<double> tows;
    for (int h = 0; h < 24; h += 3) tows.push_back(thursday + h * 3600.0);
    for (double s : {1234.0, 47123.0, 50400.0, 61111.0, 86399.0}) tows.push_back(thursday + s);

    for (const Coefficients& c : sets) {
        SCOPED_TRACE(c.name);
        const double tol = timeTolerance(c);
        double worst = 0.0;  // within one branch
        double largest = 0.0;
        int branchChanges = 0;
        int overhead = 0;
        int dayTime = 0;
        int n = 0;
        for (double B : lats)
            for (double L : lons)
                for (double az = 0.0; az < 360.0; az += 30.0)
                    for (double el : els) {
                        const double pos[3] = {B * D2R, L * D2R, 40.0};
                        const double blh[3] = {B, L, 40.0};
                        double rcv[3];
                        pos2ecef(pos, rcv);
                        double sat[3];
                        satelliteAt(pos, rcv, az, el, sat);
                        double azel[2];
                        partAzel(pos, rcv, sat, azel);
                        ASSERT_GT(azel[1], 0.0);
                        // Straight up the local vertical where it is the
                        // radius (the equator) the azimuth is rounding noise
                        // and either code may take any: left out.
                        if (std::cos(azel[1]) < 1e-9) {
                            ++overhead;
                            continue;
                        }
                        for (double tow : tows) {
                            const unsigned t = static_cast<unsigned>(week * 604800.0 + tow);
                            const double ours = crdsat_t::calcKlobuchara(c.alpha, c.beta, sat, rcv, blh, t);
                            const double atT = rtklibDelay(c, pos, azel, week, tow);
                            const double before = rtklibDelay(c, pos, azel, week, tow - 1.0);
                            const double d = std::fabs(ours - atT);
                            ++n;
                            largest = std::fmax(largest, ours);
                            const double F = 1.0 + 16.0 * std::pow(0.53 - azel[1] / PI, 3.0);
                            if (ours > F * 5e-9 * (1.0 + 1e-9)) ++dayTime;
                            if (d <= tol) {
                                worst = std::fmax(worst, d);
                                continue;
                            }
                            // Only a change of branch within the second
                            // separates the two: the model agrees with
                            // RTKLIB one second earlier, and RTKLIB's own
                            // values a second apart differ by more than the
                            // slope allows.
                            ++branchChanges;
                            EXPECT_LE(std::fabs(ours - before), tol)
                                << B << " " << L << " az " << az << " el " << el << " tow " << tow << ": " << ours
                                << " vs " << atT << " / " << before;
                            EXPECT_GT(std::fabs(atT - before), tol);
                        }
                    }
        // Not vacuous: the day-time branch was reached and the delays are of
        // the usual size (up to some tens of nanoseconds).
        EXPECT_GT(largest, 1e-8);
        EXPECT_LE(overhead, static_cast<int>(std::size(lons)) * 12);  // the equator's zenith only
        if (c.name != "negative amplitude") {
            EXPECT_GT(dayTime, n / 10);
        }
        std::printf("%-20s %d cases: largest difference %.3g s (%.3g m), tolerance %.3g s (%.3g m); "
                    "%d at a change of branch; largest delay %.3g s\n",
                    c.name.c_str(), n, worst, worst * CLIGHT, tol, tol * CLIGHT, branchChanges, largest);
    }
}

// Local time is truncated to whole seconds, not rounded and not kept whole.
// A receiver on the equator at longitude 0.003125 degrees is 0.75 s of local
// time east of the zero meridian (43200 s per semicircle); with the
// satellite due north the sub-ionospheric point keeps that longitude.  At
// GPS second t the model's local time is t (mod one day), so its delay is
// RTKLIB's at t - 0.75 s, and differs from RTKLIB's at t by the slope of the
// cosine over 0.75 s.
TEST(KlobucharRtklib, LocalTimeTruncatedToWholeSeconds) {
    const Coefficients c{"steep", {1e-7, 0.0, 0.0, 0.0}, {72000.0, 0.0, 0.0, 0.0}};
    const double B = 0.0;
    const double L = 0.003125;
    const double pos[3] = {B * D2R, L * D2R, 0.0};
    const double blh[3] = {B, L, 0.0};
    double rcv[3];
    pos2ecef(pos, rcv);
    const int week = 2111;
    for (double el : {10.0, 40.0, 75.0}) {
        double sat[3];
        satelliteAt(pos, rcv, 0.0, el, sat);
        double azel[2];
        partAzel(pos, rcv, sat, azel);
        // Local times round the steepest slope (|x| = sqrt 2) and between.
        for (double offset : {-16205.0, -9000.0, 3000.0, 16205.0}) {
            const double tow = 2.0 * 86400.0 + 50400.0 + offset;
            const unsigned t = static_cast<unsigned>(week * 604800.0 + tow);
            const double ours = crdsat_t::calcKlobuchara(c.alpha, c.beta, sat, rcv, blh, t);
            const double shifted = rtklibDelay(c, pos, azel, week, tow - 0.75);
            const double unshifted = rtklibDelay(c, pos, azel, week, tow);
            EXPECT_NEAR(ours, shifted, 1e-20) << el << " " << offset;
            EXPECT_GT(std::fabs(ours - unshifted), 1e-13) << el << " " << offset;
        }
    }
}

}  // namespace
