#include "TextFormat.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// Decodes the UTF-8 sequence at `i`: on success stores the code point, moves
// `i` past the sequence and returns true; on an invalid byte (stray
// continuation, overlong form, surrogate, beyond U+10FFFF, cut short) moves
// `i` one byte on and returns false.
bool DecodeUtf8(std::string_view s, size_t& i, uint32_t& cp) {
  // Requires `i` to be inside the text, as the first byte is read unchecked. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  size_t length;
  uint32_t min;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  // Written as a subtraction because `i` is below the size here, so it cannot wrap.
  if (s.size() - i < length) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = cp << 6 | (b & 0x3F);
  }
  // The lead byte alone does not exclude these: E0 80 80 decodes to 0, below its minimum of 0x800,
  // and F4 90 80 80 to 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += length;
  return true;
}

// Both ends are inclusive; a single code point has `first` equal to `last`.
struct Range {
  uint32_t first, last;
};

bool InRanges(uint32_t cp, const Range* begin, const Range* end) {
  // The tables are sorted and small: a binary search over them.
  while (begin < end) {
    // `end` is exclusive and `mid` is dropped on either side, so the interval shrinks on every
    // pass. Overlapping or unordered table rows would make lookups miss.
    const Range* mid = begin + (end - begin) / 2;
    if (cp < mid->first) end = mid;
    else if (cp > mid->last) begin = mid + 1;
    else return true;
  }
  return false;
}

// Combining marks and zero-width characters of the common scripts.
const Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, and the wide emoji blocks.
const Range kWide[] = {
    {0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3040, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

void AppendHexByte(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  out += prefix;
  // Highest digit first, padded with zeros: 0x85 with four digits gives 0085.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
}

}  // namespace

std::string FormatFloat(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  // Without a precision, to_chars gives the shortest text that reads back to the same float. It
  // writes no terminator, hence the string is built up to `r.ptr`.
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// Kept apart from the float version because shortest text depends on the type: 0.1f prints as 0.1,
// but widened to double it would need many more digits.
std::string FormatDouble(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string FloatToken(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  std::string token;
  token.reserve(8);
  // Lowest byte first whatever the host's byte order: 1.0f, bits 0x3F800000, becomes 0000803F.
  for (int i = 0; i < 4; ++i) AppendHexByte(token, "", (bits >> (8 * i)) & 0xFF, 2);
  return token;
}

bool ParseFloat(std::string_view text, float& value, std::string& problem) {
  // The special values only as the tool prints them: strtof would also take
  // "NAN", "nan(123)" or "infinity", whose bits are the C library's choice.
  if (text == "nan" || text == "-nan") {
    value = std::copysign(std::numeric_limits<float>::quiet_NaN(), text[0] == '-' ? -1.0f : 1.0f);
    return true;
  }
  if (text == "inf" || text == "-inf") {
    value = text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return true;
  }
  // strtof needs a terminated string, which a view does not promise.
  const std::string item(text);
  bool hasDigit = false;
  for (char c : item) {
    if (c >= '0' && c <= '9') hasDigit = true;
  }
  // strtof reads leading white space, and "nan"/"inf" spellings; neither is a
  // number here.
  if (item.empty() || !hasDigit || std::isspace(static_cast<unsigned char>(item[0]))) {
    problem = "is not a number";
    return false;
  }
  // strtof sets errno on a range error but does not clear it; a stale ERANGE would make a plain 0
  // look too small.
  errno = 0;
  char* stop = nullptr;
  const float v = std::strtof(item.c_str(), &stop);
  // Trailing text such as "1.5x" is refused, and so is an embedded NUL, where strtof stops early.
  if (stop != item.c_str() + item.size()) {
    problem = "is not a number";
    return false;
  }
  // Any other spelling of the special values.
  if (std::isnan(v) || (std::isinf(v) && errno != ERANGE)) {
    problem = std::isnan(v) ? "is not a number (NaN is written nan or -nan)"
                            : "is not a number (infinity is written inf or -inf)";
    return false;
  }
  // ERANGE covers three outcomes: 1e39 overflows to infinity and 1e-50 vanishes to zero, both
  // refused, while 1e-40 survives as a subnormal and is kept.
  if (errno == ERANGE) {
    if (std::isinf(v)) {
      problem = "is out of the float range (largest magnitude " + FormatFloat(std::numeric_limits<float>::max()) + ")";
      return false;
    }
    if (v == 0.0f) {
      problem = "is too small for a float (it would read as 0; smallest magnitude " +
                FormatFloat(std::numeric_limits<float>::denorm_min()) + ")";
      return false;
    }
    // A subnormal result: within the range, with fewer significant bits.
  }
  value = v;
  return true;
}

std::string EscapeForView(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    uint32_t cp = 0;
    if (!DecodeUtf8(text, i, cp)) {
      // The decoder moved on by one byte only, so the bytes after a bad one are examined afresh.
      AppendHexByte(out, "\\x", static_cast<unsigned char>(text[start]), 2);
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendHexByte(out, "\\x", cp, 2);
    } else if (cp >= 0x80 && cp <= 0x9F) {
      // C1 controls are valid UTF-8, yet some terminals act on them, so they are shown by code
      // point.
      AppendHexByte(out, "\\u", cp, 4);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string Excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return "'" + EscapeForView(text) + "'";
  // Cut where a character starts: back over the continuation bytes of the
  // UTF-8 sequence the cut would split (at most three).
  size_t cut = kExcerptBytes;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = kExcerptBytes;  // no character starts near
  return "'" + EscapeForView(text.substr(0, cut)) + "...' (" + std::to_string(text.size()) + " bytes)";
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0, i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    if (!DecodeUtf8(text, i, cp)) {
      // Counts one column for an invalid byte, and control characters also count one, so text
      // bound for a terminal should be escaped before it is measured.
      width += 1;
    } else if (InRanges(cp, std::begin(kZeroWidth), std::end(kZeroWidth))) {
      // no column
    } else if (InRanges(cp, std::begin(kWide), std::end(kWide))) {
      width += 2;
    } else {
      width += 1;
    }
  }
  return width;
}

std::string PadRight(const std::string& text, size_t width) {
  const size_t have = DisplayWidth(text);
  // Pads by columns, not bytes, and text that is already too wide is returned whole, never cut.
  return have >= width ? text : text + std::string(width - have, ' ');
}

std::string ToValidUtf8(std::string_view text, bool& replaced) {
  replaced = false;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    uint32_t cp = 0;
    if (DecodeUtf8(text, i, cp)) {
      out.append(text.substr(start, i - start));
    } else {
      // U+FFFD in UTF-8, one for each rejected byte: E2 82 followed by "A" yields two of them and
      // then the "A".
      out += "\xEF\xBF\xBD";
      replaced = true;
    }
  }
  return out;
}
