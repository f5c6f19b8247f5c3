#ifndef VYTUnicodeString_H
#define VYTUnicodeString_H

#include "VYTStringsExport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The platform's Unicode string. The text is held as UTF-8; positions and
// lengths count UTF-8 code units (bytes), so they are exact for ASCII text
// and every operation runs in time linear in what it touches.
class VYTStrings_API VYTUnicodeString {
public:
  // SearchSubString modes.
  enum SearchMode {
    SearchForwardIgnoreCase = 0,  // first occurrence at or after start, ASCII letters compared without case
    SearchBackward = 1,           // last occurrence that begins at or before start, exact
    SearchForward = 2,            // first occurrence at or after start, exact
  };

  VYTUnicodeString() = default;
  VYTUnicodeString(const char* text);  // null gives the empty string
  VYTUnicodeString(const char* text, size_t length);
  VYTUnicodeString(const VYTUnicodeString&) = default;
  VYTUnicodeString(VYTUnicodeString&&) noexcept = default;
  VYTUnicodeString& operator=(const VYTUnicodeString&) = default;
  VYTUnicodeString& operator=(VYTUnicodeString&&) noexcept = default;
  VYTUnicodeString& operator=(const char* text);

  bool operator==(const VYTUnicodeString& o) const { return Text() == o.Text(); }
  bool operator!=(const VYTUnicodeString& o) const { return Text() != o.Text(); }
  bool operator==(const char* text) const { return Text() == std::string_view(text ? text : ""); }
  bool operator!=(const char* text) const { return !(*this == text); }

  VYTUnicodeString& Append(const VYTUnicodeString& o);
  VYTUnicodeString& Append(const char* text);
  VYTUnicodeString& operator+=(const VYTUnicodeString& o) { return Append(o); }
  VYTUnicodeString& operator+=(const char* text) { return Append(text); }

  void Reset() {
    _Text.clear();
    _Shared.reset();
    _SharedSize = 0;
  }

  int GetLengthInChar() const { return static_cast<int>(Text().size()); }

  // Substring of at most `length` units from `start`; empty when start lies
  // outside the string or length is not positive.
  VYTUnicodeString SubString(int start, int length) const;

  // Position of `sub` searched from `start` in the given mode (see
  // SearchMode); -1 when it does not occur. An empty `sub` is found at start.
  int SearchSubString(const VYTUnicodeString& sub, int start = 0, int mode = SearchForward) const;

  // The text as a narrow (UTF-8) string, valid until the string changes.
  const char* ConvertToChar() const { return _Shared ? _Shared.get() : _Text.c_str(); }

  // Number conversion. Only the format "%u" is supported: an unsigned
  // decimal of at most 4294967295, optionally surrounded by white space.
  // Returns 1 when the text converts (then *value is set), 0 otherwise.
  int ConvertToNum(unsigned int* value, const char* format = "%u") const;
  // Replaces the text by `value` formatted with "%u"; returns 1, or 0 for an
  // unsupported format (the string is then unchanged).
  int BuildFromNum(unsigned int value, const char* format = "%u");

private:
  // What the stand-ins themselves use beyond the platform's operations;
  // declared in VYTStringsExtras.h.
  friend std::string_view VYTStringView(const VYTUnicodeString& s);
  friend VYTUnicodeString VYTStringAdopt(std::string&& text);
  friend std::string VYTStringTake(VYTUnicodeString& s);
  friend void VYTStringReserve(VYTUnicodeString& s, size_t length);
  friend void VYTStringAppend(VYTUnicodeString& s, std::string_view text);
  friend size_t VYTStringSize(const VYTUnicodeString& s);
  friend VYTUnicodeString VYTStringShare(std::shared_ptr<const char> text, size_t length);
  friend std::shared_ptr<const char> VYTStringShared(const VYTUnicodeString& s);
  friend void VYTStringAssign(VYTUnicodeString& s, std::string_view text);

  // A text of kShareFrom bytes or more is held in a block shared by the
  // strings copied from it, so copying one costs no copy of its bytes (a
  // signature document of a thousand values is 9 KB, and is copied on its
  // way into a parse and out of a tree); the block never changes, and a
  // string that is changed takes a copy of its own first. Shorter texts,
  // which cost less to copy than a shared block costs to count, are held by
  // each string itself.
  static constexpr size_t kShareFrom = 1024;
  std::string_view Text() const {
    return _Shared ? std::string_view(_Shared.get(), _SharedSize) : std::string_view(_Text);
  }
  std::string& Own();             // the text, held by this string alone
  void Keep(std::string&& text);  // takes `text` over, sharing it if long

  std::string _Text;
  std::shared_ptr<const char> _Shared;  // the long text, followed by a NUL
  size_t _SharedSize = 0;
};

#endif
