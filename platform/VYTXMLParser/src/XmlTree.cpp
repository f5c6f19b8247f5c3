#include "XmlTree.h"

#include "XmlFailure.h"
#include "XmlMemory.h"
#include "XmlNames.h"
#include "XmlSetup.h"
#include "VYTStringsExtras.h"

#include <libxml/parser.h>
#include <libxml/dict.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace vytxml {

// ----- arena -----

void Arena::Free::operator()(void* p) const { std::free(p); }

void* Arena::Allocate(size_t size, size_t align) {
  size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(_Cursor)) & (align - 1);
  if (!_Cursor || pad + size > _Room) {
    const size_t chunk = std::max(kChunk, size + align);
    // Not cleared: every object placed here is constructed in place.
    std::unique_ptr<std::byte, Free> block(static_cast<std::byte*>(AllocateBlock(chunk)));
    if (!block) throw std::bad_alloc();
    _Chunks.push_back(std::move(block));
    _Cursor = _Chunks.back().get();
    _Room = chunk;
    pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(_Cursor)) & (align - 1);
  }
  std::byte* p = _Cursor + pad;
  _Cursor = p + size;
  _Room -= pad + size;
  return p;
}

void LongText::Append(const char* data, size_t size, size_t room) {
  if (size == 0) return;
  if (_Frozen) {  // more text after all: a block of its own again
    if (_Size > SIZE_MAX - size - 1) throw std::length_error("XML service: text too long");
    auto* block = static_cast<char*>(AllocateBlock(_Size + size + 1));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, _Frozen.get(), _Size);
    _Frozen.reset();
    _Data = block;
    _Capacity = _Size + size + 1;
  }
  if (size > SIZE_MAX - _Size - 1) throw std::length_error("XML service: text too long");
  const size_t needed = _Size + size + 1;  // and the NUL
  if (needed > _Capacity) {
    const size_t capacity = std::max(needed, room + 1);
    void* grown = ReallocateBlock(_Data, capacity);
    if (!grown) throw std::bad_alloc();
    _Data = static_cast<char*>(grown);
    _Capacity = capacity;
  }
  std::memcpy(_Data + _Size, data, size);
  _Size += size;
}

void LongText::Freeze() noexcept {
  if (_Frozen || !_Data) return;
  _Data[_Size] = '\0';
  if (_Capacity > _Size + 1) {
    if (void* trimmed = ReallocateBlock(_Data, _Size + 1)) {  // a failed trim keeps the room
      _Data = static_cast<char*>(trimmed);
      _Capacity = _Size + 1;
    }
  }
  struct FreeText {
    void operator()(const char* p) const { std::free(const_cast<char*>(p)); }
  };
  // Handed over from a unique_ptr, since shared_ptr's other constructors
  // free the block when they cannot allocate its count; from a unique_ptr
  // a failure changes nothing. The text then stays whole in its own block
  // and is read from there (copied, not shared): Freeze never throws, as it
  // runs where an exception must not go (between libxml2's callbacks).
  std::unique_ptr<const char, FreeText> block(_Data);
  try {
    _Frozen = std::shared_ptr<const char>(std::move(block));
  } catch (...) {
    block.release();
    return;
  }
  _Data = nullptr;
  _Capacity = 0;
}

void LongText::Adopt(std::shared_ptr<const char> block, size_t size) {
  std::free(_Data);
  _Data = nullptr;
  _Capacity = 0;
  _Frozen = std::move(block);
  _Size = size;
}

template <class T>
void NodeArray<T>::Grow(Arena& arena) {
  const uint64_t wanted = _Capacity ? 2ull * _Capacity : 4;
  if (wanted > UINT32_MAX) throw std::length_error("XML service: too many nodes in one list");
  T** data = static_cast<T**>(arena.Allocate(sizeof(T*) * wanted, alignof(T*)));
  if (_Size) std::memcpy(data, _Data, sizeof(T*) * _Size);
  _Data = data;
  _Capacity = static_cast<uint32_t>(wanted);
}

