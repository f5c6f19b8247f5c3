#include "XmlNodes.h"

#include "VYTIDOMAttr.h"
#include "VYTIDOMComment.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNodeList.h"
#include "VYTIDOMText.h"
#include "VYTStringsExtras.h"
#include "XmlFailure.h"
#include "XmlNames.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace vytxml {
namespace {

bool HoldsNul(const VYTUnicodeString& s) { return VYTStringView(s).find('\0') != std::string_view::npos; }

// Replaces `out` with `text`, reusing the room `out` already has. (Should
// that room be too small and growing it fail, `out` is left empty.)
void SetText(VYTUnicodeString& out, const char* text) {
  out.Reset();
  VYTStringAppend(out, std::string_view(text));
}

const char* KindName(pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_document: return "document";
    case pugi::node_element: return "element";
    case pugi::node_pcdata: return "text";
    case pugi::node_cdata: return "CDATA section";
    case pugi::node_comment: return "comment";
    case pugi::node_pi: return "processing instruction";
    default: return "node";
  }
}

// ----- lists -----

class Element;

class NodeList final : public VYTIDOMNodeList {
public:
  NodeList(std::shared_ptr<DocumentState> state, std::vector<pugi::xml_node> nodes)
      : _State(std::move(state)), _Nodes(std::move(nodes)) {}
  ~NodeList() override;

  HRESULT GetLength(unsigned int& length) override {
    length = static_cast<unsigned int>(_Nodes.size());
    return S_OK;
  }

  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    if (index >= _Nodes.size()) {
      node = nullptr;
      return Fail(E_INVALIDARG, "VYTIDOMNodeList::Item: index " + std::to_string(index) +
                                    " out of range (length " + std::to_string(_Nodes.size()) + ")");
    }
    const HRESULT hr = Guarded([&] {
      node = Handle(_Nodes[index]);
      return S_OK;
    });
    if (FAILED(hr)) node = nullptr;
    return hr;
  }

private:
  VYTIDOMNode_var Handle(pugi::xml_node node);

  std::shared_ptr<DocumentState> _State;
  std::vector<pugi::xml_node> _Nodes;
  // The element component last handed out, kept aside with a reference of
  // the list's own (see Handle).
  std::atomic<Element*> _Spare{nullptr};
};

class Attr final : public VYTIDOMAttr {
public:
  Attr(std::shared_ptr<DocumentState> state, pugi::xml_attribute attr) : _State(std::move(state)), _Attr(attr) {}

  HRESULT GetNodeType(NodeType& type) override {
    type = ATTRIBUTE_NODE;
    return S_OK;
  }
  HRESULT GetNodeName(VYTUnicodeString& name) override { return GetName(name); }
  HRESULT GetNodeValue(VYTUnicodeString& value) override { return GetValue(value); }
  HRESULT GetName(VYTUnicodeString& name) override {
    return Guarded([&] {
      SetText(name, _Attr.name());
      return S_OK;
    });
  }
  HRESULT GetValue(VYTUnicodeString& value) override {
    return Guarded([&] {
      SetText(value, _Attr.value());
      return S_OK;
    });
  }
  HRESULT GetChildNodes(VYTIDOMNodeList_var& children) override {
    return Guarded([&] {
      VYTIDOMNodeList_var list;
      list.Attach(new NodeList(_State, {}));
      children = list;
      return S_OK;
    });
  }
  HRESULT GetChildElements(VYTIDOMNodeList_var& children) override { return GetChildNodes(children); }
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& attributes) override {
    attributes = nullptr;
    return S_OK;
  }
  HRESULT AppendChild(const VYTIDOMNode_var&, VYTIDOMNode_var* appended) override {
    if (appended) *appended = nullptr;
    return Fail(E_FAIL, "AppendChild: an attribute cannot have children");
  }

private:
  std::shared_ptr<DocumentState> _State;
  pugi::xml_attribute _Attr;
};

// The attributes of an element as they were when taken; the first few are
// held inline, so the common element needs no array of its own. Attributes
// are only ever added (SetAttribute), so a snapshot of n attributes is the
// element's first n attributes for as long as the element has n of them.
class AttributeSnapshot {
public:
  AttributeSnapshot(const AttributeSnapshot&) = delete;
  AttributeSnapshot& operator=(const AttributeSnapshot&) = delete;

