// Unpacking of receiver frames: time and heap allocations per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "alloc_counter.hpp"
#include "nav_frames.hpp"
#include "qel.h"
#include "qelsim/frame.hpp"
#include "qelsim/glonav.hpp"
#include "qelsim/glonavha.hpp"
#include "qelsim/lnav.hpp"
#include "qelsim/navpayload.hpp"
#include "qelsim/navtiming.hpp"
#include "qelsim/scenario.hpp"

namespace {

// A busy epoch: 12 GLONASS satellites with four signals and their
// identification sub-block, 12 GPS satellites with four signals and the
// full pseudoranges of sub-block 7.
std::vector<std::uint8_t> busyFrame(std::uint32_t rsvr, int signals = 4) {
    qelsim::Frame f;
    f.header.receiverTime = rsvr;
    for (int n = 1; n <= 12; ++n) {
        qelsim::Block g = qelsim::Block::glonass(static_cast<std::uint8_t>(n), n - 7);
        qelsim::Block p = qelsim::Block::gps(static_cast<std::uint8_t>(n + 2));
        for (qelsim::Block* b : {&g, &p}) {
            const double psr = 2.0e7 + 1.0e5 * n;
            for (int s = 0; s < signals; ++s) {
                b->signal(s).pseudorange = psr + s;
                b->signal(s).doppler = -1000.0 * n + s;
                b->signal(s).phase = psr / 0.19 + s;
                b->signal(s).amplitude = static_cast<std::uint16_t>(4000 + n);
                b->signal(s).angle = 10.0 * s;
            }
            b->elevation = 5.0 * n;
        }
        if (signals == 4) {
            g.ident = qelsim::Ident{0, 0x80};
            p.fullPseudoranges = qelsim::FullPseudoranges{};
        }
        f.blocks.push_back(g);
        f.blocks.push_back(p);
    }
    return qelsim::compose(f);
}

// Argument: signals per satellite (1 = L1 only, 2 = L1 and L2, 4 = all).
void BM_Unpack24Satellites(benchmark::State& state) {
    int* h = cnvx0c_init();
    std::vector<std::uint8_t> frame = busyFrame(1300000000u, static_cast<int>(state.range(0)));
    cnvx0c_upx0c(h, frame.data());  // slots taken on the first frame
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cnvx0c_upx0c(h, frame.data()));
        benchmark::ClobberMemory();
    }
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    cnvx0c_finit(h);
}
BENCHMARK(BM_Unpack24Satellites)->Arg(1)->Arg(2)->Arg(4);

// Satellites that come and go: every other frame half of them is replaced,
// so slots are freed and taken again.
void BM_UnpackChangingSatellites(benchmark::State& state) {
    int* h = cnvx0c_init();
    std::vector<std::uint8_t> a = busyFrame(1300000000u);
    qelsim::Frame f;
    f.header.receiverTime = 1300000001u;
    for (int n = 1; n <= 12; ++n) {
        qelsim::Block b = qelsim::Block::gps(static_cast<std::uint8_t>(n + 14));
        b.signal(0).pseudorange = 2.1e7 + n;
        f.blocks.push_back(b);
    }
    std::vector<std::uint8_t> b = qelsim::compose(f);
    cnvx0c_upx0c(h, a.data());
    cnvx0c_upx0c(h, b.data());
    const std::uint64_t before = qelbench::allocations();
    bool odd = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cnvx0c_upx0c(h, odd ? b.data() : a.data()));
        odd = !odd;
    }
    const std::uint64_t allocs = qelbench::allocations() - before;
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    cnvx0c_finit(h);
}
BENCHMARK(BM_UnpackChangingSatellites);

}  // namespace


