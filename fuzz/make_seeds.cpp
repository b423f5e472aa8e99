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

void write(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    write(dir, "one_glonass", qelsim::compose(frame(1, 1, 1300000000u)));
    write(dir, "one_gps", qelsim::compose(frame(2, 1, 1300000000u)));
    write(dir, "twelve", qelsim::compose(frame(1, 12, 1300000000u)));
    write(dir, "twentyfour", qelsim::compose(frame(1, 24, 1300000000u)));
    qelsim::RecordingWriter rec;
    for (int s = 0; s < 6; ++s) rec.append(frame(1 + s, 6 + s % 3, 1300000000u + static_cast<unsigned>(s)));
    write(dir, "recording", rec.bytes());
    // Frames with the navigation messages of a scenario: ephemerides complete
    // within the input, so the coordinate service computes orbits from them.
    {
        qelsim::ScenarioConfig cfg;
        cfg.durationSeconds = 48;
        qelsim::Scenario sc(cfg);
        sc.setPayloadProvider(qelsim::navigationPayloadProvider());
        qelsim::RecordingWriter nav;
        for (std::int64_t k = 0; k < cfg.durationSeconds; ++k) nav.append(sc.frame(k));
        write(dir, "scenario_navigation", nav.bytes());
    }
    qelsim::Frame skip = frame(1, 3, 1300000000u);
    skip.header.doNotUnpack = true;
    write(dir, "do_not_unpack", qelsim::compose(skip));
    return 0;
}
catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
}
