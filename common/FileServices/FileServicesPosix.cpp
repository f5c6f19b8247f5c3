// The file services on POSIX systems.

#include "FileServices.h"
#include "FileServicesInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace filesvc {

namespace internal {
bool IsSeparator(char c) { return c == '/'; }
}  // namespace internal

// ----- Errors -------------------------------------------------------------

std::string SystemErrorText(unsigned long code) { return ErrorText(static_cast<int>(code)); }
void ClearStreamError() {}
std::string StreamFailureReason(int error) { return ErrorText(error ? error : EIO); }

// ----- Paths --------------------------------------------------------------

size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

namespace {

bool Fail(std::string& reason, int error) {
  reason = ErrorText(error);
  return false;
}

class Descriptor {
public:
  explicit Descriptor(int fd = -1) : _Fd(fd) {}
  ~Descriptor() {
    if (_Fd >= 0) ::close(_Fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return _Fd; }
  // Hands the descriptor over; this one no longer closes it.
  int Release() {
    const int fd = _Fd;
    _Fd = -1;
    return fd;
  }

private:
  int _Fd;
};

// The file a path names once every symbolic link in its last name is
// followed (links in the directories the system follows anyway); relative
// link texts are taken from the link's directory. A dangling link gives the
// path it points to, which a create would make.
bool FollowLinks(std::string& path, std::string& reason) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return Fail(reason, errno);
    if (static_cast<size_t>(n) >= text.size()) return Fail(reason, ENAMETOOLONG);  // changed while read
    const std::string link(text.data(), static_cast<size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  return Fail(reason, ELOOP);
}

// Whether this process may write the file `path`, whose status is `st`, as
// a plain write would be allowed. A process that may write any file (the
// kernel says yes to root for every file) is held to the file's own word
// all the same where the file is read-only for everyone: replacing a file
// that no one may write is never what such a write means.
bool MayWrite(const std::string& path, const struct stat& st, std::string& reason) {
  if (::geteuid() == 0) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(reason, EACCES);
    // A read-only file system still refuses root.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS) return Fail(reason, EROFS);
    return true;
  }
  // Against the effective ids (not the real ones access() uses), with the
  // file's access lists.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(reason, errno);
  return true;
}

// Writes through `write` into `file`, flushed to the stream's descriptor.
bool WriteStream(std::FILE* file, const std::function<bool(std::FILE*)>& write, std::string& reason) {
  errno = 0;
  bool ok = false;
  try {
    ok = write(file) && std::fflush(file) == 0 && !std::ferror(file);
  } catch (...) {
    std::fclose(file);  // a write that throws (out of memory) leaves no open stream
    throw;
  }
  if (!ok) return Fail(reason, errno ? errno : EIO);
  return true;
}

// A device or FIFO given as the output: written where it is.
bool WriteInPlace(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(reason, errno);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return Fail(reason, error);
  }
  if (!WriteStream(file, write, reason)) {
    std::fclose(file);
    return false;
  }
  if (std::fclose(file) != 0) return Fail(reason, errno);
  return true;
}

// A new file in `directory` under a name drawn for `name`, made with
// O_EXCL; -1 (errno set) when none can be made.
int CreateNamedSibling(const std::string& directory, const std::string& name, std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = directory + "/" + TemporaryNameFor(name, internal::RandomNumber());
    // 0666: the umask then gives the mode a plain create would.
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A new file in `directory` with no name yet (O_TMPFILE), or -1 where the
// system or the file system has none: then errno says whether that was the
// reason (EOPNOTSUPP, EISDIR, ENOENT, EINVAL: make a named one instead) or
// the directory refused (then a named one would be refused too).
int CreateUnnamed(const std::string& directory) {
#ifdef O_TMPFILE
  // It can be given a name through /proc only.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)directory;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == ENOENT || error == EINVAL || error == ENOSYS;
}

// Gives the unnamed file `fd` a name drawn for `name` in `directory`.
bool LinkUnnamed(int fd, const std::string& directory, const std::string& name, std::string& made,
                 std::string& reason) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = directory + "/" + TemporaryNameFor(name, internal::RandomNumber());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, made.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    // Without /proc's name for it, the descriptor itself (which takes the
    // privilege to read any directory).
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, made.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
    if (errno != EEXIST) {
      made.clear();
      return Fail(reason, errno);
    }
  }
  made.clear();
  return Fail(reason, EEXIST);
}

}  // namespace

