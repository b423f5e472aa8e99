// `qel solve` on damaged recordings: the reader skips each damaged stretch up to the next
// 0x0C frame laid out exactly and later than the last good one, names the stretch on standard
// error, counts it in the summary, and every other epoch comes out exactly as from the whole
// recording. --strict stops at the first damage, as a reader that trusts the length fields
// must. The damaged recordings are the sample's own frames (split by the composer's recording
// reader), some of them altered or cut, with noise or stale frames put between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "solve_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using e2e::Result;
using e2e::runQel;
using e2e::ScratchDir;
using solvetest::noise;
using solvetest::sampleFrames;

constexpr std::size_t kFrames = 900;  // the sample: one frame per second from 10:05:00 UTC

// A recording put together from whole sample frames and damaged pieces, with what a
// resynchronising reader must make of it: the stretches it skips (offsets in the recording:
// from the first damaged byte to the next whole frame) and the sample frames that are lost.
class Damaged {
 public:
  Damaged& frame(std::size_t i) {
    const Bytes& f = sampleFrames()[i];
    if (inDamage_) {
      skips_.back().second = bytes_.size();
      inDamage_ = false;
    }
    bytes_.insert(bytes_.end(), f.begin(), f.end());
    kept_.insert(i);
    return *this;
  }
  Damaged& frames(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) frame(i);
    return *this;
  }
  Damaged& damage(const Bytes& b) {
    if (!inDamage_) skips_.emplace_back(bytes_.size(), 0);
    inDamage_ = true;
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // A sample frame with one byte changed.
  Damaged& patched(std::size_t i, std::size_t at, std::uint8_t value) {
    Bytes f = sampleFrames()[i];
    f.at(at) = value;
    return damage(f);
  }
  Damaged& withLength(std::size_t i, std::size_t length) {
    Bytes f = sampleFrames()[i];
    f[1] = static_cast<std::uint8_t>(length & 0xFF);
    f[2] = static_cast<std::uint8_t>(length >> 8);
    return damage(f);
  }
  Damaged& head(std::size_t i, std::size_t n) {
    const Bytes& f = sampleFrames()[i];
    return damage(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n)));
  }

  const Bytes& bytes() const { return bytes_; }
  // Stretches [from, to); to is the recording's size for one that runs to the end.
  std::vector<std::pair<std::size_t, std::size_t>> skips() const {
    auto s = skips_;
    if (inDamage_) s.back().second = bytes_.size();
    return s;
  }
  bool endsDamaged() const { return inDamage_; }
  bool kept(std::size_t i) const { return kept_.count(i) != 0; }

 private:
  Bytes bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> skips_;
  bool inDamage_ = false;
  std::set<std::size_t> kept_;
};

std::size_t lengthOf(std::size_t i) { return sampleFrames()[i].size(); }

// Byte 3 of a 0x0C frame: where its first satellite block starts; the first block's first
// sub-block length byte follows the 4-byte block head.
std::size_t firstSubBlockLengthByte(std::size_t i) { return sampleFrames()[i][3] + 4u; }

struct ResyncCase {
  const char* name;
  std::function<Damaged()> make;
};

void PrintTo(const ResyncCase& c, std::ostream* os) { *os << c.name; }

