/*
 * Wraps the Windows calls for text conversion, error wording, console detection and scratch files,
 * and compiles to nothing on other systems. Both conversions call the system twice, first to
 * measure and then to fill a string of that size. ErrorText sends the system's UTF-16 message
 * through NarrowUtf16, so callers get UTF-8 throughout. Failures come back as false, an empty
 * string or nullptr rather than as exceptions of the tool's own.
 */
#include "WinSystem.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

namespace winsys {

bool WidenUtf8(std::string_view text, std::wstring& wide) {
  wide.clear();
  // The system call rejects a length of 0, so empty text has to succeed here.
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  // With no buffer the call only counts UTF-16 units: the two bytes of "é" give n = 1. The length
  // is explicit, so no terminator is counted. The flag makes malformed bytes fail instead of being
  // replaced.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                               &wide[0], n) == n;
}

std::string NarrowUtf16(std::wstring_view text) {
  std::string out;
  // An empty result stands for empty input and for failure alike; callers cannot tell them apart.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return out;
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string ErrorText(unsigned long error) {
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
  // The system allocates the buffer and stores its address in `text`, hence the cast. Inserts such
  // as %1 stay as they are, because no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text ? NarrowUtf16(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  // One line, without the closing full stop.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  // Breaks inside the message survive the trimming above; each character becomes a space, so
  // "\r\n" leaves two.
  for (char& c : message)
    if (c == '\r' || c == '\n') c = ' ';
  return message.empty() ? "Windows error " + std::to_string(error) : message;
}

bool IsConsole(int fd) {
  const intptr_t os = ::_get_osfhandle(fd);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on console handles; -1 and -2 mark descriptors without a usable
  // handle.
  return os != -1 && os != -2 && ::GetConsoleMode(reinterpret_cast<HANDLE>(os), &mode) != 0;
}

std::FILE* OpenScratchFile() {
  wchar_t folder[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, folder);
  // On success the length excludes the terminator, so MAX_PATH + 1 is the most that fits; a larger
  // result is the size needed.
  if (length == 0 || length > MAX_PATH + 1) {
    errno = ENOENT;
    return nullptr;
  }
  static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::GetCurrentProcessId())};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, sizeof name / sizeof name[0], L"plm3dindex-%08x.tmp", static_cast<unsigned>(random()));
    const std::wstring path = std::wstring(folder, length) + name;
    // CREATE_NEW fails if the name exists, so another file is never opened or overwritten. Only
    // that collision leads to another attempt.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errno = error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
      return nullptr;
    }
    // From here the descriptor owns the handle, and later the stream owns the descriptor: closing
    // the outermost one closes the rest and deletes the file.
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

}  // namespace winsys

#endif
