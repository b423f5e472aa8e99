// The minimal C host of examples/: the same recording the dump tests use, seen through the
// library's C interface from C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "harness.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/recording.hpp"

namespace {

qelsim::Frame twoSatellites(int second) {
  qelsim::Frame f;
  f.header.receiverTime += static_cast<std::uint32_t>(second);
  f.addBlock(qelsim::Block::glonass(3, 5)).signal(qelsim::kSigC1).pseudorange = 20e6;
  f.addBlock(qelsim::Block::gps(17)).signal(qelsim::kSigC1).pseudorange = 22e6;
  return f;
}

TEST(ExampleHost, PrintsSatellitesAndTimePerFrame) {
  const e2e::ScratchDir dir;
  qelsim::RecordingWriter w;
  w.append(twoSatellites(0)).append(twoSatellites(1));
  qelsim::Frame other;
  other.header.type = 3;
  w.append(other).append(qelsim::Frame{});
  dir.write("rec.x0c", w.bytes());
  const e2e::Result r = e2e::run(QEL_EXAMPLE_HOST_PATH, dir, {"rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "frame 0: 2 satellites (1 GLONASS, 1 GPS), 2021-01-01 03:00:00 GLONASS time\n"
            "frame 1: 2 satellites (1 GLONASS, 1 GPS), 2021-01-01 03:00:01 GLONASS time\n"
            "frame 2: type 3, ignored\n"
            "frame 3: 0 satellites (0 GLONASS, 0 GPS)\n");
}

// The converter corrects a GLONASS string with a single-bit error in the
// frame it is given.  The host maps the recording read-only and hands the
// converter a copy of each frame: given the mapping itself, it would fault.
// The string is string 2 of the NovAtel frame quoted in the data folder's
// README (frame layout), with ICD bit 50 flipped.
TEST(ExampleHost, CopiesEachFrameOutOfTheReadOnlyMapping) {
  const std::uint8_t good[11] = {0x02, 0x17, 0x60, 0xa5, 0x25, 0x62, 0x04, 0xd9, 0xc1, 0x5f, 0x66};
  qelsim::Frame f = twoSatellites(0);
  std::copy(std::begin(good), std::end(good), f.blocks[0].glonassString.begin());
  const int bit = 50;  // ICD bit n lies in byte (88 - n) / 8 of the frame layout
  const int byte = (88 - bit) / 8;
  f.blocks[0].glonassString[byte] ^= static_cast<std::uint8_t>(1u << (bit - 81 + 8 * byte));
  qelsim::RecordingWriter w;
  w.append(f).append(twoSatellites(1));
  const e2e::ScratchDir dir;
  dir.write("rec.x0c", w.bytes());
  const e2e::Result r = e2e::run(QEL_EXAMPLE_HOST_PATH, dir, {"rec.x0c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "frame 0: 2 satellites (1 GLONASS, 1 GPS), 2021-01-01 03:00:00 GLONASS time\n"
            "frame 1: 2 satellites (1 GLONASS, 1 GPS), 2021-01-01 03:00:01 GLONASS time\n");
}

TEST(ExampleHost, StopsAtATruncatedFrame) {
  const e2e::ScratchDir dir;
  qelsim::RecordingWriter w;
  w.append(twoSatellites(0));
  const std::size_t first = w.bytes().size();
  qelsim::Frame cut = twoSatellites(1);
  cut.truncate = 40;
  w.append(cut);
  dir.write("rec.x0c", w.bytes());
  const e2e::Result r = e2e::run(QEL_EXAMPLE_HOST_PATH, dir, {"rec.x0c"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "frame 0: 2 satellites (1 GLONASS, 1 GPS), 2021-01-01 03:00:00 GLONASS time\n");
  EXPECT_EQ(r.err, "rec.x0c: frame 1 at byte " + std::to_string(first) + ": length " + std::to_string(first) +
                       " runs past end of file\n");
}

}  // namespace
