// Integrity monitor: fault detection and exclusion by subset solutions,
// residual statistics over 30 one-second epochs, and the consistency of a
// given receiver clock offset with the pseudoranges.
#include "integrity/raim.hpp"

#include <cmath>
#include <cstring>

#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kC = 299792458.0;           // speed of light, m/s
constexpr int kMinEntries = 6;               // entries a check needs
constexpr double kResidualGate = 50.0;       // an all-satellite residual this large excludes its entry, m
constexpr double kConsistency = 18.0;        // standard deviation above which a solution is suspect, m
constexpr double kInvalidSigma = 1000000.0;  // stands for the deviation of a solution that is not valid, m
constexpr double kStatBias = 50.0;           // window mean that excludes, m
constexpr double kStatNoise = 18.0;          // window standard deviation that excludes, m
constexpr double kTauGate = 1000.0;          // gross residual of the clock check, also the re-inclusion limit, m
constexpr int kTauMinSats = 3;               // satellites the clock check ends with
constexpr double kTauStep = 0.001;           // damping of the clock update

// Entries of a coordinate list that may be read: a list carries at most 24.
int entriesOf(const lsttblCrdSat_t* lst) noexcept {
    if (lst == nullptr || lst->tbl == nullptr) return 0;
    return lst->num < static_cast<unsigned>(raim_t::kMaxEntries) ? static_cast<int>(lst->num) : raim_t::kMaxEntries;
}

// Whether a solution of setting (or sys) s is built from entries of system e.
bool takesPart(int s, unsigned e) noexcept {
    if (s == crdpnt_t::kGloGps) return e == crdpnt_t::kGlo || e == crdpnt_t::kGps;
    return (s == crdpnt_t::kGlo || s == crdpnt_t::kGps) && e == static_cast<unsigned>(s);
}

// How a solution models an entry's range: a combined solve takes the GPS
// satellites into PZ-90 and carries the GPS clock offset as its fifth unknown.
struct RangeModel {
    bool gpsInPz90 = false;
    double gpsClock = 0.0;  // c dtGps, m

    static RangeModel of(int setting, const tblCrdPnt_t& s) noexcept {
        RangeModel m;
        m.gpsInPz90 = setting == crdpnt_t::kGloGps;
        if (s.sys == crdpnt_t::kGloGps) m.gpsClock = kC * s.dtGps;
        return m;
    }

    // The satellite's position in the frame of the solution.
    void satellite(const tblCrdSat_t& e, double* sat) const noexcept {
        if (e.sys == crdpnt_t::kGps && gpsInPz90) {
            crdsat_t::WGS84_PZ90(e.crd, sat);
        } else {
            for (int k = 0; k < 3; ++k) sat[k] = e.crd[k];
        }
    }

    // Distance from the solution's position to the satellite plus the
    // receiver clock terms: the modelled pseudorange, m.
    double range(const tblCrdPnt_t& s, const tblCrdSat_t& e) const noexcept {
        double sat[3];
        satellite(e, sat);
        const double clock = kC * s.dt + (e.sys == crdpnt_t::kGps ? gpsClock : 0.0);
        return raim_t::calcDist(s.crd, sat) + clock;
    }
};

// Receiver speed of the solver's last solution; not a number when the
// solution or its velocity is not valid.
double speedOf(crdpnt_t& solver, const tblCrdPnt_t& s) noexcept {
    const tblSpdPnt_t* v = solver.getSpd();
    if (s.actual != 1 || v->actual != 1) return std::nan("");
    constexpr double zero[3] = {0.0, 0.0, 0.0};
    return raim_t::calcDist(v->spd, zero);
}

