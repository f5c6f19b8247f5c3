#include "VYTError.h"

#include "VYTBaseUnknown_var.h"
#include "VYTMetaClass.h"

namespace {
// One record per thread. The handle is cleared before the thread ends, so a
// record never outlives the modeler.
thread_local VYTComponent_var<VYTError> t_LastError;
}  // namespace

VYTError::VYTError(HRESULT code, const VYTUnicodeString& message) : _Code(code), _Message(message) {}

void VYTError::VYTSetLastError(HRESULT code, const VYTUnicodeString& message) {
  VYTComponent_var<VYTError> record;
  record.Attach(new VYTError(code, message));
  t_LastError = record;
}

VYTError* VYTError::VYTGetLastError(HRESULT code, VYTBaseUnknown*) {
  VYTError* record = t_LastError.get();
  if (!record || record->_Code != code) return nullptr;
  record->AddRef();
  return record;
}

void VYTError::VYTCleanLastError() { t_LastError = nullptr; }

VYTMetaClass* VYTError::MetaObject() {
  static VYTMetaClass* const meta = fct_RetrieveMetaObject("VYTError", TypeOfClass_Component,
                                                           VYTBaseUnknown::MetaObject(), "VYTNull", "System",
                                                           sizeof(VYTError));
  return meta;
}

VYTMetaClass* VYTError::GetMetaObject() const { return MetaObject(); }

const char* VYTError::IsA() const { return MetaObject()->GetClassName(); }

int VYTError::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }
