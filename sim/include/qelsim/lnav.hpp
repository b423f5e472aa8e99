// GPS LNAV encoder (IS-GPS-200, 20.3.2 and 20.3.3): physical values -> subframes 1-5.
//
// A subframe is ten 30-bit words; each word carries 24 data bits d1..d24 and six parity bits
// D25..D30 (Table 20-XIV) computed from its data bits and the last two transmitted bits D29*,
// D30* of the word before. On the air the data bits of a word are complemented when D30* is 1.
// Bits 23-24 of the HOW (word 2) and of word 10 are the non-information bits ("t-bits"), chosen
// so that the word ends with D29 = D30 = 0; the next word therefore goes out uncomplemented
// and the TLM of the next subframe starts with the plain preamble.
//
// Data words here hold d1..d24 in bits 23..0 (d1 most significant). These are the *source*
// data bits, as the receiver's 0x0C frame keeps them (gpsSubframeFromWords, payload.hpp) and as
// RTKLIB's decode_frame reads them; transmitted words hold D1..D30 in bits 29..0.
//
// Fields are two's complement (signed) or unsigned as IS-GPS-200 Tables 20-I, 20-III, 20-VI,
// 20-IX and 20-X give them. Physical values are divided by their scale factor and rounded to the
// nearest integer, halves away from zero; angles come in radians and go out in semicircles
// (divided by the ICD's pi, 3.1415926535898). A value whose integer does not fit its field, or
// that is not finite, throws std::out_of_range naming the field. Week numbers are written
// modulo their field (WN mod 1024, WNa, WNt and WNLSF mod 256); negative weeks throw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "qelsim/navtiming.hpp"

namespace qelsim {

// IS-GPS-200 20.3.3.4.3: the value of pi for the semicircle conversions.
inline constexpr double kGpsPi = 3.1415926535898;
inline constexpr std::uint32_t kLnavPreamble = 0x8B;  // 10001011, TLM bits 1-8
inline constexpr std::uint32_t kLnavDataId = 1;       // data ID 01: the LNAV structure of D(t)
// IS-GPS-200 20.3.3.5.1.1: SV ID 0 marks a dummy SV; the almanac page of a dummy SV carries
// alternating ones and zeros (20.3.3.5.1.2).
inline constexpr int kLnavDummySvId = 0;
inline constexpr std::uint32_t kLnavAlternating = 0xAAAAAA;  // d1 = 1, d2 = 0, ...
// Page 25 six-bit health of an SV that is not available (20.3.3.5.1.3: all six ones).
inline constexpr std::uint8_t kLnavHealthNotAvailable = 0x3F;
// Page 13: AI 10 = no correction table; an ERD of binary 100000 = no valid ERD.
inline constexpr int kLnavNmctNoTable = 2;
inline constexpr int kLnavNmctNoErd = -32;

// ---------------------------------------------------------------------------------------------
// Words and parity.

// The six parity bits D25..D30 (in bits 5..0) of a word with source data bits `data24`, after a
// word whose last transmitted bits are D29* = bit 1 and D30* = bit 0 of `previous`.
std::uint32_t lnavParity(std::uint32_t data24, std::uint32_t previous);
// The 30-bit word as transmitted: D1..D24 = d1..d24 XOR D30*, then the parity.
std::uint32_t lnavOnAirWord(std::uint32_t data24, std::uint32_t previous);
// Whether a transmitted word's parity holds after `previous`.
bool lnavParityOk(std::uint32_t word30, std::uint32_t previous);
// The source data bits of a transmitted word (undoes the D30* complement).
std::uint32_t lnavSourceData(std::uint32_t word30, std::uint32_t previous);

// One encoded subframe.
struct LnavSubframe {
  std::array<std::uint32_t, 10> data{};   // source data bits of words 1..10, t-bits solved
  std::array<std::uint32_t, 10> onAir{};  // the transmitted 30-bit words 1..10

