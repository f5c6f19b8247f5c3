#include "Input.h"

#include "ToolFailures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32

#include "WinSystem.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <cstdint>

Input::Input(std::string path) : _Path(std::move(path)) {
  _Name = IsStandardInput() ? "standard input" : _Path;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (IsStandardInput()) {
    // The handle under descriptor 0, which the C library would read.
    const intptr_t os = ::_get_osfhandle(0);
    if (os == -1 || os == -2) Fail(winsys::ErrorText(ERROR_INVALID_HANDLE));
    h = reinterpret_cast<HANDLE>(os);
  } else {
    std::wstring wide;
    if (!winsys::WidenUtf8(_Path, wide) || wide.empty()) {
      if (_Path.empty()) Fail(winsys::ErrorText(ERROR_FILE_NOT_FOUND));
      Fail("the path is not valid UTF-8");
    }
    // Backup semantics open a directory too, so that it is refused by what
    // it is rather than by a vague "access denied".
    h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail(winsys::ErrorText(::GetLastError()));
    _Owned = true;
  }
  _Handle = h;
  try {
    if (::GetFileType(h) != FILE_TYPE_DISK) return;  // a device, a pipe, a console
    // (Some handles passed on as standard input do not answer this; they
    // are no directory.)
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      Fail("is a directory");
    _Regular = true;
    LARGE_INTEGER size{}, at{};
    if (!::GetFileSizeEx(h, &size)) Fail(winsys::ErrorText(::GetLastError()));
    // Standard input may be a file opened part way through it.
    if (IsStandardInput() && !::SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT)) at.QuadPart = 0;
    if (at.QuadPart >= 0 && at.QuadPart <= size.QuadPart) {
      _KnownSize = static_cast<uint64_t>(size.QuadPart - at.QuadPart);
      _SizeKnown = true;
    }
  } catch (...) {
    // No destructor runs for an input not made.
    if (_Owned) ::CloseHandle(h);
    throw;
  }
}

Input::~Input() {
  if (_Owned) ::CloseHandle(static_cast<HANDLE>(_Handle));
}

void Input::Open() {
  // Opened when made (see the class).
}

void Input::Fill(uint64_t want) {
  constexpr size_t kChunk = size_t(1) << 20;
  while (!_Ended && _Data.size() < want) {
    const size_t have = _Data.size();
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - have, kChunk));
    _Data.resize(have + chunk);
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(_Handle), &_Data[have], static_cast<DWORD>(chunk), &got, nullptr)) {
      const DWORD error = ::GetLastError();
      _Data.resize(have);
      // A pipe whose writer has closed it has ended.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        _Ended = true;
        break;
      }
      Fail(winsys::ErrorText(error));
    }
    _Data.resize(have + got);
    if (got == 0) _Ended = true;
  }
}

#else  // POSIX

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Input::Input(std::string path) : _Path(std::move(path)) {
  _Name = IsStandardInput() ? "standard input" : _Path;
  struct stat st {};
  if (IsStandardInput()) {
    if (::fstat(0, &st) != 0) Fail(std::strerror(errno));
    _Fd = 0;
    if (S_ISREG(st.st_mode)) {
      // Standard input may be a file opened part way through it.
      const off_t at = ::lseek(0, 0, SEEK_CUR);
      if (at >= 0 && at <= st.st_size) {
        _KnownSize = static_cast<uint64_t>(st.st_size - at);
        _SizeKnown = true;
      }
    }
  } else if (::stat(_Path.c_str(), &st) != 0) {
    Fail(std::strerror(errno));
  } else if (S_ISREG(st.st_mode)) {
    _KnownSize = static_cast<uint64_t>(st.st_size);
    _SizeKnown = true;
  }
  _Regular = S_ISREG(st.st_mode);
  if (S_ISDIR(st.st_mode)) Fail("is a directory");
  if (S_ISSOCK(st.st_mode)) Fail("is a socket");
}

Input::~Input() {
  if (_Owned) ::close(_Fd);
}

void Input::Open() {
  if (_Fd >= 0) return;
  // Opened once: a FIFO's writer sees one reader, and what it writes is all
  // read here.
  const int fd = ::open(_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(std::strerror(errno));
  _Fd = fd;
  _Owned = true;
  struct stat now {};
  if (::fstat(fd, &now) != 0) Fail(std::strerror(errno));
  if (S_ISDIR(now.st_mode)) Fail("is a directory");
  // The file named may have changed since it was looked at: what is open
  // counts.
  _Regular = S_ISREG(now.st_mode);
  _SizeKnown = S_ISREG(now.st_mode);
  _KnownSize = _SizeKnown ? static_cast<uint64_t>(now.st_size) : 0;
}

void Input::Fill(uint64_t want) {
  Open();
  constexpr size_t kChunk = size_t(1) << 20;
  while (!_Ended && _Data.size() < want) {
    const size_t have = _Data.size();
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - have, kChunk));
    _Data.resize(have + chunk);
    ssize_t got;
    do {
      got = ::read(_Fd, &_Data[have], chunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int error = errno;
      _Data.resize(have);
      Fail(std::strerror(error));
    }
    _Data.resize(have + static_cast<size_t>(got));
    if (got == 0) _Ended = true;
  }
}

#endif

void Input::Fail(const std::string& reason) const { throw ToolFailure(_Name + ": " + reason); }

void Input::CheckSize(uint64_t limit, const std::string& what) const {
  if (_SizeKnown && _KnownSize > limit)
    Fail("too large for " + what + ": " + std::to_string(_KnownSize) + " bytes, the limit is " +
         std::to_string(limit));
}

std::string_view Input::Head(size_t count) {
  if (_Taken) throw std::logic_error("input read twice");
  Fill(count);
  return std::string_view(_Data).substr(0, count);
}

std::string Input::Read(uint64_t limit, const std::string& what) {
  if (_Taken) throw std::logic_error("input read twice");
  CheckSize(limit, what);
  Open();
  CheckSize(limit, what);
  // A regular file's buffer is had at once; anything else grows with what
  // comes, by doubling, up to one byte past the limit.
  if (_SizeKnown) _Data.reserve(static_cast<size_t>(std::min(_KnownSize, limit) + 1));
  Fill(limit + 1);
  if (_Data.size() > limit)
    Fail("too large for " + what + ": more than " + std::to_string(limit) + " bytes");
  _Taken = true;
  return std::move(_Data);
}
