#ifndef VYTAdpSimilarQuery_H
#define VYTAdpSimilarQuery_H

#include "PLM3DIndexImplExport.h"
#include "VYTAdpComponentFrame.h"
#include "VYTBaseUnknown_var.h"
#include "VYTIIndexID.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarQuery.h"
#include "VYTUnicodeString.h"

// One similarity search: a centre object (a signature, an index identifier
// or any other component), a query type and a parameter text. The query
// holds at most one centre object, with one reference of its own.
class PLM3DIndexImpl_API VYTAdpSimilarQuery : public VYTISimilarQuery {
  VYT_DECLARE_COMPONENT

public:
  // A new object holds one reference, owned by whoever made it (Release,
  // or adopt it with VYTComponent_var::Attach). The operations below keep
  // the contracts documented in VYTISimilarQuery.h.
  VYTAdpSimilarQuery();
  ~VYTAdpSimilarQuery() override;

  HRESULT SetSignature(VYTIIndexSignature* signature) override;
  HRESULT GetSignature(VYTIIndexSignature** signature) override;
  HRESULT SetID(VYTIIndexID* id) override;
  HRESULT GetID(VYTIIndexID** id) override;
  HRESULT SetReference(VYTBaseUnknown* reference) override;
  HRESULT GetReference(VYTBaseUnknown** reference) override;
  HRESULT SetType(VYTISimilarQueryType type) override;
  HRESULT GetType(VYTISimilarQueryType& type) override;
  HRESULT SetParam(VYTUnicodeString& param) override;
  HRESULT GetParam(VYTUnicodeString& param) override;

private:
  // Drops the centre object: signature, identifier, reference, in this order.
  void CleanCenterObj();

  template <class T>
  HRESULT SetCenter(VYTComponent_var<T>& field, T* object);
  template <class T>
  static HRESULT GetCenter(const VYTComponent_var<T>& field, T** object);

  VYTComponent_var<VYTIIndexSignature> _Signature;
  VYTComponent_var<VYTIIndexID> _ID;
  VYTComponent_var<VYTBaseUnknown> _Reference;
  VYTISimilarQueryType _Type;
  VYTUnicodeString _Param;
};

#endif
