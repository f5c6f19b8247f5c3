#ifndef PLM3DIndexItfMeta_H
#define PLM3DIndexItfMeta_H
// Constructors, destructor and metaclass of one interface of the framework.
// The metaclass is registered on first use; a function-local static makes
// that thread-safe and retries it if registration throws.

#include "VYTMetaClass.h"

#define PLM3D_DEFINE_INTERFACE(Itf)                                                                      \
  Itf::Itf() = default;                                                                                  \
  Itf::~Itf() = default;                                                                                 \
  VYTMetaClass* Itf::MetaObject() {                                                                      \
    static VYTMetaClass* const meta = fct_RetrieveMetaObject(#Itf, TypeOfClass_Interface,                \
                                                             VYTBaseUnknown::MetaObject(), "VYTNull",    \
                                                             "PLM3DIndexInterfaces", sizeof(Itf));       \
    return meta;                                                                                         \
  }

#endif
