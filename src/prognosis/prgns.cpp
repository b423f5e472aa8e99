// Visibility prognosis from almanacs: the collection of the newest almanacs
// from a satellite list, the GPS and GLONASS almanac orbits, and the
// geometry of each satellite seen from the observer.
#include "prognosis/prgns.hpp"

#include <cmath>
#include <cstring>

#include "common/assert.hpp"
#include "common/earth.hpp"

namespace qel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kC = 299792458.0;              // m/s
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kSpan = 7776000.0;             // s: predictions within 90 days of the almanac time

// Time scales: the time tag counts seconds from 2000-01-01 00:00 GLONASS time
// (UTC + 3 h); GPS time counts from 1980-01-06 00:00, 630720000 s earlier
// than 2000-01-01, and runs leap seconds ahead of UTC.
constexpr std::int64_t kGpsEpochToTag = 630720000;
constexpr std::int64_t kGlonassAhead = 10800;
constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kWeekBlock = 1024 * kWeek;  // the ten-bit week number's period
// Only the week number is derived from it, so an error of a few seconds matters only within that
// many seconds of a week change.
constexpr int kLeapGuess = 18;                     // for the receiver's week when comparing almanac weeks

// GPS almanac orbit (IS-GPS-200).
constexpr double kMuGps = 3.986005e14;            // m^3/s^2
constexpr double kOmegaEGps = 7.2921151467e-5;    // rad/s
constexpr double kRefInclination = 0.9424777960769379;  // rad, 0.3 semicircles
// There is no convergence test. Newton's method roughly squares the error at each step: with e =
// 0.01, starting from E = M, the error falls from 1e-2 to about 5e-7 and then below rounding.
constexpr int kKeplerStepsGps = 3;

// GLONASS almanac motion (GLONASS ICD, edition 5.1).
constexpr double kTcp = 43200.0;                   // s, nominal draconian period
constexpr double kIcp = 0.35;                      // semicircles, nominal inclination (63 degrees)
// The GLONASS motion is worked in km and km/s, while the GPS one uses metres. prgnsAlmnGlo scales
// its result by 1000 before any geometry with the observer.
constexpr double kGmGlo = 398600.4418;             // km^3/s^2
constexpr double kAe = 6378.136;                   // km
constexpr double kJ20x15 = 0.0016239386250000002;  // 1.5 J20
constexpr double kJ20x075 = 0.0008119693125000001; // 0.75 J20
constexpr double kOmegaEGlo = 7.292115e-5;         // rad/s
constexpr double kDaysPer4Years = 1461.0;
constexpr double kAxisTol = 1e-6;                  // km
// About 2.5 mm along an orbit of 25500 km radius.
constexpr double kKeplerTol = 1e-10;               // rad
constexpr double k7_6 = 1.1666666666666667;
constexpr double k7_3 = 2.3333333333333335;
constexpr double k7_4 = 1.75;
constexpr double k7_24 = 0.2916666666666667;
constexpr double k49_72 = 0.6805555555555556;

// Carriers of the Doppler, MHz.
constexpr double kGpsL1Mhz = 1575.42;
constexpr double kGloL1Mhz = 1602.0;
constexpr double kGloStepMhz = 0.5625;
constexpr double kMhz = 1000000.0;

constexpr double kDopplerFloor = -10000.0;  // Hz: satellites at or below it do not give their almanac

