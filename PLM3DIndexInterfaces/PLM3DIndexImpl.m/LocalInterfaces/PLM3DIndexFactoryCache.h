#ifndef PLM3DIndexFactoryCache_H
#define PLM3DIndexFactoryCache_H
// The library-wide holder of the process-wide similarity factory. Filled on
// first need by the query manager, emptied when the library is unloaded.

#include <atomic>

class VYTISimilarFactory;

struct PLM3DIndexFactoryCache {
  // Null until filled; once filled it holds one reference to the factory and
  // is never replaced.
  std::atomic<VYTISimilarFactory*> factory{nullptr};

  // Releases the cached factory, if any, exactly once.
  ~PLM3DIndexFactoryCache();
};

extern PLM3DIndexFactoryCache PLM3DIndex_FactoryCache;

#endif
