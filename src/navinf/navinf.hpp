// Navigation strings: one GLONASS string or GPS subframe found in a
// satellite block, checked, and kept as a data image with its number and
// reception time tag, with the bit-field extractors the decoders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/assert.hpp"
#include "common/x0c.hpp"
#include "qel.h"

namespace qel {

class NavInfStr_t {
public:
    // String kinds.
    static constexpr std::uint8_t kGloCt = 0;  // GLONASS standard accuracy
    static constexpr std::uint8_t kGloVt = 1;  // GLONASS high accuracy
    static constexpr std::uint8_t kGloL3 = 2;  // GLONASS L3
    static constexpr std::uint8_t kGps = 3;    // GPS subframe
    static constexpr std::size_t kDataSize = 40;

    // Status flags of the Hamming checks.
    static constexpr std::uint8_t kHemCheckBit = 0x01;   // error in a check bit
    static constexpr std::uint8_t kHemPosition = 0x02;   // error position beyond the string
    static constexpr std::uint8_t kHemCorrected = 0x08;  // one data bit corrected
    static constexpr std::uint8_t kHemRefused = 0x80;    // not a single error

    NavInfStr_t() noexcept = default;
    NavInfStr_t(const NavInfStr_t& other) noexcept { *this = other; }
    NavInfStr_t& operator=(const NavInfStr_t& other) noexcept;

    // Finds, checks and stores the string of the given kind from a block;
    // false leaves the object as it was.  A GLONASS string with one wrong
    // data bit is corrected in the frame itself.
    bool createFromx0c(std::uint8_t kind, const x0c::Block& block, std::uint32_t tm) noexcept;
    // Loads a caller-supplied image without checks (diagnostic decoding).
    bool check(std::uint8_t kind, const std::uint8_t* image) noexcept;

    bool isCmplt() const noexcept { return cmplt != 0; }
    void clear() noexcept { cmplt = 0; }

    // Reading an empty string is a programming error: the process stops
    // through the assertion routine, naming the getter.
    unsigned int getNum() const {
        QEL_MEMBER_SIGNATURE_IS(kSigGetNum);
        if (cmplt == 0) emptyRead(kSigGetNum);
        return num;
    }
    unsigned int getTmResived() const {
        QEL_MEMBER_SIGNATURE_IS(kSigGetTmResived);
        if (cmplt == 0) emptyRead(kSigGetTmResived);
        return tmResived;
    }
    unsigned char* getData() const {
        QEL_MEMBER_SIGNATURE_IS(kSigGetData);
        if (cmplt == 0) emptyRead(kSigGetData);
        return data;
    }
    unsigned int getLData() const {
        QEL_MEMBER_SIGNATURE_IS(kSigGetLData);
        if (cmplt == 0) emptyRead(kSigGetLData);
        return lData;
    }
    unsigned char getSvid() const {
        QEL_MEMBER_SIGNATURE_IS(kSigGetSvid);
        if (cmplt == 0) emptyRead(kSigGetSvid);
        return static_cast<unsigned char>(data[23] & 0x3Fu);
    }

