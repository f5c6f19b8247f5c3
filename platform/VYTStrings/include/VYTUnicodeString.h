#ifndef VYTUnicodeString_H
#define VYTUnicodeString_H

#include "VYTStringsExport.h"

#include <cstddef>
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

  bool operator==(const VYTUnicodeString& o) const { return _Text == o._Text; }
  bool operator!=(const VYTUnicodeString& o) const { return _Text != o._Text; }
  bool operator==(const char* text) const { return _Text == (text ? text : ""); }
  bool operator!=(const char* text) const { return !(*this == text); }

  VYTUnicodeString& Append(const VYTUnicodeString& o) { _Text += o._Text; return *this; }
  VYTUnicodeString& Append(const char* text) { if (text) _Text += text; return *this; }
  VYTUnicodeString& operator+=(const VYTUnicodeString& o) { return Append(o); }
  VYTUnicodeString& operator+=(const char* text) { return Append(text); }

  void Reset() { _Text.clear(); }

  int GetLengthInChar() const { return static_cast<int>(_Text.size()); }

  // Substring of at most `length` units from `start`; empty when start lies
  // outside the string or length is not positive.
  VYTUnicodeString SubString(int start, int length) const;

  // Position of `sub` searched from `start` in the given mode (see
  // SearchMode); -1 when it does not occur. An empty `sub` is found at start.
  int SearchSubString(const VYTUnicodeString& sub, int start = 0, int mode = SearchForward) const;

  // The text as a narrow (UTF-8) string, valid until the string changes.
  const char* ConvertToChar() const { return _Text.c_str(); }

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

  std::string _Text;
};

#endif