  explicit AttributeSnapshot(pugi::xml_node element) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      if (_Count < kInline) {
        new (&_Inline[_Count].attr) pugi::xml_attribute(a);
      } else {
        if (_More.empty()) {
          _More.reserve(2 * kInline);
          for (const Slot& held : _Inline) _More.push_back(held.attr);
        }
        _More.push_back(a);
      }
      ++_Count;
    }
  }

  size_t Count() const { return _Count; }
  pugi::xml_attribute At(size_t index) const { return _Count <= kInline ? _Inline[index].attr : _More[index]; }

  // Whether `element` still has exactly the attributes taken.
  bool IsCurrent(pugi::xml_node element) const {
    size_t count = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      if (++count > _Count) return false;
    }
    return count == _Count;
  }

private:
  // An attribute handle written only when used: the library's default
  // constructor is out of line, and most slots stay unused.
  union Slot {
    Slot() {}
    pugi::xml_attribute attr;
  };

  static constexpr size_t kInline = 4;
  Slot _Inline[kInline];
  std::vector<pugi::xml_attribute> _More;
  size_t _Count = 0;
};

// What every attribute map does, over its snapshot; State() is the storage
// that attribute handles made from it keep alive.
class AttributeMapBase : public VYTIDOMNamedNodeMap {
public:
  explicit AttributeMapBase(pugi::xml_node element) : _Attributes(element) {}

  HRESULT GetLength(unsigned int& length) override {
    length = static_cast<unsigned int>(_Attributes.Count());
    return S_OK;
  }

  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    if (index >= _Attributes.Count()) {
      node = nullptr;
      return Fail(E_INVALIDARG, "VYTIDOMNamedNodeMap::Item: index " + std::to_string(index) + " out of range (length " +
                                    std::to_string(_Attributes.Count()) + ")");
    }
    const HRESULT hr = Guarded([&] {
      node.Attach(new Attr(State(), _Attributes.At(index)));
      return S_OK;
    });
    if (FAILED(hr)) node = nullptr;
    return hr;
  }

  HRESULT GetItemNameAndValue(unsigned int index, VYTUnicodeString& name, VYTUnicodeString& value) override {
    if (index >= _Attributes.Count()) {
      name.Reset();
      value.Reset();
      return Fail(E_INVALIDARG, "VYTIDOMNamedNodeMap::GetItemNameAndValue: index " + std::to_string(index) +
                                    " out of range (length " + std::to_string(_Attributes.Count()) + ")");
    }
    return Guarded([&] {
      const pugi::xml_attribute a = _Attributes.At(index);
      SetText(name, a.name());
      SetText(value, a.value());
      return S_OK;
    });
  }

  const AttributeSnapshot& Attributes() const { return _Attributes; }

protected:
  virtual const std::shared_ptr<DocumentState>& State() const = 0;

private:
  AttributeSnapshot _Attributes;
};

// A map of its own: it keeps the document alive by itself.
class NamedNodeMap final : public AttributeMapBase {
public:
  NamedNodeMap(std::shared_ptr<DocumentState> state, pugi::xml_node element)
      : AttributeMapBase(element), _State(std::move(state)) {}

protected:
  const std::shared_ptr<DocumentState>& State() const override { return _State; }

private:
  std::shared_ptr<DocumentState> _State;
};

// ----- what every tree node does -----

VYTIDOMNode::NodeType TypeOf(pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_document: return VYTIDOMNode::DOCUMENT_NODE;
    case pugi::node_element: return VYTIDOMNode::ELEMENT_NODE;
    case pugi::node_cdata: return VYTIDOMNode::CDATA_SECTION_NODE;
    case pugi::node_comment: return VYTIDOMNode::COMMENT_NODE;
    case pugi::node_pi: return VYTIDOMNode::PROCESSING_INSTRUCTION_NODE;
    case pugi::node_doctype: return VYTIDOMNode::DOCUMENT_TYPE_NODE;
    default: return VYTIDOMNode::TEXT_NODE;
  }
}

HRESULT NodeName(pugi::xml_node node, VYTUnicodeString& name) {
  return Guarded([&] {
    switch (node.type()) {
      case pugi::node_document: name = "#document"; break;
      case pugi::node_pcdata: name = "#text"; break;
      case pugi::node_cdata: name = "#cdata-section"; break;
      case pugi::node_comment: name = "#comment"; break;
      default: SetText(name, node.name()); break;
    }
    return S_OK;
  });
}

HRESULT NodeValue(pugi::xml_node node, VYTUnicodeString& value) {
  return Guarded([&] {
    // Elements and the document have no value (and the tree library keeps
    // none for them with these parse options).
    if (node.type() == pugi::node_element || node.type() == pugi::node_document) {
      value.Reset();
    } else {
      SetText(value, node.value());
    }
    return S_OK;
  });
}

