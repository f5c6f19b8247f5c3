#include "VYTStringsExtras.h"

#include <utility>

std::string_view VYTStringView(const VYTUnicodeString& s) { return s._Text; }

VYTUnicodeString VYTStringAdopt(std::string&& text) {
  VYTUnicodeString s;
  s._Text = std::move(text);
  return s;
}

std::string VYTStringTake(VYTUnicodeString& s) {
  std::string text = std::move(s._Text);
  s._Text.clear();  // a moved-from string is only valid, not necessarily empty
  return text;
}

void VYTStringReserve(VYTUnicodeString& s, size_t length) { s._Text.reserve(length); }

void VYTStringAppend(VYTUnicodeString& s, std::string_view text) { s._Text.append(text.data(), text.size()); }

size_t VYTStringSize(const VYTUnicodeString& s) { return s._Text.size(); }

void VYTListReserve(VYTListValVYTUnicodeString& list, int count) {
  if (count > 0) list._Items.reserve(static_cast<size_t>(count));
}
