#ifndef VYTBaseUnknown_H
#define VYTBaseUnknown_H

#include "VYTDataTypes.h"
#include "VYTObjectModelerExport.h"

#include <atomic>
#include <cstddef>

class VYTMetaClass;

// Base of every component: reference counting and type queries.
// A component is created with a count of 1, held by its creator; the Release
// that brings the count to 0 destroys it through the virtual destructor.
class VYTObjectModeler_API VYTBaseUnknown {
public:
  VYTBaseUnknown();

  // The sixteen virtual operations, in slot order.
  virtual HRESULT QueryInterface(const GUID& iid, void** ppv);
  virtual ULONG AddRef();
  virtual ULONG Release();
  virtual HRESULT GetTypeInfoCount(unsigned int* pctinfo);
  virtual HRESULT GetTypeInfo(unsigned int itinfo, unsigned long lcid, ITypeInfo** pptinfo);
  virtual HRESULT GetIDsOfNames(const GUID& iid, wchar_t** names, unsigned int count, unsigned long lcid,
                                long* dispids);
  virtual HRESULT Invoke(long dispid, const GUID& iid, unsigned long lcid, unsigned short flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo, unsigned int* argerr);
  virtual VYTBaseUnknown* QueryInterface(const char* interfaceName) const;
  virtual ~VYTBaseUnknown();
  virtual VYTMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;
  virtual VYTBaseUnknown* GetImpl(int level = 0) const;
  virtual int IsNull() const;
  virtual int IsEqual(const VYTBaseUnknown* other) const;
  virtual HRESULT ChangeComponentState(ComponentState from, ComponentState to,
                                       const VYTSysChangeComponentStateContext* context);

  static VYTMetaClass* MetaObject();
  static const char* ClassName();

  // Components are freed through the base, whichever library made them.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  VYTBaseUnknown(const VYTBaseUnknown&) = delete;
  VYTBaseUnknown& operator=(const VYTBaseUnknown&) = delete;

private:
  std::atomic<ULONG> _RefCount;
};

#endif
