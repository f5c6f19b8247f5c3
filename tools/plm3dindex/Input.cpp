#include "Input.h"

#include "ToolSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

Input::Input(std::string path) : _Path(std::move(path)) {
  _Name = IsStandardInput() ? "standard input" : _Path;
  if (IsStandardInput()) {
    if (::fstat(0, &_Stat) != 0) Fail(std::strerror(errno));
    _Fd = 0;
    if (S_ISREG(_Stat.st_mode)) {
      // Standard input may be a file opened part way through it.
      const off_t at = ::lseek(0, 0, SEEK_CUR);
      if (at >= 0 && at <= _Stat.st_size) {
        _KnownSize = static_cast<uint64_t>(_Stat.st_size - at);
        _SizeKnown = true;
      }
    }
  } else if (::stat(_Path.c_str(), &_Stat) != 0) {
    Fail(std::strerror(errno));
  } else if (S_ISREG(_Stat.st_mode)) {
    _KnownSize = static_cast<uint64_t>(_Stat.st_size);
    _SizeKnown = true;
  }
  if (S_ISDIR(_Stat.st_mode)) Fail("is a directory");
  if (S_ISSOCK(_Stat.st_mode)) Fail("is a socket");
}

Input::~Input() {
  if (_OwnsFd) ::close(_Fd);
}

void Input::Fail(const std::string& reason) const { throw ToolFailure(_Name + ": " + reason); }

void Input::Open() {
  if (_Fd >= 0) return;
  // Opened once: a FIFO's writer sees one reader, and what it writes is all
  // read here.
  const int fd = ::open(_Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(std::strerror(errno));
  _Fd = fd;
  _OwnsFd = true;
  struct stat now {};
  if (::fstat(fd, &now) != 0) Fail(std::strerror(errno));
  if (S_ISDIR(now.st_mode)) Fail("is a directory");
  // The file named may have changed since it was looked at: what is open
  // counts.
  _Stat = now;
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
