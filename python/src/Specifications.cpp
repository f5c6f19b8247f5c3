// plm3dindex.Specifications: a specification set of the library, read
// from and written to configuration documents.

#include "Bindings.h"
#include "Support.h"

#include "VYTRawCollint.h"

#include <pybind11/stl.h>

#include <cstring>
#include <utility>
#include <vector>

namespace plm3dpy {

namespace {

// The most of a configuration document read into memory, as the tool does.
constexpr uint64_t kDocumentLimit = uint64_t(1) << 30;

// Python's hold on one library specification set. Each instance made in this file starts from
// NewSpecifications, which throws instead of returning a null, so the functions below dereference
// specs without testing it.
struct Specifications {
  VYTComponent_var<VYTISimilarSpecifications> specs;
};

// True for the single form, false for the multiple form; None chooses by
// the file's name.
int ParseForm(py::handle form) {
  // -1 is the third answer, neither form: Read tests for forced < 0 before it compares with 1.
  if (form.is_none()) return -1;
  if (!PyUnicode_Check(form.ptr())) throw py::type_error("form must be 'single', 'multiple' or None");
  const std::string text = py::str(form);
  if (text == "single") return 1;
  if (text == "multiple") return 0;
  throw py::value_error("form must be 'single', 'multiple' or None, not '" + text + "'");
}

const char* FormName(bool single) { return single ? "single" : "multiple"; }

// Loads a configuration file into a new set. The file is opened here even when the library will
// read it by path, so a missing file or a directory is raised as a FileError with its errno before
// the library tries to read it.
Specifications Read(py::handle pathObject, py::handle formObject) {
  const int forced = ParseForm(formObject);
  const Path path = ToPath(pathObject);
  Specifications s{NewSpecifications()};
  VYTISimilarSpecifications* specs = s.specs.get();
  const bool singleByName = specs->isBefore2016configFile(ToLibrary(path.native));
  // A forced form wins over the path. With form='single' and a path for which singleByName is
  // false, forced is 1 and single becomes true; the two differ, so the document is staged below.
  const bool single = forced < 0 ? singleByName : forced == 1;

  // A regular file whose name selects the wanted form is read by the
  // library by its path; anything else is read here and handed over under
  // a name that selects the form.
  InputFile in(path);
  // Declared outside the block so that the staged document lives through FromXMLFile and through
  // the replacement of its path in the diagnostics.
  std::unique_ptr<StagedDocument> staged;
  std::string libraryPath = path.native;
  if (!in.Regular() || singleByName != single) {
    std::string text;
    {
      // Reading a pipe can block for long, so other Python threads run meanwhile. ReadAll reports
      // errors by throwing the C++ type Failure, which needs no GIL; the release object takes the
      // GIL back while the stack unwinds.
      py::gil_scoped_release release;
      text = in.ReadAll(kDocumentLimit, "a configuration document");
    }
    // The name is picked to select the wanted form, but the test is given a whole path, so the
    // lambda checks the complete staged path and not the name alone.
    staged = Stage(text, single ? "specs.xml" : "Multi.xml", path.shown, [&](const std::string& at) {
      return specs->isBefore2016configFile(ToLibrary(at)) == single;
    });
    libraryPath = staged->Path();
  }
  // The reader prints its diagnostics on standard output: they are taken
  // from there, with the GIL held all the while (see StdoutCapture).
  HRESULT hr;
  std::string printed;
  {
    StdoutCapture capture;
    hr = specs->FromXMLFile(ToLibrary(libraryPath));
    printed = capture.Finish();
  }
  // Diagnostics may name the staged path, which means nothing to the caller; the path the caller
  // gave is put in its place.
  if (staged) printed = Replaced(printed, libraryPath, path.shown);
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  if (FAILED(hr)) {
    if (printed.empty())
      printed = single ? "not a configuration document (its root element must be <simspecs>)"
                       : "not a configuration document";
    FailIn(path.shown, hr, printed);
  }
  if (!printed.empty()) {
    // The read succeeded, so the remarks become a warning. Under a filter that turns warnings into
    // errors this call throws, and the set just read is dropped.
    py::module_ warnings = py::module_::import("warnings");
    warnings.attr("warn")(ToPython(path.shown + ": " + printed), py::module_::import("builtins").attr("RuntimeWarning"),
                          2);
  }
  return s;
}

Specifications FromXml(py::handle textObject) {
  const std::string text = ToUtf8(textObject, "text");
  // The search covers the full length, since a Python str can hold NULs. The offset counts UTF-8
  // bytes: for 'é' followed by NUL it is 2.
  if (const void* nul = std::memchr(text.data(), '\0', text.size()))
    Fail(E_FAIL, "NUL character at offset " + std::to_string(static_cast<const char*>(nul) - text.data()) +
                     " (not allowed in XML)");
  Specifications s{NewSpecifications()};
  HRESULT hr;
  {
    // The set is still local to this call, so no other Python thread can reach it while the GIL is
    // released.
    py::gil_scoped_release release;
    ClearLastError();
    hr = s.specs->FromXMLString(ToLibrary(text));
  }
  if (FAILED(hr))
    Fail(hr, TakeLastError(hr, "not a configuration document (its root element must be <simspecs>)"));
  return s;
}

const char kCannotBuild[] = "cannot write the settings as a document (is every name an XML name?)";

py::str ToXml(Specifications& s) {
  VYTUnicodeString text;
  ClearLastError();
  const HRESULT hr = s.specs->ToXMLString(text);
  if (FAILED(hr)) Fail(hr, TakeLastError(hr, kCannotBuild));
  return ToPython(text);
}

// Writes through the library's ToXMLFile and, on failure, builds the document again in memory to
// tell two causes apart: Error for settings that make no document, FileError for a file that could
// not be written.
void Write(Specifications& s, py::handle pathObject) {
  const Path path = ToPath(pathObject);
  ClearLastError();
  const HRESULT hr = s.specs->ToXMLFile(ToLibrary(path.native));
  if (SUCCEEDED(hr)) return;
  // Taken before the probe, because the ClearLastError ahead of it would wipe this message.
  const std::string message = TakeLastError(hr, "cannot write the file");
  // A document that cannot be built is the settings' failure; one that can
  // was not written to the file.
  VYTUnicodeString probe;
  ClearLastError();
  const HRESULT built = s.specs->ToXMLString(probe);
  // The code stays that of the failed write, while the message explains the failed build.
  if (FAILED(built)) FailIn(path.shown, hr, TakeLastError(built, kCannotBuild));
  FailFile(path.shown, 0, message, hr);
}

// Walks the library's 1-based index until GetNameAndValue fails, which is taken as the end; a set
// that fails at 1 gives an empty list.
std::vector<std::pair<py::str, py::str>> Settings(Specifications& s) {
  std::vector<std::pair<py::str, py::str>> settings;
  VYTUnicodeString name, value;
  for (int i = 1; SUCCEEDED(s.specs->GetNameAndValue(i, &name, &value)); ++i)
    settings.emplace_back(ToPython(name), ToPython(value));
  return settings;
}

// Finds the end the same way as Settings, so len() costs a pass over the whole set. With three
// settings the call fails at i = 4 and 3 is returned.
int Count(Specifications& s) {
  VYTUnicodeString name, value;
  int i = 1;
  while (SUCCEEDED(s.specs->GetNameAndValue(i, &name, &value))) ++i;
  return i - 1;
}

// Any failure of GetValue counts as not found. A name that is not str still throws TypeError from
// ToUtf8, so a caller that must not raise tests the type first.
bool Lookup(Specifications& s, py::handle name, VYTUnicodeString& value) {
  return SUCCEEDED(s.specs->GetValue(ToLibrary(ToUtf8(name, "a setting's name")), value));
}

// Takes the getter as a member pointer, so that getNbSigs, getNbSteps and getVersion share one
// failure check.
int Counter(HRESULT (VYTISimilarSpecifications::*get)(int*), Specifications& s) {
  int n = 0;
  const HRESULT hr = (s.specs.get()->*get)(&n);
  if (FAILED(hr)) Fail(hr, "the library gave no count");
  return n;
}

}  // namespace

void BindSpecifications(py::module_& m) {
  py::class_<Specifications>(m, "Specifications", R"doc(
A specification set of the library: named text settings of a similarity
configuration, in order, with the description of the document they were
read from (number of signatures, settings per signature, steps, version).

``Specifications()`` is an empty set (version 418, one step, no signature).
``specs[name]`` is the value of the first setting of that name;
``specs[name] = value`` sets it, or appends a setting.
)doc")
      .def(py::init([] { return Specifications{NewSpecifications()}; }), "An empty specification set.")
      .def_static("read", &Read, py::arg("path"), py::arg("form") = py::none(),
                  "Reads a configuration file. form=None takes the form the library chooses from the path "
                  "(form_of): the single form, unless the path holds 'Multi', 'SVLF', 'CNN' or 'SDD'; "
                  "'single' or 'multiple' overrides it. The library's diagnostics (which it prints) are the "
                  "message of the Error raised; a read that succeeds with diagnostics warns (RuntimeWarning).")
      .def_static(
          "form_of",
          [](py::handle pathObject) {
            const Path path = ToPath(pathObject);
            // The form test is a method of the set, so an empty one is made just to ask it; the
            // file itself is not opened and need not exist.
            Specifications s{NewSpecifications()};
            return FormName(s.specs->isBefore2016configFile(ToLibrary(path.native)));
          },
          py::arg("path"),
          "The form ('single' or 'multiple') in which the library reads a configuration file of that path.")
      .def_static("from_xml", &FromXml, py::arg("text"),
                  "Reads a configuration document (str) in the single form.")
      .def("to_xml", &ToXml, "The settings as a single-form document (str).")
      .def("write", &Write, py::arg("path"),
           "Writes the settings as a single-form document into the file, replacing it whole (the library's "
           "ToXMLFile). Raises FileError when the file cannot be written, Error when a name is no XML name.")
      .def_property_readonly("settings", &Settings,
                             "The settings, in order, as a list of (name, value) pairs (a name can occur more "
                             "than once after reading).")
      .def("__len__", &Count, "The number of settings.")
      .def(
          "__getitem__",
          [](Specifications& s, py::handle name) {
            VYTUnicodeString value;
            if (!Lookup(s, name, value)) throw py::key_error(std::string(py::str(name)));
            return ToPython(value);
          },
          py::arg("name"), "The value of the first setting of that name; KeyError when there is none.")
      .def(
          "__setitem__",
          [](Specifications& s, py::handle name, py::handle value) {
            s.specs->SetValue(ToLibrary(ToUtf8(name, "a setting's name")), ToLibrary(ToUtf8(value, "a setting's value")));
          },
          py::arg("name"), py::arg("value"),
          "Sets the value of the first setting of that name, or appends a new setting.")
      .def(
          "__contains__",
          [](Specifications& s, py::handle name) {
            // Membership of a non-string is simply False, as in a dict with str keys: 5 in specs
            // does not raise.
            if (!PyUnicode_Check(name.ptr())) return false;
            VYTUnicodeString value;
            return Lookup(s, name, value);
          },
          py::arg("name"))
      .def(
          "get",
          [](Specifications& s, py::handle name, py::object fallback) -> py::object {
            VYTUnicodeString value;
            if (!Lookup(s, name, value)) return fallback;
            return ToPython(value);
          },
          py::arg("name"), py::arg("default") = py::none(),
          "The value of the first setting of that name, or `default`.")
      .def_property_readonly(
          "signature_count", [](Specifications& s) { return Counter(&VYTISimilarSpecifications::getNbSigs, s); },
          "The number of signatures the document read describes (1 for the single form, 0 for a new set).")
      .def_property_readonly(
          "specs_per_signature",
          [](Specifications& s) {
            VYTRawCollint counts;
            const HRESULT hr = s.specs->getNbSpecs(&counts);
            if (FAILED(hr)) Fail(hr, "the library gave no counts");
            std::vector<int> list;
            // The library's list is indexed from 1 to Size() inclusive, the Python list from 0.
            for (int i = 1; i <= counts.Size(); ++i) list.push_back(counts[i]);
            return list;
          },
          "The number of settings read for each signature, in document order (a list of int).")
      .def_property_readonly(
          "steps", [](Specifications& s) { return Counter(&VYTISimilarSpecifications::getNbSteps, s); },
          "The number of steps of the configuration.")
      .def_property(
          "version", [](Specifications& s) { return Counter(&VYTISimilarSpecifications::getVersion, s); },
          [](Specifications& s, int version) { s.specs->setVersion(version); },
          "The version of the configuration's layout: 417 after reading a file in the single form, 418 in the "
          "multiple form and for a new set.")
      .def("__repr__", [](Specifications& s) {
        return "<plm3dindex.Specifications settings=" + std::to_string(Count(s)) +
               " version=" + std::to_string(Counter(&VYTISimilarSpecifications::getVersion, s)) + ">";
      });
}

}  // namespace plm3dpy
