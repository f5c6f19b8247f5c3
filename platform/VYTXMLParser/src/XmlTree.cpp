#include "XmlTree.h"

#include "XmlFailure.h"
#include "XmlMemory.h"
#include "XmlNames.h"
#include "XmlSetup.h"
#include "VYTObjectModelerExtras.h"
#include "VYTStringsExtras.h"

#include <libxml/parser.h>
#include <libxml/dict.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>

namespace vytxml {

// ----- arena -----

void Arena::Free::operator()(void* p) const { std::free(p); }
void NameTable::Free::operator()(void* p) const { std::free(p); }

void* Arena::AllocateInNewChunk(size_t size, size_t align) {
  size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(_Cursor)) & (align - 1);
  if (size > SIZE_MAX - 2 * align) throw std::bad_alloc();
  if (!_Cursor || pad + size > _Room) {
    TakeChunk(std::max(kChunk, size + align));
    pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(_Cursor)) & (align - 1);
  }
  std::byte* p = _Cursor + pad;
  _Cursor = p + size;
  _Room -= pad + size;
  return p;
}

// Nodes are few in a small document, so the first chunks are small.
void* NodeArena::ReserveInNewChunk(size_t size, Arena& arena) {
  const size_t first = 2 * 1024;
  const size_t inArena = 8 * 1024;
  const size_t most = 64 * 1024;
  const size_t room = std::max(size, _Last ? std::min(2 * _Last->size, most) : first);
  const bool own = room > inArena;
  Chunk* chunk = own ? static_cast<Chunk*>(AllocateBlock(sizeof(Chunk) + room))
                     : static_cast<Chunk*>(arena.Allocate(sizeof(Chunk) + room, alignof(Chunk)));
  if (!chunk) throw std::bad_alloc();
  chunk->next = nullptr;
  chunk->used = 0;
  chunk->size = room;
  chunk->own = own;
  if (_Last) _Last->next = chunk;
  else _First = chunk;
  _Last = chunk;
  return chunk + 1;
}

NodeArena::~NodeArena() {
  for (Chunk* c = _First; c;) {
    Chunk* next = c->next;
    if (c->own) std::free(c);
    c = next;
  }
}

void Arena::ReserveFirst(size_t bytes) {
  if (!_Cursor) TakeChunk(std::min(kChunk, std::max<size_t>(bytes, 256)));
}

