#include "navinf/almglo.hpp"

#include <cstdlib>
#include <cstring>

#include "navinf/glovtbits.hpp"

namespace qel {

namespace {

constexpr unsigned kFramesPerSuperframe = 5;
constexpr unsigned kRecordsPerFrame = 5;
constexpr unsigned kFirstAlmString = 6;      // strings 6-15 of frames 1-4
constexpr unsigned kLastAlmString = 15;
constexpr unsigned kLastAlmStringFrame5 = 13;  // frame 5: strings 6-13; 14 and 15 are not almanac
constexpr unsigned kString1 = 1, kString5 = 5;
constexpr unsigned kHnAEmpty = 24;  // carrier frequency code that marks an empty almanac position

// ---- standard-accuracy layout (GLONASS ICD 5.1, 4.4 and 4.5; ICD bit numbers) ----
// String 5: NA and N4.
constexpr std::int32_t kNa = 70, kNaW = 11, kN4 = 32, kN4W = 5;
// First almanac string of a record: Cn, nA (MnA in bits 79-78 is not decoded).
constexpr std::int32_t kCn = 80, kNumA = 73, kNumAW = 5;
// Second almanac string: HnA (ln in bit 9 is not decoded).
constexpr std::int32_t kHnA = 10, kHnAW = 5;

// The eight checked almanac parameters, in the order they are decoded and
// checked.  Bounds are the ICD's ranges of the almanac parameters, inclusive; lambda
// and omega cannot leave theirs (magnitudes below one semicircle).
struct Bound {
    double tblAlmGloRec_t::*field;
    double lo, hi;
};
constexpr unsigned kParams = 8;
constexpr Bound kBounds[kParams] = {
    {&tblAlmGloRec_t::tau, -0.0019, 0.0019},              // s
    {&tblAlmGloRec_t::lambda, -1.0, 1.0},                 // semicircles
    {&tblAlmGloRec_t::dI, -0.067, 0.067},                 // semicircles
    {&tblAlmGloRec_t::e, 0.0, 0.03},                      // unsigned
    {&tblAlmGloRec_t::omega, -1.0, 1.0},                  // semicircles
    {&tblAlmGloRec_t::lambdaT, 0.0, 44100.0},             // s, unsigned
    {&tblAlmGloRec_t::dT, -3600.0, 3600.0},               // s per orbit
    {&tblAlmGloRec_t::dTdot, -0x1p-8, 0x1p-8},            // s per orbit^2
};

// Where each parameter lies, in the order of kBounds.  Standard accuracy:
// string (0 first, 1 second of the record), ICD bit of the field's lowest
// magnitude bit, width including the sign bit.
struct CtField {
    unsigned string;
    std::int32_t pos, width;
    bool sgn;
    double scale;
};
constexpr CtField kCtFields[kParams] = {
    {0, 63, 10, true, 0x1p-18},   // tau_nA: 72 sign, 71-63
    {0, 42, 21, true, 0x1p-20},   // lambda_nA: 62 sign, 61-42
    {0, 24, 18, true, 0x1p-20},   // delta i_nA: 41 sign, 40-24
    {0, 9, 15, false, 0x1p-20},   // epsilon_nA: 23-9
    {1, 65, 16, true, 0x1p-15},   // omega_nA: 80 sign, 79-65
    {1, 44, 21, false, 0x1p-5},   // t_lambda_nA: 64-44
    {1, 22, 22, true, 0x1p-9},    // delta T_nA: 43 sign, 42-22
    {1, 15, 7, true, 0x1p-14},    // delta T'_nA: 21 sign, 20-15
};

// High accuracy: string A0-A6 of the record, lowest bit, width.
struct VtField {
    unsigned arr;
    std::int32_t pos, width;
    bool sgn;
    double scale;
};
constexpr VtField kVtFields[kParams] = {
    {0, 32, 10, true, 0x1p-18},   // tau
    {1, 8, 21, true, 0x1p-20},    // lambda
    {4, 29, 18, true, 0x1p-20},   // delta i
    {3, 32, 15, false, 0x1p-20},  // epsilon
    {1, 29, 16, true, 0x1p-15},   // omega
    {4, 8, 21, false, 0x1p-5},    // t_lambda
    {6, 8, 22, true, 0x1p-9},     // delta T
    {6, 30, 7, true, 0x1p-14},    // delta T'
};
// The rest of the high-accuracy almanac.
constexpr std::int32_t kVtMask = 8, kVtMaskTop = 31;  // A0 bits 8-31: operability, satellite 1 in bit 31
static_assert(kVtMaskTop - kVtMask + 1 == static_cast<std::int32_t>(AlmGloVt_t::kRecords));
constexpr std::int32_t kVtNum = 42, kVtNumW = 5;      // A0
constexpr std::int32_t kVtLit = 37, kVtLitW = 5;      // A6
constexpr std::int32_t kVtNa = 36, kVtNaW = 11;       // A5 of record 1
constexpr std::int32_t kVtN4 = 19, kVtN4W = 5;        // A2 of record 1
// Strings of the high-accuracy almanac and where each phase files them.
constexpr unsigned kVtStr8 = 8, kVtStr9 = 9, kVtStr10 = 10;
constexpr unsigned kVtArrOf8[3] = {0, 3, 5};
constexpr unsigned kVtArrOf9[3] = {1, 4, 6};
constexpr unsigned kVtArrOf10 = 2;

std::uint32_t ctU(const std::uint8_t* img, std::int32_t pos, std::int32_t width) noexcept {
    return static_cast<std::uint32_t>(NavInfStr_t::Round(NavInfStr_t::GetValueCT(img, pos, width, false, 1.0)));
}

bool inBounds(double v, const Bound& b) noexcept { return v >= b.lo && v <= b.hi; }  // -0.0 passes

// The all-zero almanac of an unused position (tau is not part of it).
bool orbitAllZero(const tblAlmGloRec_t& r) noexcept {
    return r.dT == 0.0 && r.dTdot == 0.0 && r.lambda == 0.0 && r.dI == 0.0 && r.e == 0.0 && r.omega == 0.0 &&
           r.lambdaT == 0.0;
}

// Almanac slot 1-48 of string m in frame f of the superframe; 0 when the
// string carries no almanac there.
unsigned ctSlotOf(std::uint32_t f, unsigned m) noexcept {
    if (f < 1 || f > kFramesPerSuperframe) return 0;
    const unsigned last = f == kFramesPerSuperframe ? kLastAlmStringFrame5 : kLastAlmString;
    if (m < kFirstAlmString || m > last) return 0;
    return 2 * kRecordsPerFrame * (f - 1) + (m - kFirstAlmString + 1);
}

}  // namespace

// ============================ standard accuracy ============================

void AlmGloCt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGloCt, block, tm)) return;
    const unsigned m = str.getNum();
    if (m == kString1) {
        const std::uint32_t f = frameOfTk(tkOfString1(str.getData()));
        if (f == 1) clear();  // a new superframe
        numPageNow_ = f;
        return;
    }
    if (m == kString5) {
        str5_ = str;
        return;
    }
    if (numPageNow_ == kNoPage) return;
    // The slot follows from broadcast numbers: bound it before use.
    const unsigned k = ctSlotOf(numPageNow_, m);
    if (k >= 1 && k <= kSlots) {
        alm_[k - 1] = str;
        filled_ |= std::uint64_t{1} << (k - 1);
    }
}

