#ifndef VYTXML_XmlParse_H
#define VYTXML_XmlParse_H
// Reading a document text into a tree.
//
// The text goes through libxml2, a conforming XML 1.0 (fifth edition)
// processor, as a stream of events that build the service's own tree: every
// well-formedness constraint is checked, a file's encoding comes from its
// byte order mark and its declaration (the tree holds UTF-8), the internal DTD
// subset is read, so internal entities expand, attribute defaults apply and
// attribute values are normalised by their declared type. Nothing external
// is ever opened: the external DTD subset is not read, and a reference that
// would need an external entity (or a declaration that only the external
// subset could hold) fails the parse with a message naming it.

#include "VYTDataTypes.h"
#include "VYTIDOMDocument.h"
#include "XmlLimits.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vytxml {

struct ParseOutcome {
  VYTIDOMDocument_var doc;  // null on failure
  HRESULT code = S_OK;
  std::string message;  // on failure: what went wrong and where
};

// Parses `text` (the byte after it must be readable and NUL), named `label`
// in messages. The text is read where it lies, as characters held in UTF-8:
// a byte order mark at its start is skipped, the encoding its declaration
// names is not applied, and bytes that are not UTF-8 are refused.
ParseOutcome ParseText(std::string_view text, std::string_view label);

// Reads and parses the file at `path`: a regular file of at most
// kMaxDocumentBytes, refused before anything is read otherwise. Its bytes
// are decoded by its byte order mark and declaration, which must not
// contradict each other.
ParseOutcome ParseFile(const std::string& path);

}  // namespace vytxml

#endif
