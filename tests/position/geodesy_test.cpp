// The geodesy of the coordinate service on closed-form cases: the PZ-90 /
// WGS-84 shift, geodetic coordinates on both ellipsoids (axis, equator,
// longitude quadrants, round trips), the latitude iteration's stop rule and
// pass bound, the local frame, elevation and distance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "position/crdsat.hpp"
#include "support/assert_report.hpp"

namespace {

using qel::crdsat_t;

constexpr double kDeg = 0.017453292519943295;  // rad per degree

struct Ell {
    const char* name;
    unsigned frame;
    double a;  // m
    double invF;
    double f() const { return 1.0 / invF; }
    double e2() const { return 2.0 * f() - f() * f(); }
};

// The two ellipsoids: WGS-84 (NIMA TR8350.2) and PZ-90 (GLONASS ICD).
constexpr Ell kEll[] = {
    {"WGS-84", crdsat_t::kWgs84, 6378137.0, 298.257223563},
    {"PZ-90", crdsat_t::kPz90, 6378136.0, 298.25784},
};

// The latitude iteration stops when successive corrections differ by at most
// 1e-12 rad and keeps the latitude of that pass without the last correction.
// The corrections contract by q = |dd'/dd| <= 0.0068 near the Earth's surface
// and beyond (q is about e^2 a / r, e^2 = 0.0067), so the kept latitude is
// off by at most 1e-12 / (1 - q) rad, plus the rounding of the arcsines.
constexpr double kLatTolRad = 2e-12;
constexpr double kStopRad = 1e-12;

// The height error of such a latitude is second order: (N + H) dB^2 / 2, at
// most 1.4e-5 m out to the GPS orbit.
constexpr double kHeightTol = 1e-4;  // m

// ---- frame shift ----------------------------------------------------------

TEST(FrameShift, Pz90AndWgs84DifferByTheTranslation) {
    const double points[][3] = {
        {0.0, 0.0, 0.0},
        {3512345.678, 778123.25, 5246789.5},   // a point in Europe
        {-2.1e7, 1.3e7, -5.5e6},               // a satellite
        {-1.0, -2.0, -3.0},
    };
    for (const auto& p : points) {
        double wgs[3];
        double pz[3];
        crdsat_t::PZ90_WGS84(p, wgs);
        EXPECT_EQ(wgs[0], p[0] - 0.36);
        EXPECT_EQ(wgs[1], p[1] + 0.08);
        EXPECT_EQ(wgs[2], p[2] + 0.18);
        // A WGS-84 point is the PZ-90 point plus (0.36, -0.08, -0.18) m, as
        // the reference point of the service keeps it.
        crdsat_t::WGS84_PZ90(p, pz);
        EXPECT_EQ(pz[0], p[0] + 0.36);
        EXPECT_EQ(pz[1], p[1] - 0.08);
        EXPECT_EQ(pz[2], p[2] - 0.18);
        // And back, up to the rounding of one addition at the point's size.
        double back[3];
        crdsat_t::WGS84_PZ90(wgs, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-8) << i;
    }
}

TEST(FrameShift, InPlace) {
    double v[3] = {3512345.678, 778123.25, 5246789.5};
    const double start[3] = {v[0], v[1], v[2]};
    crdsat_t::WGS84_PZ90(v, v);
    EXPECT_EQ(v[0], start[0] + 0.36);
    EXPECT_EQ(v[1], start[1] - 0.08);
    EXPECT_EQ(v[2], start[2] - 0.18);
    crdsat_t::PZ90_WGS84(v, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], start[i], 1e-9);
}

// ---- Cartesian to geodetic: closed-form points ----------------------------

struct ClosedCase {
    const char* what;
    double xyz[3];  // in units of the ellipsoid: multiples of a, of b = a (1 - f), and metres
    double B, L, H;
    double tolH;
};

