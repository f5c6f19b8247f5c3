#include "ArrayAllocationHook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> arrayAllocations{0};
// -1: nothing armed; otherwise the number of allocations still to let through.
std::atomic<int> allocationsBeforeFailure{-1};

void* AllocateArray(std::size_t size) {
  arrayAllocations.fetch_add(1, std::memory_order_relaxed);
  int left = allocationsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 0) throw std::bad_alloc();
      break;
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace ArrayAllocationHook {
int64_t Count() { return arrayAllocations.load(std::memory_order_relaxed); }
void FailAfter(int skip) { allocationsBeforeFailure.store(skip < 0 ? -1 : skip, std::memory_order_relaxed); }
void Disarm() { allocationsBeforeFailure.store(-1, std::memory_order_relaxed); }
}  // namespace ArrayAllocationHook

// The replacements must be visible to the shared libraries the test loads,
// whose array allocations are the ones being watched.
#define HOOK_EXPORT __attribute__((visibility("default")))

HOOK_EXPORT void* operator new[](std::size_t size) { return AllocateArray(size); }
HOOK_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateArray(size);
  } catch (...) {
    return nullptr;
  }
}
HOOK_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
HOOK_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
HOOK_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
