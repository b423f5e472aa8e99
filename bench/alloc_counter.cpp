#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
std::atomic<std::uint64_t> g_count{0};
}

namespace qelbench {
std::uint64_t allocations() noexcept { return g_count.load(std::memory_order_relaxed); }
}  // namespace qelbench

// glibc lets a program replace malloc and reach the original under these names.
extern "C" void* malloc(std::size_t n) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, std::size_t n) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

// operator new goes through malloc in libstdc++, but count it explicitly in
// case the library is linked against another allocator.
void* operator new(std::size_t n) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
