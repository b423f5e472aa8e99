// The propagation delays on closed-form cases: the tropospheric model's
// values at the zenith and the horizon, its switches (meteorological table,
// elevation below the horizon), and the Klobuchar model's branches
// (amplitude and period limits, the peak at 14:00, night time, the clamped
// sub-ionospheric latitude).
#include <gtest/gtest.h>

#include <cmath>

#include "position/crdsat.hpp"

namespace {

using qel::crdsat_t;

constexpr double kPi = 3.141592653589793;

tblMeteo_t meteo(unsigned char actual, double temp, double press) {
    tblMeteo_t m{};
    m.actual = actual;
    m.temp = temp;
    m.humid = 55.0;
    m.press = press;
    return m;
}

// ---- troposphere --------------------------------------------------------------

// Expected values evaluate the model's closed form, D_d m_d + 0.15 m_w with
// T_K = 273 + T, D_d = 2.343 P (T_K - 4.12) / (1013.25 T_K), m_d = 1 / sqrt(1 -
// (cos E / (1 + 22.347 (T_K - 4.12) / R))^2), m_w = 1 / sqrt(1 - (cos E / (1 +
// 1950 / R))^2), in IEEE double arithmetic outside this code.  At the zenith
// both mappings are 1: 2.343 (288 - 4.12) / 288 + 0.15 for 15 degrees C at
// standard pressure (with 273.15 it would be 2.4594995 m).
TEST(CalcTrop, ClosedFormValues) {
    struct Row {
        double T, P, E, R;
        double delay;  // m
    };
    const Row rows[] = {
        {15.0, 1013.25, 90.0, 2.2e7, 2.343 * (288.0 - 4.12) / 288.0 + 0.15},
        {15.0, 1013.25, 90.0, 1.0, 2.343 * (288.0 - 4.12) / 288.0 + 0.15},
        {15.0, 1013.25, 0.0, 2.2e7, 107.45630042336276},
        {15.0, 1013.25, 0.0, 2.0e7, 102.45761662170534},
        {15.0, 1013.25, 5.0, 2.2e7, 27.255013344833017},
        {15.0, 1013.25, 45.0, 2.5e7, 3.4773882183814875},
        {-20.0, 900.0, 90.0, 2.2e7, 2.197234834100344},
        {35.0, 1050.0, 10.0, 2.3e7, 14.52750115087775},
        {0.0, 760.0, 30.0, 2.1e7, 3.7586954159271633},
    };
    for (const Row& r : rows) {
        const tblMeteo_t m = meteo(1, r.T, r.P);
        EXPECT_NEAR(crdsat_t::calcTrop(&m, r.E, r.R), r.delay, 1e-9) << r.T << " " << r.P << " " << r.E << " " << r.R;
    }
    const tblMeteo_t standard = meteo(1, 15.0, 1013.25);
    EXPECT_NEAR(crdsat_t::calcTrop(&standard, 90.0, 2.2e7), 2.459, 5e-4);
    EXPECT_NEAR(crdsat_t::calcTrop(&standard, 0.0, 2.2e7), 107.5, 0.05);
}

TEST(CalcTrop, NoDelayWithoutDataOrBelowTheHorizon) {
    struct Row {
        unsigned char actual;
        double E;
    };
    const Row rows[] = {{0, 45.0}, {2, 45.0}, {255, 0.0}, {0, -10.0}, {1, -0.1}, {1, -1e-12}, {1, -90.0}};
    for (const Row& r : rows) {
        const tblMeteo_t m = meteo(r.actual, 15.0, 1013.25);
        EXPECT_EQ(crdsat_t::calcTrop(&m, r.E, 2.2e7), 0.0) << int(r.actual) << " " << r.E;
    }
    EXPECT_EQ(crdsat_t::calcTrop(nullptr, 45.0, 2.2e7), 0.0);
    // The horizon itself is computed.
    const tblMeteo_t m = meteo(1, 15.0, 1013.25);
    EXPECT_GT(crdsat_t::calcTrop(&m, 0.0, 2.2e7), 100.0);
}

// The delay grows steadily towards the horizon and with pressure.
TEST(CalcTrop, MonotoneInElevationAndPressure) {
    const tblMeteo_t low = meteo(1, 10.0, 950.0);
    const tblMeteo_t high = meteo(1, 10.0, 1040.0);
    double previous = 1e9;
    for (double E = 0.0; E <= 90.0; E += 0.5) {
        const double d = crdsat_t::calcTrop(&low, E, 2.2e7);
        EXPECT_LT(d, previous) << E;
        EXPECT_LT(d, crdsat_t::calcTrop(&high, E, 2.2e7)) << E;
        previous = d;
    }
}

// ---- Klobuchar ---------------------------------------------------------------------

// A receiver on the WGS-84 equator at the zero meridian with the satellite
// straight overhead: the elevation is exactly 0.5 semicircles, so the
// obliquity is F = 1 + 16 (0.53 - 0.5)^3, and local time is the GPS time of
// day.  With coefficients of degree 0 only, AMP = alpha0 and PER = beta0
// (before their limits) whatever the geomagnetic latitude.
struct Zenith {
    double rcv[3] = {6378137.0, 0.0, 0.0};
    double sat[3] = {6378137.0 + 2.02e7, 0.0, 0.0};
    double blh[3] = {0.0, 0.0, 0.0};
    static double F() {
        const double w = 0.53 - 0.5;
        return 1.0 + 16.0 * w * w * w;
    }
};

// The model's cosine series for phase x and amplitude amp, seconds.
double dayDelay(double F, double amp, double x) { return F * (5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0)); }

