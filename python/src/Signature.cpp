// plm3dindex.Signature: a signature of the library, filled from and read
// into numpy arrays through its binary buffer, and stored in its two forms.

#include "Bindings.h"
#include "PLM3DIndexSignatureBuffer.h"
#include "SignatureForm.h"
#include "Staging.h"
#include "Support.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace plm3dpy {

namespace {

namespace layout = PLM3DIndexSignatureBuffer;
using plm3dtool::Dimension;
using plm3dtool::PrecondCount;

// A binary buffer's length is an int at the interface.
constexpr uint64_t kBufferLimit = layout::MaxLength;
// The most of an XML document read into memory from a file that the
// library cannot open by its path (a pipe, a device), as the tool does.
constexpr uint64_t kDocumentLimit = uint64_t(1) << 30;

enum class Form { Detect, Xml, Binary };

Form ParseForm(py::handle form) {
  if (form.is_none()) return Form::Detect;
  if (!PyUnicode_Check(form.ptr())) throw py::type_error("form must be 'xml', 'bin' or None");
  const std::string text = py::str(form);
  if (text == "xml") return Form::Xml;
  if (text == "bin") return Form::Binary;
  throw py::value_error("form must be 'xml', 'bin' or None, not '" + text + "'");
}

// Why a buffer of `size` bytes cannot be read (empty when it can), with the
// header `skip` bytes in, in the words the tool uses.
std::string BufferProblem(const char* data, uint64_t size, size_t skip) {
  if (size < skip + layout::HeaderLength)
    return "truncated buffer: " + std::to_string(size) + " bytes, the header needs " +
           std::to_string(skip + layout::HeaderLength);
  const layout::Header header = layout::ReadHeader(data + skip);
  if (header.version < layout::FormatVersion)
    return "buffer version " + std::to_string(header.version) + " is older than " +
           std::to_string(layout::FormatVersion);
  const uint64_t need = skip + layout::ReadLength(header);
  if (size < need)
    return "truncated buffer: the header announces " + std::to_string(need) + " bytes, the buffer holds " +
           std::to_string(size);
  return std::string();
}

// The library's binary buffer of a signature, freed with free().
struct Buffer {
  std::unique_ptr<char, void (*)(void*)> data{nullptr, std::free};
  size_t length = 0;
  layout::Header header() const { return layout::ReadHeader(data.get()); }
};

Buffer ToBuffer(VYTIIndexSignature* sig) {
  char* raw = nullptr;
  int length = 0;
  HRESULT hr;
  {
    py::gil_scoped_release release;
    ClearLastError();
    hr = sig->ToBinBuffer(&raw, length);
  }
  Buffer b;
  b.data.reset(raw);
  if (FAILED(hr) || !raw || length < static_cast<int>(layout::HeaderLength))
    Fail(FAILED(hr) ? hr : E_FAIL, TakeLastError(hr, "the signature does not fit a binary buffer"));
  b.length = static_cast<size_t>(length);
  return b;
}

// A numpy array of `count` little-endian floats at `offset` of the buffer,
// which the array then owns: the values are copied once, by the library.
py::array ArrayOver(Buffer&& b, size_t offset, size_t count) {
  char* base = b.data.release();
  py::capsule owner(base, [](void* p) { std::free(p); });
  return py::array(py::dtype("<f4"), {static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(4)},
                   base + offset, owner);
}

// `values` as a one-dimensional numpy array of real numbers (any dtype that
// casts to float32), checked.
py::array AsVector(py::handle values, const char* what) {
  py::module_ np = py::module_::import("numpy");
  py::array a = np.attr("asarray")(values);
  const char kind = a.dtype().kind();
  if (kind == 'O') a = np.attr("asarray")(a, "float64");
  else if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::type_error(std::string(what) + " must be real numbers, not " + std::string(py::str(a.dtype())));
  if (a.ndim() != 1)
    throw py::value_error(std::string(what) + " must be one-dimensional, not of shape " +
                          std::string(py::str(py::tuple(a.attr("shape")))));
  return a;
}

struct Signature {
  VYTComponent_var<VYTIIndexSignature> sig;
};

// A new signature with the values and preconditioning values given: both
// go, converted to float32 where they need it, straight into a binary
// buffer made for them, which the library then reads.
Signature Make(py::handle values, py::handle precond) {
  py::array v = AsVector(values, "values");
  py::array p = precond.is_none() ? py::array(py::array_t<float>(0)) : AsVector(precond, "precond");
  const uint64_t d = static_cast<uint64_t>(v.shape(0)), c = static_cast<uint64_t>(p.shape(0));
  layout::Header header;
  header.version = layout::FormatVersion;
  header.dimension = static_cast<uint32_t>(d);
  header.preCondCount = static_cast<uint32_t>(c);
  // The padding behind the values is never read: the buffer ends with them.
  const uint64_t length = layout::ReadLength(header);
  if (d > 0xFFFFFFFFu || c > 0xFFFFFFFFu || layout::WholeLength(header) > kBufferLimit)
    Fail(E_FAIL, "too many values: a signature's buffer holds at most " + std::to_string(kBufferLimit) +
                     " bytes, its values and preconditioning values padded to 16 bytes each");
  py::module_ np = py::module_::import("numpy");
  // The buffer is built in the staging region, every byte written once;
  // numpy's copyto converts and copies the values into it without the GIL.
  const StagingBuffer staging(static_cast<size_t>(length));
  char* raw = staging.data();
  layout::WriteHeader(raw, header);
  const size_t valueOffset = static_cast<size_t>(layout::ValueOffset(header));
  std::memset(raw + layout::PreCondOffset() + 4 * c, 0, valueOffset - layout::PreCondOffset() - 4 * c);
  const auto block = [&](size_t offset, uint64_t count, const py::array& from) {
    if (count == 0) return;
    // A view of the region for copyto only: it is gone before the region is.
    py::capsule region(raw, [](void*) {});
    py::array into(py::dtype("<f4"), {static_cast<py::ssize_t>(count)}, {static_cast<py::ssize_t>(4)},
                   raw + offset, region);
    np.attr("copyto")(into, from, py::arg("casting") = "unsafe");
  };
  block(layout::PreCondOffset(), c, p);
  block(valueOffset, d, v);
  Signature s{NewSignature()};
  HRESULT hr;
  {
    py::gil_scoped_release release;
    ClearLastError();
    hr = s.sig->FromBinBuffer(raw, static_cast<int>(length), 1);
  }
  if (FAILED(hr)) Fail(hr, TakeLastError(hr, "the library refused the values"));
  return s;
}

Signature FromBytes(const char* data, uint64_t size, bool header, const std::string* file) {
  const size_t skip = header ? 0 : 4;
  const std::string problem = BufferProblem(data, size, skip);
  if (!problem.empty()) {
    if (file) FailIn(*file, E_FAIL, problem);
    Fail(E_FAIL, problem);
  }
  // The length always goes with the buffer, so the library checks the
  // layout against it; a buffer longer than an int can tell is refused.
  if (size > kBufferLimit) {
    const std::string message =
        std::to_string(size) + " bytes, more than a buffer can hold (" + std::to_string(kBufferLimit) + ")";
    if (file) FailIn(*file, E_FAIL, message);
    Fail(E_FAIL, message);
  }
  Signature s{NewSignature()};
  HRESULT hr;
  {
    py::gil_scoped_release release;
    ClearLastError();
    hr = s.sig->FromBinBuffer(data, static_cast<int>(size), header ? 1 : 0);
  }
  if (FAILED(hr)) {
    const std::string message = TakeLastError(hr, "not a signature buffer");
    if (file) FailIn(*file, hr, message);
    Fail(hr, message);
  }
  return s;
}

// The bytes of a bytes-like object, held while it lives.
class BytesView {
public:
  explicit BytesView(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &_View, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~BytesView() { PyBuffer_Release(&_View); }
  BytesView(const BytesView&) = delete;
  BytesView& operator=(const BytesView&) = delete;
  const char* data() const { return static_cast<const char*>(_View.buf); }
  uint64_t size() const { return static_cast<uint64_t>(_View.len); }

private:
  Py_buffer _View{};
};

Signature FromXmlText(const std::string& text, const std::string* file) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    const std::string message = "NUL character at offset " +
                                std::to_string(static_cast<const char*>(nul) - text.data()) +
                                " (not allowed in XML)";
    if (file) FailIn(*file, E_FAIL, message);
    Fail(E_FAIL, message);
  }
  Signature s{NewSignature()};
  HRESULT hr;
  {
    py::gil_scoped_release release;
    VYTUnicodeString document = ToLibrary(text);
    ClearLastError();
    hr = s.sig->FromXMLString(document);
  }
  if (FAILED(hr)) {
    const std::string message = TakeLastError(
        hr, "not a signature document (a <signature> root with a dim attribute and as many values as it announces)");
    if (file) FailIn(*file, hr, message);
    Fail(hr, message);
  }
  return s;
}

