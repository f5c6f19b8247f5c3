#ifndef VYTISimilarResult_H
#define VYTISimilarResult_H

#include "PLM3DIndexItfExport.h"
#include "PLM3DIndexPlatformTypes.h"
#include "VYTBaseUnknown_var.h"

class VYTIIndexID;
class VYTUnicodeString;

// One item found by a similarity search.
class PLM3DIndexItf_API VYTISimilarResult : public VYTBaseUnknown {
public:
  VYTISimilarResult();
  ~VYTISimilarResult() override;

  // Results are read by the search engine that makes them; this library's
  // result answers E_NOTIMPL to every operation and touches no argument.
  // Each writes one aspect of the found item; an out-pointer handed a
  // component carries a reference the caller owns.
  virtual HRESULT GetRanking(float* ranking) = 0;
  virtual HRESULT GetDisplay(VYTUnicodeString& display) = 0;
  virtual HRESULT GetRepresentation(VYTRepWeakRef** rep) = 0;
  virtual HRESULT GetSimilarID(VYTIIndexID** id) = 0;
  virtual HRESULT GetSimilarReference(VYTBaseUnknown_var& reference) = 0;
  virtual HRESULT GetSimilarRepReference(VYTBaseUnknown_var& reference) = 0;
  virtual HRESULT GetThumbnail(VYTPixelImage** thumbnail) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
