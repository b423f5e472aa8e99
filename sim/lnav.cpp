// GPS LNAV encoder; see qelsim/lnav.hpp.
#include "qelsim/lnav.hpp"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "qelsim/payload.hpp"

namespace qelsim {
namespace {

// ---------------------------------------------------------------------------------------------
// Parity (IS-GPS-200 Table 20-XIV). Each row: which of D29*/D30* enters, and the source data
// bits d1..d24 that are summed modulo 2.

constexpr std::uint32_t dataMask(std::initializer_list<int> bits) {
  std::uint32_t m = 0;
  // d1 lands on bit 23 and d24 on bit 0, the way data words are held throughout, so a mask can be
  // ANDed with a word directly. dataMask({1}) is 0x800000.
  for (const int b : bits) m |= 1u << (24 - b);
  return m;
}

struct ParityEquation {
  int star;  // 29: D29*, 30: D30*
  std::uint32_t mask;
};

// Row order matters: lnavParity shifts the results in one after another, so the first row ends up
// as the highest of the six parity bits and the last as the lowest.
constexpr ParityEquation kParity[6] = {
    {29, dataMask({1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23})},      // D25
    {30, dataMask({2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24})},      // D26
    {29, dataMask({1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22})},       // D27
    {30, dataMask({2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23})},       // D28
    {30, dataMask({1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24})},   // D29
    {29, dataMask({3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24})},          // D30
};

// Serves both as the upper limit of a data word and as the XOR mask that inverts all 24 bits.
constexpr std::uint32_t kData24 = 0xFFFFFFu;
// These are the two lowest bits of a data word. No field of the layout below covers them; they
// stay zero until lnavFinishSubframe solves for them.
constexpr std::uint32_t kTBits = 0x3u;  // bits 23-24 of words 2 and 10

// A wider value would spill past the 30-bit word once shifted left by 6 for transmission.
void checkData(std::uint32_t data24) {
  if (data24 > kData24) throw std::out_of_range("qelsim: LNAV data word above 24 bits");
}

// ---------------------------------------------------------------------------------------------
// Field layout. A field starts at (word, bit), bit 1 being the word's first (most significant)
// data bit; a field longer than the rest of its word continues with the next word's bit 1, which
// is how IS-GPS-200 splits a parameter into its MSBs and LSBs across consecutive words.

enum class Kind { Unsigned, TwosComplement };

// scale and semicircles act only through putValue; putInt and put write a plain count and ignore
// both. With scale 4, as for toc, 7200 s is stored as 450.
struct Field {
  const char* name;
  int word;    // 1..10
  int bit;     // 1..24
  int length;  // bits
  Kind kind;
  int scale;         // LSB = 2^scale of the unit below
  bool semicircles;  // the value comes in radians (or rad/s), the field counts semicircles
};

constexpr Kind U = Kind::Unsigned;
constexpr Kind S = Kind::TwosComplement;

// TLM and HOW (20.3.3.1, 20.3.3.2).
constexpr Field kPreamble{"preamble", 1, 1, 8, U, 0, false};
constexpr Field kTlmMessage{"TLM message", 1, 9, 14, U, 0, false};
constexpr Field kIntegrity{"integrity status flag", 1, 23, 1, U, 0, false};
constexpr Field kTlmReserved{"TLM reserved bit", 1, 24, 1, U, 0, false};
constexpr Field kTowCount{"TOW count", 2, 1, 17, U, 0, false};
constexpr Field kAlert{"alert flag", 2, 18, 1, U, 0, false};
constexpr Field kAntiSpoof{"A-S flag", 2, 19, 1, U, 0, false};
constexpr Field kSubframeId{"subframe ID", 2, 20, 3, U, 0, false};

// Subframe 1 (Figure 20-1, Table 20-I).
constexpr Field kWn{"WN", 3, 1, 10, U, 0, false};
constexpr Field kL2Code{"L2 code", 3, 11, 2, U, 0, false};
constexpr Field kUra{"URA index", 3, 13, 4, U, 0, false};
constexpr Field kHealth{"SV health", 3, 17, 6, U, 0, false};
// The ten-bit IODC is split: its two high bits go here and its eight low bits to kIodcLsb in word
// 8.
constexpr Field kIodcMsb{"IODC", 3, 23, 2, U, 0, false};
constexpr Field kL2pFlag{"L2 P data flag", 4, 1, 1, U, 0, false};
// Together these fill the gap from word 4 bit 2 to word 7 bit 16, 87 bits.
constexpr Field kSf1Reserved[4] = {
    {"subframe 1 reserved word 4", 4, 2, 23, U, 0, false},
    {"subframe 1 reserved word 5", 5, 1, 24, U, 0, false},
    {"subframe 1 reserved word 6", 6, 1, 24, U, 0, false},
    {"subframe 1 reserved word 7", 7, 1, 16, U, 0, false},
};
constexpr Field kTgd{"TGD", 7, 17, 8, S, -31, false};
constexpr Field kIodcLsb{"IODC", 8, 1, 8, U, 0, false};
constexpr Field kToc{"toc", 8, 9, 16, U, 4, false};
constexpr Field kAf2{"af2", 9, 1, 8, S, -55, false};
constexpr Field kAf1{"af1", 9, 9, 16, S, -43, false};
constexpr Field kAf0{"af0", 10, 1, 22, S, -31, false};

// Subframe 2 (Figure 20-1, Table 20-III).
constexpr Field kIode2{"IODE", 3, 1, 8, U, 0, false};
constexpr Field kCrs{"Crs", 3, 9, 16, S, -5, false};
constexpr Field kDn{"delta n", 4, 1, 16, S, -43, true};
// Spans 8 bits of word 4 and all of word 5. A 32-bit signed count of 2^-31 semicircles covers [-1,
// 1), so an angle of exactly +1 semicircle becomes 2^31 and is refused; angles have to be wrapped
// below that first.
constexpr Field kM0{"M0", 4, 17, 32, S, -31, true};
constexpr Field kCuc{"Cuc", 6, 1, 16, S, -29, false};
// Unsigned 32 bits at 2^-33 reach just below 0.5, so a larger eccentricity is refused rather than
// truncated.
constexpr Field kE{"e", 6, 17, 32, U, -33, false};
constexpr Field kCus{"Cus", 8, 1, 16, S, -29, false};
constexpr Field kSqrtA{"sqrt A", 8, 17, 32, U, -19, false};
constexpr Field kToe{"toe", 10, 1, 16, U, 4, false};
constexpr Field kFit{"fit interval flag", 10, 17, 1, U, 0, false};
constexpr Field kAodo{"AODO", 10, 18, 5, U, 0, false};

// Subframe 3 (Figure 20-1, Table 20-III).
constexpr Field kCic{"Cic", 3, 1, 16, S, -29, false};
constexpr Field kOmega0{"OMEGA0", 3, 17, 32, S, -31, true};
constexpr Field kCis{"Cis", 5, 1, 16, S, -29, false};
constexpr Field kI0{"i0", 5, 17, 32, S, -31, true};
constexpr Field kCrc{"Crc", 7, 1, 16, S, -5, false};
constexpr Field kOmega{"omega", 7, 17, 32, S, -31, true};
constexpr Field kOmegaDot{"OMEGADOT", 9, 1, 24, S, -43, true};
// Filled from the same eph.iode as kIode2, which keeps subframes 2 and 3 of one ephemeris in
// agreement.
constexpr Field kIode3{"IODE", 10, 1, 8, U, 0, false};
constexpr Field kIdot{"IDOT", 10, 9, 14, S, -43, true};

// Word 3 of every page of subframes 4 and 5 (20.3.3.5.1.1).
constexpr Field kDataId{"data ID", 3, 1, 2, U, 0, false};
constexpr Field kSvId{"SV ID", 3, 3, 6, U, 0, false};

// Almanac page (Figure 20-1, Table 20-VI). af0 is split: 8 MSBs in word 10 bits 1-8, 3 LSBs
// in bits 20-22, around af1; kAlmAf0 gives its scale and width, the two pieces its place.
constexpr Field kAlmE{"almanac e", 3, 9, 16, U, -21, false};
constexpr Field kAlmToa{"almanac toa", 4, 1, 8, U, 12, false};
constexpr Field kAlmDi{"almanac delta i", 4, 9, 16, S, -19, true};
constexpr Field kAlmOmegaDot{"almanac OMEGADOT", 5, 1, 16, S, -38, true};
constexpr Field kAlmHealth{"almanac SV health", 5, 17, 8, U, 0, false};
constexpr Field kAlmSqrtA{"almanac sqrt A", 6, 1, 24, U, -11, false};
constexpr Field kAlmOmega0{"almanac OMEGA0", 7, 1, 24, S, -23, true};
constexpr Field kAlmOmega{"almanac omega", 8, 1, 24, S, -23, true};
constexpr Field kAlmM0{"almanac M0", 9, 1, 24, S, -23, true};
constexpr Field kAlmAf0{"almanac af0", 10, 1, 11, S, -20, false};  // never put() whole
constexpr Field kAlmAf0Msb{"almanac af0", 10, 1, 8, U, 0, false};
constexpr Field kAlmAf1{"almanac af1", 10, 9, 11, S, -38, false};
constexpr Field kAlmAf0Lsb{"almanac af0", 10, 20, 3, U, 0, false};

// Subframe 5 page 25 (Figure 20-1): toa, WNa, then six-bit health of PRN 1-24 from
// word 4 bit 1 to word 9 bit 24.
constexpr Field kP25Toa{"page 25 toa", 3, 9, 8, U, 12, false};
constexpr Field kP25Wna{"WNa", 3, 17, 8, U, 0, false};
// PRN 24 is shifted by 138 bits from index 72 to index 210, which is word 9 bit 19, so its six
// bits end exactly at the end of word 9.
constexpr Field kP25Health1{"page 25 health", 4, 1, 6, U, 0, false};  // PRN 1, then +6 bits
constexpr Field kP25Reserved{"subframe 5 page 25 reserved", 10, 1, 22, U, 0, false};

// Subframe 4 page 25 (Figure 20-1): four-bit A-S/configuration of PRN 1-32 from word 3
// bit 9 to word 8 bit 16, two reserved bits, six-bit health of PRN 25-32 from word 8 bit 19 to
// word 10 bit 18, four reserved bits.
constexpr Field kP63Config1{"A-S/SV configuration", 3, 9, 4, U, 0, false};  // PRN 1, then +4
constexpr Field kP63Reserved8{"subframe 4 page 25 reserved word 8", 8, 17, 2, U, 0, false};
// Only PRN 25 fits in word 8; PRN 26 starts word 9 and PRN 32 occupies word 10 bits 13-18.
constexpr Field kP63Health25{"page 25 health", 8, 19, 6, U, 0, false};  // PRN 25, then +6
constexpr Field kP63Reserved10{"subframe 4 page 25 reserved word 10", 10, 19, 4, U, 0, false};

// Subframe 4 page 18 (Figure 20-1, Tables 20-IX and 20-X).
constexpr Field kAlpha[4] = {
    {"alpha0", 3, 9, 8, S, -30, false},
    {"alpha1", 3, 17, 8, S, -27, false},
    {"alpha2", 4, 1, 8, S, -24, false},
    {"alpha3", 4, 9, 8, S, -24, false},
};
// The LSBs are large powers of two: one count of beta0 is 2^11 = 2048 units, so smaller
// differences are lost in rounding.
constexpr Field kBeta[4] = {
    {"beta0", 4, 17, 8, S, 11, false},
    {"beta1", 5, 1, 8, S, 14, false},
    {"beta2", 5, 9, 8, S, 16, false},
    {"beta3", 5, 17, 8, S, 16, false},
};
constexpr Field kA1{"A1", 6, 1, 24, S, -50, false};
// Runs over the end of word 7: 24 bits there, the last 8 in word 8, directly before tot.
constexpr Field kA0{"A0", 7, 1, 32, S, -30, false};
constexpr Field kTot{"tot", 8, 9, 8, U, 12, false};
constexpr Field kWnt{"WNt", 8, 17, 8, U, 0, false};
constexpr Field kDtLs{"delta tLS", 9, 1, 8, S, 0, false};
constexpr Field kWnLsf{"WNLSF", 9, 9, 8, U, 0, false};
constexpr Field kDn8{"DN", 9, 17, 8, U, 0, false};
constexpr Field kDtLsf{"delta tLSF", 10, 1, 8, S, 0, false};
constexpr Field kIonUtcReserved{"page 18 reserved", 10, 9, 14, U, 0, false};

// Subframe 4 page 13 (NMCT) and page 17 (special messages).
constexpr Field kNmctAi{"NMCT AI", 3, 9, 2, U, 0, false};
// Each slot is a signed six-bit count, -32 to 31. The thirty slots take 180 bits and end at word
// 10 bit 22, just short of the t-bits.
constexpr Field kNmctErd1{"NMCT ERD", 3, 11, 6, S, 0, false};  // slot 1, then +6 bits
// Twenty-two characters take 176 bits and end at word 10 bit 16, where kSpecialReserved takes
// over.
constexpr Field kSpecialChar1{"special message character", 3, 9, 8, U, 0, false};  // +8 bits
constexpr Field kSpecialReserved{"special message reserved", 10, 17, 6, U, 0, false};

constexpr int kSpecialMessageLength = 22;
constexpr int kNmctSlots = 30;

// Table 20-V: SV ID of each page of subframe 4 (index page - 1).
constexpr int kSubframe4SvId[25] = {57, 25, 26, 27, 28, 57, 29, 30, 31, 32, 57, 62, 52,
                                    53, 54, 57, 55, 56, 58, 59, 57, 60, 61, 62, 63};
constexpr int kSvIdSubframe5Page25 = 51;
constexpr int kSvIdNmct = 52;
constexpr int kSvIdSpecialMessage = 55;
constexpr int kSvIdIonUtc = 56;
constexpr int kSvIdSubframe4Page25 = 63;

// The field shifted by n positions along the data bits (for runs of equal fields).
constexpr Field shifted(const Field& f, int n) {
  Field g = f;
  // Works on a zero-based index over all 240 data bits, so a shift may cross words. The length
  // stays as it was, and the end of the page is checked only later, by Words::put.
  const int s = (f.word - 1) * 24 + (f.bit - 1) + n;
  g.word = s / 24 + 1;
  g.bit = s % 24 + 1;
  return g;
}

// Ten data words under construction.
class Words {
 public:
  // Writes the low f.length bits of raw at the field's position, most significant bit first.
  void put(const Field& f, std::uint64_t raw) {
    const int start = (f.word - 1) * 24 + (f.bit - 1);
    // A bad position is a mistake in the layout tables, not in the caller's data, hence
    // logic_error here and out_of_range for values. The limit 240 is ten words of 24 bits.
    if (f.word < 1 || f.bit < 1 || f.bit > 24 || start + f.length > 240) {
      throw std::logic_error(std::string("qelsim: LNAV field layout of ") + f.name);
    }
    for (int k = 0; k < f.length; ++k) {
      const int pos = start + k;
      // k counts from the field's most significant bit, so a field crossing into the next word
      // leaves its high bits in the first word and its low bits in the second.
      const std::uint32_t b = static_cast<std::uint32_t>(raw >> (f.length - 1 - k)) & 1u;
      const std::uint32_t shift = static_cast<std::uint32_t>(23 - pos % 24);
      // The target bit is cleared before it is set, so writing a field twice replaces the old
      // value instead of ORing into it. Neighbouring bits are left alone.
      words_[static_cast<std::size_t>(pos / 24)] =
          (words_[static_cast<std::size_t>(pos / 24)] & ~(1u << shift)) | (b << shift);
    }
  }
  // An integer field, checked against the field's range.
  void putInt(const Field& f, std::int64_t value) { put(f, checked(f, value)); }
  // A physical value: scaled, rounded to nearest and checked.
  void putValue(const Field& f, double value) { put(f, quantize(f, value)); }

