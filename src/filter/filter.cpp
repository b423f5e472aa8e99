// The two-state Kalman filter, the GLONASS observation smoothers, the
// position and clock filter, and the static averager.
#include "filter/filter.hpp"

#include <cmath>
#include <cstring>

namespace qel {

namespace {

constexpr double kStartInterval = 1.0;  // s: every user fixes the rate from two samples a second apart
constexpr std::uint32_t kMaxElapsed = 0x7FFFFFFFu;  // s; a larger unsigned difference is a tag that went back

// Smoother noise: R and Q of the pseudorange (m^2), Doppler (Hz^2) and
// phase (cycles^2) filters.  The Doppler filters run with R = 0: a gate of
// zero width that holds the Doppler at its prediction.
constexpr double kRPsvd = 2500.0, kQPsvd = 0.0;
constexpr double kRDop = 0.0, kQDop = 0.0;
constexpr double kRFaze = 100.0, kQFaze = 0.0;
constexpr int kRestartErr = 3;  // more rejections than this restart a filter

// Position filter noise: 10 m on each coordinate, 30 m / c on the clock.
constexpr double kRPnt = 100.0;
constexpr double kRClock = 100.0 * 1.0013850504482566e-16;  // 1.0013850504482566e-16 = 9 / c^2
constexpr unsigned short kMaxPdop = 100;                     // PDOP x 10 above which a solution is not filtered

// Averager limits.
constexpr double kWeightFloor = 1e-9;
constexpr double kNMaxLimit = 1e9;
constexpr unsigned kPdopMaxLimit = 99;
constexpr std::uint32_t kMaxGap = 10;  // s without an epoch that restart the weighting
constexpr double kJump = 1000.0;       // m

bool finite3(const double* v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

// ---------------------------------------------------------------- two-state filter

Kalman2_t::Kalman2_t() noexcept : tbl{} {
    tbl.length = sizeof(tblKalman2_t);
    Clear();
}

void Kalman2_t::Init(std::uint32_t t, double z, double interval, double R, double Q) noexcept {
    r = R;
    q = Q;
    Clear();
    step = interval;
    if (!std::isfinite(z)) return;  // nothing to start from: stays not actual
    tbl.x = z;
    tbl.tmLast = tbl.tmInit = t;
    tbl.actual = 1;
}

void Kalman2_t::SetNew(std::uint32_t t, double z) noexcept {
    if (!std::isfinite(z)) return;
    tbl.x = z;
    tbl.tmLast = tbl.tmInit = t;
    tbl.actual = 1;
}

void Kalman2_t::Clear() noexcept {
    tbl.actual = 0;
    tbl.k1 = tbl.k2 = 1.0;
    tbl.p11 = tbl.p12 = tbl.p21 = r;
    tbl.p22 = 2.0 * r;
    tbl.err = 0;
}

void Kalman2_t::Extrapolation(double dt) noexcept {
    const double p11 = tbl.p11, p12 = tbl.p12, p21 = tbl.p21, p22 = tbl.p22;
    tbl.p11 = p11 + (p12 + p21 + p22 * dt) * dt + q;
    tbl.p12 = p12 + p22 * dt + q;
    tbl.p21 = p21 + p22 * dt + q;
    tbl.p22 = p22 + q;
    tbl.x += tbl.v * dt;
}

void Kalman2_t::Estimation() noexcept {
    const double p11 = tbl.p11, p12 = tbl.p12, p21 = tbl.p21;
    const double s = p11 + r;
    if (s == 0.0) {
        // No uncertainty left and none in the measurement: the measurement
        // is the value, and says nothing new about the rate.
        tbl.k1 = 1.0;
        tbl.k2 = 0.0;
    } else {
        tbl.k1 = p11 / s;
        tbl.k2 = p21 / s;
    }
    tbl.p11 = p11 - tbl.k1 * p11;
    tbl.p12 = p12 - tbl.k1 * p12;
    tbl.p21 = p21 - tbl.k2 * p11;
    tbl.p22 = tbl.p22 - tbl.k2 * p12;
}

void Kalman2_t::reject() noexcept {
    if (tbl.err < kMaxErr) ++tbl.err;
}

bool Kalman2_t::finiteState() const noexcept {
    return std::isfinite(tbl.x) && std::isfinite(tbl.v) && std::isfinite(tbl.k1) && std::isfinite(tbl.k2) &&
           std::isfinite(tbl.p11) && std::isfinite(tbl.p12) && std::isfinite(tbl.p21) && std::isfinite(tbl.p22);
}

void Kalman2_t::Update(std::uint32_t t, double z) noexcept {
    const std::uint32_t elapsed = t - tbl.tmLast;
    if (elapsed == 0) return;
    if (elapsed > kMaxElapsed) {
        // A time tag before the last one (a receiver restart, a recording
        // played again): the state belongs to another time line, and
        // predicting over the unsigned difference would jump by 2^32 s.
        // Start again from the measurement.
        Clear();
        SetNew(t, z);
        return;
    }
    const tblKalman2_t before = tbl;
    const double dt = static_cast<double>(elapsed);
    if (static_cast<double>(t - tbl.tmInit) == step) {
        // Start-up: the rate is the difference of the first two samples.
        tbl.v = z - tbl.x;
        tbl.x = z;
        tbl.tmLast = t;
        if (finiteState()) return;
        tbl = before;  // a measurement that cannot be taken in counts as rejected
        reject();
        tbl.actual = 1;
        tbl.tmLast = t;
        return;
    }
    Extrapolation(dt);
    Estimation();
    const double d = z - tbl.x;
    if (!(std::fabs(d) <= 3.0 * std::sqrt(r))) {
        reject();
    } else {
        tbl.v += tbl.k2 * d;
        tbl.x += tbl.k1 * d;
        if (tbl.err > 0) --tbl.err;
    }
    if (!finiteState()) {
        // An overflow of the prediction or the covariance: the state before
        // the call stays, and the measurement counts as rejected.
        const std::int16_t err = tbl.err;
        tbl = before;
        tbl.err = err;
        if (tbl.err == before.err) reject();
    }
    tbl.actual = 1;
    tbl.tmLast = t;
}

// ---------------------------------------------------------------- observation smoother

KalmanObs_t::KalmanObs_t() noexcept : tbl{} {
    tbl.length = sizeof(tblKalmanObs_t);
    for (int i = 0; i < QEL_NUM_SIG; ++i) tbl.psvd[i].length = tbl.dop[i].length = tbl.faze[i].length = sizeof(tblKalman2_t);
    Clear();
    rPsvd = kRPsvd, qPsvd = kQPsvd;
    rDop = kRDop, qDop = kQDop;
    rFaze = kRFaze, qFaze = kQFaze;
}

void KalmanObs_t::Clear() noexcept {
    tbl.actual = 0;
    tbl.sys = tbl.num = 255;
    for (int i = 0; i < QEL_NUM_SIG; ++i) {
        kPsvd[i].Clear();
        kDop[i].Clear();
        kFaze[i].Clear();
    }
}

void KalmanObs_t::Init(const tblHdr_t& hdr, const tblObs_t& obs) noexcept {
    tbl.sys = hdr.sys;
    tbl.num = hdr.num;
    const std::uint32_t t = obs.tmQel;
    for (int i = 0; i < QEL_NUM_SIG; ++i) {
        if (obs.actual[i] != 1) continue;
        kPsvd[i].Init(t, obs.psvd[i], kStartInterval, rPsvd, qPsvd);
        kDop[i].Init(t, obs.dop[i], kStartInterval, rDop, qDop);
        kFaze[i].Init(t, obs.faze[i], kStartInterval, rFaze, qFaze);
    }
    tbl.actual = 1;
    tbl.tmQel = t;
}

namespace {

// One filter of a smoother takes in one value: a filter that is not
// running (its signal came late, or it could not start) starts from it.
void takeIn(Kalman2_t& k, std::uint32_t t, double z, double r, double q) noexcept {
    if (k.GetActual() != 1) {
        k.Init(t, z, kStartInterval, r, q);
        return;
    }
    k.Update(t, z);
}

void restartIfRejecting(Kalman2_t& k, std::uint32_t t, double z) noexcept {
    if (k.GetError() <= kRestartErr) return;
    k.Clear();
    k.SetNew(t, z);
}

}  // namespace

void KalmanObs_t::Update(const tblObs_t& obs) noexcept {
    const std::uint32_t t = obs.tmQel;
    for (int i = 0; i < QEL_NUM_SIG; ++i) {
        if (obs.actual[i] != 1) continue;
        takeIn(kPsvd[i], t, obs.psvd[i], rPsvd, qPsvd);
        takeIn(kDop[i], t, obs.dop[i], rDop, qDop);
        takeIn(kFaze[i], t, obs.faze[i], rFaze, qFaze);
        restartIfRejecting(kPsvd[i], t, obs.psvd[i]);
        restartIfRejecting(kDop[i], t, obs.dop[i]);
        restartIfRejecting(kFaze[i], t, obs.faze[i]);
    }
    tbl.tmQel = t;
}

const tblKalmanObs_t* KalmanObs_t::GetObs() noexcept {
    for (int i = 0; i < QEL_NUM_SIG; ++i) {
        tbl.psvd[i] = *kPsvd[i].GetTbl();
        tbl.dop[i] = *kDop[i].GetTbl();
        tbl.faze[i] = *kFaze[i].GetTbl();
    }
    return &tbl;
}

void KalmanObs_t::writeBack(tblObs_t& obs) const noexcept {
    for (int k = 0; k < QEL_NUM_SIG; ++k) {
        if (kPsvd[k].GetActual() == 1) obs.psvd[k] = kPsvd[k].value();
        if (kDop[k].GetActual() == 1) obs.dop[k] = kDop[k].value();
        if (kFaze[k].GetActual() == 1) obs.faze[k] = kFaze[k].value();
    }
}

// ---------------------------------------------------------------- the aggregate

Filter_t::Filter_t() noexcept : tblPnt{}, lstObs{}, lstTbl{} {
    lstObs.length = 0;
    lstObs.tbl = lstTbl;
    lstObs.num = 0;
    for (int i = 0; i < kNumPnt; ++i) {
        rPnt[i] = kRPnt;
        qPnt[i] = 0.0;
    }
    rPnt[3] = kRClock;
    tblPnt.length = sizeof(tblKalmanPnt_t);
    tblPnt.sgmCrd = std::sqrt(rPnt[0]);
    tblPnt.sgmCrdQ = std::sqrt(qPnt[0]);
    tblPnt.sgmDt = std::sqrt(rPnt[3]);
    tblPnt.sgmDtQ = std::sqrt(qPnt[3]);
}

namespace {

// The GLONASS entries of a satellite list that can be read.
unsigned gloEntries(const lsttblSat_t* lst) noexcept {
    if (lst == nullptr || lst->glo == nullptr) return 0;
    return lst->numGlo < static_cast<unsigned>(Filter_t::kNumObs) ? lst->numGlo : Filter_t::kNumObs;
}

bool readable(const tblSatGlo_t& s) noexcept { return s.hdr != nullptr && s.obs != nullptr; }

bool follows(const KalmanObs_t& k, const tblHdr_t& h) noexcept {
    return k.GetActual() == 1 && k.GetSys() == h.sys && k.GetNum() == h.num;
}

}  // namespace

lsttblKalmanObs_t* Filter_t::KalmanObs(const lsttblSat_t* lst) noexcept {
    lstObs.num = 0;
    const unsigned n = gloEntries(lst);
    for (unsigned e = 0; e < n; ++e) {
        const tblSatGlo_t& s = lst->glo[e];
        if (!readable(s)) continue;
        KalmanObs_t* own = nullptr;
        KalmanObs_t* freeOne = nullptr;
        for (KalmanObs_t& k : kObs) {
            if (own == nullptr && follows(k, *s.hdr)) own = &k;
            if (freeOne == nullptr && k.GetActual() != 1) freeOne = &k;
        }
        if (own != nullptr)
            own->Update(*s.obs);
        else if (freeOne != nullptr)
            freeOne->Init(*s.hdr, *s.obs);
    }
    for (KalmanObs_t& k : kObs) {
        if (k.GetActual() != 1) continue;
        bool listed = false;
        for (unsigned e = 0; e < n && !listed; ++e) listed = readable(lst->glo[e]) && follows(k, *lst->glo[e].hdr);
        if (!listed) {
            k.Clear();
            continue;
        }
        lstTbl[lstObs.num++] = *k.GetObs();
    }
    return &lstObs;
}

void Filter_t::KalmanObs0(lsttblSat_t* lst) noexcept {
    const unsigned n = gloEntries(lst);
    for (unsigned e = 0; e < n; ++e) {
        const tblSatGlo_t& s = lst->glo[e];
        if (!readable(s)) continue;
        const bool signal0 = s.addInf != nullptr && s.addInf->actual == 1 && s.addInf->onSig[0] != 0;
        KalmanObs_t* own = nullptr;
        KalmanObs_t* freeOne = nullptr;
        for (KalmanObs_t& k : kObs) {
            if (own == nullptr && signal0 && follows(k, *s.hdr)) own = &k;
            if (freeOne == nullptr && k.GetActual() != 1) freeOne = &k;
        }
        if (own != nullptr) {
            own->Update(*s.obs);
        } else if (freeOne != nullptr) {
            // A fresh start for a satellite that has a smoother already (an
            // epoch without signal 0): the old one is freed now, so that one
            // satellite never has two, even when both carry this time tag.
            for (KalmanObs_t& k : kObs)
                if (follows(k, *s.hdr)) k.Clear();
            freeOne->Init(*s.hdr, *s.obs);
        }
    }
    for (KalmanObs_t& k : kObs) {
        if (k.GetActual() != 1) continue;
        tblObs_t* target = nullptr;
        for (unsigned e = 0; e < n && target == nullptr; ++e) {
            const tblSatGlo_t& s = lst->glo[e];
            if (readable(s) && follows(k, *s.hdr) && s.obs->tmQel == k.GetTime()) target = s.obs;
        }
        if (target == nullptr) {
            k.Clear();
            continue;
        }
        k.writeBack(*target);
    }
}

tblKalmanPnt_t* Filter_t::KalmanCrdPnt0(std::uint32_t t, tblCrdPnt_t* sol) noexcept {
    if (sol == nullptr || sol->actual == 0 || sol->pdop > kMaxPdop) return nullptr;
    // A solution whose position or clock is not a number is not one to filter.
    if (!finite3(sol->crd) || !std::isfinite(sol->dt)) return nullptr;
    double* value[4] = {&sol->crd[0], &sol->crd[1], &sol->crd[2], &sol->dt};
    for (int i = 0; i < 4; ++i) {
        Kalman2_t& k = kPnt[i];
        const double z = *value[i];
        if (k.GetActual() != 1) k.Init(t, z, kStartInterval, rPnt[i], qPnt[i]);
        k.Update(t, z);
        // A receiver that moved, a gap or a restart: after more than three
        // rejections in a row the filter starts again from the solution.
        if (k.GetError() > kRestartErr) {
            k.Clear();
            k.SetNew(t, z);
        }
        tblPnt.flt[i] = *k.GetTbl();
        *value[i] = k.value();
    }
    return &tblPnt;
}

// ---------------------------------------------------------------- static averager

double Static_t::r_xyz(const double* a, const double* b) noexcept {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int Static_t::InitStatic(const double* pos, std::uint32_t t, const double* w, std::uint32_t nMax,
                         std::uint32_t pdopMax, std::uint8_t sys) noexcept {
    tbl.actual = 0;
    if (w == nullptr) return -1;
    for (int k = 0; k < 4; ++k) {
        if (!(w[k] > kWeightFloor && w[k] <= 1.0)) return -(k + 1);
        tbl.wMin[k] = w[k];
    }
    if (sys == 10) {
        if (!(w[4] > kWeightFloor && w[4] <= 1.0)) return -5;
        tbl.wMin[4] = w[4];
    }
    if (!(nMax > 0 && static_cast<double>(nMax) < kNMaxLimit)) return -6;
    tbl.nMax = nMax;
    if (pdopMax > kPdopMaxLimit) return -7;
    tbl.pdopMax = pdopMax;
    if (sys != 0 && sys != 1 && sys != 10) return -8;
    tbl.sys = sys;
    if (pos == nullptr || !finite3(pos)) return -9;
    for (int k = 0; k < 3; ++k) tbl.crd[k] = pos[k];
    tbl.dt = 0.0;
    tbl.dtGps = 0.0;
    tbl.tmLast = tbl.tmStart = t;
    tbl.actual = 1;
    return 0;
}

int Static_t::StaticFilter(tblCrdPnt_t* sol, std::uint32_t t) noexcept {
    if (tbl.actual != 1) return -1;
    if (sol == nullptr || sol->actual != 1) return -2;
    const bool both = tbl.sys == 10;
    // Values that are not numbers cannot be averaged.
    if (!finite3(sol->crd) || !std::isfinite(sol->dt) || (both && !std::isfinite(sol->dtGps))) return -2;
    if (sol->sys != tbl.sys) return -3;
    if (t <= tbl.tmStart) return -4;
    if (t <= tbl.tmLast) return -5;
    if (t - tbl.tmLast > kMaxGap) {
        tbl.tmStart = tbl.tmLast = t;
        return -6;
    }
    if (sol->pdop > 10u * tbl.pdopMax) {
        tbl.tmLast = t;
        return -7;
    }
    std::uint32_t m = t - tbl.tmStart - 1;
    if (m > tbl.nMax) m = tbl.nMax;
    const double d = r_xyz(tbl.crd, sol->crd);
    if (d > kJump && m != tbl.nMax) {
        // A jump before the window is full: halfway towards the solution.
        double half[3];
        for (int k = 0; k < 3; ++k) half[k] = 0.5 * tbl.crd[k] + 0.5 * sol->crd[k];
        const double dt = 0.5 * tbl.dt + 0.5 * sol->dt;
        const double dtGps = both ? 0.5 * tbl.dtGps + 0.5 * sol->dtGps : tbl.dtGps;
        if (!finite3(half) || !std::isfinite(dt) || !std::isfinite(dtGps)) return -2;
        for (int k = 0; k < 3; ++k) tbl.crd[k] = half[k];
        tbl.dt = dt;
        tbl.dtGps = dtGps;
        tbl.tmLast = t;
        return -8;
    }
    const double frac = static_cast<double>(m) / static_cast<double>(tbl.nMax);
    double wk[5];
    for (int k = 0; k < 5; ++k) wk[k] = 1.0 - (1.0 - tbl.wMin[k]) * frac;
    double crd[3];
    for (int k = 0; k < 3; ++k) crd[k] = tbl.crd[k] + (sol->crd[k] - tbl.crd[k]) * wk[k];
    const double dt = tbl.dt + (sol->dt - tbl.dt) * wk[3];
    const double dtGps = both ? tbl.dtGps + (sol->dtGps - tbl.dtGps) * wk[4] : tbl.dtGps;
    if (!finite3(crd) || !std::isfinite(dt) || !std::isfinite(dtGps)) return -2;  // an overflow: not taken in
    for (int k = 0; k < 3; ++k) sol->crd[k] = tbl.crd[k] = crd[k];
    sol->dt = tbl.dt = dt;
    tbl.dtGps = dtGps;
    if (both) sol->dtGps = dtGps;
    tbl.tmLast = t;
    return 0;
}

}  // namespace qel