template class NodeArray<NodeCore>;

namespace {

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Document: return "a document";
    case Kind::Element: return "an element";
    case Kind::Text: return "a text node";
    case Kind::CData: return "a CDATA section";
    case Kind::Comment: return "a comment";
    case Kind::PI: return "a processing instruction";
    case Kind::Attr: return "an attribute";
  }
  return "a node";
}

void SetText(VYTUnicodeString& out, std::string_view text) { VYTStringAssign(out, text); }

// Runs `body` with the outputs left empty on failure.
template <class Out, class F>
HRESULT Filled(Out& out, F&& body) noexcept {
  const HRESULT hr = Guarded(std::forward<F>(body));
  if (FAILED(hr)) out = nullptr;
  return hr;
}

}  // namespace

// ----- lists and maps -----

// A node's children: live, like a DOM's, so an item is always the node now at
// that position. Item is constant time.
// The list of a node that cannot have children has no owner and stays empty.
class ChildList final : public VYTIDOMNodeList {
public:
  ChildList(DocStore* doc, NodeCore* owner) : _Doc(doc), _Owner(owner) {}
  ULONG AddRef() override { return _Doc->AddRef(); }
  ULONG Release() override { return _Doc->Release(); }

  HRESULT GetLength(unsigned int& length) override {
    length = _Owner ? _Owner->children.Size() : 0;
    return S_OK;
  }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    const uint32_t n = _Owner ? _Owner->children.Size() : 0;
    if (index >= n) {
      node = nullptr;
      return Fail(E_INVALIDARG, "VYTIDOMNodeList::Item: index " + std::to_string(index) + " out of range (length " +
                                    std::to_string(n) + ")");
    }
    node = _Owner->children[index]->Component();
    return S_OK;
  }

private:
  DocStore* const _Doc;
  NodeCore* const _Owner;
};

class AttributeMap final : public VYTIDOMNamedNodeMap {
public:
  AttributeMap(DocStore*, NodeCore* owner) : _Owner(owner) {}
  ULONG AddRef() override { return _Owner->Doc()->AddRef(); }
  ULONG Release() override { return _Owner->Doc()->Release(); }

  HRESULT GetLength(unsigned int& length) override {
    length = _Owner->attributes.Size();
    return S_OK;
  }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override;

private:
  NodeCore* const _Owner;
};

// ----- nodes -----

// The operations every node kind shares, over its NodeCore.
template <class Itf>
class NodeImpl : public Itf, public NodeCore {
public:
  NodeImpl(DocStore* doc, Kind kind) : NodeCore(doc, kind) {}

  VYTIDOMNode* Component() override { return this; }
  ULONG AddRef() override { return Doc()->AddRef(); }
  ULONG Release() override { return Doc()->Release(); }