TEST(XyzBlh, AxisEquatorAndQuadrants) {
    for (const Ell& e : kEll) {
        const double a = e.a;
        const double b = a * (1.0 - e.f());
        const ClosedCase cases[] = {
            {"north pole", {0.0, 0.0, b}, 90.0, 0.0, 0.0, 1e-9},
            {"south pole", {0.0, 0.0, -b}, -90.0, 0.0, 0.0, 1e-9},
            {"above the north pole", {0.0, 0.0, b + 7.5e5}, 90.0, 0.0, 7.5e5, 1e-8},
            {"below the south pole", {0.0, 0.0, -(b - 1200.0)}, -90.0, 0.0, -1200.0, 1e-8},
            {"equator, zero meridian", {a + 100.0, 0.0, 0.0}, 0.0, 0.0, 100.0, 0.0},
            {"equator, X < 0", {-(a + 5.0), 0.0, 0.0}, 0.0, 180.0, 5.0, 0.0},
            {"equator, X = 0, Y > 0", {0.0, a - 20.0, 0.0}, 0.0, 90.0, -20.0, 0.0},
            {"equator, X = 0, Y < 0", {0.0, -a, 0.0}, 0.0, 270.0, 0.0, 0.0},
            {"equator, 45 degrees", {a, a, 0.0}, 0.0, 45.0, a * std::sqrt(2.0) - a, 1e-8},
            {"equator, 135 degrees", {-a, a, 0.0}, 0.0, 135.0, a * std::sqrt(2.0) - a, 1e-8},
            {"equator, 225 degrees", {-a, -a, 0.0}, 0.0, 225.0, a * std::sqrt(2.0) - a, 1e-8},
            {"equator, 315 degrees", {a, -a, 0.0}, 0.0, 315.0, a * std::sqrt(2.0) - a, 1e-8},
        };
        for (const ClosedCase& c : cases) {
            SCOPED_TRACE(std::string(e.name) + ": " + c.what);
            double blh[3];
            crdsat_t::xyz_blh(c.xyz, e.frame, blh);
            if (c.xyz[2] == 0.0) {
                EXPECT_EQ(blh[0], 0.0);  // exactly, by the equatorial branch
                EXPECT_EQ(blh[2], std::hypot(c.xyz[0], c.xyz[1]) - a);
            } else {
                EXPECT_NEAR(blh[0], c.B, 1e-12);
            }
            EXPECT_NEAR(blh[1], c.L, 1e-12);
            EXPECT_NEAR(blh[2], c.H, c.tolH);
        }
    }
}

TEST(XyzBlh, EarthCentreIsNotANumber) {
    const double centre[3] = {0.0, 0.0, 0.0};
    for (const Ell& e : kEll) {
        double blh[3];
        crdsat_t::xyz_blh(centre, e.frame, blh);
        EXPECT_TRUE(std::isnan(blh[0])) << e.name;
        EXPECT_EQ(blh[1], 0.0) << e.name;
        EXPECT_TRUE(std::isnan(blh[2])) << e.name;
    }
}

