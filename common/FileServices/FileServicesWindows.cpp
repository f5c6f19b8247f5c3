// The file services on Windows: paths and texts are UTF-8 inside, UTF-16
// at the system's wide-character API.

#include "FileServices.h"
#include "FileServicesInternal.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace filesvc {

namespace internal {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace internal

// ----- Errors -------------------------------------------------------------

std::string SystemErrorText(unsigned long error) {
  // The C library's words for the errors a file operation meets most.
  struct Known {
    DWORD error;
    const char* text;
  };
  static const Known known[] = {
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, "No such file or directory"},
      {ERROR_INVALID_DRIVE, "No such file or directory"},
      {ERROR_BAD_NETPATH, "No such file or directory"},
      {ERROR_BAD_NET_NAME, "No such file or directory"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_HANDLE_DISK_FULL, "No space left on device"},
      {ERROR_FILE_EXISTS, "File exists"},
      {ERROR_ALREADY_EXISTS, "File exists"},
      {ERROR_INVALID_HANDLE, "Bad file descriptor"},
      {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
      {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
      {ERROR_OUTOFMEMORY, "Cannot allocate memory"},
      {ERROR_DIR_NOT_EMPTY, "Directory not empty"},
      {ERROR_BROKEN_PIPE, "Broken pipe"},
      {ERROR_NO_DATA, "Broken pipe"},
  };
  for (const Known& k : known)
    if (k.error == error) return k.text;
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? NarrowUtf16(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  // One line, without the closing full stop.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  for (char& c : message)
    if (c == '\r' || c == '\n') c = ' ';
  return message.empty() ? "Windows error " + std::to_string(error) : message;
}

void ClearStreamError() { _doserrno = 0; }

std::string StreamFailureReason(int error) {
  if (const unsigned long system = _doserrno) return SystemErrorText(system);
  return ErrorText(error ? error : EIO);
}

// ----- Paths --------------------------------------------------------------

size_t NameStart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) return slash + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;  // "C:name"
  return 0;
}

namespace {

bool Fail(std::string& reason, DWORD error) {
  reason = SystemErrorText(error);
  return false;
}

class Handle {
public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : _H(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return _H; }
  bool Valid() const { return _H != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    const HANDLE h = _H;
    _H = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes it; false (GetLastError set) when the system refused.
  bool Close() {
    if (!Valid()) return true;
    return ::CloseHandle(Release()) != 0;
  }

private:
  HANDLE _H;
};

// The wide form of a UTF-8 path, refused when it is empty or not UTF-8.
bool WidePath(const std::string& path, std::wstring& wide, std::string& reason) {
  if (path.empty()) return Fail(reason, ERROR_FILE_NOT_FOUND);
  if (!WidenUtf8(path, wide)) {
    reason = "the path is not valid UTF-8";
    return false;
  }
  return true;
}

// The whole name of a path (ReplaceFileW, given a relative one, fails once
// the target exists under wine).
bool AbsolutePath(std::wstring& path, std::string& reason) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0) return Fail(reason, ::GetLastError());
    if (n < full.size()) {
      full.resize(n);
      path = full;
      return true;
    }
    full.resize(n);  // the length wanted, its closing NUL included
  }
}

// The file a symbolic link (or a junction) ends at, as the system names it.
bool FinalPath(HANDLE h, std::wstring& path, std::string& reason) {
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, &final[0], static_cast<DWORD>(final.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return Fail(reason, ::GetLastError());
    if (n < final.size()) {
      final.resize(n);
      path = final;
      return true;
    }
    final.resize(n);
  }
}

