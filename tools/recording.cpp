// Reading and delimiting recordings; see recording.hpp.
#include "recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    case Kind::Leftover: {
      const std::size_t left = totalSize - offset;
      return at + std::to_string(left) + (left == 1 ? " leftover byte" : " leftover bytes") +
             " at end of file" + fileSize + ", too few for a length field";
    }
  }
  return at + "unreadable";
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
  // The largest frame a 16-bit length field can declare.
  buffer_.resize(65535);
  return true;
}

std::size_t FrameStream::fill(std::size_t at, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd_, buffer_.data() + at + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      readError_ = reason("cannot read", errno);
      break;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::optional<Frame> FrameStream::fail(Problem::Kind kind, std::size_t length, std::size_t total) {
  done_ = true;
  problem_ = Problem{kind, index_, offset_, length, total};
  return std::nullopt;
}

std::optional<Frame> FrameStream::next() {
  if (done_ || fd_ < 0) return std::nullopt;
  const std::size_t head = fill(0, kLengthFieldEnd);
  if (!readError_.empty()) {
    done_ = true;
    return std::nullopt;
  }
  if (head == 0) {
    done_ = true;
    if (index_ == 0) return fail(Problem::Kind::Empty, 0, 0);
    return std::nullopt;
  }
  if (head < kLengthFieldEnd) return fail(Problem::Kind::Leftover, 0, offset_ + head);
  const std::size_t length = static_cast<std::size_t>(buffer_[1]) | static_cast<std::size_t>(buffer_[2]) << 8;
  if (length == 0) return fail(Problem::Kind::ZeroLength, length, offset_ + head);
  if (length < kFrameHeaderSize) return fail(Problem::Kind::BelowHeader, length, offset_ + head);
  const std::size_t body = fill(kLengthFieldEnd, length - kLengthFieldEnd);
  if (!readError_.empty()) {
    done_ = true;
    return std::nullopt;
  }
  if (kLengthFieldEnd + body < length) return fail(Problem::Kind::Truncated, length, offset_ + kLengthFieldEnd + body);
  Frame f{index_, offset_, std::span<const std::uint8_t>(buffer_.data(), length)};
  ++index_;
  offset_ += length;
  return f;
}

}  // namespace qeltool
