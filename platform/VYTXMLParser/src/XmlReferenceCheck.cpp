#include "XmlReferenceCheck.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vytxml {
namespace {

constexpr size_t npos = std::string_view::npos;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that may appear in an entity name, loosely: enough to cut the name
// out for the message; whether it is predefined is what decides.
bool IsEntityNameByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) || c == '_' || c == '-' ||
         c == '.' || c == ':' || u >= 0x80;
}

class Scanner {
public:
  Scanner(std::string_view text, MarkupProblem& problem) : _Text(text), _Problem(problem) {}

  bool FindProblem() {
    size_t pos = 0;
    size_t nextAmp = Find('&', 0);
    size_t nextLt = Find('<', 0);
    for (;;) {
      // Each memchr restarts only once the scan has passed its last hit, so
      // the whole pass stays linear.
      if (nextAmp != npos && nextAmp < pos) nextAmp = Find('&', pos);
      if (nextLt != npos && nextLt < pos) nextLt = Find('<', pos);
      if (nextAmp == npos && nextLt == npos) return false;
      if (nextAmp < nextLt) {
        size_t end;
        if (!CheckReference(nextAmp, end)) return true;
        pos = end;
        continue;
      }
      size_t next;
      if (!SkipMarkup(nextLt, next)) return true;
      if (next == npos) return false;
      pos = next;
    }
  }

private:
  size_t Find(char c, size_t from) const {
    if (from >= _Text.size()) return npos;
    const void* hit = std::memchr(_Text.data() + from, c, _Text.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - _Text.data()) : npos;
  }

  // Like Find, looking only before `to`.
  size_t FindBefore(char c, size_t from, size_t to) const {
    if (from >= to) return npos;
    const void* hit = std::memchr(_Text.data() + from, c, to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - _Text.data()) : npos;
  }

  size_t After(std::string_view terminator, size_t from) const {
    const size_t at = _Text.find(terminator, from);
    return at == npos ? npos : at + terminator.size();
  }

  bool StartsWith(size_t at, std::string_view literal) const {
    return _Text.compare(at, literal.size(), literal) == 0;
  }

  bool Report(size_t offset, std::string what) {
    _Problem.offset = offset;
    _Problem.what = std::move(what);
    return false;
  }

  // Markup starting at `lt`; `next` gets the offset after it (npos when it
  // does not end). False when a problem was found inside it.
  bool SkipMarkup(size_t lt, size_t& next) {
    if (StartsWith(lt, "<!--")) {
      next = After("-->", lt + 4);
    } else if (StartsWith(lt, "<![CDATA[")) {
      next = After("]]>", lt + 9);
    } else if (StartsWith(lt, "<?")) {
      next = After("?>", lt + 2);
    } else if (StartsWith(lt, "<!")) {
      next = SkipDeclaration(lt + 2);
    } else {
      return ScanTag(lt + 1, next);
    }
    return true;
  }

  // A DOCTYPE: up to the '>' outside its internal subset, quoted strings,
  // comments and processing instructions.
  size_t SkipDeclaration(size_t i) const {
    int depth = 0;
    while (i < _Text.size()) {
      const char c = _Text[i];
      if (c == '"' || c == '\'') {
        const size_t close = Find(c, i + 1);
        if (close == npos) return npos;
        i = close + 1;
      } else if (c == '<' && StartsWith(i, "<!--")) {
        i = After("-->", i + 4);
        if (i == npos) return npos;
      } else if (c == '<' && StartsWith(i, "<?")) {
        i = After("?>", i + 2);
        if (i == npos) return npos;
      } else {
        if (c == '[') {
          ++depth;
        } else if (c == ']') {
          --depth;
        } else if (c == '>' && depth <= 0) {
          return i + 1;
        }
        ++i;
      }
    }
    return npos;
  }

  // A start or end tag from just after its '<'. Checks the references in
  // attribute values and refuses a '<' there.
  bool ScanTag(size_t i, size_t& next) {
    while (i < _Text.size()) {
      const char c = _Text[i];
      if (c == '>') {
        next = i + 1;
        return true;
      }
      if (c == '<') {  // broken tag: the parser reports it
        next = i;
        return true;
      }
      if (c == '"' || c == '\'') {
        const size_t close = Find(c, i + 1);
        if (close == npos) break;
        const size_t lt = FindBefore('<', i + 1, close);
        if (lt != npos) return Report(lt, "'<' is not allowed in an attribute value");
        for (size_t amp = FindBefore('&', i + 1, close); amp != npos; amp = FindBefore('&', amp + 1, close)) {
          size_t end;
          if (!CheckReference(amp, end)) return false;
        }
        i = close + 1;
        continue;
      }
      ++i;
    }
    next = npos;
    return true;
  }