  HRESULT GetNodeName(VYTUnicodeString& out) override {
    return Guarded([&] {
      switch (GetKind()) {
        case Kind::Document: SetText(out, "#document"); break;
        case Kind::Text: SetText(out, "#text"); break;
        case Kind::CData: SetText(out, "#cdata-section"); break;
        case Kind::Comment: SetText(out, "#comment"); break;
        default: SetText(out, name);
      }
      return S_OK;
    });
  }
  HRESULT GetNodeValue(VYTUnicodeString& out) override {
    return Guarded([&] {
      if (longText && longText->Frozen()) {
        out = VYTStringShare(longText->Frozen(), longText->View().size());  // shared, not copied
        return S_OK;
      }
      SetText(out, Value());
      return S_OK;
    });
  }
  HRESULT GetChildNodes(VYTIDOMNodeList_var& out) override {
    return Filled(out, [&] {
      out = HoldsChildren() ? Doc()->ListOf(this) : Doc()->EmptyList();
      return S_OK;
    });
  }
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& out) override {
    return Filled(out, [&] {
      out = GetKind() == Kind::Element ? Doc()->MapOf(this) : nullptr;
      return S_OK;
    });
  }
  HRESULT AppendChild(const VYTIDOMNode_var& newChildIn, VYTIDOMNode_var* appended) override {
    // A handle of its own first: `appended` may be the very handle given.
    const VYTIDOMNode_var newChild = newChildIn;
    if (appended) *appended = nullptr;
    return Guarded([&] {
      NodeCore* child = newChild ? CoreOf(newChild.get()) : nullptr;
      if (!child) return Fail(E_FAIL, "AppendChild: the child is null or not a node of this XML service");
      if (!HoldsChildren()) {
        return Fail(E_FAIL, "AppendChild: " + std::string(KindName(GetKind())) + " cannot have children");
      }
      if (child->Doc() != Doc()) return Fail(E_FAIL, "AppendChild: the child belongs to another document");
      if (child->GetKind() == Kind::Document || child->GetKind() == Kind::Attr) {
        return Fail(E_FAIL, "AppendChild: " + std::string(KindName(child->GetKind())) + " cannot be a child");
      }
      for (NodeCore* up = this; up; up = up->Parent()) {
        if (up == child) return Fail(E_FAIL, "AppendChild: a node cannot be appended to itself or its descendant");
      }
      if (GetKind() == Kind::Document) {
        if (child->GetKind() == Kind::Text || child->GetKind() == Kind::CData) {
          return Fail(E_FAIL, "AppendChild: a document cannot hold text");
        }
        if (child->GetKind() == Kind::Element) {
          for (NodeCore* c : children) {
            if (c->GetKind() == Kind::Element && c != child) {
              return Fail(E_FAIL, "AppendChild: the document has a root element already");
            }
          }
        }
      }
      // Room first, so that a failure leaves the child where it was.
      children.ReserveOneMore(Doc()->GetArena());
      if (NodeCore* old = child->Parent()) {
        for (uint32_t i = 0; i < old->children.Size(); ++i) {
          if (old->children[i] == child) {
            old->children.Erase(i);
            break;
          }
        }
      }
      children.Push(Doc()->GetArena(), child);
      child->_Parent = this;
      if (appended) *appended = newChild;
      return S_OK;
    });
  }
};

class AttrNode final : public NodeImpl<VYTIDOMAttr> {
public:
  AttrNode(DocStore* doc, std::string_view attrName) : NodeImpl(doc, Kind::Attr) { name = attrName; }
  HRESULT GetName(VYTUnicodeString& out) override { return GetNodeName(out); }
  HRESULT GetValue(VYTUnicodeString& out) override { return GetNodeValue(out); }
  // An attribute is not a child: appending to it or appending it fails.
};

HRESULT AttributeMap::Item(unsigned int index, VYTIDOMNode_var& node) {
  const uint32_t n = _Owner->attributes.Size();
  if (index >= n) {
    node = nullptr;
    return Fail(E_INVALIDARG, "VYTIDOMNamedNodeMap::Item: index " + std::to_string(index) + " out of range (length " +
                                  std::to_string(n) + ")");
  }
  node = _Owner->attributes[index]->Component();
  return S_OK;
}

class ElementNode final : public NodeImpl<VYTIDOMElement> {
public:
  ElementNode(DocStore* doc, std::string_view tag) : NodeImpl(doc, Kind::Element) { name = tag; }

  HRESULT GetAttribute(const VYTUnicodeString& attrName, VYTUnicodeString& out) override {
    return Guarded([&] {
      const std::string_view wanted(attrName.ConvertToChar(), static_cast<size_t>(attrName.GetLengthInChar()));
      for (NodeCore* a : attributes) {
        if (a->name == wanted) {
          SetText(out, a->value);
          return S_OK;
        }
      }
      out.Reset();
      return S_FALSE;
    });
  }

