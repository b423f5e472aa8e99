// Byte layout of composed 0x0C frames, checked with the independent reader of wire_reader.hpp.
// Expected raws of physical inputs were computed by hand in exact rational arithmetic from the
// frame's scales (pseudorange unit c * 2^-32 / 1000 m, Doppler 1000 * 2^-24 Hz, phase 2^-16
// cycle, angle 360/2048 degree, tenths for elevation and meteorological values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "qelsim/frame.hpp"
#include "wire_reader.hpp"

namespace {

using qelsim::Block;
using qelsim::Frame;
using qelsim::Value;
using wire::Bytes;

// Builds frames in memory, runs them through qelsim::compose and compares the resulting bytes with
// values worked out by hand or read back through wire::parse. Most tests follow one path: fill a
// Frame and its Blocks, compose, parse, then check offsets the parser reports or slices of the raw
// bytes. Later tests set overrides that bend single fields, and use the unbent frame as the
// yardstick. Inputs outside a field's range are expected to throw, with std::out_of_range for
// values and std::invalid_argument for something needed but absent. The tests share no state
// beyond the small helpers and frame builders here.
constexpr double kPsrUnit = 299792458.0 / 4294967296.0 / 1000.0;  // metres per raw unit

// Copies n bytes starting at off. Nothing checks the range, so off + n must not exceed b.size();
// tests that could come up short assert the size or take the offset from the parsed frame.
Bytes slice(const Bytes& b, std::size_t off, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(off),
               b.begin() + static_cast<std::ptrdiff_t>(off + n));
}

