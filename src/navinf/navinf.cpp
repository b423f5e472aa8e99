/*
 * Finds one GLONASS string or GPS subframe in a satellite block, checks it and keeps a copy whose
 * bit fields are read as scaled numbers. createFromx0c drives the path: it locates the bytes, runs
 * the check of their kind, takes the string number and only then fills the object, leaving
 * verdict, place and number in the block for the next build. The two Hamming checks form parities
 * over masked words and share one decision routine, which may repair a bit in the frame itself.
 * NavInf_t sits on top, owning the assemblers, handing them blocks by satellite system and asking
 * them for tables.
 */
#include "navinf/navinf.hpp"

#include <cstring>

#include "common/assert.hpp"
#include "navinf/almglo.hpp"
#include "navinf/almgps.hpp"
#include "navinf/oprglo.hpp"
#include "navinf/oprglovt.hpp"
#include "navinf/oprgps.hpp"

namespace qel {

namespace {

// ---- Hamming (85,77) of the GLONASS standard-accuracy string ------------
// GLONASS ICD (edition 5.1, 4.7): check sum c_i is check bit beta_i XOR the
// data bits listed (ICD bit numbers, 9..85).
constexpr std::uint8_t kCt1[] = {9,  10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32,
                                 34, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59,
                                 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84};
// The lists that hold a data bit spell its syndrome, list i giving weight 2^(i-1). Bit 9 is in
// lists 1 and 2 (syndrome 3), bit 10 in 1 and 3 (5), bit 11 in 2 and 3 (6). Data bits sit in at
// least two lists, so one failing sum alone points to a check bit.
constexpr std::uint8_t kCt2[] = {9,  11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33,
                                 34, 36, 37, 40, 41, 44, 45, 48, 49, 52, 53, 56, 57, 60,
                                 61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84};
constexpr std::uint8_t kCt3[] = {10, 11, 12, 16, 17, 18, 19, 23, 24, 25, 26, 31, 32, 33,
                                 34, 38, 39, 40, 41, 46, 47, 48, 49, 54, 55, 56, 57, 62,
                                 63, 64, 65, 69, 70, 71, 72, 77, 78, 79, 80, 85};
constexpr std::uint8_t kCt4[] = {13, 14, 15, 16, 17, 18, 19, 27, 28, 29, 30, 31, 32, 33,
                                 34, 42, 43, 44, 45, 46, 47, 48, 49, 58, 59, 60, 61, 62,
                                 63, 64, 65, 73, 74, 75, 76, 77, 78, 79, 80};
constexpr std::uint8_t kCt5[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                 34, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,
                                 63, 64, 65, 81, 82, 83, 84, 85};
constexpr std::uint8_t kCt6[] = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                                 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65};
constexpr std::uint8_t kCt7[] = {66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
                                 76, 77, 78, 79, 80, 81, 82, 83, 84, 85};
// Entries are one byte each, so sizeof counts them and a dropped position stops the build.
static_assert(sizeof kCt1 == 41 && sizeof kCt2 == 41 && sizeof kCt3 == 40 && sizeof kCt4 == 39 &&
              sizeof kCt5 == 36 && sizeof kCt6 == 31 && sizeof kCt7 == 20);

// A list of bit positions and its length; the tables above are static, so the pointer stays valid.
struct CheckSet {
    const std::uint8_t* pos;
    std::size_t n;
};
constexpr CheckSet kCtSets[7] = {{kCt1, sizeof kCt1}, {kCt2, sizeof kCt2}, {kCt3, sizeof kCt3},
                                 {kCt4, sizeof kCt4}, {kCt5, sizeof kCt5}, {kCt6, sizeof kCt6},
                                 {kCt7, sizeof kCt7}};

// ---- Hamming code of the high-accuracy string ----------------------------
// Bit numbers of its own numbering (bit n = bit (n-1) mod 8 of byte (n-1) div 8).
constexpr std::uint8_t kVt1[] = {8,  9,  11, 12, 14, 16, 18, 19, 21, 23, 25, 27,
                                 29, 31, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50};
constexpr std::uint8_t kVt2[] = {8,  10, 11, 13, 14, 17, 18, 20, 21, 24, 25, 28,
                                 29, 32, 33, 35, 36, 39, 40, 43, 44, 47, 48};
constexpr std::uint8_t kVt3[] = {9,  10, 11, 15, 16, 17, 18, 22, 23, 24, 25, 30,
                                 31, 32, 33, 37, 38, 39, 40, 45, 46, 47, 48};
constexpr std::uint8_t kVt4[] = {12, 13, 14, 15, 16, 17, 18, 26, 27, 28, 29, 30,
                                 31, 32, 33, 41, 42, 43, 44, 45, 46, 47, 48};
constexpr std::uint8_t kVt5[] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 49, 50};
constexpr std::uint8_t kVt6[] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
static_assert(sizeof kVt1 == 24 && sizeof kVt2 == 23 && sizeof kVt3 == 23 && sizeof kVt4 == 23 &&
              sizeof kVt5 == 17 && sizeof kVt6 == 17);
