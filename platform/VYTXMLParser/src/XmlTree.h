#ifndef VYTXML_XmlTree_H
#define VYTXML_XmlTree_H
// The service's document trees. A document owns every node made in it, as a
// DOM does: nodes, their child lists and attribute maps live in the
// document's arena and are destroyed with it. A handle on any of them holds
// a reference on the whole document, so a node stays usable as long as any
// handle into its document is held, and everything is gone once the last one
// is released.

#include "VYTIDOMAttr.h"
#include "VYTIDOMComment.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNode.h"
#include "VYTIDOMNodeList.h"
#include "VYTIDOMText.h"

#include <libxml/xmlstring.h>  // before dict.h, which uses it
#include <libxml/dict.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vytxml {

class DocStore;
class NodeCore;

enum class Kind : uint8_t { Document, Element, Text, CData, Comment, PI, Attr };

// Bump allocator for one document's nodes and pointer arrays. Memory is
// given back only when the document goes.
class Arena {
public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t size, size_t align) {
    // Most requests fit in the chunk at hand.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(_Cursor) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    const size_t used = static_cast<size_t>(at - reinterpret_cast<uintptr_t>(_Cursor)) + size;
    if (_Cursor && size <= _Room && used <= _Room) {
      _Cursor += used;
      _Room -= used;
      return reinterpret_cast<void*>(at);
    }
    return AllocateInNewChunk(size, align);
  }
  // Takes a first chunk of `bytes` (at most a whole chunk) when none is held
  // yet: what a small document needs, sized by its text.
  void ReserveFirst(size_t bytes);

private:
  void* AllocateInNewChunk(size_t size, size_t align);
  // Makes a new chunk of `chunk` bytes the one at hand.
  void TakeChunk(size_t chunk);
  static constexpr size_t kChunk = 64 * 1024;
  struct Free {
    void operator()(void* p) const;
  };
  std::vector<std::unique_ptr<std::byte, Free>> _Chunks;
  std::byte* _Cursor = nullptr;
  size_t _Room = 0;
};

// The nodes of one document, side by side in chunks of their own in the
// order they were made, so that the document destroys every node it made
// (in its tree or not) by walking the chunks: a node needs no link of its
// own for that. The first chunks are small and taken from the document's
// arena, so that a small document costs no block of its own for them.
class NodeArena {
public:
  NodeArena() = default;
  ~NodeArena();
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Room for a node of `size` bytes (a multiple of kAlign), which Commit
  // then counts as made: a node is seen by ForEach only once constructed.
  void* Reserve(size_t size, Arena& arena) {
    if (_Last && size <= _Last->size - _Last->used) return reinterpret_cast<std::byte*>(_Last + 1) + _Last->used;
    return ReserveInNewChunk(size, arena);
  }
  void Commit(size_t size) { _Last->used += size; }

  // Calls `visit` on every node made, in the order made; it answers the
  // node's size.
  template <class F>
  void ForEach(F&& visit) {
    for (Chunk* c = _First; c; c = c->next) {
      std::byte* at = reinterpret_cast<std::byte*>(c + 1);
      for (size_t used = 0; used < c->used;) used += visit(static_cast<void*>(at + used));
    }
  }

  // Every node class is aligned to this, and its size a multiple of it.
  static constexpr size_t kAlign = alignof(void*);

private:
  struct Chunk {
    Chunk* next;
    size_t used;  // bytes of nodes after the header
    size_t size;  // room after the header
    bool own;     // a block of its own (else in the arena)
  };
  void* ReserveInNewChunk(size_t size, Arena& arena);
  Chunk* _First = nullptr;
  Chunk* _Last = nullptr;
};