// Turns a fixed array into Bytes so that it can be compared directly with a slice, and gtest can
// print both sides on a mismatch.
template <std::size_t N>
Bytes asBytes(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// Makes an array of consecutive byte values, so a field that is shifted, reversed or cut shows up
// in the comparison. counting<11>(0x10) gives 0x10 to 0x1A. The cast wraps past 0xFF, so a start
// value should leave room for N steps if the bytes must stay distinct.
template <std::size_t N>
std::array<std::uint8_t, N> counting(std::uint8_t first) {
  std::array<std::uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(first + i);
  return a;
}

// ---------------------------------------------------------------------------------------------
// Header

TEST(FrameHeader, FieldsAtTheirOffsets) {
  Frame f;
  // Four different bytes, so the little-endian order 78 56 34 12 checked below cannot be confused
  // with another order.
  f.header.receiverTime = 0x12345678u;
  f.header.gpsMinusUtc = 18;
  f.header.temperature = -12.3;
  f.header.pressure = 1013.2;
  f.header.humidity = 99.9;
  const Bytes b = qelsim::compose(f);
  ASSERT_EQ(b.size(), 25u);
  const wire::Frame w = wire::parse(b);
  EXPECT_EQ(w.type, 0x0C);
  EXPECT_EQ(w.frameLength, 25);
  EXPECT_EQ(w.headerLength, 25);
  EXPECT_EQ(slice(b, 4, 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(w.blockCount, 0);
  EXPECT_EQ(w.gpsMinusUtc, 18);
  EXPECT_EQ(w.temperature, -123);
  // -12.3 degrees becomes -123 tenths, which is 0xFF85 in 16-bit two's complement, low byte first.
  // Checking the bytes as well as the parsed value pins both offset and sign handling.
  EXPECT_EQ(slice(b, 19, 2), (Bytes{0x85, 0xFF}));
  EXPECT_EQ(w.pressure, 10132);
  EXPECT_EQ(w.humidity, 999);
  // Bytes the receiver leaves unused are zero.
  for (std::size_t i : {8u, 10u, 11u, 12u, 13u, 15u, 16u, 17u, 18u}) EXPECT_EQ(b[i], 0) << i;
}

// The do-not-unpack flag is ORed in as bit 7 of the type byte: 12 with the flag gives 0x0C | 0x80
// = 0x8C. A type that already has bit 7 set, as in the last row, passes through unmasked and
// yields the same byte.
TEST(FrameHeader, TypeByteAndDoNotUnpackBit) {
  struct Row {
    std::uint8_t type;
    bool doNotUnpack;
    std::uint8_t byte0;
  };
  for (const Row& r : {Row{12, false, 0x0C}, Row{12, true, 0x8C}, Row{0x0D, false, 0x0D},
                       Row{0x7C, false, 0x7C}, Row{0x8C, false, 0x8C}}) {
    Frame f;
    f.header.type = r.type;
    f.header.doNotUnpack = r.doNotUnpack;
    EXPECT_EQ(qelsim::compose(f)[0], r.byte0) << int{r.type} << " " << r.doNotUnpack;
  }
}

// Value::raw skips the scaling to tenths, so the rows can reach both ends of the signed 16-bit
// fields, including a humidity of -1 that would make no physical sense.
TEST(FrameHeader, MeteorologicalRawsAreWrittenExactly) {
  struct Row {
    std::int64_t temp, press, humid;
  };
  for (const Row& r : {Row{600, 10999, 1000}, Row{-600, 6000, 0}, Row{-32768, 32767, -1},
                       Row{0, 760, 500}}) {
    Frame f;
    f.header.temperature = Value::raw(r.temp);
    f.header.pressure = Value::raw(r.press);
    f.header.humidity = Value::raw(r.humid);
    const wire::Frame w = wire::parse(qelsim::compose(f));
    EXPECT_EQ(w.temperature, r.temp);
    EXPECT_EQ(w.pressure, r.press);
    EXPECT_EQ(w.humidity, r.humid);
  }
  // The range check applies after conversion: raw 32768 and physical 3276.8 both arrive at 32768,
  // one above the largest signed 16-bit value, and both must throw.
  Frame f;
  f.header.pressure = Value::raw(32768);
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
  f.header.pressure = 3276.8;  // 32768 tenths
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
}

// Extra bytes sit behind the 25 fixed ones and count in the header length, so the first block
// starts at 25 + 3 = 28. The bare block adds its 4-byte header, which makes the frame 32 bytes
// long.
TEST(FrameHeader, ExtraHeaderBytesMoveTheFirstBlock) {
  Frame f;
  f.header.extra = {0xA1, 0xA2, 0xA3};
  f.addBlock(Block::glonass(7, 1));
  const Bytes b = qelsim::compose(f);
  const wire::Frame w = wire::parse(b);
  EXPECT_EQ(w.headerLength, 28);
  EXPECT_EQ(slice(b, 25, 3), (Bytes{0xA1, 0xA2, 0xA3}));
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.blocks[0].offset, 28u);
  EXPECT_EQ(w.blocks[0].number(), 7);
  EXPECT_EQ(w.frameLength, 32);
}

// ---------------------------------------------------------------------------------------------
// Conversions of physical values

TEST(Conversions, HandComputedRaws) {
  // The converters share one signature, which lets a plain function pointer select the one to test
  // in each row.
  struct Row {
    const char* what;
    std::int64_t (*convert)(double);
    double physical;
    std::int64_t raw;
  };
  // Covers ordinary values, signs and exact halves. For example, -1234.5 Hz * 2^24 / 1000 =
  // -20711473.152, which rounds to -20711473. The tenths halves use 45.25 and -12.25 because
  // binary doubles hold them exactly; 452.5 goes to 453 and -122.5 to -123, so halves round away
  // from zero on both sides.
  const Row rows[] = {
      {"pseudorange 20000 km", qelsim::pseudorangeToRaw, 20000000.0, 286529375999},
      {"pseudorange 21000000.3 m", qelsim::pseudorangeToRaw, 21000000.3, 300855849097},
      {"pseudorange -1 unit", qelsim::pseudorangeToRaw, -kPsrUnit, -1},
      {"doppler -1234.5 Hz", qelsim::dopplerToRaw, -1234.5, -20711473},
      {"doppler +0.5 unit", qelsim::dopplerToRaw, 1000.0 / 33554432.0, 1},  // half away from 0
      {"doppler -0.5 unit", qelsim::dopplerToRaw, -1000.0 / 33554432.0, -1},
      {"phase 123456.789 cycles", qelsim::phaseToRaw, 123456.789, 8090864124},
      {"phase -0.5 cycle", qelsim::phaseToRaw, -0.5, -32768},
      {"angle 90 degrees", qelsim::angleToRaw, 90.0, 512},
      {"angle 123.4 degrees", qelsim::angleToRaw, 123.4, 702},
      {"angle 359.82421875 degrees", qelsim::angleToRaw, 359.82421875, 2047},
      {"tenths 45.3", qelsim::tenthsToRaw, 45.3, 453},
      {"tenths 45.25 (half)", qelsim::tenthsToRaw, 45.25, 453},
      {"tenths -12.25 (half)", qelsim::tenthsToRaw, -12.25, -123},
  };
  for (const Row& r : rows) EXPECT_EQ(r.convert(r.physical), r.raw) << r.what;
}

// Casting a double that does not fit an integer is undefined behaviour in C++, so the converters
// have to reject such input first. 1e300 is finite but far beyond 64 bits, which a test for NaN
// and infinity alone would let through.
TEST(Conversions, NonFiniteInputsThrow) {
  for (double x : {std::nan(""), double{INFINITY}, -double{INFINITY}, 1e300}) {
    EXPECT_THROW(qelsim::pseudorangeToRaw(x), std::out_of_range) << x;
    EXPECT_THROW(qelsim::phaseToRaw(x), std::out_of_range) << x;
  }
}

// The exact comparisons depend on the order of the floating-point operations, written here left to
// right. Regrouping the factors in the inverse functions could change the last bit and fail them.
TEST(Conversions, InverseFormulasAsWritten) {
  EXPECT_EQ(qelsim::pseudorangeFromRaw(286529375999), 286529375999.0 * 299792458.0 / 4294967296.0 / 1000.0);
  // The raw was rounded to the nearest unit, so converting it back can miss the original 20000 km
  // by up to half a unit.
  EXPECT_NEAR(qelsim::pseudorangeFromRaw(286529375999), 20000000.0, kPsrUnit / 2);
  EXPECT_EQ(qelsim::dopplerFromRaw(-20711473), -20711473.0 / 16777216.0 * 1000.0);
  EXPECT_EQ(qelsim::phaseFromRaw(-32768), -0.5);
  EXPECT_EQ(qelsim::angleFromRaw(512), 90.0);
  EXPECT_EQ(qelsim::tenthsFromRaw(-123), -12.3);
}

// ---------------------------------------------------------------------------------------------
// Satellite blocks

// A GLONASS block with every sub-block the receiver fills, all values distinct.
Block fullGlonassBlock() {
  Block b = Block::glonass(5, -7);
  qelsim::Signal& c1 = b.signal(0);
  c1.pseudorange = 20000000.0;
  c1.doppler = -1234.5;
  c1.phase = 123456.789;
  c1.amplitude = 0xBEEF;
  c1.angle = 90.0;
  c1.status = 0x11;
  qelsim::Signal& c2 = b.signal(1);
  c2.pseudorange = Value::raw(-5);
  c2.doppler = Value::raw(-2);
  c2.phase = Value::raw(-3);
  c2.amplitude = 0x1234;
  // A raw angle may use the full unsigned 16 bits, although a physical angle below 360 degrees
  // stays at 2047 or less.
  c2.angle = Value::raw(0xFFFF);
  c2.status = 0x22;
  qelsim::Signal& b1 = b.signal(2);
  b1.pseudorange = Value::raw(-1);
  b1.doppler = Value::raw(INT32_MIN);
  b1.phase = Value::raw(INT64_MIN);
  b1.amplitude = 7;
  b1.angle = Value::raw(1);
  b1.status = 0x33;
  qelsim::Signal& b2 = b.signal(3);
  b2.pseudorange = Value::raw(INT32_MAX);
  b2.doppler = Value::raw(INT32_MAX);
  b2.phase = Value::raw(INT64_MAX);
  b2.amplitude = 8;
  b2.angle = Value::raw(2);
  b2.status = 0x44;
  b.elevation = 45.3;
  b.azimuth = 0xA5C3;
  b.glonassString = counting<11>(0x10);
  b.glonassHighAccuracyString = counting<7>(0x40);
  qelsim::L3String l3;
  l3.string = counting<37>(0x80);
  l3.status = 0x80;
  b.l3 = l3;
  // The first value has two zero bytes at the top and the second has every bit set, so a field
  // that is too narrow or read as signed would show.
  b.fullPseudoranges = qelsim::FullPseudoranges{Value::raw(0x0000A1A2A3A4), Value::raw(0xFFFFFFFFFFFF)};
  b.ident = qelsim::Ident{0x5A, qelsim::kIdentBit7 | qelsim::kIdentBit5};
  return b;
}

// Pins the full GLONASS block byte by byte. Each sub-block is located through the parser, and the
// field offsets below count from its length byte, which is offset 0.
TEST(GlonassBlock, GoldenLayout) {
  Frame f;
  f.addBlock(fullGlonassBlock());
  const Bytes b = qelsim::compose(f);
  const wire::Frame w = wire::parse(b);
  ASSERT_EQ(w.blocks.size(), 1u);
  const wire::Block& k = w.blocks[0];
  EXPECT_EQ(k.offset, 25u);
  EXPECT_EQ(k.byte0, 0x05);
  // Negative channels are stored with 32 added: -7 + 32 = 25.
  EXPECT_EQ(k.byte1, 25);  // channel -7
  EXPECT_EQ(k.mask, 0x04CF);  // sub-blocks 0, 1, 2, 3, 6, 7, 10
  // Bit i of the mask announces sub-block i: 0xCF covers 0 to 3, 6 and 7, and 0x400 covers 10.
  EXPECT_EQ(k.length, 4u + 41 + 22 + 32 + 22 + 73 + 13 + 4);
  EXPECT_EQ(w.frameLength, b.size());
  EXPECT_EQ(k.offset + k.length, b.size());

  // Every sub-block starts with its own length, and that length includes the length byte itself.
  // Sub-block 1, for example, is 1 + 4 + 4 + 8 + 2 + 2 + 1 = 22 bytes.
  struct SubLen {
    int index;
    std::uint8_t length;
  };
  for (const SubLen& s : {SubLen{0, 41}, SubLen{1, 22}, SubLen{2, 32}, SubLen{3, 22},
                          SubLen{6, 73}, SubLen{7, 13}, SubLen{10, 4}}) {
    EXPECT_EQ(b.at(k.at(s.index)), s.length) << "sub-block " << s.index;
  }

  const std::size_t s0 = k.at(0);
  // The raw 286529375999 is 0x42B67B4EFF and fills six bytes, low byte first, with a zero on top.
  EXPECT_EQ(slice(b, s0 + 1, 6), (Bytes{0xFF, 0x4E, 0x7B, 0xB6, 0x42, 0x00}));  // 286529375999
  EXPECT_EQ(wire::s(b, s0 + 7, 4), -20711473);
  EXPECT_EQ(wire::s(b, s0 + 11, 8), 8090864124);
  EXPECT_EQ(wire::u(b, s0 + 19, 2), 0xBEEFu);
  EXPECT_EQ(slice(b, s0 + 21, 11), asBytes(counting<11>(0x10)));
  // Two zero bytes separate the 11-byte string from the elevation, which puts elevation, azimuth
  // and angle at 34, 36 and 38.
  EXPECT_EQ(slice(b, s0 + 32, 2), (Bytes{0, 0}));
  EXPECT_EQ(wire::u(b, s0 + 34, 2), 453u);
  EXPECT_EQ(wire::u(b, s0 + 36, 2), 0xA5C3u);
  EXPECT_EQ(wire::u(b, s0 + 38, 2), 512u);
  EXPECT_EQ(b[s0 + 40], 0x11);

  // Sub-blocks 1 and 3 carry a 4-byte pseudorange difference instead of the 6-byte absolute value,
  // so their later fields sit two bytes earlier than in sub-blocks 0 and 2.
  const std::size_t s1 = k.at(1);
  EXPECT_EQ(wire::s(b, s1 + 1, 4), -5);
  EXPECT_EQ(wire::s(b, s1 + 5, 4), -2);
  EXPECT_EQ(wire::s(b, s1 + 9, 8), -3);
  EXPECT_EQ(wire::u(b, s1 + 17, 2), 0x1234u);
  EXPECT_EQ(wire::u(b, s1 + 19, 2), 0xFFFFu);
  EXPECT_EQ(b[s1 + 21], 0x22);

  const std::size_t s2 = k.at(2);
  // -1 has to be sign-extended through all six bytes. The byte check and the signed read together
  // catch a value that was extended to 32 bits and then filled up with zeros.
  EXPECT_EQ(slice(b, s2 + 1, 6), Bytes(6, 0xFF));
  EXPECT_EQ(wire::s(b, s2 + 1, 6), -1);
  EXPECT_EQ(wire::s(b, s2 + 7, 4), INT32_MIN);
  EXPECT_EQ(wire::s(b, s2 + 11, 8), INT64_MIN);
  EXPECT_EQ(wire::u(b, s2 + 19, 2), 7u);
  // The 7-byte high-accuracy string and one zero byte lie between amplitude and angle, which makes
  // this sub-block 32 bytes where the GPS one has 24.
  EXPECT_EQ(slice(b, s2 + 21, 7), asBytes(counting<7>(0x40)));
  EXPECT_EQ(b[s2 + 28], 0);
  EXPECT_EQ(wire::u(b, s2 + 29, 2), 1u);
  EXPECT_EQ(b[s2 + 31], 0x33);

  const std::size_t s3 = k.at(3);
  EXPECT_EQ(wire::s(b, s3 + 1, 4), INT32_MAX);
  EXPECT_EQ(wire::s(b, s3 + 5, 4), INT32_MAX);
  EXPECT_EQ(wire::s(b, s3 + 9, 8), INT64_MAX);
  EXPECT_EQ(wire::u(b, s3 + 17, 2), 8u);
  EXPECT_EQ(wire::u(b, s3 + 19, 2), 2u);
  EXPECT_EQ(b[s3 + 21], 0x44);

  const std::size_t s6 = k.at(6);
  // The first 34 content bytes stay zero; the 37-byte string follows at offset 35 and the status
  // closes the sub-block at 72.
  EXPECT_EQ(slice(b, s6 + 1, 34), Bytes(34, 0));
  EXPECT_EQ(slice(b, s6 + 35, 37), asBytes(counting<37>(0x80)));
  EXPECT_EQ(b[s6 + 72], 0x80);

  const std::size_t s7 = k.at(7);
  EXPECT_EQ(slice(b, s7 + 1, 6), (Bytes{0xA4, 0xA3, 0xA2, 0xA1, 0x00, 0x00}));
  EXPECT_EQ(wire::u(b, s7 + 7, 6), 0xFFFFFFFFFFFFu);

  const std::size_t s10 = k.at(10);
  EXPECT_EQ(b[s10 + 1], 0x5A);
  EXPECT_EQ(b[s10 + 2], 0);
  // kIdentBit7 and kIdentBit5 together give 0x80 | 0x20 = 0xA0.
  EXPECT_EQ(b[s10 + 3], 0xA0);
}

// The GPS counterpart of the layout test: sub-block 0 holds a 30-byte subframe plus the parity
// status and grows to 60 bytes, and sub-block 2 has no string area.
TEST(GpsBlock, GoldenLayout) {
  Frame f;
  Block& g = f.addBlock(Block::gps(31));
  qelsim::Signal& c1 = g.signal(0);
  c1.pseudorange = 21000000.3;
  c1.doppler = Value::raw(-77);
  c1.phase = -0.5;
  c1.amplitude = 0x0102;
  c1.angle = 123.4;
  c1.status = 0x5E;
  qelsim::Signal& p1 = g.signal(2);
  p1.pseudorange = 20000000.0;
  p1.angle = Value::raw(0x0304);
  p1.status = 0x6F;
  g.elevation = Value::raw(900);
  g.azimuth = 0x1357;
  g.parityStatus = 0x8001;
  g.gpsSubframe = counting<30>(0xC0);
  // Setting GLONASS strings on a GPS block must have no effect. The lengths of 60 and 24 and the
  // subframe bytes checked below would change if they leaked in.
  g.glonassString = counting<11>(0x01);  // not part of a GPS block
  g.glonassHighAccuracyString = counting<7>(0x01);
  const Bytes b = qelsim::compose(f);
  const wire::Frame w = wire::parse(b);
  ASSERT_EQ(w.blocks.size(), 1u);
  const wire::Block& k = w.blocks[0];
  // Bit 7 marks GPS and the low seven bits hold the number: 0x80 | 31 = 0x9F.
  EXPECT_EQ(k.byte0, 0x9F);
  EXPECT_TRUE(k.gps());
  EXPECT_EQ(k.number(), 31);
  EXPECT_EQ(k.byte1, 0);
  EXPECT_EQ(k.mask, 0x0005);
  EXPECT_EQ(k.length, 4u + 60 + 24);
  EXPECT_EQ(w.frameLength, 25u + 88);

  const std::size_t s0 = k.at(0);
  EXPECT_EQ(b[s0], 60);
  EXPECT_EQ(wire::s(b, s0 + 1, 6), 300855849097);
  EXPECT_EQ(wire::s(b, s0 + 7, 4), -77);
  EXPECT_EQ(wire::s(b, s0 + 11, 8), -32768);
  EXPECT_EQ(wire::u(b, s0 + 19, 2), 0x0102u);
  EXPECT_EQ(slice(b, s0 + 21, 30), asBytes(counting<30>(0xC0)));
  EXPECT_EQ(wire::u(b, s0 + 51, 2), 900u);
  EXPECT_EQ(wire::u(b, s0 + 53, 2), 0x1357u);
  EXPECT_EQ(wire::u(b, s0 + 55, 2), 702u);
  EXPECT_EQ(wire::u(b, s0 + 57, 2), 0x8001u);
  EXPECT_EQ(b[s0 + 59], 0x5E);

  const std::size_t s2 = k.at(2);
  EXPECT_EQ(b[s2], 24);
  EXPECT_EQ(wire::s(b, s2 + 1, 6), 286529375999);
  EXPECT_EQ(wire::u(b, s2 + 21, 2), 0x0304u);
  EXPECT_EQ(b[s2 + 23], 0x6F);
}

// Channels -7 to -1 are stored as channel + 32, and 0 to 255 as they are, which leaves room for
// test values that are no real channel. -8 must throw: with 32 added it would become 24, the same
// byte as the valid input 24.
TEST(Block, ChannelByte) {
  struct Row {
    int channel;
    std::uint8_t byte1;
  };
  for (const Row& r : {Row{-7, 25}, Row{-1, 31}, Row{0, 0}, Row{1, 1}, Row{6, 6}, Row{24, 24},
                       Row{127, 127}, Row{0xA5, 0xA5}, Row{255, 255}}) {
    Frame f;
    f.addBlock(Block::glonass(1, r.channel));
    EXPECT_EQ(wire::parse(qelsim::compose(f)).blocks.at(0).byte1, r.byte1) << r.channel;
  }
  for (int bad : {-8, -32, 256}) {
    Frame f;
    f.addBlock(Block::glonass(1, bad));
    EXPECT_THROW(qelsim::compose(f), std::out_of_range) << bad;
  }
}

// Satellite number and system share one byte, so the number has seven bits. 128 fits the uint8_t
// member but would run into the system bit, hence the throw instead of a silent change of system.
TEST(Block, NumberAndSystemByte) {
  struct Row {
    qelsim::System sys;
    std::uint8_t number;
    std::uint8_t byte0;
  };
  for (const Row& r : {Row{qelsim::System::Glonass, 0, 0x00}, Row{qelsim::System::Glonass, 24, 0x18},
                       Row{qelsim::System::Glonass, 127, 0x7F}, Row{qelsim::System::Gps, 0, 0x80},
                       Row{qelsim::System::Gps, 1, 0x81}, Row{qelsim::System::Gps, 127, 0xFF}}) {
    // The fields are assigned directly, so system and number can vary by row without choosing
    // between the two factory functions.
    Frame f;
    Block blk;
    blk.system = r.sys;
    blk.number = r.number;
    f.addBlock(blk);
    EXPECT_EQ(wire::parse(qelsim::compose(f)).blocks.at(0).byte0, r.byte0) << int{r.number};
  }
  Frame f;
  f.addBlock(Block::gps(128));
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
}

TEST(Block, SignedFieldLimits) {
  struct Row {
    int signal;
    std::size_t offset;  // of the pseudorange field in its sub-block
    std::size_t width;
    std::int64_t raw;
    bool fits;
  };
  // A signed 48-bit field spans -2^47 to 2^47 - 1. The rows step on both ends and one past them;
  // the 4-byte fields of signals 1 and 3 are tested against the 32-bit limits in the same way.
  const std::int64_t p47 = std::int64_t{1} << 47;
  const Row rows[] = {
      {0, 1, 6, -1, true},          {0, 1, 6, -p47, true},        {0, 1, 6, p47 - 1, true},
      {0, 1, 6, p47, false},        {0, 1, 6, -p47 - 1, false},   {2, 1, 6, -p47, true},
      {2, 1, 6, p47, false},        {1, 1, 4, INT32_MIN, true},   {1, 1, 4, INT32_MAX, true},
      {1, 1, 4, std::int64_t{INT32_MAX} + 1, false},              {3, 1, 4, std::int64_t{INT32_MIN} - 1, false},
  };
  for (const Row& r : rows) {
    Frame f;
    Block& blk = f.addBlock(Block::glonass(1, 0));
    blk.signal(r.signal).pseudorange = Value::raw(r.raw);
    // A rejected frame produces no bytes, so there is nothing to read back for these rows.
    if (!r.fits) {
      EXPECT_THROW(qelsim::compose(f), std::out_of_range) << r.signal << " " << r.raw;
      continue;
    }
    const Bytes b = qelsim::compose(f);
    const wire::Block k = wire::parse(b).blocks.at(0);
    EXPECT_EQ(wire::s(b, k.at(r.signal) + r.offset, r.width), r.raw) << r.signal << " " << r.raw;
  }
}

TEST(Block, UnsignedFieldLimits) {
  struct Row {
    const char* what;
    void (*set)(Block&, std::int64_t);
    std::int64_t raw;
  };
  // Each row lies just outside its field. Elevation 6554 becomes 65540 tenths, above 65535, while
  // 6553 would still fit. A Doppler of 128000 Hz is 128 * 2^24 = 2^31 units, one more than a
  // signed 32-bit field holds. The sub-block 7 rows give both values as raw, so the throw comes
  // from the range and not from an absent signal.
  const Row rows[] = {
      {"angle", [](Block& b, std::int64_t v) { b.signal(0).angle = Value::raw(v); }, 65536},
      {"angle", [](Block& b, std::int64_t v) { b.signal(1).angle = Value::raw(v); }, -1},
      {"elevation", [](Block& b, std::int64_t v) { b.elevation = Value::raw(v); }, -1},
      {"elevation", [](Block& b, std::int64_t v) { b.elevation = static_cast<double>(v); }, 6554},
      {"sub-block 7", [](Block& b, std::int64_t v) { b.fullPseudoranges = qelsim::FullPseudoranges{Value::raw(v), Value::raw(0)}; }, -1},
      {"sub-block 7", [](Block& b, std::int64_t v) { b.fullPseudoranges = qelsim::FullPseudoranges{Value::raw(0), Value::raw(v)}; }, std::int64_t{1} << 48},
      {"doppler", [](Block& b, std::int64_t v) { b.signal(2).doppler = static_cast<double>(v); }, 128000},
  };
  for (const Row& r : rows) {
    Frame f;
    Block& blk = f.addBlock(Block::glonass(1, 0));
    // Elevation is written in sub-block 0, so signal 0 has to be present before an elevation out
    // of range can be noticed.
    blk.signal(0);
    r.set(blk, r.raw);
    EXPECT_THROW(qelsim::compose(f), std::out_of_range) << r.what << " " << r.raw;
  }
}

// ---------------------------------------------------------------------------------------------
// Relative pseudoranges of signals 1 and 3

TEST(RelativePseudorange, DifferenceToTheRawOfItsReference) {
  // For signals 1 and 3 a physical pseudorange is absolute, yet the frame stores its difference to
  // signal 0 or 2. The expected difference is raw(target) - raw(reference), both already rounded.
  // In the last row 0.00020944 m is about 3.0005 units, so it rounds to 3, and with a reference of
  // 1 the field holds 2.
  struct Row {
    const char* what;
    Value ref;      // signal 0 (resp. 2)
    double target;  // physical pseudorange of signal 1 (resp. 3)
  };
  const Row rows[] = {
      {"both physical", 20000000.0, 20000012.345},
      {"below the reference", 21000000.3, 20999000.0},
      {"equal", 21000000.3, 21000000.3},
      {"reference as raw", Value::raw(286529375999), 20000000.5},
      {"reference raw off the grid of the target", Value::raw(1), 0.00020944},  // 3 units
  };
  for (int sig : {1, 3}) {
    for (const Row& r : rows) {
      Frame f;
      Block& blk = f.addBlock(Block::gps(3));
      // The other pair gets a different pseudorange, so a difference taken to the wrong
      // reference shows.
      blk.signal(sig == 1 ? 2 : 0).pseudorange = 19000000.0;
      blk.signal(sig - 1).pseudorange = r.ref;
      blk.signal(sig).pseudorange = r.target;
      const Bytes b = qelsim::compose(f);
      const wire::Block k = wire::parse(b).blocks.at(0);
      // The + 1 skips the length byte. The reference is read as six bytes and the difference as
      // four, both signed, because the target may lie below the reference.
      const std::int64_t ref = wire::s(b, k.at(sig - 1) + 1, 6);
      const std::int64_t diff = wire::s(b, k.at(sig) + 1, 4);
      // reference + difference is the raw nearest to the target ...
      EXPECT_EQ(ref + diff, qelsim::pseudorangeToRaw(r.target)) << r.what << " sig " << sig;
      EXPECT_LE(std::abs(static_cast<double>(ref + diff) * kPsrUnit - r.target), kPsrUnit * 0.5 + 1e-9)
          << r.what << " sig " << sig;
      // ... and the helper reports the same absolute raw.
      EXPECT_EQ(qelsim::absolutePseudorangeRaw(blk, sig), ref + diff) << r.what;
    }
  }
}

// Rounding a difference in metres on its own could land one unit away from the absolute raw when
// the target is close to a half. Rounding the target first and subtracting integers avoids that,
// and this loop holds the encoder to it.
TEST(RelativePseudorange, SameRoundingAsAnAbsoluteFieldNearHalves) {
  // Targets within a few 1e-5 units of a rounding half: reference + difference must still be
  // exactly the raw an absolute field gets, whatever side of the half the target falls.
  const std::int64_t ref = 286529375999;
  for (int k = 0; k < 2000; ++k) {
    const double target = (static_cast<double>(ref + 100 + k) + 0.5) * kPsrUnit;
    Frame f;
    Block& blk = f.addBlock(Block::glonass(1, 0));
    blk.signal(0).pseudorange = Value::raw(ref);
    blk.signal(1).pseudorange = target;
    const Bytes b = qelsim::compose(f);
    const wire::Block kb = wire::parse(b).blocks.at(0);
    // ASSERT ends the test at the first mismatch, which avoids up to 2000 reports of the same
    // error.
    ASSERT_EQ(ref + wire::s(b, kb.at(1) + 1, 4), qelsim::pseudorangeToRaw(target)) << k;
  }
}

// A physical target cannot be turned into a difference without signal 0 or 2, so composing throws.
TEST(RelativePseudorange, WithoutItsReference) {
  for (int sig : {1, 3}) {
    Frame f;
    Block& blk = f.addBlock(Block::glonass(2, 0));
    blk.signal(sig).pseudorange = 20000000.0;
    EXPECT_THROW(qelsim::compose(f), std::invalid_argument) << sig;
    // A raw difference needs no reference: it is written as given.
    blk.signal(sig).pseudorange = Value::raw(-123456);
    const Bytes b = qelsim::compose(f);
    const wire::Block k = wire::parse(b).blocks.at(0);
    // The mask has just the bit of this signal: the reference sub-block is not added on the
    // caller's behalf.
    EXPECT_EQ(k.mask, 1u << sig);
    EXPECT_EQ(wire::s(b, k.at(sig) + 1, 4), -123456);
    // Going back to an absolute value still needs the reference, even though the raw difference
    // could be written without it.
    EXPECT_THROW(qelsim::absolutePseudorangeRaw(blk, sig), std::invalid_argument);
  }
}

TEST(RelativePseudorange, DifferenceBeyondTheField) {
  // 2^31 units are about 149.9 km.
  Frame f;
  Block& blk = f.addBlock(Block::glonass(2, 0));
  blk.signal(0).pseudorange = 20000000.0;
  // 150000 m is about 2.149e9 units, above the signed 32-bit maximum of 2147483647. The 149000 m
  // below come to about 2.135e9 and fit.
  blk.signal(1).pseudorange = 20000000.0 + 150000.0;
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
  blk.signal(1).pseudorange = 20000000.0 + 149000.0;
  EXPECT_NO_THROW(qelsim::compose(f));
}

// An emplaced FullPseudoranges without values is filled from signals 1 and 3, converted from
// differences to absolute raws. Signal 3 holds the difference -1000 to 300000000000, so its full
// value is 299999999000.
TEST(FullPseudoranges, DefaultsToTheSignalsOwnAbsoluteRaw) {
  Frame f;
  Block& blk = f.addBlock(Block::glonass(9, 3));
  blk.signal(0).pseudorange = 20000000.0;
  blk.signal(1).pseudorange = 20000003.0;
  blk.signal(2).pseudorange = Value::raw(300000000000);
  blk.signal(3).pseudorange = Value::raw(-1000);
  blk.fullPseudoranges.emplace();
  const Bytes b = qelsim::compose(f);
  const wire::Block k = wire::parse(b).blocks.at(0);
  const std::size_t s7 = k.at(7);
  EXPECT_EQ(static_cast<std::int64_t>(wire::u(b, s7 + 1, 6)), qelsim::pseudorangeToRaw(20000003.0));
  EXPECT_EQ(static_cast<std::int64_t>(wire::u(b, s7 + 7, 6)), 300000000000 - 1000);

  blk.fullPseudoranges->signal1 = 25000000.0;  // disagrees with signal 1: written as given
  const Bytes b2 = qelsim::compose(f);
  // The offset s7 from the first frame is still valid, since changing a value leaves the size of
  // every sub-block as it was.
  EXPECT_EQ(static_cast<std::int64_t>(wire::u(b2, s7 + 1, 6)), qelsim::pseudorangeToRaw(25000000.0));

  // Without signal 3 its default has no source and composing throws; an explicit raw value removes
  // the need for the signal.
  blk.signals[3].reset();
  EXPECT_THROW(qelsim::compose(f), std::invalid_argument);
  blk.fullPseudoranges->signal3 = Value::raw(0);
  EXPECT_NO_THROW(qelsim::compose(f));
}

// ---------------------------------------------------------------------------------------------
// Filler and order of sub-blocks

TEST(SubBlocks, FillersTakeTheirPlaceInIndexOrder) {
  Frame f;
  Block& blk = f.addBlock(Block::glonass(4, -1));
  blk.signal(0);
  blk.l3.emplace();
  blk.ident.emplace();
  // The size passed to filler includes the length byte, so filler(4, 5, 0xAA) writes 5 and four
  // times 0xAA. fillerBody takes the content alone and adds one: three bytes give a length of 4.
  blk.filler(15, 1).filler(4, 5, 0xAA).fillerBody(5, {1, 2, 3}).filler(8, 200, 0x55).filler(11, 2, 0xEE);
  const Bytes b = qelsim::compose(f);
  const wire::Frame w = wire::parse(b);
  const wire::Block& k = w.blocks.at(0);
  EXPECT_EQ(k.mask, (1u << 0) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 10) |
                        (1u << 11) | (1u << 15));
  struct Row {
    int index;
    Bytes content;  // length byte first
  };
  const Row rows[] = {
      {4, {5, 0xAA, 0xAA, 0xAA, 0xAA}},
      {5, {4, 1, 2, 3}},
      {11, {2, 0xEE}},
      {15, {1}},
  };
  for (const Row& r : rows) EXPECT_EQ(slice(b, k.at(r.index), r.content.size()), r.content) << r.index;
  EXPECT_EQ(b.at(k.at(8)), 200);
  EXPECT_EQ(slice(b, k.at(8) + 1, 199), Bytes(199, 0x55));
  // In increasing index order, each right after the previous one.
  EXPECT_EQ(k.at(0), k.offset + 4);
  EXPECT_EQ(k.at(4), k.at(0) + 41);
  EXPECT_EQ(k.at(5), k.at(4) + 5);
  EXPECT_EQ(k.at(6), k.at(5) + 4);
  EXPECT_EQ(k.at(8), k.at(6) + 73);
  EXPECT_EQ(k.at(10), k.at(8) + 200);
  EXPECT_EQ(k.at(11), k.at(10) + 4);
  EXPECT_EQ(k.at(15), k.at(11) + 2);
  EXPECT_EQ(k.offset + k.length, b.size());
}

// A given body takes the place of what the signal would have produced, so sub-block 0 shrinks from
// 60 bytes to 4. An empty body still sets the mask bit and writes a length byte of 1.
TEST(SubBlocks, BodyReplacesComposedContent) {
  Frame f;
  Block& blk = f.addBlock(Block::gps(1));
  blk.signal(0).pseudorange = 20000000.0;
  blk.fillerBody(0, {9, 8, 7});
  blk.fillerBody(2, {});  // present, nothing but its length byte
  const Bytes b = qelsim::compose(f);
  const wire::Block k = wire::parse(b).blocks.at(0);
  EXPECT_EQ(k.mask, 0x0005);
  EXPECT_EQ(slice(b, k.at(0), 4), (Bytes{4, 9, 8, 7}));
  EXPECT_EQ(slice(b, k.at(2), 1), (Bytes{1}));
  EXPECT_EQ(k.length, 4u + 4 + 1);
}

TEST(SubBlocks, SubBlockAboveTheLengthByteThrows) {
  Frame f;
  f.addBlock(Block::glonass(1, 0)).filler(9, 256);
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
  // An explicit length byte replaces the derived one, so 256 no longer has to fit into it. All 256
  // bytes are still written, and the byte at 29 reads 0.
  f.blocks[0].sub[9].lengthByte = 0;  // with the length byte given, it is written
  const Bytes b = qelsim::compose(f);
  EXPECT_EQ(b.size(), 25u + 4 + 256);
  EXPECT_EQ(b.at(29), 0);
}

// ---------------------------------------------------------------------------------------------
// Several blocks

TEST(Frame, BlocksFollowEachOtherWithoutGaps) {
  Frame f;
  f.addBlock(fullGlonassBlock());
  Block& g = f.addBlock(Block::gps(12));
  g.signal(0).pseudorange = 22000000.0;
  g.signal(1).pseudorange = 22000001.0;
  f.addBlock(Block::glonass(24, 6));  // no sub-block at all
  Block& h = f.addBlock(Block::glonass(3, -5));
  h.ident = qelsim::Ident{1, 0};
  qelsim::Layout lay;
  const Bytes b = qelsim::compose(f, &lay);
  const wire::Frame w = wire::parse(b);
  ASSERT_EQ(w.blockCount, 4);
  ASSERT_EQ(w.blocks.size(), 4u);
  // 211 is the size of fullGlonassBlock, and the last block is its 4-byte header plus the 4-byte
  // ident sub-block.
  const std::size_t lengths[] = {211, 4 + 60 + 22, 4, 8};
  std::size_t off = 25;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(w.blocks[i].offset, off) << i;
    EXPECT_EQ(w.blocks[i].length, lengths[i]) << i;
    EXPECT_EQ(lay.blocks[i].offset, off) << i;
    EXPECT_EQ(lay.blocks[i].size, lengths[i]) << i;
    for (std::size_t s = 0; s < 16; ++s) {
      EXPECT_EQ(lay.blocks[i].sub[s].present, w.blocks[i].sub[s].has_value()) << i << "/" << s;
      // The reader's offset is an optional and may be dereferenced just when the sub-block is
      // present; presence itself was compared above.
      if (w.blocks[i].sub[s]) {
        EXPECT_EQ(lay.blocks[i].sub[s].offset, *w.blocks[i].sub[s]);
      }
    }
    off += lengths[i];
  }
  EXPECT_EQ(w.frameLength, off);
  EXPECT_EQ(b.size(), off);
  EXPECT_EQ(lay.frameSize, off);
  EXPECT_EQ(lay.headerSize, 25u);
  EXPECT_EQ(w.blocks[3].byte1, 27);
  EXPECT_EQ(w.blocks[2].mask, 0);
}

