// The service's entry points: the document builder, the input-source
// factory and the DOM implementation.

#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "XmlFailure.h"
#include "XmlNames.h"
#include "XmlTree.h"
#include "XmlFiles.h"
#include "XmlParse.h"
#include "XmlSetup.h"
#include "XmlWrite.h"
#include "VYTStringsExtras.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vytxml {
namespace {

// The view borrows the string's storage, so it must not outlive `s` or a change to it. The length
// is passed explicitly: a text with a NUL inside keeps its full size, which is what lets
// HoldsNulCharacter find one.
std::string_view View(const VYTUnicodeString& s) {
  return std::string_view(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInChar()));
}

// The system would take a path only up to its first NUL, and so open
// another file than the one named.
bool HoldsNulCharacter(const VYTUnicodeString& path) { return View(path).find('\0') != std::string_view::npos; }

bool IsKnownClassId(const GUID& clsid) { return clsid == CLSID_XML4C_DOM || clsid == CLSID_XML4C_SAX; }

// A source over its own copy of a text.
class InputSource : public VYTISAXInputSource {
public:
  InputSource(const VYTUnicodeString& text, const VYTUnicodeString& label) : _Text(text), _Label(label) {}
  // Only the text is moved; the label is copied in both constructors. Moving into a const member
  // works because this is its initialisation.
  InputSource(VYTUnicodeString&& text, const VYTUnicodeString& label) : _Text(std::move(text)), _Label(label) {}

  HRESULT GetLabel(VYTUnicodeString& label) override {
    return Guarded([&] {
      label = _Label;
      return S_OK;
    });
  }

  // NUL-terminated, as the parser needs.
  std::string_view Text() const { return View(_Text); }
  std::string_view Label() const { return View(_Label); }

private:
  // Both strings are const and set once, so the views given out by Text and Label stay good for as
  // long as the source lives, and parsing it again sees the same text.
  const VYTUnicodeString _Text;
  const VYTUnicodeString _Label;
};

class Sax2Factory : public VYTIXMLSAX2Factory {
public:
  HRESULT CreateInputSource(const VYTUnicodeString& text, const VYTUnicodeString& label,
                            VYTISAXInputSource_var& source) override {
    return Make(text, label, source);
  }
  HRESULT CreateInputSource(VYTUnicodeString&& text, const VYTUnicodeString& label,
                            VYTISAXInputSource_var& source) override {
    return Make(std::move(text), label, source);
  }

private:
  // `Text` is deduced from the overload that calls: a const reference picks InputSource's copying
  // constructor, an rvalue its moving one. Without std::forward the named parameter would be an
  // lvalue and a large text would be copied.
  template <class Text>
  static HRESULT Make(Text&& text, const VYTUnicodeString& label, VYTISAXInputSource_var& source) {
    const HRESULT hr = Guarded([&] {
      source.Attach(new InputSource(std::forward<Text>(text), label));
      return S_OK;
    });
    // Cleared outside the guarded block, so a failure at whichever step also drops a handle the
    // caller had in `source` before the call.
    if (FAILED(hr)) source = nullptr;
    return hr;
  }
};

class DomImplementation : public VYTIDOMImplementation {
public:
  // The document type argument is ignored. The tree is built under a local handle and handed to
  // `doc` as the last step, so a half-built document does not get out.
  HRESULT CreateDocument(const VYTUnicodeString& namespaceURI, const VYTUnicodeString& qualifiedName,
                         const VYTIDOMDocumentType_var&, VYTIDOMDocument_var& doc) override {
    const HRESULT hr = Guarded([&] {
      const std::string_view name = View(qualifiedName);
      if (!IsXmlName(name)) return Fail(E_FAIL, "CreateDocument: " + Quoted(name) + " is not an XML name");
      std::string problem;
      if (!IsXmlText(View(namespaceURI), problem)) {
        return Fail(E_INVALIDARG, "CreateDocument: the namespace URI " + problem);
      }
      // `made` must stay in scope while the raw pointers below are used: the store, the root and
      // the attribute belong to the document it holds.
      VYTIDOMDocument_var made = NewDocument(StoreHandle(new DocStore(nullptr)));
      DocStore* store = CoreOf(made.get())->Doc();
      NodeCore* root = store->MakeElement(store->Intern(name));
      // Names are plain text in this tree, so the namespace is recorded as an ordinary attribute
      // on the root. With the URI "urn:x", the name "a:b" has its colon at 1 and gives
      // xmlns:a="urn:x"; the name "b" gives xmlns="urn:x". A colon at position 0 leaves no prefix
      // and also gives plain xmlns. An empty URI adds no attribute.
      if (namespaceURI.GetLengthInChar() > 0) {
        const size_t colon = name.find(':');
        std::string attr = "xmlns";
        if (colon != std::string_view::npos && colon > 0) attr.append(":").append(name.substr(0, colon));
        NodeCore* decl = store->MakeAttr(store->Intern(attr));
        decl->value.assign(View(namespaceURI));
        // The attribute is linked in both directions by hand: its parent here, then the root's
        // attribute list, which takes its memory from the same store's arena.
        decl->_Parent = root;
        root->attributes.Push(store->GetArena(), decl);
      }
      AppendNew(store->Document(), root);
      doc = made;
      return S_OK;
    });
    if (FAILED(hr)) doc = nullptr;
    return hr;
  }
};