// Longitudes lie in [0, 360), east positive, in every quadrant; none is
// negative, and a point a hair south of the zero meridian's half-plane (where
// 2 pi less the angle rounds to 2 pi) gives 0 rather than 360.  Against the
// two-argument arctangent: the longitude comes from arcsin(|Y| / p), whose
// quotient rounds by up to 2 units of 1e-16, magnified by 1 / cos L0 = p / |X|
// next to 90 and 270 degrees (and never beyond sqrt(2 4.4e-16) rad).
TEST(XyzBlh, LongitudeInEveryQuadrant) {
    const double a = kEll[0].a;
    struct Row {
        double x, y;
        double lo, hi;  // degrees, the half-open range [lo, hi) the result must fall in
    };
    const Row rows[] = {
        {a, 1.0, 0.0, 1e-4},
        {a, -1.0, 360.0 - 1e-4, 360.0},
        {a, -1e-9, 0.0, 360.0},
        {a, -1e-12, 0.0, 360.0},
        {-a, 1.0, 180.0 - 1e-4, 180.0},
        {-a, -1.0, 180.0, 180.0 + 1e-4},
        {1.0, a, 90.0 - 1e-4, 90.0},
        {-1.0, a, 90.0, 90.0 + 1e-4},
        {-1.0, -a, 270.0 - 1e-4, 270.0},
        {1.0, -a, 270.0, 270.0 + 1e-4},
        {1e-6, -a, 270.0, 270.0 + 1e-4},
        {-0.3 * a, -0.8 * a, 180.0, 270.0},
        {0.3 * a, -0.8 * a, 270.0, 360.0},
        {0.8 * a, 0.3 * a, 0.0, 90.0},
        {-0.8 * a, 0.3 * a, 90.0, 180.0},
    };
    for (const Row& r : rows) {
        const double xyz[3] = {r.x, r.y, 1000.0};
        double blh[3];
        crdsat_t::xyz_blh(xyz, crdsat_t::kWgs84, blh);
        EXPECT_GE(blh[1], r.lo) << r.x << " " << r.y;
        EXPECT_LT(blh[1], r.hi) << r.x << " " << r.y;
        double ref = std::atan2(r.y, r.x) / kDeg;
        if (ref < 0.0) ref += 360.0;
        const double cosL0 = std::fabs(r.x) / std::hypot(r.x, r.y);
        const double tolRad = 1.75e-11 + std::fmin(4.5e-16 / cosL0, 3e-8);
        EXPECT_NEAR(std::fmod(blh[1] - ref + 540.0, 360.0) - 180.0, 0.0, tolRad / kDeg) << r.x << " " << r.y;
    }
}

// ---- round trips ------------------------------------------------------------

// Geodetic to Cartesian and back on the same ellipsoid, over latitudes from
// pole to pole (with the bands around 0, 45 and 90 degrees where the
// iteration stops one pass early), longitudes of every quadrant and heights
// from the Dead Sea to the GLONASS orbit.
TEST(GeodeticRoundTrip, BothEllipsoids) {
    const double lats[] = {-89.99, -88.7, -60.0, -46.3, -45.0, -30.0, -1.289, 0.0, 0.5, 1.3, 10.0,
                           43.7,   44.0,  45.0,  46.3,  60.0,  80.0,  88.7,   89.5, 89.9999};
    const double lons[] = {0.0, 0.0001, 33.3, 89.0, 123.4, 180.0, 200.0, 301.7, 359.9999};
    const double heights[] = {-430.0, 0.0, 150.0, 8848.0, 4.0e5, 2.02e7, 2.55e7};
    double worstB = 0.0;
    for (const Ell& e : kEll) {
        for (double B : lats)
            for (double L : lons)
                for (double H : heights) {
                    const double blh[3] = {B, L, H};
                    double xyz[3];
                    double back[3];
                    crdsat_t::blh_xyz(blh, e.frame, xyz);
                    crdsat_t::xyz_blh(xyz, e.frame, back);
                    SCOPED_TRACE(std::string(e.name) + " B " + std::to_string(B) + " L " + std::to_string(L) +
                                 " H " + std::to_string(H));
                    // Near a pole the arcsine of the geocentric latitude
                    // magnifies rounding (of both directions) by 1 / cos B.
                    EXPECT_LE(std::fabs(back[0] - B) * kDeg, kLatTolRad + 2.5e-16 / std::cos(B * kDeg));
                    EXPECT_NEAR(back[1], L, 1e-9);
                    EXPECT_NEAR(back[2], H, kHeightTol);
                    if (std::fabs(B) < 89.9) worstB = std::fmax(worstB, std::fabs(back[0] - B) * kDeg);
                }
    }
    // With a tolerance of 1e-6 rad the worst latitude here would be off by
    // some 1e-6 rad (6 m): the round trip holds to micrometres.
    EXPECT_LT(worstB, kLatTolRad);
}

TEST(GeodeticRoundTrip, BlhXyzMayWorkInPlace) {
    for (const Ell& e : kEll) {
        double v[3] = {55.6, 12.6, 77.0};
        double ref[3];
        crdsat_t::blh_xyz(v, e.frame, ref);
        crdsat_t::blh_xyz(v, e.frame, v);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], ref[i]) << e.name << " " << i;
    }
}

