#ifndef VYTIDOMText_H
#define VYTIDOMText_H

#include "VYTIDOMNode.h"


// A text node; CDATA sections are text nodes too (their node type and name
// tell them apart).
class VYTXMLParser_API VYTIDOMText : public VYTIDOMNode {
public:
  // The text, with references already replaced by the characters they stand
  // for.
  virtual HRESULT GetData(VYTUnicodeString& data) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMText() = default;
  ~VYTIDOMText() override;
};

typedef VYTComponent_var<VYTIDOMText> VYTIDOMText_var;

#endif
