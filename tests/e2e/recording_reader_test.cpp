// The host's recording reader: how it delimits frames and where it says a recording breaks.
//
// Frames come from the composer; the reader looks at nothing but the length field, so most
// cases need only header-only frames, with the composer's overrides for the broken ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "qelsim/frame.hpp"
#include "qelsim/recording.hpp"
#include "recording.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qeltool::FrameReader;
using qeltool::Problem;
using Kind = qeltool::Problem::Kind;

// A 0x0C frame of the given total size: a header without blocks, then padding counted in the
// frame length (the reader must take the size from the length field alone).
Bytes frameOfSize(std::size_t size) {
  qelsim::Frame f;
  f.padding.assign(size - qelsim::kHeaderSize, 0xA5);
  return qelsim::compose(f);
}

// The same with another frame type in byte 0.
Bytes otherTypeFrame(std::uint8_t type, std::size_t size) {
  Bytes b = frameOfSize(size);
  b[0] = type;
  return b;
}

// Three bytes that begin a frame whose length field says length.
Bytes frameStart(std::uint16_t length) {
  return {qelsim::kFrameType, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct ReaderCase {
  const char* name;
  Bytes data;
  std::vector<std::size_t> frameSizes;  // of the frames read before the end or the problem
  bool hasProblem;
  Kind kind;                  // when hasProblem
  std::size_t problemOffset;  // when hasProblem
  std::size_t problemLength;  // when hasProblem (the length field, 0 where it has none)
};

std::vector<ReaderCase> readerCases() {
  const Bytes f25 = frameOfSize(25);
  const Bytes f40 = frameOfSize(40);
  const Bytes f300 = frameOfSize(300);  // length field above 255: both bytes matter
  return {
      {"Empty", {}, {}, true, Kind::Empty, 0, 0},
      {"OneHeaderOnlyFrame", f25, {25}, false, Kind::Empty, 0, 0},
      {"FramesOfDifferentSizes", cat({f25, f300, f40}), {25, 300, 40}, false, Kind::Empty, 0, 0},
      {"OtherTypesAreDelimitedToo", cat({f25, otherTypeFrame(0x05, 30), otherTypeFrame(0xFF, 26), f40}),
       {25, 30, 26, 40}, false, Kind::Empty, 0, 0},
      {"OneLeftoverByte", cat({f25, f40, Bytes{0x0C}}), {25, 40}, true, Kind::Leftover, 65, 0},
      {"TwoLeftoverBytes", cat({f25, Bytes{0x0C, 0x19}}), {25}, true, Kind::Leftover, 25, 0},
      {"OnlyTwoBytes", Bytes{0x0C, 0x19}, {}, true, Kind::Leftover, 0, 0},
      {"ZeroLength", cat({f25, frameStart(0), Bytes(30, 0)}), {25}, true, Kind::ZeroLength, 25, 0},
      {"TrailingZeros", cat({f40, Bytes(8, 0)}), {40}, true, Kind::ZeroLength, 40, 0},
      {"LengthOne", cat({frameStart(1), Bytes(40, 0)}), {}, true, Kind::BelowHeader, 0, 1},
      {"LengthThree", cat({f25, frameStart(3)}), {25}, true, Kind::BelowHeader, 25, 3},
      {"LengthJustBelowHeader", cat({f25, frameStart(24), Bytes(21, 0)}), {25}, true, Kind::BelowHeader, 25, 24},
      {"LengthOneByteTooLong", cat({f25, Bytes(f40.begin(), f40.end() - 1)}), {25}, true, Kind::Truncated, 25, 40},
      {"HeaderOnlyFrameCut", Bytes(f25.begin(), f25.begin() + 24), {}, true, Kind::Truncated, 0, 25},
      {"LengthFarPastEnd", cat({f25, frameStart(65535), Bytes(100, 0)}), {25}, true, Kind::Truncated, 25, 65535},
      {"HighByteOfLengthCounts", cat({f25, Bytes(f300.begin(), f300.begin() + 299)}), {25}, true, Kind::Truncated, 25,
       300},
  };
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, DelimitsFramesAndLocatesTheProblem) {
  const ReaderCase& c = GetParam();
  FrameReader reader(c.data);
  std::vector<std::size_t> sizes;
  std::size_t expectedOffset = 0;
  while (const auto f = reader.next()) {
    EXPECT_EQ(f->index, sizes.size());
    EXPECT_EQ(f->offset, expectedOffset);
    ASSERT_LE(f->offset + f->bytes.size(), c.data.size());
    EXPECT_EQ(f->bytes.data(), c.data.data() + f->offset) << "a frame is a view of the recording";
    const std::size_t lengthField = f->bytes[1] | static_cast<std::size_t>(f->bytes[2]) << 8;
    EXPECT_EQ(f->bytes.size(), lengthField);
    sizes.push_back(f->bytes.size());
    expectedOffset += f->bytes.size();
  }
  EXPECT_EQ(sizes, c.frameSizes);
  EXPECT_EQ(reader.framesRead(), c.frameSizes.size());
  ASSERT_EQ(reader.problem().has_value(), c.hasProblem);
  if (c.hasProblem) {
    const Problem& p = *reader.problem();
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.offset, c.problemOffset);
    EXPECT_EQ(p.frameIndex, c.frameSizes.size());
    EXPECT_EQ(p.length, c.problemLength);
    EXPECT_EQ(p.totalSize, c.data.size());
  }
  // Once finished, the reader stays finished.
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_EQ(reader.problem().has_value(), c.hasProblem);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReaderTable, ::testing::ValuesIn(readerCases()),
                         e2e::CaseName());

TEST(Reader, FrameTypeFromTheLowFourBits) {
  const Bytes data = cat({frameOfSize(25), otherTypeFrame(0x05, 25), otherTypeFrame(0x8C, 25),
                          otherTypeFrame(0x7C, 25), otherTypeFrame(0x0D, 25)});
  FrameReader reader(data);
  const std::vector<std::pair<unsigned, bool>> expected = {{12, true}, {5, false}, {12, true}, {12, true}, {13, false}};
  for (const auto& [type, measurement] : expected) {
    const auto f = reader.next();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->type(), type);
    EXPECT_EQ(f->isMeasurement(), measurement);
  }
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_FALSE(reader.problem().has_value());
}