constexpr CheckSet kVtSets[6] = {{kVt1, sizeof kVt1}, {kVt2, sizeof kVt2}, {kVt3, sizeof kVt3},
                                 {kVt4, sizeof kVt4}, {kVt5, sizeof kVt5}, {kVt6, sizeof kVt6}};

// The check sums as parities of masked words: a string as bits 1..88 (its
// bytes read big-endian, bit n at position n - 1) in two 64-bit halves, the
// high-accuracy string as bits 1..56 (its bytes read little-endian).
struct Mask88 {
    std::uint64_t lo = 0, hi = 0;
};
// Builds the mask of one sum at compile time. Bit 64 goes to position 63 of lo, bit 65 to position
// 0 of hi; the split also keeps each shift below 64. The check bit is included, so an intact sum
// has parity 0.
constexpr Mask88 ctMask(const CheckSet& set, unsigned checkBit) {
    Mask88 m;
    auto put = [&m](unsigned n) {
        if (n <= 64) m.lo |= std::uint64_t{1} << (n - 1);
        else m.hi |= std::uint64_t{1} << (n - 65);
    };
    for (std::size_t i = 0; i < set.n; ++i) put(set.pos[i]);
    put(checkBit);
    return m;
}
constexpr Mask88 kCtMasks[7] = {ctMask(kCtSets[0], 1), ctMask(kCtSets[1], 2), ctMask(kCtSets[2], 3),
                                ctMask(kCtSets[3], 4), ctMask(kCtSets[4], 5), ctMask(kCtSets[5], 6),
                                ctMask(kCtSets[6], 7)};
// Parity over the whole string tells an odd number of wrong bits from an even one, which the
// separate sums cannot do. Bit 8 is covered by this mask alone.
constexpr Mask88 kCtAll{~std::uint64_t{0}, (std::uint64_t{1} << 21) - 1};  // bits 1..85

constexpr std::uint64_t vtMask(const CheckSet& set, unsigned checkBit) {
    std::uint64_t m = std::uint64_t{1} << (checkBit - 1);
    for (std::size_t i = 0; i < set.n; ++i) m |= std::uint64_t{1} << (set.pos[i] - 1);
    return m;
}
constexpr std::uint64_t kVtMasks[6] = {vtMask(kVtSets[0], 1), vtMask(kVtSets[1], 2), vtMask(kVtSets[2], 3),
                                       vtMask(kVtSets[3], 4), vtMask(kVtSets[4], 5), vtMask(kVtSets[5], 6)};
// Bits 51 to 56 fill up the seventh byte and take no part in any check.
constexpr std::uint64_t kVtAll = (std::uint64_t{1} << 50) - 1;  // bits 1..50

// Bytes 3 to 10 give bits 64 down to 1, bytes 0 to 2 give bits 88 down to 65. Bits 86 to 88 are
// carried along, but no mask selects them.
Mask88 ctWord(const std::uint8_t* s) noexcept {
    Mask88 w;
    for (int b = 3; b <= 10; ++b) w.lo = (w.lo << 8) | s[b];
    for (int b = 0; b <= 2; ++b) w.hi = (w.hi << 8) | s[b];
    return w;
}
std::uint64_t vtWord(const std::uint8_t* s) noexcept {
    std::uint64_t w = 0;
    for (int b = 6; b >= 0; --b) w = (w << 8) | s[b];
    return w;
}
// The parity builtin needs no population-count instruction, which the
// baseline x86-64 lacks (std::popcount becomes a library call there).
unsigned parity(Mask88 w, Mask88 m) noexcept {
    // The parity of two words together equals the parity of their XOR, so one builtin call serves
    // both halves.
    return static_cast<unsigned>(__builtin_parityll((w.lo & m.lo) ^ (w.hi & m.hi)));
}
unsigned parity(std::uint64_t w, std::uint64_t m) noexcept {
    return static_cast<unsigned>(__builtin_parityll(w & m));
}