// The form of a file, told from its first bytes as the tool tells it.
Form Sniff(const std::string& head) { return plm3dtool::LooksLikeXml(head) ? Form::Xml : Form::Binary; }

Signature Read(py::handle pathObject, py::handle formObject, bool header) {
  Form form = ParseForm(formObject);
  const Path path = ToPath(pathObject);
  if (!header) {
    if (form == Form::Xml) throw py::value_error("header=False is for binary buffers, not form='xml'");
    form = Form::Binary;
  }
  InputFile in(path);
  if (form == Form::Detect) {
    std::string head;
    {
      py::gil_scoped_release release;
      head = in.Head(64);
    }
    form = Sniff(head);
  }
  if (form == Form::Binary) {
    std::string data;
    {
      py::gil_scoped_release release;
      data = in.ReadAll(kBufferLimit, "a signature buffer");
    }
    return FromBytes(data.data(), data.size(), header, &path.shown);
  }
  // A regular file is read by the library itself, by its path. Anything
  // else (a pipe, a device) is bytes as a file's are, decoded by their
  // byte-order mark and declaration: they are read here and handed to the
  // library's file reader in a file of their own, as the tool does.
  std::unique_ptr<StagedDocument> staged;
  std::string libraryPath = path.native;
  if (!in.Regular()) {
    std::string text;
    {
      py::gil_scoped_release release;
      text = in.ReadAll(kDocumentLimit, "an XML signature document");
    }
    staged = Stage(text, "signature.xml", path.shown, [](const std::string&) { return true; });
    libraryPath = staged->Path();
  }
  Signature s{NewSignature()};
  HRESULT hr;
  {
    py::gil_scoped_release release;
    ClearLastError();
    hr = s.sig->FromXMLFile(ToLibrary(libraryPath));
  }
  if (FAILED(hr)) {
    std::string message = TakeLastError(
        hr, "not a signature document (a <signature> root with a dim attribute and as many values as it announces)");
    if (staged) message = Replaced(message, libraryPath, path.shown);
    FailIn(path.shown, hr, message);
  }
  return s;
}

