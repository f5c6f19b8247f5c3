#ifndef VYTAdpDefaultSimilarFactory_H
#define VYTAdpDefaultSimilarFactory_H

#include "PLM3DIndexDefaultFactoryExport.h"
#include "VYTISimilarFactory.h"
#include "VYTMetaClass.h"

// A similarity factory that makes the classes of the PLM3DIndexImpl library:
// VYTAdpIndexID, VYTAdpIndexSignature, VYTAdpSimilarSpecifications,
// VYTAdpSimilarQueryManager and VYTAdpSimilarQuery. Each Create operation
// hands out a new object carrying one reference for the caller, or answers
// E_INVALIDARG to a null out-pointer.
class PLM3DIndexDefaultFactory_API VYTAdpDefaultSimilarFactory : public VYTISimilarFactory {
public:
  // Type queries, as every component of the framework answers them.
  static VYTMetaClass* MetaObject();
  static const char* ClassName();
  static const GUID& ClassId();
  static VYTBaseUnknown* CreateItself();
  VYTMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

  VYTAdpDefaultSimilarFactory();
  ~VYTAdpDefaultSimilarFactory() override;

  HRESULT CreateID(VYTIIndexID** id) override;
  HRESULT CreateSignature(VYTIIndexSignature** signature) override;
  HRESULT CreateSpecifications(VYTISimilarSpecifications** specifications) override;
  HRESULT CreateQueryManager(VYTISimilarQueryManager** manager) override;
  HRESULT CreateQuery(VYTISimilarQuery** query) override;
};

// Installs a new default factory as the process-wide similarity factory
// (through SetSimilarFactory). Every call installs a fresh one and lets go
// of whatever factory was installed before, so calling it again is harmless.
// A library that has already fetched and cached a factory keeps using the
// one it fetched. This module must stay loaded while its factory is
// installed or held by anyone.
PLM3DIndexDefaultFactory_API HRESULT InstallDefaultSimilarFactory();

#endif