  // The reference at `amp`; `end` gets the offset after its ';'.
  bool CheckReference(size_t amp, size_t& end) {
    const size_t n = _Text.size();
    size_t i = amp + 1;
    if (i < n && _Text[i] == '#') {
      ++i;
      const bool hex = i < n && _Text[i] == 'x';
      if (hex) ++i;
      uint32_t value = 0;
      size_t digits = 0;
      bool tooBig = false;
      for (; i < n; ++i, ++digits) {
        const int d = hex ? HexValue(_Text[i]) : (IsAsciiDigit(_Text[i]) ? _Text[i] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        if (value > 0x10FFFF) {
          tooBig = true;
          value = 0x110000;  // keeps the product from overflowing
        }
      }
      if (digits == 0 || i >= n || _Text[i] != ';') {
        return Report(amp, "malformed character reference (expected &#digits; or &#xhex;)");
      }
      if (tooBig || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return Report(amp, "character reference " + std::string(_Text.substr(amp, i + 1 - amp)) +
                               " does not name a character");
      }
      end = i + 1;
      return true;
    }
    size_t j = i;
    while (j < n && IsEntityNameByte(_Text[j])) ++j;
    if (j == i || j >= n || _Text[j] != ';') {
      return Report(amp, "'&' must start a reference (write &amp; for the character itself)");
    }
    const std::string_view name = _Text.substr(i, j - i);
    if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") {
      end = j + 1;
      return true;
    }
    std::string shown(name.substr(0, 64));
    return Report(amp, "entity reference &" + shown +
                           "; is not allowed: entities are never expanded, only &lt; &gt; &amp; "
                           "&apos; &quot; and character references");
  }

  std::string_view _Text;
  MarkupProblem& _Problem;
};

}  // namespace

bool FindMarkupProblem(std::string_view text, MarkupProblem& problem) {
  return Scanner(text, problem).FindProblem();
}

namespace {

// The pass below reads the text as a run of events, the bytes '<', '>', '"'
// and '\'', through a small state table; every other byte only passes by, so
// bytes are looked at sixteen at a time where the processor allows it.
enum ScanState : uint8_t { kText, kTag, kDoubleQuoted, kSingleQuoted, kLookCloser };

// The state after an event, by state and event ('<', '>', '"', '\'').
// kLookCloser: markup starts here (from text), or the '<' stands in a tag or
// in a quoted value, which the pass leaves to the tree.
constexpr uint8_t kNextState[4][4] = {
    /* text          */ {kLookCloser, kText, kText, kText},
    /* tag           */ {kLookCloser, kText, kDoubleQuoted, kSingleQuoted},
    /* double-quoted */ {kLookCloser, kDoubleQuoted, kTag, kDoubleQuoted},
    /* single-quoted */ {kLookCloser, kSingleQuoted, kSingleQuoted, kTag},
};

// The column of kNextState for each event byte (and 0 for the others, which
// never reach the table).
struct EventClasses {
  uint8_t of[256] = {};
  constexpr EventClasses() {
    of[static_cast<unsigned char>('>')] = 1;
    of[static_cast<unsigned char>('"')] = 2;
    of[static_cast<unsigned char>('\'')] = 3;
  }
};
constexpr EventClasses kEventClasses;

inline unsigned EventClass(char c) { return kEventClasses.of[static_cast<unsigned char>(c)]; }

inline bool IsEvent(char c) { return c == '<' || c == '>' || c == '"' || c == '\''; }

// Bit k set when byte k of the `count` bytes at `p` is an event.
inline uint32_t EventMask(const char* p, size_t count) {
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
    return static_cast<uint32_t>(_mm_movemask_epi8(hits));
  }
#endif
  uint32_t mask = 0;
  for (size_t k = 0; k < count && k < 16; ++k) mask |= static_cast<uint32_t>(IsEvent(p[k])) << k;
  return mask;
}

inline int LowestBit(uint32_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctz(mask);
#else
  int k = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++k;
  }
  return k;
#endif
}

// A comment, CDATA section or processing instruction at `lt`: `after` gets
// the offset past its end. False for anything else from "<!" (a DOCTYPE) and
// for one that does not end.
bool SkipUnparsed(std::string_view text, size_t lt, size_t& after) {
  std::string_view terminator;
  size_t from;
  if (text.compare(lt, 2, "<?") == 0) {
    terminator = "?>";
    from = lt + 2;
  } else if (text.compare(lt, 4, "<!--") == 0) {
    terminator = "-->";
    from = lt + 4;
  } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
    terminator = "]]>";
    from = lt + 9;
  } else {
    return false;
  }
  const size_t at = text.find(terminator, from);
  if (at == npos) return false;
  after = at + terminator.size();
  return true;
}

}  // namespace

bool SurelyNoLtInAttributeValue(std::string_view text) {
  const char* const data = text.data();
  const size_t n = text.size();
  uint8_t state = kText;
  size_t pos = 0;
  while (pos < n) {
    const size_t width = n - pos < 16 ? n - pos : 16;
    uint32_t mask = EventMask(data + pos, width);
    if (!mask && state == kText) {
      // Text with no event in sight, such as a long value list: only a '<'
      // can change anything there, and the library's search finds it fastest.
      const void* lt = std::memchr(data + pos, '<', n - pos);
      if (!lt) return true;
      pos = static_cast<size_t>(static_cast<const char*>(lt) - data);
      continue;
    }
    size_t resume = pos + width;
    while (mask) {
      const size_t i = pos + static_cast<size_t>(LowestBit(mask));
      mask &= mask - 1;
      const uint8_t next = kNextState[state][EventClass(data[i])];
      if (next != kLookCloser) {
        state = next;
        continue;
      }
      if (state != kText || i + 1 >= n) return false;
      const char kind = data[i + 1];
      if (kind == '!' || kind == '?') {
        if (!SkipUnparsed(text, i, resume)) return false;
        break;  // the scan goes on past it
      }
      state = kTag;  // a start tag, or an end tag, which holds no quotes
    }
    pos = resume;
  }
  return state == kText;
}

TextPosition LocateOffset(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  TextPosition pos;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++pos.line;
      lineStart = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = lineStart; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  if (lineStart == 0 && offset >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) --column;
  pos.column = column;
  return pos;
}

}  // namespace vytxml
