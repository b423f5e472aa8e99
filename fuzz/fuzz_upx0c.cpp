// Arbitrary bytes as a sequence of frames on one converter, so that slot
// state carries from frame to frame.  The input is cut into frames by their
// own length fields; each frame is copied into a buffer of exactly its
// length with the length field made to agree, so any read past the frame is
// a heap overflow the sanitizer reports.
//
// An input starts either from an empty converter or from a copy of a warmed-up
// one (tests/support/warm_scenario.hpp) that has decoded every kind of navigation table, so that
// the almanac superframes and the GPS page-18 cycle, which no input of 64
// frames could complete, are reached and then disturbed.  The last byte of the
// input chooses (odd: warm).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qel.h"
#include "unpack/lstsat.hpp"
#include "support/warm_scenario.hpp"

namespace {

// The converter after the warm-up, built once per process.
const qel::lstsat_t& warmConverter() {
    static const std::unique_ptr<qel::lstsat_t> warm = [] {
        auto c = std::make_unique<qel::lstsat_t>();
        const qeltest::WarmScenario sc;
        for (int k = 0; k < qeltest::kWarmFrames; ++k) {
            std::vector<std::uint8_t> f = sc.frame(k);
            c->upx0c(f.data());
        }
        return c;
    }();
    return *warm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One converter for the whole run, emptied before each input: a fresh
    // handle per input would spend most of the time building slots.
    static int* const h = cnvx0c_init();
    // The coordinate service on whatever the frames decoded into tables:
    // broadcast values are not range-checked there, so orbits must stay
    // bounded on any of them.
    static int* const cs = [] {
        int* c = crdsat_init();
        double ref[3] = {3582104.9284, 532590.1229, 5232755.3090};
        crdsat_setPnt(c, ref, 0, 0);
        return c;
    }();
    // The solver in the three settings on the coordinate lists: every
    // iteration is bounded and no value of a list may make it fault.
    static int* const solvers[3] = {crdpnt_init(), crdpnt_init(), crdpnt_init()};
    static const bool set = [] {
        crdpnt_set(solvers[0], 0);
        crdpnt_set(solvers[1], 1);
        crdpnt_set(solvers[2], 10);
        return true;
    }();
    (void)set;
    // The handle is the converter object itself (the C face is a thin forward).
    if (size > 0 && (data[size - 1] & 1u) != 0)
        reinterpret_cast<qel::lstsat_t*>(h)->assign(warmConverter());
    else
        cnvx0c_clear(h);
    std::size_t off = 0;
    for (int frames = 0; off + 3 <= size && frames < 64; ++frames) {
        std::size_t len = static_cast<std::size_t>(data[off + 1]) | (static_cast<std::size_t>(data[off + 2]) << 8);
        if (len < 3) len = 3;
        if (len > size - off) len = size - off;
        std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[len]);
        std::memcpy(frame.get(), data + off, len);
        frame[1] = static_cast<std::uint8_t>(len);
        frame[2] = static_cast<std::uint8_t>(len >> 8);
        auto* lst = static_cast<lsttblSat_t*>(cnvx0c_upx0c(h, frame.get()));
        if (lst->numGlo > 24 || lst->numGps > 24 || lst->numGlo + lst->numGps > 24) __builtin_trap();
        for (unsigned i = 0; i < lst->numGlo; ++i)
            if (lst->glo[i].hdr->sys != 0) __builtin_trap();
        for (unsigned i = 0; i < lst->numGps; ++i)
            if (lst->gps[i].hdr->sys != 1) __builtin_trap();
        const auto* crd = static_cast<lsttblCrdSat_t*>(crdsat_get(cs, lst, getTmQel(lst), 18));
        if (crd->num > 24) __builtin_trap();
        for (int* sv : solvers) {
            const auto* pnt = static_cast<const tblCrdPnt_t*>(crdpnt_get(sv, const_cast<lsttblCrdSat_t*>(crd)));
            if (pnt->numGlo > 24 || pnt->numGps > 24) __builtin_trap();
        }
        (void)crdpnt_getTau(solvers[0], const_cast<lsttblCrdSat_t*>(crd), 1e-4 * static_cast<double>(data[off]));
        (void)crdsat_getGlo(cs, lst, getTmQel(lst), static_cast<int>(data[off] % 7) - 1, 1);
        // A frame type of 0x0F asks for a reset, to reach the cleared states.
        if ((data[off] & 0x0F) == 0x0F) cnvx0c_clear(h);
        off += len;
    }
    return 0;
}
