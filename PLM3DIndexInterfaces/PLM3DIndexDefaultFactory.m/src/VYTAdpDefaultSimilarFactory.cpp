/*
 * Builds the library's concrete similarity objects behind their interfaces and installs the
 * factory that makes them. The Create methods all go through Make, which differs only in the class
 * named, and the factory keeps no state between calls.
 */
#include "VYTAdpDefaultSimilarFactory.h"

#include "VYTAdpComponentFrame.h"
#include "VYTAdpIndexID.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarQuery.h"
#include "VYTAdpSimilarQueryManager.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"

// Registration waits for the first type query. The CreateItself generated here returns null, so
// instances come from the constructor instead.
VYT_DEFINE_COMPONENT(VYTAdpDefaultSimilarFactory, VYTISimilarFactory, "VYTNull")

namespace {

// Hands a new Made, with its creation reference, to the caller.
template <class Made, class Itf>
HRESULT Make(Itf** out) {
  // Tested before allocating, so a refused call creates nothing that would need releasing.
  if (!out) return E_INVALIDARG;
  *out = new Made;
  // Reached only once construction succeeded: a throwing new leaves the caller's pointer
  // unwritten.
  return S_OK;
}

}  // namespace

VYTAdpDefaultSimilarFactory::VYTAdpDefaultSimilarFactory() = default;

VYTAdpDefaultSimilarFactory::~VYTAdpDefaultSimilarFactory() = default;

// Itf is deduced from the out-pointer, so only the concrete class is named.
HRESULT VYTAdpDefaultSimilarFactory::CreateID(VYTIIndexID** id) { return Make<VYTAdpIndexID>(id); }

HRESULT VYTAdpDefaultSimilarFactory::CreateSignature(VYTIIndexSignature** signature) {
  return Make<VYTAdpIndexSignature>(signature);
}

HRESULT VYTAdpDefaultSimilarFactory::CreateSpecifications(VYTISimilarSpecifications** specifications) {
  return Make<VYTAdpSimilarSpecifications>(specifications);
}

HRESULT VYTAdpDefaultSimilarFactory::CreateQueryManager(VYTISimilarQueryManager** manager) {
  return Make<VYTAdpSimilarQueryManager>(manager);
}

HRESULT VYTAdpDefaultSimilarFactory::CreateQuery(VYTISimilarQuery** query) { return Make<VYTAdpSimilarQuery>(query); }

HRESULT InstallDefaultSimilarFactory() {
  VYTComponent_var<VYTISimilarFactory> factory;
  // Attach adopts the creation reference.
  factory.Attach(new VYTAdpDefaultSimilarFactory);
  // The installed slot takes a reference of its own; ours goes at scope end.
  return SetSimilarFactory(factory);
}