// The share of each entry's error that shows in its own residual: 1 - h_ii
// of the least-squares hat matrix of the solution's geometry (unit vectors,
// clock, and in a two-system solution the GPS offset).  Scaled by it, the
// residuals of one faulty range are largest at the faulty entry.  Entries
// not taking part get 1; so do all when the normal matrix cannot be inverted.
void redundancies(const lsttblCrdSat_t* lst, int n, int setting, const tblCrdPnt_t& s, double* red) noexcept {
    const RangeModel model = RangeModel::of(setting, s);
    const int nu = s.sys == crdpnt_t::kGloGps ? 5 : 4;
    double h[raim_t::kMaxEntries][5] = {};
    double aug[5 * 6] = {};
    for (int i = 0; i < n; ++i) {
        red[i] = 1.0;
        const tblCrdSat_t& e = lst->tbl[i];
        if (e.onExcl != 0 || !takesPart(setting, e.sys)) continue;
        double sat[3];
        model.satellite(e, sat);
        const double r = raim_t::calcDist(s.crd, sat);
        if (!(r > 0.0) || !std::isfinite(r)) continue;
        for (int k = 0; k < 3; ++k) h[i][k] = (s.crd[k] - sat[k]) / r;
        h[i][3] = 1.0;
        if (nu == 5) h[i][4] = e.sys == crdpnt_t::kGps ? 1.0 : 0.0;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < nu; ++b) aug[a * (nu + 1) + b] += h[i][a] * h[i][b];
    }
    if (crdpnt_t::lsolve(nu, aug) != 0) return;
    for (int i = 0; i < n; ++i) {
        if (red[i] != 1.0 || h[i][3] == 0.0) continue;
        double q = 0.0;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < nu; ++b) q += h[i][a] * aug[a * (nu + 1) + b] * h[i][b];
        red[i] = 1.0 - q;
    }
}

// Position and clock terms of a solution table are all numbers.
bool finiteSolution(const tblCrdPnt_t& s) noexcept {
    return std::isfinite(s.crd[0]) && std::isfinite(s.crd[1]) && std::isfinite(s.crd[2]) && std::isfinite(s.dt) &&
           std::isfinite(s.dtGps);
}

// Entries taking part in a solution of the setting and not excluded.
int entriesLeft(const lsttblCrdSat_t* lst, int n, int setting) noexcept {
    int m = 0;
    for (int i = 0; i < n; ++i) m += lst->tbl[i].onExcl == 0 && takesPart(setting, lst->tbl[i].sys);
    return m;
}

// Mean and standard deviation (divisor m) of the residuals against s of the
// entries taking part and not excluded.  Returns m.
int spread(const lsttblCrdSat_t* lst, int n, int setting, const tblCrdPnt_t& s, double& sigma) noexcept {
    const RangeModel model = RangeModel::of(setting, s);
    double r[raim_t::kMaxEntries];
    int m = 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const tblCrdSat_t& e = lst->tbl[i];
        if (e.onExcl != 0 || !takesPart(setting, e.sys)) continue;
        r[m] = model.range(s, e) - e.psvd;
        sum += r[m];
        ++m;
    }
    if (m == 0) {
        sigma = std::nan("");
        return 0;
    }
    const double mean = sum / m;
    double q = 0.0;
    for (int i = 0; i < m; ++i) q += (r[i] - mean) * (r[i] - mean);
    sigma = std::sqrt(q / m);
    return m;
}

void withdraw(tblObs_t* obs) noexcept {
    for (int s = 0; s < QEL_NUM_SIG; ++s) obs->actual[s] = 0;
}

// Whether a prognosis list holds satellite num of system sys at or above mask.
bool visible(const lsttblPrgSat_t* prg, unsigned num, unsigned sys, double mask) noexcept {
    if (prg->tbl == nullptr) return false;
    const unsigned n = prg->num < static_cast<unsigned>(raim_t::kMaxPrg) ? prg->num : raim_t::kMaxPrg;
    for (unsigned i = 0; i < n; ++i) {
        const tblPrgSat_t& p = prg->tbl[i];
        if (p.num == num && p.sys == sys && p.um >= mask) return true;
    }
    return false;
}

// The tables of one satellite of either system, as screening reads them.
struct SatView {
    tblHdr_t* hdr;
    tblObs_t* obs;
};

