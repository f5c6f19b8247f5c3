#ifndef VYTAdpSimilarQueryManager_H
#define VYTAdpSimilarQueryManager_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTISimilarQueryManager.h"

// Hands out new identifiers, signatures and queries through the process-wide
// similarity factory, fetched once and kept in the library's factory cache.
// Searches, signature extraction and reports are not provided here.
class PLM3DIndexImpl_API VYTAdpSimilarQueryManager : public VYTISimilarQueryManager {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTISimilarQueryManager.h.
  VYTAdpSimilarQueryManager();
  ~VYTAdpSimilarQueryManager() override;

  HRESULT CreateSimilarQuery(VYTISimilarQuery** query) override;
  HRESULT CreateSimilarSignature(VYTIIndexSignature** signature) override;
  HRESULT CreateSimilarID(VYTIIndexID** id) override;

  // Not provided: each answers E_NOTIMPL and leaves its arguments alone.
  HRESULT RunQuery(VYTISimilarQuery* query, VYTListPtrVYTBaseUnknown& results) override;
  HRESULT RunIndexQuery(VYTISimilarQuery* query, VYTListValVYTPLMID& found, VYTListValVYTPLMID& candidates,
                        VYTRawCollfloat& rankings) override;
  HRESULT Extract3DSignature(VYT3DRep* rep, VYTIIndexSignature** signature) override;
  HRESULT Push3DSignatureAsyncTask(VYT3DRep* rep) override;
  HRESULT GetAsyncResult(VYTIIndexSignature** signature) override;
  HRESULT IsAsyncTaskEnded() override;
  HRESULT GetIndexSpecifications(VYTISimilarSpecifications** specifications) override;
  HRESULT GetLastQueryReport(VYTISimilarReport** report) override;
};

#endif
