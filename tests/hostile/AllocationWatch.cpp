#include "AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};
// Allocations still to go before the one that fails; 0: none fails.
std::atomic<long> countdown{0};
std::atomic<bool> failureMade{false};

void* Allocate(std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  long left = countdown.load(std::memory_order_relaxed);
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left == 1) {
    failureMade.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace AllocationWatch {

void Reset() { largest.store(0, std::memory_order_relaxed); }
std::size_t Largest() { return largest.load(std::memory_order_relaxed); }

bool Active() {
  Reset();
  // Through a volatile pointer so that the pair is not optimised away.
  void* (*volatile allocate)(std::size_t) = &::operator new;
  void* p = allocate(12345);
  ::operator delete(p);
  const bool seen = Largest() == 12345;
  Reset();
  return seen;
}

void FailAllocation(long k) {
  failureMade.store(false, std::memory_order_relaxed);
  countdown.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

bool StopFailing() {
  countdown.store(0, std::memory_order_relaxed);
  return failureMade.exchange(false, std::memory_order_relaxed);
}

}  // namespace AllocationWatch

// Visible to the shared libraries the test loads, whose requests are the
// ones being watched.
#define WATCH_EXPORT __attribute__((visibility("default")))

WATCH_EXPORT void* operator new(std::size_t size) { return Allocate(size); }
WATCH_EXPORT void* operator new[](std::size_t size) { return Allocate(size); }
WATCH_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WATCH_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WATCH_EXPORT void operator delete(void* p) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
WATCH_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
WATCH_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
WATCH_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