HRESULT ChildNodes(const NodeRef& self, bool elementsOnly, VYTIDOMNodeList_var& children) {
  return Guarded([&] {
    std::vector<pugi::xml_node> nodes;
    const pugi::xml_node parking = self.State()->parking;
    const bool anyParking = static_cast<bool>(parking);
    for (pugi::xml_node c = self.Node().first_child(); c; c = c.next_sibling()) {
      if (elementsOnly && c.type() != pugi::node_element) continue;
      if (!anyParking || c != parking) nodes.push_back(c);
    }
    children.Attach(new NodeList(self.State(), std::move(nodes)));
    return S_OK;
  });
}

HRESULT Attributes(const NodeRef& self, VYTIDOMNamedNodeMap_var& attributes) {
  if (self.Node().type() != pugi::node_element) {
    attributes = nullptr;
    return S_OK;
  }
  return Guarded([&] {
    attributes.Attach(new NamedNodeMap(self.State(), self.Node()));
    return S_OK;
  });
}

HRESULT Append(const NodeRef& self, const VYTIDOMNode_var& newChild) {
  if (!newChild) return Fail(E_INVALIDARG, "AppendChild: null child");
  // Attributes have no NodeRef, so this finds every node that can be placed;
  // the others are told apart only for the message.
  const NodeRef* child = NodeRefOf(newChild.get());
  if (!child) {
    if (dynamic_cast<VYTIDOMAttr*>(newChild.get())) return Fail(E_FAIL, "AppendChild: an attribute cannot be a child");
    return Fail(E_INVALIDARG, "AppendChild: the child was not made by this XML service");
  }
  if (child->State() != self.State()) return Fail(E_FAIL, "AppendChild: the child belongs to another document");

  const pugi::xml_node parent = self.Node();
  const pugi::xml_node node = child->Node();
  if (parent.type() != pugi::node_element && parent.type() != pugi::node_document) {
    return Fail(E_FAIL, std::string("AppendChild: a ") + KindName(parent.type()) + " cannot have children");
  }
  if (node.type() == pugi::node_document) return Fail(E_FAIL, "AppendChild: a document cannot be a child");
  for (pugi::xml_node p = parent; p; p = p.parent()) {
    if (p == node) {
      return Fail(E_FAIL, "AppendChild: a node cannot become a child of itself or of its descendants");
    }
  }
  if (parent.type() == pugi::node_document) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      return Fail(E_FAIL, "AppendChild: a document cannot hold text");
    }
    if (node.type() == pugi::node_element) {
      const pugi::xml_node parking = self.State()->parking;
      for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && c != parking && c != node) {
          return Fail(E_FAIL, "AppendChild: the document already has a root element");
        }
      }
    }
  }
  if (!pugi::xml_node(parent).append_move(node)) return Fail(E_OUTOFMEMORY, "AppendChild: out of memory");
  return S_OK;
}

// Tree node components share this; Itf is the public interface they show.
// The NodeRef is a member, not a second base: with the interface as the only
// base, casting a node handle to its interface (which readers do for every
// node they visit) stays on the runtime's fast single-inheritance path.
template <class Itf>
class Node : public Itf {
public:
  Node(std::shared_ptr<DocumentState> state, pugi::xml_node node) : _Ref(std::move(state), node) {}

  const NodeRef& Ref() const { return _Ref; }

  HRESULT GetNodeType(VYTIDOMNode::NodeType& type) override {
    type = TypeOf(_Ref.Node());
    return S_OK;
  }
  HRESULT GetNodeName(VYTUnicodeString& name) override { return NodeName(_Ref.Node(), name); }
  HRESULT GetNodeValue(VYTUnicodeString& value) override { return NodeValue(_Ref.Node(), value); }
  HRESULT GetChildNodes(VYTIDOMNodeList_var& children) override {
    const HRESULT hr = ChildNodes(_Ref, false, children);
    if (FAILED(hr)) children = nullptr;
    return hr;
  }
  HRESULT GetChildElements(VYTIDOMNodeList_var& children) override {
    const HRESULT hr = ChildNodes(_Ref, true, children);
    if (FAILED(hr)) children = nullptr;
    return hr;
  }
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& attributes) override {
    const HRESULT hr = Attributes(_Ref, attributes);
    if (FAILED(hr)) attributes = nullptr;
    return hr;
  }
  HRESULT AppendChild(const VYTIDOMNode_var& newChild, VYTIDOMNode_var* appended) override {
    const HRESULT hr = Guarded([&] { return Append(_Ref, newChild); });
    // Set last: `appended` may be the very handle passed as `newChild`.
    if (appended) {
      if (SUCCEEDED(hr)) {
        *appended = newChild;
      } else {
        *appended = nullptr;
      }
    }
    return hr;
  }

