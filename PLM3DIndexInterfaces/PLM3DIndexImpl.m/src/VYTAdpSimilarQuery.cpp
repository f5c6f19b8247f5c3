#include "VYTAdpSimilarQuery.h"

#include <utility>

VYT_DEFINE_COMPONENT(VYTAdpSimilarQuery, VYTISimilarQuery, "VYTNull")

// The type has no meaning before the first SetType; it starts at the first
// enumerator so that reading it is defined.
VYTAdpSimilarQuery::VYTAdpSimilarQuery() : _Type(SimilarShape) {}

VYTAdpSimilarQuery::~VYTAdpSimilarQuery() { CleanCenterObj(); }

void VYTAdpSimilarQuery::CleanCenterObj() {
  // Attach(nullptr) clears the field before releasing, so a release that
  // comes back into this query finds it already empty.
  _Signature.Attach(nullptr);
  _ID.Attach(nullptr);
  _Reference.Attach(nullptr);
}

template <class T>
HRESULT VYTAdpSimilarQuery::SetCenter(VYTComponent_var<T>& field, T* object) {
  if (!object) return E_INVALIDARG;
  // The new object is taken before the old one is given back: when both are
  // the same object, or the old one holds the only other reference to the
  // new one, releasing first could destroy what is about to be stored.
  VYTComponent_var<T> taken(object);
  CleanCenterObj();
  field = std::move(taken);
  return S_OK;
}

template <class T>
HRESULT VYTAdpSimilarQuery::GetCenter(const VYTComponent_var<T>& field, T** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (!field) return E_FAIL;
  VYTComponent_var<T> handed(field);  // the caller's reference
  *object = handed.Detach();
  return S_OK;
}

HRESULT VYTAdpSimilarQuery::SetSignature(VYTIIndexSignature* signature) { return SetCenter(_Signature, signature); }

HRESULT VYTAdpSimilarQuery::GetSignature(VYTIIndexSignature** signature) { return GetCenter(_Signature, signature); }

HRESULT VYTAdpSimilarQuery::SetID(VYTIIndexID* id) { return SetCenter(_ID, id); }

HRESULT VYTAdpSimilarQuery::GetID(VYTIIndexID** id) { return GetCenter(_ID, id); }

HRESULT VYTAdpSimilarQuery::SetReference(VYTBaseUnknown* reference) { return SetCenter(_Reference, reference); }

HRESULT VYTAdpSimilarQuery::GetReference(VYTBaseUnknown** reference) { return GetCenter(_Reference, reference); }

HRESULT VYTAdpSimilarQuery::SetType(VYTISimilarQueryType type) {
  _Type = type;
  return S_OK;
}

HRESULT VYTAdpSimilarQuery::GetType(VYTISimilarQueryType& type) {
  type = _Type;
  return S_OK;
}

HRESULT VYTAdpSimilarQuery::SetParam(VYTUnicodeString& param) {
  _Param = param;
  return S_OK;
}

HRESULT VYTAdpSimilarQuery::GetParam(VYTUnicodeString& param) {
  param = _Param;
  return S_OK;
}
