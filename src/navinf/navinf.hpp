// Navigation strings: one GLONASS string or GPS subframe found in a
// satellite block, checked, and kept as a data image with its number and
// reception time tag, with the bit-field extractors the decoders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

    unsigned int getNum() const;
    unsigned int getTmResived() const;
    unsigned char* getData() const;
    unsigned int getLData() const;
    unsigned char getSvid() const;

    // Bit-field extractors over a 40-byte image: position of the field's
    // least significant bit, length, sign-magnitude when `sgn`, scale.
    static double GetValue(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                           double scale) noexcept;
    static double GetValueVT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept;
    static double GetValueCT(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept;
    static double GetValueL3(const std::uint8_t* image, std::int32_t pos, std::int32_t len, bool sgn,
                             double scale) noexcept;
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
