// Synthetic constellations around a known receiver, with ranges and
// Dopplers computed here without error (truth for the solver's and the
// integrity monitor's tests).
#pragma once

#include <cmath>
#include <vector>

#include "position/crdpnt.hpp"
#include "position/crdsat.hpp"
#include "qel.h"

namespace qeltest {

using qel::crdpnt_t;
using qel::crdsat_t;

inline constexpr double kSkyC = 299792458.0;

// A receiver at a known point; satellites 22000 km away in the given
// azimuth/elevation directions, moving at about 3 km/s.
struct Sky {
    double rcv[3];
    double east[3], north[3], up[3];

    explicit Sky(const double* blh) {
        crdsat_t::blh_xyz(blh, crdsat_t::kPz90, rcv);
        const double b = blh[0] * M_PI / 180.0, l = blh[1] * M_PI / 180.0;
        const double e[3] = {-std::sin(l), std::cos(l), 0.0};
        const double n[3] = {-std::sin(b) * std::cos(l), -std::sin(b) * std::sin(l), std::cos(b)};
        const double u[3] = {std::cos(b) * std::cos(l), std::cos(b) * std::sin(l), std::sin(b)};
        for (int k = 0; k < 3; ++k) east[k] = e[k], north[k] = n[k], up[k] = u[k];
    }
    void satAt(double azDeg, double elDeg, double* s, double* v) const {
        const double az = azDeg * M_PI / 180.0, el = elDeg * M_PI / 180.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::cos(el) * (std::sin(az) * east[k] + std::cos(az) * north[k]) + std::sin(el) * up[k];
            s[k] = rcv[k] + 2.2e7 * d;
        }
        // A velocity across the line of sight and partly along it.
        const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        v[0] = -3000.0 * s[1] / r + 100.0 * std::cos(az);
        v[1] = 3000.0 * s[0] / r - 200.0 * std::sin(az);
        v[2] = 500.0 * std::sin(el + az);
    }
};

inline constexpr double kAz[8] = {0, 50, 100, 150, 200, 250, 300, 330};
inline constexpr double kEl[8] = {80, 30, 45, 20, 60, 15, 35, 50};

inline double carrier(int sys, int k) { return sys == 1 ? 1575420000.0 : 1.602e9 + 562500.0 * k; }

struct SatSpec {
    int sys;      // 0 GLONASS, 1 GPS
    int lit;      // channel code
    int channel;  // the signed channel that code stands for
    int onExcl;
};

// Builds the list: truth in PZ-90; GPS coordinates stored in WGS-84 when
// gpsInWgs (the combined setting shifts them back).  Ranges carry the clock
// term b plus d on GPS; Dopplers the receiver velocity vr and the drift.
struct Scene {
    tblCrdSat_t tbl[24] = {};
    lsttblCrdSat_t lst{sizeof(lsttblCrdSat_t), tbl, 0, 0};
    double truth[3];

    Scene(const std::vector<SatSpec>& specs, double b, double d, const double* vr, double drift, bool gpsInWgs,
          const double* solPoint = nullptr) {
        const double blh[3] = {55.75, 37.6, 180.0};
        Sky sky(blh);
        for (int k = 0; k < 3; ++k) truth[k] = sky.rcv[k];
        // Dopplers see the receiver at the point the solver reports.
        const double* p = solPoint != nullptr ? solPoint : truth;
        for (size_t i = 0; i < specs.size(); ++i) {
            tblCrdSat_t& e = tbl[i];
            const SatSpec& sp = specs[i];
            double s[3], v[3];
            sky.satAt(kAz[i % 8], kEl[i % 8] - 5.0 * static_cast<double>(i / 8), s, v);
            e.num = static_cast<unsigned char>(i + 1);
            e.sys = static_cast<unsigned char>(sp.sys);
            e.lit = static_cast<unsigned char>(sp.lit);
            e.onExcl = static_cast<unsigned char>(sp.onExcl);
            const double r = crdpnt_t::r_xyz(s, truth);
            e.psvd = r + b + (sp.sys == 1 ? d : 0.0);
            double rate = 0.0;
            const double rp = crdpnt_t::r_xyz(s, p);
            for (int k = 0; k < 3; ++k) rate += (s[k] - p[k]) / rp * (v[k] - vr[k]);
            e.dop = -(rate + kSkyC * drift) * carrier(sp.sys, sp.channel) / kSkyC;
            for (int k = 0; k < 3; ++k) e.spd[k] = v[k];
            if (sp.sys == 1 && gpsInWgs)
                crdsat_t::PZ90_WGS84(s, e.crd);
            else
                for (int k = 0; k < 3; ++k) e.crd[k] = s[k];
        }
        lst.num = static_cast<unsigned>(specs.size());
    }
};

inline std::vector<SatSpec> sats(int glo, int gps) {
    std::vector<SatSpec> v;
    const int lits[6] = {1, 30, 5, 25, 0, 31};
    const int chans[6] = {1, -2, 5, -7, 0, -1};
    for (int i = 0; i < glo; ++i) v.push_back({0, lits[i % 6], chans[i % 6], 0});
    for (int i = 0; i < gps; ++i) v.push_back({1, 0, 0, 0});
    return v;
}

}  // namespace qeltest