bool finite3(const double* v) noexcept { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The first-order periodic J20 corrections of the GLONASS almanac elements
// at the mean longitude L.
struct Periodic {
    // a is a change in km; h and l are changes of e sin(omega) and e cos(omega), which stay well
    // defined on a nearly circular orbit where omega alone does not; lambda, i and L are in
    // radians.
    double a, h, l, lambda, i, L;
};

// B is 1.5 J20 (ae / a)^2, about 1e-4 at GLONASS height, s is sin^2 i and c is cos^2 i. One value
// has no use by itself: prgnsAlmnGlo evaluates the series at two longitudes and applies the
// difference.
Periodic periodicAt(double L, double a, double h, double l, double B, double s, double c, double i) noexcept {
    const double sL = std::sin(L), cL = std::cos(L);
    const double s2 = std::sin(2 * L), c2 = std::cos(2 * L);
    const double s3 = std::sin(3 * L), c3 = std::cos(3 * L);
    const double s4 = std::sin(4 * L), c4 = std::cos(4 * L);
    // At the nominal 63 degrees s is 0.794 and k is -0.19, so the terms carrying k are damped as
    // well.
    const double k = 1.0 - 1.5 * s;
    Periodic d{};
    // For small h and l the cos 2L term dominates: with a = 25500 km its amplitude a B s is about
    // 2 km.
    d.a = a * (2 * B * k * (l * cL + h * sL) + B * s * (0.5 * h * sL - 0.5 * l * cL + c2 + 3.5 * l * c3 + 3.5 * h * s3));
    d.h = B * k * (sL + 1.5 * l * s2 - 1.5 * h * c2) -
          0.25 * B * s * (sL - k7_3 * s3 + 5 * l * s2 - 8.5 * l * s4 + 8.5 * h * c4 + h * c2) - 0.5 * B * c * l * s2;
    d.l = B * k * (cL + 1.5 * l * c2 + 1.5 * h * s2) -
          0.25 * B * s * (-cL - k7_3 * c3 - 5 * h * s2 - 8.5 * l * c4 - 8.5 * h * s4 + l * c2) + 0.5 * B * c * h * s2;
    d.lambda = -B * std::cos(i) * (3.5 * l * sL - 2.5 * h * cL - 0.5 * s2 - k7_6 * l * s3 + k7_6 * h * c3);
    d.i = 0.5 * B * std::sin(i) * std::cos(i) * (-l * cL + h * sL + c2 + k7_3 * l * c3 + k7_3 * h * s3);
    d.L = 2 * B * k * (k7_4 * l * sL - k7_4 * h * cL) +
          3 * B * s * (-k7_24 * h * cL - k7_24 * l * sL - k49_72 * h * c3 + k49_72 * l * s3 + 0.25 * s2) +
          B * c * (3.5 * l * sL - 2.5 * h * cL - 0.5 * s2 - k7_6 * l * s3 + k7_6 * h * c3);
    return d;
}

// The signed distance from week w10 to week ref10 on the ten-bit circle,
// in -512 .. 511: positive when w10 is later.
int weekAhead(std::uint32_t w10, std::uint32_t ref10) noexcept {
    // The added 1024 keeps the unsigned difference from dropping below zero. Week 0 against 1023
    // gives 1; week 1023 against 0 gives 1023, which the next line turns into -1.
    const int d = static_cast<int>((w10 + 1024u - ref10 % 1024u) % 1024u);
    return d >= 512 ? d - 1024 : d;
}

// The receiver's ten-bit GPS week at time tag t.
std::uint32_t gpsWeekOf(std::uint32_t t) noexcept {
    // Summed in 64 bits because a late tag plus the epoch offset exceeds 32 bits. Tag 0 gives
    // 630709218 s, which is week 1042, or 18 on the ten-bit circle.
    const std::int64_t gps = static_cast<std::int64_t>(t) + kGpsEpochToTag - kGlonassAhead + kLeapGuess;
    return static_cast<std::uint32_t>((gps / kWeek) % 1024);
}

// Looks at the first entry of each system, GLONASS before GPS. The result 0 doubles as "no time
// known", and the callers test for it.
std::uint32_t firstTimeTag(const lsttblSat_t* l) noexcept {
    if (l == nullptr) return 0;
    if (l->numGlo != 0 && l->glo != nullptr && l->glo[0].obs != nullptr) return l->glo[0].obs->tmQel;
    if (l->numGps != 0 && l->gps != nullptr && l->gps[0].obs != nullptr) return l->gps[0].obs->tmQel;
    return 0;
}

// Caps the count a list claims, so the collection loops stay within 24 entries.
unsigned countOf(unsigned n) noexcept { return n < 24u ? n : 24u; }

// A satellite without observations gets minus infinity, which fails the kDopplerFloor test, so it
// cannot be chosen as an almanac source.
double dopplerOf(const tblObs_t* obs) noexcept { return obs != nullptr ? obs->dop[0] : -HUGE_VAL; }

}  // namespace

// Each record carries its own size in length. lst.tbl points at the member array, so a list handed
// out by get() is valid only while this object lives.
prgns_t::prgns_t() noexcept : lst{}, tbl{}, tblAlmGlo{}, tblAlmGps{} {
    lst.length = sizeof(lsttblPrgSat_t);
    lst.tbl = tbl;
    tblAlmGlo.length = sizeof(tblAlmGlo_t);
    for (tblAlmGloRec_t& r : tblAlmGlo.alm) r.length = sizeof(tblAlmGloRec_t);
    tblAlmGps.length = sizeof(tblAlmGps_t);
    for (tblAlmGpsRec_t& r : tblAlmGps.alm) r.length = sizeof(tblAlmGpsRec_t);
}

// Almanacs are dropped by their actual mark alone; the records stay in memory. Forgetting the
// source numbers frees the next collection from the earlier satellites. The observer set by set()
// is kept.
void prgns_t::clear() noexcept {
    lst.num = 0;
    lst.tmQel = 0;
    tblAlmGlo.actual = 0;
    tblAlmGps.actual = 0;
    numAlmGlo = numAlmGps = kNoSatellite;
}

