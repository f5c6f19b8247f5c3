/*
 * Gives the commands their library objects, checked output and readable failure lines. A session
 * installs the factory, has it make a query manager, and hands out signatures and specification
 * sets through the two. Output goes to stdout or replaces a file, and a failure on either way is
 * thrown as a WriteError. While a LibraryDiagnostics is active, descriptor 1 leads elsewhere, so
 * the tool's own output has to be written before it starts or after Forward or Take has ended it.
 */
#include "ToolSupport.h"

#include "FileServices.h"
#include "ToolLimits.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTError.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

// The factory must be installed before it can be fetched, and the manager is made by it. Each step
// tests the pointer as well as the result code, so a success that yields null ends here and not at
// a later dereference.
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

[[noreturn]] void StandardOutputFailed(int error) { throw WriteError("standard output: " + filesvc::StreamFailureReason(error)); }

// Empties the C and C++ buffers of standard output into descriptor 1.
void FlushStandardOutput() {
  // std::cout shares stdout's buffer, and its flush is stdout's: the first
  // failing one tells the reason.
  filesvc::ClearStreamError();
  // Zeroed before each flush, so that the value read afterwards belongs to that flush and not to
  // an earlier call.
  errno = 0;
  std::cout.flush();
  const int first = errno;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int second = errno;
  // The error flags count too: after a failed first flush the second may find nothing left to
  // write and succeed.
  if (!flushed || std::ferror(stdout) || std::cout.bad()) StandardOutputFailed(first ? first : second);
}

}  // namespace

void Emit(std::string_view text) {
  filesvc::ClearStreamError();
  errno = 0;
  // Success means only that stdout took the bytes, perhaps just into its buffer; a full disk may
  // not show before the flush or the close.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
    StandardOutputFailed(errno);
}

void FinishStandardOutput() {
  FlushStandardOutput();
  filesvc::ClearStreamError();
  errno = 0;
  if (std::fclose(stdout) != 0) StandardOutputFailed(errno);
}

void ReserveStandardDescriptors() { filesvc::ReserveStandardDescriptors(); }

void UseBinaryStandardStreams() { filesvc::UseBinaryStandardStreams(); }

void WriteOutput(const std::string& path, std::string_view data) {
  if (path == "-") {
    Emit(data);
    FlushStandardOutput();
    return;
  }
  std::string reason;
  const bool written = filesvc::ReplaceWholeFile(path, [data](std::FILE* file) {
    return std::fwrite(data.data(), 1, data.size(), file) == data.size();
  }, reason);
  if (!written) throw WriteError(path + ": " + reason);
}

using filesvc::CloseDescriptor;
using filesvc::DescriptorOf;
using filesvc::PutDescriptor;
using filesvc::SaveDescriptor;

LibraryDiagnostics::LibraryDiagnostics() {
  // What the tool has buffered must reach the real standard output before descriptor 1 is
  // switched, or it would land among the diagnostics.
  FlushStandardOutput();
  _Saved = SaveDescriptor(1);
  if (_Saved < 0) return;  // no standard output to protect
  _Capture = filesvc::OpenScratchFile();
  // Without a place to hold them, the diagnostics go to standard error
  // directly (they can then not be renamed).
  const int into = _Capture ? DescriptorOf(_Capture) : 2;
  // On failure the steps so far are undone and the object stays inactive: the library then prints
  // to the real standard output, and Forward and Take return "".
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
  // Pushes out what the library left in stdout's buffer while descriptor 1 still leads to the
  // capture; once it is put back, that text would mix with the tool's output.
  std::fflush(stdout);
  PutDescriptor(_Saved, 1);
  CloseDescriptor(_Saved);
  _Saved = -1;
  // A failure to hold the diagnostics is no failure of the tool's output.
  std::clearerr(stdout);
  std::string kept;
  if (!_Capture) return kept;
  // Owns the scratch file from here on, so it is closed on each way out, also when a string
  // operation below throws.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> capture(_Capture, std::fclose);
  _Capture = nullptr;
  std::rewind(capture.get());
  // Line by line, each line with its newline (the last one may have none).
  const auto copy = [&](std::string text) {
    if (!from.empty()) text = Replaced(std::move(text), from, to);
    if (toStandardError) std::fwrite(text.data(), 1, text.size(), stderr);
    // The size is tested before the line is added, so the line that crosses the limit is still
    // kept whole.
    if (kept.size() < kKeptDiagnostics) kept += text;
  };
  // Holds the unfinished line between reads. If a chunk ends in "ab\ncd", "ab\n" is copied and
  // "cd" waits for the next chunk, so a `from` that straddles two chunks is still found.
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
  // The search goes on behind the inserted text, so a `to` that contains `from` cannot loop: "a"
  // to "aa" turns "aba" into "aabaa".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

namespace {

// Reads the decimal number at `at` in `text`, moving past it.
bool Number(const std::string& text, size_t& at, unsigned long& value) {
  // Stops after nine digits, so the value is at most 999999999 and fits a 32-bit unsigned long. A
  // tenth digit stays in the text and makes the caller's next match fail.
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
    // Starts over for each wording, since a partial match above may have moved `at`.
    at = 0;
    if (Next(message, at, opening + given + "\": ")) return shown + ": " + message.substr(at);
  }
  return std::string();
}

std::string Extension(const std::string& path) {
  // After the last separator (on Windows also a drive's ':').
  const size_t start = filesvc::NameStart(path);
  const size_t dot = path.find_last_of('.');
  // A dot in a folder's name does not count: "out.d/sig" has no extension, while "out.d/sig.BIN"
  // gives "bin".
  if (dot == std::string::npos || dot < start) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}