  HRESULT SetAttribute(const VYTUnicodeString& attrName, const VYTUnicodeString& attrValue) override {
    return Guarded([&] {
      const std::string_view n(attrName.ConvertToChar(), static_cast<size_t>(attrName.GetLengthInChar()));
      const std::string_view v(attrValue.ConvertToChar(), static_cast<size_t>(attrValue.GetLengthInChar()));
      if (!IsXmlName(n)) return Fail(E_FAIL, "SetAttribute: " + Quoted(n) + " is not an XML name");
      std::string problem;
      if (!IsXmlText(v, problem)) return Fail(E_INVALIDARG, "SetAttribute: the value of " + Quoted(n) + " " + problem);
      for (NodeCore* a : attributes) {
        if (a->name == n) {
          a->value.assign(v.data(), v.size());
          return S_OK;
        }
      }
      std::string copy(v);
      NodeCore* attr = Doc()->MakeAttr(Doc()->Intern(n));
      attributes.Push(Doc()->GetArena(), attr);
      attr->value = std::move(copy);
      attr->_Parent = this;
      return S_OK;
    });
  }
};

class DocumentNode final : public NodeImpl<VYTIDOMDocument> {
public:
  explicit DocumentNode(DocStore* doc) : NodeImpl(doc, Kind::Document) {}

  HRESULT GetDocumentElement(VYTIDOMElement_var& root) override {
    root = nullptr;
    for (NodeCore* c : children) {
      if (c->GetKind() == Kind::Element) {
        root = static_cast<ElementNode*>(c);
        break;
      }
    }
    return S_OK;
  }

  HRESULT CreateElement(const VYTUnicodeString& tagName, VYTIDOMElement_var& element) override {
    return Filled(element, [&] {
      const std::string_view n(tagName.ConvertToChar(), static_cast<size_t>(tagName.GetLengthInChar()));
      if (!IsXmlName(n)) return Fail(E_FAIL, "CreateElement: " + Quoted(n) + " is not an XML name");
      element = static_cast<ElementNode*>(Doc()->MakeElement(Doc()->Intern(n)));
      return S_OK;
    });
  }

  HRESULT CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) override;
};

class CharDataNode final : public NodeImpl<VYTIDOMText> {
public:
  CharDataNode(DocStore* doc, Kind kind) : NodeImpl(doc, kind) {}
  HRESULT GetData(VYTUnicodeString& out) override { return GetNodeValue(out); }
};

class CommentNode final : public NodeImpl<VYTIDOMComment> {
public:
  explicit CommentNode(DocStore* doc) : NodeImpl(doc, Kind::Comment) {}
  HRESULT GetData(VYTUnicodeString& out) override { return GetNodeValue(out); }
};

class PINode final : public NodeImpl<VYTIDOMNode> {
public:
  PINode(DocStore* doc, std::string_view target) : NodeImpl(doc, Kind::PI) { name = target; }
};

HRESULT DocumentNode::CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) {
  return Filled(text, [&] {
    const std::string_view d(data.ConvertToChar(), static_cast<size_t>(data.GetLengthInChar()));
    std::string problem;
    if (!IsXmlText(d, problem)) return Fail(E_INVALIDARG, "CreateTextNode: the text " + problem);
    // A long text the caller holds shared is kept shared, not copied.
    std::shared_ptr<const char> shared = VYTStringShared(data);
    std::string copy;
    std::unique_ptr<LongText> kept;
    if (shared) {
      kept = std::make_unique<LongText>();
      kept->Adopt(std::move(shared), d.size());
    } else {
      copy.assign(d.data(), d.size());
    }
    NodeCore* node = Doc()->MakeCharData(Kind::Text);
    node->value = std::move(copy);
    node->longText = std::move(kept);
    text = static_cast<CharDataNode*>(node);
    return S_OK;
  });
}

// ----- the store -----

DocStore::DocStore(void* names) : _Names(names) {
  if (_Names) {
    xmlDictReference(static_cast<xmlDictPtr>(_Names));  // the last step: nothing after it can throw
  } else {
    Setup();
    _Names = xmlDictCreate();
    if (!_Names) throw std::bad_alloc();
  }
}

