#pragma once

#include <cstddef>

namespace corvane::bench {
// Every heap allocation made through operator new so far in this program.
[[nodiscard]] std::size_t heapAllocationCount();
}  // namespace corvane::bench
