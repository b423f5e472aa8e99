// Counts the heap allocations of the whole process (operator new and
// malloc, the library's included), so a benchmark can report them per item.
#pragma once

#include <cstdint>

namespace qelbench {

std::uint64_t allocations() noexcept;

}  // namespace qelbench