// ---------------------------------------------------------------------------------------------
// Malformed frames

// Bytes of a and b that differ.
std::vector<std::size_t> diff(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> d;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) d.push_back(i);
  }
  return d;
}

// Base frame for the override tests, which use fixed offsets into it. It measures 25 + (4 + 41 +
// 22) + (4 + 60 + 4) = 160 bytes; adding or removing anything here shifts those offsets.
Frame twoBlocks() {
  Frame f;
  Block& a = f.addBlock(Block::glonass(1, 2));
  a.signal(0).pseudorange = 20000000.0;
  a.signal(1).pseudorange = 20000002.0;
  Block& g = f.addBlock(Block::gps(7));
  g.signal(0).pseudorange = 21000000.0;
  g.ident.emplace();
  return f;
}

TEST(Malformed, OverridesChangeOnlyTheirField) {
  // Offsets in twoBlocks(): block 0 at 25 (sub-block 0 at 29, sub-block 1 at 70), block 1 at
  // 92 (mask at 94, sub-block 0 at 96, sub-block 10 at 156), frame length 160.
  struct Row {
    // changed and values run in parallel: values[i] is the byte expected at offset changed[i]. The
    // offsets must be ascending, because diff reports them that way.
    const char* what;
    void (*apply)(Frame&);
    std::vector<std::size_t> changed;
    std::vector<std::uint8_t> values;
  };
  const Row rows[] = {
      {"frame length", [](Frame& f) { f.frameLength = 0x1234; }, {1, 2}, {0x34, 0x12}},
      {"frame length 0", [](Frame& f) { f.frameLength = 0; }, {1}, {0}},  // byte 2 was 0
      {"header length", [](Frame& f) { f.headerLength = 24; }, {3}, {24}},
      {"header length = frame length", [](Frame& f) { f.headerLength = 160; }, {3}, {160}},
      {"block count", [](Frame& f) { f.blockCount = 200; }, {9}, {200}},
      {"block count 0", [](Frame& f) { f.blockCount = 0; }, {9}, {0}},
      {"length byte 0", [](Frame& f) { f.blocks[0].sub[1].lengthByte = 0; }, {70}, {0}},
      {"length byte 255", [](Frame& f) { f.blocks[1].sub[10].lengthByte = 255; }, {156}, {255}},
      {"length byte short", [](Frame& f) { f.blocks[1].sub[0].lengthByte = 21; }, {96}, {21}},
      {"mask", [](Frame& f) { f.blocks[1].mask = 0xFFFF; }, {94, 95}, {0xFF, 0xFF}},
      {"byte 0", [](Frame& f) { f.blocks[0].byte0 = 0x81; }, {25}, {0x81}},
      {"patch", [](Frame& f) { f.patches.push_back({8, 0x77}); }, {8}, {0x77}},
  };
  const Frame base = twoBlocks();
  const Bytes good = qelsim::compose(base);
  // These checks confirm the assumed offsets first, so a shifted layout fails here and not as a
  // puzzling list of differing bytes.
  ASSERT_EQ(good.size(), 160u);
  ASSERT_EQ(good[70], 22);
  ASSERT_EQ(good[96], 60);
  ASSERT_EQ(good[156], 4);
  for (const Row& r : rows) {
    // Every row works on a fresh copy, which keeps the overrides from adding up.
    Frame f = base;
    r.apply(f);
    const Bytes bad = qelsim::compose(f);
    EXPECT_EQ(diff(good, bad), r.changed) << r.what;
    for (std::size_t i = 0; i < r.changed.size(); ++i) EXPECT_EQ(bad.at(r.changed[i]), r.values[i]) << r.what;
  }
}

