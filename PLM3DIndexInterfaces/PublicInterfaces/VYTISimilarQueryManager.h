#ifndef VYTISimilarQueryManager_H
#define VYTISimilarQueryManager_H

#include "PLM3DIndexItfExport.h"
#include "PLM3DIndexPlatformTypes.h"
#include "VYTBaseUnknown.h"

class VYTISimilarReport;

class VYTIIndexID;
class VYTIIndexSignature;
class VYTISimilarQuery;
class VYTISimilarSpecifications;
class VYTListPtrVYTBaseUnknown;

// Entry point for new identifiers, signatures and queries, and for searches.
class PLM3DIndexItf_API VYTISimilarQueryManager : public VYTBaseUnknown {
public:
  VYTISimilarQueryManager();
  ~VYTISimilarQueryManager() override;

  // Has the process-wide similarity factory (GetSimilarFactory, fetched
  // once and kept) make a new query; the caller owns its reference.
  // E_INVALIDARG for a null pointer, E_FAIL when no factory can be had;
  // otherwise the factory's answer.
  virtual HRESULT CreateSimilarQuery(VYTISimilarQuery** query) = 0;
  // As CreateSimilarQuery, for a new signature.
  virtual HRESULT CreateSimilarSignature(VYTIIndexSignature** signature) = 0;
  // As CreateSimilarQuery, for a new identifier.
  virtual HRESULT CreateSimilarID(VYTIIndexID** id) = 0;
  // The operations below are not provided by this library's manager: they
  // answer E_NOTIMPL and touch none of their arguments.
  virtual HRESULT RunQuery(VYTISimilarQuery* query, VYTListPtrVYTBaseUnknown& results) = 0;
  virtual HRESULT RunIndexQuery(VYTISimilarQuery* query, VYTListValVYTPLMID& found, VYTListValVYTPLMID& candidates,
                                VYTRawCollfloat& rankings) = 0;
  virtual HRESULT Extract3DSignature(VYT3DRep* rep, VYTIIndexSignature** signature) = 0;
  virtual HRESULT Push3DSignatureAsyncTask(VYT3DRep* rep) = 0;
  virtual HRESULT GetAsyncResult(VYTIIndexSignature** signature) = 0;
  virtual HRESULT IsAsyncTaskEnded() = 0;
  virtual HRESULT GetIndexSpecifications(VYTISimilarSpecifications** specifications) = 0;
  virtual HRESULT GetLastQueryReport(VYTISimilarReport** report) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