template <class Sat>
int satsOf(Sat* sats, unsigned num, SatView* out) noexcept {
    if (sats == nullptr) return 0;
    const unsigned n = num < static_cast<unsigned>(raim_t::kMaxSatList) ? num : raim_t::kMaxSatList;
    int k = 0;
    for (unsigned i = 0; i < n; ++i)
        if (sats[i].hdr != nullptr && sats[i].obs != nullptr) out[k++] = SatView{sats[i].hdr, sats[i].obs};
    return k;
}

void screenElevation(SatView* sats, int n, const lsttblPrgSat_t* prg, double mask, unsigned sys) noexcept {
    for (int i = 0; i < n; ++i) {
        const bool keep = prg == nullptr ? sats[i].hdr->elevation >= mask : visible(prg, sats[i].hdr->num, sys, mask);
        if (!keep) withdraw(sats[i].obs);
    }
}

// A satellite is withdrawn during its first minEpochs epochs of consecutive
// presence; numbers 1..count have counters.
void screenTracking(SatView* sats, int n, satStat_t* stat, int count, unsigned minEpochs) noexcept {
    const double ceiling = static_cast<double>(minEpochs);
    for (int s = 1; s <= count; ++s) {
        bool present = false;
        for (int i = 0; i < n && !present; ++i) present = sats[i].hdr->num == s;
        satStat_t& w = stat[s - 1];
        if (!present) {
            w.numEpoch = 0.0;
            continue;
        }
        w.numEpoch += 1.0;
        if (w.numEpoch > ceiling) {
            w.numEpoch = ceiling;
            continue;
        }
        for (int i = 0; i < n; ++i)
            if (sats[i].hdr->num == s) withdraw(sats[i].obs);
    }
}

// The screening's carrier of each signal slot: slots 0 and 1 on L1, 2 and
// 3 on L2, 4 on the third band, Hz.  GLONASS FDMA: base + channel x step.
constexpr double kGloBase[QEL_NUM_SIG] = {1602000000.0, 1602000000.0, 1246000000.0, 1246000000.0, 1202250000.0};
constexpr double kGloStep[QEL_NUM_SIG] = {562500.0, 562500.0, 437500.0, 437500.0, 0.0};
constexpr double kGpsFreq[QEL_NUM_SIG] = {1575420000.0, 1575420000.0, 1227600000.0, 1227600000.0, 1176450000.0};
constexpr double kShiftFloor = 1e-11;  // offsets below this are not applied, s

void shift(tblObs_t* obs, const double* freq, double dt) noexcept {
    for (int s = 0; s < QEL_NUM_SIG; ++s) {
        if (obs->actual[s] != 1) continue;
        const double p = obs->psvd[s] - dt * kC * (1.0 + obs->dop[s] / freq[s]);
        if (std::isfinite(p)) obs->psvd[s] = p;
    }
}

bool shiftApplies(double dt) noexcept { return std::isfinite(dt) && !(std::fabs(dt) < kShiftFloor); }

}  // namespace

raim_t::raim_t() : crdPnt(std::make_unique<crdpnt_t>()) { clear(); }

raim_t::~raim_t() { clear(); }

void raim_t::clear() noexcept {
    fact[0] = 1;
    for (int i = 1; i <= 20; ++i) fact[i] = fact[i - 1] * static_cast<std::uint64_t>(i);
    auto reset = [](satStat_t& w) {
        const std::uint8_t keep = w.onStat;
        w = satStat_t{};
        w.onStat = keep;
    };
    for (satStat_t& w : statGlo) reset(w);
    for (satStat_t& w : statGps) reset(w);
}

double raim_t::calcDist(const double* a, const double* b) noexcept {
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------- screening

void raim_t::raimSat(lsttblSat_t* lst, const lsttblPrgSat_t* prg, unsigned minEpochs, double mask, double dt,
                     unsigned sys) noexcept {
    if (sys == crdpnt_t::kGlo || sys == crdpnt_t::kGloGps) {
        raimUmGlo(lst, prg, mask);
        raimTimeGlo(lst, minEpochs);
        shiftDtGlo(lst, dt);
    }
    if (sys == crdpnt_t::kGps || sys == crdpnt_t::kGloGps) {
        raimUmGps(lst, prg, mask);
        raimTimeGps(lst, minEpochs);
        shiftDtGps(lst, dt);
    }
}

void raim_t::raimUmGlo(lsttblSat_t* lst, const lsttblPrgSat_t* prg, double mask) noexcept {
    if (lst == nullptr) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->glo, lst->numGlo, sats);
    screenElevation(sats, n, prg, mask, crdpnt_t::kGlo);
}