    // Bit-field extractors over a 40-byte image: position of the field's
    // least significant bit, length, sign-magnitude when `sgn`, scale.
    static double GetValue(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                           double scale) noexcept {
        const std::int64_t q0 = static_cast<std::int64_t>(pos) - 1;
        if (len >= 1 && len <= 32 && q0 >= 0 && (q0 + len - 1) / 8 < static_cast<std::int64_t>(kDataSize))
            return packedAscending(image, q0, len, sgn, scale);
        return slowGetValue(image, pos, len, sgn, scale);
    }
    static double GetValueVT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept {
        return GetValue(image, pos, len, sgn, scale);
    }
    // Kind-0 bit q (from 0) is bit q mod 8 of byte 10 - q div 8: the bytes
    // read as one big-endian number.
    static double GetValueCT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept {
        const std::int64_t q0 = static_cast<std::int64_t>(pos) - 1;
        const std::int64_t hi = 10 - (q0 + len - 1) / 8, lo = 10 - q0 / 8;
        if (len >= 1 && len <= 32 && q0 >= 0 && hi >= 0 && lo < static_cast<std::int64_t>(kDataSize)) {
            std::uint64_t run = 0;
            for (std::int64_t b = hi; b <= lo; ++b) run = (run << 8) | image[b];
            return packed(run, static_cast<unsigned>(q0 % 8), len, sgn, scale);
        }
        return slowGetValueCT(image, pos, len, sgn, scale);
    }
    static double GetValueL3(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept {
        const std::int64_t q0 = 301 - (static_cast<std::int64_t>(pos) + len);
        if (len >= 1 && len <= 32 && q0 >= 0 && (q0 + len - 1) / 8 < static_cast<std::int64_t>(kDataSize))
            return packedAscending(image, q0, len, sgn, scale);
        return slowGetValueL3(image, pos, len, sgn, scale);
    }
    static std::int32_t Round(double x) noexcept;

    // Hamming checks of the GLONASS strings over the frame's bytes (11 for
    // the standard-accuracy string, 7 for the high-accuracy one).
    static bool ishemOkGloCt(std::uint8_t* str, std::uint8_t* status, bool correct) noexcept;
    static bool calcHemGloCt(const std::uint8_t* str, const std::uint8_t* set, std::size_t n,
                             unsigned checkBit) noexcept;
    static bool ishemOkGloVt(std::uint8_t* str, std::uint8_t* status, bool correct) noexcept;
    static bool calcHemGloVt(const std::uint8_t* str, const std::uint8_t* set, std::size_t n,
                             unsigned checkBit) noexcept;
    // The receiver's verdicts: L3 status byte after the string, GPS parity word.
    static bool ishemOkGloL3(const std::uint8_t* str) noexcept;
    static bool ishemOkGpsCt(const std::uint8_t* subframe) noexcept;

private:
    static constexpr char kSigGetNum[] = "unsigned int NavInfStr_t::getNum() const";
    static constexpr char kSigGetTmResived[] = "unsigned int NavInfStr_t::getTmResived() const";
    static constexpr char kSigGetData[] = "unsigned char* NavInfStr_t::getData() const";
    static constexpr char kSigGetLData[] = "unsigned int NavInfStr_t::getLData() const";
    static constexpr char kSigGetSvid[] = "unsigned char NavInfStr_t::getSvid() const";
    // Stops the process through the assertion routine, reporting this
    // source file and the getter's signature.
    [[noreturn]] static void emptyRead(const char* signature) noexcept;

    // A field held in `run` from bit `shift` on: `len` bits, sign-magnitude
    // when `sgn` (its highest bit the sign), times `scale`.
    static double packed(std::uint64_t run, unsigned shift, std::int32_t len, bool sgn, double scale) noexcept {
        run >>= shift;
        const auto bits = static_cast<unsigned>(len);
        run &= bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        const unsigned magBits = sgn ? bits - 1 : bits;
        const std::uint64_t magMask = magBits >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << magBits) - 1;
        const double v = scale * static_cast<double>(static_cast<std::uint32_t>(run & magMask));
        return (sgn && ((run >> (bits - 1)) & 1u) != 0) ? -v : v;
    }
    // Bits q0 .. q0 + len - 1, bit q being bit q mod 8 of byte q div 8.
    static double packedAscending(const std::uint8_t* image, std::int64_t q0, std::int32_t len, bool sgn,
                                  double scale) noexcept {
        std::uint64_t run = 0;
        for (std::int64_t b = (q0 + len - 1) / 8; b >= q0 / 8; --b) run = (run << 8) | image[b];
        return packed(run, static_cast<unsigned>(q0 % 8), len, sgn, scale);
    }
    // Bit by bit, for fields reaching outside the image (read as zeros there).
    static double slowGetValue(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                               double scale) noexcept;
    static double slowGetValueCT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                                 double scale) noexcept;
    static double slowGetValueL3(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                                 double scale) noexcept;

    // The image lives inside the object: building a temporary string on
    // the per-frame path allocates nothing.
    mutable std::uint8_t data[kDataSize] = {};
    std::uint8_t cmplt = 0;
    std::uint32_t num = 0;
    std::uint32_t lData = 0;
    std::uint32_t tmResived = 0;
};

class OprGloCt_t;
class OprGloVt_t;
class TmPrmGloCt_t;
class TmPrmGloVt_t;
class AlmGloCt_t;
class AlmGloVt_t;
class OprGps_t;
class TmPrmGps_t;
class AlmGps_t;
class IonGps_t;

// The navigation information set of one satellite slot: one assembler per
// message kind, fed by system, each filling its table when it holds a
// complete set.
class NavInf_t {
public:
    NavInf_t();
    ~NavInf_t();
    NavInf_t(const NavInf_t&) = delete;
    NavInf_t& operator=(const NavInf_t&) = delete;

    // Hands a block to the assemblers of the header's system.
    void upx0c(const x0c::Block& block, std::uint32_t tm, const tblHdr_t& hdr) noexcept;

    // GLONASS tables: element 0 from the standard-accuracy message, 1 from
    // the high-accuracy one; any other element gives false and touches nothing.
    bool getTbl(tblOprGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept;
    bool getTbl(tblTmPrmGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept;
    bool getTbl(tblAlmGlo_t* const tbl[3], tblHdr_t* hdr, unsigned element) noexcept;
    void getTbl(tblOprGps_t* tbl) noexcept;
    void getTbl(tblTimePrmGps_t* tbl) noexcept;
    void getTbl(tblAlmGps_t* tbl) noexcept;
    void getTbl(tblIonGps_t* tbl) noexcept;

    void clear() noexcept;

    // Makes every assembler's state a copy of the other set's.
    void assign(const NavInf_t& other) noexcept;

    // The standard-accuracy GLONASS almanac assembler, for diagnostic dumps.
    const AlmGloCt_t& almGloCt() const noexcept { return *almGloCt_; }

private:
    std::unique_ptr<OprGloCt_t> oprGloCt_;
    std::unique_ptr<OprGloVt_t> oprGloVt_;
    std::unique_ptr<TmPrmGloCt_t> tmPrmGloCt_;
    std::unique_ptr<TmPrmGloVt_t> tmPrmGloVt_;
    std::unique_ptr<AlmGloCt_t> almGloCt_;
    std::unique_ptr<AlmGloVt_t> almGloVt_;
    std::unique_ptr<OprGps_t> oprGps_;
    std::unique_ptr<TmPrmGps_t> tmPrmGps_;
    std::unique_ptr<AlmGps_t> almGps_;
    std::unique_ptr<IonGps_t> ionGps_;
};

}  // namespace qel
