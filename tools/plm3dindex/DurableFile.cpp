#include "DurableFile.h"

#include "ToolFailures.h"

#ifdef _WIN32

#include "WinSystem.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <random>

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) { throw WriteError(path + ": " + reason); }
[[noreturn]] void FailWith(const std::string& path, DWORD error) { Fail(path, winsys::ErrorText(error)); }

class Handle {
public:
  explicit Handle(HANDLE h) : _H(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return _H; }
  bool Valid() const { return _H != INVALID_HANDLE_VALUE; }
  // Closes it; false (GetLastError set) when the system refused.
  bool Close() {
    if (!Valid()) return true;
    const HANDLE h = _H;
    _H = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

private:
  HANDLE _H;
};

// Where the name in a path starts: after its last separator, or after the
// drive of "C:name".
size_t NameStart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) return slash + 1;
  if (path.size() >= 2 && path[1] == L':') return 2;
  return 0;
}

// The file a symbolic link (or a junction) ends at, as the system names
// it; false (GetLastError set) when it cannot be opened.
bool FinalPath(HANDLE h, std::wstring& path) {
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, &final[0], static_cast<DWORD>(final.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < final.size()) {
      final.resize(n);
      path = final;
      return true;
    }
    final.resize(n);  // the length wanted, its closing NUL included
  }
}

// Writes the whole of `data`; false (GetLastError set) on a failed write.
bool WriteFully(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), size_t(1) << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

// A device or pipe given as the output: written where it is.
void WriteInPlace(const std::string& path, const std::wstring& target, std::string_view data) {
  Handle h(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr));
  if (!h.Valid()) FailWith(path, ::GetLastError());
  if (!WriteFully(h.Get(), data)) FailWith(path, ::GetLastError());
  if (!h.Close()) FailWith(path, ::GetLastError());
}

// The new file beside the target, made with CREATE_NEW under a name no
// other writer picks, opened for this process alone.
HANDLE CreateSibling(const std::wstring& target, std::wstring& name) {
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::GetCurrentProcessId())};
  const size_t start = NameStart(target);
  const std::wstring prefix = target.substr(0, start) + L"." + target.substr(start) + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring suffix;
    for (int i = 0; i < 8; ++i) suffix += letters[random() % (sizeof letters / sizeof letters[0] - 1)];
    name = prefix + suffix + L".tmp";
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void ReplaceDurably(const std::string& path, std::string_view data) {
  if (path.empty()) FailWith(path, ERROR_FILE_NOT_FOUND);
  std::wstring target;
  if (!winsys::WidenUtf8(path, target)) Fail(path, "the path is not valid UTF-8");

  // What the path names now, links followed: nothing yet, a directory, a
  // file on a disk, or a device or pipe.
  bool exists = false;
  {
    Handle probe(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe.Valid()) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) FailWith(path, error);
      const DWORD attributes = ::GetFileAttributesW(target.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        Fail(path, "a symbolic link to a file that is not there");
    } else if (::GetFileType(probe.Get()) != FILE_TYPE_DISK) {
      probe.Close();
      WriteInPlace(path, target, data);
      return;
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(probe.Get(), &info)) FailWith(path, ::GetLastError());
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Fail(path, "Is a directory");
      // A read-only file is refused as a plain write would refuse it.
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) FailWith(path, ERROR_ACCESS_DENIED);
      const DWORD attributes = ::GetFileAttributesW(target.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          !FinalPath(probe.Get(), target))
        FailWith(path, ::GetLastError());
      exists = true;
    }
  }
  if (exists) {
    // A replacement would take the place of a file the user may not write,
    // or one another program holds against writers; a plain write would be
    // refused, and so is this one.
    Handle writable(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!writable.Valid()) FailWith(path, ::GetLastError());
  }

  std::wstring temporary;
  Handle file(CreateSibling(target, temporary));
  if (!file.Valid()) FailWith(path, ::GetLastError());
  DWORD error = 0;
  if (!WriteFully(file.Get(), data) || !::FlushFileBuffers(file.Get())) error = ::GetLastError();
  if (!file.Close() && !error) error = ::GetLastError();
  if (!error) {
    // ReplaceFileW keeps what the old file had (its attributes, security
    // and streams); a target that is not there yet is moved into place,
    // the move itself written through to the disk. Both leave the old file
    // whole when they fail.
    bool moved;
    if (exists) {
      moved = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
      if (!moved && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
          ::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // The old file went away meanwhile: the new one takes its place.
        moved = ::MoveFileExW(temporary.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      }
    } else {
      moved = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!moved) error = ::GetLastError();
  }
  if (error) {
    ::DeleteFileW(temporary.c_str());
    FailWith(path, error);
  }
}

#else  // POSIX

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

void ReplaceDurably(const std::string& path, std::string_view data) {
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

#endif
