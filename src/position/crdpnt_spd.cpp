// Receiver velocity and clock drift from the Dopplers of the satellites of
// a position solution: one linear least-squares solve on its geometry.
#include <cmath>

#include "position/crdpnt.hpp"

namespace qel {

namespace {

constexpr double kC = 299792458.0;          // speed of light, m/s
constexpr double kFreqGpsL1 = 1575420000.0;  // GPS L1 carrier, Hz (IS-GPS-200)
constexpr double kFreqGloL1 = 1.602e9;       // GLONASS L1 carrier of channel 0, Hz (GLONASS ICD)
constexpr double kFreqGloL1Step = 562500.0;  // GLONASS L1 channel spacing, Hz
constexpr int kMinSats = 4;                  // velocity and drift

// L1 carrier of an entry; GLONASS channel codes 25..31 stand for -7..-1.
double carrierOf(const tblCrdSat_t& e) noexcept {
    if (e.sys == crdpnt_t::kGps) return kFreqGpsL1;
    const int k = e.lit <= 24 ? static_cast<int>(e.lit) : static_cast<int>(e.lit) - 32;
    return kFreqGloL1 + kFreqGloL1Step * k;
}

bool takesPart(const tblCrdSat_t& e, int solSys) noexcept {
    if (e.sys == crdpnt_t::kGlo) return solSys == crdpnt_t::kGlo || solSys == crdpnt_t::kGloGps;
    if (e.sys == crdpnt_t::kGps) return solSys == crdpnt_t::kGps || solSys == crdpnt_t::kGloGps;
    return false;
}

}  // namespace

void crdpnt_t::navSpeedTask(const tblCrdPnt_t* sol, const tblCrdSat_t* sats, int n) noexcept {
    if (sol->actual != 1 || n < kMinSats) return;
    spd.actual = 0;
    constexpr int nu = 4;  // velocity X, Y, Z (m/s), drift (s/s)
    const double* p = sol->crd;
    double aug[nu * (nu + 1)] = {};
    double sumY = 0.0;
    int m = 0;
    for (int i = 0; i < n && i < kMaxSats; ++i) {
        const tblCrdSat_t& e = sats[i];
        if (!takesPart(e, sol->sys)) continue;
        // An entry whose Doppler or velocity is not finite has no range rate.
        if (!std::isfinite(e.dop) || !std::isfinite(e.spd[0]) || !std::isfinite(e.spd[1]) ||
            !std::isfinite(e.spd[2]))
            continue;
        // The line of sight over the geometric distance: the pseudorange
        // carries the receiver clock offset, whose share (1.5e-5 per 300 m,
        // 1.5 % at a millisecond) would scale the unit vector.
        const double r = r_xyz(e.crd, p);
        if (!(r > 0.0) || !std::isfinite(r)) continue;
        double row[nu];
        for (int k = 0; k < 3; ++k) row[k] = (p[k] - e.crd[k]) / r;
        row[3] = kC;
        // Range rate -c D / f less the satellite's share of it.
        const double y = row[0] * e.spd[0] + row[1] * e.spd[1] + row[2] * e.spd[2] - kC * e.dop / carrierOf(e);
        // Finite inputs so large that the rate, or its product with the drift
        // column, overflows take no part either.
        if (!std::isfinite(kC * y)) continue;
        for (int a = 0; a < nu; ++a) {
            for (int b = 0; b < nu; ++b) aug[a * (nu + 1) + b] += row[a] * row[b];
            aug[a * (nu + 1) + nu] += row[a] * y;
        }
        sumY += y;
        ++m;
    }
    // Fewer than four rows leave the normal matrix singular, but with the
    // drift column scaled by c its last pivot is rounding noise well above
    // the solver's threshold: refuse them here.
    if (m < kMinSats) return;
    if (lsolve(nu, aug) != 0) return;
    for (int k = 0; k < 3; ++k) spd.spd[k] = aug[k * (nu + 1) + nu];
    spd.drift = aug[3 * (nu + 1) + nu];
    spd.driftMean = sumY / (m * kC);
    spd.sys = sol->sys;
    // Huge finite rates can still overflow the normal equations or their
    // sum: a table marked actual holds finite values only.
    if (!std::isfinite(spd.spd[0]) || !std::isfinite(spd.spd[1]) || !std::isfinite(spd.spd[2]) ||
        !std::isfinite(spd.drift) || !std::isfinite(spd.driftMean))
        return;
    spd.actual = 1;
}

}  // namespace qel