  // Two's complement (or plain) bits of an in-range value.
  static std::uint64_t checked(const Field& f, std::int64_t value) {
    // For 8 bits this gives -128 to 127 signed and 0 to 255 unsigned. The 64-bit arithmetic
    // matters because fields are up to 32 bits long, where shifting a 32-bit 1 would be undefined.
    const std::int64_t lo = f.kind == Kind::TwosComplement ? -(std::int64_t{1} << (f.length - 1)) : 0;
    const std::int64_t hi = f.kind == Kind::TwosComplement ? (std::int64_t{1} << (f.length - 1)) - 1
                                                           : (std::int64_t{1} << f.length) - 1;
    if (value < lo || value > hi) {
      throw std::out_of_range(std::string("qelsim: LNAV ") + f.name + " = " +
                              std::to_string(value) + " does not fit its " +
                              std::to_string(f.length) + "-bit field");
    }
    // The mask strips the sign extension: -1 in an 8-bit field becomes 0xFF.
    return static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << f.length) - 1);
  }

  static std::int64_t round(const Field& f, double value) {
    // Has to come before the magnitude test below, since NaN compares false there and would reach
    // llround.
    if (!std::isfinite(value)) {
      throw std::out_of_range(std::string("qelsim: LNAV ") + f.name + " is not finite");
    }
    const double units = f.semicircles ? value / kGpsPi : value;
    // Dividing by 2^scale through ldexp only changes the exponent, so the one rounding to an
    // integer happens in llround.
    const double scaled = std::ldexp(units, -f.scale);
    // Beyond 2^62 the field cannot hold it anyway; keep llround defined.
    if (std::fabs(scaled) > 4.0e18) {
      throw std::out_of_range(std::string("qelsim: LNAV ") + f.name + " far out of range");
    }
    // Halves go away from zero whatever the floating-point rounding mode is.
    return std::llround(scaled);
  }