// Kind-0 numbering: ICD bit n (1..88) is bit n - 81 + 8b of byte b = (88 - n) div 8.
inline unsigned ctBit(const std::uint8_t* s, unsigned n) noexcept {
    // Bit 85 gives byte 0, bit 4; bit 9 gives byte 9, bit 9 - 81 + 72 = 0. For n below 81 the
    // unsigned subtraction wraps and adding 8b brings it back into 0..7.
    const unsigned b = (88u - n) / 8u;
    return (s[b] >> (n - 81u + 8u * b)) & 1u;
}
inline void ctFlip(std::uint8_t* s, unsigned n) noexcept {
    const unsigned b = (88u - n) / 8u;
    s[b] = static_cast<std::uint8_t>(s[b] ^ (1u << (n - 81u + 8u * b)));
}
// Kind-1 numbering.
inline unsigned vtBit(const std::uint8_t* s, unsigned n) noexcept { return (s[(n - 1) / 8] >> ((n - 1) % 8)) & 1u; }
inline void vtFlip(std::uint8_t* s, unsigned n) noexcept {
    s[(n - 1) / 8] = static_cast<std::uint8_t>(s[(n - 1) / 8] ^ (1u << ((n - 1) % 8)));
}

// Common outcome of both Hamming checks once the sums are formed.
template <class Recheck, class Flip>
bool hemVerdict(unsigned syndrome, unsigned k, unsigned h, unsigned csigma, unsigned offset, unsigned last,
                std::uint8_t* status, bool correct, Flip&& flip, Recheck&& recheck) noexcept {
    // Syndromes that are powers of two belong to check bits and are skipped in the data numbering,
    // so subtracting h, the highest failing sum, closes the gaps. Standard-accuracy bit 10 fails
    // sums 1 and 3: 5 + 8 - 3 = 10. Bit 85 fails 3, 5 and 7: 84 + 8 - 7 = 85.
    const unsigned pos = (syndrome + offset - h) & 0xFFu;  // formed in 8 bits
    // A single error cannot point past the last bit. All seven sums failing give 127 + 8 - 7 =
    // 128, above 85, so the string is refused before anything is flipped.
    if (pos > last) {
        *status |= NavInfStr_t::kHemPosition;
        return false;
    }
    // Two or more failing sums with an odd total fit one wrong data bit. With an even total, as
    // two wrong bits give, nothing is flipped and the string is refused below.
    if (k >= 2 && csigma == 1 && correct) {
        flip(pos);
        *status |= NavInfStr_t::kHemCorrected;
        // The recheck runs with correct = false, so the recursion is at most one level deep.
        return recheck();
    }
    // One failing sum with an odd total means the check bit itself is wrong. The data are good, so
    // the string is accepted unchanged.
    if (k == 1 && csigma == 1) {
        *status |= NavInfStr_t::kHemCheckBit;
        return true;
    }
    // An odd total with no failing sum does not pass here and is refused like a double error.
    if (k == 0 && csigma == 0) return true;
    *status |= NavInfStr_t::kHemRefused;
    return false;
}

// Verdicts kept in the block between the builds of one frame.
constexpr std::uint8_t kPassedHere = 1, kRefusedHere = 2;

// Sub-block layouts of the strings.
constexpr unsigned kSb0 = 0, kSb2 = 2, kSb6 = 6;
// Offsets count from the start of the sub-block. The eleventh byte, bits 1 to 8, is needed for the
// check only and is not stored.
constexpr std::size_t kCtAt = 21, kCtBytes = 11, kCtStored = 10;   // sub-block 0
constexpr std::size_t kVtAt = 21, kVtBytes = 7;                    // sub-block 2
// The status byte follows the string directly: 35 + 37 = 72.
constexpr std::size_t kL3At = 35, kL3Bytes = 37, kL3Status = 72;   // sub-block 6
constexpr std::size_t kGpsAt = 21, kGpsBytes = 30, kGpsParity = 57;  // sub-block 0

