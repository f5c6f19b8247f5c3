#ifndef VYTISimilarReport_H
#define VYTISimilarReport_H

#include "PLM3DIndexImplExport.h"
#include "VYTBaseUnknown.h"

// Timings and status of the last similarity query. A plain data component:
// whoever runs queries fills it; this library only hands the values out.
// Declared beside the interfaces and built into PLM3DIndexImpl (link
// PLM3DIndex::PLM3DIndexImpl to use it).
class PLM3DIndexImpl_API VYTISimilarReport : public VYTBaseUnknown {
public:
  enum QueryStatus : int32_t { NotRun = 0, Succeeded = 1, Failed = 2 };

  VYTISimilarReport();
  ~VYTISimilarReport() override;

  // Each getter writes one pair of times (both 0 until filled) or the
  // status (NotRun until filled); they cannot fail.
  void GetIndexQueryTime(unsigned int& first, unsigned int& second);
  void GetBaseQueryTime(unsigned int& first, unsigned int& second);
  void GetVaultStreamOpenTime(unsigned int& first, unsigned int& second);
  void GetQueryStatus(QueryStatus& status);

  static VYTMetaClass* MetaObject();
  static const char* ClassName();
  static const GUID& ClassId();
  static VYTBaseUnknown* CreateItself();
  VYTMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

protected:
  unsigned int _IndexQueryTime[2];
  unsigned int _BaseQueryTime[2];
  unsigned int _VaultStreamOpenTime[2];
  QueryStatus _QueryStatus;
};

#endif
