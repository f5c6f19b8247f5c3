#ifndef VYTISimilarFactory_H
#define VYTISimilarFactory_H

#include "PLM3DIndexItfExport.h"
#include "VYTBaseUnknown.h"

class VYTIIndexID;
class VYTIIndexSignature;
class VYTISimilarQuery;
class VYTISimilarQueryManager;
class VYTISimilarSpecifications;

// The process-wide maker of index objects. Each Create operation hands out a
// new object carrying one reference for the caller.
class PLM3DIndexItf_API VYTISimilarFactory : public VYTBaseUnknown {
public:
  VYTISimilarFactory();
  ~VYTISimilarFactory() override;

  // Each writes a new object of its kind to the out-pointer, with a
  // reference the caller owns. The default factory answers S_OK, or
  // E_INVALIDARG for a null pointer.
  virtual HRESULT CreateID(VYTIIndexID** id) = 0;
  virtual HRESULT CreateSignature(VYTIIndexSignature** signature) = 0;
  virtual HRESULT CreateSpecifications(VYTISimilarSpecifications** specifications) = 0;
  virtual HRESULT CreateQueryManager(VYTISimilarQueryManager** manager) = 0;
  virtual HRESULT CreateQuery(VYTISimilarQuery** query) = 0;

  static VYTMetaClass* MetaObject();
};

// Hands out the process-wide factory with one reference for the caller.
// When none is installed, *factory is set to null and E_FAIL is returned.
PLM3DIndexItf_API HRESULT GetSimilarFactory(VYTISimilarFactory** factory);

// Installs the process-wide factory (taking a reference of its own) and
// releases the one installed before; null uninstalls.
PLM3DIndexItf_API HRESULT SetSimilarFactory(VYTISimilarFactory* factory);

// Lets a host obtain the factory its own way: when set, GetSimilarFactory
// passes its argument to this function and returns what it returns. Null
// restores the installed factory.
typedef HRESULT (*VYTSimilarFactoryFetcher)(VYTISimilarFactory** factory);
PLM3DIndexItf_API void SetSimilarFactoryFetcher(VYTSimilarFactoryFetcher fetcher);

#endif