// The place of a string in its sub-block, when the sub-block holds all of
// `need` bytes from its start.
std::uint8_t* stringIn(const x0c::Block& block, unsigned sb, std::size_t at, std::size_t need) noexcept {
    // `need` counts from the sub-block's start, not from `at`: the standard-accuracy string needs
    // 21 + 11 = 32. The value at the sub-block's first byte is taken as its length. The pointer
    // leads into the frame, which lets the Hamming checks correct it in place.
    if (!block.has(sb)) return nullptr;
    const std::size_t off = block.off[sb];
    if (block.bytes.u8(off) < need) return nullptr;
    return block.writable(off + at);
}

}  // namespace

// Copying an empty string only marks this one empty; its old number, data and tag stay behind.
// Otherwise just lData bytes are copied, capped at the buffer size, and bytes beyond them keep
// their former contents.
NavInfStr_t& NavInfStr_t::operator=(const NavInfStr_t& other) noexcept {
    if (this == &other) return *this;
    cmplt = other.cmplt;
    if (other.cmplt != 0) {
        num = other.num;
        lData = other.lData;
        std::memcpy(data, other.data, lData <= kDataSize ? lData : kDataSize);
        tmResived = other.tmResived;
    }
    return *this;
}

bool NavInfStr_t::createFromx0c(std::uint8_t kind, const x0c::Block& block, std::uint32_t tm) noexcept {
    if (kind > kGps) return false;
    // The verdict lives in the block, one per kind, and is written although the block is const.
    // Any value other than the two verdicts starts a fresh search, so it must be reset before the
    // block describes another frame.
    std::uint8_t& verdict = block.navVerdict[kind];
    if (verdict == kRefusedHere) return false;
    static constexpr std::size_t kLen[4] = {kCtStored, kVtBytes, kL3Bytes, kGpsBytes};
    const std::uint8_t* src = nullptr;
    std::uint32_t n = 0;
    if (verdict == kPassedHere) {
        // Found and checked by an earlier build of this frame.
        src = block.navString[kind];
        n = block.navNumber[kind];
    } else {
        std::uint8_t scratch = 0;
        switch (kind) {
            case kGloL3: {
                std::uint8_t* s = stringIn(block, kSb6, kL3At, kL3Status + 1);
                if (s == nullptr || !ishemOkGloL3(s)) break;
                n = static_cast<std::uint32_t>(s[34] >> 5);
                if (n >= 1 && n <= 5) src = s;
                break;
            }
            case kGloCt: {
                std::uint8_t* s = stringIn(block, kSb0, kCtAt, kCtAt + kCtBytes);
                if (s == nullptr || !ishemOkGloCt(s, &scratch, true)) break;
                // Read after the check, so a corrected number bit is already in its right state.
                n = static_cast<std::uint32_t>(s[0] & 0x0Fu);
                if (n >= 1 && n <= 15) src = s;
                break;
            }
            case kGps: {
                std::uint8_t* s = stringIn(block, kSb0, kGpsAt, kGpsParity + 2);
                if (s == nullptr || !ishemOkGpsCt(s)) break;
                // The subframe number is bits 2 to 4 of byte 24; 6 and 7 are refused.
                n = static_cast<std::uint32_t>((s[24] >> 2) & 7u);
                if (n <= 5) src = s;
                break;
            }
            default: {  // kGloVt
                std::uint8_t* s = stringIn(block, kSb2, kVtAt, kVtAt + kVtBytes);
                if (s == nullptr || !ishemOkGloVt(s, &scratch, true)) break;
                // The four number bits straddle two bytes: the low two bits of byte 6 are the
                // upper half, the top two of byte 5 the lower. For 10 both halves are 2: 2 * 4 +
                // 2.
                n = static_cast<std::uint32_t>((s[6] & 3u) * 4u + (s[5] >> 6));
                if (n >= 1 && n <= 10) src = s;
                break;
            }
        }
        // A missing or short sub-block, a failed check and a number out of range all arrive here
        // with src still null. The refusal is recorded, so later builds of this kind return at
        // once.
        if (src == nullptr) {
            verdict = kRefusedHere;
            return false;
        }
        verdict = kPassedHere;
        // Points into the frame rather than to a copy, so it is good only while the frame's bytes
        // stay in place.
        block.navString[kind] = src;
        block.navNumber[kind] = static_cast<std::uint8_t>(n);
    }
    // Copies of a constant size compile to plain moves.
    switch (kind) {
        // The object is first touched here, after the last failure exit, which is what leaves it
        // unchanged on false.
        case kGloL3: std::memcpy(data, src, kL3Bytes); break;
        case kGloCt: std::memcpy(data, src, kCtStored); break;
        case kGps: std::memcpy(data, src, kGpsBytes); break;
        default: std::memcpy(data, src, kVtBytes); break;
    }
    num = n;
    lData = static_cast<std::uint32_t>(kLen[kind]);
    cmplt = 1;
    tmResived = tm;
    return true;
}

