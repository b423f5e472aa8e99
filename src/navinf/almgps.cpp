#include "navinf/almgps.hpp"

#include "navinf/gpsbits.hpp"

namespace qel {

namespace {

using gpsbits::kPi;
using gpsbits::s;
using gpsbits::u;

constexpr std::uint32_t kSuperframe = 750;  // s, 25 pages of 30 s
constexpr std::uint32_t kPageLength = 30;   // s
constexpr unsigned kSvidUtcIon = 56;        // subframe 4 page 18

// Page 25 of subframe 5: toa and WNa (word 3).
constexpr unsigned kToa = 176, kWna = 168;

// Almanac page fields (IS-GPS-200 Table 20-VI), stored bit positions.
constexpr unsigned kAlmAf0Hi = 16, kAlmAf0Lo = 2, kAlmAf1 = 5, kAlmM0 = 24, kAlmOmega = 48,
                   kAlmOmega0 = 72, kAlmSqrtA = 96, kAlmHealth = 120, kAlmOmegaDot = 128,
                   kAlmDi = 144, kAlmToa = 160, kAlmE = 168;

// GPS-UTC and ionosphere fields of page 18 (IS-GPS-200 Table 20-X).
constexpr unsigned kA1 = 96, kA0 = 64, kTot = 56, kWnt = 48, kDtLs = 40, kWnLsf = 32, kDn = 24,
                   kDtLsf = 16;
constexpr unsigned kAlpha[4] = {176, 168, 160, 152};
constexpr unsigned kBeta[4] = {144, 136, 128, 120};
constexpr double kAlphaScale[4] = {0x1p-30, 0x1p-27, 0x1p-24, 0x1p-24};
constexpr double kBetaScale[4] = {0x1p11, 0x1p14, 0x1p16, 0x1p16};

// The PRN slot a page fills, 0 for none: subframe 5 pages 1-24 carry PRN
// 1-24; subframe 4 pages 2-5 and 7-10 carry PRN 25-32.
unsigned prnOfPage(unsigned subframe, std::uint32_t page) noexcept {
    if (subframe == 5) return page <= 24 ? page : 0;
    if (page >= 2 && page <= 5) return 23 + page;
    if (page >= 7 && page <= 10) return 22 + page;
    return 0;
}

// Lowest stored bit of the 6-bit health of a PRN on page 25: subframe 5
// words 4-9 hold PRN 1-24, four a word from word bit 1; subframe 4 holds
// PRN 25 in word 8 bits 19-24, PRN 26-29 in word 9, PRN 30-32 in word 10.
unsigned healthBit(unsigned prn, bool& inSf4) noexcept {
    inSf4 = prn >= 25;
    if (prn <= 24) {
        const unsigned word = 4 + (prn - 1) / 4;
        return 240 - 24 * word + 18 - 6 * ((prn - 1) % 4);
    }
    if (prn == 25) return 48;
    if (prn <= 29) return 42 - 6 * (prn - 26);
    return 18 - 6 * (prn - 30);
}

}  // namespace

std::uint32_t AlmGps_t::extendWeek(std::uint32_t wn, std::uint32_t wna8) noexcept {
    const std::int32_t lo = static_cast<std::int32_t>(wn % 256);
    std::int32_t block = static_cast<std::int32_t>(wn) - lo;
    const std::int32_t d = static_cast<std::int32_t>(wna8) - lo;
    if (d > 128) block -= 256;
    if (d < -128) block += 256;
    // An almanac week stepped below week 0 belongs to the previous week
    // cycle: store 0, the oldest week, so that it never outranks an almanac
    // whose week follows the current one.
    const std::int32_t w = block + static_cast<std::int32_t>(wna8);
    return w < 0 ? 0u : static_cast<std::uint32_t>(w);
}

void AlmGps_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGps, block, tm)) return;
    const unsigned n = str.getNum();
    if (n == 1) {
        // The subframe starts at 6 (TOW count - 1) s of the week and opens
        // the 30-s frame of its page.
        const std::uint32_t tow = u(str.getData(), gpsbits::kHowTow, 17);
        const std::uint32_t t = 6u * (tow - 1u);
        const std::uint32_t page = (t % kSuperframe) / kPageLength + 1;
        if (page == 1) clear();
        numPageNow_ = page;
        sf1_ = str;
        return;
    }
    if ((n != 4 && n != 5) || numPageNow_ == kNoPage) return;
    if (numPageNow_ == 25) {
        (n == 4 ? sf4p25_ : sf5p25_) = str;
        return;
    }
    const unsigned prn = prnOfPage(n, numPageNow_);
    if (prn != 0) prn_[prn - 1] = str;
}