namespace {

// The embedded sample recording, frame after frame, as a host feeds it:
// both systems, their navigation messages, satellites rising and setting.
void BM_UnpackSampleRecording(benchmark::State& state) {
    std::ifstream in(QEL_SAMPLE_PATH, std::ios::binary);
    const std::vector<std::uint8_t> rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> starts;
    for (std::size_t off = 0; off + 3 <= rec.size();) {
        const std::size_t len = rec[off + 1] | (rec[off + 2] << 8);
        if (len < 3 || off + len > rec.size()) break;
        starts.push_back(off);
        off += len;
    }
    if (starts.empty()) {
        state.SkipWithError("sample recording not found");
        return;
    }
    std::vector<std::uint8_t> work = rec;  // the library may correct bits in place
    int* h = cnvx0c_init();
    for (std::size_t s : starts) cnvx0c_upx0c(h, work.data() + s);  // one pass to warm up
    cnvx0c_clear(h);
    std::size_t k = 0;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        if (k == starts.size()) {
            k = 0;
            cnvx0c_clear(h);
        }
        benchmark::DoNotOptimize(cnvx0c_upx0c(h, work.data() + starts[k++]));
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(qelbench::allocations() - before),
                                                        benchmark::Counter::kAvgIterations);
    cnvx0c_finit(h);
}
BENCHMARK(BM_UnpackSampleRecording);

}  // namespace

namespace {

// A busy receiver with every message: 12 GPS satellites with their LNAV
// subframes and 12 GLONASS satellites with standard- and high-accuracy
// strings, each the unit its satellite broadcasts at that second, over a
// whole GPS superframe (750 frames, every page and string kind).
std::vector<std::vector<std::uint8_t>> fullStream(std::uint32_t count) {
    qelsim::ScenarioConfig cfg;
    const qelsim::Scenario sc(cfg);
    const std::uint32_t rsvr0 = qelsim::receiverTimeFromUtc(cfg.startUtc);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t rsvr = rsvr0 + k;
        const std::int64_t tag = qelsim::timeTagFromReceiverTime(rsvr);
        qelsim::Frame f;
        f.header.receiverTime = rsvr;
        f.header.gpsMinusUtc = static_cast<std::uint8_t>(cfg.gpsMinusUtc);
        for (int n = 1; n <= 12; ++n) {
            qelsim::Block g = qelbench::glonassNavBlock(sc, n, tag);
            const double psr = 1.9e7 + 2.0e5 * n + 700.0 * k;
            for (int s = 0; s < 4; ++s) g.signal(s).pseudorange = psr + s;
            g.elevation = 4.0 * n;
            f.blocks.push_back(g);
            // PRN 13-24: the satellite key leaves out the system bit, so GPS
            // PRN n on channel byte 0 would share the slot of GLONASS slot n
            // when that one's channel is 0 (slot 11).
            qelsim::Block p = qelbench::gpsNavBlock(sc, n + 12, tag, cfg.gpsMinusUtc);
            for (int s = 0; s < 2; ++s) p.signal(s).pseudorange = psr + 1.0e6 + s;
            p.elevation = 4.0 * n;
            f.blocks.push_back(p);
        }
        frames.push_back(qelsim::compose(f));
    }
    return frames;
}

// Measured over the second 12.5 minutes, once every message kind has
// completed (the 12-min high-accuracy almanac cycle included).
void BM_UnpackFullNavigation24(benchmark::State& state) {
    static const std::vector<std::vector<std::uint8_t>> stream = fullStream(1500);
    std::vector<std::vector<std::uint8_t>> work = stream;
    int* h = cnvx0c_init();
    for (auto& f : work) cnvx0c_upx0c(h, f.data());  // slots, strings and tables in place
    const std::size_t steady = 750;
    std::size_t k = steady;
    const std::uint64_t before = qelbench::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cnvx0c_upx0c(h, work[k].data()));
        if (++k == work.size()) k = steady;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(qelbench::allocations() - before),
                                                        benchmark::Counter::kAvgIterations);
    cnvx0c_finit(h);
}
BENCHMARK(BM_UnpackFullNavigation24);

}  // namespace