TEST(Reader, AgreesWithTheComposersRecordingOfRealFrames) {
  // Frames with satellite blocks: the reader must not look inside them.
  qelsim::RecordingWriter w;
  for (int i = 0; i < 5; ++i) {
    qelsim::Frame f;
    f.header.receiverTime += static_cast<std::uint32_t>(i);
    for (int n = 1; n <= i + 1; ++n) {
      qelsim::Block& b = f.addBlock(qelsim::Block::glonass(static_cast<std::uint8_t>(n), n - 8));
      b.signal(qelsim::kSigC1).pseudorange = 20e6 + n;
      b.signal(qelsim::kSigC2).pseudorange = 20e6 + n + 1.5;
      b.elevation = 10.0 * n;
    }
    f.addBlock(qelsim::Block::gps(static_cast<std::uint8_t>(i + 1))).signal(qelsim::kSigC1).pseudorange = 21e6;
    w.append(f);
  }
  qelsim::RecordingReader theirs(w.bytes());
  FrameReader ours(w.bytes());
  std::size_t n = 0;
  while (const auto expected = theirs.next()) {
    const auto got = ours.next();
    ASSERT_TRUE(got.has_value()) << "frame " << n;
    EXPECT_EQ(Bytes(got->bytes.begin(), got->bytes.end()), *expected) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(n, 5u);
  EXPECT_FALSE(ours.next().has_value());
  EXPECT_FALSE(ours.problem().has_value());
}

struct DescribeCase {
  Problem problem;
  const char* text;
};

void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.text; }