// A growable array of node pointers. Elements mostly have few children and
// attributes: one entry (an element of one text, or of one attribute) is
// kept in the array itself, more in the arena, from room for two doubling,
// so the arena holds at most twice what is used. A long array (a root of
// many records) moves to a block of its own, which grows in place where it
// can and is freed as it grows, so the arena keeps none of its earlier
// copies.
template <class T>
class NodeArray {
public:
  NodeArray() = default;
  ~NodeArray();
  NodeArray(const NodeArray&) = delete;
  NodeArray& operator=(const NodeArray&) = delete;
  uint32_t Size() const { return _Size; }
  T* operator[](uint32_t i) const { return Entries()[i]; }
  T** begin() const { return Entries(); }
  T** end() const { return Entries() + _Size; }
  void Push(Arena& arena, T* node) {
    ReserveOneMore(arena);
    Entries()[_Size++] = node;
  }
  // Room for one more entry, so that a Push after it cannot fail.
  void ReserveOneMore(Arena& arena) {
    if (_Size != _Capacity) return;
    if (_Capacity == 0) {  // the first entry, kept in the array itself
      _One = nullptr;
      _Capacity = 1;
      return;
    }
    Grow(arena);
  }
  // Whether the entries are in a block of their own (else in the arena or
  // the array itself).
  bool OwnsBlock() const { return _Capacity > kInArena; }
  // Removes the entry at `i`, keeping the order of the others.
  void Erase(uint32_t i) {
    T** entries = Entries();
    for (uint32_t k = i + 1; k < _Size; ++k) entries[k - 1] = entries[k];
    --_Size;
  }

private:
  // Arrays of more entries than this are blocks of their own.
  static constexpr uint32_t kInArena = 128;
  void Grow(Arena& arena);  // beyond the first entry
  T** Entries() const { return _Capacity == 1 ? const_cast<T**>(&_One) : _Data; }
  union {
    T** _Data = nullptr;  // room for more than one
    T* _One;              // the one entry
  };
  uint32_t _Size = 0;
  uint32_t _Capacity = 0;
};

class ChildList;
class AttributeMap;

// The names of one document, each kept once in its arena (NUL-terminated),
// found through an open-addressing table that doubles before it is three
// quarters full: a lookup stays constant time however many distinct names
// the document holds.
class NameTable {
public:
  // The name kept, added first when it is new. With `checked`, a new name is
  // added only when it is an XML name (an empty view answers otherwise): a
  // name found is one, since every name added through the API was checked.
  std::string_view Intern(Arena& arena, std::string_view name, bool checked = false);

private:
  struct Slot {
    const char* text;  // null: free
    uint32_t size;
    uint32_t hash;
  };
  struct Free {
    void operator()(void* p) const;
  };
  void Grow();
  std::unique_ptr<Slot[], Free> _Slots;  // through AllocateBlock
  size_t _Mask = 0;  // slots - 1
  size_t _Used = 0;
};

// The storage of a long text (a value list, say). While it is read it grows
// by realloc: for large blocks the system moves pages instead of copying
// them, so growing a text of many megabytes costs neither a copy nor a
// second block beside the first. Once it ends it is trimmed and frozen into
// a shared block, which strings handed out (GetData, GetNodeValue) share
// instead of copying it.
class LongText {
public:
  LongText() = default;
  ~LongText() { std::free(_Data); }
  LongText(const LongText&) = delete;
  LongText& operator=(const LongText&) = delete;

  // Appends `size` bytes, growing the room to at least `room` bytes when it
  // must grow (so a caller that knows what is still to come can say so).
  void Append(const char* data, size_t size, size_t room);
  // Gives back the room beyond the text and makes it a shared block (or,
  // when there is no memory for that, leaves it as it is).
  void Freeze() noexcept;
  // A frozen text over a block that strings already share.
  void Adopt(std::shared_ptr<const char> block, size_t size);

  std::string_view View() const {
    return std::string_view(_Frozen ? _Frozen.get() : _Data, _Size);
  }
  // The shared block (null until frozen); its text is followed by a NUL.
  const std::shared_ptr<const char>& Frozen() const { return _Frozen; }

private:
  char* _Data = nullptr;  // while growing; one byte of room stays for the NUL
  size_t _Size = 0;
  size_t _Capacity = 0;
  std::shared_ptr<const char> _Frozen;
};

// What only a document or an element has: its children and attributes, and
// the list and map handed out for them (made on first request). The other
// nodes, most of a document, go without.
struct ParentPart {
  NodeArray<NodeCore> children;
  NodeArray<NodeCore> attributes;  // an element's attribute nodes
  std::atomic<ChildList*> list{nullptr};
  std::atomic<AttributeMap*> map{nullptr};
};

// The children or attributes of a node that has none.
extern const NodeArray<NodeCore> kNoNodes;

