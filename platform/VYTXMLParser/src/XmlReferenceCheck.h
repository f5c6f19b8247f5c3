#ifndef VYTXML_XmlReferenceCheck_H
#define VYTXML_XmlReferenceCheck_H
// A pass over the raw document text, before the tree is built, that finds
// what the tree library would let through silently: a '&' that does not
// start a predefined entity or character reference (the library keeps such
// text as it is, so "&name;" of an entity declared in a DOCTYPE, or of none,
// would read as literal text), and a '<' inside an attribute value.
//
// Comments, CDATA sections, processing instructions and the DOCTYPE
// (internal subset included) are skipped: '&' is plain text there. Where the
// markup itself is broken the pass stops and leaves the report to the parser.

#include <cstddef>
#include <string>
#include <string_view>

namespace vytxml {

struct MarkupProblem {
  size_t offset = 0;  // byte offset in the text
  std::string what;
  bool skipBlanks = false;  // the fault is at the first non-blank from offset
};

// True (and `problem` filled) when the text holds such a fault.
bool FindMarkupProblem(std::string_view text, MarkupProblem& problem);

// True when `text` surely holds no '<' inside an attribute value of a start
// tag: a quick pass for texts without any '&' that tells the common case
// without walking the parsed tree. False when it finds such a '<', or
// cannot tell (a DOCTYPE, or markup broken where the pass looks); the
// caller then looks in the tree. For a text the tree library parses, "surely
// none" here means none in the tree either: every '<' outside comments,
// CDATA sections and processing instructions starts markup, and attribute
// values stand only in start tags.
bool SurelyNoLtInAttributeValue(std::string_view text);

// 1-based line and column of byte `offset` in `text`. Lines break at LF, CR
// LF and lone CR; columns count characters (UTF-8 sequences), a leading
// byte-order mark not included.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
};
TextPosition LocateOffset(std::string_view text, size_t offset);

}  // namespace vytxml

#endif
