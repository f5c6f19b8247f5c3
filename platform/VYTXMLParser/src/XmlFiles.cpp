#include "XmlFiles.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vytxml {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is
// none). Relative link texts are taken from the link's directory.
bool FollowLinks(std::string& path, std::string& reason) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    text.resize(static_cast<size_t>(n));
    path = (!text.empty() && text[0] == '/') ? text : DirectoryOf(path) + "/" + text;
  }
  reason = std::strerror(ELOOP);
  return false;
}

bool Fail(std::string& reason, int error) {
  reason = std::strerror(error);
  return false;
}

// Writes through `write` into the open descriptor `fd`, which it closes.
bool WriteAndClose(int fd, const std::function<bool(std::FILE*)>& write, bool sync, std::string& reason) {
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return Fail(reason, error);
  }
  errno = 0;
  bool ok = write(file) && std::fflush(file) == 0;
  int error = errno;
  if (ok && sync && ::fsync(::fileno(file)) != 0) {
    ok = false;
    error = errno;
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return Fail(reason, error ? error : EIO);
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& requested, const std::function<bool(std::FILE*)>& write, std::string& reason) {
  std::string path = requested;
  if (!FollowLinks(path, reason)) return false;

  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(reason, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or pipe is written as it is; there is nothing to replace.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail(reason, errno);
    return WriteAndClose(fd, write, false, reason);
  }

  const std::string directory = DirectoryOf(path);
  std::random_device entropy;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // A short name of its own in the target's directory, so that a target
    // whose name is as long as names may be still gets one.
    char name[32];
    std::snprintf(name, sizeof name, "/.vytxml-%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = directory + name;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(reason, errno);
  }
  if (fd < 0) return Fail(reason, EEXIST);
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return Fail(reason, error);
  }
  if (!WriteAndClose(fd, write, true, reason)) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return Fail(reason, error);
  }
  // The rename itself reaches the disk with the directory.
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace vytxml