  // The frame's 30-byte image (word 10 first, least significant byte first).
  std::array<std::uint8_t, 30> frame() const;
  // The 240 data bits in transmission order, most significant bit first (RTKLIB's
  // decode_frame layout and the `hex` of the navbits `gps_subframe` rows).
  std::array<std::uint8_t, 30> icdBytes() const;
};

// Completes a subframe from its ten data words: bits 23-24 of words 2 and 10 are replaced by the
// t-bits, then every word gets its parity. `previous` is the last transmitted word before this
// subframe (its D29*, D30*); after a well-formed subframe both are 0.
LnavSubframe lnavFinishSubframe(std::array<std::uint32_t, 10> data, std::uint32_t previous = 0);

// ---------------------------------------------------------------------------------------------
// The values a satellite broadcasts.

// TLM word (20.3.3.1): preamble, 14-bit TLM message, integrity status flag, reserved bit.
struct LnavTlm {
  std::uint32_t message = 0;  // 14 bits
  bool integrityStatus = false;
  bool reserved = false;
};

// Subframes 1-3 (Tables 20-I and 20-III); the names and units are those of tblOprGps_t.
struct LnavEphemeris {
  // Subframe 1.
  int wn = 0;               // GPS week of transmission; written modulo 1024
  int l2Code = 1;           // codes on L2, 2 bits: 1 = P code, 2 = C/A code
  int uraIndex = 0;         // URA index N, 4 bits
  int health = 0;           // SV health, 6 bits
  int iodc = 0;             // 10 bits (2 MSBs in word 3, 8 LSBs in word 8)
  bool l2pDataFlag = false; // 1 = NAV data off on L2 P code
  std::array<std::uint32_t, 4> reserved{};  // word 4 bits 2-24, words 5 and 6, word 7 bits 1-16
  double tgd = 0.0;         // s
  std::uint32_t toc = 0;    // s of week
  double af2 = 0.0;         // s/s^2
  double af1 = 0.0;         // s/s
  double af0 = 0.0;         // s
  // Subframe 2.
  int iode = 0;             // 8 bits, repeated in subframe 3
  double crs = 0.0;         // m
  double dn = 0.0;          // rad/s
  double m0 = 0.0;          // rad
  double cuc = 0.0;         // rad
  double e = 0.0;
  double cus = 0.0;         // rad
  double sqrtA = 0.0;       // m^1/2
  std::uint32_t toe = 0;    // s of week
  bool fitFlag = false;     // 0 = 4-hour curve fit, 1 = longer
  int aodo = 0;             // age of data offset, 5 bits, units of 900 s
  // Subframe 3.
  double cic = 0.0;         // rad
  double omega0 = 0.0;      // rad
  double cis = 0.0;         // rad
  double i0 = 0.0;          // rad
  double crc = 0.0;         // m
  double omega = 0.0;       // rad
  double omegaDot = 0.0;    // rad/s
  double idot = 0.0;        // rad/s
};

// One PRN's almanac page (Table 20-VI); names and units of tblAlmGpsRec_t.
struct LnavAlmanacEntry {
  double e = 0.0;
  std::uint32_t toa = 0;    // s of week
  double dI = 0.0;          // rad, inclination relative to 0.3 semicircles
  double omegaDot = 0.0;    // rad/s
  int health = 0;           // 8-bit SV health of the page (tblAlmGpsRec_t.healL)
  double sqrtA = 0.0;       // m^1/2
  double omega0 = 0.0;      // rad
  double omega = 0.0;       // rad
  double m0 = 0.0;          // rad
  double af0 = 0.0;         // s
  double af1 = 0.0;         // s/s
};

// The almanac of PRN 1-32 with its page-25 data.
struct LnavAlmanac {
  // Entry i for PRN i + 1. An empty entry is sent as a dummy SV page and as health 111111 on
  // page 25 (unless pageHealth overrides it).
  std::array<std::optional<LnavAlmanacEntry>, 32> prn;
  std::uint32_t toa = 0;    // almanac reference time of page 25, s of week
  int wna = 0;              // almanac week, written modulo 256
  // Six-bit health of each PRN on page 25 of subframe 5 (PRN 1-24) or 4 (PRN 25-32). When empty
  // it is derived: from the entry's 8-bit health (the NAV data summary bit, set when the three
  // NAV health bits are not all zero, and the five signal bits), or 111111 (not available)
  // for a PRN without an entry.
  std::array<std::optional<int>, 32> pageHealth;
  // Four-bit A-S flag and configuration of each PRN (subframe 4 page 25): bit 3 = A-S on,
  // bits 2-0 = configuration code (001 = A-S capable Block II-class SV).
  std::array<int, 32> svConfig = [] {
    std::array<int, 32> a{};
    a.fill(1);
    return a;
  }();
  std::uint32_t sf5Page25Reserved = 0;  // word 10 bits 1-22 (6 reserved + 16 system use bits)
  std::uint32_t sf4Page25ReservedWord8 = 0;   // word 8 bits 17-18
  std::uint32_t sf4Page25ReservedWord10 = 0;  // word 10 bits 19-22
};

// Subframe 4 page 18 (Tables 20-IX and 20-X); units of tblIonGps_t and tblTimePrmGps_t.
struct LnavIonUtc {
  std::array<double, 4> alpha{};  // s, s/semicircle, s/semicircle^2, s/semicircle^3
  std::array<double, 4> beta{};   // s, s/semicircle, s/semicircle^2, s/semicircle^3
  double a1 = 0.0;         // s/s
  double a0 = 0.0;         // s
  std::uint32_t tot = 0;   // s of week
  int wnt = 0;             // written modulo 256
  int dtLs = 0;            // s
  int wnLsf = 0;           // written modulo 256
  int dn = 0;              // day number, 8 bits
  int dtLsf = 0;           // s
  std::uint32_t reserved = 0;  // word 10 bits 9-22
};

// Subframe 4 page 13: the navigation message correction table (IS-GPS-200): a two-bit
// availability indicator and thirty six-bit ERD slots, one after the other from word 3 bit 9.
struct LnavNmct {
  int ai = kLnavNmctNoTable;  // availability indicator, 2 bits
  std::array<int, 30> erd = [] {  // ERD slots 1-30, six-bit two's complement, 0.3 m
    std::array<int, 30> a{};
    a.fill(kLnavNmctNoErd);
    return a;
  }();
};

// Data words 3-10 of a subframe, [0] = word 3. As the content of a reserved page (SV IDs 53, 54
// and 57-62) it gives the 182 bits after the SV ID: its word-3 bits 1-8 and word-10 bits 23-24
// are ignored.
using LnavPageBody = std::array<std::uint32_t, 8>;

// Everything one satellite sends in LNAV.
struct LnavBroadcast {
  LnavTlm tlm;
  bool alert = false;      // HOW bit 18
  bool antiSpoof = false;  // HOW bit 19
  LnavEphemeris ephemeris;
  LnavAlmanac almanac;
  LnavIonUtc ionUtc;
  LnavNmct nmct;
  std::string specialMessage;      // page 17: up to 22 ASCII characters, padded with spaces
  std::uint32_t specialReserved = 0;  // page 17 word 10 bits 17-22
  // Reserved pages of subframe 4 by page number (index page - 1); an empty entry is sent as
  // alternating ones and zeros, the pattern IS-GPS-200 prescribes for a dummy SV's page.
  std::array<std::optional<LnavPageBody>, 25> reservedPages;
};

// ---------------------------------------------------------------------------------------------
// The page schedule (Table 20-V).

// The SV ID (page ID) a page of subframe 4 or 5 carries: subframe 5 pages 1-24 = PRN 1-24,
// page 25 = 51; subframe 4 pages 2-5 and 7-10 = PRN 25-32, 13 = 52 (NMCT), 14/15 = 53/54,
// 17 = 55 (special messages), 18 = 56 (ionosphere and UTC), 25 = 63, the reserved pages 1, 6,
// 11, 16, 21 = 57, 12 and 24 = 62, 19 = 58, 20 = 59, 22 = 60, 23 = 61.
// Throws std::out_of_range for another subframe or a page outside 1..25.
int lnavScheduledSvId(int subframeId, int page);
// The PRN whose almanac a page carries, or 0 when the page carries none.
int lnavAlmanacPrnOfPage(int subframeId, int page);

// ---------------------------------------------------------------------------------------------
// Encoding.

// TLM and HOW data words (the HOW's t-bits left 0; lnavFinishSubframe solves them).
std::uint32_t lnavTlmWord(const LnavTlm& tlm);
std::uint32_t lnavHowWord(std::uint32_t towCount, bool alert, bool antiSpoof, int subframeId);

// Words 3-10 of each kind of subframe or page.
LnavPageBody lnavSubframe1Body(const LnavEphemeris& eph);
LnavPageBody lnavSubframe2Body(const LnavEphemeris& eph);
LnavPageBody lnavSubframe3Body(const LnavEphemeris& eph);
LnavPageBody lnavAlmanacBody(int prn, const LnavAlmanacEntry& alm);
LnavPageBody lnavDummyAlmanacBody();
LnavPageBody lnavSubframe5Page25Body(const LnavAlmanac& alm);
LnavPageBody lnavSubframe4Page25Body(const LnavAlmanac& alm);
LnavPageBody lnavIonUtcBody(const LnavIonUtc& ionUtc);
LnavPageBody lnavNmctBody(const LnavNmct& nmct);
LnavPageBody lnavSpecialMessageBody(const std::string& text, std::uint32_t reserved);
LnavPageBody lnavReservedBody(int svId, const std::optional<LnavPageBody>& content);

// The subframe `subframeId` (1..5) with page `page` (1..25, used by subframes 4 and 5) and the
// HOW TOW count `towCount` (0..100799): the time of the start of the next subframe / 6.
LnavSubframe lnavEncode(const LnavBroadcast& b, int subframeId, int page, std::uint32_t towCount,
                        std::uint32_t previous = 0);
// The same for the subframe interval `slot` (navtiming.hpp).
LnavSubframe lnavEncode(const LnavBroadcast& b, const GpsSubframeSlot& slot,
                        std::uint32_t previous = 0);

}  // namespace qelsim
