// RemoveTree on Windows (see TempDir.h).

#include "TempDir.h"

#include "WindowsHandle.h"

#include <system_error>
#include <vector>

namespace plm3dtest {

namespace fs = std::filesystem;

namespace {

// One pass: false when something is still there.
bool RemoveTreeOnce(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // An entry that is already gone counts as removed, so a later pass over a half-emptied tree
    // can succeed.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // The system refuses to delete a file marked read-only, so the mark goes first.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {  // a link to a folder goes alone
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    bool all = !ec;
    // The call stands before the &&, so the other children are still tried after one has failed.
    for (const fs::path& child : children) all = RemoveTreeOnce(child) && all;
    if (!all) return false;
  }
  return ::RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

bool RemoveTree(const fs::path& root) {
  // At most 250 passes with 20 ms after each failed one: about five seconds of waiting in all.
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (RemoveTreeOnce(root)) return true;
    ::Sleep(20);
  }
  return false;
}

}  // namespace plm3dtest
