/*
 * Turns failures into Python exceptions, keeps one library session for the process, converts text
 * and paths, reads and replaces files, and catches what is printed on standard output. Fail,
 * FailIn and FailFile throw a Failure, from which the translator set up by RegisterErrors has
 * Raise build the Python exception. RegisterErrors has to run before a Failure reaches Python, and
 * StartSession before NewSignature or NewSpecifications, which both draw on g_Session.
 */
#include "Support.h"

#include "FileServices.h"
#include "ToolFailures.h"
#include "VYTAdpDefaultSimilarFactory.h"
#include "VYTError.h"
#include "VYTISimilarFactory.h"
#include "VYTISimilarQueryManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace plm3dpy {

namespace {

// The exception classes, looked up once at import and kept for the life of
// the process (never released: they outlive every call).
PyObject* g_Error = nullptr;
PyObject* g_FileError = nullptr;

void Raise(const Failure& f) {
  py::object file = f.hasFile ? py::object(ToPython(f.file)) : py::object(py::none());
  // Passed as unsigned, so E_FAIL arrives in Python as 2147500037, equal to the module's own
  // E_FAIL constant, and not as a negative number.
  py::object code = py::int_(static_cast<uint32_t>(f.code));
  py::object result;
  if (f.fileFailure) {
    // Error number 0 stands for no known errno and becomes None.
    py::object error = f.error ? py::object(py::int_(f.error)) : py::object(py::none());
    result = py::reinterpret_borrow<py::object>(g_FileError)(ToPython(f.message), code, file, error);
  } else {
    result = py::reinterpret_borrow<py::object>(g_Error)(ToPython(f.message), code, file);
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(result.ptr())), result.ptr());
}

// The library as the tool uses it, made once at import and kept until the
// interpreter ends.
struct Session {
  // Members are destroyed in reverse order, so the manager goes before the factory that created
  // it; keep the factory first.
  VYTComponent_var<VYTISimilarFactory> factory;
  VYTComponent_var<VYTISimilarQueryManager> manager;
};
Session* g_Session = nullptr;

}  // namespace

void Fail(HRESULT code, const std::string& message) {
  Failure f;
  f.code = code;
  f.message = message;
  throw f;
}

void FailIn(const std::string& file, HRESULT code, const std::string& message) {
  Failure f;
  f.code = code;
  f.message = message;
  f.file = file;
  f.hasFile = true;
  throw f;
}

void FailFile(const std::string& file, int error, const std::string& message, HRESULT code) {
  Failure f;
  f.code = code;
  f.message = message;
  f.file = file;
  f.hasFile = true;
  f.fileFailure = true;
  f.error = error;
  throw f;
}

void RegisterErrors(py::module_& m) {
  py::module_ errors = py::module_::import("plm3dindex._errors");
  g_Error = py::object(errors.attr("Error")).release().ptr();
  g_FileError = py::object(errors.attr("FileError")).release().ptr();
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure& f) {
      Raise(f);
    }
  });
  m.attr("S_OK") = py::int_(0);
  m.attr("S_FALSE") = py::int_(1);
  m.attr("E_FAIL") = py::int_(0x80004005u);
  m.attr("E_INVALIDARG") = py::int_(0x80070057u);
  m.attr("E_NOTIMPL") = py::int_(0x80004001u);
  m.attr("E_OUTOFMEMORY") = py::int_(0x8007000Eu);
}

void StartSession() {
  auto session = std::make_unique<Session>();
  if (FAILED(InstallDefaultSimilarFactory())) throw std::runtime_error("cannot install the similarity factory");
  VYTISimilarFactory* factory = nullptr;
  if (FAILED(GetSimilarFactory(&factory)) || !factory) throw std::runtime_error("no similarity factory");
  session->factory.Attach(factory);
  VYTISimilarQueryManager* manager = nullptr;
  if (FAILED(session->factory->CreateQueryManager(&manager)) || !manager)
    throw std::runtime_error("cannot create a query manager");
  session->manager.Attach(manager);
  // Published only once both objects exist, so a failure above throws with g_Session still null
  // and the unique_ptr frees what was made.
  g_Session = session.release();
  // The manager and the factory are given back when the interpreter ends;
  // a signature made after that (by an exit handler) is refused.
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    delete g_Session;
    g_Session = nullptr;
  }));
}

