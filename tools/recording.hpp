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
  };
  Kind kind = Kind::Empty;
  std::size_t frameIndex = 0;  // index the frame would have had
  std::size_t offset = 0;      // of the frame's byte 0
  std::size_t length = 0;      // the length field (ZeroLength, BelowHeader, Truncated)
  std::size_t totalSize = 0;   // size of the whole recording, bytes

  // "frame 12 at byte 4410: length 3000 runs past end of file (4500 bytes)", and the like.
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

// A recording read frame by frame from a file or standard input, so that memory stays one
// frame whatever the recording's length. Delimits exactly as FrameReader does and reports the
// same problems (the file's size in a message is what had been read when it ended).
class FrameStream {
 public:
  FrameStream() = default;
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;
  ~FrameStream();

  // Opens path ("-" is standard input). Returns false with error set to the reason
  // ("cannot open: No such file or directory") when it cannot be read.
  bool open(const std::string& path, std::string& error);
  // Size of a regular file, 0 when unknown (pipes, devices).
  std::size_t sizeHint() const { return sizeHint_; }

  // The next frame, its bytes valid until the next call; nothing at the end or at the first
  // problem (problem() says which) or read error (readError() says which).
  std::optional<Frame> next();

  const std::optional<Problem>& problem() const { return problem_; }
  const std::string& readError() const { return readError_; }
  std::size_t framesRead() const { return index_; }
  std::size_t offset() const { return offset_; }

 private:
  // Reads up to n bytes at buffer_[at...]; returns how many came (fewer only at the end).
  std::size_t fill(std::size_t at, std::size_t n);
  std::optional<Frame> fail(Problem::Kind kind, std::size_t length, std::size_t total);

  int fd_ = -1;
  std::size_t sizeHint_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t offset_ = 0;
  std::size_t index_ = 0;
  bool done_ = false;
  std::optional<Problem> problem_;
  std::string readError_;
};

// The name under which messages mention a path: "stdin" for "-", else the path as given.
std::string displayName(const std::string& path);

}  // namespace qeltool