void prgns_t::set(const double* crd, unsigned kind, unsigned frameCode, unsigned maskDeg) noexcept {
    // The geodetic conversions know WGS-84 and PZ-90 only: another frame is
    // no observer setting at all, and the earlier one stays.
    const earth::Ellipsoid* ell = earth::ellipsoidOfFrame(frameCode);
    if (ell == nullptr || crd == nullptr) return;
    // Both get() overloads that run the orbits return an empty list until this is 1.
    onPnt = 1;
    for (int k = 0; k < 3; ++k) lst.crd[k] = crd[k];
    lst.kind = static_cast<unsigned char>(kind);
    lst.frame = static_cast<unsigned char>(frameCode);
    lst.mask = static_cast<unsigned char>(maskDeg);
    // Kind 1 means crd is geodetic; another kind is taken as Cartesian. lst.crd keeps the input as
    // given, whereas pnt is Cartesian in either case, as the geometry functions expect.
    if (kind == 1) {
        earth::blhToXyz(*ell, crd, pnt);
    } else {
        for (int k = 0; k < 3; ++k) pnt[k] = crd[k];
    }
    frame = frameCode;
    mask = static_cast<double>(maskDeg);
    // Done once here so that append need not repeat the iteration for each satellite. The frame
    // was checked above, so the assertion inside xyz_blh cannot fire. The height element is not
    // written.
    xyz_blh(pnt, frame, pntBlh);
}

// ---------------------------------------------------------------- collection

tblAlmGlo_t* prgns_t::getAlmanGlo(const lsttblSat_t* l) noexcept {
    // Marked empty first, so each early return below yields a table with actual 0. The choice
    // narrows in stages: highest n4, highest na within it, then the largest Doppler among the
    // satellites that carry that pair.
    tblAlmGlo.actual = 0;
    if (l == nullptr || l->glo == nullptr || l->numGlo == 0) return &tblAlmGlo;
    const unsigned n = countOf(l->numGlo);
    // A non-null result also guarantees that hdr is set, which the search for the held source
    // relies on when it reads hdr->num.
    auto almOf = [&](unsigned k) -> const tblAlmGlo_t* {
        const tblSatGlo_t& s = l->glo[k];
        if (s.hdr == nullptr || s.almGlo[0] == nullptr || s.almGlo[0]->actual == 0) return nullptr;
        return s.almGlo[0];
    };
    // n4 has to be settled before na, because na starts again in each four-year period: n4 = 8
    // with na = 3 is newer than n4 = 7 with na = 1400.
    std::uint32_t n4 = 0;
    for (unsigned k = 0; k < n; ++k)
        if (const tblAlmGlo_t* a = almOf(k); a != nullptr && a->n4 > n4) n4 = a->n4;
    if (n4 == 0) return &tblAlmGlo;
    std::uint32_t na = 0;
    for (unsigned k = 0; k < n; ++k)
        if (const tblAlmGlo_t* a = almOf(k); a != nullptr && a->n4 == n4 && a->na > na) na = a->na;
    if (na == 0) return &tblAlmGlo;
    int chosen = -1;
    double best = 0.0;
    for (unsigned k = 0; k < n; ++k) {
        const tblAlmGlo_t* a = almOf(k);
        if (a == nullptr || a->n4 != n4 || a->na != na) continue;
        const double d = dopplerOf(l->glo[k].obs);
        // Written as a negation so that a Doppler that is not a number is refused too.
        if (!(d > kDopplerFloor)) continue;
        // The chosen < 0 test lets the first candidate in even when its Doppler is below the
        // initial best of 0, for example -3000 Hz. On equal values the earlier satellite stays.
        if (chosen < 0 || d > best) chosen = static_cast<int>(k), best = d;
    }
    // Without a candidate above the Doppler floor the result is empty, even if the held source is
    // still in the list.
    if (chosen < 0) return &tblAlmGlo;
    // The satellite the held almanac came from stays the source while its
    // almanac is as new as the newest.
    for (unsigned k = 0; k < n; ++k) {
        // The Doppler of the held source is not tested. Its table is copied again, so the contents
        // follow the satellite list while numAlmGlo stays.
        const tblAlmGlo_t* a = almOf(k);
        if (a != nullptr && l->glo[k].hdr->num == numAlmGlo && a->n4 == n4 && a->na == na) {
            tblAlmGlo = *a;
            return &tblAlmGlo;
        }
    }
    tblAlmGlo = *almOf(static_cast<unsigned>(chosen));
    numAlmGlo = l->glo[chosen].hdr->num;
    return &tblAlmGlo;
}

tblAlmGps_t* prgns_t::getAlmanGps(const lsttblSat_t* l, tblTimePrmGps_t* tp) noexcept { return collectGps(l, tp); }

