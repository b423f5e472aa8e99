// The navigation solver: receiver position and clock by iterated least
// squares from a coordinate list (GPS, GLONASS or both with an inter-system
// clock offset), the velocity from the Dopplers of the same satellites, and
// a GLONASS position for a clock offset known from elsewhere.
#pragma once

#include "qel.h"

namespace qel {

class crdpnt_t {
public:
    static constexpr int kGlo = 0;       // setting and sys value: GLONASS
    static constexpr int kGps = 1;       // GPS
    static constexpr int kGloGps = 10;   // both, with the GPS clock offset as a fifth unknown
    static constexpr int kNone = -1;     // the setting before the first set: computes nothing
    static constexpr int kMaxSats = 24;  // entries a coordinate list carries
    static constexpr int kMaxUnknowns = 7;

    crdpnt_t() noexcept;
    ~crdpnt_t() = default;
    crdpnt_t(const crdpnt_t&) = delete;
    crdpnt_t& operator=(const crdpnt_t&) = delete;

    // ---- least squares --------------------------------------------------------
    // Gauss-Jordan with partial pivoting on the n x (n+1) augmented matrix a
    // (row by row: coefficients, then the right-hand side).  On success a
    // holds [inverse | solution] row by row.  Returns 0, -1 for n outside
    // 1..7 (a untouched), -2 for a pivot below 1e-15 (a partly reduced).
    static int lsolve(int n, double* a) noexcept;
    // Geometric distance from the receiver state (X, Y, Z, ...) to sat, and
    // that distance plus the clock term (fourth value of the state), m.
    static double r_xyz(const double* sat, const double* rcv) noexcept;
    static double r_xyzt(const double* sat, const double* rcv) noexcept;

    // ---- the service ----------------------------------------------------------
    void set(int setting) noexcept { mode = setting; }
    int setting() const noexcept { return mode; }
    // Position, clock and (after a position) velocity for the setting; the
    // table is returned always, actual 0 when there is no solution.  A null
    // list computes nothing.
    tblCrdPnt_t* get(const lsttblCrdSat_t* lst) noexcept;
    // GLONASS position for the clock offset tau (s); setting 0 only.
    tblCrdPnt_t* getTau(const lsttblCrdSat_t* lst, double tau) noexcept;
    tblSpdPnt_t* getSpd() noexcept { return &spd; }
    void clear() noexcept;

    // ---- the steps behind get and getTau ----------------------------------------
    void clcCrdPntGlo(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept;
    void clcCrdPntGps(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept;
    void clcCrdPntGloGps(const lsttblCrdSat_t* lst, tblCrdPnt_t* out) noexcept;
    void clcCrdPntGloTau(const lsttblCrdSat_t* lst, tblCrdPnt_t* out, double tau) noexcept;
    void navSolveOneSystem(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out) noexcept;
    void navSolveTwoSystem(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out) noexcept;
    void navSolveOneSystemTau(int n, const tblCrdSat_t* sats, tblCrdPnt_t* out, double tau) noexcept;
    void navSpeedTask(const tblCrdPnt_t* sol, const tblCrdSat_t* sats, int n) noexcept;

private:
    // Entries of one system (sys 0 or 1) not excluded, in list order, into
    // work (at most kMaxSats); their numbers into nums.  Returns the count.
    static int select(const lsttblCrdSat_t* lst, int sys, tblCrdSat_t* work, unsigned char* nums) noexcept;
    // The one-system selection functions share all but the system.
    void clcOneSystem(const lsttblCrdSat_t* lst, tblCrdPnt_t* out, int sys) noexcept;
    // The iterations of the two solutions from the start x (changed); true
    // when they converged and out holds the solution.
    bool iterateOneSystem(int n, const tblCrdSat_t* sats, double* x, tblCrdPnt_t* out) noexcept;
    bool iterateTwoSystem(int n, const tblCrdSat_t* sats, double* x, tblCrdPnt_t* out) noexcept;
    // The start of the next solution: the unknowns of the last one that
    // converged near the Earth's surface.  Consecutive epochs differ by
    // metres in position, so two or three passes replace the six or seven
    // from the Earth's centre; the result differs only below the
    // convergence threshold.
    bool warmStart(double* x, int nu) const noexcept;
    void keepWarm(const double* x, int nu) noexcept;
    // The iteration (true when it converged) from the last solution when
    // there is one, else from the Earth's centre; a start that does not
    // converge is tried again from the centre.
    template <int nu, class Iterate>
    void fromWarmOrCentre(Iterate&& iterate) noexcept {
        double x[nu] = {};
        if (warmStart(x, nu) && iterate(x)) return;
        for (double& v : x) v = 0.0;
        iterate(x);
    }

    tblCrdPnt_t pnt;
    int mode = kNone;
    tblSpdPnt_t spd;
    static constexpr int kMaxWarm = 5;
    double warm_[kMaxWarm] = {};
    bool warmValid_ = false;
};

}  // namespace qel
