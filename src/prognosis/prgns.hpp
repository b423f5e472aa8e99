// The visibility prognosis: which satellites stand above an observer's
// horizon at an instant, predicted from almanacs alone (GPS: IS-GPS-200's
// almanac orbit; GLONASS: the ICD's almanac motion with the J20 secular and
// periodic terms), with azimuth, elevation, travel time and Doppler.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

class prgns_t {
public:
    static constexpr std::uint32_t kNoSatellite = 1000;  // numAlmGlo / numAlmGps before any almanac
    static constexpr unsigned kMaxEntries = 30;          // capacity of the prognosis list
    static constexpr int kMaxIterations = 30;            // semi-major axis and Kepler passes of the GLONASS orbit

    prgns_t() noexcept;
    prgns_t(const prgns_t&) = delete;
    prgns_t& operator=(const prgns_t&) = delete;

    // The list and both held almanacs emptied; the observer stays.
    void clear() noexcept;
    // The observer: X, Y, Z (kind other than 1) or latitude, longitude
    // (degrees) and height (kind 1) in frame 0 (WGS-84) or 1 (PZ-90), and the
    // elevation mask in degrees.  Another frame code changes nothing.
    void set(const double* crd, unsigned kind, unsigned frame, unsigned mask) noexcept;

    // ---- almanac collection -----------------------------------------------------
    tblAlmGlo_t* getAlmanGlo(const lsttblSat_t* sats) noexcept;
    tblAlmGps_t* getAlmanGps(const lsttblSat_t* sats, tblTimePrmGps_t* tp) noexcept;
    tblAlmGps_t* getAlmanGps0(const lsttblSat_t* sats) noexcept { return collectGps(sats, nullptr); }
    unsigned char getNumAlmGlo() const noexcept;
    unsigned char getNumAlmGps() const noexcept;

    // ---- prognosis runs -----------------------------------------------------------
    lsttblPrgSat_t* get(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, unsigned tm, int leap) noexcept;
    lsttblPrgSat_t* get(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, const tblTimePrmGps_t* tp, unsigned tm) noexcept;
    lsttblPrgSat_t* get(const lsttblSat_t* sats) noexcept;

    // ---- predictions (append to lst) ------------------------------------------------
    void prgnsAlmnGps(const tblAlmGps_t* alm, int leap, unsigned tm, lsttblPrgSat_t* out) noexcept;
    void prgnsAlmnGps(const tblAlmGps_t* alm, const tblTimePrmGps_t* tp, unsigned tm, lsttblPrgSat_t* out) noexcept;
    void prgnsAlmnGlo(const tblAlmGlo_t* alm, unsigned tm, lsttblPrgSat_t* out) noexcept;

    // ---- geometry ---------------------------------------------------------------------
    static double calcUm(const double* sat, const double* obs) noexcept;
    static double calcDelay(const double* sat, const double* obs) noexcept;
    static double calcDop(const double* sat, const double* vel, unsigned char sys, unsigned char code,
                          const double* obs) noexcept;
    static double calcAz(const double* sat, const double* obs, unsigned frame) noexcept;
    // The azimuth from an observer whose latitude and longitude are known.
    static double azimuthFrom(const double* sat, const double* obs, const double* obsBlh) noexcept;
    // Latitude and longitude (degrees) of a point: the prognosis's own
    // conversion (ten fixed passes from the geocentric latitude); blh[2] is
    // not written.
    static void xyz_blh(const double* xyz, unsigned frame, double* blh) noexcept;

    // The GPS almanac reference time as a time tag, in the 1024-week block
    // that puts it nearest the instant tm.
    static std::int64_t gpsAlmanacTime(std::uint32_t toa, std::uint32_t wna, int leap, std::uint32_t tm) noexcept;

    const lsttblPrgSat_t* list() const noexcept { return &lst; }
    bool observerSet() const noexcept { return onPnt == 1; }
    const double* observer() const noexcept { return pnt; }

private:
    tblAlmGps_t* collectGps(const lsttblSat_t* sats, tblTimePrmGps_t* tp) noexcept;
    // Appends an entry when the list has room and every value is a number.
    void append(lsttblPrgSat_t* out, unsigned char num, unsigned char lit, unsigned char sys, unsigned char onSystem,
                const double* crd, const double* spd, double el) const noexcept;

    lsttblPrgSat_t lst;
    tblPrgSat_t tbl[kMaxEntries];
    std::uint32_t numAlmGlo = kNoSatellite;
    tblAlmGlo_t tblAlmGlo;
    std::uint32_t numAlmGps = kNoSatellite;
    tblAlmGps_t tblAlmGps;
    std::uint8_t onPnt = 0;
    double pnt[3] = {};
    double pntBlh[3] = {};  // the observer's latitude and longitude by xyz_blh, for the azimuths
    std::uint32_t frame = 1;
    double mask = 0.0;
};

}  // namespace qel