void Arena::TakeChunk(size_t chunk) {
  // Not cleared: every object placed here is constructed in place.
  std::unique_ptr<std::byte, Free> block(static_cast<std::byte*>(AllocateBlock(chunk)));
  if (!block) throw std::bad_alloc();
  _Chunks.push_back(std::move(block));
  _Cursor = _Chunks.back().get();
  _Room = chunk;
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
    size_t capacity = std::max(needed, room + 1);
    void* grown = ReallocateBlock(_Data, capacity);
    if (!grown && capacity > needed) {
      // The room asked for is not to be had: growth by doubling, then.
      capacity = std::max(needed, std::min(capacity, 2 * _Capacity));
      grown = ReallocateBlock(_Data, capacity);
    }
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

// Drops any text grown so far and takes the block without copying. The caller vouches that it
// holds `size` bytes followed by a NUL, which Frozen() promises to its readers.
void LongText::Adopt(std::shared_ptr<const char> block, size_t size) {
  std::free(_Data);
  _Data = nullptr;
  _Capacity = 0;
  _Frozen = std::move(block);
  _Size = size;
}

template <class T>
NodeArray<T>::~NodeArray() {
  if (_Capacity > kInArena) std::free(_Data);
}

template <class T>
void NodeArray<T>::Grow(Arena& arena) {
  const uint64_t wanted = 2ull * _Capacity;
  if (wanted > UINT32_MAX || wanted > SIZE_MAX / sizeof(T*)) {
    throw std::length_error("XML service: too many nodes in one list");
  }
  T** data;
  if (wanted <= kInArena) {
    data = static_cast<T**>(arena.Allocate(sizeof(T*) * wanted, alignof(T*)));
    if (_Size) std::memcpy(data, Entries(), sizeof(T*) * _Size);
  } else {
    const bool own = _Capacity > kInArena;  // a block of its own already
    data = static_cast<T**>(ReallocateBlock(own ? _Data : nullptr, sizeof(T*) * static_cast<size_t>(wanted)));
    if (!data) throw std::bad_alloc();  // the block as it was stays
    if (!own && _Size) std::memcpy(data, _Data, sizeof(T*) * _Size);
  }
  _Data = data;
  _Capacity = static_cast<uint32_t>(wanted);
}

// Grow is defined here and only declared in the header, so this instantiation supplies it to other
// sources that push into a NodeArray.
template class NodeArray<NodeCore>;

const NodeArray<NodeCore> kNoNodes{};

namespace {

// Worded with an article to fit into messages such as "AppendChild: a text node cannot have
// children".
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

// A copy of `name` in `arena`, NUL-terminated, for the node that carries it.
std::string_view KeptName(Arena& arena, std::string_view name) {
  auto* copy = static_cast<char*>(arena.Allocate(name.size() + 1, 1));
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  return std::string_view(copy, name.size());
}

// Runs `body` with the outputs left empty on failure.
template <class Out, class F>
HRESULT Filled(Out& out, F&& body) noexcept {
  const HRESULT hr = Guarded(std::forward<F>(body));
  // The caller's handle may still hold an earlier object, hence the clearing. S_FALSE does not
  // count as failed and would leave the output alone.
  if (FAILED(hr)) out = nullptr;
  return hr;
}

}  // namespace

// ----- lists and maps -----

// A node's children: live, like a DOM's, so an item is always the node now at
// that position. Item is constant time.
// The list of a node that cannot have children has no owner and stays empty.
// The store whose count a reference on the component given counts on, when
// it is a component of this service's trees; null otherwise. A handle of
// each kind holds a component of that kind only, so each looks for its own
// classes alone.
inline DocStore* StoreOf(VYTIDOMNode* node);
inline DocStore* StoreOf(VYTIDOMNodeList* list);
inline DocStore* StoreOf(VYTIDOMNamedNodeMap* map);

// Points `out` at `target`, a component of `store`. Every component of a
// document counts its references on the document's one count, so when `out`
// holds a component of the same document already, its reference is handed
// over as it is and the count is left alone.
template <class T>
inline void Hand(VYTComponent_var<T>& out, T* target, DocStore* store) {
  if (target && out && StoreOf(out.get()) == store) {
    out.Detach();
    out.Attach(target);
  } else {
    out = target;
  }
}

class ChildList final : public VYTIDOMNodeList {
public:
  ChildList(DocStore* doc, NodeCore* owner) : _Doc(doc), _Owner(owner) {}
  DocStore* Doc() const { return _Doc; }
  ULONG AddRef() override { return _Doc->AddRef(); }
  ULONG Release() override { return _Doc->Release(); }

  HRESULT GetLength(unsigned int& length) override {
    length = _Owner ? _Owner->Children().Size() : 0;
    return S_OK;
  }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override {
    const uint32_t n = _Owner ? _Owner->Children().Size() : 0;
    if (index >= n) {
      node = nullptr;
      return Fail(E_INVALIDARG, "VYTIDOMNodeList::Item: index " + std::to_string(index) + " out of range (length " +
                                    std::to_string(n) + ")");
    }
    Hand(node, _Owner->Children()[index]->Component(), _Doc);
    return S_OK;
  }

private:
  DocStore* const _Doc;
  NodeCore* const _Owner;
};

class AttributeMap final : public VYTIDOMNamedNodeMap {
public:
  AttributeMap(DocStore*, NodeCore* owner) : _Owner(owner) {}
  NodeCore* Owner() const { return _Owner; }
  DocStore* Doc() const { return _Owner->Doc(); }
  ULONG AddRef() override { return _Owner->Doc()->AddRef(); }
  ULONG Release() override { return _Owner->Doc()->Release(); }

  HRESULT GetLength(unsigned int& length) override {
    length = _Owner->Attributes().Size();
    return S_OK;
  }
  HRESULT Item(unsigned int index, VYTIDOMNode_var& node) override;

private:
  NodeCore* const _Owner;
};

// ----- nodes -----

namespace {

// The operations every node kind shares, over its NodeCore. A node derives
// from its interface alone, so that a cast from one of its interfaces to
// another runs along one line of bases; its NodeCore (a ParentCore for a
// document or an element) is its first member.
template <class Itf, class CoreT = NodeCore>
class NodeImpl : public Itf {
public:
  NodeImpl(DocStore* doc, Kind kind) : _Core(doc, kind) {}

  NodeCore& Core() { return _Core; }
  ULONG AddRef() override { return _Core.Doc()->AddRef(); }
  ULONG Release() override { return _Core.Doc()->Release(); }

  HRESULT GetNodeName(VYTUnicodeString& out) override {
    // Elements, attributes and processing instructions are named by their
    // class; the other kinds share theirs.
    constexpr bool kNamed = std::is_same<Itf, VYTIDOMElement>::value || std::is_same<CoreT, ValuedCore>::value;
    return Guarded([&] {
      if (kNamed) {
        SetText(out, _Core.Name());
        return S_OK;
      }
      switch (_Core.GetKind()) {
        case Kind::Document: SetText(out, "#document"); break;
        case Kind::Text: SetText(out, "#text"); break;
        case Kind::CData: SetText(out, "#cdata-section"); break;
        case Kind::Comment: SetText(out, "#comment"); break;
        default: SetText(out, _Core.Name());
      }
      return S_OK;
    });
  }
  HRESULT GetNodeValue(VYTUnicodeString& out) override {
    return Guarded([&] {
      if (const LongText* text = _Core.Long(); text && text->Frozen()) {
        out = VYTStringShare(text->Frozen(), text->View().size());  // shared, not copied
        return S_OK;
      }
      SetText(out, _Core.Value());
      return S_OK;
    });
  }
  HRESULT GetChildNodes(VYTIDOMNodeList_var& out) override {
    return Filled(out, [&] {
      Hand<VYTIDOMNodeList>(out, _Core.HoldsChildren() ? _Core.Doc()->ListOf(&_Core) : _Core.Doc()->EmptyList(),
                            _Core.Doc());
      return S_OK;
    });
  }
  HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& out) override {
    return Filled(out, [&] {
      if (_Core.GetKind() == Kind::Element) Hand<VYTIDOMNamedNodeMap>(out, _Core.Doc()->MapOf(&_Core), _Core.Doc());
      else out = nullptr;
      return S_OK;
    });
  }
  HRESULT AppendChild(const VYTIDOMNode_var& newChildIn, VYTIDOMNode_var* appended) override {
    // A handle of its own first when the child is to be handed back:
    // `appended` may be the very handle given.
    VYTIDOMNode_var kept;
    if (appended) {
      kept = newChildIn;
      *appended = nullptr;
    }
    const VYTIDOMNode_var& newChild = appended ? kept : newChildIn;
    return Guarded([&] {
      NodeCore* child = newChild ? CoreOf(newChild.get()) : nullptr;
      if (!child) return Fail(E_FAIL, "AppendChild: the child is null or not a node of this XML service");
      if (!_Core.HoldsChildren()) {
        return Fail(E_FAIL, "AppendChild: " + std::string(KindName(_Core.GetKind())) + " cannot have children");
      }
      if (child->Doc() != _Core.Doc()) return Fail(E_FAIL, "AppendChild: the child belongs to another document");
      if (child->GetKind() == Kind::Document || child->GetKind() == Kind::Attr) {
        return Fail(E_FAIL, "AppendChild: " + std::string(KindName(child->GetKind())) + " cannot be a child");
      }
      for (NodeCore* up = &_Core; up; up = up->Parent()) {
        if (up == child) return Fail(E_FAIL, "AppendChild: a node cannot be appended to itself or its descendant");
      }
      if (_Core.GetKind() == Kind::Document) {
        if (child->GetKind() == Kind::Text || child->GetKind() == Kind::CData) {
          return Fail(E_FAIL, "AppendChild: a document cannot hold text");
        }
        if (child->GetKind() == Kind::Element) {
          for (NodeCore* c : _Core.Children()) {
            if (c->GetKind() == Kind::Element && c != child) {
              return Fail(E_FAIL, "AppendChild: the document has a root element already");
            }
          }
        }
      }
      // Room first, so that a failure leaves the child where it was.
      _Core.Children().ReserveOneMore(_Core.Doc()->GetArena());
      if (NodeCore* old = child->Parent()) {
        for (uint32_t i = 0; i < old->Children().Size(); ++i) {
          if (old->Children()[i] == child) {
            old->Children().Erase(i);
            break;
          }
        }
      }
      _Core.Children().Push(_Core.Doc()->GetArena(), child);
      child->_Parent = &_Core;
      if (appended) *appended = newChild;
      return S_OK;
    });
  }

  // Public for the check of its place (kCoreOffset).
  CoreT _Core;
};

class AttrNode final : public NodeImpl<VYTIDOMAttr, ValuedCore> {
public:
  AttrNode(DocStore* doc, std::string_view attrName) : NodeImpl(doc, Kind::Attr) { _Core.SetName(attrName); }
  HRESULT GetName(VYTUnicodeString& out) override { return GetNodeName(out); }
  HRESULT GetValue(VYTUnicodeString& out) override { return GetNodeValue(out); }
  // An attribute is not a child: appending to it or appending it fails.
};

class ElementNode final : public NodeImpl<VYTIDOMElement, ParentCore> {
public:
  ElementNode(DocStore* doc, std::string_view tag) : NodeImpl(doc, Kind::Element) { _Core.SetName(tag); }

  HRESULT GetAttribute(const VYTUnicodeString& attrName, VYTUnicodeString& out) override {
    return Guarded([&] {
      const std::string_view wanted(attrName.ConvertToChar(), static_cast<size_t>(attrName.GetLengthInChar()));
      for (NodeCore* a : _Core.Attributes()) {
        if (a->Name() == wanted) {
          SetText(out, a->Value());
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
      for (NodeCore* a : _Core.Attributes()) {
        if (a->Name() == n) {
          a->SetValue(v);
          return S_OK;
        }
      }
      // The name is kept only for a new attribute: setting one again costs
      // the document nothing more.
      NodeCore* attr = _Core.Doc()->MakeAttr(KeptName(_Core.Doc()->GetArena(), n));
      attr->SetValue(v);
      _Core.Attributes().Push(_Core.Doc()->GetArena(), attr);
      attr->_Parent = &_Core;
      return S_OK;
    });
  }
};

class DocumentNode final : public NodeImpl<VYTIDOMDocument, ParentCore> {
public:
  explicit DocumentNode(DocStore* doc) : NodeImpl(doc, Kind::Document) {}

  HRESULT GetDocumentElement(VYTIDOMElement_var& root) override {
    root = nullptr;
    for (NodeCore* c : _Core.Children()) {
      if (c->GetKind() == Kind::Element) {
        Hand<VYTIDOMElement>(root, static_cast<ElementNode*>(c->Component()), _Core.Doc());
        break;
      }
    }
    return S_OK;
  }

  HRESULT CreateElement(const VYTUnicodeString& tagName, VYTIDOMElement_var& element) override {
    return Filled(element, [&] {
      const std::string_view n(tagName.ConvertToChar(), static_cast<size_t>(tagName.GetLengthInChar()));
      const std::string_view name = _Core.Doc()->InternXmlName(n);
      if (name.empty()) return Fail(E_FAIL, "CreateElement: " + Quoted(n) + " is not an XML name");
      Hand<VYTIDOMElement>(element, static_cast<ElementNode*>(_Core.Doc()->MakeElement(name)->Component()), _Core.Doc());
      return S_OK;
    });
  }

  // Defined below CharDataNode, whose complete type its cast needs.
  HRESULT CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) override;
};

// Serves text nodes and CDATA sections alike; the kind tells them apart.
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

class PINode final : public NodeImpl<VYTIDOMNode, ValuedCore> {
public:
  PINode(DocStore* doc, std::string_view target) : NodeImpl(doc, Kind::PI) { _Core.SetName(target); }
};

// Where a node's core is, the same in every node class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kCoreOffset = offsetof(AttrNode, _Core);
static_assert(offsetof(ElementNode, _Core) == kCoreOffset && offsetof(DocumentNode, _Core) == kCoreOffset &&
                  offsetof(CharDataNode, _Core) == kCoreOffset && offsetof(CommentNode, _Core) == kCoreOffset &&
                  offsetof(PINode, _Core) == kCoreOffset,
              "every node class holds its core at the same place");
#pragma GCC diagnostic pop

// The start of the node whose core is `core`.
void* NodeOf(const NodeCore* core) {
  return reinterpret_cast<std::byte*>(const_cast<NodeCore*>(core)) - kCoreOffset;
}

HRESULT DocumentNode::CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) {
  return Filled(text, [&] {
    const std::string_view d(data.ConvertToChar(), static_cast<size_t>(data.GetLengthInChar()));
    std::string problem;
    if (!IsXmlText(d, problem)) return Fail(E_INVALIDARG, "CreateTextNode: the text " + problem);
    // A long text the caller holds shared is kept shared, not copied.
    std::shared_ptr<const char> shared = VYTStringShared(data);
    std::unique_ptr<LongText> kept;
    if (shared) {
      kept = std::make_unique<LongText>();
      kept->Adopt(std::move(shared), d.size());
    }
    NodeCore* node = _Core.Doc()->MakeCharData(Kind::Text);
    if (kept) node->SetLong(std::move(kept));
    else node->SetValue(d);
    text = static_cast<CharDataNode*>(node->Component());
    return S_OK;
  });
}

// Destroys `node` (of the kind given), answering its size.
template <class T>
size_t DestroyAs(void* node) {
  static_cast<T*>(node)->~T();
  return sizeof(T);
}

// The size of a node of each kind, by the kind's number.
constexpr size_t kNodeSize[] = {sizeof(DocumentNode), sizeof(ElementNode), sizeof(CharDataNode), sizeof(CharDataNode),
                                sizeof(CommentNode),  sizeof(PINode),      sizeof(AttrNode)};
static_assert(static_cast<size_t>(Kind::Attr) + 1 == sizeof(kNodeSize) / sizeof(kNodeSize[0]) &&
                  static_cast<size_t>(Kind::Text) == 2 && static_cast<size_t>(Kind::CData) == 3,
              "a size for every kind, in the kinds' order");

// Ends the node at `place` and the list and map made for it, answering the
// node's size. The store gives the arena back whole, so only a node that
// owns more than its place there (a long value, a block of its own for its
// children or attributes) runs its destructor. The others, whose
// destructors would do nothing but count them gone, and every list and map
// (which own nothing) are added to `gone`, counted as destroyed in one go.
size_t Destroy(void* place, int64_t& gone) {
  NodeCore* n = reinterpret_cast<NodeCore*>(static_cast<std::byte*>(place) + kCoreOffset);
  bool plain;
  if (n->HoldsChildren()) {
    const auto* parent = static_cast<const ParentCore*>(n);
    gone += (parent->part.list.load(std::memory_order_relaxed) ? 1 : 0) +
            (parent->part.map.load(std::memory_order_relaxed) ? 1 : 0);
    plain = !parent->part.children.OwnsBlock() && !parent->part.attributes.OwnsBlock();
  } else {
    plain = !n->Long();
  }
  if (plain) {
    ++gone;
    return kNodeSize[static_cast<size_t>(n->GetKind())];
  }
  switch (n->GetKind()) {
    case Kind::Document: return DestroyAs<DocumentNode>(place);
    case Kind::Element: return DestroyAs<ElementNode>(place);
    case Kind::Attr: return DestroyAs<AttrNode>(place);
    case Kind::Text:
    case Kind::CData: return DestroyAs<CharDataNode>(place);
    case Kind::Comment: return DestroyAs<CommentNode>(place);
    case Kind::PI: return DestroyAs<PINode>(place);
  }
  std::abort();  // every kind is one of the above
}

}  // namespace

