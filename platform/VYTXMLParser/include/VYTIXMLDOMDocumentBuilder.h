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
// Reading takes UTF-8 text (a byte-order mark is skipped; the encoding named
// in an XML declaration is not looked at). It keeps white-space text nodes,
// comments, CDATA sections and processing instructions, and replaces the
// five predefined entity references and character references. It never
// validates and never loads a DTD or any external entity: a DOCTYPE is
// skipped, and a reference to any other entity (declared in the DOCTYPE or
// not) makes the parse fail, so nothing is ever expanded.
//
// The option lists are parallel: optionNames[i] goes with optionValues[i];
// lists of different sizes are refused with E_INVALIDARG. Parse accepts and
// ignores every option ("VYTDoValidation", "VYTEnableNameSpaces", ...).
class VYTXMLParser_API VYTIXMLDOMDocumentBuilder : public VYTBaseUnknown {
public:
  // Parses the file at `path`. On failure `doc` is null and the code returned
  // has a last-error record whose message says what went wrong and where
  // (file name, line and column; columns count characters from 1). A file
  // with no root element, with text or a second element beside the root, or
  // with an entity reference other than the predefined ones fails.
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
  // Text escapes & < > and carriage return; attribute values are written in
  // double quotes and escape & < > " and tab, line feed and carriage return
  // (as character references, so that they read back unchanged). Control
  // characters are written as character references. Empty elements are
  // written <name/>.
  //
  // A file that cannot be written gives E_FAIL with a last error naming it,
  // and leaves no partial file.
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