  // The range is tested on the rounded count. In a signed 8-bit field 127.4 units is stored as
  // 127, while 127.5 rounds to 128 and throws.
  static std::uint64_t quantize(const Field& f, double value) { return checked(f, round(f, value)); }

  // Words are numbered 1 to 10 as in the layout tables; the array starts at 0.
  std::uint32_t word(int w) const { return words_[static_cast<std::size_t>(w - 1)]; }
  void setWord(int w, std::uint32_t v) { words_[static_cast<std::size_t>(w - 1)] = v; }

  LnavPageBody body() const {
    // A page body holds words 3 to 10 at indices 0 to 7. Words 1 and 2 are built separately by
    // lnavTlmWord and lnavHowWord.
    LnavPageBody b{};
    for (int w = 3; w <= 10; ++w) b[static_cast<std::size_t>(w - 3)] = word(w);
    return b;
  }

 private:
  // Starts at zero, so each bit that no field writes, the t-bits included, is zero in the result.
  std::array<std::uint32_t, 10> words_{};
};

// A week number reduced modulo its field; negative weeks are errors.
std::int64_t weekModulo(const Field& f, int week) {
  // The remainder of a negative int is negative or zero in C++, hence the test first. The same
  // week can differ between fields: 2400 becomes 352 in the ten-bit WN but 96 in the eight-bit
  // WNa.
  if (week < 0) throw std::out_of_range(std::string("qelsim: LNAV ") + f.name + " is negative");
  return week % (1 << f.length);
}

