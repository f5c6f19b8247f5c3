#ifndef VYTISimilarQuery_H
#define VYTISimilarQuery_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTIIndexSignature;
class VYTIIndexID;
class VYTUnicodeString;

// One similarity search: a centre object, a query type and a parameter.
class PLM3DIndexItf_API VYTISimilarQuery : public VYTBaseUnknown {
public:
  enum VYTISimilarQueryType : int32_t {
    SimilarShape = 0,      // items whose shape resembles the centre
    SimilarSignature = 1,  // items whose signature is near the centre's
    SimilarReference = 2,  // items near a referenced component
  };

  VYTISimilarQuery();
  ~VYTISimilarQuery() override;

  virtual HRESULT SetSignature(VYTIIndexSignature* signature) = 0;
  virtual HRESULT GetSignature(VYTIIndexSignature** signature) = 0;
  virtual HRESULT SetID(VYTIIndexID* id) = 0;
  virtual HRESULT GetID(VYTIIndexID** id) = 0;
  virtual HRESULT SetReference(VYTBaseUnknown* reference) = 0;
  virtual HRESULT GetReference(VYTBaseUnknown** reference) = 0;
  virtual HRESULT SetType(VYTISimilarQueryType type) = 0;
  virtual HRESULT GetType(VYTISimilarQueryType& type) = 0;
  virtual HRESULT SetParam(VYTUnicodeString& param) = 0;
  virtual HRESULT GetParam(VYTUnicodeString& param) = 0;

  static VYTMetaClass* MetaObject();
};

#endif