bool ReplaceWholeFile(const std::string& requested, const std::function<bool(std::FILE*)>& write,
                      std::string& reason) {
  if (requested.empty()) return Fail(reason, ENOENT);
  std::string path = requested;
  if (!FollowLinks(path, reason)) return false;

  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Fail(reason, errno);
  if (exists && S_ISDIR(old.st_mode)) return Fail(reason, EISDIR);
  // A device or pipe is written as it is; there is nothing to replace.
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(path, write, reason);
  if (exists && !MayWrite(path, old, reason)) return false;

  const std::string directory = DirectoryOf(path);
  const std::string name = path.substr(NameStart(path));
  // The new file's name beside the target, once it has one: removed on
  // every way out until it has taken the target's place.
  std::string temporary;
  internal::Leftover leftover([&temporary] {
    if (!temporary.empty()) ::unlink(temporary.c_str());
  });
  int raw = CreateUnnamed(directory);
  const bool unnamed = raw >= 0;
  if (!unnamed) {
    if (!NoUnnamedFiles(errno)) return Fail(reason, errno);
    raw = CreateNamedSibling(directory, name, temporary);
    if (raw < 0) {
      const int error = errno;
      temporary.clear();
      return Fail(reason, error);
    }
  }
  Descriptor fd(raw);
  if (exists) {
    // The replacement keeps what the old file had: its owner and group where
    // that is allowed (it is not for most users, and not needed then), and
    // its mode, set last since a change of owner clears set-id bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        // kept by its new owner: the writer
      }
    }
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) return Fail(reason, errno);
  }

  std::FILE* file = ::fdopen(fd.Get(), "wb");
  if (!file) return Fail(reason, errno);
  fd.Release();  // the stream closes it now
  if (!WriteStream(file, write, reason)) {
    std::fclose(file);
    return false;
  }
  int error = 0;
  if (::fsync(::fileno(file)) != 0) error = errno;
  // Whole and on the disk: only now does an unnamed file get a name.
  if (!error && unnamed && !LinkUnnamed(::fileno(file), directory, name, temporary, reason)) {
    std::fclose(file);
    return false;
  }
  if (std::fclose(file) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) return Fail(reason, error);
  leftover.Placed();

  // The rename itself reaches the disk with the directory. The new file is
  // in place by now; if that cannot be made sure of, the caller hears it.
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0 || ::fsync(dir.Get()) != 0) {
    reason = "the new file is in place, but its directory could not be flushed to the disk: " + ErrorText(errno);
    return false;
  }
  return true;
}

// ----- Reading ------------------------------------------------------------

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

}  // namespace

InputFile::~InputFile() {
  if (_Owned) ::close(static_cast<int>(_Handle));
}

bool InputFile::Look(const std::string& path, std::string& reason) {
  _Path = path;
  struct stat st {};
  if (path.empty()) return Fail(reason, ENOENT);
  if (::stat(path.c_str(), &st) != 0) return Fail(reason, errno);
  _Kind = KindOf(st.st_mode);
  _SizeKnown = _Kind == FileKind::Regular;
  _Size = _SizeKnown ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool InputFile::LookAtStandardInput(std::string& reason) {
  struct stat st {};
  if (::fstat(0, &st) != 0) return Fail(reason, errno);
  _Handle = 0;
  _Kind = KindOf(st.st_mode);
  if (_Kind == FileKind::Regular) {
    // Standard input may be a file opened part way through it.
    const off_t at = ::lseek(0, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) {
      _Size = static_cast<uint64_t>(st.st_size - at);
      _SizeKnown = true;
    }
  }
  return true;
}

bool InputFile::Open(std::string& reason, bool wait) {
  if (_Handle >= 0) return true;
  // Opened once: a FIFO's writer sees one reader, and what it writes is all
  // read here.
  const int fd = ::open(_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait ? 0 : O_NONBLOCK));
  if (fd < 0) return Fail(reason, errno);
  _Handle = fd;
  _Owned = true;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return Fail(reason, errno);
  // The file named may have changed since it was looked at: what is open
  // counts.
  _Kind = KindOf(now.st_mode);
  _SizeKnown = _Kind == FileKind::Regular;
  _Size = _SizeKnown ? static_cast<uint64_t>(now.st_size) : 0;
  return true;
}

bool InputFile::Read(char* into, size_t want, size_t& got, std::string& reason) {
  got = 0;
  if (_Handle < 0 && !Open(reason)) return false;
  const size_t chunk = std::min(want, size_t{1} << 30);
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(_Handle), into, chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Fail(reason, errno);
    got = static_cast<size_t>(n);
    return true;
  }
}

// ----- Scratch files and folders ------------------------------------------

std::vector<std::string> TemporaryFolders() {
  std::vector<std::string> folders;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp && std::string(tmp) != "/tmp") folders.push_back(tmp);
  folders.push_back("/tmp");
  return folders;
}

bool MakePrivateFolder(const std::string& base, const std::string& prefix, std::string& made, std::string& reason) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = base + "/" + prefix + internal::RandomLetters(8);
    if (::mkdir(made.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) {
      made.clear();
      return Fail(reason, errno);
    }
  }
  made.clear();
  return Fail(reason, EEXIST);
}

bool WriteNewFile(const std::string& path, std::string_view data, std::string& reason) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.Get() < 0) return Fail(reason, errno);
  int error = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd.Get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd.Release()) != 0 && !error) error = errno;
  if (error) {
    ::unlink(path.c_str());
    return Fail(reason, error);
  }
  return true;
}

void RemovePath(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ::rmdir(path.c_str());
}

std::FILE* OpenScratchFile() { return std::tmpfile(); }

// ----- Standard descriptors ----------------------------------------------

bool IsConsole(int fd) { return ::isatty(fd) != 0; }

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // Open the wrong way round: reading standard input or writing the others
    // then fails with EBADF, as it would have without the descriptor. The
    // lowest free descriptor is the one missing.
    const int taken = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (taken != fd && taken >= 0) ::close(taken);
  }
}

void UseBinaryStandardStreams() {}

int SaveDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int PutDescriptor(int from, int to) { return ::dup2(from, to); }
void CloseDescriptor(int fd) { ::close(fd); }
int DescriptorOf(std::FILE* file) { return ::fileno(file); }

}  // namespace filesvc
