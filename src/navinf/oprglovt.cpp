#include "navinf/oprglovt.hpp"

#include <cmath>
#include <cstring>

#include "navinf/glovtbits.hpp"

namespace qel {

namespace {

using glovt::s;
using glovt::u;
using glovt::us;

constexpr std::uint32_t kMaxStep = 720;  // s, between consecutive strings of a set (12 min)
constexpr double kKm = 1000.0;           // m

// Slot of string n in OprGloVt_t (strings 1-7 and 10), kNone for others.
constexpr unsigned kNone = ~0u;
constexpr unsigned slotOfString(unsigned n) noexcept {
    return n >= 1 && n <= 7 ? n - 1 : (n == 10 ? 7 : kNone);
}

// ---- ephemeris fields: string, lowest bit, width ----------------------------
// String 5: tb in 15-min units, accepted up to 95 (23 h 45 min).
constexpr unsigned kTbString = 5;
constexpr std::int32_t kTb = 40, kTbW = 7;
constexpr std::uint32_t kTbUnitMin = 15, kTbMaxMin = 1425, kTbUnitS = 900;
// String 1: clock offset tau_n (time of day in glovtbits.hpp).
constexpr std::int32_t kTau = 8, kTauW = 22;
// String 6: gamma_n.  String 7: delta tau_n.  String 10: N_T.  String 3: M.
constexpr std::int32_t kGamma = 35, kGammaW = 11;
constexpr std::int32_t kDTau = 40, kDTauW = 5;
constexpr std::int32_t kNt = 8, kNtW = 11;
constexpr std::int32_t kM = 45, kMW = 2;

// Position, velocity and lunisolar acceleration, in the order they are
// decoded and checked: scale and bound in km, km/s, km/s^2 (the ICD's
// ranges, inclusive), stored in metres.
struct StateField {
    unsigned string;
    std::int32_t pos, width;
    double scale, limit;
    double tblOprGlo_t::*field;
};
constexpr double kPosScale = 0x1p-13, kPosLimit = 27000.0;  // km
constexpr double kVelScale = 0x1p-23, kVelLimit = 4.3;      // km/s
constexpr double kAccScale = 0x1p-30, kAccLimit = 6.2e-9;   // km/s^2
constexpr StateField kState[] = {
    {2, 8, 29, kPosScale, kPosLimit, &tblOprGlo_t::x},
    {5, 8, 27, kVelScale, kVelLimit, &tblOprGlo_t::vx},
    {2, 37, 5, kAccScale, kAccLimit, &tblOprGlo_t::ax},
    {3, 8, 29, kPosScale, kPosLimit, &tblOprGlo_t::y},
    {6, 8, 27, kVelScale, kVelLimit, &tblOprGlo_t::vy},
    {3, 37, 5, kAccScale, kAccLimit, &tblOprGlo_t::ay},
    {4, 8, 29, kPosScale, kPosLimit, &tblOprGlo_t::z},
    {7, 8, 27, kVelScale, kVelLimit, &tblOprGlo_t::vz},
    {4, 37, 5, kAccScale, kAccLimit, &tblOprGlo_t::az},
};

// ---- time-parameter fields: slot (0-based), lowest bit, width -----------------
constexpr unsigned kSlotNa = 3, kSlotN4 = 1, kSlotCoarse = 3, kSlotFine = 4, kSlotUt1 = 5;
constexpr std::int32_t kNa = 36, kNaW = 11;
constexpr std::int32_t kN4 = 19, kN4W = 5;
// tau_c: a 28-bit sign-magnitude coarse part in 2^-27 s and a 4-bit fine
// part in 2^-31 s that extends its magnitude.
constexpr std::int32_t kTauCCoarse = 8, kTauCCoarseW = 28, kTauCFine = 42, kTauCFineW = 4;
constexpr double kTauCCoarseScale = 0x1p-27, kTauCFineScale = 0x1p-31;
constexpr std::int32_t kB1 = 36, kB1W = 11, kB2 = 26, kB2W = 10, kKp = 24, kKpW = 2;
constexpr double kB1Scale = 0x1p-10, kB2Scale = 0x1p-16;

constexpr unsigned kStr8 = 8, kStr9 = 9, kStr10 = 10;
constexpr std::uint32_t kPhases = 3;  // 10-s frames of a 30-s cycle

}  // namespace

// ================================ ephemeris ================================

void OprGloVt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGloVt, block, tm)) return;
    const unsigned n = str.getNum();
    if (n == 1) clear();
    const unsigned k = slotOfString(n);
    if (k < kSlots) str_[k] = str;
}

bool OprGloVt_t::isCmplt() const noexcept {
    for (const NavInfStr_t& str : str_)
        if (!str.isCmplt()) return false;
    for (unsigned k = 1; k < kSlots; ++k) {
        const std::uint32_t prev = str_[k - 1].getTmResived(), t = str_[k].getTmResived();
        if (t < prev || t - prev > kMaxStep) return false;
    }
    return true;
}

