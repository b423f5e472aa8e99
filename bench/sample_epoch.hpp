// The embedded sample recording's last epoch as the benchmarks take it: the
// frames of the recording split by their length fields, run through the
// converter and the coordinate service (reference point the sample's antenna,
// 48 N 11 E 550 m).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "qel.h"

namespace qelbench {

// Frames of a recording, split by their length fields.
inline std::vector<std::vector<std::uint8_t>> splitFrames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    while (at + 3 <= bytes.size()) {
        const std::size_t len = bytes[at + 1] | (bytes[at + 2] << 8);
        if (len < 25 || at + len > bytes.size()) break;
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    }
    return out;
}

// The sample's coordinate list at its last epoch (null when the recording
// gave no satellites); it lives in the service, as long as this object.
struct SampleEpoch {
    int* conv = cnvx0c_init();
    int* service = crdsat_init();
    const lsttblCrdSat_t* list = nullptr;

    SampleEpoch(const char* path, int leap) {
        std::ifstream f(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto frames = splitFrames(bytes);
        double point[3] = {48.0, 11.0, 550.0};
        crdsat_setPnt(service, point, 1, 0);
        lsttblSat_t* sats = nullptr;
        for (auto& fr : frames) sats = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv, fr.data()));
        if (sats != nullptr) list = static_cast<const lsttblCrdSat_t*>(crdsat_get(service, sats, getTmQel(sats), leap));
    }
    ~SampleEpoch() {
        crdsat_finit(service);
        cnvx0c_finit(conv);
    }
    SampleEpoch(const SampleEpoch&) = delete;
    SampleEpoch& operator=(const SampleEpoch&) = delete;
};

}  // namespace qelbench