// Marks the file open on `h` to be deleted when its last handle closes (as
// a killed process's handles are), or takes that back; false where the file
// system has no such mark.
bool DeleteOnClose(HANDLE h, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Writes through `write` into the open handle `h`, which it takes; the file
// is flushed to the disk first when `sync` is set, and then kept when it
// was marked to be deleted on closing (`marked`).
bool WriteAndClose(HANDLE h, const std::function<bool(std::FILE*)>& write, bool sync, bool marked,
                   std::string& reason) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return Fail(reason, ERROR_TOO_MANY_OPEN_FILES);
  }
  std::FILE* file = ::_fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    ::_close(fd);
    reason = ErrorText(error);
    return false;
  }
  ClearStreamError();
  errno = 0;
  bool ok = false;
  try {
    ok = write(file) && std::fflush(file) == 0 && !std::ferror(file);
  } catch (...) {
    std::fclose(file);  // a write that throws (out of memory) leaves no open file
    throw;
  }
  if (!ok) {
    reason = StreamFailureReason(errno);
    std::fclose(file);
    return false;
  }
  if ((sync && !::FlushFileBuffers(h)) || (marked && !DeleteOnClose(h, false))) {
    const DWORD error = ::GetLastError();
    std::fclose(file);
    return Fail(reason, error);
  }
  if (std::fclose(file) != 0) {
    reason = StreamFailureReason(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceWholeFile(const std::string& requested, const std::function<bool(std::FILE*)>& write,
                      std::string& reason) {
  std::wstring path;
  if (!WidePath(requested, path, reason) || !AbsolutePath(path, reason)) return false;

  // What the path names now, links followed: nothing yet, a directory, a
  // file on a disk, or a device or pipe.
  bool exists = false;
  {
    Handle probe(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe.Valid()) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Fail(reason, error);
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        reason = "a symbolic link to a file that is not there";
        return false;
      }
    } else if (::GetFileType(probe.Get()) != FILE_TYPE_DISK) {
      // A device or pipe is written as it is; there is nothing to replace.
      probe.Close();
      const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return Fail(reason, ::GetLastError());
      return WriteAndClose(h, write, false, false, reason);
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(probe.Get(), &info)) return Fail(reason, ::GetLastError());
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = ErrorText(EISDIR);
        return false;
      }
      // A read-only file is refused as a plain write would refuse it.
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return Fail(reason, ERROR_ACCESS_DENIED);
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          !FinalPath(probe.Get(), path, reason))
        return false;
      exists = true;
    }
  }
  if (exists) {
    // A replacement takes the place of the old file: one the caller may not
    // write, or may not delete, or that another program holds against
    // either, is refused before the new file is written. (Wine's
    // ReplaceFileW, failing there, leaves a file of its own beside it.)
    Handle writable(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    if (!writable.Valid()) return Fail(reason, ::GetLastError());
  }

  // The new file beside the target, made with CREATE_NEW, opened for this
  // process alone. Until it is whole and flushed it is marked to be deleted
  // when closed, so that a process killed while writing leaves nothing.
  const size_t start = path.find_last_of(L"\\/") + 1;  // the path is whole: it has a separator
  const std::string name = NarrowUtf16(std::wstring_view(path).substr(start));
  std::wstring temporary;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring wideName;
    WidenUtf8(TemporaryNameFor(name, internal::RandomNumber()), wideName);
    temporary = path.substr(0, start) + wideName;
    h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Fail(reason, error);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return Fail(reason, ERROR_FILE_EXISTS);
  internal::Leftover leftover([&temporary] { ::DeleteFileW(temporary.c_str()); });
  const bool marked = DeleteOnClose(h, true);
  if (!WriteAndClose(h, write, true, marked, reason)) return false;
  // ReplaceFileW keeps what the old file had (its attributes, security and
  // streams); a target that is not there yet is moved into place, the move
  // itself written through to the disk. Both leave the old file whole when
  // they fail.
  bool moved = false;
  if (exists) {
    moved = ::ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
    if (!moved && ::GetLastError() == ERROR_FILE_NOT_FOUND &&
        ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The old file went away meanwhile: the new one takes its place.
      moved = ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
  } else {
    moved = ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!moved) return Fail(reason, ::GetLastError());
  leftover.Placed();
  return true;
}

// ----- Reading ------------------------------------------------------------

InputFile::~InputFile() {
  if (_Owned) ::CloseHandle(reinterpret_cast<HANDLE>(_Handle));
}

namespace {

// The kind and size of what `h` is open on; `fromHere` counts from where
// the handle stands (standard input may be a file opened part way).
bool Describe(HANDLE h, bool fromHere, FileKind& kind, bool& sizeKnown, uint64_t& size, std::string& reason) {
  kind = FileKind::Other;
  sizeKnown = false;
  size = 0;
  if (::GetFileType(h) != FILE_TYPE_DISK) return true;  // a device, a pipe, a console
  // (Some handles passed on as standard input do not answer this; they are
  // no directory.)
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    kind = FileKind::Directory;
    return true;
  }
  kind = FileKind::Regular;
  LARGE_INTEGER total{}, at{};
  if (!::GetFileSizeEx(h, &total)) return Fail(reason, ::GetLastError());
  if (fromHere && !::SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT)) at.QuadPart = 0;
  if (at.QuadPart >= 0 && at.QuadPart <= total.QuadPart) {
    size = static_cast<uint64_t>(total.QuadPart - at.QuadPart);
    sizeKnown = true;
  }
  return true;
}

}  // namespace

