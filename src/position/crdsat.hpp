// The satellite coordinate service: positions, velocities and corrected
// pseudoranges of the satellites of a frame, for a reference point set by
// the host; with the geodesy and propagation models it rests on.
#pragma once

#include <cstdint>
#include <memory>

#include "common/earth.hpp"
#include "qel.h"

namespace qel {

class crdsat_t {
public:
    static constexpr unsigned kWgs84 = 0;
    static constexpr unsigned kPz90 = 1;
    static constexpr int kNumLists = 5;  // one per signal index
    static constexpr int kListSize = 24;

    // The reference point in both frames, Cartesian and geodetic.
    struct Pnt {
        std::uint8_t actual = 0;
        double blhPz[3] = {};
        double xyzPz[3] = {};
        double blhWgs[3] = {};
        double xyzWgs[3] = {};
        earth::LocalFrame frameWgs{};  // the topocentric frame at blhWgs, when actual
    };

    crdsat_t();
    ~crdsat_t();
    crdsat_t(const crdsat_t&) = delete;
    crdsat_t& operator=(const crdsat_t&) = delete;

    // ---- geodesy (WGS-84 selector 0, PZ-90 selector 1) ---------------------
    // Cartesian to geodetic (B, L in degrees, H in metres) on the frame's
    // ellipsoid; geodetic to Cartesian (input and output may alias).
    static void xyz_blh(const double* xyz, unsigned frame, double* blh) noexcept;
    static void blh_xyz(const double* blh, unsigned frame, double* xyz) noexcept;
    // A vector in the observer's topocentric frame: north, up, east.
    static void gcsk_tcsk(const double* blh, const double* vec, double* neu) noexcept;
    // Elevation of the satellite seen from the receiver, degrees.
    static double calcUm(const double* sat, const double* rcv) noexcept;
    static double calcRange(const double* a, const double* b) noexcept;
    static void PZ90_WGS84(const double* in, double* out) noexcept;
    static void WGS84_PZ90(const double* in, double* out) noexcept;

    // ---- propagation delays -------------------------------------------------
    // Tropospheric delay, metres, at elevation E (degrees) and range R.
    static double calcTrop(const tblMeteo_t* meteo, double E, double R) noexcept;
    // Klobuchar ionospheric delay on L1, seconds, at GPS time t (seconds;
    // whole days drop out, so seconds of the week serve as well).
    static double calcKlobuchara(const double* alpha, const double* beta, const double* sat, const double* rcv,
                                 const double* rcvBlh, unsigned int t) noexcept;

    // The ionosphere parameters a GPS entry is corrected with: its own table
    // when actual, else the first actual table of the list's GPS entries
    // (the Klobuchar coefficients are the same in every satellite's page 18),
    // else its own (not actual: no correction).
    static const tblIonGps_t* ionFor(const tblSatGps_t& s, const tblIonGps_t* shared) noexcept {
        return (s.ionGps != nullptr && s.ionGps->actual == 1) || shared == nullptr ? s.ionGps : shared;
    }
    static const tblIonGps_t* sharedIon(const lsttblSat_t* sats, unsigned count) noexcept;

    // ---- satellite orbits -----------------------------------------------------
    bool calcCrdGps(unsigned int t, int leap, const tblHdr_t* hdr, const tblObs_t* obs, const tblOprGps_t* opr,
                    tblCrdSat_t* out, int s1, int s2, const tblMeteo_t* meteo, const tblIonGps_t* ion) noexcept;
    bool calcCrdGlo(unsigned int t, const tblHdr_t* hdr, const tblObs_t* obs, const tblOprGlo_t* opr,
                    tblCrdSat_t* out, int s1, int s2, const tblMeteo_t* meteo) noexcept;
    // Right-hand side of the GLONASS equations of motion (acceleration, m/s^2).
    static void calc_F(const double* pos, const double* lunisolar, double* out) noexcept;

    // ---- the service ------------------------------------------------------------
    lsttblCrdSat_t* get(const lsttblSat_t* lst, unsigned int t, int leap) noexcept;
    lsttblCrdSat_t* getGps(const lsttblSat_t* lst, unsigned int t, int leap) noexcept;
    lsttblCrdSat_t* getGlo(const lsttblSat_t* lst, unsigned int t, int k, int s2) noexcept;
    void setPnt(const double* point, unsigned int kind, unsigned int frame) noexcept;
    void clear() noexcept;

    const Pnt& point() const noexcept { return *pnt; }

private:
    // The unit line of sight from rcv to sat (into los) and the sine of its
    // angle above the receiver's geocentric horizon, held within [-1, 1]:
    // the elevation of calcUm and calcKlobuchara.
    static double sinElevation(const double* sat, const double* rcv, double* los) noexcept;
    // The Klobuchar delay (s) for the elevation E (semicircles) and azimuth
    // A (rad) of a satellite seen from rcvBlh at GPS time t: calcKlobuchara
    // after its geometry.
    static double klobuchar(const double* alpha, const double* beta, double E, double A, const double* rcvBlh,
                            unsigned int t) noexcept;

    std::unique_ptr<lsttblCrdSat_t> lst[kNumLists];
    std::unique_ptr<tblCrdSat_t[]> entries_[kNumLists];
    std::unique_ptr<Pnt> pnt;
    std::unique_ptr<lsttblCrdSat_t> noList_;  // always empty: the answer to a signal index outside 0-4
};

}  // namespace qel