void raim_t::raimUmGps(lsttblSat_t* lst, const lsttblPrgSat_t* prg, double mask) noexcept {
    if (lst == nullptr) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->gps, lst->numGps, sats);
    screenElevation(sats, n, prg, mask, crdpnt_t::kGps);
}

void raim_t::raimTimeGlo(lsttblSat_t* lst, unsigned minEpochs) noexcept {
    if (lst == nullptr || minEpochs == 0) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->glo, lst->numGlo, sats);
    if (n == 0) return;
    screenTracking(sats, n, statGlo, kNumGlo, minEpochs);
}

void raim_t::raimTimeGps(lsttblSat_t* lst, unsigned minEpochs) noexcept {
    if (lst == nullptr) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->gps, lst->numGps, sats);
    if (n == 0) return;
    screenTracking(sats, n, statGps, kNumGps, minEpochs);
}

void raim_t::shiftDtGlo(lsttblSat_t* lst, double dt) noexcept {
    if (lst == nullptr || !shiftApplies(dt)) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->glo, lst->numGlo, sats);
    for (int i = 0; i < n; ++i) {
        const unsigned lit = sats[i].hdr->lit;
        const int k = lit <= 24 ? static_cast<int>(lit) : static_cast<int>(lit) - 32;
        double freq[QEL_NUM_SIG];
        for (int s = 0; s < QEL_NUM_SIG; ++s) freq[s] = kGloBase[s] + k * kGloStep[s];
        shift(sats[i].obs, freq, dt);
    }
}

void raim_t::shiftDtGps(lsttblSat_t* lst, double dt) noexcept {
    if (lst == nullptr || !shiftApplies(dt)) return;
    SatView sats[kMaxSatList];
    const int n = satsOf(lst->gps, lst->numGps, sats);
    for (int i = 0; i < n; ++i) shift(sats[i].obs, kGpsFreq, dt);
}

// ---------------------------------------------------------------- fault detection

raim_t::Verdict raim_t::judge(double sigma, double speed, double spdMax) noexcept {
    if (sigma > kConsistency || speed > spdMax) return Verdict::search;
    if (sigma < kConsistency && speed < spdMax) return Verdict::accept;
    return Verdict::undecided;  // exactly at a limit, or not a number
}