// The form a path's extension names (".bin" or ".xml", in any case).
Form FormFromName(const Path& path) {
  const size_t slash = path.native.find_last_of('/');
  const size_t dot = path.native.find_last_of('.');
  std::string ext;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = path.native.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "bin") return Form::Binary;
  if (ext == "xml") return Form::Xml;
  throw py::value_error("cannot tell the form from '" + path.shown + "': give form='bin' or form='xml'");
}

void RefuseToDropPrecond(VYTIIndexSignature* sig, bool dropPrecond, const std::string* file) {
  const unsigned int precond = PrecondCount(sig);
  if (precond == 0 || dropPrecond) return;
  const std::string message = "the XML form has no place for the " + std::to_string(precond) +
                              " preconditioning value" + (precond == 1 ? "" : "s") +
                              "; drop_precond=True writes it without them";
  if (file) FailIn(*file, E_FAIL, message);
  Fail(E_FAIL, message);
}

const char kNoValues[] = "a signature without values has no XML form";

py::str ToXml(Signature& s, bool dropPrecond) {
  RefuseToDropPrecond(s.sig.get(), dropPrecond, nullptr);
  if (Dimension(s.sig.get()) == 0) Fail(E_FAIL, kNoValues);
  VYTUnicodeString text;
  HRESULT hr;
  {
    py::gil_scoped_release release;
    ClearLastError();
    hr = s.sig->ToXMLString(text);
  }
  if (FAILED(hr)) Fail(hr, TakeLastError(hr, "cannot write the document"));
  return ToPython(text);
}

