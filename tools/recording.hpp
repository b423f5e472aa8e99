// Recordings: files of receiver frames written back to back.
//
// Every frame says its own total size, header included, in bytes 1-2 (little-endian); that
// field alone delimits it, whatever its type (the low four bits of byte 0). A well-formed
// recording is a sequence of such frames that ends exactly at the end of the file. Frames of
// types other than 0x0C are delimited and handed on like any other: the library ignores them.
//
// The reader stops at the first place where the data cannot be delimited and says where:
// an empty file, a length field of 0 or below the 25-byte frame header, a frame that runs
// past the end of the file, or a tail of 1-2 bytes too short to hold a length field. Bytes
// inside a delimited frame are never judged here; that is the library's business.
//
// FrameStream can instead resynchronise, as a receiver host does on a serial line: a 0x0C
// frame must then also be laid out exactly as its header says (the header's first-block
// offset, then as many satellite blocks as its block count, filling the frame to its last
// byte), a frame of another type must be followed by such a frame or the end, and where the
// data cannot be delimited or a frame is not so, the bytes from there on are skipped up to
// the next offset that holds a 0x0C frame laid out exactly whose receiver time is later than
// that of the last good 0x0C frame, and that is followed by the end of the data or by another
// such frame at most a day later than itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qeltool {

// Bytes 1-2 of a frame hold its length, so a frame needs at least three bytes to be delimited.
inline constexpr std::size_t kLengthFieldEnd = 3;
// The fixed part of the 0x0C frame header (bytes 0-24); no frame of a recording is shorter.
inline constexpr std::size_t kFrameHeaderSize = 25;
// Low four bits of byte 0 of a measurement frame.
inline constexpr std::uint8_t kMeasurementFrameType = 12;

// One delimited frame of a recording.
struct Frame {
  std::size_t index = 0;               // 0 for the first frame of the recording
  std::size_t offset = 0;              // of byte 0, from the start of the recording
  std::span<const std::uint8_t> bytes;  // the whole frame, exactly its length field long

  std::uint8_t type() const { return static_cast<std::uint8_t>(bytes[0] & 0x0F); }
  bool isMeasurement() const { return type() == kMeasurementFrameType; }
};

// Why a recording could not be read to its end.
struct Problem {
  enum class Kind {
    Empty,        // the recording holds no byte at all
    ZeroLength,   // a length field of 0
    BelowHeader,  // a length field of 1..24, shorter than the frame header
    Truncated,    // a length field reaching past the end of the recording
    Leftover,     // 1 or 2 bytes after the last frame, too few for a length field
    Layout,       // a 0x0C frame whose header and blocks do not fill its length exactly
    Unfollowed,   // a frame of another type that neither a 0x0C frame laid out exactly
                  // nor the end follows (these two judged only by a resynchronising
                  // FrameStream)
  };
  Kind kind = Kind::Empty;
  std::size_t frameIndex = 0;  // index the frame would have had
  std::size_t offset = 0;      // of the frame's byte 0
  std::size_t length = 0;      // the length field (ZeroLength, BelowHeader, Truncated)
  std::size_t totalSize = 0;   // size of the whole recording, bytes
  std::size_t laidOut = 0;     // Layout: where the header and blocks end, 0 when they do not fit
                               // (a block past the length field, a sub-block of length 0)
  unsigned type = 0;           // Unfollowed: the frame's type

  // "frame 12 at byte 4410: length 3000 runs past end of file (4500 bytes)", and the like.
  std::string describe() const;
};

// How the header and the satellite blocks of a 0x0C frame fill its length field.
struct LayoutCheck {
  enum class Verdict {
    Exact,     // they end exactly at the frame's last byte
    Mismatch,  // they end elsewhere, or a block or sub-block reaches past the length field
    NeedMore,  // bytes up to `need` are needed to tell
  };
  Verdict verdict = Verdict::Mismatch;
  std::size_t need = 0;     // NeedMore: how many bytes of the frame, from its byte 0
  std::size_t laidOut = 0;  // Exact, Mismatch: where the header and blocks end (Mismatch: 0
                            // when they do not fit in the length)
};

// Walks the layout of a 0x0C frame of declared length `length` over the bytes of it at hand
// (`bytes`, from byte 0, possibly fewer than `length`): the fixed 25-byte header, the
// first-block offset of byte 3 (25 or more), then the block count of byte 9 times a block of
// a 4-byte head (satellite, channel, 16-bit sub-block mask) and the sub-blocks its mask names,
// each as long as its own leading length byte (never 0). Reads no byte at or past
// bytes.size(), and reads only the length bytes, so a resynchronising reader can reject a
// false start after a few bytes instead of waiting for the 64 KiB a false length can claim.
LayoutCheck checkLayout(std::span<const std::uint8_t> bytes, std::size_t length);

// A stretch of a recording that a resynchronising FrameStream passed over.
struct Skip {
  std::size_t from = 0;  // offset of its first byte
  std::size_t to = 0;    // offset of the frame it resumed on, or the end of the data
  bool toEnd = false;    // no frame came after it
  Problem cause;         // what was found at `from`

