// Reading and delimiting recordings; see recording.hpp.
#include "recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qeltool {

std::string Problem::describe() const {
  const std::string at = "frame " + std::to_string(frameIndex) + " at byte " + std::to_string(offset) + ": ";
  const std::string fileSize = " (" + std::to_string(totalSize) + " bytes)";
  switch (kind) {
    case Kind::Empty:
      return "empty file, no frame at byte 0";
    case Kind::ZeroLength:
      return at + "length field is 0";
    case Kind::BelowHeader:
      return at + "length " + std::to_string(length) + " is below the " + std::to_string(kFrameHeaderSize) +
             "-byte frame header";
    case Kind::Truncated:
      return at + "length " + std::to_string(length) + " runs past end of file" + fileSize;
    case Kind::Layout:
      return at + (laidOut == 0 ? "header and satellite blocks do not fit its length " + std::to_string(length)
                                : "header and satellite blocks end at byte " + std::to_string(laidOut) +
                                      ", not at its length " + std::to_string(length));
    case Kind::Unfollowed:
      return at + "a frame of type " + std::to_string(type) + ", length " + std::to_string(length) +
             ", not followed by a 0x0C frame";
    case Kind::Leftover: {
      const std::size_t left = totalSize - offset;
      return at + std::to_string(left) + (left == 1 ? " leftover byte" : " leftover bytes") +
             " at end of file" + fileSize + ", too few for a length field";
    }
  }
  return at + "unreadable";
}

std::string Skip::describe() const {
  std::string s = "bytes " + std::to_string(from) + ".." + std::to_string(to - 1) + " skipped (" +
                  std::to_string(to - from) + (to - from == 1 ? " byte): " : " bytes): ") + cause.describe();
  return s + (toEnd ? "; no frame after them" : "; resumed at the 0x0C frame at byte " + std::to_string(to));
}

namespace {

// Byte offsets of the 0x0C frame header and block head (the receiver's layout; the composer
// in sim/ writes the same, qelsim/frame.hpp).
constexpr std::size_t kFirstBlockByte = 3;  // offset of the first satellite block
constexpr std::size_t kReceiverTimeByte = 4;  // u32, s since 1980-01-06 00:00
constexpr std::size_t kBlockCountByte = 9;
constexpr std::size_t kBlockHead = 4;         // satellite, channel, sub-block mask (u16)
constexpr std::size_t kBlockMaskByte = 2;
constexpr unsigned kSubBlocks = 16;
// A frame whose receiver time is more than this ahead of the last good one does not move the
// last good time: one flipped high bit of a time must not make every later frame look old to
// the resynchronisation.
constexpr std::uint32_t kMaxTimeStep = 86400;  // s

std::uint32_t receiverTime(std::span<const std::uint8_t> f) {
  return static_cast<std::uint32_t>(f[kReceiverTimeByte]) | static_cast<std::uint32_t>(f[kReceiverTimeByte + 1]) << 8 |
         static_cast<std::uint32_t>(f[kReceiverTimeByte + 2]) << 16 |
         static_cast<std::uint32_t>(f[kReceiverTimeByte + 3]) << 24;
}

std::size_t lengthField(std::span<const std::uint8_t> f) {
  return static_cast<std::size_t>(f[1]) | static_cast<std::size_t>(f[2]) << 8;
}

}  // namespace

