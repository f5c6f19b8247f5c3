// RemoveTree on POSIX systems (see TempDir.h).

#include "TempDir.h"

#include <system_error>

namespace plm3dtest {

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on each folder under `path` (a test may have
// taken them away), so that remove_all can enter and empty it. Links are
// not followed.
void OpenUp(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) OpenUp(it->path());
}

}  // namespace

bool RemoveTree(const fs::path& root) {
  OpenUp(root);
  std::error_code ec;
  fs::remove_all(root, ec);
  return !ec && !fs::exists(fs::symlink_status(root, ec));
}

}  // namespace plm3dtest
