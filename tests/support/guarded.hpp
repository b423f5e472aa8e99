// A frame placed flush against an inaccessible page: a read one byte past
// the frame's end faults in every build type, not only under AddressSanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qeltest {

class GuardedFrame {
public:
    explicit GuardedFrame(const std::vector<std::uint8_t>& bytes) : GuardedFrame(bytes.data(), bytes.size()) {}
    GuardedFrame(const std::uint8_t* bytes, std::size_t n) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (n + page - 1) / page + 1;
        size_ = pages_ * page;
        void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<std::uint8_t*>(m);
        std::uint8_t* guard = base_ + size_ - page;
        if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
        data_ = guard - n;
        if (n != 0) std::memcpy(data_, bytes, n);
    }
    ~GuardedFrame() { munmap(base_, size_); }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    std::uint8_t* data() { return data_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t pages_ = 0;
    std::size_t size_ = 0;
};

}  // namespace qeltest
