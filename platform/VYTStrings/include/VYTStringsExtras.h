#ifndef VYTStringsExtras_H
#define VYTStringsExtras_H
// What the platform stand-ins (and their own tests) use of the strings and
// lists beyond the platform's operations: direct access to the UTF-8 text,
// and sizing ahead. Not part of the platform: the index libraries never
// include this header.

#include "VYTListValVYTUnicodeString.h"
#include "VYTStringsExport.h"
#include "VYTUnicodeString.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The text where it lies, valid until the string changes.
VYTStrings_API std::string_view VYTStringView(const VYTUnicodeString& s);
// A string holding `text`, taken over without a copy.
VYTStrings_API VYTUnicodeString VYTStringAdopt(std::string&& text);
// Moves the text out, leaving `s` empty.
VYTStrings_API std::string VYTStringTake(VYTUnicodeString& s);
// Makes room for `length` bytes of text.
VYTStrings_API void VYTStringReserve(VYTUnicodeString& s, size_t length);
// Appends `text` (which may hold any byte, NUL included).
VYTStrings_API void VYTStringAppend(VYTUnicodeString& s, std::string_view text);
// Length of the text in bytes.
VYTStrings_API size_t VYTStringSize(const VYTUnicodeString& s);

// Replaces the text of `s` by `text`, in the room `s` already has when the
// text is short.
VYTStrings_API void VYTStringAssign(VYTUnicodeString& s, std::string_view text);

// A string over a text held elsewhere and shared: `text` points at `length`
// bytes followed by a NUL, which must not change while any string holds it.
// Short texts are copied instead.
VYTStrings_API VYTUnicodeString VYTStringShare(std::shared_ptr<const char> text, size_t length);

// The shared block a long string holds its text in (null for a short one),
// for keeping that text without a copy.
VYTStrings_API std::shared_ptr<const char> VYTStringShared(const VYTUnicodeString& s);

// Makes room for `count` strings; nothing for a count of 0 or less.
VYTStrings_API void VYTListReserve(VYTListValVYTUnicodeString& list, int count);

#endif
