// The host's recording reader on arbitrary bytes, strict and resynchronising: every frame it
// hands out is the input's own bytes at the offset it names, exactly its length field long;
// frames and skipped stretches follow one another without gap or overlap and, when
// resynchronising, cover the whole input; a resynchronised 0x0C frame is laid out exactly. The
// layout walk also gets the input as a buffer of exactly its size, so that a read past what it
// was given is a heap overflow the sanitizer reports.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void readAll(const std::uint8_t* data, std::size_t size, bool resync) {
  const int fd = memfd_create("recording", MFD_CLOEXEC);
  check(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  check(::lseek(fd, 0, SEEK_SET) == 0);
  qeltool::FrameStream s;  // closes fd
  std::string error;
  check(s.openDescriptor(fd, error));
  s.setResync(resync);
  std::size_t covered = 0;
  for (;;) {
    const auto f = s.next();
    if (const auto& skip = s.lastSkip()) {
      check(resync && skip->from == covered && skip->to > skip->from && skip->to <= size);
      covered = skip->to;
      check(skip->toEnd == (covered == size));
    }
    if (!f) break;
    const std::size_t length = static_cast<std::size_t>(f->bytes[1]) | static_cast<std::size_t>(f->bytes[2]) << 8;
    check(f->offset == covered && f->bytes.size() == length && length >= qeltool::kFrameHeaderSize);
    check(f->offset + length <= size && std::memcmp(f->bytes.data(), data + f->offset, length) == 0);
    if (resync && f->isMeasurement())
      check(qeltool::checkLayout(f->bytes, length).verdict == qeltool::LayoutCheck::Verdict::Exact);
    covered += length;
  }
  check(s.readError().empty());
  if (resync) {
    check(covered == size);
    check(!s.problem() || (size == 0 && s.problem()->kind == qeltool::Problem::Kind::Empty));
  } else if (!s.problem()) {
    check(covered == size && size > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readAll(data, size, false);
  readAll(data, size, true);
  if (size >= 3) {
    const std::vector<std::uint8_t> exact(data, data + size);
    const std::size_t length = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
    const qeltool::LayoutCheck c = qeltool::checkLayout(exact, length);
    check(c.verdict != qeltool::LayoutCheck::Verdict::NeedMore || (c.need > size && c.need <= length));
  }
  return 0;
}