protected:
  NodeRef _Ref;
};

// The attribute map an element hands out of itself. It is part of the
// element's component and shares its reference count: a handle on the map
// keeps the element, and so the document, alive. Readers that ask each
// element they visit for its attributes then make no component for them.
class ElementMap final : public AttributeMapBase {
public:
  ElementMap(VYTBaseUnknown& owner, const NodeRef& ref) : AttributeMapBase(ref.Node()), _Owner(owner), _Ref(ref) {}

  ULONG AddRef() override { return _Owner.AddRef(); }
  // May destroy the element and this map with it: nothing is touched after.
  ULONG Release() override { return _Owner.Release(); }

protected:
  const std::shared_ptr<DocumentState>& State() const override { return _Ref.State(); }

private:
  VYTBaseUnknown& _Owner;
  const NodeRef& _Ref;
};

class Element final : public Node<VYTIDOMElement> {
public:
  using Node::Node;

  // The element's own map when it is free to take or still shows the
  // element's attributes; a map of its own otherwise (after SetAttribute
  // added one, so that maps taken before keep what they showed).
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& attributes) override {
    int state = kNoMap;
    if (_MapState.compare_exchange_strong(state, kMakingMap, std::memory_order_acquire)) {
      const HRESULT hr = Guarded([&] {
        _Map.emplace(*this, _Ref);
        return S_OK;
      });
      if (FAILED(hr)) {  // a throwing emplace leaves no map behind
        _MapState.store(kNoMap, std::memory_order_release);
        attributes = nullptr;
        return hr;
      }
      _MapState.store(kMapReady, std::memory_order_release);
      attributes = VYTIDOMNamedNodeMap_var(&*_Map);
      return S_OK;
    }
    // Another thread making the map, or the map out of date: a map of its own.
    if (state == kMapReady && _Map->Attributes().IsCurrent(_Ref.Node())) {
      attributes = VYTIDOMNamedNodeMap_var(&*_Map);
      return S_OK;
    }
    return Node::GetAttributes(attributes);
  }

  HRESULT GetAttribute(const VYTUnicodeString& name, VYTUnicodeString& value) override {
    return Guarded([&] {
      const pugi::xml_attribute a =
          HoldsNul(name) ? pugi::xml_attribute() : _Ref.Node().attribute(name.ConvertToChar());
      if (!a) {
        value.Reset();
        return S_FALSE;
      }
      SetText(value, a.value());
      return S_OK;
    });
  }

  HRESULT SetAttribute(const VYTUnicodeString& name, const VYTUnicodeString& value) override {
    if (!IsXmlName(VYTStringView(name)))
      return Fail(E_FAIL, "SetAttribute: " + Quoted(VYTStringView(name)) + " is not an XML name");
    if (HoldsNul(value)) return Fail(E_INVALIDARG, "SetAttribute: the value holds a NUL character");
    return Guarded([&] {
      pugi::xml_node node = _Ref.Node();
      pugi::xml_attribute a = node.attribute(name.ConvertToChar());
      const bool added = !a;
      if (added) a = node.append_attribute(name.ConvertToChar());
      if (!a || !a.set_value(value.ConvertToChar(), VYTStringSize(value))) {
        if (added && a) node.remove_attribute(a);
        return Fail(E_OUTOFMEMORY, "SetAttribute: out of memory");
      }
      return S_OK;
    });
  }

  // Makes this component stand for `node`, another element of the same
  // document. Only for a component nobody else holds: no handle on it or on
  // its map is left.
  void Rebind(pugi::xml_node node) {
    _Map.reset();
    _MapState.store(kNoMap, std::memory_order_relaxed);
    _Ref.Rebind(node);
  }

private:
  enum : int { kNoMap, kMakingMap, kMapReady };
  std::atomic<int> _MapState{kNoMap};
  std::optional<ElementMap> _Map;
};

NodeList::~NodeList() {
  if (Element* spare = _Spare.exchange(nullptr, std::memory_order_acquire)) spare->Release();
}

// Every item gets a component of its own: a released one is never handed
// out again for another node.
VYTIDOMNode_var NodeList::Handle(pugi::xml_node node) { return WrapNode(_State, node); }

// Text, CDATA and comment nodes: a node whose data is its value.
template <class Itf>
class CharacterData : public Node<Itf> {
public:
  using Node<Itf>::Node;

