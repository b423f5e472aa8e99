#include "navinf/oprglo.hpp"

#include <cmath>
#include <cstring>

namespace qel {

namespace {

// Field of a stored standard-accuracy string by ICD bit numbers: the least
// significant bit and the width, sign-magnitude when signed (the highest
// bit is the sign).
struct Field {
    std::int32_t lsb;
    std::int32_t width;
    bool sgn;
};

double value(const std::uint8_t* s, Field f, double scale) noexcept {
    return NavInfStr_t::GetValueCT(s, f.lsb, f.width, f.sgn, scale);
}

// GLONASS ICD Table 4.5, strings 1-4.
constexpr Field kTkHours{72, 5, false}, kTkMinutes{66, 6, false}, kTkHalf{65, 1, false};
constexpr Field kVel{41, 24, true};   // bits 64 (sign); 63-41, strings 1-3
constexpr Field kAcc{36, 5, true};    // bits 40 (sign); 39-36
constexpr Field kPos{9, 27, true};    // bits 35 (sign); 34-9
constexpr Field kTb{70, 7, false};    // string 2, bits 76-70
constexpr Field kGamma{69, 11, true}; // string 3, bits 79 (sign); 78-69
constexpr Field kTau{59, 22, true};   // string 4, bits 80 (sign); 79-59
constexpr Field kDTau{54, 5, true};   // string 4, bits 58 (sign); 57-54
constexpr Field kFt{30, 4, false};    // string 4, bits 33-30
constexpr Field kNt{16, 11, false};   // string 4, bits 26-16
constexpr Field kM{9, 2, false};      // string 4, bits 10-9
// String 5 and string 14 of frame 5.
constexpr Field kNa{70, 11, false}, kN4{32, 5, false}, kTauC{38, 32, true}, kTauGps{10, 22, true};
constexpr Field kB1{70, 11, true}, kB2{60, 10, true}, kKp{58, 2, false};

// ICD ranges of the immediate data, inclusive.
constexpr double kMaxVel = 4.3;       // km/s
constexpr double kMaxAcc = 6.2e-9;    // km/s^2
constexpr double kMaxPos = 27000.0;   // km
constexpr double kMaxTbMin = 1425.0;  // minutes of the day (tb = 95)

constexpr std::int32_t kFrameWindow = 30;      // s: strings 2-4 within one frame of string 1
constexpr std::int32_t kSuperframe = 150;      // s
constexpr std::uint8_t kRefused = 0x30;        // header flag of a refused ephemeris

bool within(double v, double bound) noexcept { return v >= -bound && v <= bound; }

}  // namespace

std::uint32_t gloStringTk(const std::uint8_t* s) noexcept {
    const auto h = static_cast<std::uint32_t>(value(s, kTkHours, 1.0));
    const auto m = static_cast<std::uint32_t>(value(s, kTkMinutes, 1.0));
    const auto half = static_cast<std::uint32_t>(value(s, kTkHalf, 1.0));
    return h * 3600u + m * 60u + 30u * half;
}

// The remainder within 150 s picks the frame: tk = 3750 leaves 0 and gives frame 1, tk = 3870
// leaves 120 and gives frame 5.
std::uint32_t gloFrameOfTk(std::uint32_t tk) noexcept { return (tk % 150u) / 30u + 1u; }

double OprGloCt_t::uraOfFt(unsigned ft) noexcept {
    static constexpr double kFtMetres[16] = {1, 2, 2.5, 4, 5, 7, 10, 12, 14, 16, 32, 64, 128, 256, 512, 1024};
    // Masking keeps the index inside the 16 entries, so 18 reads entry 2, which is 2.5 m.
    return kFtMetres[ft & 15u];
}

void OprGloCt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t s;
    if (!s.createFromx0c(NavInfStr_t::kGloCt, block, tm)) return;
    const unsigned m = s.getNum();
    // Clearing before filing keeps strings 2-4 of the previous set from being combined with the
    // new string 1.
    if (m == 1) clear();
    if (m >= 1 && m <= 4) str_[m - 1] = s;
}

bool OprGloCt_t::isCmplt() const noexcept {
    for (const auto& s : str_)
        if (!s.isCmplt()) return false;
    const std::uint32_t t1 = str_[0].getTmResived();
    for (int k = 1; k < 4; ++k)
        if (static_cast<std::int32_t>(str_[k].getTmResived() - t1) > kFrameWindow) return false;
    // A string older than string 1 gives a negative difference and passes the loop above, so order
    // is tested separately here; equal times pass.
    for (int k = 1; k < 4; ++k)
        if (str_[k - 1].getTmResived() > str_[k].getTmResived()) return false;
    return true;
}