// Geodetic to Cartesian on closed-form points: the equator at the zero
// meridian is (a + H, 0, 0); the pole is (0, 0, b + H) up to the cosine of
// 90 degrees; the prime vertical radius at latitude B is a / sqrt(1 - e^2
// sin^2 B).
TEST(BlhXyz, ClosedFormPoints) {
    for (const Ell& e : kEll) {
        SCOPED_TRACE(e.name);
        const double b = e.a * (1.0 - e.f());
        double xyz[3];
        const double eq[3] = {0.0, 0.0, 250.0};
        crdsat_t::blh_xyz(eq, e.frame, xyz);
        EXPECT_EQ(xyz[0], e.a + 250.0);
        EXPECT_EQ(xyz[1], 0.0);
        EXPECT_EQ(xyz[2], 0.0);
        const double pole[3] = {90.0, 0.0, 10.0};
        crdsat_t::blh_xyz(pole, e.frame, xyz);
        EXPECT_NEAR(xyz[0], 0.0, 1e-8);
        EXPECT_NEAR(xyz[2], b + 10.0, 1e-8);
        const double south[3] = {-90.0, 0.0, 0.0};
        crdsat_t::blh_xyz(south, e.frame, xyz);
        EXPECT_NEAR(xyz[2], -b, 1e-8);
        const double mid[3] = {45.0, 90.0, 0.0};
        crdsat_t::blh_xyz(mid, e.frame, xyz);
        const double N = e.a / std::sqrt(1.0 - e.e2() * 0.5);
        EXPECT_NEAR(xyz[0], 0.0, 1e-8);
        EXPECT_NEAR(xyz[1], N * std::sqrt(0.5), 1e-8);
        EXPECT_NEAR(xyz[2], N * (1.0 - e.e2()) * std::sqrt(0.5), 1e-8);
    }
}

// ---- the latitude iteration ---------------------------------------------------

// Which pass the latitude is taken from.  Starting from the geocentric
// latitude c, each correction d is arcsin(k sin 2b / sqrt(1 - e^2 sin^2 b))
// at b = c + d (k = e^2 a / 2r).  Near 44 degrees the first two corrections
// already agree to 1e-6 rad, so the latitude is c + d1; near 30 degrees it
// takes one more, c + d2.
TEST(XyzBlh, LatitudeIsTheBOfThePassThatStopped) {
    const double lats[] = {44.0, -44.3, 30.0, 60.0, 1.0, 89.0};
    for (const Ell& e : kEll) {
        for (double B : lats) {
            SCOPED_TRACE(std::string(e.name) + " B " + std::to_string(B));
            const double blh[3] = {B, 17.0, 300.0};
            double xyz[3];
            crdsat_t::blh_xyz(blh, e.frame, xyz);
            const double r = std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
            const double c = std::asin(xyz[2] / r);
            const double k = e.e2() * e.a / (2.0 * r);
            auto correction = [&](double b) {
                return std::asin(k * std::sin(2.0 * b) / std::sqrt(1.0 - e.e2() * std::sin(b) * std::sin(b)));
            };
            // The passes as written: b = c + d, then the next correction; stop
            // when it moved by no more than the tolerance, keeping that b.
            double d = 0.0;
            int passes = 0;
            while (std::fabs(correction(c + d) - d) > kStopRad && passes < 30) {
                d = correction(c + d);
                ++passes;
            }
            EXPECT_LE(passes, 6);
            double out[3];
            crdsat_t::xyz_blh(xyz, e.frame, out);
            EXPECT_NEAR(out[0] * kDeg, c + d, 1e-15);
            EXPECT_NEAR(out[0], B, kLatTolRad / kDeg);
        }
    }
}

