#ifndef PLM3DIndexPythonSupport_H
#define PLM3DIndexPythonSupport_H
// What the bindings of the Python module share: the library session,
// failures raised as plm3dindex.Error, paths and text, files, and the
// capture of what the library prints.

#include <pybind11/pybind11.h>

#include "VYTBaseUnknown_var.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarSpecifications.h"
#include "VYTUnicodeString.h"

#include "StagedDocument.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plm3dpy {

namespace py = pybind11;

// A failure on its way to Python. Raised as plm3dindex.FileError (an
// Error and an OSError) when `fileFailure`, otherwise as plm3dindex.Error;
// `file` is the name of the file it concerns, when one does.
struct Failure {
  HRESULT code = E_FAIL;
  std::string message;
  std::string file;
  bool hasFile = false;
  bool fileFailure = false;
  int error = 0;  // errno of a file failure, 0 when the system gave none
};

// A failure of the library or of data handed to it.
[[noreturn]] void Fail(HRESULT code, const std::string& message);
// The same, about the content of the file `file`.
[[noreturn]] void FailIn(const std::string& file, HRESULT code, const std::string& message);
// A file that cannot be opened, read or written.
[[noreturn]] void FailFile(const std::string& file, int error, const std::string& message, HRESULT code = E_FAIL);

// Makes the exception classes of plm3dindex._errors the ones raised for a
// Failure, and puts the result codes on the module.
void RegisterErrors(py::module_& m);

// The library as a host uses it: the default factory installed at import,
// a query manager made by it, new objects obtained through the two.
void StartSession();
VYTComponent_var<VYTIIndexSignature> NewSignature();
VYTComponent_var<VYTISimilarSpecifications> NewSpecifications();

// Clears this thread's last error, so that a message taken after a call
// is that call's.
void ClearLastError();
// The message of the last error recorded for `code`, cleared afterwards;
// `fallback` when none was recorded.
std::string TakeLastError(HRESULT code, const std::string& fallback);

// A path given as str, bytes or os.PathLike: the bytes the system gets
// (UTF-8 or the file system's encoding, as os.fsencode gives them) and the
// name messages show.
struct Path {
  std::string native;
  std::string shown;
};
Path ToPath(py::handle path);

// Python text as the library's strings hold it (UTF-8), and back. Text the
// library gives that is not UTF-8 keeps its bytes as surrogates
// (surrogateescape), as Python does for file names.
std::string ToUtf8(py::handle text, const char* what);
py::str ToPython(const VYTUnicodeString& text);
py::str ToPython(const std::string& text);
VYTUnicodeString ToLibrary(const std::string& text);

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// An input file, opened once (FailFile when it cannot be): its first bytes
// are read at most once and kept, and ReadAll continues after them, so a
// pipe or a device is read once too.
class InputFile {
public:
  explicit InputFile(const Path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // A regular file, which the library may open again by its path.
  bool Regular() const { return _Regular; }
  // Up to `count` leading bytes (fewer at the end of the file).
  std::string Head(size_t count);
  // The whole content; a failure to read, or more than `limit` bytes,
  // raises (`what` names the kind of content in the message).
  std::string ReadAll(uint64_t limit, const std::string& what);

private:
  void Fill(uint64_t want);

  Path _Path;
  int _Fd = -1;
  bool _Regular = false;
  bool _Ended = false;
  std::string _Data;
};

// The content of a file that the library cannot open by its path (a pipe,
// a device), or of one to be read under another name than its own, in a
// file `name` of its own for the library's file reader (the tool's
// StagedDocument, which see); `fits` tells whether a path made for it
// will do. `shown` names the input when it cannot be staged.
std::unique_ptr<StagedDocument> Stage(const std::string& text, const char* name, const std::string& shown,
                                      const std::function<bool(const std::string&)>& fits);

// Replaces the file at `path` by `data` so that a failure never leaves it
// damaged (the new bytes go to a file beside it, which is renamed over it).
void ReplaceFileDurably(const Path& path, const std::string& data);

// While one lives, what is printed on the process's standard output (the
// library's specification readers print their diagnostics there, by their
// contract) goes to a scratch file instead; Finish puts standard output
// back and returns the text. Captures are one at a time across the
// process (a lock), and a capture is made with the GIL held and never
// gives it up, so that no other Python thread prints into it meanwhile.
class StdoutCapture {
public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string Finish();

private:
  std::unique_lock<std::mutex> _Lock;
  int _Saved = -1;
  bool _WasClosed = false;
  std::FILE* _Scratch = nullptr;
  bool _Active = false;
};

}  // namespace plm3dpy

#endif
