#ifndef VYTIDOMDocumentType_H
#define VYTIDOMDocumentType_H

#include "VYTIDOMNode.h"

// A document type declaration. The service neither reads nor writes them:
// parsing skips a DOCTYPE and VYTIDOMImplementation::CreateDocument ignores
// the one it is given, so no object of this kind is ever made here.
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