tblAlmGps_t* prgns_t::collectGps(const lsttblSat_t* l, tblTimePrmGps_t* tp) noexcept {
    // With no GPS satellites in the list the held almanac is returned as it stands, whereas
    // getAlmanGlo empties its table in that case. From the next line on, a failed search leaves it
    // marked empty.
    if (l == nullptr || l->gps == nullptr || l->numGps == 0) return &tblAlmGps;
    tblAlmGps.actual = 0;
    const unsigned n = countOf(l->numGps);
    auto almOf = [&](unsigned k) -> const tblAlmGps_t* {
        const tblSatGps_t& s = l->gps[k];
        if (s.hdr == nullptr || s.almGps == nullptr || s.almGps->actual == 0) return nullptr;
        return s.almGps;
    };
    // The newest week on the ten-bit circle, seen from the receiver's week:
    // across a rollover week 0 is newer than week 1023.
    const std::uint32_t now = firstTimeTag(l);
    const std::uint32_t ref = now != 0 ? gpsWeekOf(now) : 0;
    // Needed because the initial wna of 0 is itself a valid week. With the receiver in week 1000,
    // week 0 counts as 24 ahead, so without this flag an almanac of week 999 would lose to a week
    // nobody sent.
    bool any = false;
    std::uint32_t wna = 0;
    for (unsigned k = 0; k < n; ++k) {
        const tblAlmGps_t* a = almOf(k);
        if (a == nullptr) continue;
        // Without a receiver time there is no reference on the circle, and the plain numbers are
        // compared instead.
        const bool newer = now != 0 ? weekAhead(a->wna % 1024u, ref) > weekAhead(wna % 1024u, ref) : a->wna > wna;
        if (!any || newer) wna = a->wna, any = true;
    }
    // Week 0 is accepted when the receiver's time is known; without a time it cannot be told from
    // an unset field.
    if (!any || (now == 0 && wna == 0)) return &tblAlmGps;
    std::uint32_t toa = 0;
    for (unsigned k = 0; k < n; ++k)
        if (const tblAlmGps_t* a = almOf(k); a != nullptr && a->wna == wna && a->toa > toa) toa = a->toa;
    if (toa == 0) return &tblAlmGps;
    int chosen = -1;
    double best = 0.0;
    for (unsigned k = 0; k < n; ++k) {
        const tblAlmGps_t* a = almOf(k);
        if (a == nullptr || a->wna != wna || a->toa != toa) continue;
        const double d = dopplerOf(l->gps[k].obs);
        if (!(d > kDopplerFloor)) continue;
        if (chosen < 0 || d > best) chosen = static_cast<int>(k), best = d;
    }
    if (chosen < 0) return &tblAlmGps;
    // The best Doppler decides only if the satellite of the held almanac no longer offers this
    // same wna and toa.
    int source = chosen;
    for (unsigned k = 0; k < n; ++k) {
        const tblAlmGps_t* a = almOf(k);
        if (a != nullptr && l->gps[k].hdr->num == numAlmGps && a->wna == wna && a->toa == toa) {
            source = static_cast<int>(k);
            break;
        }
    }
    tblAlmGps = *almOf(static_cast<unsigned>(source));
    numAlmGps = l->gps[source].hdr->num;
    // The time parameters come from the same satellite as the almanac. If it has none, *tp keeps
    // what the caller put there.
    if (tp != nullptr && l->gps[source].tmPrmGps != nullptr) *tp = *l->gps[source].tmPrmGps;
    return &tblAlmGps;
}

unsigned char prgns_t::getNumAlmGlo() const noexcept {
    // 255 stands for "no almanac held"; otherwise the low eight bits of the source satellite's
    // number are returned.
    return tblAlmGlo.actual == 1 ? static_cast<unsigned char>(numAlmGlo & 0xFF) : 255;
}

unsigned char prgns_t::getNumAlmGps() const noexcept {
    return tblAlmGps.actual == 1 ? static_cast<unsigned char>(numAlmGps & 0xFF) : 255;
}

// ---------------------------------------------------------------- runs

lsttblPrgSat_t* prgns_t::get(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, unsigned tm, int leap) noexcept {
    // Each run refills the one member list, so an earlier result is overwritten. GLONASS
    // satellites are appended first and take the places first if the list fills up.
    lst.num = 0;
    lst.tmQel = tm;
    if (onPnt != 1) return &lst;
    if (glo != nullptr) prgnsAlmnGlo(glo, tm, &lst);
    if (gps != nullptr) prgnsAlmnGps(gps, leap, tm, &lst);
    return &lst;
}

