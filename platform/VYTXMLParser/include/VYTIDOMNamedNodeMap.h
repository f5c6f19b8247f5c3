#ifndef VYTIDOMNamedNodeMap_H
#define VYTIDOMNamedNodeMap_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserExport.h"

class VYTIDOMNode;
typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

// The attributes of an element, in document order; each item is a
// VYTIDOMAttr. Like VYTIDOMNodeList it is a snapshot taken when it was made.
class VYTXMLParser_API VYTIDOMNamedNodeMap : public VYTBaseUnknown {
public:
  virtual HRESULT GetLength(unsigned int& length) = 0;
  // The attribute at `index`, counted from 0. Out of range: E_INVALIDARG and
  // a null handle.
  virtual HRESULT Item(unsigned int index, VYTIDOMNode_var& node) = 0;
  // Name and value of the attribute at `index`: what Item, then GetNodeName
  // and GetNodeValue of the attribute give, without making a handle for it.
  // Out of range: E_INVALIDARG, and both outputs emptied.
  virtual HRESULT GetItemNameAndValue(unsigned int index, VYTUnicodeString& name, VYTUnicodeString& value) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMNamedNodeMap() = default;
  ~VYTIDOMNamedNodeMap() override;
};

typedef VYTComponent_var<VYTIDOMNamedNodeMap> VYTIDOMNamedNodeMap_var;

#endif
