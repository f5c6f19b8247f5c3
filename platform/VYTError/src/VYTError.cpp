#include "VYTError.h"

#include "VYTBaseUnknown_var.h"
#include "VYTMetaClass.h"

#ifdef _WIN32
#include "VYTErrorThreadSlot.h"
#endif

namespace {
#ifdef _WIN32
// One record per thread, held by a slot that releases it when the thread
// ends (a thread_local handle is not safe to destroy at thread exit there).
void ReleaseRecord(void* record) {
  if (record) static_cast<VYTError*>(record)->Release();
}

VYTErrorThreadSlot& Records() {
  static VYTErrorThreadSlot slot(&ReleaseRecord);
  return slot;
}

VYTError* CurrentRecord() { return static_cast<VYTError*>(Records().Get()); }

// Makes `record` (adopted; may be null) this thread's record.
void KeepRecord(VYTError* record) {
  VYTError* old = CurrentRecord();
  if (!Records().Set(record)) {
    ReleaseRecord(record);
    return;
  }
  ReleaseRecord(old);
}
#else
// One record per thread. The handle is cleared before the thread ends, so a
// record never outlives the modeler.
thread_local VYTComponent_var<VYTError> t_LastError;

VYTError* CurrentRecord() { return t_LastError.get(); }
#endif
}  // namespace

VYTError::VYTError(HRESULT code, const VYTUnicodeString& message) : _Code(code), _Message(message) {}

void VYTError::VYTSetLastError(HRESULT code, const VYTUnicodeString& message) {
  VYTComponent_var<VYTError> record;
  record.Attach(new VYTError(code, message));
#ifdef _WIN32
  KeepRecord(record.Detach());
#else
  t_LastError = record;
#endif
}

VYTError* VYTError::VYTGetLastError(HRESULT code, VYTBaseUnknown*) {
  VYTError* record = CurrentRecord();
  if (!record || record->_Code != code) return nullptr;
  record->AddRef();
  return record;
}

void VYTError::VYTCleanLastError() {
#ifdef _WIN32
  KeepRecord(nullptr);
#else
  t_LastError = nullptr;
#endif
}

VYTMetaClass* VYTError::MetaObject() {
  static VYTMetaClass* const meta = fct_RetrieveMetaObject("VYTError", TypeOfClass_Component,
                                                           VYTBaseUnknown::MetaObject(), "VYTNull", "System",
                                                           sizeof(VYTError));
  return meta;
}

VYTMetaClass* VYTError::GetMetaObject() const { return MetaObject(); }

const char* VYTError::IsA() const { return MetaObject()->GetClassName(); }

int VYTError::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
