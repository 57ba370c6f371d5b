// Replaces the global operator new and delete with counting ones. In a file of its own, so that
// no caller sees a new paired with a free inlined together.

#include "bench/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}

namespace corvane::bench {
std::size_t heapAllocationCount() {
  return allocations;
}
}  // namespace corvane::bench