// The size override sets how many bytes are written, and the length byte follows it unless that is
// overridden too. With both set, the bytes and the announced length can disagree, and the reader
// then follows the length byte.
TEST(Malformed, SizeOverrideCutsOrPadsTheSubBlock) {
  struct Row {
    const char* what;
    std::size_t size;
    std::optional<std::uint8_t> lengthByte;
    std::size_t blockLength;  // as the reader walks it
  };
  const Row rows[] = {
      {"cut to the subframe", 30, std::nullopt, 4 + 30 + 4},
      {"cut to the length byte", 1, std::nullopt, 4 + 1 + 4},
      {"padded", 100, std::nullopt, 4 + 100 + 4},
      // A reader trusting the byte walks 30 bytes past the cut and takes the padding byte 0xCC
      // there as sub-block 10's length.
      {"cut, length byte still 60", 30, 60, 4 + 60 + 0xCC},
  };
  for (const Row& r : rows) {
    Frame f;
    Block& g = f.addBlock(Block::gps(7));
    g.signal(0).pseudorange = Value::raw(0x0102030405);
    g.gpsSubframe = counting<30>(1);
    g.ident = qelsim::Ident{0x33, 0};
    g.sub[0].size = r.size;
    g.sub[0].lengthByte = r.lengthByte;
    // In the last row the reader goes from 29 to 29 + 60 = 89. The block ends at 63, so the 64
    // padding bytes cover 63 to 126 and the read at 89 finds 0xCC.
    f.padding.assign(64, 0xCC);  // so a walk past the block stays inside the buffer
    const Bytes b = qelsim::compose(f);
    EXPECT_EQ(b.size(), 25 + 4 + r.size + 4 + 64) << r.what;
    EXPECT_EQ(b.at(29), r.lengthByte.value_or(static_cast<std::uint8_t>(r.size))) << r.what;
    // The composed bytes are kept up to the cut, zeros after the natural end.
    if (r.size >= 7) {
      // Length byte and pseudorange take 7 bytes, so a shorter cut has no complete value to
      // compare.
      EXPECT_EQ(wire::u(b, 30, 6), 0x0102030405u) << r.what;
    }
    if (r.size == 100) {
      // The natural GPS sub-block has 60 bytes, so a size of 100 leaves 40 to be filled with
      // zeros.
      EXPECT_EQ(slice(b, 29 + 60, 40), Bytes(40, 0)) << r.what;
    }
    // Sub-block 10 follows the cut sub-block directly.
    EXPECT_EQ(slice(b, 29 + r.size, 2), (Bytes{4, 0x33})) << r.what;
    EXPECT_EQ(wire::parse(b).blocks.at(0).length, r.blockLength) << r.what;
  }
}