  HRESULT GetData(VYTUnicodeString& data) override {
    return Guarded([&] {
      SetText(data, this->_Ref.Node().value());
      return S_OK;
    });
  }
};

class Text final : public CharacterData<VYTIDOMText> {
public:
  using CharacterData<VYTIDOMText>::CharacterData;

  HRESULT GetDataView(std::string_view& data) override {
    data = _Ref.Node().value();
    return S_OK;
  }
};

class Comment final : public CharacterData<VYTIDOMComment> {
public:
  using CharacterData<VYTIDOMComment>::CharacterData;
};

// Processing instructions: a plain node.
class OtherNode final : public Node<VYTIDOMNode> {
public:
  using Node::Node;
};

class Document final : public Node<VYTIDOMDocument> {
public:
  explicit Document(std::shared_ptr<DocumentState> state) : Node(state, state->doc) {}

  HRESULT GetDocumentElement(VYTIDOMElement_var& root) override {
    const HRESULT hr = Guarded([&] {
      VYTIDOMElement_var found;
      const pugi::xml_node parking = _Ref.State()->parking;
      for (pugi::xml_node c = _Ref.Node().first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && c != parking) {
          found.Attach(new Element(_Ref.State(), c));
          break;
        }
      }
      root = found;
      return S_OK;
    });
    if (FAILED(hr)) root = nullptr;
    return hr;
  }

  HRESULT CreateElement(const VYTUnicodeString& tagName, VYTIDOMElement_var& element) override {
    const HRESULT hr = Guarded([&] {
      if (!IsXmlName(VYTStringView(tagName))) {
        return Fail(E_FAIL, "CreateElement: " + Quoted(VYTStringView(tagName)) + " is not an XML name");
      }
      pugi::xml_node parking = _Ref.State()->Parking();
      pugi::xml_node n = parking.append_child(pugi::node_element);
      if (!n || !n.set_name(tagName.ConvertToChar())) {
        if (n) parking.remove_child(n);
        return Fail(E_OUTOFMEMORY, "CreateElement: out of memory");
      }
      element.Attach(new Element(_Ref.State(), n));
      return S_OK;
    });
    if (FAILED(hr)) element = nullptr;
    return hr;
  }

  HRESULT CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) override {
    const HRESULT hr = Guarded([&] {
      if (HoldsNul(data)) return Fail(E_INVALIDARG, "CreateTextNode: the text holds a NUL character");
      pugi::xml_node parking = _Ref.State()->Parking();
      pugi::xml_node n = parking.append_child(pugi::node_pcdata);
      if (!n || !n.set_value(data.ConvertToChar(), VYTStringSize(data))) {
        if (n) parking.remove_child(n);
        return Fail(E_OUTOFMEMORY, "CreateTextNode: out of memory");
      }
      text.Attach(new Text(_Ref.State(), n));
      return S_OK;
    });
    if (FAILED(hr)) text = nullptr;
    return hr;
  }
};

}  // namespace

VYTIDOMNode_var WrapNode(const std::shared_ptr<DocumentState>& state, pugi::xml_node node) {
  VYTIDOMNode_var out;
  switch (node.type()) {
    case pugi::node_document: out.Attach(new Document(state)); break;
    case pugi::node_element: out.Attach(new Element(state, node)); break;
    case pugi::node_pcdata:
    case pugi::node_cdata: out.Attach(new Text(state, node)); break;
    case pugi::node_comment: out.Attach(new Comment(state, node)); break;
    default: out.Attach(new OtherNode(state, node)); break;
  }
  return out;
}

VYTIDOMDocument_var WrapDocument(const std::shared_ptr<DocumentState>& state) {
  VYTIDOMDocument_var out;
  out.Attach(new Document(state));
  return out;
}

namespace {

// The NodeRef of `node` when its most derived class is T. The classes are
// final, so comparing type identities is exact.
template <class T>
const NodeRef* RefIfA(const VYTIDOMNode& node, const std::type_info& type) {
  return type == typeid(T) ? &static_cast<const T&>(node).Ref() : nullptr;
}

}  // namespace

const NodeRef* NodeRefOf(const VYTIDOMNode* node) {
  if (!node) return nullptr;
  const std::type_info& type = typeid(*node);
  const NodeRef* ref = RefIfA<Element>(*node, type);
  if (!ref) ref = RefIfA<Text>(*node, type);
  if (!ref) ref = RefIfA<Document>(*node, type);
  if (!ref) ref = RefIfA<Comment>(*node, type);
  if (!ref) ref = RefIfA<OtherNode>(*node, type);
  return ref;
}

}  // namespace vytxml
