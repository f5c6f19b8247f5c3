#ifndef VYTIXMLSAX2Factory_H
#define VYTIXMLSAX2Factory_H

#include "VYTBaseUnknown.h"
#include "VYTBaseUnknown_var.h"
#include "VYTISAXInputSource.h"
#include "VYTUnicodeString.h"
#include "VYTXMLParserClassIds.h"
#include "VYTXMLParserExport.h"

// Makes input sources for the document builder.
class VYTXMLParser_API VYTIXMLSAX2Factory : public VYTBaseUnknown {
public:
  // A source reading `text` from memory. The text is characters (held as
  // UTF-8, as in every VYTUnicodeString), not the bytes of a file: the
  // encoding an XML declaration in it names is not applied to them, and a
  // byte order mark (U+FEFF) at its start is skipped; a text holding bytes
  // that are not UTF-8 fails to parse. `label` names it in error messages.
  // The source keeps its own copy of the text, so the caller's string may go
  // away; pass an rvalue (std::move) to hand the text over without copying
  // it.
  virtual HRESULT CreateInputSource(const VYTUnicodeString& text, const VYTUnicodeString& label,
                                    VYTISAXInputSource_var& source) = 0;
  virtual HRESULT CreateInputSource(VYTUnicodeString&& text, const VYTUnicodeString& label,
                                    VYTISAXInputSource_var& source) = 0;

  static VYTMetaClass* MetaObject();
  VYTMetaClass* GetMetaObject() const override;

protected:
  VYTIXMLSAX2Factory() = default;
  ~VYTIXMLSAX2Factory() override;
};

typedef VYTComponent_var<VYTIXMLSAX2Factory> VYTIXMLSAX2Factory_var;

// A factory for class id CLSID_XML4C_SAX (CLSID_XML4C_DOM is taken too: both
// name this one implementation). Another id gives E_FAIL and a null handle.
VYTXMLParser_API HRESULT CreateVYTIXMLSAX2Factory(VYTIXMLSAX2Factory_var& factory, const GUID& clsid);

#endif
