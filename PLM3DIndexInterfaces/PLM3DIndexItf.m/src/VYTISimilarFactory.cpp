/*
 * Keeps one shared factory that a host installs and callers fetch, each with a reference of their
 * own. A fetcher, while set, takes precedence; clearing it to null brings the stored factory back.
 */
#include "VYTISimilarFactory.h"

#include "PLM3DIndexItfMeta.h"

#include <mutex>

PLM3D_DEFINE_INTERFACE(VYTISimilarFactory)

namespace {

// The factory installed by the host, and an optional fetch function that
// replaces it. Hosts may install and fetch from any thread.
struct FactorySlot {
  std::mutex lock;
  VYTISimilarFactory* factory = nullptr;
  VYTSimilarFactoryFetcher fetcher = nullptr;
};

FactorySlot& slot() {
  static FactorySlot s;
  return s;
}

}  // namespace

HRESULT GetSimilarFactory(VYTISimilarFactory** factory) {
  if (!factory) return E_INVALIDARG;
  FactorySlot& s = slot();
  VYTSimilarFactoryFetcher fetcher;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    fetcher = s.fetcher;
    if (!fetcher) {
      *factory = s.factory;
      if (!s.factory) return E_FAIL;
      // Done under the lock, or a concurrent SetSimilarFactory could drop the last reference
      // first.
      s.factory->AddRef();
      return S_OK;
    }
  }
  // Runs unlocked, so a fetcher may call back into these functions without deadlocking.
  return fetcher(factory);
}

HRESULT SetSimilarFactory(VYTISimilarFactory* factory) {
  if (factory) factory->AddRef();
  VYTISimilarFactory* previous;
  {
    std::lock_guard<std::mutex> lock(slot().lock);
    previous = slot().factory;
    slot().factory = factory;
  }
  // Released outside the lock, since a destructor run here may re-enter.
  if (previous) previous->Release();
  return S_OK;
}

void SetSimilarFactoryFetcher(VYTSimilarFactoryFetcher fetcher) {
  std::lock_guard<std::mutex> lock(slot().lock);
  slot().fetcher = fetcher;
}
