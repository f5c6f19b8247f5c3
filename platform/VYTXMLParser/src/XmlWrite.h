#ifndef VYTXML_XmlWrite_H
#define VYTXML_XmlWrite_H
// Writing a tree out as XML text.

#include "XmlTree.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace vytxml {

// Where the text goes: a string, or a file written through a bounded buffer
// (large texts go straight to the file instead of through it). Pieces are
// copied at a cursor into room the buffer already has, so the many short
// pieces of a document cost a copy each rather than a call that grows a
// string.
class XmlSink {
public:
  explicit XmlSink(std::FILE* file = nullptr) : _File(file) {}
  // A sink that keeps nothing and counts the bytes put into it.
  struct CountOnly {};
  explicit XmlSink(CountOnly) : _File(nullptr), _Counting(true) {}
  XmlSink(const XmlSink&) = delete;
  XmlSink& operator=(const XmlSink&) = delete;

  void Put(const char* data, size_t size) {
    if (size <= Room()) {
      std::memcpy(&_Buffer[_Used], data, size);
      _Used += size;
      return;
    }
    PutLong(data, size);
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void Put(char c) { Put(&c, 1); }
  // Room for `size` more bytes and a little more (the end tags that follow),
  // so a large text is not grown into by doubling.
  void Reserve(size_t size) {
    if (_File || _Counting || size <= Room()) return;
    _Buffer.resize(_Used);
    _Buffer.reserve(_Used + size + kSlack);
  }

  // Flushes to the file; false when any write failed.
  bool Finish();
  // The bytes put into a counting sink.
  uint64_t Counted() const { return _Count; }
  // The text written (string sink).
  std::string TakeText() {
    _Buffer.resize(_Used);
    _Used = 0;
    return std::move(_Buffer);
  }

private:
  static constexpr size_t kFlushSize = 1 << 16;
  static constexpr size_t kSlack = 1 << 10;
  size_t Room() const { return _Buffer.size() - _Used; }
  // Makes room for `size` more bytes: the file's buffer is flushed, the
  // string grows geometrically and all of its capacity becomes room.
  void Grow(size_t size);
  void PutLong(const char* data, size_t size);
  void Flush();

  std::string _Buffer;  // bytes [0, _Used) are the text; the rest is room
  size_t _Used = 0;
  std::FILE* _File;
  bool _Ok = true;
  const bool _Counting = false;  // no buffer, so every piece comes to PutLong
  uint64_t _Count = 0;
};

// Nesting deeper than this is indented as this level is, so that indented
// output grows linearly with the document however deep it nests.
constexpr size_t kMaxIndentLevels = 32;

// Writes the declaration and `node` (a document or an element) with
// `indent` spaces per level, none when 0.
void WriteXml(const NodeCore* node, unsigned indent, XmlSink& out);

// Why reading the text WriteXml would write for `node` would be refused
// (a name or value past the parser's limits, an element with more
// attributes or nested deeper than is read, a text past the largest
// document read; see XmlLimits.h), or empty when it reads back. The writers
// ask this before they write anything.
std::string Unreadable(const NodeCore* node, unsigned indent);

}  // namespace vytxml

#endif