// A name or a value: where its bytes are and how many, in twelve bytes. A
// value of kLongValue bytes or more is a LongText of its own instead, and
// `size` is then kLongMark.
#pragma pack(push, 4)
struct TextRef {
  union {
    const char* text = nullptr;
    LongText* longText;
  };
  uint32_t size = 0;
};
#pragma pack(pop)

// What every node of a document has, beside the interface it implements:
// the node holds it as a member, at the same place in every node class, so
// that the node is found from it (Component) without a pointer of its own.
class NodeCore {
public:
  NodeCore(DocStore* doc, Kind kind) : _DocKind(reinterpret_cast<uintptr_t>(doc) | static_cast<uintptr_t>(kind)) {}
  ~NodeCore();
  NodeCore(const NodeCore&) = delete;
  NodeCore& operator=(const NodeCore&) = delete;

  // The node as its interface.
  VYTIDOMNode* Component() const;

  DocStore* Doc() const { return reinterpret_cast<DocStore*>(_DocKind & ~kKindBits); }
  Kind GetKind() const { return static_cast<Kind>(_DocKind & kKindBits); }
  bool HoldsChildren() const { return GetKind() == Kind::Document || GetKind() == Kind::Element; }
  NodeCore* Parent() const { return _Parent; }

  // Element and attribute names, processing instruction targets: a name
  // kept by the document (DocStore::Intern), set once. Empty for the others.
  std::string_view Name() const { return Named() ? std::string_view(_Text.text, _Text.size) : std::string_view(); }
  void SetName(std::string_view name);
  // Text, CDATA section, comment, processing instruction data, attribute
  // value: kept in the document's arena, or, when long, in a LongText.
  // Empty for a document or an element.
  std::string_view Value() const {
    const TextRef* v = ValueRef();
    if (!v) return std::string_view();
    return v->size == kLongMark ? v->longText->View() : std::string_view(v->text, v->size);
  }
  // The long text holding the value, or null.
  LongText* Long() const {
    const TextRef* v = ValueRef();
    return v && v->size == kLongMark ? v->longText : nullptr;
  }
  // Makes `text` the value (the old one goes).
  void SetLong(std::unique_ptr<LongText> text) noexcept;
  // Copies `text` in as the value: into the arena, over the old one when it
  // fits there; a long one into a LongText. A short value of a node that has
  // none yet, as in a tree being built, is copied inline.
  inline void SetValue(std::string_view text);
  void ClearValue() noexcept;

  // A document's or an element's (the others have none to change).
  inline NodeArray<NodeCore>& Children();
  inline NodeArray<NodeCore>& Attributes();
  const NodeArray<NodeCore>& Children() const { return HoldsChildren() ? Part()->children : kNoNodes; }
  const NodeArray<NodeCore>& Attributes() const { return HoldsChildren() ? Part()->attributes : kNoNodes; }
  inline ParentPart* Part() const;

  NodeCore* _Parent = nullptr;

  // Values of this many bytes or more are long texts.
  static constexpr size_t kLongValue = 64 * 1024;
  static constexpr uint32_t kLongMark = UINT32_MAX;

private:
  static constexpr uintptr_t kKindBits = 7;  // the kind, below the store's pointer
  // Elements, attributes and processing instructions have a name; the
  // others hold their value where the name would be.
  bool Named() const { return GetKind() == Kind::Element || GetKind() == Kind::Attr || GetKind() == Kind::PI; }
  inline TextRef* ValueRef() const;  // null for a document or an element
  void SetValueAnyway(std::string_view text);  // SetValue's other cases
  const uintptr_t _DocKind;
  TextRef _Text;  // the name, or the value of a node without one
};

// The core of an attribute or a processing instruction: a value beside the
// name.
struct ValuedCore : NodeCore {
  using NodeCore::NodeCore;
  ~ValuedCore();
  TextRef value;
};

// The core of a document or an element.
struct ParentCore : NodeCore {
  using NodeCore::NodeCore;
  ParentPart part;
};

inline TextRef* NodeCore::ValueRef() const {
  switch (GetKind()) {
    case Kind::Text:
    case Kind::CData:
    case Kind::Comment: return const_cast<TextRef*>(&_Text);
    case Kind::Attr:
    case Kind::PI: return &static_cast<ValuedCore*>(const_cast<NodeCore*>(this))->value;
    default: return nullptr;
  }
}

