/*
 * Decides whether a string is an XML name or holds only characters that XML allows. Both checks
 * have a quick route for ASCII, a table lookup per byte for names and blocks of eight bytes for
 * text, and give the rest to one shared UTF-8 decoder whose code points are then compared with
 * ranges. The table is filled once by its constructor and only read afterwards.
 */
#include "XmlNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vytxml {
namespace {

// Decodes one UTF-8 sequence at text[i], advancing i. Refuses overlong
// forms, surrogates and values past U+10FFFF.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& cp) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t extra;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    // The smallest value that needs two bytes: C0 80 decodes to 0, which is below it, and is
    // refused as overlong.
    min = 0x80;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    min = 0x800;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    min = 0x10000;
    cp = lead & 0x07;
  } else {
    return false;
  }
  // The caller ensures i < text.size(), so the subtraction cannot wrap. A lead byte C3 at the very
  // end leaves 1 <= 1 and is refused before anything past the end is read.
  if (text.size() - i <= extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

bool IsNameStartChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

// Which ASCII bytes may start a name (1) or continue one (2).
struct AsciiNameTable {
  unsigned char kind[128] = {};
  AsciiNameTable() {
    for (int c = 'a'; c <= 'z'; ++c) kind[c] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = 3;
    kind[static_cast<int>('_')] = kind[static_cast<int>(':')] = 3;
    for (int c = '0'; c <= '9'; ++c) kind[c] = 2;
    kind[static_cast<int>('-')] = kind[static_cast<int>('.')] = 2;
  }
};
const AsciiNameTable kAsciiName;

bool IsXmlName(std::string_view name) {
  if (name.empty()) return false;
  // Plain ASCII names, the usual case, are checked through the table.
  bool ascii = true;
  unsigned char need = 1;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (!(kAsciiName.kind[c] & need)) return false;
    // Letters hold 3 and pass both tests, '-' holds 2 and passes only from here on: "a-1" is a
    // name, "-a" is not.
    need = 2;
  }
  if (ascii) return true;
  // Starts again at the first byte, since the table loop may have stopped anywhere in the name.
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    char32_t cp;
    if (!DecodeUtf8(name, i, cp)) return false;
    if (first ? !IsNameStartChar(cp) : !IsNameChar(cp)) return false;
    first = false;
  }
  return true;
}

namespace {

// True when all eight bytes are ASCII from 0x20 up.
inline bool PlainAscii8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t below = (v - ones * 0x20) & ~v;  // a high bit set when some byte is below 0x20
  // A borrow in the subtraction can mark a higher byte wrongly, but only when a lower one is
  // already below 0x20, so the comparison with zero stays exact.
  return ((below | v) & highs) == 0;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool IsXmlText(std::string_view text, std::string& problem) {
  const char* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && PlainAscii8(s + i)) i += 8;
    // The last few bytes, or those after a block that needs a closer look.
    while (i < n && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= n) break;
    // Kept because a successful decode moves i past the character, while the message gives the
    // byte where it begins.
    const size_t at = i;
    char32_t cp;
    if (!DecodeUtf8(text, i, cp)) {
      problem = "is not valid UTF-8 at byte " + std::to_string(at);
      return false;
    }
    if (!IsXmlChar(cp)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      problem = "holds " + std::string(code) + " at byte " + std::to_string(at) + ", which XML does not allow";
      return false;
    }
  }
  return true;
}

}  // namespace vytxml
