// A stand-in for a host module that uses the implementation library: it is
// linked with it, so loading this module loads the library and closing it
// (when nothing else holds the library) unloads it.
#include "VYTAdpSimilarQueryManager.h"

#ifdef _WIN32
#define UNLOAD_HELPER_EXPORT extern "C" __declspec(dllexport)
#else
#define UNLOAD_HELPER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Hands out a new query manager with one reference for the caller.
UNLOAD_HELPER_EXPORT HRESULT UnloadHelper_CreateManager(VYTISimilarQueryManager** manager) {
  if (!manager) return E_INVALIDARG;
  *manager = new VYTAdpSimilarQueryManager;
  return S_OK;
}
