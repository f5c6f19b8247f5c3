#include "ToolSupport.h"

#include "DurableFile.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

IndexSession::IndexSession() {
  if (FAILED(InstallDefaultSimilarFactory())) throw ToolFailure("cannot install the similarity factory");
  VYTISimilarFactory* factory = nullptr;
  if (FAILED(GetSimilarFactory(&factory)) || !factory) throw ToolFailure("no similarity factory");
  _Factory.Attach(factory);
  VYTISimilarQueryManager* manager = nullptr;
  if (FAILED(_Factory->CreateQueryManager(&manager)) || !manager) throw ToolFailure("cannot create a query manager");
  _Manager.Attach(manager);
}

VYTComponent_var<VYTIIndexSignature> IndexSession::NewSignature() {
  VYTIIndexSignature* sig = nullptr;
  if (FAILED(_Manager->CreateSimilarSignature(&sig)) || !sig) throw ToolFailure("cannot create a signature");
  VYTComponent_var<VYTIIndexSignature> handle;
  handle.Attach(sig);
  return handle;
}

VYTComponent_var<VYTISimilarSpecifications> IndexSession::NewSpecifications() {
  VYTISimilarSpecifications* specs = nullptr;
  if (FAILED(_Factory->CreateSpecifications(&specs)) || !specs)
    throw ToolFailure("cannot create a specification set");
  VYTComponent_var<VYTISimilarSpecifications> handle;
  handle.Attach(specs);
  return handle;
}

namespace {

[[noreturn]] void StandardOutputFailed(int error) {
  throw WriteError(std::string("standard output: ") + std::strerror(error ? error : EIO));
}

// Empties the C and C++ buffers of standard output into descriptor 1.
void FlushStandardOutput() {
  // std::cout shares stdout's buffer, and its flush is stdout's: the first
  // failing one tells the reason.
  errno = 0;
  std::cout.flush();
  const int first = errno;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int second = errno;
  if (!flushed || std::ferror(stdout) || std::cout.bad()) StandardOutputFailed(first ? first : second);
}

}  // namespace

void Emit(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
    StandardOutputFailed(errno);
}

void FinishStandardOutput() {
  FlushStandardOutput();
  errno = 0;
  if (std::fclose(stdout) != 0) StandardOutputFailed(errno);
}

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

void WriteOutput(const std::string& path, std::string_view data) {
  if (path == "-") {
    Emit(data);
    FlushStandardOutput();
    return;
  }
  ReplaceFile(path, data);
}

LibraryDiagnostics::LibraryDiagnostics() {
  FlushStandardOutput();
  _Saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (_Saved < 0) return;  // no standard output to protect
  _Capture = std::tmpfile();
  // Without a place to hold them, the diagnostics go to standard error
  // directly (they can then not be renamed).
  const int into = _Capture ? ::fileno(_Capture) : 2;
  if (::dup2(into, 1) < 0) {
    ::close(_Saved);
    _Saved = -1;
    if (_Capture) std::fclose(_Capture);
    _Capture = nullptr;
    return;
  }
  _Active = true;
}

LibraryDiagnostics::~LibraryDiagnostics() {
  try {
    Forward();
  } catch (...) {
    // Unwinding already: the failure being reported counts.
  }
}

std::string LibraryDiagnostics::Forward(const std::string& from, const std::string& to) {
  if (!_Active) return std::string();
  _Active = false;
  std::fflush(stdout);
  ::dup2(_Saved, 1);
  ::close(_Saved);
  _Saved = -1;
  // A failure to hold the diagnostics is no failure of the tool's output.
  std::clearerr(stdout);
  std::string kept;
  if (!_Capture) return kept;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> capture(_Capture, std::fclose);
  _Capture = nullptr;
  std::rewind(capture.get());
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, capture.get())) > 0) {
    std::string text(line, static_cast<size_t>(length));
    if (!from.empty()) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (kept.size() < 65536) kept += text;
  }
  std::free(line);
  return kept;
}

std::string TakeLastError(HRESULT code, const std::string& fallback) {
  std::string message = fallback;
  if (VYTError* record = VYTError::VYTGetLastError(code, nullptr)) {
    message = record->GetNLSMessage().ConvertToChar();
    record->Release();
  }
  VYTError::VYTCleanLastError();
  return message;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}