class DescribeTable : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeTable, NamesFrameAndByteOffset) { EXPECT_EQ(GetParam().problem.describe(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Messages, DescribeTable,
    ::testing::Values(
        DescribeCase{{Kind::Empty, 0, 0, 0, 0}, "empty file, no frame at byte 0"},
        DescribeCase{{Kind::ZeroLength, 7, 903, 0, 1000}, "frame 7 at byte 903: length field is 0"},
        DescribeCase{{Kind::BelowHeader, 2, 50, 24, 200},
                     "frame 2 at byte 50: length 24 is below the 25-byte frame header"},
        DescribeCase{{Kind::Truncated, 12, 4410, 3000, 4500},
                     "frame 12 at byte 4410: length 3000 runs past end of file (4500 bytes)"},
        DescribeCase{{Kind::Leftover, 3, 98, 0, 100},
                     "frame 3 at byte 98: 2 leftover bytes at end of file (100 bytes), too few for a length field"},
        DescribeCase{{Kind::Leftover, 1, 25, 0, 26},
                     "frame 1 at byte 25: 1 leftover byte at end of file (26 bytes), too few for a length field"}));

// ---------------------------------------------------------------------------------------------
// The layout walk and the resynchronising stream.

// A 0x0C frame of two satellites with sub-blocks of several sizes, composed.
Bytes measurementFrame(std::uint32_t receiverTime) {
  qelsim::Frame f;
  f.header.receiverTime = receiverTime;
  qelsim::Block& a = f.addBlock(qelsim::Block::gps(5));
  a.signal(0).pseudorange = 2.1e7;
  a.filler(4, 9, 0x0C);
  qelsim::Block& g = f.addBlock(qelsim::Block::glonass(3, -2));
  g.signal(0).pseudorange = 2.0e7;
  g.signal(1).pseudorange = 2.0e7 + 3.0;
  g.filler(12, 200, 0x19);
  return qelsim::compose(f);
}

// Given any prefix of a frame, the walk either asks for more bytes than it was given, or
// judges the frame; it judges it laid out exactly only with every byte of the walk at hand,
// and a length field that differs from the layout's end never passes.
TEST(Layout, WalksPrefixesWithoutReadingPastThem) {
  const Bytes f = measurementFrame(1000);
  for (std::size_t n = 0; n <= f.size(); ++n) {
    // A copy of exactly n bytes, so that a read past it is an error under the sanitizers.
    const std::vector<std::uint8_t> prefix(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
    const qeltool::LayoutCheck c = qeltool::checkLayout(prefix, f.size());
    if (c.verdict == qeltool::LayoutCheck::Verdict::NeedMore) {
      EXPECT_GT(c.need, n);
      EXPECT_LE(c.need, f.size());
    } else {
      EXPECT_EQ(c.verdict, qeltool::LayoutCheck::Verdict::Exact) << n;
      EXPECT_EQ(c.laidOut, f.size());
    }
  }
  for (std::size_t length : {f.size() - 1, f.size() + 1, f.size() + 300, std::size_t{25}, std::size_t{24}}) {
    const qeltool::LayoutCheck c = qeltool::checkLayout(f, length);
    EXPECT_EQ(c.verdict, qeltool::LayoutCheck::Verdict::Mismatch) << length;
  }
  EXPECT_EQ(qeltool::checkLayout(frameOfSize(25), 25).verdict, qeltool::LayoutCheck::Verdict::Exact);
  EXPECT_EQ(qeltool::checkLayout(frameOfSize(40), 40).verdict, qeltool::LayoutCheck::Verdict::Mismatch)
      << "padding after the blocks";
}

// What a resynchronising stream hands out of data written into a pipe, and what it skips.
struct StreamRun {
  std::vector<std::size_t> offsets;  // of the frames handed out
  std::vector<std::pair<std::size_t, std::size_t>> skips;
  std::optional<Problem> problem;
};

StreamRun streamThroughPipe(const Bytes& data) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    // In pieces, as a serial line delivers them.
    for (std::size_t at = 0; at < data.size(); at += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, data.size() - at);
      EXPECT_EQ(::write(fds[1], data.data() + at, n), static_cast<ssize_t>(n));
    }
    ::close(fds[1]);
  });
  qeltool::FrameStream s;
  std::string error;
  EXPECT_TRUE(s.openDescriptor(fds[0], error)) << error;
  s.setResync(true);
  StreamRun run;
  for (;;) {
    const auto f = s.next();
    if (s.lastSkip()) run.skips.emplace_back(s.lastSkip()->from, s.lastSkip()->to);
    if (!f) break;
    EXPECT_EQ(Bytes(f->bytes.begin(), f->bytes.end()),
              Bytes(data.begin() + static_cast<std::ptrdiff_t>(f->offset),
                    data.begin() + static_cast<std::ptrdiff_t>(f->offset + f->bytes.size())));
    run.offsets.push_back(f->offset);
  }
  writer.join();
  run.problem = s.problem();
  return run;
}

