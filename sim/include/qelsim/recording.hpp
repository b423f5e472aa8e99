// Recordings: files of 0x0C frames written back to back, each frame delimited by its own length
// field (bytes 1-2, little-endian, the frame's total size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qelsim/frame.hpp"

namespace qelsim {

class RecordingWriter {
 public:
  // Appends compose(frame).
  RecordingWriter& append(const Frame& frame);
  // Appends bytes as they are: a frame composed elsewhere, or bytes that are not a frame at
  // all, to test a reader of recordings.
  RecordingWriter& appendBytes(std::span<const std::uint8_t> bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t frameCount() const { return frames_; }  // number of append* calls
  // Writes the recording; throws std::runtime_error naming the file when it cannot.
  void writeFile(const std::string& path) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t frames_ = 0;
};

// Splits a recording into frames by their length fields.
class RecordingReader {
 public:
  explicit RecordingReader(std::vector<std::uint8_t> bytes);
  // Reads a whole file; throws std::runtime_error naming the file when it cannot.
  static RecordingReader fromFile(const std::string& path);

  // The next frame, or nothing at the end of the data or at a frame that cannot be delimited:
  // fewer than 3 bytes left, a length field below 3, or a length reaching past the end. Then
  // error() says why and offset() points at that frame.
  std::optional<std::vector<std::uint8_t>> next();
  std::vector<std::vector<std::uint8_t>> all();  // the remaining frames, via next()

  std::size_t offset() const { return offset_; }  // of the next frame
  bool atEnd() const { return offset_ == bytes_.size(); }
  const std::string& error() const { return error_; }  // empty while nothing went wrong

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::string error_;
};

}  // namespace qelsim