bool AlmGloCt_t::isCmplt() const noexcept {
    if (numPageNow_ == kNoPage || !str5_.isCmplt()) return false;
    if (filled_ != kAllSlots) return false;  // some slot not yet filled since the last clear
    for (const NavInfStr_t& s : alm_)
        if (!s.isCmplt()) return false;
    const std::uint32_t t1 = alm_[0].getTmResived();
    std::uint32_t prev = t1;
    for (const NavInfStr_t& s : alm_) {
        const std::uint32_t t = s.getTmResived();
        if (t < prev) return false;
        if (std::llabs(static_cast<std::int32_t>(t - t1)) > AlmGloCt_t::kSuperframeS) return false;
        prev = t;
    }
    return true;
}

bool AlmGloCt_t::getTbl(tblAlmGlo_t* tbl, tblHdr_t* /*hdr*/) const noexcept {
    if (!isCmplt()) return true;
    tbl->actual = 1;
    tbl->tmResived = alm_[kSlots - 1].getTmResived();
    const std::uint8_t* s5 = str5_.getData();
    tbl->na = ctU(s5, kNa, kNaW);
    tbl->n4 = ctU(s5, kN4, kN4W);

    const bool sameTable = decodedInto_ == tbl;
    decodedInto_ = tbl;
    for (unsigned j = 0; j < kRecords; ++j) {
        tblAlmGloRec_t& r = tbl->alm[j];
        const std::uint8_t* str[2] = {alm_[2 * j].getData(), alm_[2 * j + 1].getData()};
        std::uint8_t* from = decodedFrom_[j];
        if (alm_[2 * j].getLData() == kImage && alm_[2 * j + 1].getLData() == kImage) {
            if (sameTable && std::memcmp(from, str[0], kImage) == 0 && std::memcmp(from + kImage, str[1], kImage) == 0)
                continue;
            std::memcpy(from, str[0], kImage);
            std::memcpy(from + kImage, str[1], kImage);
        } else {
            decodedInto_ = nullptr;  // an image of another length: no record is remembered
        }
        r.onErrData = 0;
        r.lit = static_cast<unsigned char>(ctU(str[1], kHnA, kHnAW));
        r.onEmpty = r.lit == kHnAEmpty ? 1 : 0;
        r.onSystem = static_cast<unsigned char>(ctU(str[0], kCn, 1));
        r.num = static_cast<unsigned char>(ctU(str[0], kNumA, kNumAW));
        bool ok = true;
        for (unsigned i = 0; i < kParams && ok; ++i) {
            const CtField& f = kCtFields[i];
            const double v = NavInfStr_t::GetValueCT(str[f.string], f.pos, f.width, f.sgn, f.scale);
            r.*kBounds[i].field = v;
            ok = inBounds(v, kBounds[i]);
        }
        if (!ok) {
            r.onErrData = 1;  // the parameters after the bad one keep their old values
            continue;
        }
        if (orbitAllZero(r) && r.lit != kHnAEmpty) r.onEmpty = 2;
    }
    return true;
}

