#ifndef ArrayAllocationHook_H
#define ArrayAllocationHook_H
// Test-only replacement of the global array allocation (operator new[] and
// delete[]), linked into the signature storage tests. It counts array
// allocations process-wide and can make one of the next ones throw
// std::bad_alloc, so that tests can see whether an operation allocated and
// what an allocation failure leaves behind.

#include <cstdint>

namespace ArrayAllocationHook {

// Number of array allocations made so far by the process.
int64_t Count();

// Makes the array allocation that comes after `skip` further ones throw
// std::bad_alloc (skip 0: the very next one). Only one failure is armed at
// a time; Disarm() cancels it.
void FailAfter(int skip);
void Disarm();

}  // namespace ArrayAllocationHook

#endif
