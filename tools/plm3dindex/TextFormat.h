#ifndef PLM3DIndexTextFormat_H
#define PLM3DIndexTextFormat_H
// Text for people and for JSON: numbers, tokens, escaping and column widths.

#include <cstdint>
#include <string>
#include <string_view>

// The shortest text that reads back to the same float; NaN and the
// infinities as "nan", "-nan", "inf" and "-inf".
std::string FormatFloat(float value);
// The same for a double (differences between floats).
std::string FormatDouble(double value);
// The 8-digit token of a float's bit pattern, least significant byte first,
// as the XML form stores it.
std::string FloatToken(float value);

// Reads one number as the tool takes it on its command line and in value
// files: a decimal or hexadecimal float within the float range, or nan,
// -nan, inf, -inf written as the tool prints them. On failure returns false
// and says why in `problem` ("is not a number", "is out of the float range").
bool ParseFloat(std::string_view text, float& value, std::string& problem);

// `text` with what a terminal would act on or show wrongly made visible:
// C0 controls and DEL as \xNN, C1 controls as \uNNNN, and bytes that are not
// UTF-8 as \xNN. Everything else passes as it is.
std::string EscapeForView(std::string_view text);
// How much of a text a message echoes: Excerpt keeps this many bytes.
constexpr size_t kExcerptBytes = 32;
// A text a message echoes (a word of the command line, a line of a value
// file, a setting's name): in single quotes and escaped as EscapeForView
// does; a text longer than kExcerptBytes is cut, marked "...", and followed
// by its length, "'12345678901234567890123456789012...' (70000 bytes)".
std::string Excerpt(std::string_view text);
// Columns a terminal gives `text` (valid UTF-8 expected, as EscapeForView
// produces): East Asian wide characters count 2, combining marks 0, other
// code points 1.
size_t DisplayWidth(std::string_view text);
// `text` followed by spaces up to `width` columns.
std::string PadRight(const std::string& text, size_t width);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced
// by U+FFFD; `replaced` tells whether anything was.
std::string ToValidUtf8(std::string_view text, bool& replaced);

#endif
