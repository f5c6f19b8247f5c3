#include "StagedDocument.h"

#include "ToolFailures.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32

namespace fs = std::filesystem;

// In a folder of its own in the temporary folder, named at random: made
// when it is not there yet, which no other writer can then take.
StagedDocument::StagedDocument(const std::string& text, const char* name,
                               const std::function<bool(const std::string&)>& fits) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw ToolFailure("cannot hold the document for the library: no temporary folder: " + ec.message());
  static std::mt19937 random{std::random_device{}()};
  // The folder's name is random and the temporary folder's own name could
  // be anything: `fits` decides on the whole path.
  for (int attempt = 0; attempt < 8 && _Path.empty(); ++attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string folder = "plm3dindex-";
    for (int i = 0; i < 8; ++i) folder += letters[random() % (sizeof letters - 1)];
    const fs::path directory = base / folder;
    if (!fs::create_directory(directory, ec)) {
      if (ec) throw ToolFailure("cannot hold the document for the library: cannot make a folder in " +
                                base.u8string() + ": " + ec.message());
      continue;  // there already
    }
    const std::string path = (directory / name).u8string();
    if (fits(path)) {
      _Directory = directory.u8string();
      _Path = path;
    } else {
      fs::remove(directory, ec);
    }
  }
  if (_Path.empty()) throw ToolFailure("cannot hold the document for the library: no temporary name fits it");
  const int fd = ::_wopen(fs::u8path(_Path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) Fail(_Path);
  size_t done = 0;
  while (done < text.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size() - done, size_t(1) << 30));
    const int n = ::_write(fd, text.data() + done, chunk);
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::_close(fd);
      errno = error;
      Fail(_Path);
    }
    done += static_cast<size_t>(n);
  }
  if (::_close(fd) != 0) Fail(_Path);
}

void StagedDocument::Remove() {
  std::error_code ec;
  if (!_Path.empty()) fs::remove(fs::u8path(_Path), ec);
  if (!_Directory.empty()) fs::remove(fs::u8path(_Directory), ec);
  _Path.clear();
  _Directory.clear();
}

#else  // POSIX

StagedDocument::StagedDocument(const std::string& text, const char* name,
                               const std::function<bool(const std::string&)>& fits) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string bases[] = {tmp && *tmp ? tmp : "/tmp", "/tmp"};
  // The random part of the directory's name, or TMPDIR, could be anything:
  // `fits` decides on the whole path.
  for (int attempt = 0; attempt < 8 && _Path.empty(); ++attempt) {
    std::string pattern = bases[attempt == 0 ? 0 : 1] + "/plm3dindex-XXXXXX";
    if (!::mkdtemp(&pattern[0])) Fail("cannot make a directory in " + bases[attempt == 0 ? 0 : 1]);
    const std::string path = pattern + "/" + name;
    if (fits(path)) {
      _Directory = pattern;
      _Path = path;
    } else {
      ::rmdir(pattern.c_str());
    }
  }
  if (_Path.empty()) throw ToolFailure("cannot hold the document for the library: no temporary name fits it");
  const int fd = ::open(_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail(_Path);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      Fail(_Path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) Fail(_Path);
}

void StagedDocument::Remove() {
  if (!_Path.empty()) ::unlink(_Path.c_str());
  if (!_Directory.empty()) ::rmdir(_Directory.c_str());
  _Path.clear();
  _Directory.clear();
}

#endif

void StagedDocument::Fail(const std::string& what) {
  const int error = errno;
  Remove();
  throw ToolFailure("cannot hold the document for the library: " + what + ": " + std::strerror(error));
}