HRESULT AttributeMap::Item(unsigned int index, VYTIDOMNode_var& node) {
  NodeCore* const owner = Owner();
  const uint32_t n = owner->Attributes().Size();
  if (index >= n) {
    node = nullptr;
    return Fail(E_INVALIDARG, "VYTIDOMNamedNodeMap::Item: index " + std::to_string(index) + " out of range (length " +
                                  std::to_string(n) + ")");
  }
  Hand(node, owner->Attributes()[index]->Component(), owner->Doc());
  return S_OK;
}

// ----- the store -----

DocStore::DocStore(void* names) : _Names(names) {
  if (_Names) xmlDictReference(static_cast<xmlDictPtr>(_Names));  // the last step: nothing after it can throw
}

DocStore::~DocStore() {
  // Every node made, in the tree or not (made through the API and never
  // appended, or left out by a failed step).
  int64_t gone = 0;
  _Nodes.ForEach([&gone](void* node) { return Destroy(node, gone); });
  if (_Document) Destroy(_DocumentRoom, gone);
  if (_Empty.load(std::memory_order_relaxed)) ++gone;
  VYTComponentsGone(gone);
  if (_Names) xmlDictFree(static_cast<xmlDictPtr>(_Names));
}

ULONG DocStore::Release() {
  // fetch_sub returns the count before the call, so 1 becomes 0 and deletes the store. The
  // acquire-release order lets the deleting thread see what other threads wrote before their
  // releases. Only the local `left` is read afterwards.
  const ULONG left = _Refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::string_view DocStore::InternXmlName(std::string_view name) {
  // Checked and copied into the arena with the node that carries it, as a
  // tree built through the API names its nodes one by one: no table to
  // search or grow, so a name costs the same however many others the
  // document holds.
  return IsXmlName(name) ? KeptName(_Arena, name) : std::string_view();
}

namespace {

// Names are short: eight bytes at a time, each mixed in by a multiply.
uint32_t HashName(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  // The last bytes: two words of four that may overlap, or up to three bytes.
  uint64_t tail = 0;
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    tail = (uint64_t{high} << 32) | low;
  } else if (n > 0) {
    tail = static_cast<unsigned char>(p[0]) | (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(h ^ (h >> 29));
}

}  // namespace

std::string_view NameTable::Intern(Arena& arena, std::string_view name, bool checked) {
  if (name.size() >= UINT32_MAX) throw std::length_error("XML service: name too long");
  const uint32_t hash = HashName(name);
  if (4 * (_Used + 1) > 3 * (_Mask + 1)) Grow();
  for (size_t i = hash & _Mask;; i = (i + 1) & _Mask) {
    Slot& slot = _Slots[i];
    if (!slot.text) {
      if (checked && !IsXmlName(name)) return std::string_view();
      auto* copy = static_cast<char*>(arena.Allocate(name.size() + 1, 1));
      std::memcpy(copy, name.data(), name.size());
      copy[name.size()] = '\0';
      slot = Slot{copy, static_cast<uint32_t>(name.size()), hash};
      ++_Used;
      return std::string_view(copy, name.size());
    }
    if (slot.hash == hash && slot.size == name.size() && std::memcmp(slot.text, name.data(), name.size()) == 0) {
      return std::string_view(slot.text, slot.size);
    }
  }
}

void NameTable::Grow() {
  const size_t count = _Slots ? 2 * (_Mask + 1) : 64;
  if (count > SIZE_MAX / sizeof(Slot)) throw std::bad_alloc();
  std::unique_ptr<Slot[], Free> slots(static_cast<Slot*>(AllocateBlock(count * sizeof(Slot))));
  if (!slots) throw std::bad_alloc();
  std::memset(static_cast<void*>(slots.get()), 0, count * sizeof(Slot));  // all free
  const size_t mask = count - 1;
  for (size_t k = 0; _Slots && k <= _Mask; ++k) {
    const Slot& old = _Slots[k];
    if (!old.text) continue;
    size_t i = old.hash & mask;
    while (slots[i].text) i = (i + 1) & mask;
    slots[i] = old;
  }
  _Slots = std::move(slots);
  _Mask = mask;
}

template <class T, class... Args>
T* DocStore::Make(Args&&... args) {
  static_assert(alignof(T) <= NodeArena::kAlign && sizeof(T) % NodeArena::kAlign == 0, "nodes lie side by side");
  T* node = ::new (_Nodes.Reserve(sizeof(T), _Arena)) T(this, std::forward<Args>(args)...);
  _Nodes.Commit(sizeof(T));
  return node;
}

NodeCore* DocStore::MakeDocument() {
  static_assert(sizeof(DocumentNode) <= kDocumentRoom && alignof(DocumentNode) <= 8, "the document node fits its room");
  if (_Document) return _Document;
  return _Document = &(::new (static_cast<void*>(_DocumentRoom)) DocumentNode(this))->Core();
}
NodeCore* DocStore::MakeElement(std::string_view name) { return &Make<ElementNode>(name)->Core(); }
NodeCore* DocStore::MakeAttr(std::string_view name) { return &Make<AttrNode>(name)->Core(); }
NodeCore* DocStore::MakePI(std::string_view target) { return &Make<PINode>(target)->Core(); }
NodeCore* DocStore::MakeCharData(Kind kind) {
  if (kind == Kind::Comment) return &Make<CommentNode>()->Core();
  return &Make<CharDataNode>(kind)->Core();
}

// Lists and maps are made on first request, one at a time: readers of one
// document may ask from several threads at once. Making one is a few dozen
// instructions, so a thread that finds another at it waits its turn by
// yielding rather than through a mutex.
template <class T>
T* DocStore::Once(std::atomic<T*>& slot, NodeCore* owner) {
  if (T* made = slot.load(std::memory_order_acquire)) return made;
  while (_Making.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  struct Done {
    std::atomic<bool>& making;
    ~Done() { making.store(false, std::memory_order_release); }
  } done{_Making};
  if (T* made = slot.load(std::memory_order_relaxed)) return made;
  T* made = ::new (_Arena.Allocate(sizeof(T), alignof(T))) T(this, owner);
  slot.store(made, std::memory_order_release);
  return made;
}

ChildList* DocStore::EmptyList() { return Once(_Empty, static_cast<NodeCore*>(nullptr)); }
ChildList* DocStore::ListOf(NodeCore* node) { return Once(node->Part()->list, node); }
AttributeMap* DocStore::MapOf(NodeCore* element) { return Once(element->Part()->map, element); }

namespace {

// The node classes have internal linkage, so their type identities compare
// by address: a few comparisons, where a cast to NodeCore would search the
// classes' bases.
// Each identity is this library's own object (the classes are local to it),
// so the identities' addresses are compared, the commonest kinds first.
inline NodeCore* CoreOfComponent(VYTBaseUnknown* node) {
  if (!node) return nullptr;
  const std::type_info* type = &typeid(*node);
  if (type == &typeid(ElementNode)) return &static_cast<ElementNode*>(node)->Core();
  if (type == &typeid(AttrNode)) return &static_cast<AttrNode*>(node)->Core();
  if (type == &typeid(CharDataNode)) return &static_cast<CharDataNode*>(node)->Core();
  if (type == &typeid(DocumentNode)) return &static_cast<DocumentNode*>(node)->Core();
  if (type == &typeid(CommentNode)) return &static_cast<CommentNode*>(node)->Core();
  if (type == &typeid(PINode)) return &static_cast<PINode*>(node)->Core();
  return nullptr;
}

}  // namespace

NodeCore* CoreOf(VYTIDOMNode* node) { return CoreOfComponent(node); }

inline DocStore* StoreOf(VYTIDOMNode* node) {
  const NodeCore* core = CoreOfComponent(node);
  return core ? core->Doc() : nullptr;
}

// The names of lists and maps have external linkage, so type identities
// compare by name; but a list or map of this service is made only here, with
// this library's own (hidden) identity of its class, so the identity's
// address tells it.
inline DocStore* StoreOf(VYTIDOMNodeList* list) {
  return list && &typeid(*list) == &typeid(ChildList) ? static_cast<ChildList*>(list)->Doc() : nullptr;
}

inline DocStore* StoreOf(VYTIDOMNamedNodeMap* map) {
  return map && &typeid(*map) == &typeid(AttributeMap) ? static_cast<AttributeMap*>(map)->Doc() : nullptr;
}

VYTIDOMDocument_var NewDocument(StoreHandle store) {
  VYTIDOMDocument_var doc;
  NodeCore* node = store->Document() ? store->Document() : store->MakeDocument();
  doc.Attach(static_cast<DocumentNode*>(node->Component()));
  store.release();  // the document's handle holds that reference now
  return doc;
}

VYTIDOMNode* NodeCore::Component() const {
  void* node = NodeOf(this);
  switch (GetKind()) {
    case Kind::Document: return static_cast<DocumentNode*>(node);
    case Kind::Element: return static_cast<ElementNode*>(node);
    case Kind::Attr: return static_cast<AttrNode*>(node);
    case Kind::Text:
    case Kind::CData: return static_cast<CharDataNode*>(node);
    case Kind::Comment: return static_cast<CommentNode*>(node);
    case Kind::PI: return static_cast<PINode*>(node);
  }
  return nullptr;
}

namespace {

void Clear(TextRef& value) noexcept {
  if (value.size == NodeCore::kLongMark) delete value.longText;
  value.text = nullptr;
  value.size = 0;
}

}  // namespace

NodeCore::~NodeCore() {
  if (!Named()) Clear(_Text);
}

ValuedCore::~ValuedCore() { Clear(value); }

void NodeCore::SetName(std::string_view name) {
  // Names are interned, so no longer than the table keeps.
  _Text.text = name.data();
  _Text.size = static_cast<uint32_t>(name.size());
}

void NodeCore::ClearValue() noexcept {
  if (TextRef* v = ValueRef()) Clear(*v);
}

void NodeCore::SetLong(std::unique_ptr<LongText> text) noexcept {
  TextRef& v = *ValueRef();  // a node of text
  Clear(v);
  v.longText = text.release();
  v.size = kLongMark;
}

void NodeCore::SetValueAnyway(std::string_view text) {
  TextRef* const v = ValueRef();
  if (!v) throw std::logic_error("XML service: " + std::string(KindName(GetKind())) + " has no value");
  if (text.size() >= kLongValue) {
    auto kept = std::make_unique<LongText>();
    kept->Append(text.data(), text.size(), text.size());
    kept->Freeze();
    SetLong(std::move(kept));
    return;
  }
  if (text.empty()) {
    Clear(*v);
    return;
  }
  const auto size = static_cast<uint32_t>(text.size());
  if (v->size != kLongMark && size <= v->size) {
    // The old value's room in the arena is the node's own.
    char* room = const_cast<char*>(v->text);
    std::memmove(room, text.data(), text.size());
    v->size = size;
    return;
  }
  auto* room = static_cast<char*>(Doc()->GetArena().Allocate(text.size(), 1));
  std::memcpy(room, text.data(), text.size());
  Clear(*v);
  v->text = room;
  v->size = size;
}

}  // namespace vytxml
