#ifndef VYTISAXInputSource_H
#define VYTISAXInputSource_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserExport.h"

// A document text to parse, with a label naming it in error messages. Made by
// VYTIXMLSAX2Factory::CreateInputSource; read by
// VYTIXMLDOMDocumentBuilder::Parse, as many times as wanted.
class VYTXMLParser_API VYTISAXInputSource : public VYTBaseUnknown {
public:
  // The label given when the source was made.
  virtual HRESULT GetLabel(VYTUnicodeString& label) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTISAXInputSource() = default;
  ~VYTISAXInputSource() override;
};

typedef VYTComponent_var<VYTISAXInputSource> VYTISAXInputSource_var;

#endif