LayoutCheck checkLayout(std::span<const std::uint8_t> bytes, std::size_t length) {
  using V = LayoutCheck::Verdict;
  const auto needing = [](std::size_t n) { return LayoutCheck{V::NeedMore, n, 0}; };
  if (length < kFrameHeaderSize) return {V::Mismatch, 0, 0};
  if (bytes.size() < kFrameHeaderSize) return needing(kFrameHeaderSize);
  std::size_t off = bytes[kFirstBlockByte];
  const unsigned count = bytes[kBlockCountByte];
  if (off < kFrameHeaderSize || off > length) return {V::Mismatch, 0, 0};
  for (unsigned n = 0; n < count; ++n) {
    if (off + kBlockHead > length) return {V::Mismatch, 0, 0};
    if (off + kBlockHead > bytes.size()) return needing(off + kBlockHead);
    const unsigned mask = bytes[off + kBlockMaskByte] | static_cast<unsigned>(bytes[off + kBlockMaskByte + 1]) << 8;
    off += kBlockHead;
    for (unsigned i = 0; i < kSubBlocks; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      if (off + 1 > length) return {V::Mismatch, 0, 0};
      if (off + 1 > bytes.size()) return needing(off + 1);
      const std::size_t sub = bytes[off];
      if (sub == 0 || off + sub > length) return {V::Mismatch, 0, 0};
      off += sub;
    }
  }
  if (off != length) return {V::Mismatch, 0, off};
  return {V::Exact, 0, off};
}

std::optional<Frame> FrameReader::fail(Problem::Kind kind, std::size_t length) {
  done_ = true;
  problem_ = Problem{kind, index_, offset_, length, data_.size()};
  return std::nullopt;
}

std::optional<Frame> FrameReader::next() {
  if (done_) return std::nullopt;
  if (data_.empty()) return fail(Problem::Kind::Empty, 0);
  const std::size_t left = data_.size() - offset_;
  if (left == 0) {
    done_ = true;
    return std::nullopt;
  }
  if (left < kLengthFieldEnd) return fail(Problem::Kind::Leftover, 0);
  const std::size_t length =
      static_cast<std::size_t>(data_[offset_ + 1]) | static_cast<std::size_t>(data_[offset_ + 2]) << 8;
  if (length == 0) return fail(Problem::Kind::ZeroLength, length);
  if (length < kFrameHeaderSize) return fail(Problem::Kind::BelowHeader, length);
  if (length > left) return fail(Problem::Kind::Truncated, length);
  Frame f{index_, offset_, data_.subspan(offset_, length)};
  ++index_;
  offset_ += length;
  return f;
}

std::string displayName(const std::string& path) { return path == "-" ? "stdin" : path; }

namespace {

std::string reason(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Closes the descriptor it was given unless it is standard input.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<Recording> Recording::load(const std::string& path, std::string& error) {
  const int raw = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) {
    error = reason("cannot open", errno);
    return std::nullopt;
  }
  const Descriptor fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = reason("cannot read", errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = reason("cannot read", EISDIR);
    return std::nullopt;
  }
  // A regular file's size is only a hint: the file may change while it is read, and pipes
  // and devices have none. Read until the end, whatever it turns out to be.
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
  bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = reason("cannot read", errno);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return Recording(std::move(bytes));
}

FrameStream::~FrameStream() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

bool FrameStream::open(const std::string& path, std::string& error) {
  const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = reason("cannot open", errno);
    return false;
  }
  return openDescriptor(fd, error);
}

bool FrameStream::openDescriptor(int fd, std::string& error) {
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = reason("cannot read", errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = reason("cannot read", EISDIR);
    return false;
  }
  sizeHint_ = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  // Room for the largest frame a 16-bit length field can declare, and as much again read
  // ahead, so that the window is moved down at most once per 64 KiB read.
  buffer_.resize(2 * 65536);
  return true;
}