bool NavInfStr_t::check(std::uint8_t kind, const std::uint8_t* image) noexcept {
    if (kind == kGloCt) {
        std::memcpy(data, image, kCtStored);
        num = image[0] & 0x0Fu;
        lData = kCtStored;
    } else if (kind == kGps) {
        // These 24 bytes hold words 10 down to 3. Words 2 and 1 would be bytes 24 to 29, so the
        // subframe number is not part of this image.
        std::memcpy(data, image, 24);
        lData = 24;
    } else {
        return true;
    }
    cmplt = 1;
    tmResived = 0;
    return true;
}

void NavInfStr_t::emptyRead(const char* signature) noexcept { assertFail(signature, __FILE__, __LINE__); }

// ---- extractors -----------------------------------------------------------

namespace {

// Reads `len` bits given by bit(k) (k = 0 first, weight 1), sign-magnitude
// when `sgn`: the last bit read is the sign.
template <class BitAt>
double field(std::int32_t len, bool sgn, double scale, BitAt&& bitAt) noexcept {
    // An empty or negative length reads as 0.0. Only the lowest 32 magnitude bits count, while the
    // sign still comes from the true last bit. Signed bits 1, 0, 1, 1 from the lowest up give
    // magnitude 5 and the value -5 times scale.
    if (len < 1) return 0.0;
    const std::int32_t magBits = sgn ? len - 1 : len;
    std::uint32_t mag = 0;
    for (std::int32_t k = 0; k < magBits && k < 32; ++k) mag |= static_cast<std::uint32_t>(bitAt(k)) << k;
    const double v = scale * static_cast<double>(mag);
    return (sgn && bitAt(len - 1) != 0) ? -v : v;
}

inline unsigned imageBit(const std::uint8_t* image, std::int64_t byte, std::int64_t bit) noexcept {
    if (byte < 0 || byte >= static_cast<std::int64_t>(NavInfStr_t::kDataSize)) return 0;
    return (image[byte] >> bit) & 1u;
}

}  // namespace

double NavInfStr_t::slowGetValue(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                                 double scale) noexcept {
    return field(len, sgn, scale, [&](std::int32_t k) {
        // Widened to 64 bits before the arithmetic, so extreme positions and lengths cannot
        // overflow.
        const std::int64_t q = static_cast<std::int64_t>(pos) - 1 + k;
        return q < 0 ? 0u : imageBit(image, q / 8, q % 8);
    });
}

double NavInfStr_t::slowGetValueCT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                                   double scale) noexcept {
    return field(len, sgn, scale, [&](std::int32_t k) {
        // Position 9 gives q = 8, hence byte 9, bit 0. Byte 10 is outside the ten bytes
        // createFromx0c stores, so positions 1 to 8 do not come from the string.
        const std::int64_t q = static_cast<std::int64_t>(pos) - 1 + k;
        return q < 0 ? 0u : imageBit(image, 10 - q / 8, q % 8);
    });
}

double NavInfStr_t::slowGetValueL3(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                                   double scale) noexcept {
    // L3 positions count downwards: position p is stored bit 300 - p, so `pos` names the field's
    // most significant bit. A field at 298 of length 3 starts at stored bit 301 - 301 = 0.
    const std::int64_t first = 301 - (static_cast<std::int64_t>(pos) + len);
    return field(len, sgn, scale, [&](std::int32_t k) {
        const std::int64_t q = first + k;
        return q < 0 ? 0u : imageBit(image, q / 8, q % 8);
    });
}

