#include "VYTAdpSimilarQueryManager.h"

#include "PLM3DIndexFactoryCache.h"
#include "VYTBaseUnknown_var.h"
#include "VYTISimilarFactory.h"

VYT_DEFINE_COMPONENT(VYTAdpSimilarQueryManager, VYTISimilarQueryManager, "VYTNull")

namespace {

// The cached factory, fetched on first need; null when none can be had.
//
// No lock is taken. Two first calls at once may both fetch: each fetches into
// a local and offers it to the cache with one compare-exchange. The winner's
// reference becomes the cache's; the loser gives back the reference it
// fetched and uses the cached factory. A fetch that leaves its argument null
// counts as a failure whatever its result code, and leaves the cache empty
// so the next call asks again; a non-null pointer counts as success and
// carries one reference, whatever the code says.
VYTISimilarFactory* CachedFactory() {
  std::atomic<VYTISimilarFactory*>& cache = PLM3DIndex_FactoryCache.factory;
  VYTISimilarFactory* cached = cache.load(std::memory_order_acquire);
  if (cached) return cached;

  VYTISimilarFactory* fetched = nullptr;
  (void)GetSimilarFactory(&fetched);
  if (!fetched) return nullptr;

  VYTISimilarFactory* expected = nullptr;
  if (cache.compare_exchange_strong(expected, fetched, std::memory_order_acq_rel, std::memory_order_acquire))
    return fetched;
  fetched->Release();
  return expected;
}

// The shared body of the three create operations. The factory is held for
// the length of the call and given back afterwards, also when the factory
// operation throws, so its count is the same before and after.
template <class T>
HRESULT CreateThroughFactory(T** out, HRESULT (VYTISimilarFactory::*create)(T**)) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  VYTComponent_var<VYTISimilarFactory> factory(CachedFactory());
  if (!factory) return E_FAIL;
  return (factory.get()->*create)(out);
}

}  // namespace

VYTAdpSimilarQueryManager::VYTAdpSimilarQueryManager() = default;

VYTAdpSimilarQueryManager::~VYTAdpSimilarQueryManager() = default;

HRESULT VYTAdpSimilarQueryManager::CreateSimilarQuery(VYTISimilarQuery** query) {
  return CreateThroughFactory(query, &VYTISimilarFactory::CreateQuery);
}

HRESULT VYTAdpSimilarQueryManager::CreateSimilarSignature(VYTIIndexSignature** signature) {
  return CreateThroughFactory(signature, &VYTISimilarFactory::CreateSignature);
}

HRESULT VYTAdpSimilarQueryManager::CreateSimilarID(VYTIIndexID** id) {
  return CreateThroughFactory(id, &VYTISimilarFactory::CreateID);
}

HRESULT VYTAdpSimilarQueryManager::RunQuery(VYTISimilarQuery*, VYTListPtrVYTBaseUnknown&) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::RunIndexQuery(VYTISimilarQuery*, VYTListValVYTPLMID&, VYTListValVYTPLMID&,
                                                 VYTRawCollfloat&) {
  return E_NOTIMPL;
}

HRESULT VYTAdpSimilarQueryManager::Extract3DSignature(VYT3DRep*, VYTIIndexSignature**) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::Push3DSignatureAsyncTask(VYT3DRep*) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::GetAsyncResult(VYTIIndexSignature**) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::IsAsyncTaskEnded() { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::GetIndexSpecifications(VYTISimilarSpecifications**) { return E_NOTIMPL; }

HRESULT VYTAdpSimilarQueryManager::GetLastQueryReport(VYTISimilarReport**) { return E_NOTIMPL; }
