#ifndef VYTAdpComponentFrame_H
#define VYTAdpComponentFrame_H
// What every component class of the library shares: lazy registration of its
// metaclass with the object modeler, and the type queries built on it.
//
// In the class declaration:   VYT_DECLARE_COMPONENT
// In the class's source file: VYT_DEFINE_COMPONENT(Class, Base, "VYTNull")

#include "VYTBaseUnknown.h"
#include "VYTMetaClass.h"
#include "om_guard.h"

#include <atomic>
#include <cstddef>

// Returns the metaclass held in `slot`, registering the class on first use.
// The fast path reads the slot without the modeler's guard; the slot is
// written once, under the guard, after the modeler has returned the
// metaclass. If the base's registration or the modeler throws, the guard is
// released on the way out, the slot stays null and the next call retries.
inline VYTMetaClass* VYTAdpRetrieveMetaClass(std::atomic<VYTMetaClass*>& slot, const char* className,
                                             VYTMetaClass* (*baseMetaObject)(), const char* lateType,
                                             size_t instanceSize) {
  VYTMetaClass* meta = slot.load(std::memory_order_acquire);
  if (meta) return meta;
  om_guard guard;
  meta = slot.load(std::memory_order_relaxed);
  if (!meta) {
    VYTMetaClass* base = baseMetaObject();
    meta = fct_RetrieveMetaObject(className, TypeOfClass_Component, base, lateType, "PLM3DIndexInterfaces",
                                  instanceSize);
    slot.store(meta, std::memory_order_release);
  }
  return meta;
}

#define VYT_DECLARE_COMPONENT                                \
 public:                                                     \
  static VYTMetaClass* MetaObject();                         \
  static const char* ClassName();                            \
  static const GUID& ClassId();                              \
  static VYTBaseUnknown* CreateItself();                     \
  VYTMetaClass* GetMetaObject() const override;              \
  const char* IsA() const override;                          \
  int IsAKindOf(const char* className) const override;

#define VYT_DEFINE_COMPONENT(Class, Base, LateType)                                                 \
  namespace {                                                                                       \
  std::atomic<VYTMetaClass*> Class##_MetaClass{nullptr};                                            \
  }                                                                                                 \
  VYTMetaClass* Class::MetaObject() {                                                               \
    return VYTAdpRetrieveMetaClass(Class##_MetaClass, #Class, &Base::MetaObject, LateType, sizeof(Class)); \
  }                                                                                                 \
  const char* Class::ClassName() { return MetaObject()->GetClassName(); }                           \
  const GUID& Class::ClassId() { return MetaObject()->GetClassId(); }                               \
  VYTBaseUnknown* Class::CreateItself() { return nullptr; }                                         \
  VYTMetaClass* Class::GetMetaObject() const { return MetaObject(); }                               \
  const char* Class::IsA() const { return MetaObject()->GetClassName(); }                           \
  int Class::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }

#endif
