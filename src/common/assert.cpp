// The one translation unit that talks to the C library's assertion routine.
// NDEBUG only removes the assert() macro; __assert_fail is always declared
// when the header is read without it.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>

#include "common/assert.hpp"

namespace qel {

void assertFail(const char* signature, const char* file, unsigned line) noexcept {
    __assert_fail("false", file, line, signature);
}

}  // namespace qel
