// The module: its marker export and what happens when it is loaded and
// unloaded.
//
// Static objects of this file are built in the order they are defined and
// destroyed in reverse. The factory cache is defined first, so its emptying
// is the first unload action entered and the last one run; the constant
// strings follow, the specification group before the signature group.

#include "PLM3DIndexConstants.h"
#include "PLM3DIndexFactoryCache.h"
#include "PLM3DIndexImplExport.h"
#include "VYTISimilarFactory.h"

extern "C" PLM3DIndexImpl_API int BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl() { return 1; }

PLM3DIndexFactoryCache::~PLM3DIndexFactoryCache() {
  if (VYTISimilarFactory* cached = factory.exchange(nullptr)) cached->Release();
}

PLM3DIndexFactoryCache PLM3DIndex_FactoryCache;

const VYTUnicodeString PLM3DSpecs_Root("simspecs");
const VYTUnicodeString PLM3DSpecs_Spec("spec");
const VYTUnicodeString PLM3DSpecs_Signature("signature");

const VYTUnicodeString PLM3DSig_Root("signature");
const VYTUnicodeString PLM3DSig_Separator(" ");
const VYTUnicodeString PLM3DSig_Values("values");
const VYTUnicodeString PLM3DSig_Dim("dim");
