// The integrity monitor: screening of raw observations, fault detection and
// exclusion by subset solutions, per-satellite residual statistics over 30
// epochs, and the consistency of a given clock offset with the ranges.
#pragma once

#include <cstdint>
#include <memory>

#include "position/crdpnt.hpp"
#include "qel.h"

namespace qel {

// One satellite's window over the last 30 one-second epochs.
struct satStat_t {
    static constexpr int kLength = 30;
    std::uint8_t onStat = 0;              // 1 once mean and sigma have been computed
    double numEpoch = 0.0;                // consecutive epochs present, held at a ceiling
    std::uint32_t tmEpoch[kLength] = {};  // time tag of each slot's residual (slot = tag mod 30); 0 = none
    double resid[kLength] = {};           // residual of each slot's epoch, m
    double mean = 0.0;                    // mean of the 30 residuals, m
    double sigma = 0.0;                   // their standard deviation (divisor 30), m
};

class raim_t {
public:
    static constexpr int kNumGlo = 24;      // GLONASS slot numbers 1..24
    static constexpr int kNumGps = 32;      // GPS PRNs 1..32
    static constexpr int kMaxEntries = 24;  // capacity of a coordinate list
    static constexpr int kMaxPrg = 30;      // capacity of a prognosis list
    static constexpr int kMaxSatList = 24;  // capacity of each array of a satellite list

    // Result codes of raimComb.
    static constexpr int kAccepted = 0;
    static constexpr int kNoSubset = -32;
    static constexpr int kTooFew = -128;

    raim_t();
    ~raim_t();
    raim_t(const raim_t&) = delete;
    raim_t& operator=(const raim_t&) = delete;

    // Factorials, every window's counters, tags, residuals and statistics
    // to zero; onStat stays.
    void clear() noexcept;
    static double calcDist(const double* a, const double* b) noexcept;

    // The verdict on the all-satellite solution from its residuals' standard
    // deviation (m) and its speed (m/s): accepted strictly below both limits,
    // searched for a fault above either, and neither exactly at a limit or
    // when a value is not a number.
    enum class Verdict { accept, undecided, search };
    static Verdict judge(double sigma, double speed, double spdMax) noexcept;

    void raimSat(lsttblSat_t* lst, const lsttblPrgSat_t* prg, unsigned minEpochs, double mask, double dt,
                 unsigned sys) noexcept;
    int raimComb(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt, double spdMax, int sys) noexcept;
    double raimStats(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) noexcept;
    double raimTau(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) noexcept;

    // ---- the steps ----------------------------------------------------------------
    void raimUmGlo(lsttblSat_t* lst, const lsttblPrgSat_t* prg, double mask) noexcept;
    void raimUmGps(lsttblSat_t* lst, const lsttblPrgSat_t* prg, double mask) noexcept;
    void raimTimeGlo(lsttblSat_t* lst, unsigned minEpochs) noexcept;
    void raimTimeGps(lsttblSat_t* lst, unsigned minEpochs) noexcept;
    static void shiftDtGlo(lsttblSat_t* lst, double dt) noexcept;
    static void shiftDtGps(lsttblSat_t* lst, double dt) noexcept;
    void calcStats(const lsttblCrdSat_t* lst, const tblCrdPnt_t* pnt) noexcept;
    bool isCmpltGlo(unsigned long n, unsigned long tm) const noexcept;
    bool isCmpltGps(unsigned long n, unsigned long tm) const noexcept;

    // ---- read access for hosts of the internals (tests, diagnostics) -------------
    const satStat_t& statGloOf(int n) const noexcept { return statGlo[n - 1]; }
    const satStat_t& statGpsOf(int n) const noexcept { return statGps[n - 1]; }
    std::uint64_t factorial(int n) const noexcept { return fact[n]; }

private:
    static bool isComplete(const satStat_t& w, unsigned long tm) noexcept;
    static void computeStats(satStat_t& w) noexcept;

    std::uint64_t fact[21] = {};
    satStat_t statGlo[kNumGlo];
    satStat_t statGps[kNumGps];
    std::unique_ptr<crdpnt_t> crdPnt;
};

}  // namespace qel
