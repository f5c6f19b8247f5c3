// Large blocks on systems without advice for them: nothing to do.

#include "VYTAdpLargeBlocks.h"

#include <cstdlib>

namespace VYTAdpLargeBlocks {

void AdviseLargePages(void*, size_t) {}

void* AllocateForFree(size_t bytes) { return std::malloc(bytes); }

}  // namespace VYTAdpLargeBlocks
