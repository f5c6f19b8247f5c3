#ifndef VYTIDOMNode_H
#define VYTIDOMNode_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNodeList.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserExport.h"

// A node of a document tree: the document itself, an element, a text or
// CDATA section, a comment, a processing instruction or an attribute.
//
// Every node handle keeps the whole document's storage alive, so a node stays
// usable after the handles on its document are gone. A document may be read
// from several threads at once; changing it (Create*, AppendChild,
// SetAttribute) needs the caller to keep other threads off that document.
//
// Failures return a negative code and record a last error (VYTError); a
// handle output is then null.
class VYTXMLParser_API VYTIDOMNode : public VYTBaseUnknown {
public:

  // Element and attribute: their name; processing instruction: its target;
  // otherwise "#text", "#cdata-section", "#comment" or "#document".
  virtual HRESULT GetNodeName(VYTUnicodeString& name) = 0;

  // Attribute: its value; text, CDATA section and comment: their text;
  // processing instruction: its data; element and document: empty.
  virtual HRESULT GetNodeValue(VYTUnicodeString& value) = 0;

  // Children in document order, text and comment nodes included (attributes
  // are not children). A node that cannot have children gives an empty list.
  virtual HRESULT GetChildNodes(VYTIDOMNodeList_var& children) = 0;

  // An element's attributes in document order; any other node gives S_OK and
  // a null map.
  virtual HRESULT GetAttributes(VYTIDOMNamedNodeMap_var& attributes) = 0;

  // Moves `newChild` (a node of this same document, not a document or an
  // attribute) to the end of this node's children, taking it from where it
  // was. Refused with E_FAIL when this node cannot hold children, when the
  // child is this node or one of its ancestors, when it comes from another
  // document, or when it would give the document a second root element or a
  // text child. On success `appended`, when given, receives the child.
  virtual HRESULT AppendChild(const VYTIDOMNode_var& newChild, VYTIDOMNode_var* appended = nullptr) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMNode() = default;
  ~VYTIDOMNode() override;
};

typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

#endif
