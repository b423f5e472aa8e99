// GLONASS satellite position by numerical integration of the equations of
// motion from the broadcast state at tb (GLONASS ICD, appendix A.3.1.2),
// satellite clock correction and corrected pseudorange.
#include <cmath>
#include <cstdint>

#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kC = 299792458.0;                  // speed of light, m/s
constexpr double kMu = 3.986004418e14;              // PZ-90 gravitational constant, m^3/s^2
constexpr double kMuAe2 = 1.6215312640127506e28;    // mu * ae^2 with ae = 6378136 m (PZ-90), m^5/s^2
constexpr double kJ2x3over2 = 0.0016239386250000002;  // (3/2) * J2, J2 = 1.0826257e-3 (PZ-90)
constexpr double kOmegaE = 7.2921151467e-5;         // Earth rotation rate, rad/s
constexpr double kDay = 86400.0;                    // s
constexpr double kHalfDay = 43200.0;                // s
constexpr double kMaxStep = 60.0;                   // largest integration step, s
// Oldest ephemeris used, |t - tb| after the wrap into the day, s: four times
// the 30-minute update of the broadcast ephemeris.  An older one (the strings
// of a satellite stopped coming) puts the satellite kilometres off.  With
// the bound on the travel time below, the integration spans at most 14 h
// (841 steps), whatever tb a host's table holds.
constexpr double kMaxAge = 7200.0;
constexpr double kMinRadius = 1.5e7, kMaxRadius = 3e7;  // plausibility: orbit radius, m
constexpr double kMinSpeed = 1000.0, kMaxSpeed = 7000.0;  // plausibility: speed, m/s

// Carrier frequencies of channel k, MHz (only their ratio enters).
constexpr double kF1Base = 1602.0, kF1Step = 0.5625;
constexpr double kF2Base = 1246.0, kF2Step = 0.4375;

// For each signal slot the ephemeris slot whose message that signal
// carries: standard accuracy (0) for L1/L2 C/A, high accuracy (1) for the
// P-code signals, 2 for the third band.
constexpr std::uint8_t SignalNI[crdsat_t::kNumLists] = {0, 0, 1, 1, 2};

constexpr bool isL1(int s) noexcept { return s == 0 || s == 2; }
constexpr bool isL2(int s) noexcept { return s == 1 || s == 3; }
constexpr bool isSignal(int s) noexcept { return s >= 0 && s < QEL_NUM_SIG; }

// A time from tb brought into the day around it: +43200 s counts as the
// previous half day, -43200 s as the next.
double wrapDay(double dt) noexcept {
    if (dt >= kHalfDay) return dt - kDay;
    if (dt <= -kHalfDay) return dt + kDay;
    return dt;
}

double norm3(const double* v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }


// The acceleration of calc_F, inlined into the integration loop.
[[gnu::always_inline]] inline void acceleration(const double* pos, const double* lunisolar, double* out) noexcept {
    const double x = pos[0], y = pos[1], z = pos[2];
    const double r = std::sqrt(x * x + y * y + z * z);
    const double r2 = r * r;
    const double r3 = r2 * r;
    const double r5 = r3 * r2;
    const double central = -kMu / r3;
    const double zonal = -kMuAe2 / r5 * kJ2x3over2;
    const double z2r2 = 5.0 * z * z / r2;
    out[0] = central * x + zonal * x * (1.0 - z2r2) + lunisolar[0];
    out[1] = central * y + zonal * y * (1.0 - z2r2) + lunisolar[1];
    out[2] = central * z + zonal * z * (3.0 - z2r2) + lunisolar[2];
}

}  // namespace

void crdsat_t::calc_F(const double* pos, const double* lunisolar, double* out) noexcept {
    acceleration(pos, lunisolar, out);
}