TEST(CalcKlobuchara, BranchesAtTheZenith) {
    constexpr unsigned kDay = 86400;
    constexpr unsigned kWeek2111 = 2111u * 604800u;  // 2020-06-21, GPS week 2111
    const double F = Zenith::F();
    struct Row {
        const char* what;
        double alpha0, beta0;
        unsigned t;     // GPS seconds
        double delay;   // seconds
    };
    const double twoPi = 2.0 * kPi;
    const Row rows[] = {
        {"peak at 14:00", 2e-8, 100000.0, 50400u, F * (5e-9 + 2e-8)},
        {"peak, later week and day", 2e-8, 100000.0, kWeek2111 + 3 * kDay + 50400u, F * (5e-9 + 2e-8)},
        {"peak, near the end of unsigned time", 2e-8, 100000.0, 49709u * kDay + 50400u, F * (5e-9 + 2e-8)},
        {"negative amplitude is none", -1e-8, 100000.0, 50400u, F * 5e-9},
        {"zero period is 72000 s", 1e-8, 0.0, 50400u + 9000u, dayDelay(F, 1e-8, twoPi * 9000.0 / 72000.0)},
        {"short period is 72000 s", 1e-8, 1000.0, 50400u - 9000u, dayDelay(F, 1e-8, twoPi * -9000.0 / 72000.0)},
        {"long period kept", 1e-8, 150000.0, 50400u + 30000u, dayDelay(F, 1e-8, twoPi * 30000.0 / 150000.0)},
        {"|x| just below 1.57", 1e-8, 72000.0, 50400u + 17985u, dayDelay(F, 1e-8, twoPi * 17985.0 / 72000.0)},
        {"|x| just above 1.57", 1e-8, 72000.0, 50400u + 17991u, F * 5e-9},
        {"x just above -1.57", 1e-8, 72000.0, 50400u - 17985u, dayDelay(F, 1e-8, twoPi * -17985.0 / 72000.0)},
        {"x just below -1.57", 1e-8, 72000.0, 50400u - 17991u, F * 5e-9},
        {"midnight", 1e-8, 72000.0, kWeek2111, F * 5e-9},
    };
    for (const Row& r : rows) {
        Zenith z;
        const double alpha[4] = {r.alpha0, 0.0, 0.0, 0.0};
        const double beta[4] = {r.beta0, 0.0, 0.0, 0.0};
        EXPECT_NEAR(crdsat_t::calcKlobuchara(alpha, beta, z.sat, z.rcv, z.blh, r.t), r.delay, 1e-22) << r.what;
    }
}

