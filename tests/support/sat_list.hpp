// A satellite list (lsttblSat_t) over local storage, as the frame converter
// hands one out: table sets of GLONASS and GPS satellites with header,
// observations and additional information, for tests of the families that
// take the converter's list.
#pragma once

#include "qel.h"

namespace qeltest {

struct SatList {
    tblHdr_t hdr[48] = {};
    tblObs_t obs[48] = {};
    tblAddInf_t addInf[48] = {};
    tblSatGlo_t glo[24] = {};
    tblSatGps_t gps[24] = {};
    lsttblSat_t lst{glo, 0, gps, 0, nullptr};

    // A satellite with every signal present at time tag t: pseudoranges
    // 2.2e7 m + 1000 m per signal index, Doppler and phase 0.
    tblObs_t& add(unsigned sys, unsigned num, double elevation, unsigned lit = 1, unsigned t = 0) {
        const unsigned i = lst.numGlo + lst.numGps;
        hdr[i].num = static_cast<unsigned char>(num);
        hdr[i].sys = static_cast<unsigned char>(sys);
        hdr[i].lit = static_cast<unsigned char>(lit);
        hdr[i].elevation = elevation;
        obs[i].tmQel = t;
        addInf[i].actual = 1;
        for (int s = 0; s < QEL_NUM_SIG; ++s) {
            obs[i].actual[s] = 1;
            obs[i].psvd[s] = 2.2e7 + 1000.0 * s;
            obs[i].dop[s] = 0.0;
            addInf[i].onSig[s] = 1;
        }
        if (sys == 0) {
            glo[lst.numGlo].hdr = &hdr[i];
            glo[lst.numGlo].addInf = &addInf[i];
            glo[lst.numGlo++].obs = &obs[i];
        } else {
            gps[lst.numGps].hdr = &hdr[i];
            gps[lst.numGps].addInf = &addInf[i];
            gps[lst.numGps++].obs = &obs[i];
        }
        return obs[i];
    }
};

}  // namespace qeltest
