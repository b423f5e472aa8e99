// Recordings of 0x0C frames; see qelsim/recording.hpp.
#include "qelsim/recording.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace qelsim {

namespace {
// Bytes 1-2 of a frame hold its total size; a frame shorter than 3 bytes cannot say it.
constexpr std::size_t kMinDelimitable = 3;
}  // namespace

RecordingWriter& RecordingWriter::append(const Frame& frame) {
  const std::vector<std::uint8_t> b = compose(frame);
  return appendBytes(b);
}

// The bytes are stored unchecked and each call counts as one frame, whatever the span holds.
RecordingWriter& RecordingWriter::appendBytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  ++frames_;
  return *this;
}

void RecordingWriter::writeFile(const std::string& path) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("qelsim: cannot open " + path + " for writing");
  f.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  // Closing flushes the buffered bytes, so a write that fails only at the flush shows in the
  // stream state tested next.
  f.close();
  if (!f) throw std::runtime_error("qelsim: cannot write " + path);
}

RecordingReader::RecordingReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

RecordingReader RecordingReader::fromFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("qelsim: cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw std::runtime_error("qelsim: cannot read " + path);
  return RecordingReader(std::move(bytes));
}

// Returns the next frame, or nothing at the end and on an error. An error sticks: offset_ stays at
// the bad frame and later calls return nothing.
std::optional<std::vector<std::uint8_t>> RecordingReader::next() {
  if (!error_.empty() || atEnd()) return std::nullopt;
  const std::size_t left = bytes_.size() - offset_;
  const auto at = " at byte " + std::to_string(offset_);
  // This also keeps the two length bytes read below inside the buffer.
  if (left < kMinDelimitable) {
    error_ = std::to_string(left) + " stray bytes" + at;
    return std::nullopt;
  }
  // The low byte comes first: 0x2C 0x01 is a frame of 300 bytes, counting the three leading bytes
  // themselves.
  const std::size_t length =
      static_cast<std::size_t>(bytes_[offset_ + 1]) | static_cast<std::size_t>(bytes_[offset_ + 2]) << 8;
  // A length of zero would leave offset_ where it is, and all() would never finish.
  if (length < kMinDelimitable) {
    error_ = "frame length " + std::to_string(length) + at;
    return std::nullopt;
  }
  if (length > left) {
    error_ = "frame length " + std::to_string(length) + at + " reaches past the " +
             std::to_string(left) + " bytes left";
    return std::nullopt;
  }
  const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset_);
  std::vector<std::uint8_t> frame(first, first + static_cast<std::ptrdiff_t>(length));
  offset_ += length;
  return frame;
}

// Collects from the current offset up to the end or the first error. Frames before an error are
// still returned, so the caller has to look at the error to tell a complete reading from a broken
// one.
std::vector<std::vector<std::uint8_t>> RecordingReader::all() {
  std::vector<std::vector<std::uint8_t>> frames;
  while (auto f = next()) frames.push_back(std::move(*f));
  return frames;
}

}  // namespace qelsim