// A receiver at latitude 60 degrees or more looking north at a low
// elevation has its sub-ionospheric latitude clamped to 0.416 semicircles
// (and to -0.416 looking south from the far south).  On the zero meridian
// with the satellite due north or south the azimuth's sine vanishes, so the
// sub-ionospheric longitude is 0 and the geomagnetic latitude is
// +-0.416 + 0.064 cos(-1.617 pi) whatever the receiver's latitude.  With
// alpha1 only, AMP = alpha1 phi_m; at 14:00 the delay is F (5e-9 + AMP),
// with F from the geocentric elevation E (semicircles).
TEST(CalcKlobuchara, SubIonosphericLatitudeClamped) {
    struct Row {
        double B;       // receiver latitude, degrees
        double el;      // degrees above the local horizon, towards the pole
        double alpha1;  // s per semicircle
    };
    const Row rows[] = {{60.0, 1.0, 1e-7}, {70.0, 1.0, 1e-7}, {70.0, 20.0, 1e-7}, {85.0, 45.0, 1e-7}, {-60.0, 1.0, -1e-7},
                        {-75.0, 10.0, -1e-7}};
    const double a = 6378137.0;
    const double e2 = 2.0 / 298.257223563 - 1.0 / (298.257223563 * 298.257223563);
    for (const Row& r : rows) {
        const double B = r.B * (kPi / 180.0);
        const double N = a / std::sqrt(1.0 - e2 * std::sin(B) * std::sin(B));
        const double rcv[3] = {N * std::cos(B), 0.0, N * (1.0 - e2) * std::sin(B)};
        // Towards the nearer pole along the meridian, el above the horizon.
        const double toPole = r.B > 0 ? 1.0 : -1.0;
        const double north[3] = {-std::sin(B), 0.0, std::cos(B)};
        const double up[3] = {std::cos(B), 0.0, std::sin(B)};
        const double el = r.el * (kPi / 180.0);
        double sat[3];
        for (int i = 0; i < 3; ++i) sat[i] = rcv[i] + 2.2e7 * (toPole * std::cos(el) * north[i] + std::sin(el) * up[i]);
        const double blh[3] = {r.B, 0.0, 0.0};
        const double alpha[4] = {0.0, r.alpha1, 0.0, 0.0};
        const double beta[4] = {72000.0, 0.0, 0.0, 0.0};

        const double d[3] = {sat[0] - rcv[0], sat[1] - rcv[1], sat[2] - rcv[2]};
        const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double rn = std::sqrt(rcv[0] * rcv[0] + rcv[1] * rcv[1] + rcv[2] * rcv[2]);
        const double E = std::asin((d[0] * rcv[0] + d[1] * rcv[1] + d[2] * rcv[2]) / (dn * rn)) / kPi;
        const double w = 0.53 - E;
        const double F = 1.0 + 16.0 * w * w * w;
        const double phiM = toPole * 0.416 + 0.064 * std::cos(-1.617 * kPi);
        EXPECT_NEAR(crdsat_t::calcKlobuchara(alpha, beta, sat, rcv, blh, 50400u), F * (5e-9 + r.alpha1 * phiM), 1e-20)
            << r.B << " " << r.el;
    }
}

// Over a whole day the delay never falls below the night value and peaks
// at 14:00 local time, here at the zero meridian.
TEST(CalcKlobuchara, DailyCourseAtTheZenith) {
    Zenith z;
    const double alpha[4] = {3e-8, 0.0, 0.0, 0.0};
    const double beta[4] = {90000.0, 0.0, 0.0, 0.0};
    double best = 0.0;
    unsigned bestT = 0;
    for (unsigned t = 0; t < 86400; t += 60) {
        const double d = crdsat_t::calcKlobuchara(alpha, beta, z.sat, z.rcv, z.blh, t);
        EXPECT_GE(d, Zenith::F() * 5e-9 * (1.0 - 1e-15)) << t;
        if (d > best) {
            best = d;
            bestT = t;
        }
    }
    EXPECT_EQ(bestT, 50400u);
}

}  // namespace