namespace {
Session& CurrentSession() {
  if (!g_Session) Fail(E_FAIL, "the interpreter is ending: the library's session is closed");
  return *g_Session;
}
}  // namespace

VYTComponent_var<VYTIIndexSignature> NewSignature() {
  VYTIIndexSignature* sig = nullptr;
  const HRESULT hr = CurrentSession().manager->CreateSimilarSignature(&sig);
  VYTComponent_var<VYTIIndexSignature> handle;
  // Attached before the checks, so a pointer that came with a failure code is still owned by the
  // handle. Success with a null pointer is reported as E_FAIL.
  handle.Attach(sig);
  if (FAILED(hr) || !sig) Fail(FAILED(hr) ? hr : E_FAIL, "the query manager gave no signature");
  return handle;
}

VYTComponent_var<VYTISimilarSpecifications> NewSpecifications() {
  VYTISimilarSpecifications* specs = nullptr;
  const HRESULT hr = CurrentSession().factory->CreateSpecifications(&specs);
  VYTComponent_var<VYTISimilarSpecifications> handle;
  handle.Attach(specs);
  if (FAILED(hr) || !specs) Fail(FAILED(hr) ? hr : E_FAIL, "the similarity factory gave no specification set");
  return handle;
}

// Call this right before a library call whose failure will be read with TakeLastError, or a record
// left by an earlier call could be reported instead.
void ClearLastError() { VYTError::VYTCleanLastError(); }

std::string TakeLastError(HRESULT code, const std::string& fallback) {
  std::string message = fallback;
  if (VYTError* record = VYTError::VYTGetLastError(code, nullptr)) {
    const VYTUnicodeString text = record->GetNLSMessage();
    if (text.GetLengthInChar() > 0) message.assign(text.ConvertToChar(), static_cast<size_t>(text.GetLengthInChar()));
    record->Release();
  }
  VYTError::VYTCleanLastError();
  return message;
}

