// A minimal reader of the 0x0C frame, written for these tests from the frame tables alone
// (header, satellite block, sub-blocks 0-10) and sharing nothing with the composer: the
// offsets below are typed from the tables, not taken from qelsim constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

// Little-endian unsigned field; at() throws when the field reaches past the buffer.
inline std::uint64_t u(const Bytes& b, std::size_t off, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b.at(off + i)} << (8 * i);
  return v;
}

// Little-endian two's-complement field, sign-extended from its top bit.
inline std::int64_t s(const Bytes& b, std::size_t off, std::size_t width) {
  const std::uint64_t v = u(b, off, width);
  if (width == 8) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  return (v & sign) ? static_cast<std::int64_t>(v) - static_cast<std::int64_t>(sign << 1)
                    : static_cast<std::int64_t>(v);
}

struct Block {
  std::size_t offset = 0;  // in the frame
  std::size_t length = 0;  // 4 + the length bytes of the present sub-blocks
  std::uint8_t byte0 = 0;
  std::uint8_t byte1 = 0;
  std::uint16_t mask = 0;
  std::array<std::optional<std::size_t>, 16> sub;  // frame offset of each present sub-block

  bool gps() const { return (byte0 & 0x80) != 0; }
  int number() const { return byte0 & 0x7F; }
  std::size_t at(int i) const { return sub.at(static_cast<std::size_t>(i)).value(); }
};

struct Frame {
  std::uint8_t type = 0;
  std::uint16_t frameLength = 0;
  std::uint8_t headerLength = 0;
  std::uint32_t receiverTime = 0;
  std::uint8_t blockCount = 0;
  std::uint8_t gpsMinusUtc = 0;
  std::int16_t temperature = 0;
  std::int16_t pressure = 0;
  std::int16_t humidity = 0;
  std::vector<Block> blocks;
};

// Reads the header and walks header byte 9 blocks from header byte 3, each sub-block located
// by the length bytes of the ones before it.
inline Frame parse(const Bytes& b) {
  Frame f;
  f.type = b.at(0);
  f.frameLength = static_cast<std::uint16_t>(u(b, 1, 2));
  f.headerLength = b.at(3);
  f.receiverTime = static_cast<std::uint32_t>(u(b, 4, 4));
  f.blockCount = b.at(9);
  f.gpsMinusUtc = b.at(14);
  f.temperature = static_cast<std::int16_t>(s(b, 19, 2));
  f.pressure = static_cast<std::int16_t>(s(b, 21, 2));
  f.humidity = static_cast<std::int16_t>(s(b, 23, 2));
  std::size_t off = f.headerLength;
  for (int k = 0; k < f.blockCount; ++k) {
    Block blk;
    blk.offset = off;
    blk.byte0 = b.at(off);
    blk.byte1 = b.at(off + 1);
    blk.mask = static_cast<std::uint16_t>(u(b, off + 2, 2));
    std::size_t p = off + 4;
    for (std::size_t i = 0; i < 16; ++i) {
      if (!(blk.mask & (1u << i))) continue;
      blk.sub[i] = p;
      p += b.at(p);
    }
    blk.length = p - off;
    f.blocks.push_back(blk);
    off = p;
  }
  return f;
}

}  // namespace wire
