#ifndef VYTXML_XmlLimits_H
#define VYTXML_XmlLimits_H
// The bounds on what the XML service reads, each with why it is there. The
// writers refuse a tree that reading its text would refuse, so every
// document written reads back (see Unreadable in XmlWrite.h).

#include <cstddef>
#include <cstdint>

namespace vytxml {

// A text or file of at most 1 GiB is read: the whole text and its tree are
// held in memory, and the size is checked before anything is parsed.
constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 30;

// Elements nest at most this deep, the root counting as the first level:
// deeper trees serve no document of this system and would cost the parser
// stack and time.
constexpr size_t kMaxDepth = 256;

// An element has at most this many attributes: the parser checks a start
// tag's attributes for duplicates pairwise, so one tag costs the square of
// their number. Crowded tags are refused before parsing (the document's own)
// or before an entity holding one is expanded.
constexpr size_t kMaxAttributes = 1024;

// Entity expansion may make the content larger than the text, but by at
// most this many bytes plus kExpansionRatio times the text's size; the
// replacement text of every entity expanded counts once more. This stops
// nested ("billion laughs") and quadratic bombs, in content and in
// attribute values alike, and lets ordinary uses of entities through.
constexpr uint64_t kExpansionAllowance = uint64_t{4} << 20;
constexpr uint64_t kExpansionRatio = 8;
// Each expansion counts this many bytes beside its replacement text: it
// costs a parser of its own even when it brings nothing, and a text of a
// few bytes a reference still expands its entities densely.
constexpr uint64_t kExpansionCost = 16;

// Entity references nest at most this deep (an entity whose text refers to
// another, and so on): each level is a parser of its own on the stack.
constexpr size_t kMaxEntityDepth = 40;

// The declared defaults that the internal subset adds to elements may make
// the document, written out with them, larger than its text by at most this
// many bytes plus kDefaultsRatio times the text's size. A short tag can take
// many long defaults, so the ratio is larger than for entities; a million
// tags with a thousand defaults each are refused long before they would
// exhaust memory.
constexpr uint64_t kDefaultsAllowance = uint64_t{16} << 20;
constexpr uint64_t kDefaultsRatio = 64;

// The parser's own limits, which stay when it reads huge texts: a name
// (element, attribute, processing instruction target) of at most this many
// bytes, and an attribute value (as read, escapes replaced) of at most
// kMaxValueBytes.
constexpr size_t kMaxNameBytes = 10000000;
constexpr size_t kMaxValueBytes = 1000000000;

}  // namespace vytxml

#endif
