#ifndef VYTIDOMAttr_H
#define VYTIDOMAttr_H

#include "VYTIDOMNode.h"

// An attribute node, as listed by VYTIDOMNode::GetAttributes. It is not a
// child of its element and cannot be appended anywhere.
class VYTXMLParser_API VYTIDOMAttr : public VYTIDOMNode {
public:
  virtual HRESULT GetName(VYTUnicodeString& name) = 0;
  virtual HRESULT GetValue(VYTUnicodeString& value) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMAttr() = default;
  ~VYTIDOMAttr() override;
};

typedef VYTComponent_var<VYTIDOMAttr> VYTIDOMAttr_var;

#endif