Path ToPath(py::handle path) {
  py::module_ os = py::module_::import("os");
  py::object fspath = os.attr("fspath")(path);  // TypeError for what is no path
  Path p;
  p.native = py::bytes(os.attr("fsencode")(fspath));
  p.shown = py::str(os.attr("fsdecode")(fspath));
  // open() takes a C string and would stop at the NUL, reaching a different file than the one
  // named.
  if (p.native.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
  if (p.native.empty()) FailFile(p.shown, ENOENT, std::strerror(ENOENT));
  return p;
}

std::string ToUtf8(py::handle text, const char* what) {
  if (!PyUnicode_Check(text.ptr())) throw py::type_error(std::string(what) + " must be str");
  Py_ssize_t size = 0;
  // The buffer belongs to the str object, hence the copy. A lone surrogate has no UTF-8 form: the
  // call returns null and the Python error it set is passed on.
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (!data) throw py::error_already_set();
  return std::string(data, static_cast<size_t>(size));
}

py::str ToPython(const std::string& text) {
  // Bytes that are not UTF-8 are kept as surrogates instead of raising: 0xFF becomes U+DCFF.
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::str ToPython(const VYTUnicodeString& text) {
  return ToPython(std::string(text.ConvertToChar(), static_cast<size_t>(text.GetLengthInChar())));
}

VYTUnicodeString ToLibrary(const std::string& text) { return VYTUnicodeString(text.data(), text.size()); }

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: 'a b a' with 'a' to 'aa' gives 'aa b aa'. An empty from would match at every
// position, hence the early return.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// --- Files -------------------------------------------------------------------

InputFile::InputFile(const Path& path) : _Path(path) {
  do _Fd = ::open(path.native.c_str(), O_RDONLY | O_CLOEXEC);
  while (_Fd < 0 && errno == EINTR);
  if (_Fd < 0) {
    const int error = errno;
    FailFile(path.shown, error, std::strerror(error));
  }
  struct stat st {};
  if (::fstat(_Fd, &st) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand,
    // after errno is saved because close may change it.
    const int error = errno;
    ::close(_Fd);
    _Fd = -1;
    FailFile(path.shown, error, std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(_Fd);
    _Fd = -1;
    FailFile(path.shown, EISDIR, std::strerror(EISDIR));
  }
  _Regular = S_ISREG(st.st_mode);
}

InputFile::~InputFile() {
  if (_Fd >= 0) ::close(_Fd);
}

// want is the total to have buffered, not an addition: Fill(100000) on an empty buffer asks for
// 65536 bytes and, if they all come, for 34464 more. _Ended is remembered, so a finished input is
// not read again.
void InputFile::Fill(uint64_t want) {
  char chunk[1 << 16];
  while (!_Ended && _Data.size() < want) {
    const size_t room = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, want - _Data.size()));
    const ssize_t got = ::read(_Fd, chunk, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      FailFile(_Path.shown, error, std::strerror(error));
    }
    if (got == 0) _Ended = true;
    else _Data.append(chunk, static_cast<size_t>(got));
  }
}

// The bytes stay buffered, so a later ReadAll still returns the input from its start.
std::string InputFile::Head(size_t count) {
  Fill(count);
  return _Data.substr(0, count);
}

std::string InputFile::ReadAll(uint64_t limit, const std::string& what) {
  if (_Regular) {
    struct stat st {};
    // Refuses an oversized regular file before reading it. A pipe is not checked here and a file
    // may grow, so the count is checked again after reading.
    if (::fstat(_Fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit)
      FailIn(_Path.shown, E_FAIL,
             std::to_string(st.st_size) + " bytes, more than " + what + " can hold (" + std::to_string(limit) + ")");
    if (static_cast<uint64_t>(st.st_size) > _Data.size()) _Data.reserve(static_cast<size_t>(st.st_size));
  }
  // One byte past the limit tells an input that is too long.
  Fill(limit + 1);
  if (_Data.size() > limit)
    FailIn(_Path.shown, E_FAIL, "more than " + std::to_string(limit) + " bytes, more than " + what + " can hold");
  std::string all;
  all.swap(_Data);
  return all;
}

std::unique_ptr<StagedDocument> Stage(const std::string& text, const char* name, const std::string& shown,
                                      const std::function<bool(const std::string&)>& fits) {
  try {
    return std::make_unique<StagedDocument>(text, name, fits);
  } catch (const ToolFailure& e) {
    FailFile(shown, 0, e.what());
  }
}

void ReplaceFileDurably(const Path& path, const std::string& data) {
  std::string reason;
  errno = 0;
  const bool written = filesvc::ReplaceWholeFile(path.native, [&data](std::FILE* file) {
    return std::fwrite(data.data(), 1, data.size(), file) == data.size();
  }, reason);
  if (!written) FailFile(path.shown, 0, reason);
}

// --- Standard output -----------------------------------------------------------

namespace {
// Descriptor 1 belongs to the whole process, so only one capture may redirect it at a time.
std::mutex g_CaptureLock;
}

StdoutCapture::StdoutCapture() : _Lock(g_CaptureLock) {
  // Text printed earlier but still buffered goes to the real output first, not into the scratch
  // file.
  std::fflush(stdout);
  _Scratch = std::tmpfile();
  if (!_Scratch) return;  // nowhere to hold it: the text is lost to standard output
  // The copy is numbered 3 or higher, clear of the standard descriptors, and is closed on exec.
  // EBADF means that descriptor 1 was not open, which Finish restores by closing it.
  _Saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  _WasClosed = _Saved < 0 && errno == EBADF;
  if (_Saved < 0 && !_WasClosed) {
    std::fclose(_Scratch);
    _Scratch = nullptr;
    return;
  }
  if (::dup2(::fileno(_Scratch), 1) < 0) {
    if (_Saved >= 0) ::close(_Saved);
    _Saved = -1;
    std::fclose(_Scratch);
    _Scratch = nullptr;
    return;
  }
  _Active = true;
}

// Restores the output when an exception skipped the explicit Finish; after one, _Active is false
// and the call returns at once.
StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  std::string text;
  if (!_Active) return text;
  _Active = false;
  // Must come before descriptor 1 is restored: what is left in stdio's buffer would otherwise
  // reach the real output.
  std::fflush(stdout);
  if (_WasClosed) {
    ::close(1);
  } else {
    ::dup2(_Saved, 1);
    ::close(_Saved);
  }
  _Saved = -1;
  std::clearerr(stdout);
  // Descriptor 1 shared its file position with the scratch file, which therefore stands at the end
  // of the text.
  std::rewind(_Scratch);
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, _Scratch)) > 0;) text.append(chunk, got);
  std::fclose(_Scratch);
  _Scratch = nullptr;
  if (_Lock.owns_lock()) _Lock.unlock();
  return text;
}

}  // namespace plm3dpy
