#ifndef VYTAdpSimilarResult_H
#define VYTAdpSimilarResult_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTISimilarResult.h"

// One item found by a similarity search. Reading results is not provided by
// this library: every operation answers E_NOTIMPL and leaves its arguments
// alone.
class PLM3DIndexImpl_API VYTAdpSimilarResult : public VYTISimilarResult {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTISimilarResult.h.
  VYTAdpSimilarResult();
  ~VYTAdpSimilarResult() override;

  HRESULT GetRanking(float* ranking) override;
  HRESULT GetDisplay(VYTUnicodeString& display) override;
  HRESULT GetRepresentation(VYTRepWeakRef** rep) override;
  HRESULT GetSimilarID(VYTIIndexID** id) override;
  HRESULT GetSimilarReference(VYTBaseUnknown_var& reference) override;
  HRESULT GetSimilarRepReference(VYTBaseUnknown_var& reference) override;
  HRESULT GetThumbnail(VYTPixelImage** thumbnail) override;
};

#endif
