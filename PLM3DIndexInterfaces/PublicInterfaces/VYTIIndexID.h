#ifndef VYTIIndexID_H
#define VYTIIndexID_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

// Identifier of one indexed item: opaque stream bytes and client bytes.
class PLM3DIndexItf_API VYTIIndexID : public VYTBaseUnknown {
public:
  VYTIIndexID();
  ~VYTIIndexID() override;

  virtual HRESULT Unstream(const void* bytes, unsigned int length) = 0;
  // The identifier's own bytes, lent until the next Unstream.
  virtual HRESULT Stream(void** bytes) = 0;
  virtual HRESULT GetByteSize(unsigned int* length) = 0;
  virtual HRESULT SetClientData(const void* bytes, unsigned int length) = 0;
  // The identifier's own bytes, lent until the next SetClientData.
  virtual HRESULT GetClientBuffer(void** bytes) = 0;
  virtual HRESULT GetClientByteSize(unsigned int* length) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
