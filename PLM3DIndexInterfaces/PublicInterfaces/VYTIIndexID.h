#ifndef VYTIIndexID_H
#define VYTIIndexID_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

// Identifier of one indexed item: opaque stream bytes and client bytes, each
// a copy the identifier owns. E_FAIL for every refusal; a refused call
// changes nothing and writes no output.
class PLM3DIndexItf_API VYTIIndexID : public VYTBaseUnknown {
public:
  VYTIIndexID();
  ~VYTIIndexID() override;

  // Replaces the stream bytes by a copy of `length` bytes at `bytes`.
  // E_FAIL for null bytes or a length of 0.
  virtual HRESULT Unstream(const void* bytes, unsigned int length) = 0;
  // Lends the identifier's own stream bytes until the next Unstream or its
  // destruction (the caller frees nothing). E_FAIL for a null pointer or
  // when there are none.
  virtual HRESULT Stream(void** bytes) = 0;
  // Writes the number of stream bytes. E_FAIL for a null pointer or when
  // there are none.
  virtual HRESULT GetByteSize(unsigned int* length) = 0;
  // As Unstream, for the client bytes.
  virtual HRESULT SetClientData(const void* bytes, unsigned int length) = 0;
  // As Stream, for the client bytes: lent until the next SetClientData.
  virtual HRESULT GetClientBuffer(void** bytes) = 0;
  // As GetByteSize, for the client bytes.
  virtual HRESULT GetClientByteSize(unsigned int* length) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