std::int32_t NavInfStr_t::Round(double x) noexcept {
    // Halves go toward zero.  Values beyond the 32-bit range saturate.
    if (!(x > -2147483648.0)) return x != x ? 0 : INT32_MIN;
    // Both range tests come before the cast, as converting an out-of-range double to an integer is
    // undefined.
    if (!(x < 2147483647.0)) return INT32_MAX;
    const auto t = static_cast<std::int32_t>(x);
    // 2.5 gives 2, 2.6 gives 3 and -2.5 gives -2. The range tests above also keep t + 1 and t - 1
    // from overflowing.
    if (x >= 0) return (x - t > 0.5) ? t + 1 : t;
    return (t - x > 0.5) ? t - 1 : t;
}

// ---- checks ---------------------------------------------------------------

bool NavInfStr_t::calcHemGloCt(const std::uint8_t* str, const std::uint8_t* set, std::size_t n,
                               unsigned checkBit) noexcept {
    // Forms one sum bit by bit and gives true when it fails. With a list and check bit from the
    // tables above it agrees with the masked parity.
    unsigned c = ctBit(str, checkBit);
    for (std::size_t i = 0; i < n; ++i) c ^= ctBit(str, set[i]);
    return c != 0;
}

bool NavInfStr_t::ishemOkGloCt(std::uint8_t* str, std::uint8_t* status, bool correct) noexcept {
    // String number 0 is refused before any sum is formed. The recheck passes here too, so a
    // correction that turns the number into 0 is refused as well.
    if ((str[0] & 0x0Fu) == 0) return false;
    const Mask88 w = ctWord(str);
    unsigned syndrome = 0, k = 0, h = 0;
    for (unsigned i = 1; i <= 7; ++i) {
        if (parity(w, kCtMasks[i - 1]) != 0) {
            syndrome |= 1u << (i - 1);
            ++k;
            h = i;
        }
    }
    const unsigned csigma = parity(w, kCtAll);
    // The offset is 8 because eight check bits precede the first data bit, 9. Flags are only ORed
    // into status, so the caller must zero it first.
    return hemVerdict(
        syndrome, k, h, csigma, 8, 85, status, correct, [str](unsigned p) { ctFlip(str, p); },
        [str, status] { return ishemOkGloCt(str, status, false); });
}

bool NavInfStr_t::calcHemGloVt(const std::uint8_t* str, const std::uint8_t* set, std::size_t n,
                               unsigned checkBit) noexcept {
    unsigned c = vtBit(str, checkBit);
    for (std::size_t i = 0; i < n; ++i) c ^= vtBit(str, set[i]);
    return c != 0;
}

bool NavInfStr_t::ishemOkGloVt(std::uint8_t* str, std::uint8_t* status, bool correct) noexcept {
    const std::uint64_t w = vtWord(str);
    unsigned syndrome = 0, k = 0, h = 0;
    for (unsigned i = 1; i <= 6; ++i) {
        if (parity(w, kVtMasks[i - 1]) != 0) {
            syndrome |= 1u << (i - 1);
            ++k;
            h = i;
        }
    }
    const unsigned csigma = parity(w, kVtAll);
    // Seven check bits precede the data here, hence offset 7. Data bit 8 fails sums 1 and 2: 3 + 7
    // - 2 = 8.
    return hemVerdict(
        syndrome, k, h, csigma, 7, 50, status, correct, [str](unsigned p) { vtFlip(str, p); },
        [str, status] { return ishemOkGloVt(str, status, false); });
}

// Reads one byte past the 37-byte string, so the caller must have made sure of the status byte
// too; its top bit set means refusal.
bool NavInfStr_t::ishemOkGloL3(const std::uint8_t* str) noexcept { return (str[kL3Bytes] & 0x80u) == 0; }

bool NavInfStr_t::ishemOkGpsCt(const std::uint8_t* subframe) noexcept {
    // The parity word lies 57 - 21 = 36 bytes after the subframe's start; any bit set in its two
    // bytes refuses the subframe.
    return (subframe[kGpsParity - kGpsAt] | (subframe[kGpsParity - kGpsAt + 1] << 8)) == 0;
}

// ---- the navigation information set ----------------------------------------
NavInf_t::NavInf_t()
    : oprGloCt_(std::make_unique<OprGloCt_t>()),
      oprGloVt_(std::make_unique<OprGloVt_t>()),
      tmPrmGloCt_(std::make_unique<TmPrmGloCt_t>()),
      tmPrmGloVt_(std::make_unique<TmPrmGloVt_t>()),
      almGloCt_(std::make_unique<AlmGloCt_t>()),
      almGloVt_(std::make_unique<AlmGloVt_t>()),
      oprGps_(std::make_unique<OprGps_t>()),
      tmPrmGps_(std::make_unique<TmPrmGps_t>()),
      almGps_(std::make_unique<AlmGps_t>()),
      ionGps_(std::make_unique<IonGps_t>()) {}