// Points close to the Earth's centre, where the iteration does not settle.
// Within about 21 km of the centre the first correction's arcsine has no
// value and the loop ends at once with the geocentric latitude; between
// about 21 and 65 km the corrections wander until the pass bound gives up,
// and the latitude and height are not numbers (the longitude is kept); from
// 65 km outwards every point settles.
TEST(XyzBlh, NearTheCentre) {
    const Ell& e = kEll[0];
    struct Row {
        double r;         // m from the centre
        double c;         // geocentric latitude, degrees
        const char* expect;
    };
    const Row rows[] = {
        {1.0e4, 30.0, "geocentric"},
        {2.0e4, 45.0, "geocentric"},
        {2.5e4, 30.0, "nan"},
        {3.0e4, 60.0, "nan"},
        {4.0e4, 45.0, "nan"},
        {4.0e4, 20.0, "settled"},
        {6.5e4, 45.0, "settled"},
        {1.0e5, 10.0, "settled"},
        {1.0e6, 80.0, "settled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.r) + " m at " + std::to_string(row.c));
        const double xyz[3] = {row.r * std::cos(row.c * kDeg) * std::cos(0.3), row.r * std::cos(row.c * kDeg) * std::sin(0.3),
                               row.r * std::sin(row.c * kDeg)};
        double blh[3];
        crdsat_t::xyz_blh(xyz, e.frame, blh);
        EXPECT_NEAR(blh[1], 0.3 / kDeg, 1e-9);
        const std::string expect = row.expect;
        if (expect == "nan") {
            EXPECT_TRUE(std::isnan(blh[0]));
            EXPECT_TRUE(std::isnan(blh[2]));
        } else if (expect == "geocentric") {
            const double c = std::asin(xyz[2] / std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]));
            EXPECT_NEAR(blh[0] * kDeg, c, 1e-15);
            const double s = std::sin(c);
            EXPECT_NEAR(blh[2], row.r - e.a * std::sqrt(1.0 - e.e2() * s * s), 1e-6);
        } else {
            // Settled: going back through blh_xyz lands on the point.  The
            // contraction is slower this deep (q up to 0.9).
            ASSERT_TRUE(std::isfinite(blh[0]));
            double again[3];
            crdsat_t::blh_xyz(blh, e.frame, again);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], xyz[i], 1e-5 * 6.4e6) << i;
        }
    }
}

// A not-a-number input gives not-a-number coordinates and ends the loop
// rather than looping.
TEST(XyzBlh, NotANumberInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inputs[][3] = {{nan, 1.0, 1.0}, {1.0, nan, 1.0}, {6.4e6, 1.0, nan}};
    for (const auto& xyz : inputs) {
        double blh[3];
        crdsat_t::xyz_blh(xyz, crdsat_t::kWgs84, blh);
        EXPECT_TRUE(std::isnan(blh[0]) || std::isnan(blh[2]));
    }
}

TEST(Geodesy, UnknownFrameSelectorStops) {
    const std::string file = "src/position/geodesy.cpp";
    const double v[3] = {1.0, 2.0, 3.0};
    double out[3];
    EXPECT_DEATH(crdsat_t::xyz_blh(v, 2, out),
                 qeltest::assertReport(file, "static void crdsat_t::xyz_blh(const double*, unsigned int, double*)"));
    EXPECT_DEATH(crdsat_t::blh_xyz(v, 2, out),
                 qeltest::assertReport(file, "static void crdsat_t::blh_xyz(const double*, unsigned int, double*)"));
    EXPECT_DEATH(crdsat_t::xyz_blh(v, 0xFFFFFFFFu, out), "Assertion `false' failed");
}

// ---- local frame ------------------------------------------------------------

