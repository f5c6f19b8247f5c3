#ifndef VYTISAXErrorHandler_H
#define VYTISAXErrorHandler_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTXMLParserExport.h"

// Receiver of parse diagnostics. Parse reports failures through its result
// code and the last-error record; a handler passed to it is accepted and
// never called.
class VYTXMLParser_API VYTISAXErrorHandler : public VYTBaseUnknown {
public:
  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTISAXErrorHandler() = default;
  ~VYTISAXErrorHandler() override;
};

typedef VYTComponent_var<VYTISAXErrorHandler> VYTISAXErrorHandler_var;

#endif
