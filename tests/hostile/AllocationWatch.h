#ifndef AllocationWatch_H
#define AllocationWatch_H
// Test-only replacement of the global allocation functions (operator new and
// new[], with their deletes), linked into the executables that need it. It
// records the largest single request made since the last Reset, so that a
// test can tell that hostile input was refused without first allocating
// what it announced.

#include <cstddef>

namespace AllocationWatch {

void Reset();
std::size_t Largest();
// False where the replacement is bypassed (a memory checker that substitutes
// its own allocation functions): Largest() then stays 0.
bool Active();

}  // namespace AllocationWatch

#endif
