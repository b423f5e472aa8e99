// Position and clock of the receiver by iterated least squares on the
// corrected pseudoranges of a coordinate list.
#include "position/crdpnt.hpp"

#include <cmath>
#include <cstring>

#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kC = 299792458.0;                // speed of light, m/s
constexpr double kOmegaGps = 7.2921151467e-5;     // Earth rotation rate, rad/s, WGS-84 (IS-GPS-200)
constexpr double kOmegaGlo = 7.292115e-5;         // Earth rotation rate, rad/s, PZ-90 (GLONASS ICD)
constexpr double kConverged = 1e-4;               // length of a correction that ends the iteration, m
constexpr int kMaxPasses = 10;                    // linearisations before giving up
constexpr int kMinSats = 4;                       // one system: X, Y, Z, clock
constexpr int kMinSatsTau = 3;                    // clock given: X, Y, Z
constexpr double kTwoSystemWeight0 = 1e-8;        // weight of the GPS-offset pseudo-observation, first pass
constexpr double kTwoSystemWeightStep = 1e-4;     // and its growth per pass
// Geocentric radii between which a solution is kept as the next start, m:
// from below the deepest land to well above the highest receiver.
constexpr double kWarmMinRadius = 6.2e6;
constexpr double kWarmMaxRadius = 6.6e6;

// Adds the observation row h (n unknowns) with misclosure l to the
// augmented normal matrix aug (n x (n+1)); the lower triangle is mirrored
// from the upper one (the products are the same).
template <int n>
void accumulate(double* aug, const double* h, double l) noexcept {
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) aug[i * (n + 1) + j] += h[i] * h[j];
        aug[i * (n + 1) + n] += h[i] * l;
    }
}
template <int n>
void mirror(double* aug) noexcept {
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) aug[i * (n + 1) + j] = aug[j * (n + 1) + i];
}

// 10 x PDOP truncated, from the position block of the inverse; held within
// the field's range (a NaN or an overflow reads as the largest value).
unsigned short pdopOf(const double* inv, int n) noexcept {
    const int m = n + 1;
    const double q = inv[0] + inv[m + 1] + inv[2 * m + 2];
    const double v = 10.0 * std::sqrt(q);
    if (!(v < 65535.0)) return 65535;
    if (v < 0.0) return 0;
    return static_cast<unsigned short>(v);
}

// Whether an entry can enter the normal equations: a host's list may carry
// entries not marked excluded whose position or range is not finite.
bool usable(const tblCrdSat_t& e) noexcept {
    return e.onExcl == 0 && std::isfinite(e.crd[0]) && std::isfinite(e.crd[1]) && std::isfinite(e.crd[2]) &&
           std::isfinite(e.psvd);
}

// Design row of the range from x to sat: the unit vector from the satellite
// to the receiver.  False when the two points coincide (no direction).
bool losRow(const double* sat, const double* x, double* h, double& r) noexcept {
    r = crdpnt_t::r_xyz(sat, x);
    if (!(r > 0.0) || !std::isfinite(r)) return false;
    for (int k = 0; k < 3; ++k) h[k] = (x[k] - sat[k]) / r;
    return true;
}

// The solution, turned about Z by the Earth's rotation over theta.
void rotateInto(const double* x, double theta, double* crd) noexcept {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    crd[0] = x[0] * c - x[1] * s;
    crd[1] = x[0] * s + x[1] * c;
    crd[2] = x[2];
}

double length(const double* v, int n) noexcept {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

}  // namespace

crdpnt_t::crdpnt_t() noexcept : pnt{}, spd{} {
    pnt.length = sizeof(tblCrdPnt_t);
    spd.length = sizeof(tblSpdPnt_t);
}

tblCrdPnt_t* crdpnt_t::get(const lsttblCrdSat_t* lst) noexcept {
    pnt.actual = 0;
    if (lst == nullptr) return &pnt;
    switch (mode) {
        case kGlo: clcCrdPntGlo(lst, &pnt); break;
        case kGps: clcCrdPntGps(lst, &pnt); break;
        case kGloGps: clcCrdPntGloGps(lst, &pnt); break;
        default: break;
    }
    return &pnt;
}

tblCrdPnt_t* crdpnt_t::getTau(const lsttblCrdSat_t* lst, double tau) noexcept {
    pnt.actual = 0;
    if (lst != nullptr && mode == kGlo) clcCrdPntGloTau(lst, &pnt, tau);
    return &pnt;
}

void crdpnt_t::clear() noexcept {
    pnt.actual = 0;
    warmValid_ = false;  // the next solution starts from the Earth's centre again
    pnt.sys = 0;
    pnt.numGlo = 0;
    std::memset(pnt.satGlo, 0, sizeof pnt.satGlo);
    pnt.numGps = 0;
    std::memset(pnt.satGps, 0, sizeof pnt.satGps);
    pnt.crd[0] = pnt.crd[1] = pnt.crd[2] = 0.0;
    pnt.dt = 0.0;
    pnt.pdop = 0;
}