TEST(Resync, SkipsAMegabyteOfNoiseInAPipe) {
  Bytes noise(1 << 20);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const Bytes a = measurementFrame(1000), b = measurementFrame(1001);
  const StreamRun r = streamThroughPipe(cat({a, noise, b}));
  EXPECT_EQ(r.offsets, (std::vector<std::size_t>{0, a.size() + noise.size()}));
  ASSERT_EQ(r.skips.size(), 1u);
  EXPECT_EQ(r.skips[0], std::make_pair(a.size(), a.size() + noise.size()));
  EXPECT_FALSE(r.problem.has_value());
}

TEST(Resync, ResumesOnlyOnALaterFrameLaidOutExactly) {
  const Bytes a = measurementFrame(1000), stale = measurementFrame(999), same = measurementFrame(1000),
              next = measurementFrame(1002);
  Bytes padded = frameOfSize(60);  // a 0x0C frame whose length runs past its (no) blocks
  padded[4] = 0xFF;                // late enough
  const Bytes broken = frameStart(0);
  const StreamRun r = streamThroughPipe(cat({a, broken, stale, same, padded, next}));
  const std::size_t resumed = a.size() + broken.size() + stale.size() + same.size() + padded.size();
  EXPECT_EQ(r.offsets, (std::vector<std::size_t>{0, resumed}));
  ASSERT_EQ(r.skips.size(), 1u);
  EXPECT_EQ(r.skips[0], std::make_pair(a.size(), resumed));
}

// A well laid out frame alone in noise, as noise now and then holds one, is no place to resume:
// taken, its time (here far ahead) would make every good frame after it look old. Nor is a
// pair more than a day apart. The frames of the recording resume it.
TEST(Resync, ALoneFrameInNoiseIsNoPlaceToResume) {
  const Bytes a = measurementFrame(1000), stray = measurementFrame(0xF0000000u), b = measurementFrame(1001),
              c = measurementFrame(1002);
  const Bytes farA = measurementFrame(2000), farB = measurementFrame(2000 + 86401);
  const Bytes junk(50, 0xEE);
  const Bytes data = cat({a, junk, stray, junk, farA, farB, junk, b, c});
  const StreamRun r = streamThroughPipe(data);
  const std::size_t resumed = data.size() - b.size() - c.size();
  EXPECT_EQ(r.offsets, (std::vector<std::size_t>{0, resumed, resumed + b.size()}));
  ASSERT_EQ(r.skips.size(), 1u);
  EXPECT_EQ(r.skips[0], std::make_pair(a.size(), resumed));
  // The last frame of the data needs no follower.
  const StreamRun last = streamThroughPipe(cat({a, junk, b}));
  EXPECT_EQ(last.offsets, (std::vector<std::size_t>{0, a.size() + junk.size()}));
}