HRESULT CheckOptionLists(const VYTListValVYTUnicodeString& names, const VYTListValVYTUnicodeString& values,
                         const char* operation) {
  // Must pass before the values are indexed by a position in the names, as ReadWriteOptions does.
  if (names.Size() == values.Size()) return S_OK;
  return Fail(E_INVALIDARG, std::string(operation) + ": " + std::to_string(names.Size()) + " option names but " +
                                std::to_string(values.Size()) + " values");
}

// The writer's options: "VYTIndentation" = spaces per level, 0 to 16.
HRESULT ReadWriteOptions(const VYTListValVYTUnicodeString& names, const VYTListValVYTUnicodeString& values,
                         const char* operation, unsigned& indent) {
  const HRESULT hr = CheckOptionLists(names, values, operation);
  if (FAILED(hr)) return hr;
  indent = 0;
  // These lists are indexed from 1 up to and including Size(). Names other than VYTIndentation are
  // skipped without an error. When it is given more than once each value is checked and the last
  // one wins: "2" then "4" gives 4, while "2" then "17" is refused.
  for (int i = 1; i <= names.Size(); ++i) {
    if (names[i] != "VYTIndentation") continue;
    unsigned int value = 0;
    if (!values[i].ConvertToNum(&value) || value > 16) {
      return Fail(E_INVALIDARG, std::string(operation) + ": VYTIndentation must be a number from 0 to 16, not " +
                                    Quoted(View(values[i])));
    }
    indent = value;
  }
  return S_OK;
}

// The tree node to write: a document or an element of this service.
const NodeCore* WritableNode(const VYTIDOMNode_var& node, const char* operation) {
  // A null handle and a node without a core here take the same path to the refusal below.
  const NodeCore* core = node ? CoreOf(node.get()) : nullptr;
  if (core && (core->GetKind() == Kind::Document || core->GetKind() == Kind::Element)) return core;
  // The code Fail returns is dropped because this function returns a pointer. The callers return
  // E_INVALIDARG themselves, which must stay the same code as the one recorded here.
  Fail(E_INVALIDARG, std::string(operation) + ": the node must be a document or an element of this XML service");
  return nullptr;
}

// Refuses, before anything is written, a tree whose text would not read
// back.
HRESULT CheckReadable(const NodeCore* core, unsigned indent, const char* operation) {
  // An empty string means the tree can be read back. `indent` must be the value later given to
  // WriteXml, since indentation adds to the length of the text.
  const std::string why = Unreadable(core, indent);
  if (why.empty()) return S_OK;
  return Fail(E_FAIL, std::string(operation) + ": the document would not read back: " + why);
}

class DocumentBuilder : public VYTIXMLDOMDocumentBuilder {
public:
  HRESULT Parse(const VYTUnicodeString& path, VYTIDOMDocument_var& doc,
                const VYTListValVYTUnicodeString& optionNames, const VYTListValVYTUnicodeString& optionValues,
                const VYTISAXEntityResolver_var&, const VYTISAXErrorHandler_var&) override {
    const HRESULT hr = Guarded([&] {
      const HRESULT checked = CheckOptionLists(optionNames, optionValues, "Parse");
      if (FAILED(checked)) return checked;
      if (HoldsNulCharacter(path)) return Fail(E_INVALIDARG, "Parse: the file path holds a NUL character");
      // `doc` is assigned inside Finish and only on success; the earlier returns leave it to the
      // clean-up after the guarded block.
      return Finish(ParseFile(std::string(View(path))), doc);
    });
    if (FAILED(hr)) doc = nullptr;
    return hr;
  }

  HRESULT Parse(const VYTISAXInputSource_var& source, VYTIDOMDocument_var& doc,
                const VYTListValVYTUnicodeString& optionNames, const VYTListValVYTUnicodeString& optionValues,
                const VYTISAXEntityResolver_var&, const VYTISAXErrorHandler_var&) override {
    const HRESULT hr = Guarded([&] {
      const HRESULT checked = CheckOptionLists(optionNames, optionValues, "Parse");
      if (FAILED(checked)) return checked;
      // The interface gives out only the label, so the text has to be reached through the concrete
      // class. A null handle and another implementation of the interface both leave `input` null.
      const InputSource* input = source ? dynamic_cast<const InputSource*>(source.get()) : nullptr;
      if (!input) {
        return Fail(E_INVALIDARG, "Parse: the input source is null or was not made by this XML service");
      }
      // The parser is given views into the source, not copies; the caller's handle keeps them
      // valid during the call.
      return Finish(ParseText(input->Text(), input->Label()), doc);
    });
    if (FAILED(hr)) doc = nullptr;
    return hr;
  }

