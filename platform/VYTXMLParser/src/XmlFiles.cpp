#include "XmlFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <climits>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif


namespace vytxml {
namespace {

// Reads `total` bytes into pieces through `read(into, want, got, reason)`,
// which reads at most `want` bytes and says how many it got (0 at the end).
// A file that shrank meanwhile is read as far as it goes.
template <class Read>
ReadStatus FillPieces(size_t total, FileBytes& bytes, std::string& reason, Read read) {
  bytes.pieces.clear();
  bytes.size = 0;
  try {
    bytes.pieces.reserve((total + FileBytes::kPieceSize - 1) / FileBytes::kPieceSize);
  } catch (const std::bad_alloc&) {
    return ReadStatus::OutOfMemory;
  }
  while (bytes.size < total) {
    const size_t length = std::min(FileBytes::kPieceSize, total - bytes.size);
    std::unique_ptr<char, void (*)(void*)> piece(static_cast<char*>(std::malloc(length)), std::free);
    if (!piece) return ReadStatus::OutOfMemory;
    size_t filled = 0;
    while (filled < length) {
      size_t got = 0;
      if (!read(piece.get() + filled, std::min<size_t>(length - filled, size_t{1} << 30), got, reason)) {
        return ReadStatus::Refused;
      }
      if (got == 0) break;
      filled += got;
    }
    if (filled > 0) {
      bytes.pieces.push_back(std::move(piece));  // room reserved above
      bytes.size += filled;
    }
    if (filled < length) break;  // the file ended early
  }
  return ReadStatus::Read;
}

// Removes the new file written beside a target on every way out, a failure
// or an exception, until it has taken the target's place.
template <class Remove>
class Leftover {
public:
  explicit Leftover(Remove remove) : _Remove(remove) {}
  ~Leftover() {
    if (_Armed) _Remove();
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  void Placed() { _Armed = false; }

private:
  Remove _Remove;
  bool _Armed = true;
};

}  // namespace
}  // namespace vytxml

#ifdef _WIN32
namespace vytxml {
namespace {

// The UTF-16 form of a UTF-8 path; false when it is not valid UTF-8.
bool Widen(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                               wide.data(), n) == n;
}

// The system's own wording of a Windows error, in UTF-8, without the
// closing full stop and line break.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      message.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), message.data(), size, nullptr, nullptr);
    }
  }
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

bool Fail(std::string& reason, DWORD error) {
  reason = SystemMessage(error);
  return false;
}

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// The folder part of a path, with its closing separator ("" for a bare
// name, "C:" for a name relative to a drive).
std::wstring FolderPrefix(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return std::wstring();
}

// The file a symbolic link or junction ends at.
bool FinalPath(std::wstring& path, std::string& reason) {
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(reason, ::GetLastError());
  HandleCloser closer{h};
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Fail(reason, ::GetLastError());
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n);
  }
  path = final;
  return true;
}

