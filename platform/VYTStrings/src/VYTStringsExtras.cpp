#include "VYTStringsExtras.h"

#include <functional>
#include <utility>

std::string_view VYTStringView(const VYTUnicodeString& s) { return s.Text(); }

VYTUnicodeString VYTStringAdopt(std::string&& text) {
  VYTUnicodeString s;
  s.Keep(std::move(text));
  return s;
}

std::string VYTStringTake(VYTUnicodeString& s) {
  // Own copies a shared text out of its block first, so other strings on that block keep theirs.
  std::string text = std::move(s.Own());
  s.Reset();  // a moved-from string is only valid, not necessarily empty
  return text;
}

void VYTStringReserve(VYTUnicodeString& s, size_t length) { s.Own().reserve(length); }

void VYTStringAppend(VYTUnicodeString& s, std::string_view text) { s.Own().append(text.data(), text.size()); }

size_t VYTStringSize(const VYTUnicodeString& s) { return s.Text().size(); }

void VYTStringAssign(VYTUnicodeString& s, std::string_view text) {
  if (text.size() >= VYTUnicodeString::kShareFrom) {
    s = VYTUnicodeString(text.data(), text.size());
    return;
  }
  if (s._Shared) {
    // `text` may lie in the block this string shares: keep it until copied.
    const std::shared_ptr<const char> keep = std::move(s._Shared);
    s._Shared.reset();
    s._SharedSize = 0;
    s._Text.assign(text.data(), text.size());
    return;
  }
  // Most often a name or a short value into a string whose room takes it: a
  // plain copy, unless `text` lies in the string itself.
  const char* own = s._Text.data();
  if (std::greater_equal<const char*>()(text.data(), own) &&
      std::less_equal<const char*>()(text.data(), own + s._Text.size())) {
    s._Text.assign(text.data(), text.size());
    return;
  }
  s._Text.clear();
  s._Text.append(text.data(), text.size());
}

VYTUnicodeString VYTStringShare(std::shared_ptr<const char> text, size_t length) {
  VYTUnicodeString s;
  if (!text) return s;
  // 65535 bytes are copied and the block is let go; 65536 bytes are shared.
  if (length < VYTUnicodeString::kShareFrom) {
    s._Text.assign(text.get(), length);
  } else {
    s._Shared = std::move(text);
    s._SharedSize = length;
  }
  return s;
}

std::shared_ptr<const char> VYTStringShared(const VYTUnicodeString& s) { return s._Shared; }

void VYTListReserve(VYTListValVYTUnicodeString& list, int count) {
  if (count > 0) list._Items.reserve(static_cast<size_t>(count));
}
