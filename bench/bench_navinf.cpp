// Decoding of a GPS stream: per frame, every satellite's block goes to the
// four GPS assemblers and their tables are refreshed, as the slot does for
// each frame.  Subframes are real (u-blox LEA-4T, 2008, from tests/data).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "common/x0c.hpp"
#include "navinf/almgps.hpp"
#include "navinf/oprgps.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/payload.hpp"

namespace {

// Times one pass of 12 satellites through their assemblers and counts its heap allocations.
// Recorded subframes are read from disk, composed into simulated frames and parsed into blocks
// before timing starts, so the loop covers only the upx0c and getTbl calls. Each satellite keeps
// its own assemblers and output tables from one iteration to the next, so what it decodes builds
// on the frames it was fed before.
struct Sat {
    qel::OprGps_t opr;
    qel::AlmGps_t alm;
    qel::TmPrmGps_t utc;
    qel::IonGps_t ion;
    tblOprGps_t oprT{};
    tblAlmGps_t almT{};
    tblTimePrmGps_t utcT{};
    tblIonGps_t ionT{};
};

std::vector<std::array<std::uint8_t, 30>> subframes() {
    std::vector<std::array<std::uint8_t, 30>> out;
    const std::string path = std::string(QEL_SHARED_DATA) + "/navbits/lea4t.jsonl";
    std::ifstream in(path);
    // Reading stops at 60 subframes or at the end of the file, whichever comes first.
    for (std::string line; std::getline(in, line) && out.size() < 60;) {
        const auto p = line.find("\"hex\":\"");
        if (line.find("gps_subframe") == std::string::npos || p == std::string::npos) continue;
        std::array<std::uint8_t, 30> icd{};
        // The search pattern is 7 characters long, so byte i is the two digits at p + 7 + 2i; byte
        // 2, for instance, starts at p + 11.
        for (int i = 0; i < 30; ++i) icd[i] = static_cast<std::uint8_t>(std::stoi(line.substr(p + 7 + 2 * i, 2), nullptr, 16));
        out.push_back(qelsim::gpsSubframeFromIcdBytes(icd));
    }
    // An empty result must not reach the benchmark, which takes remainders by the number of
    // subframes and of frames.
    if (out.empty()) {
        std::fprintf(stderr, "bench_navinf: no GPS subframes in %s\n", path.c_str());
        std::exit(1);
    }
    return out;
}

void BM_DecodeGps12(benchmark::State& state) {
    const auto sfs = subframes();
    // One frame per second of the stream: 12 satellites, each with its block.
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::vector<qel::x0c::Block>> blocks;
    for (std::size_t k = 0; k < sfs.size(); ++k) {
        qelsim::Frame f;
        for (int n = 1; n <= 12; ++n) {
            qelsim::Block b = qelsim::Block::gps(static_cast<std::uint8_t>(n));
            b.signal(0).pseudorange = 2.0e7 + n;
            // Satellite n starts at subframe n and moves on by one per frame, wrapping at the end.
            // With 60 subframes, satellite 12 gets index 12 in frame 0 and index 0 in frame 48.
            b.gpsSubframe = sfs[(k + static_cast<std::size_t>(n)) % sfs.size()];
            f.blocks.push_back(b);
        }
        qelsim::Layout layout;
        frames.push_back(qelsim::compose(f, &layout));
        // This views the stored frame, not a copy. Growth of the outer vector moves the inner
        // ones, which keep their buffers, so the bytes stay put.
        const qel::Bytes all(frames.back().data(), frames.back().size());
        std::vector<qel::x0c::Block> bs;
        for (const auto& bl : layout.blocks) {
            qel::x0c::Block b;
            qel::x0c::parseBlock(all.sub(bl.offset, bl.size), b);
            bs.push_back(b);
        }
        blocks.push_back(bs);
    }
    std::vector<Sat> sats(12);
    std::uint32_t tm = 1000;
    std::size_t k = 0;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        for (std::size_t i = 0; i < 12; ++i) {
            Sat& s = sats[i];
            const qel::x0c::Block& b = blocks[k][i];
            s.opr.upx0c(b, tm);
            s.utc.upx0c(b, tm);
            s.alm.upx0c(b, tm);
            s.ion.upx0c(b, tm);
            s.opr.getTbl(&s.oprT);
            s.utc.getTbl(&s.utcT);
            s.alm.getTbl(&s.almT);
            s.ion.getTbl(&s.ionT);
        }
        benchmark::DoNotOptimize(sats.data());
        k = (k + 1) % blocks.size();
        // The time tag keeps rising when k wraps to the first frame, so replayed subframes arrive
        // with new tags.
        ++tm;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(qelbench::allocations() - before),
                                                        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeGps12);

}  // namespace
