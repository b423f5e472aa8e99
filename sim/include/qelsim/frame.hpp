// Composer of the receiver's 0x0C measurement frame.
//
// A Frame describes one epoch as plain values: a header and one Block per satellite. compose()
// lays it out byte for byte, computing every length byte, each block's sub-block mask, the
// block count, the header length and the frame length. Every wire field can be given either as
// a physical value (converted and rounded here) or as its exact integer (Value::raw), and every
// computed field can be overridden to build malformed frames.
//
// Wire layout (all multi-byte fields little-endian):
//   header   0 type (bits 0-3 = 12, bit 7 = do not unpack) | 1-2 frame length | 3 header length
//            4-7 receiver time | 9 block count | 14 GPS-UTC s | 19-20 temp*10 | 21-22 press*10
//            23-24 humidity*10 (all three signed) | 25.. free, up to the header length
//   block    0 bit 7 system (1 = GPS), bits 0-6 number | 1 channel byte | 2-3 sub-block mask
//            then the present sub-blocks in increasing index, each led by its own length byte
//   sub 0    1 psr int48 | 7 doppler int32 | 11 phase int64 | 19 ampl u16 | 21.. nav data:
//            GLONASS 21-31 string, 34 elev*10, 36 azimuth, 38 angle, 40 status (size 41)
//            GPS     21-50 subframe, 51 elev*10, 53 azimuth, 55 angle, 57 parity, 59 status (60)
//   sub 1/3  1 psr difference int32 | 5 doppler int32 | 9 phase int64 | 17 ampl | 19 angle
//            21 status (size 22)
//   sub 2    1-20 as sub 0; GLONASS 21-27 high-accuracy string, 29 angle, 31 status (size 32);
//            GPS 21 angle, 23 status (size 24)
//   sub 6    35-71 GLONASS L3 string, 72 its status (size 73)
//   sub 7    1 psr of signal 1 uint48 | 7 psr of signal 3 uint48 (size 13)
//   sub 10   1 keyExt | 3 flags (size 4)
//   others   (4, 5, 8, 9, 11-15) content unused by the receiver's readers; skipped by length
//
// Errors in the description (a value that does not fit its field, a relative pseudorange
// without its reference, a block number above 127, ...) throw std::invalid_argument or
// std::out_of_range; overrides are the way to write values that are wrong on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qelsim/time.hpp"

namespace qelsim {

// ---------------------------------------------------------------------------------------------
// Scales of the frame's fields.

inline constexpr double kSpeedOfLight = 299792458.0;  // m/s
inline constexpr double kTwoPow32 = 4294967296.0;
inline constexpr double kTwoPow24 = 16777216.0;
inline constexpr double kTwoPow16 = 65536.0;
// Angle fields count 1/2048 of a full turn.
inline constexpr double kAngleUnitDegrees = 360.0 / 2048.0;

// Physical value -> wire integer. All round to the nearest integer, halves away from zero
// (std::llround), and throw std::out_of_range for a non-finite input. Range checks against the
// field width happen in compose(), where the field is known.
//   pseudorange: raw = m * 1000 / c * 2^32      (unit 2^-32 ms of light travel)
//   doppler:     raw = Hz * 2^24 / 1000
//   phase:       raw = cycles * 2^16
//   angle:       raw = degrees * 2048 / 360
//   tenths:      raw = value * 10                (elevation, temperature, pressure, humidity)
std::int64_t pseudorangeToRaw(double metres);
std::int64_t dopplerToRaw(double hertz);
std::int64_t phaseToRaw(double cycles);
std::int64_t angleToRaw(double degrees);
std::int64_t tenthsToRaw(double value);

// Wire integer -> physical value, evaluated left to right exactly as written:
//   raw * c * 2^-32 / 1000,  raw * 2^-24 * 1000,  raw * 2^-16,  raw * (1/2048) * 360,  raw / 10.
double pseudorangeFromRaw(std::int64_t raw);
double dopplerFromRaw(std::int64_t raw);
double phaseFromRaw(std::int64_t raw);
double angleFromRaw(std::int64_t raw);
double tenthsFromRaw(std::int64_t raw);

// A field given either physically (unit of the field, converted by compose() with the
// conversion above) or as the exact integer written on the wire. A double converts
// implicitly: `sig.doppler = -1234.5;` ; the exact form is `sig.doppler = Value::raw(-7);`.
class Value {
 public:
  constexpr Value() = default;
  constexpr Value(double physical) : physical_(physical) {}  // NOLINT(google-explicit-constructor)
  static constexpr Value raw(std::int64_t wire) {
    Value v;
    v.isRaw_ = true;
    v.raw_ = wire;
    return v;
  }
  constexpr bool isRaw() const { return isRaw_; }
  constexpr double physical() const { return physical_; }  // meaningful when !isRaw()
  constexpr std::int64_t rawValue() const { return raw_; }  // meaningful when isRaw()

