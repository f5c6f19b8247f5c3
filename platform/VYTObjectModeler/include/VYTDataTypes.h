#ifndef VYTDataTypes_H
#define VYTDataTypes_H
// Basic types of the object modeler: result codes, class identifiers and the
// opaque types that appear in the component base's signatures.

#include <cstdint>

#ifdef _WIN32
// On Windows these are the system's own types (the same typedefs as
// <windows.h>, and its GUID), so that a host's source may include
// <windows.h> beside these headers, in either order.
#include <guiddef.h>
typedef long HRESULT;
typedef unsigned long ULONG;
#else
typedef int32_t HRESULT;
typedef uint32_t ULONG;
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif

#ifndef _WIN32
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

// Automation types named by the component base; the modeler here does not
// implement automation, so they stay opaque. On Windows they are declared
// as the system declares them.
struct ITypeInfo;
#ifdef _WIN32
typedef struct tagDISPPARAMS DISPPARAMS;
typedef struct tagVARIANT VARIANT;
typedef struct tagEXCEPINFO EXCEPINFO;
#else
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
#endif

// Lifecycle state of a component, as seen by ChangeComponentState.
enum ComponentState { ComponentStateCreated = 0, ComponentStateActive = 1, ComponentStateDeleted = 2 };
struct VYTSysChangeComponentStateContext;

#endif