// Writes through `write` into the open handle `h`, which it closes.
bool WriteAndClose(HANDLE h, const std::function<bool(std::FILE*)>& write, bool sync, std::string& reason) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return Fail(reason, error ? error : ERROR_TOO_MANY_OPEN_FILES);
  }
  std::FILE* file = ::_fdopen(fd, "wb");
  if (!file) {
    ::_close(fd);
    reason = std::strerror(errno);
    return false;
  }
  errno = 0;
  bool ok = false;
  try {
    ok = write(file) && std::fflush(file) == 0;
  } catch (...) {
    std::fclose(file);  // a write that throws (out of memory) leaves no open file
    throw;
  }
  int error = errno;
  DWORD systemError = 0;
  if (ok && sync && !::FlushFileBuffers(h)) {
    ok = false;
    systemError = ::GetLastError();
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (systemError) return Fail(reason, systemError);
    reason = std::strerror(error ? error : EIO);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceWholeFile(const std::string& requested, const std::function<bool(std::FILE*)>& write,
                      std::string& reason) {
  std::wstring path;
  if (!Widen(requested, path) || path.empty()) {
    reason = path.empty() && requested.empty() ? "an empty path" : "the path is not valid UTF-8";
    return false;
  }
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link: the file it names is replaced and the link stays.
    if (!FinalPath(path, reason)) return false;
    attributes = ::GetFileAttributesW(path.c_str());
  }
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(reason, ERROR_DIRECTORY);
  if (exists) {
    const HANDLE probe = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      const DWORD type = ::GetFileType(probe);
      ::CloseHandle(probe);
      if (type != FILE_TYPE_DISK) {
        // A device or pipe is written as it is; there is nothing to replace.
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Fail(reason, ::GetLastError());
        return WriteAndClose(h, write, false, reason);
      }
    }
    // What ReplaceFileW cannot replace is refused before the new file is
    // written: a read-only file, and one another has open without sharing
    // its deletion. (Wine's ReplaceFileW, failing there, leaves a file of
    // its own beside the target.)
    if (attributes & FILE_ATTRIBUTE_READONLY) return Fail(reason, ERROR_ACCESS_DENIED);
    const HANDLE replaceable = ::CreateFileW(path.c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
    if (replaceable == INVALID_HANDLE_VALUE) return Fail(reason, ::GetLastError());
    ::CloseHandle(replaceable);
  }

  const std::wstring folder = FolderPrefix(path);
  std::random_device entropy;
  std::wstring temporary;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, sizeof name / sizeof name[0], L".vytxml-%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = folder + name;
    h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return Fail(reason, ::GetLastError());
  }
  if (h == INVALID_HANDLE_VALUE) return Fail(reason, ERROR_FILE_EXISTS);
  Leftover leftover([&temporary] { ::DeleteFileW(temporary.c_str()); });
  if (!WriteAndClose(h, write, true, reason)) return false;
  // ReplaceFileW keeps the old file's attributes, security and streams; a
  // target that is not there yet is a plain move. Both leave the old file
  // whole when they fail.
  bool moved = false;
  if (exists) {
    moved = ::ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
    if (!moved && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The old file went away meanwhile: the new one takes its place.
      moved = ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
  } else {
    moved = ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!moved) return Fail(reason, ::GetLastError());
  leftover.Placed();
  return true;
}

ReadStatus ReadWholeFile(const std::string& requested, uint64_t limit, FileBytes& bytes, std::string& reason) {
  std::wstring path;
  if (!Widen(requested, path) || path.empty()) {
    reason = requested.empty() ? SystemMessage(ERROR_PATH_NOT_FOUND) : "the path is not valid UTF-8";
    return ReadStatus::Refused;
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "not a regular file (a directory)";
    return ReadStatus::Refused;
  }
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason = SystemMessage(::GetLastError());
    return ReadStatus::Refused;
  }
  HandleCloser closer{h};
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    reason = "not a regular file";
    return ReadStatus::Refused;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) {
    reason = SystemMessage(::GetLastError());
    return ReadStatus::Refused;
  }
  if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > limit) {
    return ReadStatus::TooLarge;
  }
  return FillPieces(static_cast<size_t>(size.QuadPart), bytes, reason,
                    [h](char* into, size_t want, size_t& got, std::string& why) {
                      DWORD n = 0;
                      if (!::ReadFile(h, into, static_cast<DWORD>(want), &n, nullptr)) {
                        why = SystemMessage(::GetLastError());
                        return false;
                      }
                      got = n;
                      return true;
                    });
}

}  // namespace vytxml

#else  // POSIX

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
  bool ok = false;
  try {
    ok = write(file) && std::fflush(file) == 0;
  } catch (...) {
    std::fclose(file);  // a write that throws (out of memory) leaves no open file
    throw;
  }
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

bool ReplaceWholeFile(const std::string& requested, const std::function<bool(std::FILE*)>& write,
                      std::string& reason) {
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
  Leftover leftover([&temporary] { ::unlink(temporary.c_str()); });
  if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(reason, error);
  }
  if (!WriteAndClose(fd, write, true, reason)) return false;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return Fail(reason, errno);
  leftover.Placed();
  // The rename itself reaches the disk with the directory.
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

ReadStatus ReadWholeFile(const std::string& path, uint64_t limit, FileBytes& bytes, std::string& reason) {
  // Opened without waiting (a FIFO would block until a writer came) and
  // looked at before anything is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return ReadStatus::Refused;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    return ReadStatus::Refused;
  }
  if (S_ISDIR(st.st_mode)) {
    reason = "not a regular file (a directory)";
    return ReadStatus::Refused;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return ReadStatus::Refused;
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    return ReadStatus::TooLarge;
  }
  return FillPieces(static_cast<size_t>(st.st_size), bytes, reason,
                    [fd](char* into, size_t want, size_t& got, std::string& why) {
                      for (;;) {
                        const ssize_t n = ::read(fd, into, want);
                        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                        if (n < 0) {
                          why = std::strerror(errno);
                          return false;
                        }
                        got = static_cast<size_t>(n);
                        return true;
                      }
                    });
}

}  // namespace vytxml

#endif
