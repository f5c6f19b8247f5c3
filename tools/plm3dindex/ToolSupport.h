#ifndef PLM3DIndexToolSupport_H
#define PLM3DIndexToolSupport_H
// What the commands of plm3dindex share: the library session, failures,
// checked output and the library's diagnostics.

#include "ToolFailures.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarFactory.h"
#include "VYTISimilarQueryManager.h"
#include "VYTISimilarSpecifications.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The library as a host uses it: the default factory installed, a query
// manager made by it, and new objects obtained through the two.
class IndexSession {
public:
  IndexSession();
  VYTComponent_var<VYTIIndexSignature> NewSignature();
  VYTComponent_var<VYTISimilarSpecifications> NewSpecifications();

private:
  VYTComponent_var<VYTISimilarFactory> _Factory;
  VYTComponent_var<VYTISimilarQueryManager> _Manager;
};

// Standard output, every write checked: a failed write throws a WriteError
// at once, so nothing goes on after output was lost.
void Emit(std::string_view text);
// Flushes and closes standard output, which reports a device that took the
// buffered bytes but could not keep them (a full disk, /dev/full).
void FinishStandardOutput();
// Keeps descriptors 0, 1 and 2 taken when the tool was started without
// them, so that no file the tool opens becomes its standard output. A
// missing standard output then fails every write, as it should.
void ReserveStandardDescriptors();
// On Windows, puts the standard streams in binary mode, so that what the
// tool prints is the same bytes as elsewhere (LF line ends, binary buffers
// untouched) and what it reads is read as it is. Nothing elsewhere.
void UseBinaryStandardStreams();

// Writes an output: standard output for "-", otherwise the file is replaced
// durably (filesvc::ReplaceWholeFile); a failure throws a WriteError that
// names the path and the reason.
void WriteOutput(const std::string& path, std::string_view data);

// The tool itself, given its command line in UTF-8 (main.cpp); the entry
// point of each system (EntryPosix.cpp, EntryWindows.cpp) calls it.
int RunTool(int argc, char** argv);

// While one lives, what is printed on standard output (the library prints
// its diagnostics there, by its contract) is held aside, so that standard
// output keeps only the tool's own output. Forward ends it and copies the
// text to standard error.
class LibraryDiagnostics {
public:
  LibraryDiagnostics();
  ~LibraryDiagnostics();
  LibraryDiagnostics(const LibraryDiagnostics&) = delete;
  LibraryDiagnostics& operator=(const LibraryDiagnostics&) = delete;

  // Puts standard output back and copies what was printed meanwhile to
  // standard error, every `from` (when not empty) replaced by `to`. Returns
  // the text copied (its first 64 KiB). Runs once (Forward or Take); later
  // calls return "".
  std::string Forward(const std::string& from = std::string(), const std::string& to = std::string());
  // The same without the copy: for a failure the tool tells in its own line,
  // which the library's diagnostics would only repeat.
  std::string Take();

private:
  std::string Finish(bool copy, const std::string& from, const std::string& to);

  int _Saved = -1;
  std::FILE* _Capture = nullptr;
  bool _Active = false;
};

// The message of the last error recorded for `code`, cleared afterwards;
// `fallback` when none was recorded.
std::string TakeLastError(HRESULT code, const std::string& fallback);

// A read that the XML document service refused, told in one line as
// "NAME:LINE:COLUMN: reason" (GNU style), or "NAME: reason" when no place is
// known, NAME being `shown`. The service words such a failure
//   XML parse error in "GIVEN" at line L, column C: reason
//   Cannot open XML file "GIVEN": reason   (also "Cannot read XML file")
// where GIVEN is the path or label it was handed, as it was handed (see
// VYTIXMLDOMDocumentBuilder.h). "" when `message` is neither form for
// `given`.
std::string ReadFailureLine(const std::string& message, const std::string& given, const std::string& shown);

// `text` with every `from` (not empty) replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// Lower-cased extension of a path without the dot ("" when none).
std::string Extension(const std::string& path);

#endif
