/*
 * Turns nine unrelated classes into uniform rows, so that a test can loop over them without
 * templates. Describe fills a row from a class and its base, partly with expected texts and size
 * and partly with function pointers that the tests call and compare against them. Building the
 * table only stores the pointers: it runs no type query and makes no instance.
 */
#ifndef ComponentClassTable_H
#define ComponentClassTable_H
// The nine component classes of the library, with what their registration
// must say, as one table that the frame tests walk.

#include "VYTAdpIndexDataProvider.h"
#include "VYTAdpIndexID.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpIndexTimeStamp.h"
#include "VYTAdpSimilarQuery.h"
#include "VYTAdpSimilarQueryManager.h"
#include "VYTAdpSimilarResult.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTISimilarReport.h"

#include <cstddef>
#include <vector>

struct ComponentClass {
  const char* name;
  const char* baseName;
  // Compared by exact case: VYTAdpSimilarResult expects "VYTnull", the other eight "VYTNull".
  const char* lateType;
  size_t instanceSize;
  VYTMetaClass* (*metaObject)();
  const char* (*className)();
  const GUID& (*classId)();
  // Expected to return null for each row, which is why instances come from make instead.
  VYTBaseUnknown* (*createItself)();
  VYTMetaClass* (*baseMetaObject)();
  VYTBaseUnknown* (*make)();  // a new instance, with its creation reference
};

// Nothing ties the two strings to C and Base at compile time, so a new row must spell them to
// match.
template <class C, class Base>
ComponentClass Describe(const char* name, const char* baseName, const char* lateType) {
  // Filled by position, so this order must follow the fields of ComponentClass; two swapped
  // strings would still compile.
  return {name,
          baseName,
          lateType,
          sizeof(C),
          &C::MetaObject,
          &C::ClassName,
          &C::ClassId,
          &C::CreateItself,
          &Base::MetaObject,
          []() -> VYTBaseUnknown* { return new C; }};
}

// Returns a new vector at each call, so a row's address identifies it only within one copy.
inline std::vector<ComponentClass> AllComponentClasses() {
  return {
      Describe<VYTAdpIndexSignature, VYTIIndexSignature>("VYTAdpIndexSignature", "VYTIIndexSignature", "VYTNull"),
      Describe<VYTAdpIndexID, VYTIIndexID>("VYTAdpIndexID", "VYTIIndexID", "VYTNull"),
      Describe<VYTAdpIndexTimeStamp, VYTIIndexTimeStamp>("VYTAdpIndexTimeStamp", "VYTIIndexTimeStamp", "VYTNull"),
      Describe<VYTAdpSimilarQuery, VYTISimilarQuery>("VYTAdpSimilarQuery", "VYTISimilarQuery", "VYTNull"),
      Describe<VYTAdpSimilarQueryManager, VYTISimilarQueryManager>("VYTAdpSimilarQueryManager",
                                                                   "VYTISimilarQueryManager", "VYTNull"),
      Describe<VYTAdpSimilarResult, VYTISimilarResult>("VYTAdpSimilarResult", "VYTISimilarResult", "VYTnull"),
      Describe<VYTISimilarReport, VYTBaseUnknown>("VYTISimilarReport", "VYTBaseUnknown", "VYTNull"),
      Describe<VYTAdpIndexDataProvider, VYTIIndexDataProvider>("VYTAdpIndexDataProvider", "VYTIIndexDataProvider",
                                                               "VYTNull"),
      Describe<VYTAdpSimilarSpecifications, VYTISimilarSpecifications>("VYTAdpSimilarSpecifications",
                                                                       "VYTISimilarSpecifications", "VYTNull"),
  };
}

#endif
