#ifndef VYTIXMLDOMDocumentBuilder_H
#define VYTIXMLDOMDocumentBuilder_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMImplementation.h"
#include "VYTIDOMNode.h"
#include "VYTISAXEntityResolver.h"
#include "VYTISAXErrorHandler.h"
#include "VYTISAXInputSource.h"
#include "VYTListValVYTUnicodeString.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserClassIds.h"
#include "VYTXMLParserExport.h"

// Reads documents into trees and writes trees out as XML text.
//
// Reading is that of a conforming, non-validating XML 1.0 (fifth edition)
// processor: every well-formedness constraint is checked (the internal DTD
// subset included). A file's encoding comes from its byte order mark and its
// XML declaration: UTF-8, UTF-16 (LE and BE, with or without a byte order
// mark), ISO-8859-1, US-ASCII, windows-1252 and the others the system's
// converter knows; bytes that are not valid in that encoding, unknown
// encoding names, and a byte order mark that contradicts the declared
// encoding fail the parse. A text from an input source is characters, read
// as the UTF-8 it is held in whatever its declaration names (see
// VYTIXMLSAX2Factory::CreateInputSource). The tree holds UTF-8.
//
// The internal subset is read and applied: internal entities expand (the
// tree holds their text, merged with the text around it), declared
// attribute defaults are added and attribute values are normalised by their
// declared type. No DTD or entity outside the document is ever opened or
// fetched: the external subset is not read, and a reference that would need
// an external entity, or a declaration only the external subset could hold,
// fails the parse with a message naming the entity. Entity expansion may
// make the tree at most 8 times the text's size plus 4 MiB (the text of
// every entity expanded counts as well, and so does each expansion), and
// entity references nest at most 40 levels as the parser counts them;
// declared defaults may make the document at most 64 times the text's size
// plus 16 MiB. Beyond these the parse fails. Nesting is limited to 256
// levels, an element to 1024 attributes, a name to 10 000 000 bytes, an
// attribute value (entities expanded) to 1 000 000 000 bytes, a content
// model in the DTD to 128 levels, and a text, file or memory, to 1 GiB.
//
// The tree keeps white-space text nodes inside the root, comments, CDATA
// sections and processing instructions; it keeps no DOCTYPE node and no
// node for the XML declaration. Names are taken as written (namespaces are
// not processed: an xmlns attribute is an attribute like any other).
//
// The option lists are parallel: optionNames[i] goes with optionValues[i];
// lists of different sizes are refused with E_INVALIDARG. Parse accepts and
// ignores every option ("VYTDoValidation", "VYTEnableNameSpaces", ...).
class VYTXMLParser_API VYTIXMLDOMDocumentBuilder : public VYTBaseUnknown {
public:
  // Parses the file at `path`. On failure `doc` is null and the code returned
  // has a last-error record whose message says what went wrong and where
  // (file name, line and column; columns count characters from 1). Only a
  // regular file is read: a directory, a pipe or a device is refused before
  // anything is read, and so is a file larger than 1 GiB.
  //
  // The message is one line, in one of these forms, so that a caller may
  // take it apart:
  //   XML parse error in "NAME" at line L, column C: REASON
  //   Cannot open XML file "NAME": REASON
  //   Cannot read XML file "NAME": REASON
  // NAME is the path (or the source's label) exactly as it was given, quotes
  // and all; L and C are decimal, both 0 when no place is known; REASON says
  // what is wrong in the service's own words.
  virtual HRESULT Parse(const VYTUnicodeString& path, VYTIDOMDocument_var& doc,
                        const VYTListValVYTUnicodeString& optionNames,
                        const VYTListValVYTUnicodeString& optionValues, const VYTISAXEntityResolver_var& resolver,
                        const VYTISAXErrorHandler_var& handler) = 0;

  // The same for a source made by VYTIXMLSAX2Factory::CreateInputSource;
  // error messages name the source by its label.
  virtual HRESULT Parse(const VYTISAXInputSource_var& source, VYTIDOMDocument_var& doc,
                        const VYTListValVYTUnicodeString& optionNames,
                        const VYTListValVYTUnicodeString& optionValues, const VYTISAXEntityResolver_var& resolver,
                        const VYTISAXErrorHandler_var& handler) = 0;

  virtual HRESULT GetDOMImplementation(VYTIDOMImplementation_var& impl) = 0;

  // Writes `node` (a document, or an element for its subtree) to the file at
  // `path` as UTF-8: the declaration <?xml version="1.0" encoding="UTF-8"?>
  // and a line break, then the tree.
  //
  // With no option the tree is written without any added white space. Option
  // "VYTIndentation" = "N" (N from 0 to 16; 0 means none) puts each element
  // on a line of its own, indented N spaces per level, and ends the text with
  // a line break; an element that holds text (even white space) is written
  // on one line as it is, since added white space would change its text.
  //
  // Levels past the 32nd are indented as the 32nd, so the text grows
  // linearly with the document however deep it nests.
  //
  // Text escapes & < > and carriage return; attribute values are written in
  // double quotes and escape & < > " and tab, line feed and carriage return
  // (as character references, so that they read back unchanged). Empty
  // elements are written <name/>. Trees only ever hold text XML allows, and
  // a tree that Parse would refuse once written (nested deeper than 256
  // levels, an element with more than 1024 attributes, a name or value past
  // the limits above, a text past 1 GiB) is refused with E_FAIL before
  // anything is written, so what is written is always read back to the same
  // tree.
  //
  // The file is replaced durably: the text goes to a new file beside it,
  // which is flushed to disk and renamed over `path`, so a failure (a full
  // disk, say) leaves the file that was there as it was, and no partial
  // file. A new file gets the permissions a plain create gives; an existing
  // one keeps its mode; a symbolic link is followed and the file it names is
  // replaced. A device or pipe is written as it is. A file that cannot be
  // written gives E_FAIL with a last error naming it.
  virtual HRESULT WriteToFile(const VYTIDOMNode_var& node, const VYTUnicodeString& path,
                              const VYTListValVYTUnicodeString& optionNames,
                              const VYTListValVYTUnicodeString& optionValues) = 0;

  // The same text into `out`; `out` is unchanged on failure.
  virtual HRESULT WriteToString(const VYTIDOMNode_var& node, VYTUnicodeString& out,
                                const VYTListValVYTUnicodeString& optionNames,
                                const VYTListValVYTUnicodeString& optionValues) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIXMLDOMDocumentBuilder() = default;
  ~VYTIXMLDOMDocumentBuilder() override;
};

typedef VYTComponent_var<VYTIXMLDOMDocumentBuilder> VYTIXMLDOMDocumentBuilder_var;

// A builder for class id CLSID_XML4C_DOM (CLSID_XML4C_SAX is taken too: both
// name this one implementation). Another id gives E_FAIL and a null handle.
VYTXMLParser_API HRESULT CreateVYTIXMLDOMDocumentBuilder(VYTIXMLDOMDocumentBuilder_var& builder,
                                                         const GUID& clsid);

#endif