int crdpnt_t::select(const lsttblCrdSat_t* lst, int sys, tblCrdSat_t* work, unsigned char* nums) noexcept {
    int count = 0;
    if (lst->tbl == nullptr) return 0;
    // A list carries at most kMaxSats entries; a larger num is not trusted.
    const unsigned num = lst->num < static_cast<unsigned>(kMaxSats) ? lst->num : static_cast<unsigned>(kMaxSats);
    for (unsigned i = 0; i < num; ++i) {
        const tblCrdSat_t& e = lst->tbl[i];
        if (!usable(e) || e.sys != sys) continue;
        work[count] = e;
        nums[count] = e.num;
        ++count;
    }
    return count;
}

void crdpnt_t::clcOneSystem(const lsttblCrdSat_t* lst, tblCrdPnt_t* out, int sys) noexcept {
    tblCrdSat_t work[kMaxSats];
    unsigned char nums[kMaxSats] = {};
    const int n = select(lst, sys, work, nums);
    if (n < kMinSats) return;
    // The used numbers, then zeros: no number of an earlier epoch stays behind.
    unsigned char* mine = sys == kGlo ? out->satGlo : out->satGps;
    unsigned char* other = sys == kGlo ? out->satGps : out->satGlo;
    std::memcpy(mine, nums, sizeof nums);
    std::memset(other, 0, kMaxSats);
    out->numGlo = static_cast<unsigned char>(sys == kGlo ? n : 0);
    out->numGps = static_cast<unsigned char>(sys == kGlo ? 0 : n);
    out->sys = static_cast<unsigned char>(sys);
    navSolveOneSystem(n, work, out);
    navSpeedTask(out, work, n);
}

