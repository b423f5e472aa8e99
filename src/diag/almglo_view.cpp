#include "diag/almglo_view.hpp"

#include <algorithm>
#include <cstring>

#include "unpack/lstsat.hpp"

namespace qel {

namespace {
constexpr std::size_t kMaxFrame = 65535;  // bytes 1-2 of a frame give its length
}

AlmGloCtView_t::AlmGloCtView_t() : conv_(std::make_unique<lstsat_t>()), copy_(kMaxFrame + 1, 0) {
    list_ = conv_->getLstTbl();
}

AlmGloCtView_t::~AlmGloCtView_t() = default;

void AlmGloCtView_t::upx0c(const std::uint8_t* frame, std::size_t size) noexcept {
    const std::size_t n = std::min(size, kMaxFrame);
    if (n < 3) return;
    std::memcpy(copy_.data(), frame, n);
    // The converter reads up to the length field; bytes the caller does not hold read as 0.
    const std::size_t length = static_cast<std::size_t>(frame[1]) | (static_cast<std::size_t>(frame[2]) << 8);
    if (length > n) std::memset(copy_.data() + n, 0, length - n);
    list_ = conv_->upx0c(copy_.data());
}

const AlmGloCt_t* AlmGloCtView_t::almGloCt(unsigned i) const noexcept {
    if (i >= list_->numGlo) return nullptr;
    const tblHdr_t* hdr = list_->glo[i].hdr;
    for (unsigned k = 0; k < QEL_NUM_SLOTS; ++k) {
        const sat_t& s = conv_->slot(k);
        if (!s.empty() && s.getTblActual() == 0 && s.tblGloSet().hdr == hdr) return &s.navInfSet().almGloCt();
    }
    return nullptr;
}

}  // namespace qel
