// Tables for the orbit tests: a GPS and a GLONASS satellite with typical
// broadcast values (not a real ephemeris; the real ones come from RINEX in
// the RTKLIB tests), and the time tags that put the receiver at a chosen
// time of week or of day.
#pragma once

#include <cstdint>
#include <cstring>

#include "qel.h"

namespace qeltest::orbit {

inline constexpr double kC = 299792458.0;
inline constexpr double kOmegaE = 7.2921151467e-5;
inline constexpr int kLeap = 18;
inline constexpr std::uint32_t kGpsWeek = 2100;

// The tag whose GPS time is tow seconds into kGpsWeek (leap kLeap).
inline unsigned tagAtTow(double tow) {
    const std::uint64_t gps = std::uint64_t{kGpsWeek} * 604800u + static_cast<std::uint64_t>(tow);
    return static_cast<unsigned>(gps - 630709200u - static_cast<std::uint64_t>(kLeap));
}

// The tag at GLONASS time of day d of some day of 2021.
inline unsigned tagAtDay(unsigned d) { return 7900u * 86400u + d; }

struct GpsSat {
    tblHdr_t hdr{};
    tblObs_t obs{};
    tblOprGps_t opr{};
    tblIonGps_t ion{};
    tblMeteo_t meteo{};

    // A healthy satellite with toe = toc = tow, one L1 C/A range.
    explicit GpsSat(unsigned tow = 345600) {
        hdr.length = sizeof hdr;
        hdr.num = 7;
        hdr.lit = 0;
        hdr.sys = 1;
        obs.length = sizeof obs;
        obs.actual[0] = 1;
        obs.psvd[0] = 21.0e6;
        obs.dop[0] = -1234.5;
        opr.length = sizeof opr;
        opr.actual = 1;
        opr.af0 = 1.0e-4;
        opr.af1 = 1.0e-11;
        opr.af2 = 0.0;
        opr.toc = tow;
        opr.toe = tow;
        opr.sqrtA = 5153.6;
        opr.e = 0.01;
        opr.m0 = 0.3;
        opr.dn = 4.5e-9;
        opr.omega = 0.5;
        opr.omega0 = 1.0;
        opr.omegaDot = -8.0e-9;
        opr.i0 = 0.96;
        opr.idot = 1.0e-10;
        opr.cus = 5.0e-6;
        opr.cuc = 1.0e-6;
        opr.crs = 20.0;
        opr.crc = 200.0;
        opr.cis = -5.0e-8;
        opr.cic = 1.0e-7;
        opr.tgd = -1.1e-8;
        ion.length = sizeof ion;
        ion.actual = 1;
        const double alpha[4] = {1.1e-8, 1.5e-8, -6.0e-8, -1.2e-7};
        const double beta[4] = {9.0e4, 1.0e5, -6.5e4, -5.2e5};
        for (int k = 0; k < 4; ++k) {
            ion.alpha[k] = alpha[k];
            ion.beta[k] = beta[k];
        }
        meteo.actual = 1;
        meteo.temp = 15.0;
        meteo.humid = 50.0;
        meteo.press = 1013.25;
    }
};

struct GloSat {
    tblHdr_t hdr{};
    tblObs_t obs{};
    tblOprGlo_t opr{};
    tblMeteo_t meteo{};

    // A satellite of channel 1 near tb, one L1 C/A range, no clock terms.
    explicit GloSat(unsigned tb = 36000) {
        hdr.length = sizeof hdr;
        hdr.num = 3;
        hdr.lit = 1;
        hdr.sys = 0;
        obs.length = sizeof obs;
        obs.actual[0] = 1;
        obs.psvd[0] = 0.0;
        obs.dop[0] = 987.5;
        opr.length = sizeof opr;
        opr.actual = 1;
        opr.tb = tb;
        opr.x = 1.0e7;
        opr.y = -1.2e7;
        opr.z = 1.9e7;
        opr.vx = 1200.0;
        opr.vy = 2500.0;
        opr.vz = 900.0;
        opr.ax = 1.0e-6;
        opr.ay = -2.0e-6;
        opr.az = 3.0e-6;
        meteo.actual = 1;
        meteo.temp = 15.0;
        meteo.humid = 50.0;
        meteo.press = 1013.25;
    }
};

// Fills an entry with a byte pattern, to see whether a call wrote into it.
inline tblCrdSat_t sentinelEntry() {
    tblCrdSat_t e;
    std::memset(&e, 0xA5, sizeof e);
    return e;
}
inline bool untouched(const tblCrdSat_t& e) {
    const tblCrdSat_t s = sentinelEntry();
    return std::memcmp(&e, &s, sizeof e) == 0;
}

}  // namespace qeltest::orbit
