#ifndef VYTIDOMNodeList_H
#define VYTIDOMNodeList_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTXMLParserExport.h"

class VYTIDOMNode;
typedef VYTComponent_var<VYTIDOMNode> VYTIDOMNode_var;

// The children of a node, in document order. The list is a snapshot taken
// when it was made: nodes appended later do not show in it. Item is constant
// time.
class VYTXMLParser_API VYTIDOMNodeList : public VYTBaseUnknown {
public:
  virtual HRESULT GetLength(unsigned int& length) = 0;
  // The node at `index`, counted from 0. Out of range: E_INVALIDARG and a
  // null handle. The component of an element item may be one the list
  // handed out before and that nobody holds any more, now standing for
  // this element.
  virtual HRESULT Item(unsigned int index, VYTIDOMNode_var& node) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMNodeList() = default;
  ~VYTIDOMNodeList() override;
};

typedef VYTComponent_var<VYTIDOMNodeList> VYTIDOMNodeList_var;

#endif