// Data ID and SV ID of word 3 of a page of subframe 4 or 5.
void putPageHeader(Words& w, int svId) {
  w.putInt(kDataId, kLnavDataId);
  w.putInt(kSvId, svId);
}

// The 182 content bits of a page (word 3 bits 9-24, words 4-9, word 10 bits 1-22: everything
// after the SV ID but the t-bits) taken from the same positions of `content`.
void putPageContent(Words& w, const LnavPageBody& content) {
  // All eight words are checked before the first write, so w is untouched if one of them throws.
  for (const std::uint32_t c : content) checkData(c);
  constexpr std::uint32_t kWord3Content = 0x00FFFFu;   // after data ID and SV ID
  constexpr std::uint32_t kWord10Content = 0xFFFFFCu;  // before the t-bits
  // The data ID and SV ID already in word 3 stay; the corresponding eight bits of the supplied
  // content are ignored.
  w.setWord(3, (w.word(3) & ~kWord3Content) | (content[0] & kWord3Content));
  for (int i = 4; i <= 9; ++i) w.setWord(i, content[static_cast<std::size_t>(i - 3)]);
  // The two lowest bits of the supplied word are dropped, as lnavFinishSubframe computes them.
  w.setWord(10, (w.word(10) & ~kWord10Content) | (content[7] & kWord10Content));
}