void Write(Signature& s, py::handle pathObject, py::handle formObject, bool header, bool dropPrecond) {
  const Path path = ToPath(pathObject);
  Form form = ParseForm(formObject);
  if (form == Form::Detect) form = FormFromName(path);
  if (form == Form::Xml) {
    if (!header) throw py::value_error("header=False is for binary buffers, not the XML form");
    RefuseToDropPrecond(s.sig.get(), dropPrecond, &path.shown);
    if (Dimension(s.sig.get()) == 0) FailIn(path.shown, E_FAIL, kNoValues);
    HRESULT hr;
    {
      py::gil_scoped_release release;
      ClearLastError();
      hr = s.sig->ToXMLFile(ToLibrary(path.native));
    }
    // The document could be built (it has values): the file could not be
    // written.
    if (FAILED(hr)) FailFile(path.shown, 0, TakeLastError(hr, "cannot write the document"), hr);
    return;
  }
  Buffer b = ToBuffer(s.sig.get());
  py::gil_scoped_release release;
  std::string data;
  data.reserve(b.length + 4);
  if (!header) data.append(4, '\0');
  data.append(b.data.get(), b.length);
  b.data.reset();
  ReplaceFileDurably(path, data);
}

py::bytes ToBytes(Signature& s, bool header) {
  Buffer b = ToBuffer(s.sig.get());
  const size_t lead = header ? 0 : 4;
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(b.length + lead));
  if (!out) throw py::error_already_set();
  char* into = PyBytes_AS_STRING(out);
  {
    py::gil_scoped_release release;
    std::memset(into, 0, lead);
    std::memcpy(into + lead, b.data.get(), b.length);
  }
  return py::reinterpret_steal<py::bytes>(out);
}

py::array Values(Signature& s) {
  Buffer b = ToBuffer(s.sig.get());
  const layout::Header header = b.header();
  return ArrayOver(std::move(b), static_cast<size_t>(layout::ValueOffset(header)), header.dimension);
}

// Value by value: a signature's few preconditioning values are not worth a
// copy of all its values in a buffer.
py::array Precond(Signature& s) {
  VYTIIndexSignature* sig = s.sig.get();
  const unsigned int count = PrecondCount(sig);
  py::array_t<float> out(static_cast<py::ssize_t>(count));
  float* into = out.mutable_data();
  HRESULT hr = S_OK;
  {
    py::gil_scoped_release release;
    for (unsigned int i = 0; i < count && SUCCEEDED(hr); ++i) hr = sig->GetPreCondValue(i, into + i);
  }
  if (FAILED(hr)) Fail(hr, "the library gave no preconditioning value");
  return std::move(out);
}

// Bit for bit: the same values and the same preconditioning values, counts
// included.
bool Equal(Signature& a, Signature& b) {
  if (a.sig.get() == b.sig.get()) return true;
  if (Dimension(a.sig.get()) != Dimension(b.sig.get()) || PrecondCount(a.sig.get()) != PrecondCount(b.sig.get()))
    return false;
  const Buffer x = ToBuffer(a.sig.get()), y = ToBuffer(b.sig.get());
  py::gil_scoped_release release;
  return x.length == y.length && std::memcmp(x.data.get() + 4, y.data.get() + 4, x.length - 4) == 0;
}

}  // namespace