  // "bytes 4410..5119 skipped (710 bytes): frame 12 at byte 4410: length 3000 ...; resumed at
  // the 0x0C frame at byte 5120"
  std::string describe() const;
};

// Walks a recording held in memory, one frame at a time.
class FrameReader {
 public:
  explicit FrameReader(std::span<const std::uint8_t> data) : data_(data) {}

  // The next frame; nothing at the end of the data or at the first problem, which problem()
  // then describes. Once it has returned nothing it keeps doing so.
  std::optional<Frame> next();

  const std::optional<Problem>& problem() const { return problem_; }
  std::size_t framesRead() const { return index_; }
  std::size_t offset() const { return offset_; }  // of the next frame

 private:
  std::optional<Frame> fail(Problem::Kind kind, std::size_t length);

  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
  std::size_t index_ = 0;
  bool done_ = false;
  std::optional<Problem> problem_;
};

// A recording file read into memory.
class Recording {
 public:
  // Reads the whole file; the path "-" reads standard input. Returns nothing and sets error
  // to the reason ("cannot open: No such file or directory") when the file cannot be read.
  static std::optional<Recording> load(const std::string& path, std::string& error);

  explicit Recording(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  FrameReader frames() const { return FrameReader(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A recording read frame by frame from a file or standard input, so that memory stays two
// frames' worth (128 KiB) whatever the recording's length. By default it delimits exactly as
// FrameReader does and stops at the same problems (the file's size in a message is what had
// been read when it ended). With setResync(true) it goes past them instead (see the top of
// this file) and says what it passed over through lastSkip(). Frames are handed out as soon
// as their last byte has come, so a pipe is read as the receiver writes it.
class FrameStream {
 public:
  FrameStream() = default;
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;
  ~FrameStream();

  // Opens path ("-" is standard input). Returns false with error set to the reason
  // ("cannot open: No such file or directory") when it cannot be read.
  bool open(const std::string& path, std::string& error);
  // Reads from a descriptor the caller opened (and closes); false for a directory.
  bool openDescriptor(int fd, std::string& error);
  // Resynchronise on damage instead of stopping (set before the first next()).
  void setResync(bool on) { resync_ = on; }
  // Size of a regular file, 0 when unknown (pipes, devices).
  std::size_t sizeHint() const { return sizeHint_; }

  // The next frame, its bytes valid until the next call; nothing at the end or at the first
  // problem (problem() says which) or read error (readError() says which).
  std::optional<Frame> next();

  const std::optional<Problem>& problem() const { return problem_; }
  const std::string& readError() const { return readError_; }
  std::size_t framesRead() const { return index_; }
  std::size_t offset() const { return offset_; }

  // The stretch skipped just before the frame the last next() returned (or before the end,
  // when it returned nothing); nothing when there was none. Resynchronising only.
  const std::optional<Skip>& lastSkip() const { return lastSkip_; }
  std::size_t skips() const { return skips_; }
  std::size_t skippedBytes() const { return skippedBytes_; }

 private:
  // True once n bytes from the window's start are at hand; false when the data ends (or a
  // read fails) first.
  bool have(std::size_t n);
  std::size_t available() const { return end_ - begin_; }
  std::span<const std::uint8_t> window() const { return {buffer_.data() + begin_, available()}; }
  // What stops the frame at the window's start from being delimited (or, resynchronising,
  // from being a 0x0C frame laid out as its header says); nothing when it is a frame.
  std::optional<Problem> problemAtStart();
  // Whether the window holds at `at` a whole 0x0C frame laid out exactly (and, with later,
  // whose receiver time is later than the last good one's: a frame to resynchronise on).
  bool laidOutAt(std::size_t at, bool later);
  // Whether the 0x0C frame at the window's start, found by the resynchronisation, is followed
  // by another laid out exactly and at most a day later, or by the end of the data: in noise a
  // false frame turns up about once a megabyte, two in a row practically never, and a false
  // one taken would set the last good time anywhere.
  bool confirmedAtStart();
  Frame take(std::size_t length);
  std::optional<Frame> fail(const Problem& p);

  int fd_ = -1;
  std::size_t sizeHint_ = 0;
  bool resync_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the bytes at hand: buffer_[begin_, end_)
  std::size_t pendingDrop_ = 0;      // bytes of the last frame handed out, dropped on next()
  bool eof_ = false;
  std::size_t offset_ = 0;  // of the window's start in the recording
  std::size_t index_ = 0;
  bool done_ = false;
  std::optional<std::uint32_t> lastTime_;  // receiver time of the last good 0x0C frame
  std::optional<Problem> problem_;
  std::optional<Skip> lastSkip_;
  std::size_t skips_ = 0, skippedBytes_ = 0;
  std::string readError_;
};

// The name under which messages mention a path: "stdin" for "-", else the path as given.
std::string displayName(const std::string& path);

}  // namespace qeltool
