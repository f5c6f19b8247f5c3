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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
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

  void* Allocate(size_t size, size_t align);

private:
  static constexpr size_t kChunk = 64 * 1024;
  struct Free {
    void operator()(void* p) const;
  };
  std::vector<std::unique_ptr<std::byte, Free>> _Chunks;
  std::byte* _Cursor = nullptr;
  size_t _Room = 0;
};

// A growable array of node pointers kept in the arena: elements mostly
// have few children and attributes, so this costs no allocation of its own
// for them. Growth doubles, so the arena holds at most twice what is used.
template <class T>
class NodeArray {
public:
  uint32_t Size() const { return _Size; }
  T* operator[](uint32_t i) const { return _Data[i]; }
  T** begin() const { return _Data; }
  T** end() const { return _Data + _Size; }
  void Push(Arena& arena, T* node) {
    ReserveOneMore(arena);
    _Data[_Size++] = node;
  }
  // Room for one more entry, so that a Push after it cannot fail.
  void ReserveOneMore(Arena& arena) {
    if (_Size == _Capacity) Grow(arena);
  }
  // Removes the entry at `i`, keeping the order of the others.
  void Erase(uint32_t i) {
    for (uint32_t k = i + 1; k < _Size; ++k) _Data[k - 1] = _Data[k];
    --_Size;
  }

private:
  void Grow(Arena& arena);
  T** _Data = nullptr;
  uint32_t _Size = 0;
  uint32_t _Capacity = 0;
};

class ChildList;
class AttributeMap;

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

// What every node of a document has, beside the interface it implements.
class NodeCore {
public:
  NodeCore(DocStore* doc, Kind kind) : _Doc(doc), _Kind(kind) {}
  virtual ~NodeCore() = default;
  NodeCore(const NodeCore&) = delete;
  NodeCore& operator=(const NodeCore&) = delete;

  virtual VYTIDOMNode* Component() = 0;

  DocStore* Doc() const { return _Doc; }
  Kind GetKind() const { return _Kind; }
  bool HoldsChildren() const { return _Kind == Kind::Document || _Kind == Kind::Element; }
  NodeCore* Parent() const { return _Parent; }

  // Element and attribute names, processing instruction targets.
  std::string_view name;
  // Text, CDATA section, comment, processing instruction data, attribute
  // value; a long text is held in `longText` instead.
  std::string value;
  std::unique_ptr<LongText> longText;
  std::string_view Value() const { return longText ? longText->View() : std::string_view(value); }
  NodeArray<NodeCore> children;  // document and element
  NodeArray<NodeCore> attributes;  // element: its attribute nodes

  NodeCore* _Parent = nullptr;
  NodeCore* _NextMade = nullptr;  // every node of the document, for its destruction
  std::atomic<ChildList*> _Children{nullptr};
  std::atomic<AttributeMap*> _Attributes{nullptr};

private:
  DocStore* const _Doc;
  const Kind _Kind;
};

// The storage of one document and its reference count, shared by every
// handle into it.
class DocStore {
public:
  // `names` interns names: the parser's table, on which the store takes a
  // reference of its own, or null for a new one.
  explicit DocStore(void* names);
  ~DocStore();
  DocStore(const DocStore&) = delete;
  DocStore& operator=(const DocStore&) = delete;

  ULONG AddRef() { return _Refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release();

  // A name kept as long as the document lives, one copy per distinct name.
  std::string_view Intern(std::string_view name);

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

  std::atomic<ULONG> _Refs{1};
  Arena _Arena;
  NodeCore* _Made = nullptr;  // newest first
  NodeCore* _Document = nullptr;
  std::atomic<ChildList*> _Empty{nullptr};
  std::mutex _Lock;
  void* _Names;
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
void AppendNew(NodeCore* parent, NodeCore* child);

}  // namespace vytxml

#endif
