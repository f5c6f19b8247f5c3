#include "VYTUnicodeString.h"

#include <algorithm>
#include <cstring>

namespace {
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool isUnsignedFormat(const char* format) { return format && std::strcmp(format, "%u") == 0; }
}  // namespace

VYTUnicodeString::VYTUnicodeString(const char* text) : _Text(text ? text : "") {}

VYTUnicodeString::VYTUnicodeString(const char* text, size_t length) : _Text(text ? text : "", text ? length : 0) {}

VYTUnicodeString& VYTUnicodeString::operator=(const char* text) {
  _Text.assign(text ? text : "");
  return *this;
}

VYTUnicodeString VYTUnicodeString::SubString(int start, int length) const {
  if (start < 0 || length <= 0 || static_cast<size_t>(start) >= _Text.size()) return VYTUnicodeString();
  const size_t from = static_cast<size_t>(start);
  return VYTUnicodeString(_Text.data() + from, std::min(static_cast<size_t>(length), _Text.size() - from));
}

int VYTUnicodeString::SearchSubString(const VYTUnicodeString& sub, int start, int mode) const {
  if (start < 0 || static_cast<size_t>(start) > _Text.size()) return -1;
  const size_t from = static_cast<size_t>(start);
  size_t pos = std::string::npos;
  switch (mode) {
    case SearchForward:
      pos = _Text.find(sub._Text, from);
      break;
    case SearchBackward:
      pos = _Text.rfind(sub._Text, from);
      break;
    case SearchForwardIgnoreCase: {
      const size_t n = sub._Text.size();
      for (size_t i = from; i + n <= _Text.size(); ++i) {
        size_t k = 0;
        while (k < n && lowerAscii(_Text[i + k]) == lowerAscii(sub._Text[k])) ++k;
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
  size_t i = 0, n = _Text.size();
  while (i < n && isBlank(_Text[i])) ++i;
  size_t first = i;
  unsigned long long v = 0;
  while (i < n && _Text[i] >= '0' && _Text[i] <= '9') {
    v = v * 10 + static_cast<unsigned>(_Text[i] - '0');
    if (v > 0xFFFFFFFFULL) return 0;
    ++i;
  }
  if (i == first) return 0;
  while (i < n && isBlank(_Text[i])) ++i;
  if (i != n) return 0;
  *value = static_cast<unsigned int>(v);
  return 1;
}

int VYTUnicodeString::BuildFromNum(unsigned int value, const char* format) {
  if (!isUnsignedFormat(format)) return 0;
  _Text = std::to_string(value);
  return 1;
}