lsttblPrgSat_t* prgns_t::get(const tblAlmGlo_t* glo, const tblAlmGps_t* gps, const tblTimePrmGps_t* tp,
                             unsigned tm) noexcept {
    lst.num = 0;
    lst.tmQel = tm;
    if (onPnt != 1) return &lst;
    if (glo != nullptr) prgnsAlmnGlo(glo, tm, &lst);
    // Without time parameters there is no leap second count, so the GPS satellites are left out
    // and the GLONASS ones remain.
    if (gps != nullptr && tp != nullptr) prgnsAlmnGps(gps, tp, tm, &lst);
    return &lst;
}

lsttblPrgSat_t* prgns_t::get(const lsttblSat_t* l) noexcept {
    lst.num = 0;
    lst.tmQel = 0;
    const std::uint32_t tm = firstTimeTag(l);
    // A tag of 0 means no time was found, and nothing is collected.
    if (tm == 0) return &lst;
    getAlmanGlo(l);
    // Zeroed so that actual is 0 if the collection finds no time parameters; prgnsAlmnGps then
    // returns without adding satellites.
    tblTimePrmGps_t tp{};
    tp.length = sizeof tp;
    getAlmanGps(l, &tp);
    return get(&tblAlmGlo, &tblAlmGps, &tp, tm);
}

// ---------------------------------------------------------------- GPS almanac orbit

std::int64_t prgns_t::gpsAlmanacTime(std::uint32_t toa, std::uint32_t wna, int leap, std::uint32_t tm) noexcept {
    // Week wna (ten bits) of the first 1024-week block, as a time tag; then
    // the block that brings it nearest the instant.
    const std::int64_t base = static_cast<std::int64_t>(toa) + kWeek * static_cast<std::int64_t>(wna % 1024u) +
                              kGlonassAhead - leap - kGpsEpochToTag;
    const std::int64_t diff = static_cast<std::int64_t>(tm) - base;
    // Integer division truncates toward zero, so half a block is added with the sign of diff to
    // round to the nearest block. For toa = 0, wna = 0, leap = 18 and tm = 800000000, base is
    // -630709218 and diff 1430709218, which gives 2 blocks and the time 607921182.
    const std::int64_t blocks = (diff >= 0 ? diff + kWeekBlock / 2 : diff - kWeekBlock / 2) / kWeekBlock;
    return base + blocks * kWeekBlock;
}

void prgns_t::prgnsAlmnGps(const tblAlmGps_t* alm, const tblTimePrmGps_t* tp, unsigned tm,
                           lsttblPrgSat_t* out) noexcept {
    if (alm == nullptr || tp == nullptr || alm->actual == 0 || tp->actual == 0) return;
    prgnsAlmnGps(alm, tp->dtLs, tm, out);
}

void prgns_t::prgnsAlmnGps(const tblAlmGps_t* alm, int leap, unsigned tm, lsttblPrgSat_t* out) noexcept {
    if (alm == nullptr || out == nullptr || alm->actual == 0) return;
    // Subtracted as signed 64-bit integers, so an instant before the almanac time gives a negative
    // tk instead of wrapping.
    const double tk = static_cast<double>(static_cast<std::int64_t>(tm) - gpsAlmanacTime(alm->toa, alm->wna, leap, tm));
    if (std::fabs(tk) > kSpan) return;
    for (int k = 0; k < 32; ++k) {
        const tblAlmGpsRec_t& r = alm->alm[k];
        // The index fixes the satellite: record k belongs to PRN k + 1, so empty records are
        // skipped, not compacted.
        if (r.onEmpty == 1 || r.healL != 0) continue;
        const double A = r.sqrtA * r.sqrtA;
        const double n = std::sqrt(kMuGps / (A * A * A));
        const double M = r.m0 + n * tk;
        double E = M;
        for (int it = 0; it < kKeplerStepsGps; ++it) E -= (E - r.e * std::sin(E) - M) / (1.0 - r.e * std::cos(E));
        const double q = std::sqrt(1.0 - r.e * r.e);
        const double nu = std::atan2(q * std::sin(E), std::cos(E) - r.e);
        const double u = nu + r.omega;
        const double rad = A * (1.0 - r.e * std::cos(E));
        const double i = kRefInclination + r.dI;
        // omega0 refers to the start of the week, so the Earth's turn over toa comes off as well
        // as that over tk. For toa = 405504 s it is 29.57 rad, more than four turns, which does no
        // harm because only the sine and cosine are used.
        const double node = r.omega0 + (r.omegaDot - kOmegaEGps) * tk - kOmegaEGps * static_cast<double>(r.toa);
        const double xp = rad * std::cos(u), yp = rad * std::sin(u);
        const double cO = std::cos(node), sO = std::sin(node), ci = std::cos(i), si = std::sin(i);
        const double crd[3] = {xp * cO - yp * ci * sO, xp * sO + yp * ci * cO, yp * si};
        // The velocity of the unperturbed ellipse in the rotating frame;
        // the node's own rate is left out.
        const double rdot = A * n * r.e * std::sin(nu) / q;
        const double vu = A * n * (1.0 + r.e * std::cos(nu)) / q;
        const double xd = rdot * std::cos(u) - vu * std::sin(u);
        const double yd = rdot * std::sin(u) + vu * std::cos(u);
        // The kOmegaEGps terms remove the motion of the rotating frame itself, up to about 1940
        // m/s at a radius of 2.66e7 m. Without them the Doppler for an observer fixed to the Earth
        // would be wrong.
        const double spd[3] = {xd * cO - yd * ci * sO + kOmegaEGps * crd[1], xd * sO + yd * ci * cO - kOmegaEGps * crd[0],
                               yd * si};
        const double el = calcUm(crd, pnt);
        // An elevation that is not a number passes this comparison; append then turns it away.
        if (mask > el) continue;
        const auto prn = static_cast<unsigned char>(k + 1);
        append(out, prn, prn, 1, 1, crd, spd, el);
    }
}

