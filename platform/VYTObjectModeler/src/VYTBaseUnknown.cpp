/*
 * Gives components their reference counting, default interface answers and run-time type queries.
 * A component starts with one reference and deletes itself when Release drops the last one, while
 * its constructor and destructor keep the process-wide live count in step. Type queries by name go
 * through the virtual GetMetaObject, so a derived class that overrides it also changes what IsA,
 * IsAKindOf and the by-name QueryInterface answer.
 */
#include "VYTBaseUnknown.h"

#include "LiveCount.h"
#include "VYTMetaClass.h"
#include "VYTObjectModelerDiagnostics.h"
#include "VYTObjectModelerExtras.h"

#include <new>

int64_t om_LiveComponentCount() { return om::LiveCount(); }

// A count of 3 adds -3, as three destructor runs would; one thread's share may go negative, since
// only the sum is read.
void VYTComponentsGone(int64_t count) noexcept { om::CountLive(-count); }

VYTBaseUnknown::VYTBaseUnknown() : _RefCount(1) { om::CountLive(1); }

VYTBaseUnknown::~VYTBaseUnknown() { om::CountLive(-1); }

void* VYTBaseUnknown::operator new(size_t size) { return ::operator new(size); }

void VYTBaseUnknown::operator delete(void* p) { ::operator delete(p); }

// Every GUID is refused, and the out pointer is cleared so the caller is not left with a stale
// one.
HRESULT VYTBaseUnknown::QueryInterface(const GUID&, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

// Relaxed order is enough because the caller's existing reference already keeps the object alive.
ULONG VYTBaseUnknown::AddRef() { return _RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG VYTBaseUnknown::Release() {
  // fetch_sub returns the earlier value, so 1 gives left == 0; acq_rel makes other threads' writes
  // before their own Release visible to the destructor.
  ULONG left = _RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // Reads only the local, as the object may be gone by now.
  return left;
}

HRESULT VYTBaseUnknown::GetTypeInfoCount(unsigned int* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT VYTBaseUnknown::GetTypeInfo(unsigned int, unsigned long, ITypeInfo**) { return E_NOTIMPL; }

HRESULT VYTBaseUnknown::GetIDsOfNames(const GUID&, wchar_t**, unsigned int, unsigned long, long*) {
  return E_NOTIMPL;
}

HRESULT VYTBaseUnknown::Invoke(long, const GUID&, unsigned long, unsigned short, DISPPARAMS*, VARIANT*,
                               EXCEPINFO*, unsigned int*) {
  return E_NOTIMPL;
}

VYTBaseUnknown* VYTBaseUnknown::QueryInterface(const char* interfaceName) const {
  // The modeler answers by-name queries with the component itself when it is
  // of that kind; the caller gets a reference of its own.
  if (!interfaceName || !IsAKindOf(interfaceName)) return nullptr;
  VYTBaseUnknown* self = const_cast<VYTBaseUnknown*>(this);
  self->AddRef();
  return self;
}

VYTMetaClass* VYTBaseUnknown::MetaObject() {
  // A function-local static is initialised once, thread-safely, and retried
  // if its initialiser throws.
  static VYTMetaClass* const meta =
      fct_RetrieveMetaObject("VYTBaseUnknown", TypeOfClass_Interface, nullptr, "VYTNull", "System",
                             sizeof(VYTBaseUnknown));
  return meta;
}

const char* VYTBaseUnknown::ClassName() { return MetaObject()->GetClassName(); }

VYTMetaClass* VYTBaseUnknown::GetMetaObject() const { return MetaObject(); }

const char* VYTBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }

int VYTBaseUnknown::IsAKindOf(const char* className) const { return GetMetaObject()->IsAKindOf(className); }

// Adds no reference, unlike the by-name QueryInterface, so the caller must not release the result.
VYTBaseUnknown* VYTBaseUnknown::GetImpl(int) const { return const_cast<VYTBaseUnknown*>(this); }

int VYTBaseUnknown::IsNull() const { return 0; }

int VYTBaseUnknown::IsEqual(const VYTBaseUnknown* other) const { return other == this ? 1 : 0; }

HRESULT VYTBaseUnknown::ChangeComponentState(ComponentState, ComponentState,
                                             const VYTSysChangeComponentStateContext*) {
  return S_OK;
}
