#ifndef om_guard_H
#define om_guard_H

#include "VYTObjectModelerExport.h"

// Scoped lock of the object modeler, held while a class registers its
// metaclass. It may be taken again by the thread that holds it, since
// registering a class registers its base first.
class VYTObjectModeler_API om_guard {
public:
  om_guard();
  ~om_guard();
  om_guard(const om_guard&) = delete;
  om_guard& operator=(const om_guard&) = delete;
};

#endif