 private:
  bool isRaw_ = false;
  double physical_ = 0.0;
  std::int64_t raw_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Description of a frame.

enum class System : std::uint8_t { Glonass = 0, Gps = 1 };

// Signal slots of a block: sub-blocks 0..3.
inline constexpr int kSigC1 = 0;  // standard accuracy L1
inline constexpr int kSigC2 = 1;  // standard accuracy L2 (pseudorange relative to C1)
inline constexpr int kSigB1 = 2;  // high accuracy L1
inline constexpr int kSigB2 = 3;  // high accuracy L2 (pseudorange relative to B1)

// Sub-block indices with a meaning of their own.
inline constexpr int kSubL3 = 6;
inline constexpr int kSubFullPseudoranges = 7;
inline constexpr int kSubIdent = 10;
inline constexpr int kSubBlockCount = 16;

// Natural sizes of the sub-blocks, length byte included.
inline constexpr std::size_t kSizeSub0Glonass = 41;
inline constexpr std::size_t kSizeSub0Gps = 60;
inline constexpr std::size_t kSizeSubRelative = 22;  // sub-blocks 1 and 3
inline constexpr std::size_t kSizeSub2Glonass = 32;
inline constexpr std::size_t kSizeSub2Gps = 24;
inline constexpr std::size_t kSizeSubL3 = 73;
inline constexpr std::size_t kSizeSubFullPseudoranges = 13;
inline constexpr std::size_t kSizeSubIdent = 4;
inline constexpr std::size_t kHeaderSize = 25;

// Header byte 0.
inline constexpr std::uint8_t kFrameType = 12;
inline constexpr std::uint8_t kDoNotUnpack = 0x80;

// Sub-block 10, byte 3.
inline constexpr std::uint8_t kIdentBit7 = 0x80;
inline constexpr std::uint8_t kIdentBit5 = 0x20;

// Observations of one signal.
//
// pseudorange: metres, or raw. For signals 0 and 2 the raw is the signed 48-bit absolute value.
// For signals 1 and 3 the wire carries a signed 32-bit difference to signal 0 (resp. 2):
//   - physical: difference = pseudorangeToRaw(P) - (raw written for the reference signal),
//     so that reference + difference is the representable pseudorange nearest to P, the same
//     rounding as an absolute field; the reference signal must then be present;
//   - Value::raw(d): d is the difference itself, written as given (no reference needed).
struct Signal {
  Value pseudorange;        // m, unit 2^-32 ms * c
  Value doppler;            // Hz, unit 1000 * 2^-24 Hz, signed 32-bit
  Value phase;              // cycles, unit 2^-16 cycle, signed 64-bit
  std::uint16_t amplitude = 0;
  Value angle;              // degrees, unit 360/2048 degree, unsigned 16-bit
  std::uint8_t status = 0;  // per-signal status byte
};

// Sub-block 7: unsigned 48-bit full pseudoranges of signals 1 and 3. An empty member takes the
// absolute raw of that signal as described in its Signal (pseudorangeToRaw of the physical
// value, or reference raw + raw difference); the signal must then be present. Give Value::raw(0)
// to write zero explicitly.
struct FullPseudoranges {
  std::optional<Value> signal1;  // m, or raw
  std::optional<Value> signal3;  // m, or raw
};

// Sub-block 6: the GLONASS L3 string as the frame carries it (offsets 35-71) and the receiver's
// status byte for it (offset 72; bit 7 set = the receiver rejected the string).
struct L3String {
  std::array<std::uint8_t, 37> string{};
  std::uint8_t status = 0;
};

// Sub-block 10: byte 1 is the third byte of the satellite key, byte 3 carries flags in bits 7
// and 5 (kIdentBit7, kIdentBit5; other bits are written as given).
struct Ident {
  std::uint8_t keyExt = 0;
  std::uint8_t flags = 0;
};

// Overrides of one sub-block, applied after it is composed:
//   body:       bytes after the length byte, replacing the composed ones. Makes the sub-block
//               present even with nothing else describing it: this is how the skipped kinds
//               (4, 5, 8, 9, 11-15) are written, and how any sub-block gets arbitrary content.
//   size:       the sub-block's physical size, length byte included: the composed bytes are cut
//               or padded with zeros to it. 0 writes nothing at all (while the mask still says
//               present, unless the block's mask is overridden).
//   lengthByte: the value written in the length byte, in place of the physical size.
struct SubBlockOverride {
  std::optional<std::vector<std::uint8_t>> body;
  std::optional<std::size_t> size;
  std::optional<std::uint8_t> lengthByte;
};

struct Block {
  System system = System::Glonass;  // selects bit 7 of byte 0 and the layouts of sub-blocks 0, 2
  std::uint8_t number = 1;          // GLONASS slot or GPS PRN, 0..127
  // Byte 1. GLONASS channels -7..-1 are written as channel + 32 (25..31); 0..255 are written as
  // they are, so every byte value can be reached. Anything else throws.
  int channel = 0;