bool crdsat_t::calcCrdGlo(unsigned int t, const tblHdr_t* hdr, const tblObs_t* obs, const tblOprGlo_t* opr,
                          tblCrdSat_t* out, int s1, int s2, const tblMeteo_t* meteo) noexcept {
    // Signal indices outside the five slots are refused before any array is
    // read with them; nothing is written.
    if (hdr == nullptr || obs == nullptr || out == nullptr) return false;
    if (!isSignal(s1) || !isSignal(s2)) return false;
    if (obs->actual[s1] == 0 || opr == nullptr || opr->actual == 0) {
        out->onExcl = 1;
        return false;
    }
    if (s1 > s2 || (s1 == 0 && s2 == 2) || (s1 == 1 && s2 == 3)) return false;

    // Frequency channel: codes 25..31 stand for channels -7..-1.
    const int k = hdr->lit <= 24 ? static_cast<int>(hdr->lit) : static_cast<int>(hdr->lit) - 32;

    double P = 0.0, D = 0.0;
    if (isL1(s1) && isL2(s2) && obs->actual[s1] == 1 && obs->actual[s2] == 1) {
        // Ionosphere-free pair; dTau takes the satellite's L2-L1 equipment
        // delay out of the L2 range first.
        const double f1 = kF1Base + kF1Step * k;
        const double f2 = kF2Base + kF2Step * k;
        const double f12 = f1 * f1, f22 = f2 * f2;
        P = (f12 * obs->psvd[s1] - f22 * (obs->psvd[s2] - kC * opr->dTau)) / (f12 - f22);
        D = obs->dop[s1];
    } else if (obs->actual[s1] == 1) {  // one signal: the first if it came, else the second
        P = obs->psvd[s1];
        D = obs->dop[s1];
    } else if (obs->actual[s2] == 1) {
        P = obs->psvd[s2];
        D = obs->dop[s2];
    } else {
        return false;
    }

    out->dop = D;
    out->num = hdr->num;
    out->lit = hdr->lit;
    out->sys = hdr->sys;

    const double d = static_cast<double>(t % 86400u);
    const double tb = static_cast<double>(opr->tb);
    const double dt = wrapDay(d - tb);
    // A tb outside the day (a host's table: frames give 0 .. 86399) stays
    // outside it after the wrap; like a stale ephemeris it is not used.
    if (!(std::fabs(dt) <= kMaxAge)) {
        out->onExcl = 1;
        return false;
    }

    // Satellite clock: t_GLONASS = t_sv + tau_n(tb) - gamma_n(tb) (t - tb).
    const double rho = P - kC * (opr->tau - opr->gamma * dt);
    out->psvd = rho;

    // Integration span to the transmission instant, counted from the same tb
    // as the reception time dt, so that the rotation to the frame of
    // reception below and the integrated orbit refer to the same day (a span
    // wrapped on its own would be a day off from dt when reception and
    // transmission fall on either side of the half-day boundary).  A travel
    // time beyond half a day, or not a number, is no measurement: the
    // satellite is refused and marked, which with the age limit bounds the
    // steps by 841.
    const double travel = rho / kC;
    if (!(std::fabs(travel) <= kHalfDay)) {
        out->onExcl = 1;
        return false;
    }
    const double span = dt - travel;
    const int steps = static_cast<int>(std::floor(std::fabs(span) / kMaxStep)) + 1;
    const double h = span / steps;

    // State in the inertial frame that coincides with PZ-90 at tb.
    double r[3] = {opr->x, opr->y, opr->z};
    double v[3] = {opr->vx - kOmegaE * opr->y, opr->vy + kOmegaE * opr->x, opr->vz};
    const double a[3] = {opr->ax, opr->ay, opr->az};

    // Three-stage Runge-Kutta-Nystroem scheme for r'' = F(r).
    for (int step = 0; step < steps; ++step) {
        double a1[3], a2[3], a3[3], p[3];
        acceleration(r, a, a1);
        for (int j = 0; j < 3; ++j) p[j] = r[j] + h / 2.0 * v[j] + h * h / 8.0 * a1[j];
        acceleration(p, a, a2);
        for (int j = 0; j < 3; ++j) p[j] = r[j] + h * v[j] + h * h / 2.0 * a2[j];
        acceleration(p, a, a3);
        for (int j = 0; j < 3; ++j) {
            r[j] = r[j] + h * v[j] + h * h / 6.0 * (a1[j] + 2.0 * a2[j]);
            v[j] = v[j] + h / 6.0 * (a1[j] + 4.0 * a2[j] + a3[j]);
        }
    }

    // Into the Earth-fixed frame of the reception instant.
    const double theta = kOmegaE * dt;
    const double c = std::cos(theta), s = std::sin(theta);
    out->crd[0] = r[0] * c + r[1] * s;
    out->crd[1] = -r[0] * s + r[1] * c;
    out->crd[2] = r[2];
    const double X = out->crd[0], Y = out->crd[1];
    out->spd[0] = v[0] * c + v[1] * s + kOmegaE * Y;
    out->spd[1] = -v[0] * s + v[1] * c - kOmegaE * X;
    out->spd[2] = v[2];
    out->acc[0] = a[0];
    out->acc[1] = a[1];
    out->acc[2] = a[2];

    // GLONASS ranges get the troposphere only; no broadcast ionosphere model.
    if (meteo != nullptr && meteo->actual == 1 && pnt->actual == 1) {
        const double R = calcRange(out->crd, pnt->xyzPz);
        const double El = calcUm(out->crd, pnt->xyzPz);
        out->psvd -= calcTrop(meteo, El, R);
    }

    // An implausible satellite stays counted, marked for the solver; a
    // position or speed that is not a number is implausible too, and so is a
    // corrected range that is not finite (a meteorological record the
    // troposphere model cannot take).
    const double radius = norm3(out->crd);
    const double speed = norm3(out->spd);
    out->onExcl = 0;
    if (!(radius >= kMinRadius && radius <= kMaxRadius)) out->onExcl = 1;
    if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) out->onExcl = 1;
    if (!std::isfinite(out->psvd)) out->onExcl = 1;
    return true;
}

lsttblCrdSat_t* crdsat_t::getGlo(const lsttblSat_t* sats, unsigned int t, int k, int s2) noexcept {
    // A signal index that names none of the five lists gets an empty list
    // of its own: no list is touched and nothing is indexed with it.
    if (!isSignal(k)) return noList_.get();
    lsttblCrdSat_t* list = lst[k].get();
    list->num = 0;
    if (sats != nullptr && sats->glo != nullptr) {
        const unsigned count = sats->numGlo < QEL_NUM_SLOTS ? sats->numGlo : QEL_NUM_SLOTS;
        for (unsigned j = 0; j < count && list->num < static_cast<unsigned>(kListSize); ++j) {
            const tblSatGlo_t& s = sats->glo[j];
            if (calcCrdGlo(t, s.hdr, s.obs, s.oprGlo[SignalNI[k]], &list->tbl[list->num], k, s2, sats->meteo))
                ++list->num;
        }
    }
    if (list->num != 0) list->tmQel = t;
    return list;
}

}  // namespace qel