bool OprGloVt_t::getTbl(tblOprGlo_t* tbl, tblHdr_t* /*hdr*/) const noexcept {
    if (!isCmplt()) return true;
    tbl->actual = 1;
    // Seven bytes a string; the last three of each 10-byte image stay as
    // they were.
    for (unsigned k = 0; k < kSlots; ++k) {
        const unsigned n = str_[k].getLData();
        std::memcpy(tbl->str[k], str_[k].getData(), n < sizeof tbl->str[k] ? n : sizeof tbl->str[k]);
    }
    auto img = [this](unsigned string) { return str_[slotOfString(string)].getData(); };

    const std::uint32_t tb = u(img(kTbString), kTb, kTbW);
    if (tb * kTbUnitMin > kTbMaxMin) return false;
    tbl->tb = tb * kTbUnitS;
    const std::uint8_t* s1 = img(1);
    tbl->tk = u(s1, glovt::kHours, glovt::kHoursW) * 3600u + u(s1, glovt::kMinutes, glovt::kMinutesW) * 60u +
              u(s1, glovt::kTens, glovt::kTensW) * 10u;
    for (const StateField& f : kState) {
        const double v = s(img(f.string), f.pos, f.width, f.scale);
        if (std::fabs(v) > f.limit) return false;  // -0.0 passes
        tbl->*f.field = v * kKm;
    }
    tbl->gamma = s(img(6), kGamma, kGammaW, 0x1p-40);
    tbl->tau = s(s1, kTau, kTauW, 0x1p-30);
    tbl->dTau = s(img(7), kDTau, kDTauW, 0x1p-30);
    tbl->ura = 0.0;  // the high-accuracy message carries no accuracy index
    tbl->nt = static_cast<unsigned short>(u(img(10), kNt, kNtW));
    tbl->m = static_cast<unsigned char>(u(img(3), kM, kMW));
    return true;
}

void OprGloVt_t::clear() noexcept {
    for (NavInfStr_t& str : str_) str.clear();
}

// ============================ time parameters =============================

void TmPrmGloVt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGloVt, block, tm)) return;
    const unsigned n = str.getNum();
    if (n == 1) {
        const std::uint32_t tens = u(str.getData(), glovt::kTens, glovt::kTensW);
        if (tens == 0 || tens == kPhases) clear();  // 0 or 30 s past the minute: a new cycle
        numPageNow_ = tens % kPhases;
        return;
    }
    int slot = -1;
    switch (numPageNow_) {
        case 0:
            slot = n == kStr8 ? 0 : (n == kStr10 ? 1 : -1);
            break;
        case 1:
            slot = n == kStr8 ? 2 : (n == kStr10 ? 1 : -1);
            break;
        case 2:
            slot = n == kStr8 ? 3 : (n == kStr9 ? 4 : (n == kStr10 ? 5 : -1));
            break;
        default:  // no string 1 yet
            break;
    }
    if (slot >= 0) str_[slot] = str;
}

bool TmPrmGloVt_t::isCmplt() const noexcept {
    for (const NavInfStr_t& str : str_)
        if (!str.isCmplt()) return false;
    const std::uint32_t t1 = str_[0].getTmResived();
    for (unsigned k = 1; k < kSlots; ++k)
        if (str_[k].getTmResived() - t1 > kMaxStep) return false;  // unsigned: none before slot 1
    return true;
}

bool TmPrmGloVt_t::getTbl(tblTmPrmGlo_t* tbl, tblHdr_t* /*hdr*/) const noexcept {
    if (!isCmplt()) return true;
    tbl->actual = 1;
    tbl->na = u(str_[kSlotNa].getData(), kNa, kNaW);
    tbl->n4 = u(str_[kSlotN4].getData(), kN4, kN4W);
    const double coarse = s(str_[kSlotCoarse].getData(), kTauCCoarse, kTauCCoarseW, kTauCCoarseScale);
    const double fine = us(str_[kSlotFine].getData(), kTauCFine, kTauCFineW, kTauCFineScale);
    // The fine part extends the magnitude, so the sign is the coarse part's
    // sign bit: a negative value below 2^-27 s is sent as a negative-zero
    // coarse part and must stay negative.
    tbl->tauC = std::signbit(coarse) ? coarse - fine : coarse + fine;
    tbl->tauGps = 0.0;  // not broadcast in the high-accuracy message
    const std::uint8_t* ut1 = str_[kSlotUt1].getData();
    tbl->b1 = s(ut1, kB1, kB1W, kB1Scale);
    tbl->b2 = s(ut1, kB2, kB2W, kB2Scale);
    tbl->kp = static_cast<unsigned char>(u(ut1, kKp, kKpW));
    return true;
}

void TmPrmGloVt_t::clear() noexcept {
    numPageNow_ = kNoPage;
    for (NavInfStr_t& str : str_) str.clear();
}

}  // namespace qel