  std::array<std::optional<Signal>, 4> signals;  // present signal i <=> sub-block i present

  // Navigation data of sub-block 0 (written when signal 0 is present).
  Value elevation;                 // degrees, unsigned 16-bit, unit 0.1 degree
  std::uint16_t azimuth = 0;       // the unscaled field after the elevation
  std::uint16_t parityStatus = 0;  // GPS: the receiver's parity verdict, 0 = no error
  std::array<std::uint8_t, 11> glonassString{};  // GLONASS: standard-accuracy string, frame order
  std::array<std::uint8_t, 30> gpsSubframe{};    // GPS: subframe, frame order (see payload.hpp)
  // Navigation data of sub-block 2 (written when signal 2 is present, GLONASS only).
  std::array<std::uint8_t, 7> glonassHighAccuracyString{};

  std::optional<L3String> l3;                      // sub-block 6
  std::optional<FullPseudoranges> fullPseudoranges;  // sub-block 7
  std::optional<Ident> ident;                      // sub-block 10

  // Malformation and filler.
  std::array<SubBlockOverride, kSubBlockCount> sub;
  std::optional<std::uint16_t> mask;   // written in place of the computed mask (bytes 2-3)
  std::optional<std::uint8_t> byte0;   // written in place of system bit | number

  static Block glonass(std::uint8_t number, int channel);
  static Block gps(std::uint8_t prn);

  Signal& signal(int i);  // the signal i, created empty when absent
  // A sub-block of a skipped kind (or any kind) of the given total size, length byte
  // included (>= 1), filled with one byte value; or with the given content after the length
  // byte.
  Block& filler(int index, std::size_t size, std::uint8_t fill = 0);
  Block& fillerBody(int index, std::vector<std::uint8_t> body);
};

struct Header {
  std::uint8_t type = kFrameType;  // byte 0 as given, ORed with kDoNotUnpack when doNotUnpack
  bool doNotUnpack = false;
  // Default: 2021-01-01 00:00:00 UTC.
  std::uint32_t receiverTime = receiverTimeFromUtc({2021, 1, 1, 0, 0, 0});
  std::uint8_t gpsMinusUtc = 18;  // byte 14, whole seconds
  // Meteorological values, signed 16-bit tenths. The defaults pass the receiver's checks.
  Value temperature = 15.0;  // degrees Celsius
  Value pressure = 1013.0;   // hPa
  Value humidity = 50.0;     // percent
  // Bytes after byte 24; the header length grows with them.
  std::vector<std::uint8_t> extra;

  void setUtc(const CalendarTime& utc, int leapSeconds);  // receiverTime and gpsMinusUtc
  void setGps(int week, std::int64_t towSeconds, int leapSeconds);
};

struct Patch {
  std::size_t offset;  // from the first byte of the output
  std::uint8_t value;
};

struct Frame {
  Header header;
  std::vector<Block> blocks;

  // Malformation. Each override replaces the one computed field only; the layout stays.
  std::optional<std::uint16_t> frameLength;  // bytes 1-2
  std::optional<std::uint8_t> headerLength;  // byte 3
  std::optional<std::uint8_t> blockCount;    // byte 9
  std::vector<std::uint8_t> padding;   // after the last block, counted in the frame length
  std::vector<std::uint8_t> trailing;  // after the frame, not counted in the frame length
  std::vector<Patch> patches;          // applied to the output, trailing bytes included
  std::optional<std::size_t> truncate;  // the output is cut to this many bytes, last of all

  Block& addBlock(Block b);
};

// Where compose() put things, in bytes from the start of the output.
struct SubBlockLayout {
  bool present = false;
  std::size_t offset = 0;
  std::size_t size = 0;  // physical size, length byte included
};
struct BlockLayout {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::array<SubBlockLayout, kSubBlockCount> sub{};
};
struct Layout {
  std::size_t headerSize = 0;
  std::size_t frameSize = 0;  // header + blocks + padding: the computed frame length
  std::vector<BlockLayout> blocks;
};

// The frame's bytes. Length fields not overridden are computed from what is written; a
// computed value that does not fit its field (frame above 65535 bytes, header above 255,
// more than 255 blocks, a sub-block above 255 bytes) throws unless that field is overridden.
std::vector<std::uint8_t> compose(const Frame& frame, Layout* layout = nullptr);

// The absolute pseudorange raw the frame's Signal i of a block describes (i = 0..3): for
// signals 1 and 3 the reference raw plus the difference raw. This is the raw whose conversion
// the receiver's reader will produce for that signal, and what sub-block 7 writes by default.
std::int64_t absolutePseudorangeRaw(const Block& block, int signal);

}  // namespace qelsim