void crdpnt_t::clcCrdPntGlo(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept { clcOneSystem(lst, out, kGlo); }

void crdpnt_t::clcCrdPntGps(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept { clcOneSystem(lst, out, kGps); }

void crdpnt_t::clcCrdPntGloGps(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept {
    if (lst->tbl == nullptr) return;
    tblCrdSat_t work[kMaxSats];
    unsigned char glo[kMaxSats] = {};
    unsigned char gps[kMaxSats] = {};
    int g = 0;
    int p = 0;
    const unsigned num = lst->num < static_cast<unsigned>(kMaxSats) ? lst->num : static_cast<unsigned>(kMaxSats);
    for (unsigned i = 0; i < num; ++i) {
        const tblCrdSat_t& e = lst->tbl[i];
        if (!usable(e)) continue;
        if (e.sys == kGlo) {
            work[g + p] = e;
            glo[g++] = e.num;
        } else if (e.sys == kGps) {
            work[g + p] = e;
            // The combined solution works in PZ-90.
            crdsat_t::WGS84_PZ90(e.crd, work[g + p].crd);
            gps[p++] = e.num;
        }
    }
    const int n = g + p;
    if (n < kMinSats) return;
    if (g > 0 && p > 0 && n == kMinSats) return;  // five unknowns need five ranges
    std::memcpy(out->satGlo, glo, sizeof glo);
    std::memcpy(out->satGps, gps, sizeof gps);
    out->numGlo = static_cast<unsigned char>(g);
    out->numGps = static_cast<unsigned char>(p);
    if (p == 0 || g == 0) {
        out->sys = static_cast<unsigned char>(p == 0 ? kGlo : kGps);
        navSolveOneSystem(n, work, out);
    } else {
        out->sys = static_cast<unsigned char>(kGloGps);
        navSolveTwoSystem(n, work, out);
    }
    navSpeedTask(out, work, n);
}

bool crdpnt_t::warmStart(double* x, int nu) const noexcept {
    if (!warmValid_) return false;
    for (int k = 0; k < nu; ++k) x[k] = warm_[k];
    return true;
}

void crdpnt_t::keepWarm(const double* x, int nu) noexcept {
    // Only a point near the Earth's surface is a useful start: a solution far
    // off it (a host's damaged list) would only cost passes.
    const double radius = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    warmValid_ = radius > kWarmMinRadius && radius < kWarmMaxRadius && std::isfinite(x[3]);
    if (!warmValid_) return;
    for (int k = 0; k < kMaxWarm; ++k) warm_[k] = k < nu ? x[k] : 0.0;
}

void crdpnt_t::navSolveOneSystem(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out) noexcept {
    // X, Y, Z, clock term, m
    fromWarmOrCentre<4>([&](double* x) { return iterateOneSystem(n, sats, x, out); });
}

bool crdpnt_t::iterateOneSystem(int n, const tblCrdSat_t* sats, double* x, tblCrdPnt_t* out) noexcept {
    constexpr int nu = 4;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        double aug[nu * (nu + 1)] = {};
        for (int i = 0; i < n; ++i) {
            double h[nu];
            double r;
            if (!losRow(sats[i].crd, x, h, r)) return false;
            h[3] = 1.0;
            accumulate<nu>(aug, h, sats[i].psvd - (r + x[3]));
        }
        mirror<nu>(aug);
        if (lsolve(nu, aug) != 0) return false;
        double dx[nu];
        for (int k = 0; k < nu; ++k) dx[k] = aug[k * (nu + 1) + nu];
        if (length(dx, nu) < kConverged) {
            // This last, negligible correction is left out.
            out->actual = 1;
            out->dt = x[3] / kC;
            out->pdop = pdopOf(aug, nu);
            const double omega = mode == kGps ? kOmegaGps : kOmegaGlo;
            rotateInto(x, omega * out->dt, out->crd);
            keepWarm(x, nu);
            return true;
        }
        for (int k = 0; k < nu; ++k) x[k] += dx[k];
    }
    return false;
}

void crdpnt_t::navSolveTwoSystem(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out) noexcept {
    // X, Y, Z, clock term, GPS offset, m
    fromWarmOrCentre<5>([&](double* x) { return iterateTwoSystem(n, sats, x, out); });
}

bool crdpnt_t::iterateTwoSystem(int n, const tblCrdSat_t* sats, double* x, tblCrdPnt_t* out) noexcept {
    constexpr int nu = 5;
    double w = kTwoSystemWeight0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        double aug[nu * (nu + 1)] = {};
        for (int i = 0; i < n; ++i) {
            double h[nu];
            double r;
            if (!losRow(sats[i].crd, x, h, r)) return false;
            const double g = sats[i].sys == kGps ? 1.0 : 0.0;
            h[3] = 1.0;
            h[4] = g;
            accumulate<nu>(aug, h, sats[i].psvd - ((r + x[3]) + g * x[4]));
        }
        // A weak pseudo-observation of the offset keeps its column from
        // vanishing; its weight grows with the passes.
        const double hw[nu] = {0.0, 0.0, 0.0, 0.0, w};
        accumulate<nu>(aug, hw, w * x[4]);
        mirror<nu>(aug);
        if (lsolve(nu, aug) != 0) return false;
        double dx[nu];
        for (int k = 0; k < nu; ++k) {
            dx[k] = aug[k * (nu + 1) + nu];
            x[k] += dx[k];
        }
        if (length(dx, nu) < kConverged) {
            out->actual = 1;
            out->dt = x[3] / kC;
            out->pdop = pdopOf(aug, nu);
            rotateInto(x, kOmegaGlo * out->dt, out->crd);
            out->dtGps = x[4] / kC;
            keepWarm(x, nu);
            return true;
        }
        w += kTwoSystemWeightStep;
    }
    return false;
}

void crdpnt_t::clcCrdPntGloTau(const lsttblCrdSat_t* lst, tblCrdPnt_t* out, double tau) noexcept {
    tblCrdSat_t work[kMaxSats];
    unsigned char nums[kMaxSats] = {};
    const int n = select(lst, kGlo, work, nums);
    if (n < kMinSatsTau) return;
    std::memcpy(out->satGlo, nums, sizeof nums);
    std::memset(out->satGps, 0, sizeof out->satGps);
    out->numGlo = static_cast<unsigned char>(n);
    out->numGps = 0;
    out->sys = static_cast<unsigned char>(kGlo);
    navSolveOneSystemTau(n, work, out, tau);
}

void crdpnt_t::navSolveOneSystemTau(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out, double tau) noexcept {
    constexpr int nu = 3;              // X, Y, Z, m
    double x[4] = {0, 0, 0, tau * kC};  // the clock term is given
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        double aug[nu * (nu + 1)] = {};
        for (int i = 0; i < n; ++i) {
            double h[nu];
            double r;
            if (!losRow(sats[i].crd, x, h, r)) return;
            accumulate<nu>(aug, h, sats[i].psvd - (r + x[3]));
        }
        mirror<nu>(aug);
        if (lsolve(nu, aug) != 0) return;
        double dx[nu];
        for (int k = 0; k < nu; ++k) dx[k] = aug[k * (nu + 1) + nu];
        if (length(dx, nu) < kConverged) {
            out->actual = 1;
            out->pdop = pdopOf(aug, nu);
            rotateInto(x, kOmegaGlo * tau, out->crd);  // dt and dtGps are not this solution's
            return;
        }
        for (int k = 0; k < nu; ++k) x[k] += dx[k];
    }
}

}  // namespace qel
