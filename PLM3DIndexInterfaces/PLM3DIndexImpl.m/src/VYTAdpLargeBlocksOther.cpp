// Large blocks on systems without advice for them: nothing to do.

#include "VYTAdpLargeBlocks.h"

namespace VYTAdpLargeBlocks {

void AdviseLargePages(void*, size_t) {}

}  // namespace VYTAdpLargeBlocks