// Defined here because the header only forward-declares the assemblers, and unique_ptr needs
// complete types to delete them. Without the resets the members would be destroyed in reverse
// order of declaration.
NavInf_t::~NavInf_t() {
    // Released in table order.
    oprGloCt_.reset();
    oprGloVt_.reset();
    tmPrmGloCt_.reset();
    tmPrmGloVt_.reset();
    almGloCt_.reset();
    almGloVt_.reset();
    oprGps_.reset();
    tmPrmGps_.reset();
    almGps_.reset();
    ionGps_.reset();
}

void NavInf_t::upx0c(const x0c::Block& block, std::uint32_t tm, const tblHdr_t& hdr) noexcept {
    // Blocks of any other system are ignored and leave all assemblers as they were.
    if (hdr.sys == QEL_SYS_GLO) {
        oprGloCt_->upx0c(block, tm);
        tmPrmGloCt_->upx0c(block, tm);
        almGloCt_->upx0c(block, tm);
        oprGloVt_->upx0c(block, tm);
        tmPrmGloVt_->upx0c(block, tm);
        almGloVt_->upx0c(block, tm);
    } else if (hdr.sys == QEL_SYS_GPS) {
        oprGps_->upx0c(block, tm);
        tmPrmGps_->upx0c(block, tm);
        almGps_->upx0c(block, tm);
        ionGps_->upx0c(block, tm);
    }
}

bool NavInf_t::getTbl(tblOprGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept {
    // The element picks both the assembler and the slot of `tbl`; the other slots are not read.
    if (element == 0) return oprGloCt_->getTbl(tbl[0], hdr);
    if (element == 1) return oprGloVt_->getTbl(tbl[1], hdr);
    return false;
}

bool NavInf_t::getTbl(tblTmPrmGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept {
    if (element == 0) return tmPrmGloCt_->getTbl(tbl[0], hdr);
    if (element == 1) return tmPrmGloVt_->getTbl(tbl[1], hdr);
    return false;
}

bool NavInf_t::getTbl(tblAlmGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept {
    if (element == 0) return almGloCt_->getTbl(tbl[0], hdr);
    if (element == 1) return almGloVt_->getTbl(tbl[1], hdr);
    return false;
}

void NavInf_t::getTbl(tblOprGps_t* tbl) noexcept { oprGps_->getTbl(tbl); }
void NavInf_t::getTbl(tblTimePrmGps_t* tbl) noexcept { tmPrmGps_->getTbl(tbl); }
void NavInf_t::getTbl(tblAlmGps_t* tbl) noexcept { almGps_->getTbl(tbl); }
void NavInf_t::getTbl(tblIonGps_t* tbl) noexcept { ionGps_->getTbl(tbl); }

void NavInf_t::assign(const NavInf_t& o) noexcept {
    *oprGloCt_ = *o.oprGloCt_;
    *oprGloVt_ = *o.oprGloVt_;
    *tmPrmGloCt_ = *o.tmPrmGloCt_;
    *tmPrmGloVt_ = *o.tmPrmGloVt_;
    *almGloCt_ = *o.almGloCt_;
    *almGloVt_ = *o.almGloVt_;
    *oprGps_ = *o.oprGps_;
    *tmPrmGps_ = *o.tmPrmGps_;
    *almGps_ = *o.almGps_;
    *ionGps_ = *o.ionGps_;
    // These calls must follow the copies, which would otherwise overwrite their effect. The copies
    // above are of the objects, not the pointers, so two sets never share an assembler.
    oprGloCt_->forgetDecoded();
    almGloCt_->forgetDecoded();
    oprGps_->forgetDecoded();
}

void NavInf_t::clear() noexcept {
    oprGloCt_->clear();
    oprGloVt_->clear();
    tmPrmGloCt_->clear();
    tmPrmGloVt_->clear();
    almGloCt_->clear();
    almGloVt_->clear();
    oprGps_->clear();
    tmPrmGps_->clear();
    almGps_->clear();
    ionGps_->clear();
}

}  // namespace qel