DocStore::~DocStore() {
  for (NodeCore* n = _Made; n;) {
    NodeCore* next = n->_NextMade;
    if (ChildList* list = n->_Children.load(std::memory_order_relaxed)) list->~ChildList();
    if (AttributeMap* map = n->_Attributes.load(std::memory_order_relaxed)) map->~AttributeMap();
    n->~NodeCore();
    n = next;
  }
  if (ChildList* empty = _Empty.load(std::memory_order_relaxed)) empty->~ChildList();
  xmlDictFree(static_cast<xmlDictPtr>(_Names));
}

ULONG DocStore::Release() {
  const ULONG left = _Refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::string_view DocStore::Intern(std::string_view name) {
  auto* dict = static_cast<xmlDictPtr>(_Names);
  const auto* raw = reinterpret_cast<const xmlChar*>(name.data());
  if (xmlDictOwns(dict, raw) == 1 && name.data()[name.size()] == '\0') return name;
  if (name.size() > static_cast<size_t>(INT32_MAX)) throw std::length_error("XML service: name too long");
  // Null when an allocation failed. (When the table grows and an entry
  // cannot be moved, libxml2 drops it silently: the name is then interned
  // again on its next lookup, which costs room, never a wrong name.)
  const xmlChar* kept = xmlDictLookup(dict, raw, static_cast<int>(name.size()));
  if (!kept) throw std::bad_alloc();
  return std::string_view(reinterpret_cast<const char*>(kept), name.size());
}

template <class T, class... Args>
T* DocStore::Make(Args&&... args) {
  void* place = _Arena.Allocate(sizeof(T), alignof(T));
  T* node = ::new (place) T(this, std::forward<Args>(args)...);
  node->_NextMade = _Made;
  _Made = node;
  return node;
}

NodeCore* DocStore::MakeDocument() { return _Document = Make<DocumentNode>(); }
NodeCore* DocStore::MakeElement(std::string_view name) { return Make<ElementNode>(name); }
NodeCore* DocStore::MakeAttr(std::string_view name) { return Make<AttrNode>(name); }
NodeCore* DocStore::MakePI(std::string_view target) { return Make<PINode>(target); }
NodeCore* DocStore::MakeCharData(Kind kind) {
  if (kind == Kind::Comment) return Make<CommentNode>();
  return Make<CharDataNode>(kind);
}

// Lists and maps are made on first request, under the store's lock: readers
// of one document may ask from several threads at once.
template <class T>
T* DocStore::Once(std::atomic<T*>& slot, NodeCore* owner) {
  if (T* made = slot.load(std::memory_order_acquire)) return made;
  std::lock_guard<std::mutex> guard(_Lock);
  if (T* made = slot.load(std::memory_order_relaxed)) return made;
  T* made = ::new (_Arena.Allocate(sizeof(T), alignof(T))) T(this, owner);
  slot.store(made, std::memory_order_release);
  return made;
}

ChildList* DocStore::EmptyList() { return Once(_Empty, static_cast<NodeCore*>(nullptr)); }
ChildList* DocStore::ListOf(NodeCore* node) { return Once(node->_Children, node); }
AttributeMap* DocStore::MapOf(NodeCore* element) { return Once(element->_Attributes, element); }

NodeCore* CoreOf(VYTIDOMNode* node) { return dynamic_cast<NodeCore*>(node); }

VYTIDOMDocument_var NewDocument(StoreHandle store) {
  VYTIDOMDocument_var doc;
  NodeCore* node = store->Document() ? store->Document() : store->MakeDocument();
  doc.Attach(static_cast<DocumentNode*>(node));
  store.release();  // the document's handle holds that reference now
  return doc;
}

void AppendNew(NodeCore* parent, NodeCore* child) {
  parent->children.Push(parent->Doc()->GetArena(), child);
  child->_Parent = parent;
}

}  // namespace vytxml
