/*
 * Implements the string over two storage forms: _Text, or an unchanging block shared between
 * copies. Keep picks the form by length, Own brings a shared text back into _Text before a change,
 * and readers go through Text(), which views whichever form is in use. A text that grows past the
 * limit through Own stays in _Text.
 */
#include "VYTUnicodeString.h"

#include <algorithm>
#include <cstring>

namespace {
// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 sequences are compared exactly.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool isUnsignedFormat(const char* format) { return format && std::strcmp(format, "%u") == 0; }
}  // namespace

VYTUnicodeString::VYTUnicodeString(const char* text) { Keep(std::string(text ? text : "")); }

VYTUnicodeString::VYTUnicodeString(const char* text, size_t length) {
  if (!text) return;
  if (length < kShareFrom) {
    _Text.assign(text, length);
  } else {
    Keep(std::string(text, length));
  }
}

VYTUnicodeString& VYTUnicodeString::operator=(const char* text) {
  Keep(std::string(text ? text : ""));
  return *this;
}

void VYTUnicodeString::Keep(std::string&& text) {
  if (text.size() >= kShareFrom) {
    // The string moves into the block as it is; the block's text is its own.
    auto owner = std::make_shared<const std::string>(std::move(text));
    _SharedSize = owner->size();
    // This pointer addresses the characters but shares ownership of the whole std::string, which
    // therefore lives as long as the last string using it.
    _Shared = std::shared_ptr<const char>(owner, owner->c_str());
    _Text.clear();
  } else {
    _Text = std::move(text);
    _Shared.reset();
    _SharedSize = 0;
  }
}

std::string& VYTUnicodeString::Own() {
  if (_Shared) {
    // The bytes must be copied before the reset, which may free the block.
    _Text.assign(_Shared.get(), _SharedSize);
    _Shared.reset();
    _SharedSize = 0;
  }
  return _Text;
}

VYTUnicodeString& VYTUnicodeString::Append(const VYTUnicodeString& o) {
  if (&o == this) {
    // Own may drop the block that Text() views, so appending a string to itself needs a separate
    // copy.
    const std::string copy(Text());
    Own() += copy;
  } else {
    const std::string_view more = o.Text();
    Own().append(more.data(), more.size());
  }
  return *this;
}

VYTUnicodeString& VYTUnicodeString::Append(const char* text) {
  if (text) Own() += text;
  return *this;
}

VYTUnicodeString VYTUnicodeString::SubString(int start, int length) const {
  const std::string_view text = Text();
  if (start < 0 || length <= 0 || static_cast<size_t>(start) >= text.size()) return VYTUnicodeString();
  const size_t from = static_cast<size_t>(start);
  // The length is cut to what remains: on "hello", start 3 and length 10 give min(10, 2), so "lo".
  return VYTUnicodeString(text.data() + from, std::min(static_cast<size_t>(length), text.size() - from));
}

int VYTUnicodeString::SearchSubString(const VYTUnicodeString& subString, int start, int mode) const {
  const std::string_view text = Text();
  const std::string_view sub = subString.Text();
  // A start equal to the length is accepted, so an empty `sub` is still found at the end.
  if (start < 0 || static_cast<size_t>(start) > text.size()) return -1;
  const size_t from = static_cast<size_t>(start);
  size_t pos = std::string::npos;
  switch (mode) {
    case SearchForward:
      pos = text.find(sub, from);
      break;
    case SearchBackward:
      // Here `from` is the last position where a match may begin: "abc" in "abcabc" from 4 gives
      // 3.
      pos = text.rfind(sub, from);
      break;
    case SearchForwardIgnoreCase: {
      const size_t n = sub.size();
      // A `sub` longer than the remaining text never enters the loop; an empty one matches at
      // once, at `from`.
      for (size_t i = from; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && lowerAscii(text[i + k]) == lowerAscii(sub[k])) ++k;
        if (k == n) {
          pos = i;
          break;
        }
      }
      break;
    }
    default:
      return -1;
  }
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int VYTUnicodeString::ConvertToNum(unsigned int* value, const char* format) const {
  if (!value || !isUnsignedFormat(format)) return 0;
  const std::string_view text = Text();
  size_t i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  size_t first = i;
  unsigned long long v = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow however long the text is.
    if (v > 0xFFFFFFFFULL) return 0;
    ++i;
  }
  if (i == first) return 0;
  while (i < n && isBlank(text[i])) ++i;
  // Only blanks may follow the digits: " 42 " converts, while "4 2" returns 0 and leaves *value
  // untouched.
  if (i != n) return 0;
  *value = static_cast<unsigned int>(v);
  return 1;
}

int VYTUnicodeString::BuildFromNum(unsigned int value, const char* format) {
  if (!isUnsignedFormat(format)) return 0;
  Keep(std::to_string(value));
  return 1;
}