TEST(Malformed, SizeZeroLeavesOnlyTheMaskBit) {
  Frame f;
  Block& g = f.addBlock(Block::glonass(7, 0));
  g.signal(0);
  g.ident = qelsim::Ident{0x44, 0};
  g.sub[0].size = 0;
  const Bytes b = qelsim::compose(f);
  // Bits 0 and 10 are both set although sub-block 0 contributes no bytes at all; the next
  // sub-block therefore begins at 29, right behind the block header.
  EXPECT_EQ(wire::u(b, 27, 2), 0x0401u);
  EXPECT_EQ(b.size(), 25u + 4 + 4);
  EXPECT_EQ(slice(b, 29, 2), (Bytes{4, 0x44}));  // a reader takes this as sub-block 0's length
}

// A size is enough to create a sub-block: its mask bit, a matching length byte and zeros. A length
// byte alone gives no bytes to attach it to and is rejected.
TEST(Malformed, SizeAloneMakesAZeroSubBlock) {
  Frame f;
  f.addBlock(Block::glonass(7, 0)).sub[13].size = 3;
  const Bytes b = qelsim::compose(f);
  EXPECT_EQ(wire::u(b, 27, 2), 1u << 13);
  EXPECT_EQ(slice(b, 29, 3), (Bytes{3, 0, 0}));
  Frame g;
  g.addBlock(Block::glonass(7, 0)).sub[13].lengthByte = 3;  // nothing to put it on
  EXPECT_THROW(qelsim::compose(g), std::invalid_argument);
}

