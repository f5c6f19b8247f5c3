#ifndef VYTISAXEntityResolver_H
#define VYTISAXEntityResolver_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTXMLParserExport.h"

// Resolver of external entities. The service never loads an external entity,
// so a resolver passed to Parse is accepted and never called.
class VYTXMLParser_API VYTISAXEntityResolver : public VYTBaseUnknown {
public:
  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTISAXEntityResolver() = default;
  ~VYTISAXEntityResolver() override;
};

typedef VYTComponent_var<VYTISAXEntityResolver> VYTISAXEntityResolver_var;

#endif