std::vector<ResyncCase> resyncCases() {
  return {
      // A length field off by one either way: the frame no longer ends where its blocks do.
      {"LengthOneMore", [] { return Damaged().frames(0, 100).withLength(100, lengthOf(100) + 1).frames(101, kFrames); }},
      {"LengthOneLess", [] { return Damaged().frames(0, 100).withLength(100, lengthOf(100) - 1).frames(101, kFrames); }},
      // A flipped bit of the high length byte: the frame swallows the next eleven.
      {"LengthHighBitFlipped",
       [] { return Damaged().frames(0, 100).withLength(100, lengthOf(100) ^ 0x4000).frames(101, kFrames); }},
      {"LengthZero", [] { return Damaged().frames(0, 100).withLength(100, 0).frames(101, kFrames); }},
      {"LengthBelowHeader", [] { return Damaged().frames(0, 100).withLength(100, 24).frames(101, kFrames); }},
      {"LengthFarPastTheEnd", [] { return Damaged().frames(0, 100).withLength(100, 65535).frames(101, kFrames); }},
      // The length field intact, the layout inside broken.
      {"SubBlockLengthByte",
       [] {
         const std::size_t at = firstSubBlockLengthByte(100);
         return Damaged().frames(0, 100).patched(100, at, sampleFrames()[100][at] + 1).frames(101, kFrames);
       }},
      {"BlockCountOneMore",
       [] { return Damaged().frames(0, 100).patched(100, 9, sampleFrames()[100][9] + 1).frames(101, kFrames); }},
      {"FirstBlockOffset", [] { return Damaged().frames(0, 100).patched(100, 3, 26).frames(101, kFrames); }},
      // Bytes lost in transmission: the frame's head, then the next frame.
      {"FrameCutShort", [] { return Damaged().frames(0, 100).head(100, lengthOf(100) / 2).frames(101, kFrames); }},
      // Noise between whole frames costs no epoch.
      {"NoiseBetweenFrames", [] { return Damaged().frames(0, 100).damage(noise(3000, 7)).frames(100, kFrames); }},
      // A whole, well laid out frame that is older than the last good one (a receiver's
      // buffer sent again) is no place to resume: the stretch runs on past it.
      {"StaleFrameAfterDamage",
       [] {
         return Damaged().frames(0, 100).withLength(100, 0).damage(sampleFrames()[50]).frames(101, kFrames);
       }},
      {"FirstFrame", [] { return Damaged().withLength(0, 0).frames(1, kFrames); }},
      {"TwoStretches",
       [] {
         return Damaged()
             .frames(0, 100)
             .withLength(100, lengthOf(100) + 7)
             .frames(101, 500)
             .head(500, 30)
             .damage(noise(100, 3))
             .frames(501, kFrames);
       }},
      // The end: a cut last frame and a stray byte are skipped to the end, nothing after them.
      {"LastFrameCut", [] { return Damaged().frames(0, kFrames - 1).head(kFrames - 1, 100); }},
      {"StrayByteAtTheEnd", [] { return Damaged().frames(0, kFrames).damage(Bytes{0x0C}); }},
  };
}

// The data rows of a csv run, each with its time; the header row left out.
std::vector<std::string> csvRows(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& l : e2e::lines(out))
    if (!l.empty() && l.rfind("utc,", 0) != 0) rows.push_back(l);
  return rows;
}

// "2023-06-14T10:05:09Z" of sample frame i.
std::string csvTimeOf(std::size_t i) {
  const std::size_t s = 5 * 60 + i;
  char buf[32];
  std::snprintf(buf, sizeof buf, "2023-06-14T%02zu:%02zu:%02zuZ", 10 + s / 3600, s / 60 % 60, s % 60);
  return buf;
}

const Result& wholeRun() {
  static const Result r = [] {
    const ScratchDir dir;
    solvetest::copySample(dir);
    return runQel(dir, {"solve", "-f", "csv", "--ref-llh", solvetest::kSampleRefLlh, "sample.x0c"});
  }();
  return r;
}

class SolveResync : public ::testing::TestWithParam<ResyncCase> {};