int raim_t::raimComb(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt, double spdMax, int sys) noexcept {
    const int n = entriesOf(lst);
    if (n < kMinEntries || pnt == nullptr) return kTooFew;

    crdpnt_t& solver = *crdPnt;
    solver.set(sys);
    tblCrdPnt_t s0 = *solver.get(lst);
    double spd0 = speedOf(solver, s0);
    pnt->actual = 0;

    double sigma0 = kInvalidSigma;
    if (s0.actual == 1) {
        // The residual gate, one entry at a time: a gross fault spreads into
        // every residual of a solution that still holds it, so of the
        // residuals of 50 m or more only the largest, scaled by its entry's
        // redundancy, is excluded and the rest are judged again against the
        // solution without it.  The exclusions stay in the list whatever
        // follows.  Each round excludes an entry, so the rounds end within
        // the list's length.
        bool valid = true;
        for (int round = 0; round <= n; ++round) {
            const RangeModel model = RangeModel::of(sys, s0);
            double r[kMaxEntries];
            bool over[kMaxEntries] = {};
            int below = 0;
            int gross = 0;
            for (int i = 0; i < n; ++i) {
                const tblCrdSat_t& e = lst->tbl[i];
                if (e.onExcl != 0 || !takesPart(sys, e.sys)) continue;
                r[i] = model.range(s0, e) - e.psvd;
                over[i] = !(std::fabs(r[i]) < kResidualGate);
                (over[i] ? gross : below) += 1;
            }
            if (gross == 0) {
                if (below < kMinEntries) return kTooFew;
                break;
            }
            double red[kMaxEntries];
            redundancies(lst, n, sys, s0, red);
            int worst = -1;
            double worstSize = 0.0;
            for (int i = 0; i < n; ++i) {
                if (!over[i]) continue;
                const double size =
                    std::isnan(r[i]) ? HUGE_VAL : std::fabs(r[i]) / std::sqrt(std::fmax(red[i], 1e-12));
                if (worst < 0 || size > worstSize) {
                    worst = i;
                    worstSize = size;
                }
            }
            lst->tbl[worst].onExcl = 1;
            if (entriesLeft(lst, n, sys) < kMinEntries) return kTooFew;
            s0 = *solver.get(lst);
            spd0 = speedOf(solver, s0);
            if (s0.actual != 1) {
                valid = false;
                break;
            }
        }
        if (valid) {
            spread(lst, n, sys, s0, sigma0);
            switch (judge(sigma0, spd0, spdMax)) {
                case Verdict::accept: *pnt = s0; return kAccepted;
                case Verdict::undecided: return kAccepted;
                case Verdict::search: break;
            }
        } else {
            sigma0 = kInvalidSigma;
        }
    }

    // Each entry left out in turn; the most consistent subset is the candidate.
    tblCrdPnt_t sub[kMaxEntries];
    double subSigma[kMaxEntries];
    double subSpd[kMaxEntries];
    int best = -1;
    for (int k = 0; k < n; ++k) {
        tblCrdSat_t& e = lst->tbl[k];
        if (e.onExcl != 0 || !takesPart(sys, e.sys)) continue;
        e.onExcl = 1;
        sub[k] = *solver.get(lst);
        subSpd[k] = speedOf(solver, sub[k]);
        subSigma[k] = std::nan("");
        if (sub[k].actual == 1) spread(lst, n, sys, sub[k], subSigma[k]);
        e.onExcl = 0;
        if (sub[k].actual != 1 || !(subSpd[k] < spdMax) || !std::isfinite(subSigma[k])) continue;
        if (best < 0 || subSigma[k] < subSigma[best]) best = k;
    }
    if (best < 0) return kNoSubset;
    if (!(static_cast<double>(pnt->pdop) * sigma0 > static_cast<double>(sub[best].pdop) * subSigma[best]))
        return kNoSubset;
    if (!(subSpd[best] < spdMax)) return kNoSubset;
    *pnt = sub[best];
    lst->tbl[best].onExcl = 1;
    return kAccepted;
}

// ---------------------------------------------------------------- statistics

namespace {

// The window number of a GPS entry: PRN 1..32, with 0 standing for 32; 0
// for numbers that have no window.
int gpsWindow(unsigned num) noexcept {
    if (num == 0) return raim_t::kNumGps;
    return num <= static_cast<unsigned>(raim_t::kNumGps) ? static_cast<int>(num) : 0;
}

int gloWindow(unsigned num) noexcept {
    return num >= 1 && num <= static_cast<unsigned>(raim_t::kNumGlo) ? static_cast<int>(num) : 0;
}

}  // namespace

bool raim_t::isComplete(const satStat_t& w, unsigned long tm) noexcept {
    // Tag 0 marks a slot without data, so a span that would reach it or
    // wrap below it is never complete.
    const std::uint32_t t = static_cast<std::uint32_t>(tm);
    if (t < static_cast<std::uint32_t>(satStat_t::kLength)) return false;
    const std::uint32_t t0 = t - (satStat_t::kLength - 1);
    for (std::uint32_t k = t0; k - t0 < static_cast<std::uint32_t>(satStat_t::kLength); ++k)
        if (w.tmEpoch[k % satStat_t::kLength] != k) return false;
    return true;
}

bool raim_t::isCmpltGlo(unsigned long n, unsigned long tm) const noexcept {
    return n >= 1 && n <= static_cast<unsigned long>(kNumGlo) && isComplete(statGlo[n - 1], tm);
}

