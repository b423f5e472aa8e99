// The synthetic scenario's almanacs as a host receives them: the frames,
// started on a GPS superframe boundary, through cnvx0c_upx0c until one frame
// holds a decoded GLONASS almanac (glo[i].almGlo[0]) and a GPS almanac with
// its time parameters (gps[i].almGps, gps[i].tmPrmGps); copies of those
// tables, that frame's satellites and the receiver.  Used by the prognosis
// fuzzer's seed maker and the prognosis benchmark.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"

namespace qeltest {

struct ScenarioAlmanacs {
    bool complete = false;  // both almanacs and the time parameters found
    int frame = -1;         // index of the frame that completed them
    unsigned tag = 0;       // its time tag
    tblAlmGlo_t glo{};
    tblAlmGps_t gps{};
    tblTimePrmGps_t tp{};
    std::vector<std::pair<unsigned char, double>> gloSats, gpsSats;  // number, Doppler of signal 0, Hz
    double receiver[3] = {};  // latitude, longitude (degrees), height (m), WGS-84
};

// A GPS superframe (750 s) and a GLONASS one (150 s) fit well within this.
inline ScenarioAlmanacs scenarioAlmanacs(int maxFrames = 1700) {
    qelsim::ScenarioConfig cfg;
    // 10:04:42 UTC is second 295500 of the GPS week, a multiple of the 750-s
    // superframe, so that the almanac pages start with the first frame.
    cfg.startUtc = {2023, 6, 14, 10, 4, 42};
    cfg.durationSeconds = maxFrames;
    qelsim::Scenario sc(cfg);
    sc.setPayloadProvider(qelsim::navigationPayloadProvider());
    ScenarioAlmanacs d;
    d.receiver[0] = cfg.receiver.latitude;
    d.receiver[1] = cfg.receiver.longitude;
    d.receiver[2] = cfg.receiver.height;
    constexpr unsigned kSlots = 24;
    int* conv = cnvx0c_init();
    for (int k = 0; k < maxFrames && !d.complete; ++k) {
        std::vector<std::uint8_t> bytes = qelsim::compose(sc.frame(k));
        const auto* sats = static_cast<const lsttblSat_t*>(cnvx0c_upx0c(conv, bytes.data()));
        if (sats == nullptr) continue;
        const tblAlmGlo_t* glo = nullptr;
        const tblAlmGps_t* gps = nullptr;
        const tblTimePrmGps_t* tp = nullptr;
        for (unsigned i = 0; i < sats->numGlo && i < kSlots; ++i)
            if (sats->glo[i].almGlo[0] != nullptr && sats->glo[i].almGlo[0]->actual == 1) glo = sats->glo[i].almGlo[0];
        for (unsigned i = 0; i < sats->numGps && i < kSlots; ++i)
            if (sats->gps[i].almGps != nullptr && sats->gps[i].almGps->actual == 1 &&
                sats->gps[i].tmPrmGps != nullptr && sats->gps[i].tmPrmGps->actual == 1) {
                gps = sats->gps[i].almGps;
                tp = sats->gps[i].tmPrmGps;
            }
        if (glo == nullptr || gps == nullptr) continue;
        d.frame = k;
        d.tag = getTmQel(const_cast<lsttblSat_t*>(sats));
        d.glo = *glo;
        d.gps = *gps;
        d.tp = *tp;
        for (unsigned i = 0; i < sats->numGlo && i < kSlots; ++i)
            d.gloSats.emplace_back(sats->glo[i].hdr->num, sats->glo[i].obs->dop[0]);
        for (unsigned i = 0; i < sats->numGps && i < kSlots; ++i)
            d.gpsSats.emplace_back(sats->gps[i].hdr->num, sats->gps[i].obs->dop[0]);
        d.complete = true;
    }
    cnvx0c_finit(conv);
    return d;
}

}  // namespace qeltest