TEST_P(SolveResync, KeepsEveryOtherEpoch) {
  const Damaged d = GetParam().make();
  const ScratchDir dir;
  dir.write("damaged.x0c", d.bytes());
  const Result r = runQel(dir, {"solve", "-f", "csv", "--ref-llh", solvetest::kSampleRefLlh, "damaged.x0c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(wholeRun().exitCode, 0) << wholeRun().err;

  // Every row of the whole recording whose frame is kept, unchanged, and no other.
  std::vector<std::string> expected;
  for (const std::string& row : csvRows(wholeRun().out)) {
    std::size_t frame = kFrames;
    for (std::size_t i = 0; i < kFrames; ++i)
      if (row.rfind(csvTimeOf(i) + ",", 0) == 0) frame = i;
    ASSERT_LT(frame, kFrames) << row;
    if (d.kept(frame)) expected.push_back(row);
  }
  EXPECT_EQ(csvRows(r.out), expected);

  // One line per stretch: its byte range, and where the reader resumed.
  const auto skips = d.skips();
  for (std::size_t k = 0; k < skips.size(); ++k) {
    const auto [from, to] = skips[k];
    const std::string range = "qel: damaged.x0c: bytes " + std::to_string(from) + ".." + std::to_string(to - 1) +
                              " skipped (" + std::to_string(to - from) + (to - from == 1 ? " byte): " : " bytes): ");
    const std::size_t at = r.err.find(range);
    ASSERT_NE(at, std::string::npos) << "no '" << range << "' in\n" << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    const bool last = k + 1 == skips.size() && d.endsDamaged();
    EXPECT_NE(line.find(last ? "; no frame after them" : "; resumed at the 0x0C frame at byte " + std::to_string(to)),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" at byte " + std::to_string(from) + ": "), std::string::npos) << line;
  }
  std::size_t bytes = 0;
  for (const auto& [from, to] : skips) bytes += to - from;
  EXPECT_NE(r.err.find("qel: damaged stretches skipped: " + std::to_string(skips.size()) + ", " +
                       std::to_string(bytes) + " bytes\n"),
            std::string::npos)
      << r.err;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < kFrames; ++i) kept += d.kept(i) ? 1 : 0;
  EXPECT_NE(r.err.find("qel: damaged.x0c: " + std::to_string(kept) + " frames, " + std::to_string(kept) + " epochs;"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Damage, SolveResync, ::testing::ValuesIn(resyncCases()), e2e::CaseName{});

// One length field off by one ends a strict run where it cannot delimit a frame any more (the
// frames read until then misdelimited after the damage): 92 of the sample's 891 fixes. The
// default run loses that one epoch.
TEST(SolveResyncStrict, StopsWhereTheDefaultResumes) {
  const ScratchDir dir;
  dir.write("damaged.x0c", Damaged().frames(0, 100).withLength(100, lengthOf(100) + 1).frames(101, kFrames).bytes());
  const Result strict = runQel(dir, {"solve", "--strict", "-o", "strict.pos", "damaged.x0c"});
  EXPECT_EQ(strict.exitCode, 1) << strict.err;
  EXPECT_NE(strict.err.find("fix 92 (GPS+GLONASS)"), std::string::npos) << strict.err;
  EXPECT_EQ(strict.err.find("skipped"), std::string::npos) << strict.err;
  const Result resync = runQel(dir, {"solve", "-o", "resync.pos", "damaged.x0c"});
  EXPECT_EQ(resync.exitCode, 0) << resync.err;
  EXPECT_NE(resync.err.find("fix 890 (GPS+GLONASS)"), std::string::npos) << resync.err;
}

// Input in which no frame can be found is unreadable, whatever was skipped.
TEST(SolveResyncNothing, NoFrameAtAllIsAnInputError) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes scrambled;
  for (std::size_t i = 0; i < 50; ++i) {
    Bytes f = sampleFrames()[i];
    const Bytes n = noise(f.size(), static_cast<unsigned>(i));
    for (std::size_t k = 3; k < f.size(); ++k) f[k] = n[k];  // length fields kept, all else noise
    scrambled.insert(scrambled.end(), f.begin(), f.end());
  }
  const std::string text = "this is not a recording\n";
  const std::vector<Case> cases = {
      {"noise", noise(4096, 20240101)},
      {"text", Bytes(text.begin(), text.end())},
      {"scrambled", scrambled},
  };
  for (const Case& c : cases) {
    const ScratchDir dir;
    dir.write("in.x0c", c.bytes);
    const Result r = runQel(dir, {"solve", "in.x0c"});
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("qel: in.x0c: bytes 0.." + std::to_string(c.bytes.size() - 1) + " skipped ("),
              std::string::npos)
        << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("qel: in.x0c: no frame in the recording: all " + std::to_string(c.bytes.size()) +
                         " bytes skipped\n"),
              std::string::npos)
        << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.find("\n2023"), std::string::npos) << c.name;
  }
}

}  // namespace
