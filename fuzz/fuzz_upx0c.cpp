// Arbitrary bytes as a sequence of frames on one converter, so that slot
// state carries from frame to frame.  The input is cut into frames by their
// own length fields; each frame is copied into a buffer of exactly its
// length with the length field made to agree, so any read past the frame is
// a heap overflow the sanitizer reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qel.h"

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
        if (lst->numGlo > 24 || lst->numGps > 24) __builtin_trap();
        for (unsigned i = 0; i < lst->numGlo; ++i)
            if (lst->glo[i].hdr->sys != 0) __builtin_trap();
        for (unsigned i = 0; i < lst->numGps; ++i)
            if (lst->gps[i].hdr->sys != 1) __builtin_trap();
        const auto* crd = static_cast<lsttblCrdSat_t*>(crdsat_get(cs, lst, getTmQel(lst), 18));
        if (crd->num > 24) __builtin_trap();
        (void)crdsat_getGlo(cs, lst, getTmQel(lst), static_cast<int>(data[off] % 7) - 1, 1);
        // A frame type of 0x0F asks for a reset, to reach the cleared states.
        if ((data[off] & 0x0F) == 0x0F) cnvx0c_clear(h);
        off += len;
    }
    return 0;
}
