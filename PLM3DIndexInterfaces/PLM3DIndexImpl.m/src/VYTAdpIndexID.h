#ifndef VYTAdpIndexID_H
#define VYTAdpIndexID_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTIIndexID.h"

#include <memory>

// Identifier of one indexed item: two independent opaque byte strings, the
// streamed form and the client data. The identifier keeps its own copy of
// each and never interprets them. A string is present only when its array
// exists and its length is not 0.
class PLM3DIndexImpl_API VYTAdpIndexID : public VYTIIndexID {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTIIndexID.h.
  VYTAdpIndexID();
  ~VYTAdpIndexID() override;

  HRESULT Unstream(const void* bytes, unsigned int length) override;
  HRESULT Stream(void** bytes) override;
  HRESULT GetByteSize(unsigned int* length) override;
  HRESULT SetClientData(const void* bytes, unsigned int length) override;
  HRESULT GetClientBuffer(void** bytes) override;
  HRESULT GetClientByteSize(unsigned int* length) override;

private:
  // Replaces one string by a copy of `length` bytes from `bytes`.
  static HRESULT CopyBytes(std::unique_ptr<unsigned char[]>& array, unsigned int& size, const void* bytes,
                           unsigned int length);

  unsigned int _StreamByteSize;
  std::unique_ptr<unsigned char[]> _StreamBytes;
  unsigned int _ClientByteSize;
  std::unique_ptr<unsigned char[]> _ClientBytes;
};

#endif
