#include "XmlWrite.h"

#include "XmlLimits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace vytxml {

void XmlSink::PutLong(const char* data, size_t size) {
  if (_Counting) {
    _Count += size;
    return;
  }
  if (_File) {
    Flush();
    if (size >= kFlushSize) {
      if (std::fwrite(data, 1, size, _File) != size) _Ok = false;
      return;
    }
  }
  if (size >= kFlushSize) {
    // A large piece (a long text) is appended as it is, into the room
    // Reserve made for it: growing the room first would fill it for nothing.
    _Buffer.resize(_Used);
    _Buffer.append(data, size);
    _Used = _Buffer.size();
    return;
  }
  Grow(size);
  std::memcpy(&_Buffer[_Used], data, size);
  _Used += size;
}

void XmlSink::Grow(size_t size) {
  if (_File) {
    // A file's buffer keeps one size; Put sends larger pieces straight on.
    if (_Buffer.size() < kFlushSize) _Buffer.resize(kFlushSize);
    if (size > Room()) Flush();
    return;
  }
  const size_t needed = _Used + size;
  if (needed > _Buffer.capacity()) _Buffer.reserve(std::max({needed, 2 * _Buffer.capacity(), kSlack}));
  _Buffer.resize(_Buffer.capacity());
}

void XmlSink::Flush() {
  if (!_File || _Used == 0) return;
  if (std::fwrite(_Buffer.data(), 1, _Used, _File) != _Used) _Ok = false;
  _Used = 0;
}

bool XmlSink::Finish() {
  Flush();
  if (_File && std::fflush(_File) != 0) _Ok = false;
  return _Ok;
}

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using EscapeTable = std::array<bool, 256>;

// Text keeps tab and line feed as they are; a carriage return is escaped
// since reading would turn it into a line feed.
EscapeTable MakeTextTable() {
  EscapeTable t{};
  for (int c = 0; c < 0x20; ++c) t[c] = (c != '\t' && c != '\n');
  t['&'] = t['<'] = t['>'] = true;
  return t;
}

// Attribute values also escape tab and line feed, which reading would turn
// into spaces, and the quote they are written in.
EscapeTable MakeAttributeTable() {
  EscapeTable t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['&'] = t['<'] = t['>'] = t['"'] = true;
  return t;
}

const EscapeTable kTextTable = MakeTextTable();
const EscapeTable kAttributeTable = MakeAttributeTable();

void PutEscape(XmlSink& out, unsigned char c) {
  switch (c) {
    case '&': out.Put("&amp;"); break;
    case '<': out.Put("&lt;"); break;
    case '>': out.Put("&gt;"); break;
    case '"': out.Put("&quot;"); break;
    default: {
      char ref[8] = {'&', '#'};
      size_t n = 2;
      if (c >= 10) ref[n++] = static_cast<char>('0' + c / 10);
      ref[n++] = static_cast<char>('0' + c % 10);
      ref[n++] = ';';
      out.Put(ref, n);
    }
  }
}

// Offset of the first byte from `i` that needs escaping (a control
// character, '&', '<', '>' or, in attributes, '"'), or `n`. Plain runs are
// skipped 16 bytes (SSE2) or 8 bytes at a time; the table has the final say,
// which also lets tab and line feed through in text.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
size_t SkipPlain(const char* s, size_t i, size_t n, bool attribute) {
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8(attribute ? '"' : '&');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quot)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)));  // v <= 0x1F, unsigned
    const int mask = _mm_movemask_epi8(hit);
    if (mask) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  return i;
}
#else
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t ZeroByte(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

size_t SkipPlain(const char* s, size_t i, size_t n, bool attribute) {
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, s + i, 8);
    uint64_t m = ((v - kOnes * 0x20) & ~v & kHighs) | ZeroByte(v ^ (kOnes * '&')) | ZeroByte(v ^ (kOnes * '<')) |
                 ZeroByte(v ^ (kOnes * '>'));
    if (attribute) m |= ZeroByte(v ^ (kOnes * '"'));
    if (m) return i;
  }
  return i;
}
#endif