  HRESULT GetDOMImplementation(VYTIDOMImplementation_var& impl) override {
    const HRESULT hr = Guarded([&] {
      // A new object for each call; the class holds no data, so two of them behave alike.
      impl.Attach(new DomImplementation());
      return S_OK;
    });
    if (FAILED(hr)) impl = nullptr;
    return hr;
  }

  // Options, node, readability and path are checked in that order, before ReplaceWholeFile is
  // called, so a refused request does not touch the target.
  HRESULT WriteToFile(const VYTIDOMNode_var& node, const VYTUnicodeString& path,
                      const VYTListValVYTUnicodeString& optionNames,
                      const VYTListValVYTUnicodeString& optionValues) override {
    return Guarded([&] {
      unsigned indent = 0;
      const HRESULT checked = ReadWriteOptions(optionNames, optionValues, "WriteToFile", indent);
      if (FAILED(checked)) return checked;
      const NodeCore* core = WritableNode(node, "WriteToFile");
      if (!core) return E_INVALIDARG;
      const HRESULT readable = CheckReadable(core, indent, "WriteToFile");
      if (FAILED(readable)) return readable;
      if (HoldsNulCharacter(path)) return Fail(E_INVALIDARG, "WriteToFile: the file path holds a NUL character");
      const std::string target(View(path));
      std::string reason;
      // The callback writes to the file it is handed, not to `target`, and returns the result of
      // Finish so that a failed write is reported to ReplaceWholeFile. `reason` then supplies the
      // end of the error message.
      const bool written = ReplaceWholeFile(target, [&](std::FILE* file) {
        XmlSink sink(file);
        WriteXml(core, indent, sink);
        return sink.Finish();
      }, reason);
      if (!written) return Fail(E_FAIL, "Cannot write XML file " + QuotedPath(target) + ": " + reason);
      return S_OK;
    });
  }

  HRESULT WriteToString(const VYTIDOMNode_var& node, VYTUnicodeString& out,
                        const VYTListValVYTUnicodeString& optionNames,
                        const VYTListValVYTUnicodeString& optionValues) override {
    return Guarded([&] {
      unsigned indent = 0;
      const HRESULT checked = ReadWriteOptions(optionNames, optionValues, "WriteToString", indent);
      if (FAILED(checked)) return checked;
      const NodeCore* core = WritableNode(node, "WriteToString");
      if (!core) return E_INVALIDARG;
      const HRESULT readable = CheckReadable(core, indent, "WriteToString");
      if (FAILED(readable)) return readable;
      // Made without a file, the sink gathers the text in memory, and TakeText hands it over once
      // Finish has run. `out` is assigned after that, which is why a failure in an earlier step
      // leaves it unchanged.
      XmlSink sink;
      WriteXml(core, indent, sink);
      sink.Finish();
      out = VYTStringAdopt(sink.TakeText());
      return S_OK;
    });
  }

private:
  // A null document in the outcome marks a failed parse; its code and message then become the last
  // error. The outcome is taken by value so that its handle can be moved out.
  static HRESULT Finish(ParseOutcome outcome, VYTIDOMDocument_var& doc) {
    if (!outcome.doc) return Fail(outcome.code, outcome.message);
    doc = std::move(outcome.doc);
    return S_OK;
  }
};

}  // namespace
}  // namespace vytxml

HRESULT CreateVYTIXMLDOMDocumentBuilder(VYTIXMLDOMDocumentBuilder_var& builder, const GUID& clsid) {
  using namespace vytxml;
  const HRESULT hr = Guarded([&] {
    if (!IsKnownClassId(clsid)) return Fail(E_FAIL, "CreateVYTIXMLDOMDocumentBuilder: unknown class id");
    // Runs after the class id is accepted, so an unknown id sets nothing up, and before the
    // builder exists, so a caller cannot parse with it too early.
    Setup();
    builder.Attach(new DocumentBuilder());
    return S_OK;
  });
  if (FAILED(hr)) builder = nullptr;
  return hr;
}

HRESULT CreateVYTIXMLSAX2Factory(VYTIXMLSAX2Factory_var& factory, const GUID& clsid) {
  using namespace vytxml;
  const HRESULT hr = Guarded([&] {
    if (!IsKnownClassId(clsid)) return Fail(E_FAIL, "CreateVYTIXMLSAX2Factory: unknown class id");
    // The same order as for the builder, so either object may be created first.
    Setup();
    factory.Attach(new Sax2Factory());
    return S_OK;
  });
  if (FAILED(hr)) factory = nullptr;
  return hr;
}
