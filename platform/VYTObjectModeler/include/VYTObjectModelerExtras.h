#ifndef VYTObjectModelerExtras_H
#define VYTObjectModelerExtras_H
// What the other stand-ins use of the object modeler beyond the platform's
// operations. Not part of the host's contract: the library never uses it.

#include "VYTObjectModelerExport.h"

#include <cstdint>

// Counts `count` components as destroyed, on the calling thread's share of
// the live count, as their destructors would have. For a maker that gives
// the storage of many components back whole, without running destructors
// that would do nothing but count (the components own nothing else): one
// call instead of one a component.
VYTObjectModeler_API void VYTComponentsGone(int64_t count) noexcept;

#endif