bool OprGloCt_t::getTbl(tblOprGlo_t* tbl, tblHdr_t* hdr) noexcept {
    if (!isCmplt()) return true;
    tbl->actual = 1;
    // The decoding is a function of the four images alone, and outside this
    // assembler only the actual flag of its table is written: when the
    // table already holds the decoding of the same images, it stands.
    bool same = decodedInto_ == tbl;
    for (int k = 0; k < 4 && same; ++k)
        same = std::memcmp(tbl->str[k], str_[k].getData(), str_[k].getLData()) == 0;
    if (same) return true;
    decodedInto_ = nullptr;
    for (int k = 0; k < 4; ++k) std::memcpy(tbl->str[k], str_[k].getData(), str_[k].getLData());
    const std::uint8_t* s1 = tbl->str[0];
    const std::uint8_t* s2 = tbl->str[1];
    const std::uint8_t* s3 = tbl->str[2];
    const std::uint8_t* s4 = tbl->str[3];

    // Decoded in the ICD's order; the first value outside its range refuses
    // the set.  Ranges are checked in km, km/s, km/s^2 and minutes.
    bool ok = true;
    auto take = [&ok](double v, double bound, double toTable, double& out) {
        if (!ok) return;
        if (!within(v, bound)) {
            ok = false;
            return;
        }
        out = v * toTable;
    };
    tbl->tk = gloStringTk(s1);
    take(value(s1, kVel, 0x1p-20), kMaxVel, 1000.0, tbl->vx);
    take(value(s1, kAcc, 0x1p-30), kMaxAcc, 1000.0, tbl->ax);
    take(value(s1, kPos, 0x1p-11), kMaxPos, 1000.0, tbl->x);
    if (ok) {
        const double tb = value(s2, kTb, 1.0);
        if (tb * 15.0 <= kMaxTbMin) {
            tbl->tb = static_cast<std::uint32_t>(tb) * 900u;
        } else {
            ok = false;
        }
    }
    take(value(s2, kVel, 0x1p-20), kMaxVel, 1000.0, tbl->vy);
    take(value(s2, kAcc, 0x1p-30), kMaxAcc, 1000.0, tbl->ay);
    take(value(s2, kPos, 0x1p-11), kMaxPos, 1000.0, tbl->y);
    if (ok) tbl->gamma = value(s3, kGamma, 0x1p-40);
    take(value(s3, kVel, 0x1p-20), kMaxVel, 1000.0, tbl->vz);
    take(value(s3, kAcc, 0x1p-30), kMaxAcc, 1000.0, tbl->az);
    take(value(s3, kPos, 0x1p-11), kMaxPos, 1000.0, tbl->z);
    if (!ok) {
        hdr->badNavInfCt = static_cast<unsigned char>(hdr->badNavInfCt | kRefused);
        tbl->actual = 0;
        clear();
        return false;
    }
    tbl->tau = value(s4, kTau, 0x1p-30);
    tbl->dTau = value(s4, kDTau, 0x1p-30);
    tbl->ura = uraOfFt(static_cast<unsigned>(value(s4, kFt, 1.0)));
    tbl->nt = static_cast<unsigned short>(value(s4, kNt, 1.0));
    tbl->m = static_cast<unsigned char>(value(s4, kM, 1.0));
    decodedInto_ = tbl;
    return true;
}

void OprGloCt_t::clear() noexcept {
    for (auto& s : str_) s.clear();
}

bool OprGloCt_t::check(const std::uint8_t* images, tblOprGlo_t* tbl, tblHdr_t* hdr) noexcept {
    // Image k goes to slot k, so the images must be in string order 1-4; they replace strings
    // collected by upx0c.
    for (int k = 0; k < 4; ++k) str_[k].check(NavInfStr_t::kGloCt, images + 10 * k);
    return getTbl(tbl, hdr);
}

void TmPrmGloCt_t::upx0c(const x0c::Block& block, std::uint32_t tm) noexcept {
    NavInfStr_t s;
    if (!s.createFromx0c(NavInfStr_t::kGloCt, block, tm)) return;
    switch (s.getNum()) {
        case 1: {
            const std::uint32_t f = gloFrameOfTk(gloStringTk(s.getData()));
            // clear() also resets numPageNow_, so the frame number has to be stored after it.
            if (f == 1) clear();
            numPageNow_ = f;
            break;
        }
        case 5:
            str5_ = s;
            break;
        case 14:
            // In frames 1-4 string 14 carries almanac.
            if (numPageNow_ == 5) str14_ = s;
            break;
        default:
            break;
    }
}

bool TmPrmGloCt_t::isCmplt() const noexcept {
    if (numPageNow_ == kNoFrame || !str5_.isCmplt() || !str14_.isCmplt()) return false;
    const std::uint32_t t5 = str5_.getTmResived(), t14 = str14_.getTmResived();
    // If the next superframe's string 1 is missed, a newer string 5 can overwrite the one that
    // preceded string 14; this rejects that pair.
    if (t5 > t14) return false;
    const std::int64_t d = static_cast<std::int32_t>(t14 - t5);
    return (d < 0 ? -d : d) <= kSuperframe;
}

bool TmPrmGloCt_t::getTbl(tblTmPrmGlo_t* tbl, tblHdr_t*) const noexcept {
    if (!isCmplt()) return true;
    const std::uint8_t* s5 = str5_.getData();
    const std::uint8_t* s14 = str14_.getData();
    tbl->actual = 1;
    tbl->na = static_cast<std::uint32_t>(value(s5, kNa, 1.0));
    tbl->n4 = static_cast<std::uint32_t>(value(s5, kN4, 1.0));
    tbl->tauC = value(s5, kTauC, 0x1p-31);
    tbl->tauGps = value(s5, kTauGps, 0x1p-30);
    tbl->b1 = value(s14, kB1, 0x1p-10);
    tbl->b2 = value(s14, kB2, 0x1p-16);
    tbl->kp = static_cast<unsigned char>(value(s14, kKp, 1.0));
    return true;
}

void TmPrmGloCt_t::clear() noexcept {
    str5_.clear();
    str14_.clear();
    numPageNow_ = kNoFrame;
}

}  // namespace qel
