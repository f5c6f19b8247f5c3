#ifndef VYTXML_XmlParse_H
#define VYTXML_XmlParse_H
// Reading a document text into a tree.

#include "VYTDataTypes.h"
#include "XmlDocumentState.h"

#include <memory>
#include <string>
#include <string_view>

namespace vytxml {

struct ParseOutcome {
  std::shared_ptr<DocumentState> state;  // null on failure
  HRESULT code = S_OK;
  std::string message;  // on failure: what went wrong and where
};

// Parses `text`, named `label` in messages. The text is copied once, into
// the buffer the tree library parses in place.
ParseOutcome ParseText(std::string_view text, std::string_view label);

// Reads and parses the file at `path` with no copy beyond the file buffer.
ParseOutcome ParseFile(const std::string& path);

}  // namespace vytxml

#endif
