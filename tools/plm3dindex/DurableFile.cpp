#include "DurableFile.h"

#include "ToolSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& path, int error) { throw WriteError(path + ": " + std::strerror(error)); }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once every symbolic link in its last component is
// followed (links in the directories are followed by the system anyway).
// A dangling link gives the path it points to, which a create would make.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) Fail(path, errno);
    if (static_cast<size_t>(n) >= target.size()) Fail(path, ENAMETOOLONG);  // changed while read
    const std::string link(target.data(), static_cast<size_t>(n));
    current = link.front() == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  Fail(path, ELOOP);
}

// Writes the whole of `data`, through short writes and interruptions.
bool WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A device or FIFO given as the output: written where it is.
void WriteInPlace(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(path, errno);
  if (!WriteFully(fd, data)) {
    const int error = errno;
    ::close(fd);
    Fail(path, error);
  }
  if (::close(fd) != 0) Fail(path, errno);
}

// The new file beside the target, made with O_EXCL under a name no other
// writer picks.
int CreateSibling(const std::string& target, std::string& name) {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  const std::string prefix = DirectoryOf(target) + "/." + BaseOf(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += letters[random() % (sizeof letters - 1)];
    name = prefix + suffix + ".tmp";
    // 0666: the umask then gives the mode a plain create would.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view data) {
  if (path.empty()) Fail(path, ENOENT);
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) Fail(path, errno);
  if (exists && S_ISDIR(old.st_mode)) Fail(path, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) {
    WriteInPlace(target, data);
    return;
  }
  // A rename would replace a file the user may not write; a plain write
  // would be refused, and so is this one.
  if (exists && ::access(target.c_str(), W_OK) != 0) Fail(path, errno);

  std::string temporary;
  const int fd = CreateSibling(target, temporary);
  if (fd < 0) Fail(path, errno);
  int error = 0;
  if (exists) {
    // The replacement keeps what the old file had: its mode, and its owner
    // where that is allowed (it is not for most users, and not needed then).
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // kept by its new owner: the writer
      }
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (!error && !WriteFully(fd, data)) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    Fail(path, error);
  }
  // The rename itself reaches the disk with the directory. The file is in
  // place by now, so a directory that cannot be synced (some file systems
  // refuse) is no failure of the write.
  const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (::fsync(dir) != 0) {
      // see above
    }
    ::close(dir);
  }
}
