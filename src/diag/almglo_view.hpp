// The collection state of the GLONASS almanac assemblers, seen from outside the library's
// C face. A host holds only a handle; this view runs a frame converter of its own on copies
// of the same frames, so its satellite list, slot for slot, is the host's, and it can show
// each satellite's standard-accuracy almanac assembler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "navinf/almglo.hpp"
#include "qel.h"

namespace qel {

class lstsat_t;

class AlmGloCtView_t {
public:
    AlmGloCtView_t();
    ~AlmGloCtView_t();
    AlmGloCtView_t(const AlmGloCtView_t&) = delete;
    AlmGloCtView_t& operator=(const AlmGloCtView_t&) = delete;

    // Unpacks a copy of the frame (the caller's bytes are not written); nothing is read at or
    // past the frame's length field, nor past `size`, the bytes the caller holds.
    void upx0c(const std::uint8_t* frame, std::size_t size) noexcept;
    // The assembler of GLONASS entry i of the last frame's list; null past the list.
    const AlmGloCt_t* almGloCt(unsigned i) const noexcept;
    // The last frame's list.
    const lsttblSat_t& list() const noexcept { return *list_; }

private:
    std::unique_ptr<lstsat_t> conv_;
    std::vector<std::uint8_t> copy_;  // the frame being unpacked; 65535 bytes, the longest frame
    const lsttblSat_t* list_ = nullptr;
};

}  // namespace qel
