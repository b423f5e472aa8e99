/*
 * Formats the library's tables as text on a stream the caller supplies and changes none of them.
 * The satellite-set printers chain the header printer with a detail printer, and the almanac
 * printers go on to their records only when the table is actual. The almanac assembler's own dump
 * is defined here too and builds its single line from several writes, so threads sharing a stream
 * can mix their pieces.
 */
#include "diag/prnt_tbl.hpp"

#include "navinf/almglo.hpp"

namespace qel {

namespace {

// Labels of signal indices 0-3 of the observation arrays.
constexpr const char* kSignalLabels[4] = {"C1", "C2", "B1", "B2"};

// Variadic arguments are not converted to match the format, so the unsigned fields become int here
// to fit %d.
int d(unsigned v) noexcept { return static_cast<int>(v); }

}  // namespace

void prntTbl_t::tblHdr(std::FILE* out, const tblHdr_t& t) noexcept {
    std::fprintf(out, "p tblHdr_t length:%03d num:%02d lit:%02d sys:%02d badNavInfCt:%02d badNavInfVt:%02d\n",
                 d(t.length), d(t.num), d(t.lit), d(t.sys), d(t.badNavInfCt), d(t.badNavInfVt));
}

void prntTbl_t::tblObs(std::FILE* out, const tblObs_t& t) noexcept {
    // The time tag is in hexadecimal, padded to six digits: 86400 prints as 015180.
    std::fprintf(out, "p tblObs_t length:%03d tmQel:%06x \n", d(t.length), t.tmQel);
    // The bound matches kSignalLabels; a further signal needs a label first.
    for (int i = 0; i < 4; ++i) {
        std::fprintf(out, "%2s ", kSignalLabels[i]);
        // Any non-zero flag prints the values, while the smoothers take in a signal only when its
        // flag is exactly 1.
        if (t.actual[i] != 0)
            std::fprintf(out, "actual:%02d psvd:%15.3f dop:%5.3f faze:%15.3f ampl:%03u\n", d(t.actual[i]), t.psvd[i],
                         t.dop[i], t.faze[i], t.ampl[i]);
        else
            std::fprintf(out, "actual:%02d\n", 0);
    }
}

// Both pointers are followed unchecked, so the set must have a header and observations.
void prntTbl_t::tblSatGlo(std::FILE* out, const tblSatGlo_t& t) noexcept {
    tblHdr(out, *t.hdr);
    tblObs(out, *t.obs);
}

void prntTbl_t::tblSatGps(std::FILE* out, const tblSatGps_t& t) noexcept {
    tblHdr(out, *t.hdr);
    tblAlmGps(out, *t.almGps);
}

void prntTbl_t::tblAddInf(std::FILE* out, const tblAddInf_t& t) noexcept {
    std::fprintf(out, "p tblAddInf_t length:%03d actual:%02d\n", d(t.length), d(t.actual));
}

// The array must hold two non-null pointers.
void prntTbl_t::tblOprGlo(std::FILE* out, const tblOprGlo_t* const t[]) noexcept {
    for (int e = 0; e < 2; ++e)
        std::fprintf(out, "p tblOprGlo_t length:%03d actual:%02d\n", d(t[e]->length), d(t[e]->actual));
}

void prntTbl_t::tblTmPrmGlo(std::FILE* out, const tblTmPrmGlo_t* const t[]) noexcept {
    for (int e = 0; e < 2; ++e)
        std::fprintf(out, "p tblTmPrmGlo_t length:%03d actual:%02d\n", d(t[e]->length), d(t[e]->actual));
}

void prntTbl_t::tblAlmGlo(std::FILE* out, const tblAlmGlo_t& t) noexcept {
    std::fprintf(out, "p tblAlmGlo_t length:%03d actual:%02d na:%05u n4:%03u\n", d(t.length), d(t.actual), t.na, t.n4);
    if (t.actual == 0) return;
    // %f keeps six decimals, so a dI of 0.0000004 shows as 0.000000.
    for (const tblAlmGloRec_t& r : t.alm)
        std::fprintf(out, "onErrData:%02d onEmpty:%02d onSystem:%02d num:%02d lit:%02d lambda:%f lambdaT:%f dI:%f\n",
                     d(r.onErrData), d(r.onEmpty), d(r.onSystem), d(r.num), d(r.lit), r.lambda, r.lambdaT, r.dI);
}

void prntTbl_t::tblOprGps(std::FILE* out, const tblOprGps_t& t) noexcept {
    std::fprintf(out, "p tblOprGps_t length:%03d actual:%02d\n", d(t.length), d(t.actual));
}

void prntTbl_t::tblTmPrmGps(std::FILE* out, const tblTimePrmGps_t& t) noexcept {
    std::fprintf(out, "p tblTmPrmGps_t length:%03d actual:%02d\n", d(t.length), d(t.actual));
}

void prntTbl_t::tblAlmGps(std::FILE* out, const tblAlmGps_t& t) noexcept {
    std::fprintf(out, "p tblAlmGps_t length:%03d actual:%02d\n", d(t.length), d(t.actual));
    if (t.actual == 0) return;
    for (const tblAlmGpsRec_t& r : t.alm)
        std::fprintf(out, "onEmpty:%02x healL:%02x\n", static_cast<unsigned>(r.onEmpty), static_cast<unsigned>(r.healL));
}

void prntTbl_t::tblIonGps(std::FILE* out, const tblIonGps_t& t) noexcept {
    std::fprintf(out, "p tblIonGps_t length:%03d actual:%02d\n", d(t.length), d(t.actual));
}

// The assembler's collection state: the current frame of the superframe, the string-5 slot,
// then per almanac record j the completeness of its two strings (slots 2j+1 and 2j+2).
void AlmGloCt_t::print(std::FILE* out) const noexcept {
    std::fprintf(out, "numPageNow=%02u 5=%02d ", numPageNow_, str5_.isCmplt() ? 1 : 0);
    // alm_ counts from 0 and the slots from 1: record 1 reads alm_[2] and alm_[3], which are slots
    // 3 and 4. With only the first complete it prints 010100.
    for (unsigned j = 0; j < kRecords; ++j)
        std::fprintf(out, "%02d%02d%02d ", d(j), alm_[2 * j].isCmplt() ? 1 : 0, alm_[2 * j + 1].isCmplt() ? 1 : 0);
    std::fputc('\n', out);
}

}  // namespace qel
