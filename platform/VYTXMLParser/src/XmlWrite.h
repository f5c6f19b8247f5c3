#ifndef VYTXML_XmlWrite_H
#define VYTXML_XmlWrite_H
// Writing a tree out as XML text.

#include "XmlDocumentState.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace vytxml {

// Where the text goes: a string, or a file written through a bounded buffer
// (large texts go straight to the file instead of through it).
class XmlSink {
public:
  explicit XmlSink(std::FILE* file = nullptr) : _File(file) {}
  XmlSink(const XmlSink&) = delete;
  XmlSink& operator=(const XmlSink&) = delete;

  void Put(const char* data, size_t size);
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void Put(char c) {
    _Buffer.push_back(c);
    if (_File && _Buffer.size() >= kFlushSize) Flush();
  }
  // Room for `size` more bytes, so a large text is not grown into by doubling.
  void Reserve(size_t size) {
    if (!_File) _Buffer.reserve(_Buffer.size() + size);
  }

  // Flushes to the file; false when any write failed.
  bool Finish();
  // The text written (string sink).
  std::string TakeText() { return std::move(_Buffer); }

private:
  static constexpr size_t kFlushSize = 1 << 16;
  void Flush();

  std::string _Buffer;
  std::FILE* _File;
  bool _Ok = true;
};

// Writes the declaration and `node` (a document or an element) with
// `indent` spaces per level, none when 0. The document's parking node is
// never written.
void WriteXml(const DocumentState& state, pugi::xml_node node, unsigned indent, XmlSink& out);

}  // namespace vytxml

#endif
