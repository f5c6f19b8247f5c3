// The staging region on systems without advice for it: a kept region keeps
// its pages.

#include "Staging.h"

namespace plm3dpy {
namespace staging_system {

void AdviseLargePages(void*, size_t) {}

void ContentNoLongerNeeded(void*, size_t) {}

}  // namespace staging_system
}  // namespace plm3dpy