// A frame of another type stands when a good 0x0C frame or the end follows it; noise that a
// length field happens to delimit as one does not carry the reader into the next good frame.
TEST(Resync, AFrameOfAnotherTypeNeedsAGoodFrameAfterIt) {
  const Bytes a = measurementFrame(1000), other = otherTypeFrame(0x05, 30), b = measurementFrame(1001);
  EXPECT_EQ(streamThroughPipe(cat({a, other, b, other})).offsets,
            (std::vector<std::size_t>{0, a.size(), a.size() + other.size(), a.size() + other.size() + b.size()}));
  // Noise whose first bytes read as a type-5 frame of 40 bytes, ending inside b.
  Bytes fake(20, 0x33);
  fake[0] = 0x05;
  fake[1] = 40;
  fake[2] = 0;
  const StreamRun r = streamThroughPipe(cat({a, fake, b}));
  EXPECT_EQ(r.offsets, (std::vector<std::size_t>{0, a.size() + fake.size()}));
  ASSERT_EQ(r.skips.size(), 1u);
}

TEST(Resync, EmptyInputIsStillAProblem) {
  const StreamRun r = streamThroughPipe({});
  EXPECT_TRUE(r.offsets.empty());
  EXPECT_TRUE(r.skips.empty());
  ASSERT_TRUE(r.problem.has_value());
  EXPECT_EQ(r.problem->kind, Kind::Empty);
}

// ---------------------------------------------------------------------------------------------
// Loading files.

TEST(Load, ReadsTheWholeFile) {
  const e2e::ScratchDir dir;
  Bytes data;
  for (int i = 0; i < 3000; ++i) {  // well past any first read of the loader
    const Bytes f = frameOfSize(25 + static_cast<std::size_t>(i % 200));
    data.insert(data.end(), f.begin(), f.end());
  }
  const auto path = dir.write("big.x0c", data);
  std::string error;
  const auto rec = qeltool::Recording::load(path.string(), error);
  ASSERT_TRUE(rec.has_value()) << error;
  EXPECT_EQ(Bytes(rec->bytes().begin(), rec->bytes().end()), data);
  FrameReader r = rec->frames();
  std::size_t n = 0;
  while (r.next()) ++n;
  EXPECT_EQ(n, 3000u);
  EXPECT_FALSE(r.problem().has_value());
}

TEST(Load, ReadsAPipeOfUnknownSize) {
  const e2e::ScratchDir dir;
  const std::string fifo = dir.path("pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes data;
  for (std::size_t i = 0; i < 200000; ++i) data.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  std::thread writer([&] { dir.write("pipe", data); });
  std::string error;
  const auto rec = qeltool::Recording::load(fifo, error);
  writer.join();
  ASSERT_TRUE(rec.has_value()) << error;
  EXPECT_EQ(Bytes(rec->bytes().begin(), rec->bytes().end()), data);
}

TEST(Load, EmptyFileLoadsAsNoBytes) {
  const e2e::ScratchDir dir;
  const auto path = dir.write("empty.x0c", Bytes{});
  std::string error;
  const auto rec = qeltool::Recording::load(path.string(), error);
  ASSERT_TRUE(rec.has_value()) << error;
  EXPECT_TRUE(rec->bytes().empty());
  FrameReader r = rec->frames();
  EXPECT_FALSE(r.next().has_value());
  ASSERT_TRUE(r.problem().has_value());
  EXPECT_EQ(r.problem()->kind, Kind::Empty);
}

TEST(Load, SaysWhyAFileCannotBeRead) {
  const e2e::ScratchDir dir;
  struct Case {
    std::string path;
    const char* error;
  };
  const std::vector<Case> cases = {
      {dir.path("missing.x0c").string(), "cannot open: No such file or directory"},
      {dir.path(".").string(), "cannot read: Is a directory"},
      {dir.path("missing-dir/rec.x0c").string(), "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(qeltool::Recording::load(c.path, error).has_value()) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST(Load, DisplayName) {
  EXPECT_EQ(qeltool::displayName("-"), "stdin");
  EXPECT_EQ(qeltool::displayName("rec.x0c"), "rec.x0c");
  EXPECT_EQ(qeltool::displayName("./-"), "./-");
}

}  // namespace