bool AlmGps_t::isCmplt() const noexcept {
    if (numPageNow_ == kNoPage) return false;
    if (!sf4p25_.isCmplt() || !sf5p25_.isCmplt() || !sf1_.isCmplt()) return false;
    for (unsigned k = 1; k <= 32; ++k) {
        const NavInfStr_t& p = prn_[k - 1];
        if (!p.isCmplt()) return false;
        const unsigned svid = p.getSvid();
        if (svid != 0 && svid != k) return false;
    }
    const std::uint32_t t1 = sf1_.getTmResived();
    if (sf5p25_.getTmResived() - t1 > kSuperframe) return false;
    if (sf4p25_.getTmResived() - t1 > kSuperframe) return false;
    for (const NavInfStr_t& p : prn_) {
        const std::int64_t d = static_cast<std::int32_t>(p.getTmResived() - t1);
        if ((d < 0 ? -d : d) > kSuperframe) return false;
    }
    return true;
}

void AlmGps_t::getTbl(tblAlmGps_t* tbl) const noexcept {
    if (!isCmplt()) return;
    tbl->actual = 1;
    tbl->tmResived = sf5p25_.getTmResived();
    const std::uint8_t* p25 = sf5p25_.getData();
    const std::uint8_t* p25sf4 = sf4p25_.getData();
    tbl->toa = u(p25, kToa, 8) * 4096u;
    tbl->wna = extendWeek(u(sf1_.getData(), gpsbits::kWeek, 10), u(p25, kWna, 8));

    for (unsigned k = 1; k <= 32; ++k) {
        tblAlmGpsRec_t& r = tbl->alm[k - 1];
        r.onEmpty = 0;
        bool inSf4 = false;
        const unsigned hb = healthBit(k, inSf4);
        const std::uint32_t health = u(inSf4 ? p25sf4 : p25, hb, 6);
        const NavInfStr_t& page = prn_[k - 1];
        if (health == 63 || page.getSvid() == 0) {
            r.onEmpty = 1;
            continue;
        }
        const std::uint8_t* a = page.getData();
        // af0: word 10 bits 1-8 are its high 8 bits, bits 20-22 its low 3.
        const std::uint32_t af0 = (u(a, kAlmAf0Hi, 8) << 3) | u(a, kAlmAf0Lo, 3);
        r.af0 = static_cast<double>(af0 >= 1024u ? static_cast<std::int32_t>(af0) - 2048 : static_cast<std::int32_t>(af0)) * 0x1p-20;
        r.af1 = s(a, kAlmAf1, 11) * 0x1p-38;
        r.m0 = s(a, kAlmM0, 24) * 0x1p-23 * kPi;
        r.omega = s(a, kAlmOmega, 24) * 0x1p-23 * kPi;
        r.omega0 = s(a, kAlmOmega0, 24) * 0x1p-23 * kPi;
        r.sqrtA = u(a, kAlmSqrtA, 24) * 0x1p-11;
        r.healL = static_cast<unsigned char>(u(a, kAlmHealth, 8));
        r.omegaDot = s(a, kAlmOmegaDot, 16) * 0x1p-38 * kPi;
        r.dI = s(a, kAlmDi, 16) * 0x1p-19 * kPi;
        r.toa = u(a, kAlmToa, 8) * 4096u;
        r.e = u(a, kAlmE, 16) * 0x1p-21;
        if (r.toa != tbl->toa) {
            // A page of another almanac: the table is not one almanac.
            tbl->actual = 0;
            return;
        }
    }
}

void AlmGps_t::clear() noexcept {
    numPageNow_ = kNoPage;
    sf1_.clear();
    sf4p25_.clear();
    sf5p25_.clear();
    for (auto& p : prn_) p.clear();
}

namespace {

// Keeps the block's subframe when it is subframe 4 page 18 (SV ID 56).
void takePage18(NavInfStr_t& slot, const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (str.createFromx0c(NavInfStr_t::kGps, block, tm) && str.getNum() == 4 && str.getSvid() == kSvidUtcIon)
        slot = str;
}

}  // namespace

void TmPrmGps_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept { takePage18(page18_, block, tm); }

void TmPrmGps_t::getTbl(tblTimePrmGps_t* tbl) const noexcept {
    if (!isCmplt()) return;
    const std::uint8_t* a = page18_.getData();
    tbl->actual = 1;
    tbl->a1 = s(a, kA1, 24) * 0x1p-50;
    tbl->a0 = s(a, kA0, 32) * 0x1p-30;
    tbl->tot = u(a, kTot, 8) * 4096u;
    tbl->wnt = u(a, kWnt, 8);
    tbl->dtLs = s(a, kDtLs, 8);
    tbl->wnLsf = u(a, kWnLsf, 8);
    tbl->dnLsf = u(a, kDn, 8);
    tbl->dtLsf = s(a, kDtLsf, 8);
}

void IonGps_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept { takePage18(page18_, block, tm); }

void IonGps_t::getTbl(tblIonGps_t* tbl) const noexcept {
    if (!isCmplt()) return;
    const std::uint8_t* a = page18_.getData();
    tbl->actual = 1;
    for (int i = 0; i < 4; ++i) {
        tbl->alpha[i] = s(a, kAlpha[i], 8) * kAlphaScale[i];
        tbl->beta[i] = s(a, kBeta[i], 8) * kBetaScale[i];
    }
}

}  // namespace qel