TEST(GcskTcsk, AxesAtTheOriginOfLatitudeAndLongitude) {
    const double blh[3] = {0.0, 0.0, 1234.0};
    struct Row {
        double v[3];
        double neu[3];
    };
    const Row rows[] = {
        {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},
        {{0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
        {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}},
        {{2.0, -3.0, 5.0}, {5.0, 2.0, -3.0}},
    };
    for (const Row& r : rows) {
        double neu[3];
        crdsat_t::gcsk_tcsk(blh, r.v, neu);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(neu[i], r.neu[i], 1e-15) << i;
    }
}

// At latitude B and longitude L the axes of the local frame are north
// (-sin B cos L, -sin B sin L, cos B), up (cos B cos L, cos B sin L, sin B)
// and east (-sin L, cos L, 0): each maps to its unit vector, and the
// observer's point is left as it was.
TEST(GcskTcsk, LocalAxesMapToUnitVectors) {
    const double places[][2] = {{55.6, 12.6}, {-33.9, 151.2}, {89.0, 300.0}, {-89.0, 45.0}, {0.0, 180.0}};
    for (const auto& pl : places) {
        const double B = pl[0] * kDeg;
        const double L = pl[1] * kDeg;
        const double axes[3][3] = {
            {-std::sin(B) * std::cos(L), -std::sin(B) * std::sin(L), std::cos(B)},
            {std::cos(B) * std::cos(L), std::cos(B) * std::sin(L), std::sin(B)},
            {-std::sin(L), std::cos(L), 0.0},
        };
        double blh[3] = {pl[0], pl[1], 10.0};
        for (int k = 0; k < 3; ++k) {
            double neu[3];
            crdsat_t::gcsk_tcsk(blh, axes[k], neu);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(neu[i], i == k ? 1.0 : 0.0, 1e-15) << pl[0] << " " << k << i;
        }
        EXPECT_EQ(blh[0], pl[0]);
        EXPECT_EQ(blh[1], pl[1]);
        EXPECT_EQ(blh[2], 10.0);
    }
}

TEST(GcskTcsk, ResultMayReplaceTheVector) {
    const double blh[3] = {48.1, 11.6, 0.0};
    double v[3] = {1.5, -2.5, 3.5};
    double ref[3];
    crdsat_t::gcsk_tcsk(blh, v, ref);
    crdsat_t::gcsk_tcsk(blh, v, v);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], ref[i]);
}

// ---- elevation and distance ------------------------------------------------------

// A satellite placed at angle E above the plane through the receiver normal
// to its geocentric radius: sat = rcv + rho (cos E h + sin E n), with n the
// unit radius and h a unit vector normal to it.  The elevation is E.
TEST(CalcUm, AboveTheGeocentricHorizon) {
    struct Row {
        double B, L, H;  // receiver, degrees and metres on WGS-84
        double E;        // degrees
        double rho;      // m
        double tol;      // degrees
    };
    // Tolerances: 1e-9 degrees, except next to 90 degrees, where the arcsine
    // turns a rounding of 2e-16 in the sine into sqrt(4e-16) rad, 1.2e-6
    // degrees.
    const Row rows[] = {
        {55.6, 12.6, 50.0, 30.0, 2.2e7, 1e-9},  {55.6, 12.6, 50.0, 0.0, 2.2e7, 1e-9},
        {55.6, 12.6, 50.0, -0.5, 2.2e7, 1e-9},  {55.6, 12.6, 50.0, -60.0, 2.2e7, 1e-9},
        {-33.9, 151.2, 0.0, 5.0, 2.5e7, 1e-9},  {-33.9, 151.2, 0.0, 85.0, 2.0e7, 1e-9},
        {0.0, 0.0, 0.0, 45.0, 2.0e7, 1e-9},     {89.9, 200.0, 3000.0, 10.0, 1.0e3, 1e-9},
        {-10.0, 300.0, 0.0, 90.0, 2.0e7, 2e-6}, {70.0, 30.0, 0.0, 90.0, 1.0e2, 2e-6},
    };
    for (const Row& r : rows) {
        const double blh[3] = {r.B, r.L, r.H};
        double rcv[3];
        crdsat_t::blh_xyz(blh, crdsat_t::kWgs84, rcv);
        const double norm = std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
        const double n[3] = {rcv[0] / norm, rcv[1] / norm, rcv[2] / norm};
        const double h[3] = {-std::sin(r.L * kDeg), std::cos(r.L * kDeg), 0.0};  // east: normal to any radius at L
        double sat[3];
        for (int i = 0; i < 3; ++i)
            sat[i] = rcv[i] + r.rho * (std::cos(r.E * kDeg) * h[i] + std::sin(r.E * kDeg) * n[i]);
        EXPECT_NEAR(crdsat_t::calcUm(sat, rcv), r.E, r.tol) << r.B << " " << r.L << " " << r.E;
    }
}