void PutEscaped(XmlSink& out, std::string_view text, const EscapeTable& table) {
  const bool attribute = &table == &kAttributeTable;
  const char* s = text.data();
  const size_t n = text.size();
  size_t run = 0;
  size_t i = 0;
  while (i < n) {
    i = SkipPlain(s, i, n, attribute);
    // Byte by byte to the end of the block the skip stopped in.
    for (const size_t stop = i + 16 < n ? i + 16 : n; i < stop; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (table[c]) {
        out.Put(s + run, i - run);
        PutEscape(out, c);
        run = i + 1;
        ++i;
        break;
      }
    }
  }
  out.Put(s + run, n - run);
}

class TreeWriter {
public:
  TreeWriter(XmlSink& out, unsigned indent) : _Out(out), _Indent(indent) {}

  // `top` and everything under it, without recursion (documents may nest
  // deeper than the stack would allow).
  void Subtree(const NodeCore* top) {
    struct Open {
      const NodeCore* element;
      uint32_t next;  // index of the next child to write
      bool inlined;   // children written without added white space
    };
    std::vector<Open> open;
    const NodeCore* n = top;
    for (;;) {
      if (n->GetKind() == Kind::Element) {
        StartTag(n);
        if (n->Children().Size()) {
          _Out.Put('>');
          const bool inlined = _Indent == 0 || (!open.empty() && open.back().inlined) || HoldsText(n);
          open.push_back({n, 0, inlined});
          if (!inlined) Break(open.size());
          n = n->Children()[0];
          open.back().next = 1;
          continue;
        }
        _Out.Put("/>");
      } else {
        Leaf(n);
      }
      // On to the next node, closing the elements that end here.
      for (;;) {
        if (open.empty()) return;
        Open& o = open.back();
        if (o.next < o.element->Children().Size()) {
          if (!o.inlined) Break(open.size());
          n = o.element->Children()[o.next++];
          break;
        }
        const NodeCore* closing = o.element;
        const bool inlined = o.inlined;
        open.pop_back();
        if (!inlined) Break(open.size());
        _Out.Put("</");
        _Out.Put(closing->Name());
        _Out.Put('>');
      }
    }
  }

private:
  // An element holding text is written as it is: white space added between
  // its children would become part of its text.
  static bool HoldsText(const NodeCore* element) {
    for (const NodeCore* c : element->Children()) {
      if (c->GetKind() == Kind::Text || c->GetKind() == Kind::CData) return true;
    }
    return false;
  }

  void Break(size_t depth) {
    static const std::string spaces(kMaxIndentLevels * 16, ' ');
    _Out.Put('\n');
    _Out.Put(spaces.data(), std::min(depth, kMaxIndentLevels) * _Indent);
  }

  void StartTag(const NodeCore* element) {
    _Out.Put('<');
    _Out.Put(element->Name());
    for (const NodeCore* a : element->Attributes()) {
      _Out.Put(' ');
      _Out.Put(a->Name());
      _Out.Put("=\"");
      PutEscaped(_Out, a->Value(), kAttributeTable);
      _Out.Put('"');
    }
  }

  void Leaf(const NodeCore* n) {
    const std::string_view value = n->Value();
    switch (n->GetKind()) {
      case Kind::Text:
        _Out.Reserve(value.size());
        PutEscaped(_Out, value, kTextTable);
        break;
      case Kind::CData: {
        // "]]>" cannot stand in a section: end it after "]]" and open
        // another for the ">".
        _Out.Reserve(value.size() + 12);
        _Out.Put("<![CDATA[");
        size_t from = 0;
        for (size_t at; (at = value.find("]]>", from)) != std::string_view::npos; from = at + 2) {
          _Out.Put(value.substr(from, at + 2 - from));
          _Out.Put("]]><![CDATA[");
        }
        _Out.Put(value.substr(from));
        _Out.Put("]]>");
        break;
      }
      case Kind::Comment:
        // Comments come from parsed documents only, which hold no "--" in
        // them and none ending in '-'.
        _Out.Put("<!--");
        _Out.Put(value);
        _Out.Put("-->");
        break;
      case Kind::PI:
        _Out.Put("<?");
        _Out.Put(n->Name());
        if (!value.empty()) {
          _Out.Put(' ');
          _Out.Put(value);
        }
        _Out.Put("?>");
        break;
      default:
        break;
    }
  }

  XmlSink& _Out;
  const unsigned _Indent;
};

}  // namespace

