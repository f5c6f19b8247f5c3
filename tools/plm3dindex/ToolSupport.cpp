#include "ToolSupport.h"

#include "DurableFile.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTError.h"

#ifdef _WIN32
#include "WinSystem.h"

#include <fcntl.h>
#include <io.h>

#include <cstdlib>  // _doserrno
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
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

#ifdef _WIN32
// The C library words some failures of the system poorly (a pipe whose
// reader has gone is "Invalid argument"): the system's own error, which it
// keeps beside errno, tells the reason when there is one.
void ClearSystemError() { _doserrno = 0; }
std::string FailureReason(int error) {
  if (const unsigned long system = _doserrno) return winsys::ErrorText(system);
  return std::strerror(error ? error : EIO);
}
#else
void ClearSystemError() {}
std::string FailureReason(int error) { return std::strerror(error ? error : EIO); }
#endif

[[noreturn]] void StandardOutputFailed(int error) { throw WriteError("standard output: " + FailureReason(error)); }

// Empties the C and C++ buffers of standard output into descriptor 1.
void FlushStandardOutput() {
  // std::cout shares stdout's buffer, and its flush is stdout's: the first
  // failing one tells the reason.
  ClearSystemError();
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
  ClearSystemError();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
    StandardOutputFailed(errno);
}

void FinishStandardOutput() {
  FlushStandardOutput();
  ClearSystemError();
  errno = 0;
  if (std::fclose(stdout) != 0) StandardOutputFailed(errno);
}

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
#ifdef _WIN32
    // -1: no descriptor; -2: a descriptor the C library keeps without a
    // handle, which fails every transfer already.
    if (::_get_osfhandle(fd) != -1) continue;
    const int taken = ::_open("NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
    if (taken >= 0 && taken != fd) {
      ::_dup2(taken, fd);
      ::_close(taken);
    }
#else
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // Open the wrong way round: reading standard input or writing the others
    // then fails with EBADF, as it would have without the descriptor. The
    // lowest free descriptor is the one missing.
    const int taken = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (taken != fd && taken >= 0) ::close(taken);
#endif
  }
}

void UseBinaryStandardStreams() {
#ifdef _WIN32
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
#endif
}

void WriteOutput(const std::string& path, std::string_view data) {
  if (path == "-") {
    Emit(data);
    FlushStandardOutput();
    return;
  }
  ReplaceDurably(path, data);
}

namespace {

// Descriptor calls under the names each C library gives them.
#ifdef _WIN32
// Descriptors 0 to 2 are held by now (ReserveStandardDescriptors), so the
// copy is none of them; nothing the tool starts could inherit it.
int SaveDescriptor(int fd) { return ::_dup(fd); }
int PutDescriptor(int from, int to) { return ::_dup2(from, to); }
void CloseDescriptor(int fd) { ::_close(fd); }
int DescriptorOf(std::FILE* file) { return ::_fileno(file); }
std::FILE* ScratchFile() { return winsys::OpenScratchFile(); }
#else
int SaveDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int PutDescriptor(int from, int to) { return ::dup2(from, to); }
void CloseDescriptor(int fd) { ::close(fd); }
int DescriptorOf(std::FILE* file) { return ::fileno(file); }
std::FILE* ScratchFile() { return std::tmpfile(); }
#endif

}  // namespace

LibraryDiagnostics::LibraryDiagnostics() {
  FlushStandardOutput();
  _Saved = SaveDescriptor(1);
  if (_Saved < 0) return;  // no standard output to protect
  _Capture = ScratchFile();
  // Without a place to hold them, the diagnostics go to standard error
  // directly (they can then not be renamed).
  const int into = _Capture ? DescriptorOf(_Capture) : 2;
  if (PutDescriptor(into, 1) < 0) {
    CloseDescriptor(_Saved);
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

std::string LibraryDiagnostics::Forward(const std::string& from, const std::string& to) { return Finish(true, from, to); }

std::string LibraryDiagnostics::Take() { return Finish(false, std::string(), std::string()); }

std::string LibraryDiagnostics::Finish(bool toStandardError, const std::string& from, const std::string& to) {
  if (!_Active) return std::string();
  _Active = false;
  std::fflush(stdout);
  PutDescriptor(_Saved, 1);
  CloseDescriptor(_Saved);
  _Saved = -1;
  // A failure to hold the diagnostics is no failure of the tool's output.
  std::clearerr(stdout);
  std::string kept;
  if (!_Capture) return kept;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> capture(_Capture, std::fclose);
  _Capture = nullptr;
  std::rewind(capture.get());
  // Line by line, each line with its newline (the last one may have none).
  const auto copy = [&](std::string text) {
    if (!from.empty()) text = Replaced(std::move(text), from, to);
    if (toStandardError) std::fwrite(text.data(), 1, text.size(), stderr);
    if (kept.size() < 65536) kept += text;
  };
  std::string pending;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, capture.get())) > 0;) {
    pending.append(chunk, got);
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      copy(pending.substr(start, nl + 1 - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) copy(pending);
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

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

namespace {

// Reads the decimal number at `at` in `text`, moving past it.
bool Number(const std::string& text, size_t& at, unsigned long& value) {
  const size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
    value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
  return at > start;
}

// Whether `text` goes on at `at` with `part`, moving past it.
bool Next(const std::string& text, size_t& at, const std::string& part) {
  if (text.compare(at, part.size(), part) != 0) return false;
  at += part.size();
  return true;
}

}  // namespace

std::string ReadFailureLine(const std::string& message, const std::string& given, const std::string& shown) {
  size_t at = 0;
  unsigned long line = 0, column = 0;
  if (Next(message, at, "XML parse error in \"" + given + "\" at line ") && Number(message, at, line) &&
      Next(message, at, ", column ") && Number(message, at, column) && Next(message, at, ": ")) {
    if (line == 0) return shown + ": " + message.substr(at);
    return shown + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message.substr(at);
  }
  for (const char* opening : {"Cannot open XML file \"", "Cannot read XML file \""}) {
    at = 0;
    if (Next(message, at, opening + given + "\": ")) return shown + ": " + message.substr(at);
  }
  return std::string();
}

std::string Extension(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\:");  // a folder or a drive ends there too
#else
  const size_t slash = path.find_last_of('/');
#endif
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}
