#ifndef VYTXML_XmlEncodings_H
#define VYTXML_XmlEncodings_H
// Encodings: those the service reads besides the ones libxml2 knows by
// itself, the check that a text in memory is characters, and the agreement
// of a file's byte order mark with its declaration.

#include <cstddef>
#include <string>
#include <string_view>

namespace vytxml {

// Registers, once libxml2 is initialised, the decoders that libxml2 lacks
// when it was built without a converter library (iconv or ICU), as it is
// for Windows: windows-1252 (also "cp1252"), the code page most Windows
// text is in, and the short names of Latin-1 ("latin1", "l1", ...). With a
// converter library this does nothing, since that library knows them.
void RegisterFallbackEncodings();

// Where `text`, read as the UTF-8 a string holds its characters in, first
// holds something that is no character of an XML document: a byte that does
// not begin a well-formed UTF-8 sequence (an overlong form, a surrogate,
// a value past U+10FFFF, a sequence cut short), or a NUL. Gives the offset of
// its first byte and says what it is in `what`; npos when every byte is part
// of a character.
size_t FirstNonCharacter(std::string_view text, std::string& what);

// Whether the byte order mark at the start of `head` (the first bytes of a
// file) and the encoding its XML declaration names contradict each other: a
// UTF-8 mark goes with the name UTF-8 only, a UTF-16 mark with UTF-16, the
// name of its own byte order or UCS-2 (names compared without case). When
// they do, says so, naming both, and gives the column (in characters, on
// line 1, the mark not counted) where the name stands; otherwise gives an
// empty string. A head without a mark or without a readable declaration
// never contradicts.
std::string MarkContradiction(std::string_view head, int& column);

}  // namespace vytxml

#endif
