// Recordings: frames back to back, delimited by their own length fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "qelsim/frame.hpp"
#include "qelsim/recording.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frame i gets i + 1 GPS blocks, numbered from 1, and the base receiver time plus i, so the three
// frames differ in size and content and a wrong split or order shows up in the comparison.
std::vector<qelsim::Frame> threeEpochs() {
  std::vector<qelsim::Frame> frames(3);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].header.receiverTime = qelsim::receiverTimeFromUtc({2024, 1, 1, 0, 0, 0}) + static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k <= i; ++k) {
      qelsim::Block& b = frames[i].addBlock(qelsim::Block::gps(static_cast<std::uint8_t>(k + 1)));
      b.signal(0).pseudorange = 20000000.0 + 1000.0 * static_cast<double>(k);
    }
  }
  return frames;
}

// The reader hands back raw bytes, so each result is compared with the composed form of its source
// frame.
TEST(Recording, FramesRoundTripThroughBytesAndFile) {
  const auto frames = threeEpochs();
  qelsim::RecordingWriter w;
  for (const auto& f : frames) w.append(f);
  EXPECT_EQ(w.frameCount(), 3u);

  const std::string path = ::testing::TempDir() + "qelsim_recording_test.bin";
  w.writeFile(path);
  // Pass 0 reads the writer's memory and pass 1 the file; each needs a fresh reader because all()
  // runs it to the end.
  for (int pass = 0; pass < 2; ++pass) {
    qelsim::RecordingReader r = pass == 0 ? qelsim::RecordingReader(w.bytes()) : qelsim::RecordingReader::fromFile(path);
    const auto read = r.all();
    ASSERT_EQ(read.size(), frames.size()) << pass;
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(read[i], qelsim::compose(frames[i])) << i;
    EXPECT_TRUE(r.atEnd());
    EXPECT_TRUE(r.error().empty());
  }
  std::remove(path.c_str());
}

TEST(Recording, ReaderStopsAtAFrameItCannotDelimit) {
  const Bytes good = qelsim::compose(qelsim::Frame{});  // 25 bytes
  struct Row {
    const char* what;
    Bytes tail;
  };
  // The length is two bytes, low byte first, after 0x0C, and counts those three bytes too. So 0
  // and 2 are too small, 0x40 asks for 64 bytes where 6 remain, and two stray bytes hold no full
  // length.
  const Row rows[] = {
      {"two stray bytes", {0x0C, 0x05}},
      {"length 0", {0x0C, 0x00, 0x00, 0x19}},
      {"length 2", {0x0C, 0x02, 0x00}},
      {"length past the end", {0x0C, 0x40, 0x00, 0x19, 0, 0}},
  };
  for (const Row& r : rows) {
    qelsim::RecordingWriter w;
    w.appendBytes(good).appendBytes(r.tail);
    qelsim::RecordingReader rd(w.bytes());
    const auto frames = rd.all();
    ASSERT_EQ(frames.size(), 1u) << r.what;
    EXPECT_EQ(frames[0], good) << r.what;
    // The offset stays at the start of the undelimited bytes, 25, which the error text also names.
    EXPECT_EQ(rd.offset(), good.size()) << r.what;
    EXPECT_FALSE(rd.atEnd()) << r.what;
    EXPECT_NE(rd.error().find("at byte 25"), std::string::npos) << r.what << ": " << rd.error();
    EXPECT_FALSE(rd.next()) << r.what;  // stays stopped
  }
}

TEST(Recording, DelimitedByTheLengthFieldNotTheContent) {
  // Trailing bytes outside a frame's length become the start of the next "frame".
  qelsim::Frame f;
  // These bytes form a minimal frame of length 3, so two appends read back as 25, 3 and 25 bytes.
  f.trailing = {0x0C, 0x03, 0x00};
  qelsim::RecordingWriter w;
  w.append(f).append(qelsim::Frame{});
  qelsim::RecordingReader rd(w.bytes());
  const auto frames = rd.all();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].size(), 25u);
  EXPECT_EQ(frames[1], (Bytes{0x0C, 0x03, 0x00}));
  EXPECT_EQ(frames[2].size(), 25u);
}

TEST(Recording, UnwritableOrMissingFileThrows) {
  qelsim::RecordingWriter w;
  // The parent directory does not exist, so the file cannot be created.
  EXPECT_THROW(w.writeFile(::testing::TempDir() + "no_such_dir/x.bin"), std::runtime_error);
  EXPECT_THROW(qelsim::RecordingReader::fromFile(::testing::TempDir() + "no_such_file.bin"), std::runtime_error);
}

}  // namespace