LnavPageBody alternatingContent() {
  LnavPageBody b{};
  b.fill(kLnavAlternating);
  return b;
}

int derivedPageHealth(int health8) {
  // Eight-bit health: three NAV data bits then the five signal component bits (Table 20-VIII);
  // the six-bit word keeps a one-bit NAV summary and the same five bits (20.3.3.5.1.3).
  const int navSummary = ((health8 >> 5) & 0x7) != 0 ? 1 : 0;
  // Example: 0x43 has NAV bits 010, which is nonzero, so the summary is 1; with the low five bits
  // 00011 the result is 0x23.
  return navSummary << 5 | (health8 & 0x1F);
}

int pageHealthOf(const LnavAlmanac& alm, int prn) {
  const auto i = static_cast<std::size_t>(prn - 1);
  // An explicitly given page health wins, then one derived from the satellite's almanac entry, and
  // with neither the satellite is reported as not available. prn counts from 1.
  if (alm.pageHealth[i]) return *alm.pageHealth[i];
  if (alm.prn[i]) return derivedPageHealth(alm.prn[i]->health);
  return kLnavHealthNotAvailable;
}

void checkPage(int subframeId, int page) {
  // Only subframes 4 and 5 are paged; passing 1 to 3 here is an error, so callers have to branch
  // on the subframe first.
  if ((subframeId != 4 && subframeId != 5) || page < 1 || page > kGpsPagesPerSuperframe) {
    throw std::out_of_range("qelsim: no page " + std::to_string(page) + " of subframe " +
                            std::to_string(subframeId));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Words and parity.

std::uint32_t lnavParity(std::uint32_t data24, std::uint32_t previous) {
  // data24 is the source data, before any inversion. Of previous, only the two lowest bits count:
  // D29* in bit 1 and D30* in bit 0.
  checkData(data24);
  const std::uint32_t d29 = (previous >> 1) & 1u;
  const std::uint32_t d30 = previous & 1u;
  std::uint32_t parity = 0;
  for (const ParityEquation& eq : kParity) {
    const std::uint32_t star = eq.star == 29 ? d29 : d30;
    // The low bit of the popcount is the modulo-2 sum of the selected data bits. With data24 = 0
    // each result is just its star bit, so previous = 1 sets D26, D28 and D29 and the parity is
    // 0x16.
    const std::uint32_t bit = (static_cast<std::uint32_t>(std::popcount(data24 & eq.mask)) & 1u) ^ star;
    parity = parity << 1 | bit;
  }
  return parity;
}

std::uint32_t lnavOnAirWord(std::uint32_t data24, std::uint32_t previous) {
  const std::uint32_t d30 = previous & 1u;
  // The previous word's D30 inverts the 24 data bits sent, but the parity is still computed over
  // the uninverted data. For data24 = 0 and previous = 1 the word is 0x3FFFFFD6.
  const std::uint32_t sent = d30 != 0 ? (data24 ^ kData24) : data24;
  return sent << 6 | lnavParity(data24, previous);
}

// Undoes lnavOnAirWord given the same previous word. The six parity bits are dropped unchecked;
// lnavParityOk tests them.
std::uint32_t lnavSourceData(std::uint32_t word30, std::uint32_t previous) {
  const std::uint32_t sent = (word30 >> 6) & kData24;
  return (previous & 1u) != 0 ? (sent ^ kData24) : sent;
}

bool lnavParityOk(std::uint32_t word30, std::uint32_t previous) {
  if (word30 > 0x3FFFFFFFu) return false;
  // Decoding and encoding again restores the data bits by construction, so equality is decided by
  // the six parity bits.
  return lnavOnAirWord(lnavSourceData(word30, previous), previous) == word30;
}

// Works through the words in order, since each parity and each inversion needs the on-air form of
// the word before. previous is the word sent just before word 1; data is a copy, so solving the
// t-bits leaves the caller's array alone.
LnavSubframe lnavFinishSubframe(std::array<std::uint32_t, 10> data, std::uint32_t previous) {
  LnavSubframe out;
  std::uint32_t prev = previous;
  for (std::size_t i = 0; i < 10; ++i) {
    checkData(data[i]);
    // Indices 1 and 9 are words 2 and 10, the ones with t-bits.
    if (i == 1 || i == 9) {
      // D29 depends on d24 and D30 on d23 among the two t-bits, so exactly one pair gives
      // D29 = D30 = 0.
      std::uint32_t chosen = 4;
      // t holds d23 in bit 1 and d24 in bit 0. The D29 mask contains d24 but not d23, which
      // settles d24; the D30 mask contains both, so d23 then follows. One of the four pairs
      // therefore matches for each data word and previous word.
      for (std::uint32_t t = 0; t < 4; ++t) {
        const std::uint32_t candidate = (data[i] & ~kTBits) | t;
        if ((lnavParity(candidate, prev) & 0x3u) == 0) {
          chosen = t;
          break;
        }
      }
      if (chosen == 4) throw std::logic_error("qelsim: no t-bits give D29 = D30 = 0");
      // Whatever the caller had in the two t-bits is replaced.
      data[i] = (data[i] & ~kTBits) | chosen;
    }
    out.data[i] = data[i];
    out.onAir[i] = lnavOnAirWord(data[i], prev);
    // Must be the on-air word, not the data, as its last two bits feed the next word. Words 2 and
    // 10 end in 00, so word 3 and word 1 of the following subframe are sent uninverted.
    prev = out.onAir[i];
  }
  return out;
}

// Built from the source data with the t-bits solved, not from the on-air words.
std::array<std::uint8_t, 30> LnavSubframe::frame() const { return gpsSubframeFromWords(data); }

std::array<std::uint8_t, 30> LnavSubframe::icdBytes() const {
  std::array<std::uint8_t, 30> out{};
  for (std::size_t w = 0; w < 10; ++w) {
    for (std::size_t k = 0; k < 3; ++k) {
      // Three bytes per word, high byte first and without parity: 0x123456 becomes 0x12, 0x34,
      // 0x56.
      out[3 * w + k] = static_cast<std::uint8_t>(data[w] >> (16 - 8 * k));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Schedule.

int lnavScheduledSvId(int subframeId, int page) {
  checkPage(subframeId, page);
  // In subframe 5 the SV ID of pages 1 to 24 is the page number itself, so they carry PRN 1 to 24.
  if (subframeId == 5) return page <= 24 ? page : kSvIdSubframe5Page25;
  return kSubframe4SvId[page - 1];
}

int lnavAlmanacPrnOfPage(int subframeId, int page) {
  const int svId = lnavScheduledSvId(subframeId, page);
  // 0 means the page holds no almanac entry. Subframe 4 page 2 has SV ID 25 and gives PRN 25; page
  // 1 has SV ID 57 and gives 0.
  return svId >= 1 && svId <= 32 ? svId : 0;
}

// ---------------------------------------------------------------------------------------------
// Words 1-2 and bodies.

std::uint32_t lnavTlmWord(const LnavTlm& tlm) {
  Words w;
  w.putInt(kPreamble, kLnavPreamble);
  w.putInt(kTlmMessage, tlm.message);
  w.putInt(kIntegrity, tlm.integrityStatus ? 1 : 0);
  w.putInt(kTlmReserved, tlm.reserved ? 1 : 0);
  return w.word(1);
}

std::uint32_t lnavHowWord(std::uint32_t towCount, bool alert, bool antiSpoof, int subframeId) {
  // The 17-bit field itself would take counts up to 131071, so the end of the week needs its own
  // test.
  if (towCount >= kGpsTowCountsPerWeek) {
    throw std::out_of_range("qelsim: HOW TOW count " + std::to_string(towCount) +
                            " beyond the week");
  }
  // Likewise, three bits would also accept 0, 6 and 7.
  if (subframeId < 1 || subframeId > 5) {
    throw std::out_of_range("qelsim: subframe ID " + std::to_string(subframeId));
  }
  Words w;
  w.putInt(kTowCount, towCount);
  w.putInt(kAlert, alert ? 1 : 0);
  w.putInt(kAntiSpoof, antiSpoof ? 1 : 0);
  w.putInt(kSubframeId, subframeId);
  // The t-bits are still zero here, so the word is not final until lnavFinishSubframe has run.
  return w.word(2);
}

LnavPageBody lnavSubframe1Body(const LnavEphemeris& eph) {
  Words w;
  w.putInt(kWn, weekModulo(kWn, eph.wn));
  w.putInt(kL2Code, eph.l2Code);
  w.putInt(kUra, eph.uraIndex);
  w.putInt(kHealth, eph.health);
  // Checked as a whole before the split; otherwise the error would come from one piece, reporting
  // 4 for an IODC of 1024.
  if (eph.iodc < 0 || eph.iodc > 1023) {
    throw std::out_of_range("qelsim: LNAV IODC = " + std::to_string(eph.iodc) +
                            " does not fit its 10-bit field");
  }
  // An IODC of 0x2A5 puts 2 in word 3 and 0xA5 in word 8.
  w.putInt(kIodcMsb, eph.iodc >> 8);
  w.putInt(kIodcLsb, eph.iodc & 0xFF);
  w.putInt(kL2pFlag, eph.l2pDataFlag ? 1 : 0);
  for (std::size_t i = 0; i < 4; ++i) w.putInt(kSf1Reserved[i], eph.reserved[i]);
  w.putValue(kTgd, eph.tgd);
  w.putValue(kToc, eph.toc);
  w.putValue(kAf2, eph.af2);
  w.putValue(kAf1, eph.af1);
  w.putValue(kAf0, eph.af0);
  return w.body();
}

LnavPageBody lnavSubframe2Body(const LnavEphemeris& eph) {
  Words w;
  w.putInt(kIode2, eph.iode);
  w.putValue(kCrs, eph.crs);
  w.putValue(kDn, eph.dn);
  w.putValue(kM0, eph.m0);
  w.putValue(kCuc, eph.cuc);
  w.putValue(kE, eph.e);
  w.putValue(kCus, eph.cus);
  w.putValue(kSqrtA, eph.sqrtA);
  w.putValue(kToe, eph.toe);
  w.putInt(kFit, eph.fitFlag ? 1 : 0);
  w.putInt(kAodo, eph.aodo);
  return w.body();
}

LnavPageBody lnavSubframe3Body(const LnavEphemeris& eph) {
  Words w;
  w.putValue(kCic, eph.cic);
  w.putValue(kOmega0, eph.omega0);
  w.putValue(kCis, eph.cis);
  w.putValue(kI0, eph.i0);
  w.putValue(kCrc, eph.crc);
  w.putValue(kOmega, eph.omega);
  w.putValue(kOmegaDot, eph.omegaDot);
  w.putInt(kIode3, eph.iode);
  w.putValue(kIdot, eph.idot);
  return w.body();
}

LnavPageBody lnavAlmanacBody(int prn, const LnavAlmanacEntry& alm) {
  // The PRN is also written as the page's SV ID.
  if (prn < 1 || prn > 32) throw std::out_of_range("qelsim: almanac PRN " + std::to_string(prn));
  Words w;
  putPageHeader(w, prn);
  w.putValue(kAlmE, alm.e);
  w.putValue(kAlmToa, alm.toa);
  w.putValue(kAlmDi, alm.dI);
  w.putValue(kAlmOmegaDot, alm.omegaDot);
  w.putInt(kAlmHealth, alm.health);
  w.putValue(kAlmSqrtA, alm.sqrtA);
  w.putValue(kAlmOmega0, alm.omega0);
  w.putValue(kAlmOmega, alm.omega);
  w.putValue(kAlmM0, alm.m0);
  // Scaled and range-checked once as an 11-bit number, then cut into raw pieces, hence put rather
  // than putInt. A count of -5 is 0x7FB: the upper piece is 0xFF and the lower one 3.
  const std::uint64_t af0 = Words::quantize(kAlmAf0, alm.af0);
  w.put(kAlmAf0Msb, af0 >> 3);
  w.putValue(kAlmAf1, alm.af1);
  w.put(kAlmAf0Lsb, af0 & 0x7u);
  return w.body();
}

LnavPageBody lnavDummyAlmanacBody() {
  Words w;
  putPageHeader(w, kLnavDummySvId);
  putPageContent(w, alternatingContent());
  return w.body();
}

LnavPageBody lnavSubframe5Page25Body(const LnavAlmanac& alm) {
  Words w;
  putPageHeader(w, kSvIdSubframe5Page25);
  w.putValue(kP25Toa, alm.toa);
  w.putInt(kP25Wna, weekModulo(kP25Wna, alm.wna));
  for (int prn = 1; prn <= 24; ++prn) {
    // The loop stops at PRN 24; the health of PRN 25 to 32 is in lnavSubframe4Page25Body.
    w.putInt(shifted(kP25Health1, 6 * (prn - 1)), pageHealthOf(alm, prn));
  }
  w.putInt(kP25Reserved, alm.sf5Page25Reserved);
  return w.body();
}

LnavPageBody lnavSubframe4Page25Body(const LnavAlmanac& alm) {
  Words w;
  putPageHeader(w, kSvIdSubframe4Page25);
  for (int prn = 1; prn <= 32; ++prn) {
    w.putInt(shifted(kP63Config1, 4 * (prn - 1)), alm.svConfig[static_cast<std::size_t>(prn - 1)]);
  }
  w.putInt(kP63Reserved8, alm.sf4Page25ReservedWord8);
  for (int prn = 25; prn <= 32; ++prn) {
    // The shift counts from PRN 25, the first one in this run, unlike the configuration loop
    // above, which starts at PRN 1.
    w.putInt(shifted(kP63Health25, 6 * (prn - 25)), pageHealthOf(alm, prn));
  }
  w.putInt(kP63Reserved10, alm.sf4Page25ReservedWord10);
  return w.body();
}

LnavPageBody lnavIonUtcBody(const LnavIonUtc& iu) {
  Words w;
  putPageHeader(w, kSvIdIonUtc);
  for (std::size_t i = 0; i < 4; ++i) {
    w.putValue(kAlpha[i], iu.alpha[i]);
    w.putValue(kBeta[i], iu.beta[i]);
  }
  w.putValue(kA1, iu.a1);
  w.putValue(kA0, iu.a0);
  w.putValue(kTot, iu.tot);
  // All three week and day items are written as given, apart from reducing the two week numbers to
  // eight bits; relating them to the current week is left to the caller.
  w.putInt(kWnt, weekModulo(kWnt, iu.wnt));
  w.putInt(kDtLs, iu.dtLs);
  w.putInt(kWnLsf, weekModulo(kWnLsf, iu.wnLsf));
  w.putInt(kDn8, iu.dn);
  w.putInt(kDtLsf, iu.dtLsf);
  w.putInt(kIonUtcReserved, iu.reserved);
  return w.body();
}

LnavPageBody lnavNmctBody(const LnavNmct& nmct) {
  Words w;
  putPageHeader(w, kSvIdNmct);
  w.putInt(kNmctAi, nmct.ai);
  for (int slot = 0; slot < kNmctSlots; ++slot) {
    // The values are already counts of the field's LSB, so no scaling takes place.
    w.putInt(shifted(kNmctErd1, 6 * slot), nmct.erd[static_cast<std::size_t>(slot)]);
  }
  return w.body();
}

LnavPageBody lnavSpecialMessageBody(const std::string& text, std::uint32_t reserved) {
  // Longer text is refused rather than cut; shorter text is padded with spaces below.
  if (text.size() > static_cast<std::size_t>(kSpecialMessageLength)) {
    throw std::out_of_range("qelsim: special message longer than 22 characters");
  }
  Words w;
  putPageHeader(w, kSvIdSpecialMessage);
  for (int i = 0; i < kSpecialMessageLength; ++i) {
    // The conversion to unsigned char makes bytes from 0x80 up compare as large instead of
    // negative where char is signed, so the test below catches them.
    const auto c = static_cast<std::size_t>(i) < text.size()
                       ? static_cast<unsigned char>(text[static_cast<std::size_t>(i)])
                       : static_cast<unsigned char>(' ');
    if (c > 0x7F) throw std::out_of_range("qelsim: special message character beyond ASCII");
    w.putInt(shifted(kSpecialChar1, 8 * i), c);
  }
  w.putInt(kSpecialReserved, reserved);
  return w.body();
}

LnavPageBody lnavReservedBody(int svId, const std::optional<LnavPageBody>& content) {
  Words w;
  putPageHeader(w, svId);
  // Without given content the page falls back to the alternating fill, the same as a dummy almanac
  // page, but under its own SV ID.
  putPageContent(w, content ? *content : alternatingContent());
  return w.body();
}

// ---------------------------------------------------------------------------------------------
// Whole subframes.

LnavSubframe lnavEncode(const LnavBroadcast& b, int subframeId, int page, std::uint32_t towCount,
                        std::uint32_t previous) {
  std::array<std::uint32_t, 10> data{};
  data[0] = lnavTlmWord(b.tlm);
  // Also rejects subframe IDs outside 1 to 5, so the last branch below sees only 4 and 5. For
  // subframes 1 to 3 page is ignored.
  data[1] = lnavHowWord(towCount, b.alert, b.antiSpoof, subframeId);
  LnavPageBody body{};
  if (subframeId == 1) {
    body = lnavSubframe1Body(b.ephemeris);
  } else if (subframeId == 2) {
    body = lnavSubframe2Body(b.ephemeris);
  } else if (subframeId == 3) {
    body = lnavSubframe3Body(b.ephemeris);
  } else {
    const int svId = lnavScheduledSvId(subframeId, page);
    const int prn = lnavAlmanacPrnOfPage(subframeId, page);
    if (prn != 0) {
      const auto& entry = b.almanac.prn[static_cast<std::size_t>(prn - 1)];
      // A satellite without an almanac entry still has its page sent, as a dummy that carries the
      // dummy SV ID instead of the PRN.
      body = entry ? lnavAlmanacBody(prn, *entry) : lnavDummyAlmanacBody();
    } else if (svId == kSvIdSubframe5Page25) {
      body = lnavSubframe5Page25Body(b.almanac);
    } else if (svId == kSvIdSubframe4Page25) {
      body = lnavSubframe4Page25Body(b.almanac);
    } else if (svId == kSvIdIonUtc) {
      body = lnavIonUtcBody(b.ionUtc);
    } else if (svId == kSvIdNmct) {
      body = lnavNmctBody(b.nmct);
    } else if (svId == kSvIdSpecialMessage) {
      body = lnavSpecialMessageBody(b.specialMessage, b.specialReserved);
    } else {
      // Only subframe 4 pages get here. The content is looked up by page and not by SV ID, because
      // several pages share SV ID 57 and each can have its own.
      body = lnavReservedBody(svId, b.reservedPages[static_cast<std::size_t>(page - 1)]);
    }
  }
  for (std::size_t i = 0; i < 8; ++i) data[i + 2] = body[i];
  // Parity and t-bits come last, once all ten data words are known. For a continuous stream,
  // previous is onAir[9] of the subframe before.
  return lnavFinishSubframe(data, previous);
}

LnavSubframe lnavEncode(const LnavBroadcast& b, const GpsSubframeSlot& slot,
                        std::uint32_t previous) {
  return lnavEncode(b, slot.subframeId, slot.page, slot.howTowCount, previous);
}

}  // namespace qelsim