void AlmGloCt_t::clear() noexcept {
    numPageNow_ = kNoPage;
    str5_.clear();
    for (NavInfStr_t& s : alm_) s.clear();
    filled_ = 0;
}

// ============================= high accuracy ==============================

std::uint32_t AlmGloVt_t::frameOfString1(const std::uint8_t* image) noexcept {
    const std::uint32_t tens = glovt::u(image, glovt::kTens, glovt::kTensW);
    const std::uint32_t minutes = glovt::u(image, glovt::kMinutes, glovt::kMinutesW);
    // Both fields are wider than their range; a value past it is no time
    // and would point past the 24 records (tens 6 or 7 in minute 11).
    if (tens >= glovt::kStepsPerMinute || minutes >= 60) return kNoPage;
    return tens + glovt::kStepsPerMinute * (minutes % 12u);
}

void AlmGloVt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t str;
    if (!str.createFromx0c(NavInfStr_t::kGloVt, block, tm)) return;
    const unsigned m = str.getNum();
    if (m == 1) {
        const std::uint32_t f = frameOfString1(str.getData());
        if (f == 0) clear();  // 0 min 00 s of a 12-min cycle
        // A string 1 without a valid time leaves the frame unknown: its
        // strings are not filed as those of another frame.
        numPageNow_ = f;
        return;
    }
    if (numPageNow_ == kNoPage) return;
    const std::uint32_t rec = numPageNow_ / 3, phase = numPageNow_ % 3;
    if (rec >= kRecords) return;
    if (m == kVtStr10)
        a_[kVtArrOf10][rec] = str;
    else if (m == kVtStr8)
        a_[kVtArrOf8[phase]][rec] = str;
    else if (m == kVtStr9)
        a_[kVtArrOf9[phase]][rec] = str;
}

bool AlmGloVt_t::isCmplt() const noexcept {
    for (const auto& arr : a_)
        for (const NavInfStr_t& s : arr)
            if (!s.isCmplt()) return false;
    return true;
}

bool AlmGloVt_t::getTbl(tblAlmGlo_t* tbl, tblHdr_t* /*hdr*/) const noexcept {
    if (!isCmplt()) return true;
    tbl->actual = 1;
    tbl->na = glovt::u(a_[5][0].getData(), kVtNa, kVtNaW);
    tbl->n4 = glovt::u(a_[2][0].getData(), kVtN4, kVtN4W);
    tbl->tmResived = a_[6][kRecords - 1].getTmResived();

    for (unsigned s = 0; s < kRecords; ++s) {
        tblAlmGloRec_t& r = tbl->alm[s];
        const std::uint8_t* a0 = a_[0][s].getData();
        r.onSystem = static_cast<unsigned char>(glovt::u(a0, kVtMaskTop - static_cast<std::int32_t>(s), 1));
        r.num = static_cast<unsigned char>(glovt::u(a0, kVtNum, kVtNumW));
        r.lit = static_cast<unsigned char>(glovt::u(a_[6][s].getData(), kVtLit, kVtLitW));
        for (unsigned i = 0; i < kParams; ++i) {
            const VtField& f = kVtFields[i];
            r.*kBounds[i].field =
                NavInfStr_t::GetValue(a_[f.arr][s].getData(), f.pos, f.width, f.sgn, f.scale);
        }
        r.onErrData = 0;
        r.onEmpty = r.lit == kHnAEmpty ? 1 : 0;
        for (const Bound& b : kBounds)
            if (!inBounds(r.*b.field, b)) {
                r.onErrData = 1;
                break;
            }
        if (orbitAllZero(r) && r.lit != kHnAEmpty) r.onEmpty = 2;
    }
    return true;
}

void AlmGloVt_t::clear() noexcept {
    numPageNow_ = kNoPage;
    for (auto& arr : a_)
        for (NavInfStr_t& s : arr) s.clear();
}

}  // namespace qel
