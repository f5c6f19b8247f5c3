// The service's entry points: the document builder, the input-source
// factory and the DOM implementation.

#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTStringsExtras.h"
#include "XmlFailure.h"
#include "XmlNames.h"
#include "XmlNodes.h"
#include "XmlParse.h"
#include "XmlWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vytxml {
namespace {

// The system would take a path only up to its first NUL, and so open
// another file than the one named.
bool HoldsNulCharacter(const VYTUnicodeString& path) {
  return VYTStringView(path).find('\0') != std::string_view::npos;
}

bool IsKnownClassId(const GUID& clsid) { return clsid == CLSID_XML4C_DOM || clsid == CLSID_XML4C_SAX; }

// A source over its own copy of a text, or over a text it was lent.
class InputSource : public VYTISAXInputSource {
public:
  InputSource(VYTUnicodeString text, const VYTUnicodeString& label)
      : _Own(std::move(text)), _Text(VYTStringView(_Own)), _Label(label) {}
  InputSource(std::string_view lent, const VYTUnicodeString& label) : _Text(lent), _Label(label) {}

  HRESULT GetLabel(VYTUnicodeString& label) override {
    return Guarded([&] {
      label = _Label;
      return S_OK;
    });
  }

  std::string_view Text() const { return _Text; }
  std::string_view Label() const { return VYTStringView(_Label); }

private:
  const VYTUnicodeString _Own;
  const std::string_view _Text;
  const VYTUnicodeString _Label;
};

class Sax2Factory : public VYTIXMLSAX2Factory {
public:
  HRESULT CreateInputSource(const VYTUnicodeString& text, const VYTUnicodeString& label,
                            VYTISAXInputSource_var& source) override {
    return Make(VYTUnicodeString(text), label, source);
  }
  HRESULT CreateInputSource(VYTUnicodeString&& text, const VYTUnicodeString& label,
                            VYTISAXInputSource_var& source) override {
    return Make(std::move(text), label, source);
  }
  HRESULT CreateInputSourceOver(const VYTUnicodeString& text, const VYTUnicodeString& label,
                                VYTISAXInputSource_var& source) override {
    return Make(VYTStringView(text), label, source);
  }

private:
  template <class Text>
  static HRESULT Make(Text&& text, const VYTUnicodeString& label, VYTISAXInputSource_var& source) {
    const HRESULT hr = Guarded([&] {
      source.Attach(new InputSource(std::forward<Text>(text), label));
      return S_OK;
    });
    if (FAILED(hr)) source = nullptr;
    return hr;
  }
};

class DomImplementation : public VYTIDOMImplementation {
public:
  HRESULT CreateDocument(const VYTUnicodeString& namespaceURI, const VYTUnicodeString& qualifiedName,
                         const VYTIDOMDocumentType_var&, VYTIDOMDocument_var& doc) override {
    const HRESULT hr = Guarded([&] {
      if (!IsXmlName(VYTStringView(qualifiedName))) {
        return Fail(E_FAIL, "CreateDocument: " + Quoted(VYTStringView(qualifiedName)) + " is not an XML name");
      }
      if (VYTStringView(namespaceURI).find('\0') != std::string_view::npos) {
        return Fail(E_INVALIDARG, "CreateDocument: the namespace URI holds a NUL character");
      }
      auto state = std::make_shared<DocumentState>();
      pugi::xml_node root = state->doc.append_child(pugi::node_element);
      if (!root || !root.set_name(qualifiedName.ConvertToChar())) {
        return Fail(E_OUTOFMEMORY, "CreateDocument: out of memory");
      }
      if (VYTStringSize(namespaceURI) != 0) {
        const std::string_view name = VYTStringView(qualifiedName);
        const size_t colon = name.find(':');
        std::string attr = "xmlns";
        if (colon != std::string_view::npos && colon > 0) attr.append(":").append(name.substr(0, colon));
        pugi::xml_attribute xmlns = root.append_attribute(attr.c_str());
        if (!xmlns.set_value(namespaceURI.ConvertToChar(), VYTStringSize(namespaceURI))) {
          return Fail(E_OUTOFMEMORY, "CreateDocument: out of memory");
        }
      }
      doc = WrapDocument(state);
      return S_OK;
    });
    if (FAILED(hr)) doc = nullptr;
    return hr;
  }
};

HRESULT CheckOptionLists(const VYTListValVYTUnicodeString& names, const VYTListValVYTUnicodeString& values,
                         const char* operation) {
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
  for (int i = 1; i <= names.Size(); ++i) {
    if (names[i] != "VYTIndentation") continue;
    unsigned int value = 0;
    if (!values[i].ConvertToNum(&value) || value > 16) {
      return Fail(E_INVALIDARG, std::string(operation) + ": VYTIndentation must be a number from 0 to 16, not " +
                                    Quoted(VYTStringView(values[i])));
    }
    indent = value;
  }
  return S_OK;
}

// The tree node to write: a document or an element of this service.
const NodeRef* WritableNode(const VYTIDOMNode_var& node, const char* operation) {
  const NodeRef* ref = NodeRefOf(node.get());
  if (ref && (ref->Node().type() == pugi::node_document || ref->Node().type() == pugi::node_element)) return ref;
  Fail(E_INVALIDARG, std::string(operation) + ": the node must be a document or an element of this XML service");
  return nullptr;
}

// The file being written; removed unless the whole text reached it. Only a
// regular file (or one this write creates) is ever removed, never a device
// or pipe the caller named.
class OutputFile {
public:
  explicit OutputFile(const std::string& path) : _Path(path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    _Removable = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
    _File = std::fopen(path.c_str(), "wb");
  }
  ~OutputFile() {
    if (_File) {  // left open by a failure
      std::fclose(_File);
      Discard();
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Get() const { return _File; }
  // Closes the file; true when it was written and closed without error.
  bool Close(bool written) {
    const bool closed = std::fclose(_File) == 0;
    _File = nullptr;
    if (!(written && closed)) Discard();
    return written && closed;
  }

private:
  void Discard() {
    if (_Removable) std::remove(_Path.c_str());
  }

  std::string _Path;
  std::FILE* _File = nullptr;
  bool _Removable = false;
};

class DocumentBuilder : public VYTIXMLDOMDocumentBuilder {
public:
  HRESULT Parse(const VYTUnicodeString& path, VYTIDOMDocument_var& doc,
                const VYTListValVYTUnicodeString& optionNames, const VYTListValVYTUnicodeString& optionValues,
                const VYTISAXEntityResolver_var&, const VYTISAXErrorHandler_var&) override {
    const HRESULT hr = Guarded([&] {
      const HRESULT checked = CheckOptionLists(optionNames, optionValues, "Parse");
      if (FAILED(checked)) return checked;
      if (HoldsNulCharacter(path)) return Fail(E_INVALIDARG, "Parse: the file path holds a NUL character");
      return Finish(ParseFile(std::string(VYTStringView(path))), doc);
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
      const InputSource* input = source ? dynamic_cast<const InputSource*>(source.get()) : nullptr;
      if (!input) {
        return Fail(E_INVALIDARG, "Parse: the input source is null or was not made by this XML service");
      }
      return Finish(ParseText(input->Text(), input->Label()), doc);
    });
    if (FAILED(hr)) doc = nullptr;
    return hr;
  }

  HRESULT GetDOMImplementation(VYTIDOMImplementation_var& impl) override {
    const HRESULT hr = Guarded([&] {
      impl.Attach(new DomImplementation());
      return S_OK;
    });
    if (FAILED(hr)) impl = nullptr;
    return hr;
  }

  HRESULT WriteToFile(const VYTIDOMNode_var& node, const VYTUnicodeString& path,
                      const VYTListValVYTUnicodeString& optionNames,
                      const VYTListValVYTUnicodeString& optionValues) override {
    return Guarded([&] {
      unsigned indent = 0;
      const HRESULT checked = ReadWriteOptions(optionNames, optionValues, "WriteToFile", indent);
      if (FAILED(checked)) return checked;
      const NodeRef* ref = WritableNode(node, "WriteToFile");
      if (!ref) return E_INVALIDARG;
      if (HoldsNulCharacter(path)) return Fail(E_INVALIDARG, "WriteToFile: the file path holds a NUL character");
      OutputFile file(std::string(VYTStringView(path)));
      if (!file.Get()) {
        return Fail(E_FAIL, "Cannot write XML file " + QuotedPath(VYTStringView(path)) + ": " + std::strerror(errno));
      }
      XmlSink sink(file.Get());
      WriteXml(*ref->State(), ref->Node(), indent, sink);
      errno = 0;
      const bool written = sink.Finish();
      if (!file.Close(written)) {
        const std::string reason = errno ? std::strerror(errno) : "write failed";
        return Fail(E_FAIL, "Cannot write XML file " + QuotedPath(VYTStringView(path)) + ": " + reason);
      }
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
      const NodeRef* ref = WritableNode(node, "WriteToString");
      if (!ref) return E_INVALIDARG;
      XmlSink sink;
      WriteXml(*ref->State(), ref->Node(), indent, sink);
      sink.Finish();
      out = VYTStringAdopt(sink.TakeText());
      return S_OK;
    });
  }

private:
  static HRESULT Finish(ParseOutcome outcome, VYTIDOMDocument_var& doc) {
    if (!outcome.state) return Fail(outcome.code, outcome.message);
    doc = WrapDocument(outcome.state);
    return S_OK;
  }
};

}  // namespace
}  // namespace vytxml

HRESULT CreateVYTIXMLDOMDocumentBuilder(VYTIXMLDOMDocumentBuilder_var& builder, const GUID& clsid) {
  using namespace vytxml;
  const HRESULT hr = Guarded([&] {
    if (!IsKnownClassId(clsid)) return Fail(E_FAIL, "CreateVYTIXMLDOMDocumentBuilder: unknown class id");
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
    factory.Attach(new Sax2Factory());
    return S_OK;
  });
  if (FAILED(hr)) factory = nullptr;
  return hr;
}