bool FrameStream::have(std::size_t n) {
  while (available() < n) {
    if (eof_ || !readError_.empty()) return false;
    if (begin_ + n > buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, available());
      end_ -= begin_;
      begin_ = 0;
    }
    // A pipe returns what has come so far, up to the room asked for: a frame is handed out
    // as soon as its last byte is here.
    const ssize_t r = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (r < 0) {
      if (errno == EINTR) continue;
      readError_ = reason("cannot read", errno);
      return false;
    }
    if (r == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<Problem> FrameStream::problemAtStart() {
  const auto problem = [this](Problem::Kind kind, std::size_t length, std::size_t laidOut = 0) {
    return Problem{kind, index_, offset_, length, offset_ + available(), laidOut,
                   static_cast<unsigned>(window()[0] & 0x0F)};
  };
  if (!have(kLengthFieldEnd)) return problem(Problem::Kind::Leftover, 0);
  const std::size_t length = lengthField(window());
  if (length == 0) return problem(Problem::Kind::ZeroLength, length);
  if (length < kFrameHeaderSize) return problem(Problem::Kind::BelowHeader, length);
  if (!have(length)) return problem(Problem::Kind::Truncated, length);
  if (!resync_) return std::nullopt;
  if ((window()[0] & 0x0F) == kMeasurementFrameType) {
    const LayoutCheck c = checkLayout(window().first(length), length);
    if (c.verdict != LayoutCheck::Verdict::Exact) return problem(Problem::Kind::Layout, length, c.laidOut);
    return std::nullopt;
  }
  // Nothing inside a frame of another type can be checked, and a length field that
  // happens to delimit noise would carry the reader into the middle of the next good
  // frame: such a frame stands only when a 0x0C frame laid out exactly, or the end, follows.
  if (!have(length + 1) || laidOutAt(length, false)) return std::nullopt;
  return problem(Problem::Kind::Unfollowed, length);
}

bool FrameStream::laidOutAt(std::size_t at, bool later) {
  if (!have(at + kFrameHeaderSize)) return false;
  if ((window()[at] & 0x0F) != kMeasurementFrameType) return false;
  const std::size_t length = lengthField(window().subspan(at));
  if (length < kFrameHeaderSize) return false;
  const std::uint32_t t = receiverTime(window().subspan(at));
  if (later && (t == 0 || (lastTime_ && t <= *lastTime_))) return false;
  for (;;) {
    const std::span<const std::uint8_t> w = window().subspan(at);
    const LayoutCheck c = checkLayout(w.first(std::min(w.size(), length)), length);
    if (c.verdict == LayoutCheck::Verdict::Exact) return have(at + length);
    if (c.verdict == LayoutCheck::Verdict::Mismatch || !have(at + c.need)) return false;
  }
}

bool FrameStream::confirmedAtStart() {
  const std::size_t length = lengthField(window());
  if (!have(length + 1)) return true;  // the last frame of the data
  if (!laidOutAt(length, false)) return false;
  const std::uint32_t t = receiverTime(window()), next = receiverTime(window().subspan(length));
  return next > t && next - t <= kMaxTimeStep;
}

Frame FrameStream::take(std::size_t length) {
  Frame f{index_, offset_, window().first(length)};
  if (f.isMeasurement()) {
    const std::uint32_t t = receiverTime(f.bytes);
    if (t != 0 && (!lastTime_ || (t > *lastTime_ && t - *lastTime_ <= kMaxTimeStep))) lastTime_ = t;
  }
  ++index_;
  pendingDrop_ = length;
  return f;
}

std::optional<Frame> FrameStream::fail(const Problem& p) {
  done_ = true;
  problem_ = p;
  return std::nullopt;
}

std::optional<Frame> FrameStream::next() {
  lastSkip_.reset();
  if (done_ || fd_ < 0) return std::nullopt;
  begin_ += pendingDrop_;
  offset_ += pendingDrop_;
  pendingDrop_ = 0;
  if (!have(1)) {
    done_ = true;
    if (readError_.empty() && offset_ == 0) return fail(Problem{Problem::Kind::Empty, 0, 0, 0, 0});
    return std::nullopt;
  }
  const std::optional<Problem> p = problemAtStart();
  if (!readError_.empty()) {
    done_ = true;
    return std::nullopt;
  }
  if (p) {
    if (!resync_) return fail(*p);
    // Byte by byte, never holding more than the candidate frame: the skipped bytes are gone.
    Skip skip{offset_, offset_, false, *p};
    bool found = false;
    while (!found) {
      ++begin_;
      ++offset_;
      if (!have(1)) break;
      found = laidOutAt(0, true) && confirmedAtStart();
    }
    skip.to = offset_;
    skip.toEnd = !found;
    ++skips_;
    skippedBytes_ += skip.to - skip.from;
    lastSkip_ = skip;
    if (!found) {
      done_ = true;
      return std::nullopt;
    }
  }
  return take(lengthField(window()));
}

}  // namespace qeltool
