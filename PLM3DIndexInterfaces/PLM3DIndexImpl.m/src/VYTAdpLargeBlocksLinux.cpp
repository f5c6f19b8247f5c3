// Large blocks on Linux: transparent huge pages, asked for with madvise.

#include "VYTAdpLargeBlocks.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace VYTAdpLargeBlocks {

void AdviseLargePages(void* block, size_t bytes) {
  if (!block || bytes < AdviceThreshold) return;
  static const uintptr_t page = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uintptr_t>(size) : uintptr_t(4096);
  }();
  // Only the pages wholly inside the block: the ones it shares at its ends
  // belong partly to other allocations.
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + bytes) & ~(page - 1);
  if (end <= first) return;
  // Advice only: a kernel without transparent huge pages says EINVAL, and
  // the block works as it is.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* AllocateForFree(size_t bytes) {
  if (bytes < AdviceThreshold) return std::malloc(bytes);
  // The size of a transparent huge page on x86-64 and most other systems;
  // where it is smaller, the block is aligned beyond what it needs.
  constexpr size_t kLargePage = size_t(2) << 20;
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, bytes) != 0) return nullptr;
  AdviseLargePages(block, bytes);
  return block;
}

}  // namespace VYTAdpLargeBlocks
