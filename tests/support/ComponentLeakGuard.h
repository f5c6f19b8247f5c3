#ifndef PLM3DTestComponentLeakGuard_H
#define PLM3DTestComponentLeakGuard_H
// Counts the components made and not destroyed while it lives: the unit
// tests, the hostile tests and the fuzz targets check that every component
// an operation makes (the document service's objects included) is gone
// again. The thread's last-error record, itself a component that a failed
// parse leaves behind, is cleared before each count. Depends on no test
// framework: the caller checks Leaked() its own way.

#include "VYTError.h"
#include "VYTObjectModelerDiagnostics.h"

#include <cstdint>

namespace plm3dtest {

class ComponentLeakGuard {
public:
  ComponentLeakGuard() {
    VYTError::VYTCleanLastError();
    _Start = om_LiveComponentCount();
  }
  ComponentLeakGuard(const ComponentLeakGuard&) = delete;
  ComponentLeakGuard& operator=(const ComponentLeakGuard&) = delete;

  // Components alive now beyond those alive at construction.
  int64_t Leaked() const {
    VYTError::VYTCleanLastError();
    return om_LiveComponentCount() - _Start;
  }

private:
  int64_t _Start = 0;
};

}  // namespace plm3dtest

#endif
