// GPS satellite position, clock and corrected pseudorange from the broadcast
// ephemeris: IS-GPS-200 20.3.3.3.3.1 (satellite clock, relativity, group
// delay) and Table 20-IV (user algorithm for ephemeris determination).
#include <cmath>
#include <cstdint>

#include "position/crdsat.hpp"

namespace qel {

namespace {

constexpr double kC = 299792458.0;                 // speed of light, m/s
constexpr double kMuGps = 3.986005e14;             // WGS-84 gravitational constant for GPS, m^3/s^2 (IS-GPS-200)
constexpr double kOmegaEDot = 7.2921151467e-5;     // WGS-84 Earth rotation rate, rad/s (IS-GPS-200)
constexpr double kRelF = -4.442807633e-10;         // relativistic constant F = -2 sqrt(mu) / c^2, s/m^(1/2)
constexpr std::uint32_t kGpsToTagOrigin = 630709200;  // 1980-01-06 00:00 GPS to the tag origin: 7300 days less 3 h, s
constexpr double kWeek = 604800.0;                 // s
constexpr double kHalfWeek = 302400.0;             // s
constexpr double kKeplerTol = 1e-8;                // rad
constexpr int kKeplerPasses = 9;                   // Newton corrections at most
// Plausibility: orbit radius, m.  The orbits have a = 2.66e7 m; the lower
// bound leaves room for any eccentricity a real satellite has and refuses
// an ellipse that dives to the Earth (e near 1).
constexpr double kMinRadius = 1e7, kMaxRadius = 3e7;
// Oldest and newest ephemeris used, |t - toe|, s: the standard 4-hour fit
// interval (IS-GPS-200 20.3.4.4).  Farther out the orbit is kilometres off.
constexpr double kMaxAge = 14400.0;
constexpr double kMaxSpeed = 7000.0;               // plausibility: speed, m/s

// Ionosphere-free pseudorange of L1 (1575.42 MHz) and L2 (1227.60 MHz):
// f1^2 / (f1^2 - f2^2) and f2^2 / (f1^2 - f2^2).
constexpr double kIonoFree1 = 2.5457277801631593;
constexpr double kIonoFree2 = 1.5457277801631593;

// Signal slots: 0 and 2 are L1 (C/A, P), 1 and 3 the matching L2 signals.
constexpr bool isL1(int s) noexcept { return s == 0 || s == 2; }
constexpr bool isL2(int s) noexcept { return s == 1 || s == 3; }
constexpr bool isSignal(int s) noexcept { return s >= 0 && s < QEL_NUM_SIG; }

// A time from a reference epoch of the week, brought into the half week
// around it (crossing of the week boundary).
double wrapWeek(double dt) noexcept {
    if (dt > kHalfWeek) return dt - kWeek;
    if (dt < -kHalfWeek) return dt + kWeek;
    return dt;
}

double norm3(const double* v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

bool crdsat_t::calcCrdGps(unsigned int t, int leap, const tblHdr_t* hdr, const tblObs_t* obs,
                          const tblOprGps_t* opr, tblCrdSat_t* out, int s1, int s2, const tblMeteo_t* meteo,
                          const tblIonGps_t* ion) noexcept {
    // Unusable satellite: nothing is written.  Signal indices outside the
    // five slots are refused here, before any array is read with them.
    if (hdr == nullptr || obs == nullptr || opr == nullptr || out == nullptr) return false;
    if (!isSignal(s1) || !isSignal(s2)) return false;
    if (hdr->badNavInfCt != 0 || obs->actual[s1] == 0 || opr->actual == 0) return false;

    out->num = hdr->num;
    out->lit = hdr->lit;
    out->sys = hdr->sys;

    // GPS time from the tag (unsigned, modulo 2^32) and its time of week.
    const std::uint32_t T = t + static_cast<std::uint32_t>(leap) + kGpsToTagOrigin;
    const double tow = static_cast<double>(T % 604800u);

    const double dt = wrapWeek(tow - static_cast<double>(opr->toc));
    const double clockPoly = opr->af0 + opr->af1 * dt + opr->af2 * dt * dt;

    // Measurement and satellite clock term: tgd is the L1 group delay, so
    // the ionosphere-free pair goes without it.
    double P = 0.0, D = 0.0, delta = 0.0;
    if (s1 == s2) {
        if (obs->actual[s1] != 1) return false;
        P = obs->psvd[s1];
        D = obs->dop[s1];
        delta = clockPoly - opr->tgd;
    } else if (obs->actual[s1] == 1) {
        D = obs->dop[s1];
        if (obs->actual[s2] == 1 && isL1(s1) && isL2(s2)) {
            P = kIonoFree1 * obs->psvd[s1] - kIonoFree2 * obs->psvd[s2];
            delta = clockPoly;
        } else {
            P = obs->psvd[s1];
            delta = clockPoly - opr->tgd;
        }
    } else {
        if (obs->actual[s2] != 1) return false;
        P = obs->psvd[s2];
        D = obs->dop[s2];
        delta = clockPoly - opr->tgd;
    }

    double rho = P + kC * delta;
    out->dop = D;

    const double A = opr->sqrtA * opr->sqrtA;
    const double n = std::sqrt(kMuGps / (A * A * A)) + opr->dn;

    // The node at the reception instant, the orbit at the transmission
    // instant (reception less the corrected range over c).
    const double tkr = wrapWeek(tow - static_cast<double>(opr->toe));
    if (!(std::fabs(tkr) <= kMaxAge)) {
        out->onExcl = 1;
        return false;
    }
    const double tk = wrapWeek(tow - rho / kC - static_cast<double>(opr->toe));

    const double M = opr->m0 + n * tk;
    const double e = opr->e;
    double E = M;
    bool settled = false;
    for (int pass = 0; pass < kKeplerPasses; ++pass) {
        const double next = E - (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        const bool small = std::fabs(next - E) < kKeplerTol;
        E = next;
        if (small) {
            settled = true;
            break;
        }
    }
    if (!settled) return false;

    const double sinE = std::sin(E);
    const double cosE = std::cos(E);
    const double oneMinusECosE = 1.0 - e * cosE;
    const double rootOneMinusE2 = std::sqrt(1.0 - e * e);
    const double nu = std::atan2(rootOneMinusE2 * sinE / oneMinusECosE, (cosE - e) / oneMinusECosE);
    const double phi = nu + opr->omega;

    const double sin2phi = std::sin(2.0 * phi);
    const double cos2phi = std::cos(2.0 * phi);
    const double du = opr->cus * sin2phi + opr->cuc * cos2phi;
    const double dr = opr->crs * sin2phi + opr->crc * cos2phi;
    const double di = opr->cis * sin2phi + opr->cic * cos2phi;

    rho += kC * kRelF * e * opr->sqrtA * sinE;

    const double u = phi + du;
    const double r = A * oneMinusECosE + dr;
    const double i = opr->i0 + opr->idot * tk + di;
    const double Omega = opr->omega0 + (opr->omegaDot - kOmegaEDot) * tkr - kOmegaEDot * static_cast<double>(opr->toe);

    const double cosU = std::cos(u), sinU = std::sin(u);
    const double cosO = std::cos(Omega), sinO = std::sin(Omega);
    const double cosI = std::cos(i), sinI = std::sin(i);
    const double xp = r * cosU;
    const double yp = r * sinU;
    out->crd[0] = xp * cosO - yp * cosI * sinO;
    out->crd[1] = xp * sinO + yp * cosI * cosO;
    out->crd[2] = yp * sinI;

    // The delays: the line of sight and the elevation are formed once for
    // both models, as calcKlobuchara, calcUm and calcRange form them.
    const bool havePnt = pnt->actual == 1;
    const bool withIon = ion != nullptr && ion->actual == 1 && havePnt;
    const bool withTrop = meteo != nullptr && meteo->actual == 1 && havePnt;
    double I = 0.0;
    double W = 0.0;
    if (withIon || withTrop) {
        double los[3];
        const double elevation = std::asin(sinElevation(out->crd, pnt->xyzWgs, los));
        if (withIon) {
            double neu[3];
            earth::toNorthUpEast(pnt->frameWgs, los, neu);
            const double azimuth = std::atan2(neu[2], neu[0]);
            I = kC * klobuchar(ion->alpha, ion->beta, elevation / earth::kPi, azimuth, pnt->blhWgs, T);
        }
        if (withTrop) {
            const double R = calcRange(out->crd, pnt->xyzWgs);
            W = calcTrop(meteo, elevation * 180.0 / earth::kPi, R);
        }
    }
    out->psvd = rho - I - W;

    // Velocity of the unperturbed ellipse; the rates of the harmonic
    // corrections, of the inclination and of the node are left out.
    const double vr = n * A * e * std::sin(nu) / rootOneMinusE2;
    const double vt = n * A * (1.0 + e * std::cos(nu)) / rootOneMinusE2;
    const double vxp = vr * cosU - vt * sinU;
    const double vyp = vr * sinU + vt * cosU;
    const double X = out->crd[0], Y = out->crd[1];
    out->spd[0] = vxp * cosO - vyp * cosI * sinO + kOmegaEDot * Y;
    out->spd[1] = vxp * sinO + vyp * cosI * cosO - kOmegaEDot * X;
    out->spd[2] = vyp * sinI;

    // A position or speed that is not a number fails the bounds as well.
    out->onExcl = 0;
    const double radius = norm3(out->crd);
    if (!(radius >= kMinRadius && radius <= kMaxRadius) || !(norm3(out->spd) <= kMaxSpeed)) {
        out->onExcl = 1;
        return false;
    }
    // A corrected range that is not finite (delays from a meteorological
    // record or ionosphere coefficients the models cannot take) is counted,
    // marked for the solver.
    if (!std::isfinite(out->psvd)) out->onExcl = 1;
    return true;
}

lsttblCrdSat_t* crdsat_t::getGps(const lsttblSat_t* sats, unsigned int t, int leap) noexcept {
    lsttblCrdSat_t* list = lst[0].get();
    list->num = 0;
    if (sats != nullptr && sats->gps != nullptr) {
        // Never more satellites than the list holds, nor than the satellite
        // list's 24 slots.
        const unsigned count = sats->numGps < QEL_NUM_SLOTS ? sats->numGps : QEL_NUM_SLOTS;
        const tblIonGps_t* shared = sharedIon(sats, count);
        for (unsigned j = 0; j < count && list->num < static_cast<unsigned>(kListSize); ++j) {
            const tblSatGps_t& s = sats->gps[j];
            if (calcCrdGps(t, leap, s.hdr, s.obs, s.oprGps, &list->tbl[list->num], 0, 0, sats->meteo,
                           ionFor(s, shared)))
                ++list->num;
        }
    }
    if (list->num != 0) list->tmQel = t;
    return list;
}

}  // namespace qel
