#ifndef VYTIDOMDocumentType_H
#define VYTIDOMDocumentType_H

#include "VYTIDOMNode.h"

// A document type declaration. Parsing reads the DOCTYPE's internal subset
// (entities, attribute defaults and types) and applies it to the tree, but
// keeps no node for it; VYTIDOMImplementation::CreateDocument ignores the
// one it is given. So no object of this kind is ever made here.
class VYTXMLParser_API VYTIDOMDocumentType : public VYTIDOMNode {
public:
  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMDocumentType() = default;
  ~VYTIDOMDocumentType() override;
};

typedef VYTComponent_var<VYTIDOMDocumentType> VYTIDOMDocumentType_var;

#endif
