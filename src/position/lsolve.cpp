// The small normal-equation solver of the navigation solutions and the
// range helpers that linearise the range equations.
#include <cmath>

#include "position/crdpnt.hpp"

namespace qel {

namespace {
// Pivots smaller than this in magnitude mark the matrix singular.
constexpr double kMinPivot = 1e-15;
}  // namespace

namespace {

// The elimination for a size known when compiling (every loop bound a
// constant): the same operations in the same order as for any other size.
template <int n>
int gaussJordan(double* a) noexcept {
    constexpr int m = n + 1;  // places per row
    double w[n * m];
    for (int i = 0; i < n * m; ++i) w[i] = a[i];
    // The caller's array becomes R = [I | 0]; every row operation on W is
    // repeated on R, so that R ends as the inverse.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) a[i * m + j] = (i == j) ? 1.0 : 0.0;

    for (int k = 0; k < n; ++k) {
        int piv = k;  // the first of equal candidates wins
        for (int j = k + 1; j < n; ++j)
            if (std::fabs(w[j * m + k]) > std::fabs(w[piv * m + k])) piv = j;
        if (piv != k) {
            for (int j = 0; j < m; ++j) {
                double t = w[k * m + j];
                w[k * m + j] = w[piv * m + j];
                w[piv * m + j] = t;
                t = a[k * m + j];
                a[k * m + j] = a[piv * m + j];
                a[piv * m + j] = t;
            }
        }
        // Tested for every size, n = 1 included: a single zero coefficient
        // is as singular as a zero pivot of a larger system.
        if (std::fabs(w[k * m + k]) < kMinPivot) return -2;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = w[i * m + k] / w[k * m + k];
            for (int j = 0; j < m; ++j) {
                w[i * m + j] -= f * w[k * m + j];
                a[i * m + j] -= f * a[k * m + j];
            }
        }
    }
    for (int i = 0; i < n; ++i) a[i * m + n] = w[i * m + n];
    for (int i = 0; i < n; ++i) {
        const double d = w[i * m + i];
        for (int j = 0; j < m; ++j) a[i * m + j] /= d;
    }
    return 0;
}

}  // namespace

int crdpnt_t::lsolve(int n, double* a) noexcept {
    static_assert(kMaxUnknowns == 7, "one elimination per size");
    switch (n) {
        case 1: return gaussJordan<1>(a);
        case 2: return gaussJordan<2>(a);
        case 3: return gaussJordan<3>(a);
        case 4: return gaussJordan<4>(a);
        case 5: return gaussJordan<5>(a);
        case 6: return gaussJordan<6>(a);
        case 7: return gaussJordan<7>(a);
        default: return -1;
    }
}

double crdpnt_t::r_xyz(const double* sat, const double* rcv) noexcept {
    const double dx = sat[0] - rcv[0];
    const double dy = sat[1] - rcv[1];
    const double dz = sat[2] - rcv[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double crdpnt_t::r_xyzt(const double* sat, const double* rcv) noexcept { return r_xyz(sat, rcv) + rcv[3]; }

}  // namespace qel
