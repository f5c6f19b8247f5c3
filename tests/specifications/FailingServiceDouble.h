#ifndef FailingServiceDouble_H
#define FailingServiceDouble_H
// A double of the XML document service for the readers' tests: linked into a
// test executable, it defines CreateVYTIXMLDOMDocumentBuilder itself, which
// the library then calls instead of the service's. It hands out the real
// service's builder (found with dlsym(RTLD_NEXT, ...)) wrapped, so that the
// documents read are the real service's trees, and it wraps the document,
// its elements, their child lists and attribute maps on the way down. While
// a failure is armed, the wrapped lists and maps refuse Item for the nodes it
// names, with the code it gives; everything else is passed through.

#include "VYTDataTypes.h"

#include <string>

namespace service_double {

struct Failure {
  enum Where {
    AttributeItem,  // Item of an attribute map, for the attribute of that name
    ChildItem,      // Item of a child list, for the node of that name
  };
  Where where = AttributeItem;
  std::string name;
  HRESULT code = E_FAIL;
};

// Makes every matching Item fail until Disarm.
void Arm(const Failure& failure);
void Disarm();
// How many calls failed since the last Arm.
int FailuresMade();
// Whether the library's builders come from the double (the real one found).
bool Installed();

}  // namespace service_double

#endif