void WriteXml(const NodeCore* node, unsigned indent, XmlSink& out) {
  out.Put(kDeclaration);
  TreeWriter writer(out, indent);
  if (node->GetKind() == Kind::Document) {
    for (const NodeCore* c : node->Children()) {
      writer.Subtree(c);
      if (indent) out.Put('\n');
    }
  } else {
    writer.Subtree(node);
    if (indent) out.Put('\n');
  }
}

std::string Unreadable(const NodeCore* node, unsigned indent) {
  // A bound on the size of the text, as the walk goes: every byte of a
  // value escaped (6 bytes at most in an attribute, 5 in text), a line
  // break before and after every node.
  const uint64_t lineBreaks = 2 * (1 + uint64_t{kMaxIndentLevels} * indent);
  uint64_t bound = kDeclaration.size();
  auto tooLong = [](const char* what, size_t size, size_t limit) {
    return std::string(what) + " of " + std::to_string(size) + " bytes is longer than the " +
           std::to_string(limit) + " bytes that are read";
  };
  // The walk goes depth first in document order and keeps only the open
  // elements (one per level), each with the position of its next child:
  // a flat document of many nodes is walked in place, its nodes never
  // listed.
  struct Open {
    const NodeCore* element;
    uint32_t next;
  };
  std::vector<Open> open;
  // Checks `n` at `depth` and adds it to the bound; an element is opened.
  auto visit = [&](const NodeCore* n, size_t depth) -> std::string {
    const std::string_view value = n->Value();
    bound += lineBreaks;
    switch (n->GetKind()) {
      case Kind::Element:
        if (depth > kMaxDepth) return "elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
        if (n->Name().size() > kMaxNameBytes) return tooLong("an element name", n->Name().size(), kMaxNameBytes);
        if (n->Attributes().Size() > kMaxAttributes) {
          return "an element has more than " + std::to_string(kMaxAttributes) + " attributes";
        }
        bound += 2 * n->Name().size() + 5;
        for (const NodeCore* a : n->Attributes()) {
          const std::string_view v = a->Value();
          if (a->Name().size() > kMaxNameBytes) return tooLong("an attribute name", a->Name().size(), kMaxNameBytes);
          if (v.size() > kMaxValueBytes) return tooLong("an attribute value", v.size(), kMaxValueBytes);
          bound += a->Name().size() + 6 * uint64_t{v.size()} + 4;
        }
        if (n->Children().Size()) open.push_back(Open{n, 0});
        break;
      case Kind::Text:
        bound += 5 * uint64_t{value.size()};
        break;
      case Kind::CData:
      case Kind::Comment:
      case Kind::PI:
        if (n->Name().size() > kMaxNameBytes) return tooLong("a processing instruction target", n->Name().size(), kMaxNameBytes);
        if (value.size() > kMaxValueBytes) return tooLong("a comment, section or instruction", value.size(), kMaxValueBytes);
        bound += n->Name().size() + 5 * uint64_t{value.size()} + 12;
        break;
      default:
        break;
    }
    return std::string();
  };
  // A node of the top level (the document's child, or the node written)
  // and everything under it.
  auto walk = [&](const NodeCore* top) -> std::string {
    std::string why = visit(top, 1);
    while (why.empty() && !open.empty()) {
      Open& parent = open.back();
      if (parent.next == parent.element->Children().Size()) {
        open.pop_back();
        continue;
      }
      const NodeCore* child = parent.element->Children()[parent.next++];
      why = visit(child, open.size() + 1);  // may open it: `parent` is not used after
    }
    return why;
  };
  if (node->GetKind() == Kind::Document) {
    for (const NodeCore* c : node->Children()) {
      std::string why = walk(c);
      if (!why.empty()) return why;
    }
  } else {
    std::string why = walk(node);
    if (!why.empty()) return why;
  }
  if (bound > kMaxDocumentBytes) {
    // Past the bound: the exact size decides.
    XmlSink counter{XmlSink::CountOnly{}};
    WriteXml(node, indent, counter);
    if (counter.Counted() > kMaxDocumentBytes) {
      return "the text would be " + std::to_string(counter.Counted()) + " bytes, larger than the 1 GiB a document may have";
    }
  }
  return std::string();
}

}  // namespace vytxml
