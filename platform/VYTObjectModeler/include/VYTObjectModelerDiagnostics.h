#ifndef VYTObjectModelerDiagnostics_H
#define VYTObjectModelerDiagnostics_H
// Counters and hooks of the object modeler that tests use to check how a
// library behaves inside it.

#include "VYTObjectModelerExport.h"

#include <cstdint>

// Number of components constructed and not yet destroyed, process-wide.
VYTObjectModeler_API int64_t om_LiveComponentCount();

// Number of times fct_RetrieveMetaObject was called for that class name.
VYTObjectModeler_API int om_RetrieveMetaObjectCallCount(const char* className);

// Makes the next `count` calls of fct_RetrieveMetaObject for that class name
// throw std::runtime_error instead of registering it.
VYTObjectModeler_API void om_FailNextRegistrations(const char* className, int count);

#endif
