#include "VYTErrorThreadSlot.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The slot's callback runs when a thread (or fiber) with a value ends, and
// for every value left when the slot is freed.
VYTErrorThreadSlot::VYTErrorThreadSlot(Release release)
    : _Index(::FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(release))) {}

VYTErrorThreadSlot::~VYTErrorThreadSlot() {
  if (_Index != FLS_OUT_OF_INDEXES) ::FlsFree(_Index);
}

void* VYTErrorThreadSlot::Get() const { return _Index == FLS_OUT_OF_INDEXES ? nullptr : ::FlsGetValue(_Index); }

bool VYTErrorThreadSlot::Set(void* value) {
  return _Index != FLS_OUT_OF_INDEXES && ::FlsSetValue(_Index, value);
}