// Straight above the receiver along its geocentric radius the elevation is
// 90 degrees, also where the product of the two unit vectors rounds past 1.
TEST(CalcUm, ZenithIsNinetyAndNeverNotANumber) {
    int pastOne = 0;
    for (int i = 0; i < 2000; ++i) {
        const double B = -89.0 + 0.089 * i;
        const double L = std::fmod(37.0 * i, 360.0);
        const double blh[3] = {B, L, 100.0};
        double rcv[3];
        crdsat_t::blh_xyz(blh, crdsat_t::kWgs84, rcv);
        const double s = 1.0 + 2.0e7 / std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
        const double sat[3] = {rcv[0] * s, rcv[1] * s, rcv[2] * s};
        // The product the elevation's arcsine is taken of, formed as the
        // elevation forms it.
        const double d[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
        const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double rn = std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
        const double dot = (d[0] / dn * rcv[0] + d[1] / dn * rcv[1] + d[2] / dn * rcv[2]) / rn;
        if (dot > 1.0) ++pastOne;
        const double el = crdsat_t::calcUm(sat, rcv);
        ASSERT_FALSE(std::isnan(el)) << B << " " << L;
        EXPECT_NEAR(el, 90.0, 2e-6) << B << " " << L;
    }
    EXPECT_GT(pastOne, 0) << "no case rounds past 1: the zenith check proves nothing";
}

// The vertical is the geocentric radius, not the ellipsoid normal: a
// satellite along the normal at geodetic latitude B stands 90 - (B - c)
// degrees high, c being the receiver's geocentric latitude (0.19 degrees
// less than 90 at B = 45).
TEST(CalcUm, NormalIsNotTheVertical) {
    for (double B : {15.0, 45.0, -60.0}) {
        const double blh[3] = {B, 20.0, 0.0};
        double rcv[3];
        crdsat_t::blh_xyz(blh, crdsat_t::kWgs84, rcv);
        const double Br = B * kDeg;
        const double Lr = 20.0 * kDeg;
        const double up[3] = {std::cos(Br) * std::cos(Lr), std::cos(Br) * std::sin(Lr), std::sin(Br)};
        const double sat[3] = {rcv[0] + 2e7 * up[0], rcv[1] + 2e7 * up[1], rcv[2] + 2e7 * up[2]};
        const double c = std::atan2(rcv[2], std::hypot(rcv[0], rcv[1])) / kDeg;
        EXPECT_NEAR(crdsat_t::calcUm(sat, rcv), 90.0 - std::fabs(B - c), 1e-9) << B;
        if (B == 45.0) {
            EXPECT_NEAR(90.0 - crdsat_t::calcUm(sat, rcv), 0.1924, 1e-4);
        }
    }
}

TEST(CalcUm, DegenerateGeometryIsNotANumber) {
    const double p[3] = {3.5e6, 7.8e5, 5.2e6};
    const double centre[3] = {0.0, 0.0, 0.0};
    EXPECT_TRUE(std::isnan(crdsat_t::calcUm(p, p)));
    EXPECT_TRUE(std::isnan(crdsat_t::calcUm(p, centre)));
}

TEST(CalcRange, EuclideanDistance) {
    struct Row {
        double a[3], b[3];
        double d;
    };
    const Row rows[] = {
        {{0.0, 0.0, 0.0}, {3.0, 4.0, 12.0}, 13.0},
        {{3.0, 4.0, 12.0}, {0.0, 0.0, 0.0}, 13.0},
        {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0.0},
        {{-2.0e7, 1.0e7, 5.0e6}, {-2.0e7 + 2.0, 1.0e7 - 3.0, 5.0e6 + 6.0}, 7.0},
        {{6378137.0, 0.0, 0.0}, {-6378137.0, 0.0, 0.0}, 12756274.0},
    };
    for (const Row& r : rows) EXPECT_EQ(crdsat_t::calcRange(r.a, r.b), r.d);
}

}  // namespace
