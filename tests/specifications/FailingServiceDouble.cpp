/*
 * Stands between a program and its XML service so that tests can make chosen node reads fail. The
 * replaced creation function finds the service's own one and wraps the builder it makes; documents
 * parsed by that builder, their elements, child lists and attribute maps are then wrapped step by
 * step as the caller walks down. Failures arise in the Item calls of lists and maps, which consult
 * one armed failure shared by the whole process. Everything else goes to the real objects, save
 * that appending to a wrapped node is not supported.
 */
#include "FailingServiceDouble.h"

#include "VYTBaseUnknown_var.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNodeList.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTUnicodeString.h"

#include <dlfcn.h>

#include <utility>

namespace {

// Plain globals without locking, so arming and reading documents belong on one thread.
service_double::Failure g_Failure;
bool g_Armed = false;
int g_Made = 0;

// Whether `node`, just had from a list or map of that kind, is to be refused.
bool Refuse(service_double::Failure::Where where, const VYTIDOMNode_var& node) {
  // Each match is refused, not just the first. With ChildItem and the name "values" armed, reading
  // that child twice fails twice and leaves g_Made at 2. A null node, or one whose name cannot be
  // read, is let through.
  if (!g_Armed || g_Failure.where != where || !node) return false;
  VYTUnicodeString name;
  if (FAILED(node->GetNodeName(name)) || name != g_Failure.name.c_str()) return false;
  ++g_Made;
  return true;
}

// Only the interface is named in a call, as the class is deduced from the pointer. The new object
// goes straight into a handle, so no caller holds it bare.
template <class Itf, class Impl>
VYTComponent_var<Itf> Adopt(Impl* made) {
  VYTComponent_var<Itf> handle;
  handle.Attach(made);
  return handle;
}

// Declared early because ChildList wraps its items in Element, whose base in turn hands out
// ChildList.
VYTIDOMNode_var Wrap(const VYTIDOMNode_var& real);
VYTIDOMElement_var WrapElement(const VYTIDOMElement_var& real);

class AttributeMap final : public VYTIDOMNamedNodeMap {
public:
  explicit AttributeMap(VYTIDOMNamedNodeMap_var real) : _Real(std::move(real)) {}

  HRESULT GetLength(unsigned int& length) override { return _Real->GetLength(length); }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    const HRESULT hr = _Real->Item(index, node);
    // The service is asked first, since the name must be known. Its own failures keep their code
    // and are not counted; a refusal clears the node already fetched.
    if (SUCCEEDED(hr) && Refuse(service_double::Failure::AttributeItem, node)) {
      node = nullptr;
      return g_Failure.code;
    }
    return hr;
  }

private:
  VYTIDOMNamedNodeMap_var _Real;
};

class ChildList final : public VYTIDOMNodeList {
public:
  explicit ChildList(VYTIDOMNodeList_var real) : _Real(std::move(real)) {}

  HRESULT GetLength(unsigned int& length) override { return _Real->GetLength(length); }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    // The real node stays in a local until it has passed the check, so a refused child never
    // reaches the caller.
    VYTIDOMNode_var real;
    const HRESULT hr = _Real->Item(index, real);
    if (SUCCEEDED(hr) && Refuse(service_double::Failure::ChildItem, real)) {
      node = nullptr;
      return g_Failure.code;
    }
    node = Wrap(real);
    return hr;
  }

private:
  VYTIDOMNodeList_var _Real;
};

// Failed or null results pass through unwrapped, so a wrapper always has a real list to forward
// to.
VYTIDOMNodeList_var WrapList(HRESULT hr, const VYTIDOMNodeList_var& real) {
  return SUCCEEDED(hr) && real ? Adopt<VYTIDOMNodeList>(new ChildList(real)) : real;
}

// The operations every node kind shares, passed to the real node `_Real`;
// children and attributes come back wrapped.
template <class Itf>
class Forwarding : public Itf {
public:
  explicit Forwarding(VYTComponent_var<Itf> real) : _Real(std::move(real)) {}

  HRESULT GetNodeName(VYTUnicodeString& name) override { return _Real->GetNodeName(name); }
  HRESULT GetNodeValue(VYTUnicodeString& value) override { return _Real->GetNodeValue(value); }
  HRESULT GetChildNodes(VYTIDOMNodeList_var& children) override {
    const HRESULT hr = _Real->GetChildNodes(children);
    // The wrapper stores its own handle to the real list before this assignment replaces the
    // caller's.
    children = WrapList(hr, children);
    return hr;
  }
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& attributes) override {
    const HRESULT hr = _Real->GetAttributes(attributes);
    if (SUCCEEDED(hr) && attributes) attributes = Adopt<VYTIDOMNamedNodeMap>(new AttributeMap(attributes));
    return hr;
  }
  // Reading only: the real service would not know a wrapped child.
  HRESULT AppendChild(const VYTIDOMNode_var&, VYTIDOMNode_var* = nullptr) override { return E_NOTIMPL; }

protected:
  VYTComponent_var<Itf> _Real;
};

// Looking up an attribute by name bypasses the armed failure; only walking the attribute map can
// meet it.
class Element final : public Forwarding<VYTIDOMElement> {
public:
  using Forwarding<VYTIDOMElement>::Forwarding;

  HRESULT GetAttribute(const VYTUnicodeString& name, VYTUnicodeString& value) override {
    return _Real->GetAttribute(name, value);
  }
  HRESULT SetAttribute(const VYTUnicodeString& name, const VYTUnicodeString& value) override {
    return _Real->SetAttribute(name, value);
  }
};

