/*
 * Collects GPS subframes 1 to 3 as they arrive and turns a complete set into scaled ephemeris
 * values in a caller's table. Each block passes through upx0c into one of three slots, and getTbl
 * does nothing until isCmplt accepts all three. The table keeps the raw images beside the decoded
 * values, so a later getTbl can compare them with the held subframes and skip the arithmetic when
 * nothing changed.
 */
#include "navinf/oprgps.hpp"

#include <cmath>
#include <cstring>

#include "navinf/gpsbits.hpp"

namespace qel {

namespace {

using gpsbits::kPi;
using gpsbits::s;
using gpsbits::u;

// Subframe ages accepted against subframe 1, seconds (one subframe cycle
// of the 12.5-min superframe at most).
constexpr std::int32_t kMaxAge = 750;

// Stored bit positions (lowest bit) and widths, IS-GPS-200 Table 20-I/20-III.
// Subframe 1.
constexpr unsigned kWn = 182, kUra = 176, kHealth = 170, kTgd = 72, kIodc = 64, kToc = 48, kAf2 = 40,
                   kAf1 = 24, kAf0 = 2;
// Subframe 2.
constexpr unsigned kIode = 184, kCrs = 168, kDn = 152, kM0 = 120, kCuc = 104, kE = 72, kCus = 56,
                   kSqrtA = 24, kToe = 8;
// Subframe 3.
constexpr unsigned kCic = 176, kOmega0 = 144, kCis = 128, kI0 = 96, kCrc = 80, kOmega = 48,
                   kOmegaDot = 24, kIdot = 2;

}  // namespace

void OprGps_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGps, block, tm)) return;
    const unsigned n = str.getNum();
    // Clearing comes before storing, so subframes 2 and 3 of an earlier set can't be paired with a
    // new subframe 1.
    if (n == 1) clear();
    if (n >= 1 && n <= 3) sf_[n - 1] = str;
}

bool OprGps_t::isCmplt() const noexcept {
    if (!sf_[0].isCmplt() || !sf_[1].isCmplt() || !sf_[2].isCmplt()) return false;
    const std::uint32_t t1 = sf_[0].getTmResived();
    // An age of exactly 750 s still passes; 751 s makes the set incomplete.
    for (int k = 1; k < 3; ++k)
        if (static_cast<std::int32_t>(sf_[k].getTmResived() - t1) > kMaxAge) return false;
    return true;
}

double OprGps_t::uraOf(unsigned index) noexcept {
    // The two branches meet without overlap: index 6 gives 2^4 = 16 m and index 7 gives 2^5 = 32
    // m. Dividing by 2.0 keeps the half steps, so index 3 gives 2^2.5, about 5.7 m.
    return index <= 6 ? std::pow(2.0, 1.0 + index / 2.0) : std::pow(2.0, static_cast<double>(index) - 2.0);
}

void OprGps_t::getTbl(tblOprGps_t* tbl) const noexcept {
    if (!isCmplt()) return;
    // Set ahead of the shortcut below, so a flag lowered elsewhere is raised again even when the
    // decoded values stand.
    tbl->actual = 1;
    // The decoding is a function of the three images alone, and outside
    // this assembler only the actual flag of its table is written: when the
    // table already holds the decoding of the same images, it stands.
    if (decodedInto_ == tbl && std::memcmp(tbl->sf1, sf_[0].getData(), sf_[0].getLData()) == 0 &&
        std::memcmp(tbl->sf2, sf_[1].getData(), sf_[1].getLData()) == 0 &&
        std::memcmp(tbl->sf3, sf_[2].getData(), sf_[2].getLData()) == 0)
        return;
    std::memcpy(tbl->sf1, sf_[0].getData(), sf_[0].getLData());
    std::memcpy(tbl->sf2, sf_[1].getData(), sf_[1].getLData());
    std::memcpy(tbl->sf3, sf_[2].getData(), sf_[2].getLData());

    const std::uint8_t* a = tbl->sf1;
    tbl->wn = static_cast<unsigned short>(u(a, kWn, 10));
    tbl->ura = uraOf(u(a, kUra, 4));
    tbl->health = static_cast<unsigned char>(u(a, kHealth, 6));
    tbl->tgd = s(a, kTgd, 8) * 0x1p-31;
    tbl->iodc = static_cast<unsigned char>(u(a, kIodc, 8));
    // Sent in units of 16 s: a raw 450 becomes 7200 s.
    tbl->toc = u(a, kToc, 16) * 16u;
    tbl->af2 = s(a, kAf2, 8) * 0x1p-55;
    tbl->af1 = s(a, kAf1, 16) * 0x1p-43;
    tbl->af0 = s(a, kAf0, 22) * 0x1p-31;

    const std::uint8_t* b = tbl->sf2;
    tbl->iode = static_cast<unsigned char>(u(b, kIode, 8));
    tbl->crs = s(b, kCrs, 16) * 0x1p-5;
    // Angles and their rates arrive in semicircles, hence the factor kPi to reach radians.
    tbl->dn = s(b, kDn, 16) * 0x1p-43 * kPi;
    tbl->m0 = s(b, kM0, 32) * 0x1p-31 * kPi;
    tbl->cuc = s(b, kCuc, 16) * 0x1p-29;
    // Unsigned, unlike its neighbours: the top bit is magnitude, and the largest raw value stays
    // just under 0.5.
    tbl->e = u(b, kE, 32) * 0x1p-33;
    tbl->cus = s(b, kCus, 16) * 0x1p-29;
    tbl->sqrtA = u(b, kSqrtA, 32) * 0x1p-19;
    tbl->toe = u(b, kToe, 16) * 16u;

    const std::uint8_t* c = tbl->sf3;
    tbl->cic = s(c, kCic, 16) * 0x1p-29;
    tbl->omega0 = s(c, kOmega0, 32) * 0x1p-31 * kPi;
    tbl->cis = s(c, kCis, 16) * 0x1p-29;
    tbl->i0 = s(c, kI0, 32) * 0x1p-31 * kPi;
    tbl->crc = s(c, kCrc, 16) * 0x1p-5;
    tbl->omega = s(c, kOmega, 32) * 0x1p-31 * kPi;
    tbl->omegaDot = s(c, kOmegaDot, 24) * 0x1p-43 * kPi;
    tbl->idot = s(c, kIdot, 14) * 0x1p-43 * kPi;
    // Recorded last, once every field matches the copied images.
    decodedInto_ = tbl;
}

void OprGps_t::clear() noexcept {
    // decodedInto_ survives, so collecting identical subframes again needs no new decoding.
    for (auto& sf : sf_) sf.clear();
}

void OprGps_t::check(const std::uint8_t* images, tblOprGps_t* tbl) noexcept {
    // The buffer must hold 72 bytes, with subframe 2 at offset 24 and subframe 3 at 48.
    for (int k = 0; k < 3; ++k) sf_[k].check(NavInfStr_t::kGps, images + 24 * k);
    getTbl(tbl);
}

}  // namespace qel
