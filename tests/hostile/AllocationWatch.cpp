#include "AllocationWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};

void* Allocate(std::size_t size) {
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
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
