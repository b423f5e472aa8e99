// The filter family: a two-state (value and rate) Kalman filter, the
// observation smoothers built from it, the position and clock filter, and
// the static averager, gathered in the aggregate behind a filter handle.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// A scalar observed once per epoch, tracked as value and rate under a
// constant-rate model, with a three-sigma gate and a count of rejections.
class Kalman2_t {
public:
    static constexpr int kMaxErr = 255;

    Kalman2_t() noexcept;

    // Starts the filter at t with value z and the noise values R and Q;
    // `interval` is the elapsed time at which the second sample fixes the
    // rate.  A value that is not finite leaves the filter not actual.
    void Init(std::uint32_t t, double z, double interval, double R, double Q) noexcept;
    // Restarts at t with value z, keeping the noise values.
    void SetNew(std::uint32_t t, double z) noexcept;
    // Not actual; gains 1, covariance from R; value, rate and times kept.
    void Clear() noexcept;
    void Update(std::uint32_t t, double z) noexcept;
    void Extrapolation(double dt) noexcept;
    void Estimation() noexcept;

    std::uint8_t GetActual() const noexcept { return tbl.actual; }
    int GetError() const noexcept { return tbl.err; }
    const tblKalman2_t* GetTbl() const noexcept { return &tbl; }
    double value() const noexcept { return tbl.x; }

private:
    void reject() noexcept;
    bool finiteState() const noexcept;

    tblKalman2_t tbl;
    double r = 0.0;
    double q = 0.0;
    double step = 0.0;
};

// One GLONASS satellite's smoother: pseudorange, Doppler and phase filters
// of the five signals.
class KalmanObs_t {
public:
    KalmanObs_t() noexcept;

    void Init(const tblHdr_t& hdr, const tblObs_t& obs) noexcept;
    void Update(const tblObs_t& obs) noexcept;
    void Clear() noexcept;
    const tblKalmanObs_t* GetObs() noexcept;
    std::uint8_t GetActual() const noexcept { return tbl.actual; }
    std::uint8_t GetSys() const noexcept { return tbl.sys; }
    std::uint8_t GetNum() const noexcept { return tbl.num; }
    std::uint32_t GetTime() const noexcept { return tbl.tmQel; }
    // Writes the value of every actual filter into obs.
    void writeBack(tblObs_t& obs) const noexcept;

private:
    tblKalmanObs_t tbl;
    double rPsvd = 0.0, qPsvd = 0.0;
    double rDop = 0.0, qDop = 0.0;
    double rFaze = 0.0, qFaze = 0.0;
    Kalman2_t kPsvd[QEL_NUM_SIG];
    Kalman2_t kDop[QEL_NUM_SIG];
    Kalman2_t kFaze[QEL_NUM_SIG];
};

// Averages the solutions of a receiver that stands still, with weights that
// fall from 1 to their final values over nMax epochs.
class Static_t {
public:
    struct Table {
        std::uint8_t actual = 0;
        double wMin[5] = {};
        std::uint32_t nMax = 0;
        std::uint32_t pdopMax = 0;
        std::uint32_t tmLast = 0;
        std::uint32_t tmStart = 0;
        double crd[3] = {};
        double dt = 0.0;
        double dtGps = 0.0;
        std::uint8_t sys = 0;
    };

    int InitStatic(const double* pos, std::uint32_t t, const double* w, std::uint32_t nMax, std::uint32_t pdopMax,
                   std::uint8_t sys) noexcept;
    int StaticFilter(tblCrdPnt_t* sol, std::uint32_t t) noexcept;
    static double r_xyz(const double* a, const double* b) noexcept;
    const Table& table() const noexcept { return tbl; }

private:
    Table tbl;
};

class Filter_t {
public:
    static constexpr int kNumObs = 24;  // smoothers, one per GLONASS satellite at most
    static constexpr int kNumPnt = 5;   // X, Y, Z, clock; the fifth is not used

    Filter_t() noexcept;

    lsttblKalmanObs_t* KalmanObs(const lsttblSat_t* lst) noexcept;
    void KalmanObs0(lsttblSat_t* lst) noexcept;
    tblKalmanPnt_t* KalmanCrdPnt0(std::uint32_t t, tblCrdPnt_t* sol) noexcept;
    int InitStatic(const double* pos, std::uint32_t t, const double* w, std::uint32_t nMax, std::uint32_t pdopMax,
                   std::uint8_t sys) noexcept {
        return stat.InitStatic(pos, t, w, nMax, pdopMax, sys);
    }
    int StaticFilter(tblCrdPnt_t* sol, std::uint32_t t) noexcept { return stat.StaticFilter(sol, t); }

    const KalmanObs_t& smoother(int i) const noexcept { return kObs[i]; }
    const Kalman2_t& positionFilter(int i) const noexcept { return kPnt[i]; }
    const Static_t& averager() const noexcept { return stat; }

private:
    Static_t stat;
    KalmanObs_t kObs[kNumObs];
    Kalman2_t kPnt[kNumPnt];
    tblKalmanPnt_t tblPnt;
    lsttblKalmanObs_t lstObs;
    tblKalmanObs_t lstTbl[kNumObs];
    double rPnt[kNumPnt];
    double qPnt[kNumPnt];
};

}  // namespace qel