bool raim_t::isCmpltGps(unsigned long n, unsigned long tm) const noexcept {
    return n >= 1 && n <= static_cast<unsigned long>(kNumGps) && isComplete(statGps[n - 1], tm);
}

void raim_t::computeStats(satStat_t& w) noexcept {
    double sum = 0.0;
    for (double r : w.resid) sum += r;
    w.mean = sum / satStat_t::kLength;
    double q = 0.0;
    for (double r : w.resid) q += (r - w.mean) * (r - w.mean);
    w.sigma = std::sqrt(q / satStat_t::kLength);
    w.onStat = 1;
}

void raim_t::calcStats(const lsttblCrdSat_t* lst, const tblCrdPnt_t* pnt) noexcept {
    const int n = entriesOf(lst);
    const std::uint32_t tm = lst != nullptr ? lst->tmQel : 0;
    const unsigned slot = tm % satStat_t::kLength;
    const RangeModel model = RangeModel::of(pnt->sys, *pnt);
    auto store = [&](satStat_t& w, const tblCrdSat_t& e) {
        if (w.tmEpoch[slot] == tm) return;  // this epoch is in already
        const double r = model.range(*pnt, e) - e.psvd;
        if (std::isfinite(r)) {
            w.resid[slot] = r;
            w.tmEpoch[slot] = tm;
        } else {
            w.tmEpoch[slot] = 0;
        }
    };
    for (int num = 1; num <= kNumGps; ++num) {
        // The number goes to the first entry that carries it, of either system.
        const tblCrdSat_t* found = nullptr;
        for (int i = 0; i < n && found == nullptr; ++i) {
            const tblCrdSat_t& e = lst->tbl[i];
            if (e.onExcl != 0 || !takesPart(pnt->sys, e.sys)) continue;
            if ((e.sys == crdpnt_t::kGlo && gloWindow(e.num) == num) || (e.sys == crdpnt_t::kGps && gpsWindow(e.num) == num))
                found = &e;
        }
        const bool hasGlo = num <= kNumGlo;
        if (found == nullptr) {
            if (hasGlo) statGlo[num - 1].tmEpoch[slot] = 0;
            statGps[num - 1].tmEpoch[slot] = 0;
        } else if (found->sys == crdpnt_t::kGlo) {
            store(statGlo[num - 1], *found);
            statGps[num - 1].tmEpoch[slot] = 0;
        } else {
            store(statGps[num - 1], *found);
            if (hasGlo) statGlo[num - 1].tmEpoch[slot] = 0;
        }
        if (hasGlo && isCmpltGlo(static_cast<unsigned long>(num), tm)) computeStats(statGlo[num - 1]);
        if (isCmpltGps(static_cast<unsigned long>(num), tm)) computeStats(statGps[num - 1]);
    }
}

double raim_t::raimStats(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) noexcept {
    if (lst == nullptr || pnt == nullptr || pnt->actual != 1 || !finiteSolution(*pnt)) return 0.0;
    calcStats(lst, pnt);
    const int n = entriesOf(lst);
    for (int i = 0; i < n; ++i) {
        tblCrdSat_t& e = lst->tbl[i];
        if (e.onExcl != 0 || !takesPart(pnt->sys, e.sys)) continue;
        const satStat_t* w = nullptr;
        if (e.sys == crdpnt_t::kGlo && gloWindow(e.num) != 0) w = &statGlo[gloWindow(e.num) - 1];
        if (e.sys == crdpnt_t::kGps && gpsWindow(e.num) != 0) w = &statGps[gpsWindow(e.num) - 1];
        if (w == nullptr || w->onStat != 1) continue;
        if (std::fabs(w->mean) > kStatBias || w->sigma > kStatNoise) e.onExcl = 1;
    }
    return 0.0;
}

// ---------------------------------------------------------------- clock-offset check

