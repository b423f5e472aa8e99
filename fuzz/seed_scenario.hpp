// The synthetic scenario's frames through cnvx0c_upx0c and crdsat_get, for
// the seed makers of the targets that take the library's tables.
#pragma once

#include <cstdint>
#include <vector>

#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/scenario.hpp"
#include "seed_support.hpp"

namespace fuzzseed {

// The first `frames` seconds of the default scenario, with navigation
// messages, through the converter and the coordinate service (reference
// point the scenario's receiver): each(k, satellites, time tag, coordinates)
// for frame k.
template <class F>
void runScenario(int frames, int leap, F&& each) {
    qelsim::ScenarioConfig cfg;
    cfg.durationSeconds = frames;
    qelsim::Scenario sc(cfg);
    sc.setPayloadProvider(qelsim::navigationPayloadProvider());
    int* conv = cnvx0c_init();
    int* service = crdsat_init();
    double point[3] = {cfg.receiver.latitude, cfg.receiver.longitude, cfg.receiver.height};
    crdsat_setPnt(service, point, 1, 0);
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint8_t> bytes = qelsim::compose(sc.frame(k));
        auto* sats = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv, bytes.data()));
        const unsigned tag = getTmQel(sats);
        auto* crd = static_cast<lsttblCrdSat_t*>(crdsat_get(service, sats, tag, leap));
        each(k, sats, tag, crd);
    }
    crdsat_finit(service);
    cnvx0c_finit(conv);
}

}  // namespace fuzzseed
