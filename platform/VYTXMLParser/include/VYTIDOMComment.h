/*
 * Declares the abstract interface of a comment node, whose text is read through GetData.
 */
#ifndef VYTIDOMComment_H
#define VYTIDOMComment_H

#include "VYTIDOMNode.h"

// A comment node.
class VYTXMLParser_API VYTIDOMComment : public VYTIDOMNode {
public:
  // The text between "<!--" and "-->".
  virtual HRESULT GetData(VYTUnicodeString& data) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMComment() = default;
  // Protected, so callers cannot delete a node through this type.
  ~VYTIDOMComment() override;
};

typedef VYTComponent_var<VYTIDOMComment> VYTIDOMComment_var;

#endif