inline NodeArray<NodeCore>& NodeCore::Children() { return static_cast<ParentCore*>(this)->part.children; }
inline NodeArray<NodeCore>& NodeCore::Attributes() { return static_cast<ParentCore*>(this)->part.attributes; }

inline ParentPart* NodeCore::Part() const {
  return HoldsChildren() ? &static_cast<ParentCore*>(const_cast<NodeCore*>(this))->part : nullptr;
}

// The storage of one document and its reference count, shared by every
// handle into it.
class alignas(8) DocStore {  // the low three bits of its address tell a node's kind
public:
  // `names` is the parser's table of names (its dictionary), on which the
  // store takes a reference of its own, or null for a tree built through
  // the API.
  explicit DocStore(void* names);
  ~DocStore();
  DocStore(const DocStore&) = delete;
  DocStore& operator=(const DocStore&) = delete;

  ULONG AddRef() { return _Refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release();

  // A name kept as long as the document lives, one copy per distinct name.
  // The parser's names are kept by its dictionary, which the store holds:
  // those stay where they are.
  std::string_view Intern(std::string_view name) {
    if (_Names && xmlDictOwns(static_cast<xmlDictPtr>(_Names), reinterpret_cast<const xmlChar*>(name.data())) == 1 &&
        name.data()[name.size()] == '\0') {
      return name;
    }
    return _Own.Intern(_Arena, name);
  }
  // A name given through the API, kept as long as the document lives (a
  // copy of its own in the arena), or an empty view when it is not an XML
  // name.
  std::string_view InternXmlName(std::string_view name);

  // New nodes, owned by the store; not yet in the tree.
  NodeCore* MakeDocument();
  NodeCore* MakeElement(std::string_view name);
  NodeCore* MakeAttr(std::string_view name);
  NodeCore* MakeCharData(Kind kind);  // Text, CData or Comment
  NodeCore* MakePI(std::string_view target);

  NodeCore* Document() const { return _Document; }
  Arena& GetArena() { return _Arena; }
  ChildList* EmptyList();
  ChildList* ListOf(NodeCore* node);
  AttributeMap* MapOf(NodeCore* element);

private:
  template <class T, class... Args>
  T* Make(Args&&... args);
  template <class T>
  T* Once(std::atomic<T*>& slot, NodeCore* owner);

  // The document node, first in the store's own block: a handle on the
  // document then points at the start of a block, so that a memory checker
  // sees the whole tree as reachable through it, as it is.
  static constexpr size_t kDocumentRoom = 96;
  alignas(8) std::byte _DocumentRoom[kDocumentRoom];
  std::atomic<ULONG> _Refs{1};
  Arena _Arena;
  NodeArena _Nodes;
  NodeCore* _Document = nullptr;
  std::atomic<ChildList*> _Empty{nullptr};
  std::atomic<bool> _Making{false};  // a list or map is being made
  void* _Names;      // the parser's names, or null
  NameTable _Own;    // every other name
};

// The node behind a handle of this service, or null for another
// implementation's node.
NodeCore* CoreOf(VYTIDOMNode* node);

// Holds a store's first reference until a document handle takes it over.
struct StoreRelease {
  void operator()(DocStore* store) const { store->Release(); }
};
using StoreHandle = std::unique_ptr<DocStore, StoreRelease>;

// The document node of `store` (made when it has none yet), handed out with
// the store's first reference. Should making it fail, the store goes.
VYTIDOMDocument_var NewDocument(StoreHandle store);

// Appends `child` (a node of `parent`'s document without a parent) to
// `parent`'s children.
inline void AppendNew(NodeCore* parent, NodeCore* child) {
  parent->Children().Push(parent->Doc()->GetArena(), child);
  child->_Parent = parent;
}

inline void NodeCore::SetValue(std::string_view text) {
  TextRef* const v = ValueRef();
  if (v && v->size == 0 && !text.empty() && text.size() < kLongValue) {
    auto* room = static_cast<char*>(Doc()->GetArena().Allocate(text.size(), 1));
    std::memcpy(room, text.data(), text.size());
    v->text = room;
    v->size = static_cast<uint32_t>(text.size());
    return;
  }
  SetValueAnyway(text);
}

}  // namespace vytxml

#endif