TEST(Malformed, PaddingTrailingTruncation) {
  const Bytes good = qelsim::compose(twoBlocks());
  {
    Frame f = twoBlocks();
    // Padding belongs to the frame and is counted in the length field and in frameSize. Trailing
    // bytes, tested next, follow the frame and leave its length untouched.
    f.padding = {1, 2, 3};
    qelsim::Layout lay;
    const Bytes b = qelsim::compose(f, &lay);
    EXPECT_EQ(lay.frameSize, good.size() + 3);
    EXPECT_EQ(b.size(), good.size() + 3);
    EXPECT_EQ(wire::u(b, 1, 2), good.size() + 3);
    EXPECT_EQ(slice(b, good.size(), 3), (Bytes{1, 2, 3}));
  }
  {
    Frame f = twoBlocks();
    f.trailing = {0x0C, 0xFF};
    f.patches.push_back({good.size() + 1, 0xEE});  // patches reach the trailing bytes
    const Bytes b = qelsim::compose(f);
    EXPECT_EQ(wire::u(b, 1, 2), good.size());
    EXPECT_EQ(slice(b, 0, good.size()), good);
    EXPECT_EQ(slice(b, good.size(), 2), (Bytes{0x0C, 0xEE}));
  }
  // The cuts fall at an empty buffer, after the type byte, one byte short of the header, after the
  // first block's header, one byte short of the end, and at the full size, which is allowed and
  // removes nothing.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{24}, std::size_t{29},
                        good.size() - 1, good.size()}) {
    Frame f = twoBlocks();
    f.truncate = n;
    const Bytes b = qelsim::compose(f);
    EXPECT_EQ(b, slice(good, 0, n)) << n;  // the length field still names the full frame
  }
  Frame f = twoBlocks();
  // Truncation can shorten the output but not extend it, and a patch must hit an existing byte.
  // Offset 160 is one past the last byte of the 160-byte frame, so it throws.
  f.truncate = good.size() + 1;
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
  f.truncate.reset();
  f.patches.push_back({good.size(), 0});
  EXPECT_THROW(qelsim::compose(f), std::out_of_range);
}