class Document final : public Forwarding<VYTIDOMDocument> {
public:
  using Forwarding<VYTIDOMDocument>::Forwarding;

  HRESULT GetDocumentElement(VYTIDOMElement_var& root) override {
    const HRESULT hr = _Real->GetDocumentElement(root);
    // The root must be wrapped here, or everything below it would be read without the double. It
    // comes from no list, so this call never refuses it.
    root = WrapElement(root);
    return hr;
  }
  HRESULT CreateElement(const VYTUnicodeString& tagName, VYTIDOMElement_var& element) override {
    return _Real->CreateElement(tagName, element);
  }
  HRESULT CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) override {
    return _Real->CreateTextNode(data, text);
  }
};

VYTIDOMElement_var WrapElement(const VYTIDOMElement_var& real) {
  return real ? Adopt<VYTIDOMElement>(new Element(real)) : real;
}

// Elements are wrapped; other nodes are read as the service gives them.
VYTIDOMNode_var Wrap(const VYTIDOMNode_var& real) {
  // The conversion serves as the kind test: a node that is no element gives a null handle and is
  // returned unwrapped.
  const VYTIDOMElement_var element = real;
  return element ? VYTIDOMNode_var(WrapElement(element)) : real;
}

class Builder final : public VYTIXMLDOMDocumentBuilder {
public:
  explicit Builder(VYTIXMLDOMDocumentBuilder_var real) : _Real(std::move(real)) {}

  HRESULT Parse(const VYTUnicodeString& path, VYTIDOMDocument_var& doc, const VYTListValVYTUnicodeString& names,
                const VYTListValVYTUnicodeString& values, const VYTISAXEntityResolver_var& resolver,
                const VYTISAXErrorHandler_var& handler) override {
    const HRESULT hr = _Real->Parse(path, doc, names, values, resolver, handler);
    // Wrapping depends on the document alone, not on the result code, so one delivered along with
    // a failure is wrapped too.
    if (doc) doc = Adopt<VYTIDOMDocument>(new Document(doc));
    return hr;
  }
  HRESULT Parse(const VYTISAXInputSource_var& source, VYTIDOMDocument_var& doc,
                const VYTListValVYTUnicodeString& names, const VYTListValVYTUnicodeString& values,
                const VYTISAXEntityResolver_var& resolver, const VYTISAXErrorHandler_var& handler) override {
    const HRESULT hr = _Real->Parse(source, doc, names, values, resolver, handler);
    if (doc) doc = Adopt<VYTIDOMDocument>(new Document(doc));
    return hr;
  }
  HRESULT GetDOMImplementation(VYTIDOMImplementation_var& impl) override {
    return _Real->GetDOMImplementation(impl);
  }
  HRESULT WriteToFile(const VYTIDOMNode_var& node, const VYTUnicodeString& path,
                      const VYTListValVYTUnicodeString& names, const VYTListValVYTUnicodeString& values) override {
    return _Real->WriteToFile(node, path, names, values);
  }
  HRESULT WriteToString(const VYTIDOMNode_var& node, VYTUnicodeString& out, const VYTListValVYTUnicodeString& names,
                        const VYTListValVYTUnicodeString& values) override {
    return _Real->WriteToString(node, out, names, values);
  }

private:
  VYTIXMLDOMDocumentBuilder_var _Real;
};

// Must match the creation function's signature exactly, because dlsym returns an untyped pointer
// that the compiler cannot check.
typedef HRESULT (*CreateBuilder)(VYTIXMLDOMDocumentBuilder_var&, const GUID&);

// The service's own function: the next definition of this symbol after the
// executable's, found under the name the executable's definition has.
CreateBuilder RealCreate() {
  // Looked up once, on first use, and kept, even when the result is null. Taking the name from
  // dladdr avoids writing out the mangled C++ name. RTLD_NEXT then skips this definition, which
  // would otherwise be found again and call itself without end.
  static const CreateBuilder real = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CreateVYTIXMLDOMDocumentBuilder), &info) || !info.dli_sname)
      return CreateBuilder(nullptr);
    return reinterpret_cast<CreateBuilder>(dlsym(RTLD_NEXT, info.dli_sname));
  }();
  return real;
}

}  // namespace

namespace service_double {

// Replaces any earlier failure and restarts the count. It also affects builders and documents made
// before, since the wrappers check the armed state at each read.
void Arm(const Failure& failure) {
  g_Failure = failure;
  g_Armed = true;
  g_Made = 0;
}

// The count survives, so FailuresMade can still be read afterwards.
void Disarm() { g_Armed = false; }

int FailuresMade() { return g_Made; }

// When false, no service function was found and creating a builder gives E_FAIL.
bool Installed() { return RealCreate() != nullptr; }

}  // namespace service_double

// Preempts the service's definition for every library of the process.
HRESULT CreateVYTIXMLDOMDocumentBuilder(VYTIXMLDOMDocumentBuilder_var& builder, const GUID& clsid) {
  const CreateBuilder real = RealCreate();
  if (!real) {
    builder = nullptr;
    return E_FAIL;
  }
  const HRESULT hr = real(builder, clsid);
  // Wrapped whether or not a failure is armed, so a test may arm one later.
  if (SUCCEEDED(hr) && builder) builder = Adopt<VYTIXMLDOMDocumentBuilder>(new Builder(builder));
  return hr;
}
