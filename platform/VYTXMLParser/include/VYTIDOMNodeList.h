#ifndef VYTIDOMNodeList_H
#define VYTIDOMNodeList_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTXMLParserExport.h"

class VYTIDOMNode;
typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

// The children of a node, in document order. The list is live, as in the
// DOM: it always shows the node's children as they are now, so a child
// appended later shows at the end. Item is constant time.
class VYTXMLParser_API VYTIDOMNodeList : public VYTBaseUnknown {
public:
  virtual HRESULT GetLength(unsigned int& length) = 0;
  // The node at `index`, counted from 0. Out of range: E_INVALIDARG and a
  // null handle.
  virtual HRESULT Item(unsigned int index, VYTIDOMNode_var& node) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMNodeList() = default;
  ~VYTIDOMNodeList() override;
};

typedef VYTComponent_var<VYTIDOMNodeList> VYTIDOMNodeList_var;

#endif
