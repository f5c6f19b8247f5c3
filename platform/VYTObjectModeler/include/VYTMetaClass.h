#ifndef VYTMetaClass_H
#define VYTMetaClass_H

#include "VYTDataTypes.h"
#include "VYTObjectModelerExport.h"

#include <cstddef>
#include <string>

// What kind of class a metaclass describes.
enum ENUMTypeOfClass {
  TypeOfClass_Interface = 0,   // an abstract interface
  TypeOfClass_Component = 1,   // a concrete component class
};

// Runtime description of one class: its name, identifier and base class.
// Metaclasses are created by fct_RetrieveMetaObject and live until the
// process ends.
class VYTObjectModeler_API VYTMetaClass {
public:
  VYTMetaClass(const char* className, ENUMTypeOfClass kind, const VYTMetaClass* base,
               const char* lateType, const char* framework, size_t instanceSize);
  VYTMetaClass(const VYTMetaClass&) = delete;
  VYTMetaClass& operator=(const VYTMetaClass&) = delete;

  const char* GetClassName() const { return _Name.c_str(); }
  const GUID& GetClassId() const { return _ClassId; }
  const VYTMetaClass* GetBaseMetaObject() const { return _Base; }
  ENUMTypeOfClass GetTypeOfClass() const { return _Kind; }
  const char* GetLateType() const { return _LateType.c_str(); }
  const char* GetFrameworkName() const { return _Framework.c_str(); }
  size_t GetInstanceSize() const { return _InstanceSize; }

  // 1 when this class, or one of the classes it derives from, has that name.
  int IsAKindOf(const char* className) const;

private:
  std::string _Name;
  ENUMTypeOfClass _Kind;
  const VYTMetaClass* _Base;
  std::string _LateType;
  std::string _Framework;
  size_t _InstanceSize;
  GUID _ClassId;
};

// Returns the metaclass registered under className, creating it on the first
// call for that name. Later calls with the same name return the same object
// whatever their other arguments. Safe to call from several threads.
VYTObjectModeler_API VYTMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                                          const VYTMetaClass* base, const char* lateType,
                                                          const char* framework, size_t instanceSize);

#endif
