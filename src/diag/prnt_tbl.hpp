// Diagnostic dumps of the library's tables: one fixed text line per record, written with
// formatted output and never flushed. Nothing in the library calls them; they serve hosts
// and debugging. Each printer writes to standard output, or to the stream given first.
#pragma once

#include <cstdio>

#include "qel.h"

namespace qel {

class prntTbl_t {
public:
    prntTbl_t() = delete;

    static void tblHdr(const tblHdr_t& t) noexcept { tblHdr(stdout, t); }
    static void tblObs(const tblObs_t& t) noexcept { tblObs(stdout, t); }
    static void tblSatGlo(const tblSatGlo_t& t) noexcept { tblSatGlo(stdout, t); }
    static void tblSatGps(const tblSatGps_t& t) noexcept { tblSatGps(stdout, t); }
    static void tblAddInf(const tblAddInf_t& t) noexcept { tblAddInf(stdout, t); }
    static void tblOprGlo(const tblOprGlo_t* const t[]) noexcept { tblOprGlo(stdout, t); }
    static void tblTmPrmGlo(const tblTmPrmGlo_t* const t[]) noexcept { tblTmPrmGlo(stdout, t); }
    static void tblAlmGlo(const tblAlmGlo_t& t) noexcept { tblAlmGlo(stdout, t); }
    static void tblOprGps(const tblOprGps_t& t) noexcept { tblOprGps(stdout, t); }
    static void tblTmPrmGps(const tblTimePrmGps_t& t) noexcept { tblTmPrmGps(stdout, t); }
    static void tblAlmGps(const tblAlmGps_t& t) noexcept { tblAlmGps(stdout, t); }
    static void tblIonGps(const tblIonGps_t& t) noexcept { tblIonGps(stdout, t); }

    // Header: length, number, channel, system and the two status bytes of the message kinds.
    static void tblHdr(std::FILE* out, const tblHdr_t& t) noexcept;
    // Observations: a line with the time tag, then one line per signal C1, C2, B1, B2 (the
    // fifth signal index is not printed), in full only when the signal came in.
    static void tblObs(std::FILE* out, const tblObs_t& t) noexcept;
    // A GLONASS set: its header, then its observations.
    static void tblSatGlo(std::FILE* out, const tblSatGlo_t& t) noexcept;
    // A GPS set: its header, then its almanac.
    static void tblSatGps(std::FILE* out, const tblSatGps_t& t) noexcept;
    static void tblAddInf(std::FILE* out, const tblAddInf_t& t) noexcept;
    // Elements 0 (standard accuracy) and 1 (high accuracy) of a GLONASS table array.
    static void tblOprGlo(std::FILE* out, const tblOprGlo_t* const t[]) noexcept;
    static void tblTmPrmGlo(std::FILE* out, const tblTmPrmGlo_t* const t[]) noexcept;
    // The table line, then its 24 records when the table is actual.
    static void tblAlmGlo(std::FILE* out, const tblAlmGlo_t& t) noexcept;
    static void tblOprGps(std::FILE* out, const tblOprGps_t& t) noexcept;
    static void tblTmPrmGps(std::FILE* out, const tblTimePrmGps_t& t) noexcept;
    // The table line, then its 32 records when the table is actual.
    static void tblAlmGps(std::FILE* out, const tblAlmGps_t& t) noexcept;
    static void tblIonGps(std::FILE* out, const tblIonGps_t& t) noexcept;
};

}  // namespace qel
