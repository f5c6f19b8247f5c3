// The staging region on Linux: transparent huge pages asked for with
// madvise, and the content of a region between uses given back with
// MADV_FREE (the kernel takes the pages only when it needs memory; writing
// them again keeps them).

#include "Staging.h"

#include <sys/mman.h>

namespace plm3dpy {
namespace staging_system {

// Both are advice: a kernel without the feature says EINVAL, and the region
// works as it is.
void AdviseLargePages(void* region, size_t bytes) { (void)madvise(region, bytes, MADV_HUGEPAGE); }

void ContentNoLongerNeeded(void* region, size_t bytes) { (void)madvise(region, bytes, MADV_FREE); }

}  // namespace staging_system
}  // namespace plm3dpy
