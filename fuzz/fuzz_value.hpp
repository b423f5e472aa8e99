// What the fuzzers' input formats share: a double chosen from the input
// (a realistic value, a special one, a shifted one or a raw bit pattern),
// the writer with which the seed makers emit an input, and the walk over a
// Value that reader and writer both use.
//
// Every field is an unsigned integer taken with ConsumeIntegral, i.e. from
// the end of the input, most significant byte first; a writer therefore
// emits the bytes in reading order and reverses the whole buffer at the end.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzzvalue {

// A double chosen from the input.  sel below kSpecials picks one of the
// values below; up to kKeep the caller's realistic value stands; up to
// kOffset that value moves by a power of two (2^-32 .. 2^31, the sign from
// sel's parity); above, raw holds the bit pattern.
struct Value {
    std::uint8_t sel = 0;
    std::uint64_t raw = 0;
};
constexpr std::uint8_t kSpecials = 16;
constexpr std::uint8_t kKeep = 64;
constexpr std::uint8_t kOffset = 128;

inline double special(unsigned k) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double table[kSpecials] = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     inf,
                                     -inf,
                                     1e300,
                                     -1e300,
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::denorm_min(),
                                     -std::numeric_limits<double>::denorm_min(),
                                     0.0,
                                     -0.0,
                                     1e-300,
                                     1.5e154,  // squares overflow
                                     -2.5e7,
                                     6.4e6,
                                     std::numeric_limits<double>::min()};
    return table[k % kSpecials];
}

inline double valueOf(const Value& v, double realistic) {
    if (v.sel < kSpecials) return special(v.sel);
    if (v.sel < kKeep) return realistic;
    if (v.sel < kOffset) {
        const double d = std::ldexp(1.0, static_cast<int>(v.sel) - kKeep - 32);
        return (v.sel & 1) != 0 ? realistic - d : realistic + d;
    }
    double d;
    std::memcpy(&d, &v.raw, sizeof d);
    return d;
}

template <class IO>
void transfer(IO& io, Value& v) {
    io.u8(v.sel);
    if (v.sel >= kOffset) io.u64(v.raw);
}

// The writer: bytes in reading order, reversed by bytes().
class Writer {
public:
    void u8(std::uint8_t& v) { put(v, 1); }
    void u16(std::uint16_t& v) { put(v, 2); }
    void u32(std::uint32_t& v) { put(v, 4); }
    void u64(std::uint64_t& v) { put(v, 8); }
    std::vector<std::uint8_t> bytes() const { return {seq_.rbegin(), seq_.rend()}; }

private:
    void put(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) seq_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> seq_;
};

inline std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace fuzzvalue
