#include "XmlEncodings.h"

#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace vytxml {

#if !defined(LIBXML_ICONV_ENABLED) && !defined(LIBXML_ICU_ENABLED)
namespace {

// Bytes 80 to 9F of windows-1252; 0 where the code page defines nothing
// (81, 8D, 8F, 90, 9D), which is refused as a converter with the full
// tables refuses it. The other bytes are Latin-1's.
constexpr unsigned short kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// libxml2's input converter contract: converts as much of `in` as fits in
// `out`, sets both lengths to what was used, and returns the bytes written,
// or -2 at a byte the encoding does not define (the lengths then say how
// far it got, so the byte can be named).
int Windows1252ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const int available = *outlen;
  const int length = *inlen;
  int i = 0;
  int o = 0;
  int result = 0;
  while (i < length) {
    unsigned c = in[i];
    if (c >= 0x80 && c < 0xA0) {
      c = kWindows1252High[c - 0x80];
      if (c == 0) {
        result = -2;
        break;
      }
    }
    const int need = c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
    if (o + need > available) break;
    if (need == 1) {
      out[o++] = static_cast<unsigned char>(c);
    } else if (need == 2) {
      out[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      out[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      out[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    ++i;
  }
  *inlen = i;
  *outlen = o;
  return result < 0 ? result : o;
}

}  // namespace

void RegisterFallbackEncodings() {
  // libxml2 looks handlers up by the upper-cased name and keeps them until
  // it is cleaned up. The service writes UTF-8 only, so no encoder is needed.
  if (xmlFindCharEncodingHandler("WINDOWS-1252") == nullptr) {
    xmlNewCharEncodingHandler("WINDOWS-1252", Windows1252ToUtf8, nullptr);
    xmlAddEncodingAlias("WINDOWS-1252", "CP1252");
  }
  // libxml2 knows Latin-1 by its full names only; these are the other
  // names a converter library answers to.
  for (const char* alias : {"LATIN1", "L1", "ISO_8859-1", "ISO8859-1", "CP819", "IBM819"}) {
    xmlAddEncodingAlias("ISO-8859-1", alias);
  }
}
#else
void RegisterFallbackEncodings() {}
#endif

namespace {

// "0xC3 0x28": the bytes of a sequence, for a message.
std::string Bytes(std::string_view text, size_t at, size_t count) {
  std::string out;
  for (size_t k = at; k < at + count && k < text.size(); ++k) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s0x%02X", out.empty() ? "" : " ", static_cast<unsigned char>(text[k]));
    out += hex;
  }
  return out;
}

// The length of the well-formed UTF-8 sequence at `i` (RFC 3629, Table 3-7
// of the Unicode standard), or 0 when the bytes there are none.
size_t SequenceAt(const unsigned char* u, size_t n, size_t i) {
  const unsigned char c = u[i];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;         // no overlong form
    else if (c == 0xED) high = 0x9F;   // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;         // no overlong form
    else if (c == 0xF4) high = 0x8F;   // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (n - i < length) return 0;
  if (u[i + 1] < low || u[i + 1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((u[i + k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

size_t FirstNonCharacter(std::string_view text, std::string& what) {
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  constexpr size_t kBlock = 64;
  size_t i = 0;
  while (i < n) {
    // A block at a time while it holds ASCII only and no NUL: (b - 1) | b
    // has its high bit set exactly for a NUL or a byte past 7F. A fixed count
    // of independent steps, which the compiler turns into vector code.
    while (n - i >= kBlock) {
      unsigned char flagged = 0;
      for (size_t k = 0; k < kBlock; ++k) {
        const unsigned char b = u[i + k];
        flagged |= static_cast<unsigned char>(static_cast<unsigned char>(b - 1) | b);
      }
      if (flagged & 0x80) break;
      i += kBlock;
    }
    if (i >= n) break;
    const unsigned char c = u[i];
    if (c == 0) {
      what = "NUL character (not allowed in XML)";
      return i;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t length = SequenceAt(u, n, i);
    if (length == 0) {
      // Name the byte and what follows it, as far as a sequence could go.
      size_t shown = 1;
      while (shown < 4 && i + shown < n && (u[i + shown] & 0xC0) == 0x80) ++shown;
      what = "the text holds bytes that are not UTF-8 (" + Bytes(text, i, shown) +
             "); text in memory is read as UTF-8 characters, whatever encoding its declaration names";
      return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

namespace {

bool SameName(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t k = 0; k < n; ++k) {
    char c = a[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[k]) return false;
  }
  return true;
}

}  // namespace

std::string MarkContradiction(std::string_view head, int& column) {
  struct Mark {
    std::string_view bytes;
    const char* name;
    size_t unit;  // bytes per code unit
    size_t low;   // where the low byte of a unit lies
    const char* accepted[5];  // the names that agree with it
  };
  // UCS-2 is UTF-16 without surrogates, laid out the same way: a mark fits it.
  static const Mark kMarks[] = {
      {"\xEF\xBB\xBF", "UTF-8", 1, 0, {"UTF-8", "UTF8", nullptr, nullptr, nullptr}},
      {"\xFF\xFE", "UTF-16LE", 2, 0, {"UTF-16", "UTF16", "UTF-16LE", "ISO-10646-UCS-2", "UCS-2"}},
      {"\xFE\xFF", "UTF-16BE", 2, 1, {"UTF-16", "UTF16", "UTF-16BE", "ISO-10646-UCS-2", "UCS-2"}},
  };
  const Mark* mark = nullptr;
  for (const Mark& m : kMarks) {
    if (head.substr(0, m.bytes.size()) == m.bytes) {
      mark = &m;
      break;
    }
  }
  if (!mark) return std::string();
  // The ASCII character at position k after the mark; -1 past the head or
  // for a unit that is not ASCII.
  auto at = [&](size_t k) -> int {
    const size_t b = mark->bytes.size() + k * mark->unit;
    if (b + mark->unit > head.size()) return -1;
    if (mark->unit == 2 && head[b + 1 - mark->low] != 0) return -1;
    const unsigned char c = static_cast<unsigned char>(head[b + mark->low]);
    return c < 0x80 ? c : -1;
  };
  auto blank = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t k = 0;
  for (const char* lit = "<?xml"; *lit; ++lit, ++k) {
    if (at(k) != *lit) return std::string();
  }
  if (!blank(at(k))) return std::string();  // a processing instruction such as <?xml-stylesheet
  // The pseudo-attributes, up to "?>"; anything malformed is left to the
  // parser, which refuses it.
  for (;;) {
    while (blank(at(k))) ++k;
    if (at(k) == '?' || at(k) < 0) return std::string();
    std::string name;
    for (int c = at(k); (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); c = at(++k)) {
      name.push_back(static_cast<char>(c));
    }
    if (name.empty()) return std::string();
    while (blank(at(k))) ++k;
    if (at(k) != '=') return std::string();
    ++k;
    while (blank(at(k))) ++k;
    const int quote = at(k);
    if (quote != '"' && quote != '\'') return std::string();
    const size_t start = ++k;
    std::string value;
    for (int c = at(k); c != quote; c = at(++k)) {
      if (c < 0) return std::string();
      value.push_back(static_cast<char>(c));
    }
    ++k;
    if (name != "encoding") continue;
    for (const char* accepted : mark->accepted) {
      if (accepted && SameName(value, accepted)) return std::string();
    }
    column = static_cast<int>(start) + 1;
    return std::string("the byte order mark (") + mark->name + ") and the declared encoding \"" + value +
           "\" contradict each other";
  }
}

}  // namespace vytxml