// ---------------------------------------------------------------- GLONASS almanac orbit

void prgns_t::prgnsAlmnGlo(const tblAlmGlo_t* alm, unsigned tm, lsttblPrgSat_t* out) noexcept {
    if (alm == nullptr || out == nullptr || alm->actual == 0) return;
    // The tag's origin is the first day of four-year period 2, hence the offsets. n4 = 8 and na =
    // 100 give (6 * 1461 + 99) * 86400 = 765936000 s. An n4 below 2 or an na of 0 wraps to a huge
    // unsigned value, and the span test below rejects it.
    const std::uint32_t n4 = alm->n4 - 2u;
    const std::uint32_t na = alm->na - 1u;
    const double T0 = (static_cast<double>(n4) * kDaysPer4Years + static_cast<double>(na)) * 86400.0;
    const double t = static_cast<double>(tm);
    if (std::fabs(t - T0) > kSpan) return;
    for (const tblAlmGloRec_t& r : alm->alm) {
        if (r.onEmpty == 1 || r.onErrData == 1) continue;
        // A record that names no slot was never filled by an almanac string
        // (an almanac table whose cycle lacked that position): no satellite.
        if (r.num < 1 || r.num > 24) continue;
        const double e = r.e;
        // Time since the ascending node passage that the record gives as lambdaT seconds into day
        // na.
        const double dt = t - (T0 + r.lambdaT);
        const double Tnom = kTcp + r.dT;
        // Whole revolutions since that passage. The floor keeps the remainder positive before it
        // too: with Tnom = 40544 s, dt = 100000 gives W = 2 and 18912 s left, and dt = -1000 gives
        // W = -1 and 39544 s left.
        const double W = std::floor(dt / Tnom);
        const double i = (kIcp + r.dI) * kPi;
        // Node passage W falls at Tnom W + dTdot W^2. The difference between passages W + 1 and W
        // is this period of the current revolution.
        const double Tdr = Tnom + (2.0 * W + 1.0) * r.dTdot;
        const double n = kTwoPi / Tdr;
        const double omegaRad = kPi * r.omega;
        const double sinI = std::sin(i), cosI = std::cos(i);
        const double e2 = 1.0 - e * e;
        const double ecw = 1.0 + e * std::cos(omegaRad);
        // The osculating semi-major axis from the draconian period.
        double T = Tdr;
        // aPrev starts at 0, so the first pass cannot count as settled.
        double a = 0.0, p = 0.0, aPrev = 0.0;
        bool settled = false;
        for (int pass = 0; pass < kMaxIterations; ++pass) {
            // Kepler's third law gives a from the osculating period T. T is then corrected from
            // the draconian period with the new a, and the two alternate until a stands still. An
            // a that is not a number never meets the tolerance, so its record is skipped.
            a = std::cbrt(kGmGlo * (T / kTwoPi) * (T / kTwoPi));
            p = a * e2;
            const double ap = kAe / p;
            T = Tdr / (1.0 - kJ20x15 * ap * ap *
                                 ((2.0 - 2.5 * sinI * sinI) * std::pow(e2, 1.5) / (ecw * ecw) + ecw * ecw * ecw / e2));
            if (std::fabs(a - aPrev) <= kAxisTol) {
                settled = true;
                break;
            }
            aPrev = a;
        }
        if (!settled) continue;  // a record no orbit fits
        const double ap2 = (kAe / p) * (kAe / p);
        // Node longitude in the Earth-fixed frame: the J20 drift of the orbit plane and the
        // Earth's rotation, both over the full dt and not just the current revolution.
        const double lambda = kPi * r.lambda - (kJ20x15 * n * ap2 * cosI + kOmegaEGlo) * dt;
        // The factor 1 - 5 cos^2 i is about -0.03 at 63 degrees, so the perigee hardly moves.
        const double omega = omegaRad - kJ20x075 * n * ap2 * (1.0 - 5.0 * cosI * cosI) * dt;
        // Eccentric anomaly at the ascending node, where the true anomaly is -omega. L1 below is
        // the mean longitude there; for e = 0 it comes out as 0.
        const double E0 = -2.0 * std::atan(std::sqrt((1.0 - e) / (1.0 + e)) * std::tan(omega / 2.0));
        const double L1 = omega + E0 - e * std::sin(E0);
        // Advances L1 by the mean motion over the time since the last node passage, W revolutions
        // having been taken off with the same quadratic law as in Tdr.
        const double L2 = L1 + n * (dt - Tnom * W - r.dTdot * W * W);
        const double h = e * std::sin(omega), l = e * std::cos(omega);
        const double B = kJ20x15 * (kAe / a) * (kAe / a);
        const double s = sinI * sinI, c = cosI * cosI;
        // The record's elements hold at the node, so the correction there is subtracted from the
        // one at the present longitude; at L2 = L1 the elements would come back unchanged.
        const Periodic d1 = periodicAt(L1, a, h, l, B, s, c, i);
        const Periodic d2 = periodicAt(L2, a, h, l, B, s, c, i);
        const double a1 = a + d2.a - d1.a;
        const double h1 = h + d2.h - d1.h;
        const double l1 = l + d2.l - d1.l;
        const double i1 = i + d2.i - d1.i;
        const double lambda1 = lambda + d2.lambda - d1.lambda;
        const double Lc = L2 + d2.L - d1.L;
        const double e1 = std::sqrt(h1 * h1 + l1 * l1);
        const double w1 = std::atan2(h1, l1);
        const double M = Lc - w1;
        double E = 0.0;
        settled = false;
        for (int pass = 0; pass < kMaxIterations; ++pass) {
            // Plain fixed-point iteration: each pass shrinks the error by a factor of about e1, so
            // an orbit with e1 = 0.001 settles in a few passes. One that does not settle is
            // skipped.
            const double next = M + e1 * std::sin(E);
            if (std::fabs(next - E) <= kKeplerTol) {
                settled = true;
                break;
            }
            E = next;
        }
        if (!settled) continue;
        const double nu = 2.0 * std::atan(std::sqrt((1.0 + e1) / (1.0 - e1)) * std::tan(E / 2.0));
        const double u = nu + w1;
        const double p1 = a1 * (1.0 - e1 * e1);
        const double rad = p1 / (1.0 + e1 * std::cos(nu));
        const double cl = std::cos(lambda1), sl = std::sin(lambda1);
        const double cu = std::cos(u), su = std::sin(u);
        const double ci = std::cos(i1), si = std::sin(i1);
        double crd[3] = {rad * (cl * cu - sl * su * ci), rad * (sl * cu + cl * su * ci), rad * su * si};
        const double g = std::sqrt(kGmGlo / p1);
        const double vr = g * e1 * std::sin(nu);
        const double vu = g * (1.0 + e1 * std::cos(nu));
        double spd[3] = {vr * (cu * cl - su * sl * ci) - vu * (su * cl + cu * sl * ci) + kOmegaEGlo * crd[1],
                         vr * (cu * sl + su * cl * ci) - vu * (su * sl - cu * cl * ci) - kOmegaEGlo * crd[0],
                         vr * su * si + vu * cu * si};
        // To metres and m/s, which must precede calcUm because pnt is in metres.
        for (int k = 0; k < 3; ++k) {
            crd[k] *= 1000.0;
            spd[k] *= 1000.0;
        }
        const double el = calcUm(crd, pnt);
        if (mask > el) continue;
        append(out, r.num, r.lit, 0, r.onSystem, crd, spd, el);
    }
}

