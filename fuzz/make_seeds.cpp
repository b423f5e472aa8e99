// Writes a seed corpus for the frame fuzzer: composed frames and short
// recordings of both systems with every kind of sub-block.
#include <cstdio>
#include <exception>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelsim/frame.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/scenario.hpp"
#include "seed_support.hpp"
#include "support/warm_scenario.hpp"

namespace {

qelsim::Block block(int n, bool gps) {
    qelsim::Block b = gps ? qelsim::Block::gps(static_cast<std::uint8_t>(n))
                          : qelsim::Block::glonass(static_cast<std::uint8_t>(n), (n % 14) - 7);
    b.signal(0).pseudorange = 2.0e7 + 1.0e5 * n;
    b.signal(0).doppler = 100.0 * n;
    b.elevation = 3.0 * n;
    if (n % 2 == 0) b.signal(1).pseudorange = 2.0e7 + 1.0e5 * n + 2.5;
    if (n % 3 == 0) {
        b.signal(2).pseudorange = 2.0e7 + 1.0e5 * n - 1.0;
        b.signal(3).pseudorange = 2.0e7 + 1.0e5 * n + 4.0;
    }
    if (n % 4 == 0) b.fullPseudoranges = qelsim::FullPseudoranges{std::nullopt, qelsim::Value::raw(5)};
    if (n % 5 == 0) b.ident = qelsim::Ident{static_cast<std::uint8_t>(n), 0xA0};
    if (n % 6 == 0 && !gps) b.l3 = qelsim::L3String{};
    if (n % 7 == 0) b.filler(9, 12, 0x5A);
    return b;
}

qelsim::Frame frame(int first, int count, std::uint32_t rsvr) {
    qelsim::Frame f;
    f.header.receiverTime = rsvr;
    for (int k = 0; k < count; ++k) f.blocks.push_back(block(first + k, (first + k) % 2 == 0));
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    return fuzzseed::seedMain(argc, argv, "fuzz_seeds", [](const std::filesystem::path& dir) {
        fuzzseed::writeSeed(dir, "one_glonass", qelsim::compose(frame(1, 1, 1300000000u)));
        fuzzseed::writeSeed(dir, "one_gps", qelsim::compose(frame(2, 1, 1300000000u)));
        fuzzseed::writeSeed(dir, "twelve", qelsim::compose(frame(1, 12, 1300000000u)));
        fuzzseed::writeSeed(dir, "twentyfour", qelsim::compose(frame(1, 24, 1300000000u)));
        qelsim::RecordingWriter rec;
        for (int s = 0; s < 6; ++s) rec.append(frame(1 + s, 6 + s % 3, 1300000000u + static_cast<unsigned>(s)));
        fuzzseed::writeSeed(dir, "recording", rec.bytes());
        // Frames with the navigation messages of a scenario: ephemerides complete
        // within the input, so the coordinate service computes orbits from them.
        {
            qelsim::ScenarioConfig cfg;
            cfg.durationSeconds = 48;
            qelsim::Scenario sc(cfg);
            sc.setPayloadProvider(qelsim::navigationPayloadProvider());
            qelsim::RecordingWriter nav;
            for (std::int64_t k = 0; k < cfg.durationSeconds; ++k) nav.append(sc.frame(k));
            fuzzseed::writeSeed(dir, "scenario_navigation", nav.bytes());
        }
        // Inputs that continue the warm-up scenario where the warm state stands; the last
        // byte of an input chooses the warm start (odd), so each gets one appended.
        {
            const qeltest::WarmScenario sc;
            for (int len : {1, 10, qeltest::kContinueFrames}) {
                std::vector<std::uint8_t> in;
                for (int k = 0; k < len; ++k) {
                    const std::vector<std::uint8_t> f = sc.frame(qeltest::kWarmFrames + k);
                    in.insert(in.end(), f.begin(), f.end());
                }
                in.push_back(1);
                fuzzseed::writeSeed(dir, "warm_continue_" + std::to_string(len), in);
            }
        }
        qelsim::Frame skip = frame(1, 3, 1300000000u);
        skip.header.doNotUnpack = true;
        fuzzseed::writeSeed(dir, "do_not_unpack", qelsim::compose(skip));
        return 0;
    });
}
