// The geometric toolkit of the coordinate service: the shift between PZ-90
// and WGS-84, geodetic coordinates on either frame's ellipsoid, the local
// north/up/east frame, elevation and distance.
#include <algorithm>
#include <cmath>

#include "common/assert.hpp"
#include "common/earth.hpp"
#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadToDeg = 57.29577951308232;

using earth::Ellipsoid;
constexpr const Ellipsoid& kWgs84Ellipsoid = earth::kWgs84;
constexpr const Ellipsoid& kPz90Ellipsoid = earth::kPz90;

// PZ-90 to WGS-84: a translation only, no rotation or scale (m).
constexpr double kPz90ToWgs84[3] = {-0.36, 0.08, 0.18};

// The latitude iteration below converges with a rate of about e^2 a / r per
// pass: near the Earth's surface and out to the satellite orbits it settles
// in at most three passes, and within 30 for every point farther than about
// 65 km from the Earth's centre.  Closer in, the fixed point repels or the
// arcsine leaves its domain; a point that has not settled after this many
// passes gets a not-a-number latitude and height.
constexpr int kLatitudePasses = 30;
// Between successive corrections, rad.  The latitude kept is that of the
// pass before the last correction, so the tolerance is its accuracy: 1e-12
// rad (6 micrometres on the ground) keeps the Cartesian and geodetic forms of
// a point in agreement; a tolerance of 1e-6 rad would leave the latitude off
// by up to 6 m.
constexpr double kLatitudeTol = 1e-12;

const Ellipsoid& ellipsoid(unsigned frame, const char* signature, unsigned line) noexcept {
    if (frame == crdsat_t::kWgs84) return kWgs84Ellipsoid;
    if (frame == crdsat_t::kPz90) return kPz90Ellipsoid;
    assertFail(signature, __FILE__, line);
}

}  // namespace

void crdsat_t::xyz_blh(const double* xyz, unsigned frame, double* blh) noexcept {
    static constexpr char sig[] = "static void crdsat_t::xyz_blh(const double*, unsigned int, double*)";
    QEL_MEMBER_SIGNATURE_IS(sig);
    const Ellipsoid& ell = ellipsoid(frame, sig, __LINE__);
    const double X = xyz[0];
    const double Y = xyz[1];
    const double Z = xyz[2];
    const double p = std::sqrt(X * X + Y * Y);

    if (p == 0.0) {
        // On the rotation axis; at the centre Z / |Z| is 0 / 0 and B and H
        // are not numbers.
        const double B = (Z / std::fabs(Z)) * kHalfPi;
        const double sinB = std::sin(B);
        blh[0] = B * kRadToDeg;
        blh[1] = 0.0;
        blh[2] = Z * sinB - ell.a * std::sqrt(1.0 - ell.e2 * sinB * sinB);
        return;
    }

    // Longitude in [0, 2 pi), east positive, from the quadrant of (X, Y).
    const double L0 = std::fabs(std::asin(Y / p));
    double L = std::nan("");
    if (Y == 0.0) {
        L = X > 0.0 ? 0.0 : kPi;
    } else if (X == 0.0) {
        L = Y > 0.0 ? kHalfPi : 3.0 * kHalfPi;
    } else if (X > 0.0) {
        L = Y > 0.0 ? L0 : kTwoPi - L0;
    } else if (X < 0.0) {
        L = Y > 0.0 ? kPi - L0 : kPi + L0;
    }

    double B = 0.0;
    double H = 0.0;
    if (Z == 0.0) {
        H = p - ell.a;
    } else {
        // Geodetic latitude as the geocentric latitude c plus the angle d
        // between the radius and the ellipsoid normal, sin d = k sin 2B /
        // sqrt(1 - e^2 sin^2 B), iterated from d = 0.  The latitude is the b
        // of the pass whose correction moved by no more than the tolerance;
        // that correction itself is not applied, so the latitude is good to
        // the tolerance and the height, taken along the normal, to its square.  A not-a-number correction
        // (the arcsine's argument beyond 1, only within about 21 km of the
        // centre) also ends the loop and leaves the b of that pass.
        const double r = std::sqrt(X * X + Y * Y + Z * Z);
        const double c = std::asin(Z / r);
        const double k = ell.e2 * ell.a / (2.0 * r);
        double d = 0.0;
        bool settled = false;
        for (int pass = 0; pass < kLatitudePasses; ++pass) {
            B = c + d;
            const double sinB = std::sin(B);
            const double next = std::asin(k * std::sin(2.0 * B) / std::sqrt(1.0 - ell.e2 * sinB * sinB));
            if (!(std::fabs(next - d) > kLatitudeTol)) {
                settled = true;
                break;
            }
            d = next;
        }
        if (!settled) B = std::nan("");
        const double sinB = std::sin(B);
        H = p * std::cos(B) + Z * sinB - ell.a * std::sqrt(1.0 - ell.e2 * sinB * sinB);
    }
    blh[0] = B * kRadToDeg;
    // 2 pi less a longitude below half a unit in the last place of 2 pi (a
    // point within nanometres south of the zero meridian's half-plane) rounds
    // to 360 degrees; such a longitude is 0.
    const double Ldeg = L * kRadToDeg;
    blh[1] = Ldeg >= 360.0 ? Ldeg - 360.0 : Ldeg;
    blh[2] = H;
}

void crdsat_t::blh_xyz(const double* blh, unsigned frame, double* xyz) noexcept {
    static constexpr char sig[] = "static void crdsat_t::blh_xyz(const double*, unsigned int, double*)";
    QEL_MEMBER_SIGNATURE_IS(sig);
    earth::blhToXyz(ellipsoid(frame, sig, __LINE__), blh, xyz);
}

void crdsat_t::gcsk_tcsk(const double* blh, const double* vec, double* neu) noexcept {
    earth::toNorthUpEast(blh, vec, neu);
}

double crdsat_t::sinElevation(const double* sat, const double* rcv, double* los) noexcept {
    return earth::sinElevation(sat, rcv, los);
}

// Above the receiver's geocentric horizon, not the ellipsoid's.
double crdsat_t::calcUm(const double* sat, const double* rcv) noexcept { return earth::elevation(sat, rcv); }

double crdsat_t::calcRange(const double* a, const double* b) noexcept {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each output component depends only on the same input component, so the
// shift may be made in place.
void crdsat_t::PZ90_WGS84(const double* in, double* out) noexcept {
    out[0] = in[0] + kPz90ToWgs84[0];
    out[1] = in[1] + kPz90ToWgs84[1];
    out[2] = in[2] + kPz90ToWgs84[2];
}

void crdsat_t::WGS84_PZ90(const double* in, double* out) noexcept {
    out[0] = in[0] - kPz90ToWgs84[0];
    out[1] = in[1] - kPz90ToWgs84[1];
    out[2] = in[2] - kPz90ToWgs84[2];
}

}  // namespace qel