void prgns_t::append(lsttblPrgSat_t* out, unsigned char num, unsigned char lit, unsigned char sys,
                     unsigned char onSystem, const double* crd, const double* spd, double el) const noexcept {
    // Satellites beyond the table's capacity are dropped silently.
    if (out->tbl == nullptr || out->num >= kMaxEntries) return;
    const double delay = calcDelay(crd, pnt);
    // A GLONASS carrier depends on the frequency channel, so lit is passed for it; for GPS the
    // code has no effect on the frequency.
    const double dop = calcDop(crd, spd, sys, sys == 0 ? lit : num, pnt);
    const double az = azimuthFrom(crd, pnt, pntBlh);
    // A record whose elements make no orbit (or an observer at the Earth's
    // centre) gives values that are not numbers: such a satellite is not listed.
    if (!finite3(crd) || !finite3(spd) || !std::isfinite(el) || !std::isfinite(delay) || !std::isfinite(dop) ||
        !std::isfinite(az))
        return;
    // num grows only after every check has passed, so the list has no gaps or half-filled entries.
    tblPrgSat_t& e = out->tbl[out->num++];
    e.num = num;
    e.lit = lit;
    e.sys = sys;
    e.delay = delay;
    e.dop = dop;
    e.az = az;
    e.um = el;
    e.onSystem = onSystem;
    for (int k = 0; k < 3; ++k) {
        e.crd[k] = crd[k];
        e.spd[k] = spd[k];
    }
}