TEST(Malformed, GpsBitWithGlonassLayout) {
  Frame f;
  Block& blk = f.addBlock(Block::glonass(5, 1));
  blk.signal(0);
  // The byte0 override alters the written byte alone. The layout still follows the block's system,
  // so sub-block 0 keeps the GLONASS length of 41 and not the 60 of GPS.
  blk.byte0 = 0x85;
  const Bytes b = qelsim::compose(f);
  const wire::Block k = wire::parse(b).blocks.at(0);
  EXPECT_TRUE(k.gps());
  EXPECT_EQ(b.at(k.at(0)), 41);
}

// Three counters are each pushed one past their field. Without an override composing throws; with
// one, the oversized frame is written and the given value stands in the field. The padding and
// header parts then drop one byte to show that the largest fitting value passes.
TEST(Malformed, FieldsThatDoNotFitNeedAnOverride) {
  {
    Frame f;
    // 256 blocks exceed the one-byte count. Empty blocks are 4 bytes each, so the frame has 25 +
    // 1024 bytes.
    f.blocks.resize(256);
    EXPECT_THROW(qelsim::compose(f), std::out_of_range);
    f.blockCount = 0;
    EXPECT_EQ(qelsim::compose(f).size(), 25u + 256 * 4);
  }
  {
    Frame f;
    // Together with the 25-byte header this gives 65536 bytes, one more than the 16-bit length
    // field can express.
    f.padding.resize(65536 - 25);
    EXPECT_THROW(qelsim::compose(f), std::out_of_range);
    f.frameLength = 0xFFFF;
    EXPECT_EQ(qelsim::compose(f).size(), 65536u);
    f.frameLength.reset();
    f.padding.pop_back();
    EXPECT_EQ(wire::u(qelsim::compose(f), 1, 2), 65535u);
  }
  {
    Frame f;
    // 25 + 231 = 256, one above what the header length byte holds; removing one extra byte gives
    // 255, the largest header.
    f.header.extra.resize(231);
    EXPECT_THROW(qelsim::compose(f), std::out_of_range);
    f.headerLength = 25;
    EXPECT_EQ(qelsim::compose(f).size(), 256u);
    f.headerLength.reset();
    f.header.extra.pop_back();
    EXPECT_EQ(qelsim::compose(f).at(3), 255);
  }
}

}  // namespace
