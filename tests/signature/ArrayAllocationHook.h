#ifndef ArrayAllocationHook_H
#define ArrayAllocationHook_H
// Test-only replacement of the global array allocation (operator new[] and
// delete[]), linked into the signature storage tests. It counts array
// allocations process-wide and can make one of the next ones throw
// std::bad_alloc, so that tests can see whether an operation allocated and
// what an allocation failure leaves behind.

#include <cstdint>

namespace ArrayAllocationHook {

// Whether the hook sees the array allocations of the libraries the test
// calls. On Windows it does not: each DLL's calls of operator new[] are bound
// to the C++ runtime DLL when the DLL is linked, so a replacement in the
// executable serves the executable's own allocations only. Tests that count
// or fail the library's allocations check that way only where it holds.
#ifdef _WIN32
constexpr bool kSeesLibraryAllocations = false;
#else
constexpr bool kSeesLibraryAllocations = true;
#endif

// Number of array allocations made so far by the process.
int64_t Count();

// Makes the array allocation that comes after `skip` further ones throw
// std::bad_alloc (skip 0: the very next one). Only one failure is armed at
// a time; Disarm() cancels it.
void FailAfter(int skip);
void Disarm();

}  // namespace ArrayAllocationHook

#endif