void BindSignature(py::module_& m) {
  py::class_<Signature>(m, "Signature", R"doc(
A shape signature of the library: float32 values with optional
preconditioning values.

``Signature(values, precond=None)`` makes one from any array-like of real
numbers (converted to float32 as ``numpy.asarray(x).astype(numpy.float32)``
would, bit patterns of float32 input kept exactly, NaN payloads and -0.0
included). Signatures are obtained from the library's query manager, through
the default similarity factory, and filled through the library's binary
buffer.

A signature does not change once made; ``values`` and ``precond`` give new
arrays each time.
)doc")
      .def(py::init([](py::handle values, py::handle precond) { return Make(values, precond); }),
           py::arg("values") = py::tuple(), py::arg("precond") = py::none(),
           "Makes a signature of the values (a one-dimensional array-like of real numbers) and, when given, "
           "the preconditioning values.")
      .def_property_readonly("values", &Values,
                             "The values, as a new one-dimensional numpy float32 array (changing it changes "
                             "nothing in the signature).")
      .def_property_readonly("precond", &Precond,
                             "The preconditioning values, as a new numpy float32 array (empty when there are "
                             "none).")
      .def_property_readonly(
          "dimension", [](Signature& s) { return Dimension(s.sig.get()); }, "The number of values.")
      .def_static(
          "from_bytes",
          [](py::handle data, bool header) {
            BytesView view(data);
            return FromBytes(view.data(), view.size(), header, nullptr);
          },
          py::arg("data"), py::arg("header") = true,
          "Reads a binary buffer (a bytes-like object) as the library writes it. header=False: four leading "
          "bytes come before the header and are skipped unread. Raises Error for a buffer the library refuses "
          "(truncated, or of a version older than 2).")
      .def("to_bytes", &ToBytes, py::arg("header") = true,
           "The binary buffer of the signature (bytes): header (version, dimension, preconditioning count), "
           "preconditioning block and value block, each block padded to 16 bytes. header=False puts four zero "
           "bytes before the header, the layout from_bytes(data, header=False) reads.")
      .def_static(
          "from_xml", [](py::handle text) { return FromXmlText(ToUtf8(text, "text"), nullptr); }, py::arg("text"),
          "Reads a signature document (str): root <signature dim=...> with one <values> element of 8-digit "
          "hexadecimal tokens. The document has no preconditioning values.")
      .def("to_xml", &ToXml, py::kw_only(), py::arg("drop_precond") = false,
           "The signature document of the values (str). Raises Error for a signature without values, and for "
           "one with preconditioning values unless drop_precond=True (the document has no place for them).")
      .def_static("read", &Read, py::arg("path"), py::arg("form") = py::none(), py::kw_only(),
                  py::arg("header") = true,
                  "Reads a signature file. form=None recognises the form from the content as plm3dindex does "
                  "(an XML document starts with '<', after an optional byte-order mark and white space; "
                  "anything else is a binary buffer); 'xml' or 'bin' forces it. header=False: a binary buffer "
                  "with four leading bytes before its header. Raises FileError when the file cannot be read, "
                  "Error when its content is refused.")
      .def("write", &Write, py::arg("path"), py::arg("form") = py::none(), py::kw_only(), py::arg("header") = true,
           py::arg("drop_precond") = false,
           "Writes the signature to a file, replacing it whole: form 'bin' or 'xml', or None for the form the "
           "extension names (.bin, .xml). The XML file is the library's (ToXMLFile); a binary file is replaced "
           "durably (written beside the target, then renamed over it). Raises FileError when the file cannot "
           "be written.")
      .def("__eq__",
           [](Signature& a, py::object b) -> py::object {
             if (!py::isinstance<Signature>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(Equal(a, b.cast<Signature&>()));
           })
      .def("__repr__", [](Signature& s) {
        return "<plm3dindex.Signature dimension=" + std::to_string(Dimension(s.sig.get())) +
               " precond=" + std::to_string(PrecondCount(s.sig.get())) + ">";
      });
}

}  // namespace plm3dpy