bool InputFile::Look(const std::string& path, std::string& reason) {
  _Path = path;
  std::wstring wide;
  if (!WidePath(path, wide, reason)) return false;
  // Backup semantics open a directory too, so that it is refused by what
  // it is rather than by a vague "access denied".
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(reason, ::GetLastError());
  _Handle = reinterpret_cast<intptr_t>(h);
  _Owned = true;
  return Describe(h, false, _Kind, _SizeKnown, _Size, reason);
}

bool InputFile::LookAtStandardInput(std::string& reason) {
  // The handle under descriptor 0, which the C library would read.
  const intptr_t os = ::_get_osfhandle(0);
  if (os == -1 || os == -2) return Fail(reason, ERROR_INVALID_HANDLE);
  _Handle = os;
  return Describe(reinterpret_cast<HANDLE>(os), true, _Kind, _SizeKnown, _Size, reason);
}

bool InputFile::Open(std::string& reason, bool) {
  if (_Handle == -1) return Fail(reason, ERROR_INVALID_HANDLE);
  return true;  // opened when looked at
}

bool InputFile::Read(char* into, size_t want, size_t& got, std::string& reason) {
  got = 0;
  if (_Handle == -1) return Fail(reason, ERROR_INVALID_HANDLE);
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min(want, size_t{1} << 30));
  if (!::ReadFile(reinterpret_cast<HANDLE>(_Handle), into, chunk, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    // A pipe whose writer has closed it has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return true;
    return Fail(reason, error);
  }
  got = n;
  return true;
}

// ----- Scratch files and folders ------------------------------------------

namespace {

std::wstring TemporaryFolderWide() {
  wchar_t folder[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, folder);
  if (length == 0 || length > MAX_PATH + 1) return std::wstring();
  return std::wstring(folder, length);
}

}  // namespace

std::vector<std::string> TemporaryFolders() {
  std::wstring folder = TemporaryFolderWide();
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty()) return {};
  return {NarrowUtf16(folder)};
}

bool MakePrivateFolder(const std::string& base, const std::string& prefix, std::string& made, std::string& reason) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = base + "\\" + prefix + internal::RandomLetters(8);
    std::wstring wide;
    if (!WidePath(made, wide, reason)) break;
    // The folder inherits the temporary folder's security, which is the
    // user's own.
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      Fail(reason, error);
      break;
    }
  }
  if (reason.empty()) reason = SystemErrorText(ERROR_FILE_EXISTS);
  made.clear();
  return false;
}

bool WriteNewFile(const std::string& path, std::string_view data, std::string& reason) {
  std::wstring wide;
  if (!WidePath(path, wide, reason)) return false;
  Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return Fail(reason, ::GetLastError());
  DWORD error = 0;
  while (!data.empty() && !error) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h.Get(), data.data(), chunk, &written, nullptr)) {
      error = ::GetLastError();
    } else if (written == 0) {
      error = ERROR_WRITE_FAULT;
    }
    data.remove_prefix(written);
  }
  if (!h.Close() && !error) error = ::GetLastError();
  if (error) {
    ::DeleteFileW(wide.c_str());
    return Fail(reason, error);
  }
  return true;
}

void RemovePath(const std::string& path) {
  std::wstring wide;
  if (!WidenUtf8(path, wide) || wide.empty()) return;
  if (!::DeleteFileW(wide.c_str())) ::RemoveDirectoryW(wide.c_str());
}

std::FILE* OpenScratchFile() {
  const std::wstring folder = TemporaryFolderWide();
  if (folder.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name;
    WidenUtf8("plm3dindex-" + internal::RandomLetters(8) + ".tmp", name);
    const std::wstring path = folder + name;
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errno = error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
      return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(h);
      errno = EMFILE;
      return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "w+b");
    if (!file) ::_close(fd);
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

// ----- Standard descriptors ----------------------------------------------

bool IsConsole(int fd) {
  const intptr_t os = ::_get_osfhandle(fd);
  DWORD mode = 0;
  return os != -1 && os != -2 && ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != 0;
}

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // -1: no descriptor; -2: a descriptor the C library keeps without a
    // handle, which fails every transfer already.
    if (::_get_osfhandle(fd) != -1) continue;
    const int taken = ::_open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
    if (taken >= 0 && taken != fd) {
      ::_dup2(taken, fd);
      ::_close(taken);
    }
  }
}

void UseBinaryStandardStreams() {
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
}

// Descriptors 0 to 2 are held by now (ReserveStandardDescriptors), so the
// copy is none of them; nothing the tool starts could inherit it.
int SaveDescriptor(int fd) { return ::_dup(fd); }
int PutDescriptor(int from, int to) { return ::_dup2(from, to); }
void CloseDescriptor(int fd) { ::_close(fd); }
int DescriptorOf(std::FILE* file) { return ::_fileno(file); }

}  // namespace filesvc
