#ifndef VYTIDOMNamedNodeMap_H
#define VYTIDOMNamedNodeMap_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserExport.h"

class VYTIDOMNode;
typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

// The attributes of an element, in document order; each item is a
// VYTIDOMAttr. Like VYTIDOMNodeList it is live: an attribute SetAttribute
// adds shows at the end.
class VYTXMLParser_API VYTIDOMNamedNodeMap : public VYTBaseUnknown {
public:
  virtual HRESULT GetLength(unsigned int& length) = 0;
  // The attribute at `index`, counted from 0. Out of range: E_INVALIDARG and
  // a null handle.
  virtual HRESULT Item(unsigned int index, VYTIDOMNode_var& node) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMNamedNodeMap() = default;
  ~VYTIDOMNamedNodeMap() override;
};

typedef VYTComponent_var<VYTIDOMNamedNodeMap> VYTIDOMNamedNodeMap_var;

#endif
