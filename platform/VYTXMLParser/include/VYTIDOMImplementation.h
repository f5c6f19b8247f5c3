#ifndef VYTIDOMImplementation_H
#define VYTIDOMImplementation_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIDOMDocument.h"
#include "VYTIDOMDocumentType.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserExport.h"

// Makes new, empty documents.
class VYTXMLParser_API VYTIDOMImplementation : public VYTBaseUnknown {
public:
  // A document whose root element is named `qualifiedName` (refused with
  // E_FAIL when that is not an XML name). A non-empty `namespaceURI` is
  // declared on the root as xmlns (or xmlns:prefix for a prefixed name);
  // names are otherwise not interpreted. `doctype` is ignored.
  virtual HRESULT CreateDocument(const VYTUnicodeString& namespaceURI, const VYTUnicodeString& qualifiedName,
                                 const VYTIDOMDocumentType_var& doctype, VYTIDOMDocument_var& doc) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIDOMImplementation() = default;
  ~VYTIDOMImplementation() override;
};

typedef VYTComponent_var<VYTIDOMImplementation> VYTIDOMImplementation_var;

#endif
