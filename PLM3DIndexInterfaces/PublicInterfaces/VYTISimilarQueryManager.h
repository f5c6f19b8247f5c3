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

  virtual HRESULT CreateSimilarQuery(VYTISimilarQuery** query) = 0;
  virtual HRESULT CreateSimilarSignature(VYTIIndexSignature** signature) = 0;
  virtual HRESULT CreateSimilarID(VYTIIndexID** id) = 0;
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
