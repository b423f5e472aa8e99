// A GLONASS high-accuracy string for the tests: fields set by bit number
// and the check bits computed, written from the code's own table of check
// sets (not from the decoder), plus the block that carries it.
//
// Bit p (1-56) is bit (p - 1) mod 8 of byte (p - 1) div 8.  Bits 1-6 are
// the check bits beta1..beta6, bit 7 the overall parity bit, bits 8-50 the
// protected data with the string number in bits 47-50, bits 51-56 outside
// the code.  A field of width w at bit p has its least significant bit at
// p; a signed one is sign-magnitude with the sign in bit p + w - 1.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "navinf/block.hpp"
#include "qelsim/frame.hpp"

namespace qeltest {

class VtString {
public:
    static constexpr int kBits = 56, kLastCoded = 50;

    VtString() = default;
    explicit VtString(int number) { setNumber(number); }

    VtString& setNumber(int n) { return setU(47, 4, static_cast<std::uint64_t>(n)); }

    VtString& setU(int low, int width, std::uint64_t v) {
        if (low < 8 || width < 1 || low + width - 1 > kBits || (width < 64 && (v >> width) != 0))
            throw std::out_of_range("VtString: field does not fit");
        for (int k = 0; k < width; ++k) bits_[static_cast<std::size_t>(low + k)] = static_cast<std::uint8_t>((v >> k) & 1u);
        return *this;
    }
    // Sign-magnitude: `negative` with zero magnitude writes a negative zero.
    VtString& setS(int low, int width, bool negative, std::uint64_t magnitude) {
        setU(low, width - 1, magnitude);
        bits_[static_cast<std::size_t>(low + width - 1)] = negative ? 1 : 0;
        return *this;
    }
    VtString& setS(int low, int width, std::int64_t v) {
        return setS(low, width, v < 0, static_cast<std::uint64_t>(v < 0 ? -v : v));
    }
    VtString& setBit(int p, int value) { return setU(p, 1, static_cast<std::uint64_t>(value)); }

    int bit(int p) const { return bits_[static_cast<std::size_t>(p)]; }

    // The 7 bytes with beta1..beta7 made to fit the data.
    std::array<std::uint8_t, 7> bytes() const {
        std::array<std::uint8_t, kBits + 1> b = bits_;
        int all = 0;
        for (int i = 0; i < 6; ++i) {
            int c = 0;
            for (int p = 8; p <= kLastCoded; ++p)
                if (inSet(i, p)) c ^= b[static_cast<std::size_t>(p)];
            b[static_cast<std::size_t>(i + 1)] = static_cast<std::uint8_t>(c);
            all ^= c;
        }
        for (int p = 8; p <= kLastCoded; ++p) all ^= b[static_cast<std::size_t>(p)];
        b[7] = static_cast<std::uint8_t>(all);  // bits 1-50 then sum to zero
        std::array<std::uint8_t, 7> out{};
        for (int p = 1; p <= kBits; ++p) {
            auto& byte = out[static_cast<std::size_t>((p - 1) / 8)];
            byte = static_cast<std::uint8_t>(byte | (b[static_cast<std::size_t>(p)] << ((p - 1) % 8)));
        }
        return out;
    }

private:
    // Check sets of beta1..beta6 over data bits 8-50.
    static bool inSet(int i, int p) {
        static constexpr int kSet1[] = {8,  9,  11, 12, 14, 16, 18, 19, 21, 23, 25, 27,
                                        29, 31, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50};
        static constexpr int kSet2[] = {8,  10, 11, 13, 14, 17, 18, 20, 21, 24, 25, 28,
                                        29, 32, 33, 35, 36, 39, 40, 43, 44, 47, 48};
        static constexpr int kSet3[] = {9,  10, 11, 15, 16, 17, 18, 22, 23, 24, 25, 30,
                                        31, 32, 33, 37, 38, 39, 40, 45, 46, 47, 48};
        static_assert(std::size(kSet1) == 24 && std::size(kSet2) == 23 && std::size(kSet3) == 23);
        auto listed = [p](const auto& set) {
            for (int q : set)
                if (q == p) return true;
            return false;
        };
        auto ranges = [p](std::initializer_list<std::pair<int, int>> rs) {
            for (auto [lo, hi] : rs)
                if (p >= lo && p <= hi) return true;
            return false;
        };
        switch (i) {
            case 0: return listed(kSet1);
            case 1: return listed(kSet2);
            case 2: return listed(kSet3);
            case 3: return ranges({{12, 18}, {26, 33}, {41, 48}});
            case 4: return ranges({{19, 33}, {49, 50}});
            default: return ranges({{34, 50}});
        }
    }

    std::array<std::uint8_t, kBits + 1> bits_{};  // index = bit number; [0] unused
};

// A GLONASS block with the high-accuracy string in sub-block 2 and no
// standard-accuracy string.
inline qelsim::Block vtBlock(const VtString& s, int slot = 4) {
    qelsim::Block b = qelsim::Block::glonass(static_cast<std::uint8_t>(slot), 1);
    b.signal(qelsim::kSigB1).pseudorange = 2.1e7;
    b.glonassHighAccuracyString = s.bytes();
    return b;
}

// String 1 carrying a time of day (fields wider than their ranges, so
// any 3-, 6- and 5-bit value can be written).
inline VtString vtString1(unsigned hours, unsigned minutes, unsigned tens) {
    VtString s(1);
    s.setU(30, 3, tens).setU(33, 6, minutes).setU(39, 5, hours);
    return s;
}

// Feeds one string to an assembler in a block of its own.
template <class Assembler>
void feedVt(Assembler& a, const VtString& s, std::uint32_t tm) {
    ComposedBlock cb(vtBlock(s));
    a.upx0c(cb.block(), tm);
}

}  // namespace qeltest
