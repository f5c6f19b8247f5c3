#ifndef VYTIDOMDocument_H
#define VYTIDOMDocument_H

#include "VYTIDOMElement.h"
#include "VYTIDOMNode.h"
#include "VYTIDOMText.h"

// A document node. Its children are at most one root element plus comments
// and processing instructions (white space outside the root and the DOCTYPE
// are not kept when parsing).
class VYTXMLParser_API VYTIDOMDocument : public VYTIDOMNode {
public:
  // The root element; S_OK and a null handle when the document has none.
  virtual HRESULT GetDocumentElement(VYTIDOMElement_var& root) = 0;

  // A new element of this document, not yet in its tree (use AppendChild).
  // A name that is not an XML name (empty, holding a blank or '<', starting
  // with a digit, ...) is refused with E_FAIL.
  virtual HRESULT CreateElement(const VYTUnicodeString& tagName, VYTIDOMElement_var& element) = 0;

  // A new text node of this document, not yet in its tree. A text that is
  // not valid UTF-8 or holds a character XML 1.0 does not allow (NUL and the
  // other control characters but tab, line feed and carriage return,
  // U+FFFE, U+FFFF) is refused with E_INVALIDARG, so a written document is
  // always one a conforming parser reads.
  virtual HRESULT CreateTextNode(const VYTUnicodeString& data, VYTIDOMText_var& text) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMDocument() = default;
  ~VYTIDOMDocument() override;
};

typedef VYTComponent_var<VYTIDOMDocument> VYTIDOMDocument_var;

#endif