double raim_t::raimTau(lsttblCrdSat_t* lst, tblCrdPnt_t* pnt) noexcept {
    const int n = entriesOf(lst);
    if (n < kMinEntries || pnt == nullptr || pnt->actual != 1) return 0.0;
    if (!finiteSolution(*pnt)) {
        // A table marked valid that holds values that are not numbers is no
        // solution to refine, and is not handed back as one.
        pnt->actual = 0;
        return 0.0;
    }
    const int sys = pnt->sys;
    const RangeModel model = RangeModel::of(sys, *pnt);

    double r[kMaxEntries] = {};
    bool part[kMaxEntries] = {};
    bool pinned[kMaxEntries] = {};  // left out by a subset step: stays out for the call
    int considered = 0;
    int gated = 0;
    for (int j = 0; j < n; ++j) {
        tblCrdSat_t& e = lst->tbl[j];
        part[j] = takesPart(sys, e.sys);
        if (!part[j]) continue;
        ++considered;
        r[j] = e.psvd - model.range(*pnt, e);
        if (!(std::fabs(r[j]) <= kTauGate)) {
            e.onExcl = 1;
            ++gated;
        }
    }
    auto fail = [pnt]() {
        pnt->actual = 0;
        return 0.0;
    };
    if (considered - gated < kTauMinSats) return fail();

    bool consistent = false;
    // Every pass that does not end the loop pins one more entry, so
    // `considered` passes are enough to reach an answer.
    for (int pass = 0; pass < considered && !consistent; ++pass) {
        int m = 0;
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            if (part[j] && lst->tbl[j].onExcl == 0) {
                sum += r[j];
                ++m;
            }
        if (m == 0) return fail();
        const double mean = sum / m;
        double q = 0.0;
        for (int j = 0; j < n; ++j)
            if (part[j] && lst->tbl[j].onExcl == 0) q += (r[j] - mean) * (r[j] - mean);
        const double sigma = std::sqrt(q / m);

        int m2 = m;
        for (int j = 0; j < n; ++j) {
            tblCrdSat_t& e = lst->tbl[j];
            if (part[j] && e.onExcl != 0 && !pinned[j] && std::fabs(r[j] - mean) < kTauGate) {
                e.onExcl = 0;
                ++m2;
            }
        }
        if (m2 < kTauMinSats) return fail();
        if (!(sigma > kConsistency)) {
            consistent = true;
            break;
        }

        // Leave each included entry out in turn: the faulty one leaves the
        // smallest spread behind.
        int best = -1;
        double bestSigma = 0.0;
        for (int k = 0; k < n; ++k) {
            if (!part[k] || lst->tbl[k].onExcl != 0) continue;
            double s = 0.0;
            int c = 0;
            for (int i = 0; i < n; ++i)
                if (i != k && part[i] && lst->tbl[i].onExcl == 0) {
                    s += r[i];
                    ++c;
                }
            const double mk = s / c;
            double qk = 0.0;
            for (int i = 0; i < n; ++i)
                if (i != k && part[i] && lst->tbl[i].onExcl == 0) qk += (r[i] - mk) * (r[i] - mk);
            const double sk = std::sqrt(qk / c);
            if (best < 0 || sk < bestSigma) {
                best = k;
                bestSigma = sk;
            }
        }
        lst->tbl[best].onExcl = 1;
        pinned[best] = true;
    }
    if (!consistent) return fail();

    unsigned char glo[kMaxEntries];
    unsigned char gps[kMaxEntries];
    int g = 0;
    int p = 0;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const tblCrdSat_t& e = lst->tbl[j];
        if (!part[j] || e.onExcl != 0) continue;
        sum += r[j];
        if (e.sys == crdpnt_t::kGlo)
            glo[g++] = e.num;
        else
            gps[p++] = e.num;
    }
    const int count = g + p;
    if (count < kTauMinSats) return fail();
    std::memcpy(pnt->satGlo, glo, static_cast<std::size_t>(g));
    std::memcpy(pnt->satGps, gps, static_cast<std::size_t>(p));
    pnt->numGlo = static_cast<unsigned char>(g);
    pnt->numGps = static_cast<unsigned char>(p);
    pnt->dt += kTauStep * (sum / (count * kC));
    return 1.0;
}

}  // namespace qel