// ---------------------------------------------------------------- geometry

double prgns_t::calcUm(const double* sat, const double* obs) noexcept { return earth::elevation(sat, obs); }

double prgns_t::calcDelay(const double* sat, const double* obs) noexcept {
    const double d[3] = {sat[0] - obs[0], sat[1] - obs[1], sat[2] - obs[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / kC;
}

double prgns_t::calcDop(const double* sat, const double* vel, unsigned char sys, unsigned char code,
                        const double* obs) noexcept {
    const double d[3] = {sat[0] - obs[0], sat[1] - obs[1], sat[2] - obs[2]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Range rate, positive when the satellite recedes. The velocity is relative to the rotating
    // Earth, so the observer's own velocity counts as zero.
    const double vr = (d[0] * vel[0] + d[1] * vel[1] + d[2] * vel[2]) / r;
    // Codes above 24 are negative channels: code 26 is channel -6, with its carrier at 1598.625
    // MHz.
    const int k = code > 24 ? static_cast<int>(code) - 32 : static_cast<int>(code);
    const double f = sys != 0 ? kGpsL1Mhz : kGloL1Mhz + kGloStepMhz * k;
    // The minus sign makes an approaching satellite positive: -500 m/s on GPS L1 gives about +2628
    // Hz.
    return -vr / kC * f * kMhz;
}

double prgns_t::calcAz(const double* sat, const double* obs, unsigned frameCode) noexcept {
    // Stands alone from the stored observer: latitude and longitude are computed afresh, and the
    // height stays 0 because xyz_blh does not set it.
    double blh[3] = {0.0, 0.0, 0.0};
    xyz_blh(obs, frameCode, blh);
    return azimuthFrom(sat, obs, blh);
}

double prgns_t::azimuthFrom(const double* sat, const double* obs, const double* obsBlh) noexcept {
    const double d[3] = {sat[0] - obs[0], sat[1] - obs[1], sat[2] - obs[2]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double u[3] = {d[0] / r, d[1] / r, d[2] / r};
    double neu[3];
    earth::toNorthUpEast(obsBlh, u, neu);
    // The local vector is ordered north, up, east, so this is atan2(east, north), clockwise from
    // north. Equal parts north and west give -45, which the next line makes 315.
    double az = std::atan2(neu[2], neu[0]) * kRadToDeg;
    if (az < 0.0) az += 360.0;
    // A satellite a hair west of north rounds to 360: that is north.
    return az >= 360.0 ? 0.0 : az;
}

// Sets latitude and longitude in degrees and leaves blh[2] alone. Longitude lies in -180 to 180,
// unlike the 0 to 360 of crdsat_t::xyz_blh.
void prgns_t::xyz_blh(const double* xyz, unsigned frameCode, double* blh) noexcept {
    static constexpr char sig[] = "static void prgns_t::xyz_blh(const double*, unsigned int, double*)";
    QEL_MEMBER_SIGNATURE_IS(sig);
    const earth::Ellipsoid* ell = earth::ellipsoidOfFrame(frameCode);
    if (ell == nullptr) assertFail(sig, __FILE__, __LINE__);
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    const double p = std::sqrt(X * X + Y * Y);
    if (p == 0.0) {
        // On the axis the sign of Z picks the pole, 90 or -90. At the Earth's centre 0 / 0 gives a
        // latitude that is not a number, which reaches append through the azimuth.
        blh[0] = (Z / std::fabs(Z)) * 90.0;
        blh[1] = 0.0;
        return;
    }
    blh[1] = std::atan2(Y, X) * kRadToDeg;
    const double c = std::atan2(Z, p);
    const double r = std::sqrt(X * X + Y * Y + Z * Z);
    const double k = ell->e2 * ell->a / (2.0 * r);
    double d = 0.0;
    double b = c;
    // A fixed count replaces a tolerance test. Near the surface each pass shrinks the error by
    // roughly e^2, about 0.0067, so ten passes go well below rounding.
    for (int pass = 0; pass < 10; ++pass) {
        b = c + d;
        const double sb = std::sin(b);
        d = std::asin(k * std::sin(2.0 * b) / std::sqrt(1.0 - ell->e2 * sb * sb));
    }
    blh[0] = b * kRadToDeg;
}

}  // namespace qel
